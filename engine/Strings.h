// The strings a file carries and where they lie: runs of printable ASCII and
// UTF-16LE as GNU strings finds them, the .NET user strings and metadata
// names, each with the structure it lies in and what it looks like (a URL, an
// IP address, a path, ...).
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlith {

enum class StringEncoding : uint8_t {
    Ascii,        // 7-bit printable bytes
    Utf16,        // UTF-16LE units of printable ASCII
    UserString,   // an entry of the .NET "#US" heap (UTF-16, any character)
    MetadataName, // an entry of the .NET "#Strings" heap (UTF-8)
};

// What a string looks like; a string may be several.
enum StringTag : uint8_t {
    kTagUrl = 1 << 0,
    kTagIpAddress = 1 << 1,
    kTagPath = 1 << 2,
    kTagRegistryKey = 1 << 3,
    kTagEmail = 1 << 4,
    kTagGuid = 1 << 5,
};
constexpr int kStringTagCount = 6;
// "URL", "IP address", "file path", "registry key", "e-mail", "GUID": tag 1 << i.
extern const char* const StringTagNames[kStringTagCount];

// A string found: small, since a big file holds millions; its text is read
// from the image when it is shown.
struct FoundString {
    uint32_t at = 0;    // file offset of its first byte (for "#US": of its first character)
    uint32_t bytes = 0; // bytes it covers, without a terminator or length prefix
    StringEncoding encoding = StringEncoding::Ascii;
    uint8_t tags = 0;
};

struct StringScanOptions {
    uint32_t minLength = 4; // characters
    bool ascii = true;
    bool utf16 = true;
    // The .NET heaps' entries; raw runs inside those two heaps are then left
    // out, the entries standing for them.
    bool dotnet = true;
};

// Runs of printable characters as `strings -a -n N` finds them: a byte of
// 0x20 to 0x7E or a tab; with UTF-16LE (`strings -a -e l`) the same values
// as 16-bit units, read two bytes at a time, the search going on one byte
// after the start of each character that ends a run. Sorted by position,
// then encoding. `stop`, when given, is asked now and then whether to give up
// (the result is then empty).
std::vector<FoundString> ScanStrings(const PeFile& pe, const StringScanOptions& options,
                                     const std::function<bool()>& stop = {});

// The string's text in UTF-8, at most `maxChars` characters (0: all).
std::string StringText(const PeFile& pe, const FoundString& s, size_t maxChars = 0);
// The tags of a text (ASCII; other bytes match nothing).
uint8_t TagString(std::string_view text);

// Names the structure a file offset lies in, most specific first: a resource
// ("Resource Icons/1"), a .NET heap (".NET #US"), then a section (".text"),
// the headers, the certificate table or the overlay; "" for none. Made once
// per image state.
class StructureLocator {
  public:
    explicit StructureLocator(const PeFile& pe);
    const std::string& at(uint64_t pos) const;

  private:
    struct Range {
        uint64_t at, end;
        std::string name;
    };
    static const Range* find(const std::vector<Range>& ranges, uint64_t pos);
    std::vector<Range> m_inner; // resources and heaps
    std::vector<Range> m_outer; // headers, sections, certificate table, overlay
};

} // namespace vorlith
