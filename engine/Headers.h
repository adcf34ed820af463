// Header navigation, address translation and directory lookup. Nothing is
// cached: every call re-reads the headers, so an edit takes effect at once.
#pragma once

#include "engine/Descriptors.h"
#include "engine/PeFile.h"

#include <optional>

namespace vorlith {

// Result of RvaToOffset / OffsetToRva for an address in no section.
constexpr uint32_t INVALID_OFFSET = 0x7FFFFFFF;
constexpr uint16_t kNoSection = 0xFFFF;

// A position beyond every buffer (images are smaller than 4 GiB). An address
// that lies in no section maps here rather than to INVALID_OFFSET taken as an
// offset, which is inside the buffer of an image of 2 GiB or more.
constexpr Pos kNowhere = Pos(1) << 40;

Pos GetNtHeaders(const PeFile& pe);
Pos GetFileHeader(const PeFile& pe);
Pos GetOptionalHeader(const PeFile& pe);
bool IsPe64(const PeFile& pe);
// The optional header is PE32 or PE32+ as the image says; a field name used
// with it must be a field of one of the two.
using OptionalHeaderChoice = DescriptorChoice<OptionalHeader32Desc, OptionalHeader64Desc>;
OptionalHeaderChoice GetOptionalHeaderDesc(const PeFile& pe);
Pos GetSectionTable(const PeFile& pe);
Pos GetDataDirectories(const PeFile& pe);

// "NumberOfSections", or nullopt when unreadable.
std::optional<uint16_t> GetNumberOfSections(const PeFile& pe);

uint32_t RvaToOffset(const PeFile& pe, uint32_t rva);
// RvaToOffset as a position to read through: kNowhere for INVALID_OFFSET.
Pos RvaToPos(const PeFile& pe, uint32_t rva);
uint32_t OffsetToRva(const PeFile& pe, uint32_t offset);
uint16_t GetSectionOfRva(const PeFile& pe, uint32_t rva);
bool IsRvaInImage(const PeFile& pe, uint32_t rva);
uint32_t VaToRva(const PeFile& pe, uint32_t va);
uint32_t VaToRva64(const PeFile& pe, uint64_t va);

// Position of the structure that data directory i points to; nullopt when
// the RVA is 0 or unreadable. An RVA in no section yields kNowhere: the
// directory counts as present and reads through it fail.
std::optional<Pos> GetDataDirectory(const PeFile& pe, int i);
bool HasExportDirectory(const PeFile& pe);
bool HasImportDirectory(const PeFile& pe);
bool HasResourceDirectory(const PeFile& pe);
bool HasDotNetDirectory(const PeFile& pe);

std::optional<Pos> GetExportFunctions(const PeFile& pe);
std::optional<Pos> GetExportNames(const PeFile& pe);
std::optional<Pos> GetExportNameOrdinals(const PeFile& pe);

} // namespace vorlith
