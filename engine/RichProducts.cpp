/*
 * Turns rich header product ids and builds into tool and release descriptions, and writes a
 * one-line summary of the tools an image was built with. DescribeRichProduct looks up the id's
 * name in kProductNames and matches it against kPrefixes. It splits the rest of the name into a
 * version and an underscore-separated tail, then finds the release by exact version in one of two
 * tables, or by build number for the versions that later tools share. BuiltWithSummary joins the
 * optional header's linker version, the rich entries grouped by release, and the .NET metadata
 * version, separated by "; ". All tables are constant and calls share no state.
 */
#include "engine/RichProducts.h"

#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Metadata.h"

#include <algorithm>
#include <map>
#include <span>
#include <string_view>
#include <vector>

namespace vorlith {

namespace {

// Product ids 0x0000 to 0x010E as the tools name themselves; later ids are
// not known.
// clang-format off
const char* const kProductNames[] = {
    "Unknown", "Import0", "Linker510", "Cvtomf510", "Linker600", "Cvtomf600", "Cvtres500", "Utc11_Basic",
    "Utc11_C", "Utc12_Basic", "Utc12_C", "Utc12_CPP", "AliasObj60", "VisualBasic60", "Masm613", "Masm710",
    "Linker511", "Cvtomf511", "Masm614", "Linker512", "Cvtomf512", "Utc12_C_Std", "Utc12_CPP_Std", "Utc12_C_Book",
    "Utc12_CPP_Book", "Implib700", "Cvtomf700", "Utc13_Basic", "Utc13_C", "Utc13_CPP", "Linker610", "Cvtomf610",
    "Linker601", "Cvtomf601", "Utc12_1_Basic", "Utc12_1_C", "Utc12_1_CPP", "Linker620", "Cvtomf620", "AliasObj70",
    "Linker621", "Cvtomf621", "Masm615", "Utc13_LTCG_C", "Utc13_LTCG_CPP", "Masm620", "ILAsm100", "Utc12_2_Basic",
    "Utc12_2_C", "Utc12_2_CPP", "Utc12_2_C_Std", "Utc12_2_CPP_Std", "Utc12_2_C_Book", "Utc12_2_CPP_Book",
    "Implib622", "Cvtomf622", "Cvtres501", "Utc13_C_Std", "Utc13_CPP_Std", "Cvtpgd1300", "Linker622", "Linker700",
    "Export622", "Export700", "Masm700", "Utc13_POGO_I_C", "Utc13_POGO_I_CPP", "Utc13_POGO_O_C",
    "Utc13_POGO_O_CPP", "Cvtres700", "Cvtres710p", "Linker710p", "Cvtomf710p", "Export710p", "Implib710p",
    "Masm710p", "Utc1310p_C", "Utc1310p_CPP", "Utc1310p_C_Std", "Utc1310p_CPP_Std", "Utc1310p_LTCG_C",
    "Utc1310p_LTCG_CPP", "Utc1310p_POGO_I_C", "Utc1310p_POGO_I_CPP", "Utc1310p_POGO_O_C", "Utc1310p_POGO_O_CPP",
    "Linker624", "Cvtomf624", "Export624", "Implib624", "Linker710", "Cvtomf710", "Export710", "Implib710",
    "Cvtres710", "Utc1310_C", "Utc1310_CPP", "Utc1310_C_Std", "Utc1310_CPP_Std", "Utc1310_LTCG_C",
    "Utc1310_LTCG_CPP", "Utc1310_POGO_I_C", "Utc1310_POGO_I_CPP", "Utc1310_POGO_O_C", "Utc1310_POGO_O_CPP",
    "AliasObj710", "AliasObj710p", "Cvtpgd1310", "Cvtpgd1310p", "Utc1400_C", "Utc1400_CPP", "Utc1400_C_Std",
    "Utc1400_CPP_Std", "Utc1400_LTCG_C", "Utc1400_LTCG_CPP", "Utc1400_POGO_I_C", "Utc1400_POGO_I_CPP",
    "Utc1400_POGO_O_C", "Utc1400_POGO_O_CPP", "Cvtpgd1400", "Linker800", "Cvtomf800", "Export800", "Implib800",
    "Cvtres800", "Masm800", "AliasObj800", "PhoenixPrerelease", "Utc1400_CVTCIL_C", "Utc1400_CVTCIL_CPP",
    "Utc1400_LTCG_MSIL", "Utc1500_C", "Utc1500_CPP", "Utc1500_C_Std", "Utc1500_CPP_Std", "Utc1500_CVTCIL_C",
    "Utc1500_CVTCIL_CPP", "Utc1500_LTCG_C", "Utc1500_LTCG_CPP", "Utc1500_LTCG_MSIL", "Utc1500_POGO_I_C",
    "Utc1500_POGO_I_CPP", "Utc1500_POGO_O_C", "Utc1500_POGO_O_CPP", "Cvtpgd1500", "Linker900", "Export900",
    "Implib900", "Cvtres900", "Masm900", "AliasObj900", "Resource", "AliasObj1000", "Cvtpgd1600", "Cvtres1000",
    "Export1000", "Implib1000", "Linker1000", "Masm1000", "Phx1600_C", "Phx1600_CPP", "Phx1600_CVTCIL_C",
    "Phx1600_CVTCIL_CPP", "Phx1600_LTCG_C", "Phx1600_LTCG_CPP", "Phx1600_LTCG_MSIL", "Phx1600_POGO_I_C",
    "Phx1600_POGO_I_CPP", "Phx1600_POGO_O_C", "Phx1600_POGO_O_CPP", "Utc1600_C", "Utc1600_CPP",
    "Utc1600_CVTCIL_C", "Utc1600_CVTCIL_CPP", "Utc1600_LTCG_C", "Utc1600_LTCG_CPP", "Utc1600_LTCG_MSIL",
    "Utc1600_POGO_I_C", "Utc1600_POGO_I_CPP", "Utc1600_POGO_O_C", "Utc1600_POGO_O_CPP", "AliasObj1010",
    "Cvtpgd1610", "Cvtres1010", "Export1010", "Implib1010", "Linker1010", "Masm1010", "Utc1610_C", "Utc1610_CPP",
    "Utc1610_CVTCIL_C", "Utc1610_CVTCIL_CPP", "Utc1610_LTCG_C", "Utc1610_LTCG_CPP", "Utc1610_LTCG_MSIL",
    "Utc1610_POGO_I_C", "Utc1610_POGO_I_CPP", "Utc1610_POGO_O_C", "Utc1610_POGO_O_CPP", "AliasObj1100",
    "Cvtpgd1700", "Cvtres1100", "Export1100", "Implib1100", "Linker1100", "Masm1100", "Utc1700_C", "Utc1700_CPP",
    "Utc1700_CVTCIL_C", "Utc1700_CVTCIL_CPP", "Utc1700_LTCG_C", "Utc1700_LTCG_CPP", "Utc1700_LTCG_MSIL",
    "Utc1700_POGO_I_C", "Utc1700_POGO_I_CPP", "Utc1700_POGO_O_C", "Utc1700_POGO_O_CPP", "AliasObj1200",
    "Cvtpgd1800", "Cvtres1200", "Export1200", "Implib1200", "Linker1200", "Masm1200", "Utc1800_C", "Utc1800_CPP",
    "Utc1800_CVTCIL_C", "Utc1800_CVTCIL_CPP", "Utc1800_LTCG_C", "Utc1800_LTCG_CPP", "Utc1800_LTCG_MSIL",
    "Utc1800_POGO_I_C", "Utc1800_POGO_I_CPP", "Utc1800_POGO_O_C", "Utc1800_POGO_O_CPP", "AliasObj1210",
    "Cvtpgd1810", "Cvtres1210", "Export1210", "Implib1210", "Linker1210", "Masm1210", "Utc1810_C", "Utc1810_CPP",
    "Utc1810_CVTCIL_C", "Utc1810_CVTCIL_CPP", "Utc1810_LTCG_C", "Utc1810_LTCG_CPP", "Utc1810_LTCG_MSIL",
    "Utc1810_POGO_I_C", "Utc1810_POGO_I_CPP", "Utc1810_POGO_O_C", "Utc1810_POGO_O_CPP", "AliasObj1400",
    "Cvtpgd1900", "Cvtres1400", "Export1400", "Implib1400", "Linker1400", "Masm1400", "Utc1900_C", "Utc1900_CPP",
    "Utc1900_CVTCIL_C", "Utc1900_CVTCIL_CPP", "Utc1900_LTCG_C", "Utc1900_LTCG_CPP", "Utc1900_LTCG_MSIL",
    "Utc1900_POGO_I_C", "Utc1900_POGO_I_CPP", "Utc1900_POGO_O_C", "Utc1900_POGO_O_CPP",
};
// clang-format on
constexpr uint16_t kProductCount = uint16_t(std::size(kProductNames));

// Releases of the tools whose version counts like the linker's ("Linker800").
struct Release {
    // Compared for exact equality with the version part split from a product name, so "710p" and
    // "710" are distinct keys.
    std::string_view version;
    // Copied into RichProductInfo.release when the version matches.
    const char* release;
};
constexpr Release kToolReleases[] = {
    {"500", "Visual Studio 97"},   {"501", "Visual Studio 97"},   {"510", "Visual Studio 97"},
    {"511", "Visual Studio 97"},   {"512", "Visual Studio 97"},   {"600", "Visual Studio 6.0"},
    {"601", "Visual Studio 6.0"},  {"610", "Visual Studio 6.0"},  {"613", "Visual Studio 6.0"},
    {"614", "Visual Studio 6.0"},  {"615", "Visual Studio 6.0"},  {"620", "Visual Studio 6.0"},
    {"621", "Visual Studio 6.0"},  {"622", "Visual Studio 6.0"},  {"624", "Visual Studio 6.0"},
    {"60", "Visual Studio 6.0"},   {"70", "Visual Studio .NET 2002"}, {"700", "Visual Studio .NET 2002"},
    {"710p", "Visual Studio .NET 2003 (beta)"}, {"710", "Visual Studio .NET 2003"},
    {"800", "Visual Studio 2005"}, {"900", "Visual Studio 2008"}, {"1000", "Visual Studio 2010"},
    {"1010", "Visual Studio 2010 SP1"}, {"1100", "Visual Studio 2012"}, {"1200", "Visual Studio 2013"},
    {"1210", "Visual Studio 2013"},
};
// The same for compilers ("Utc1500") and their PGO converters ("Cvtpgd1500").
constexpr Release kCompilerReleases[] = {
    {"11", "Visual Studio 97"},     {"12", "Visual Studio 6.0"},      {"12_1", "Visual Studio 6.0"},
    {"12_2", "Visual Studio 6.0"},  {"13", "Visual Studio .NET 2002"}, {"1300", "Visual Studio .NET 2002"},
    {"1310p", "Visual Studio .NET 2003 (beta)"}, {"1310", "Visual Studio .NET 2003"},
    {"1400", "Visual Studio 2005"}, {"1500", "Visual Studio 2008"},   {"1600", "Visual Studio 2010"},
    {"1610", "Visual Studio 2010 SP1"}, {"1700", "Visual Studio 2012"}, {"1800", "Visual Studio 2013"},
    {"1810", "Visual Studio 2013"},
};

// The tools of 2015 and later share their ids; the build tells them apart.
const char* ReleaseOfBuild(uint16_t build) {
    // Ranges are tested in order with strict "less than", so a build of exactly 25000 falls into
    // the second range.
    if (build < 25000) return "Visual Studio 2015";
    if (build < 27500) return "Visual Studio 2017";
    if (build < 30300) return "Visual Studio 2019";
    return "Visual Studio 2022";
}

// Maps the start of a product name to its tool text.
struct ToolPrefix {
    std::string_view prefix;
    const char* tool;
    // Selects kCompilerReleases instead of kToolReleases, and makes "1900" rather than "1400" the
    // version resolved by build; a null tool means CompilerTool builds the text from the tail.
    bool compilerNumbering;
};
// Longest prefixes first where one begins another.
constexpr ToolPrefix kPrefixes[] = {
    {"Utc", nullptr, true},           {"Phx", nullptr, true},
    {"Cvtpgd", "PGO database converter", true},
    {"Linker", "linker", false},      {"Masm", "assembler", false},
    {"Cvtres", "resource converter", false}, {"Implib", "import library", false},
    {"Export", "export file", false}, {"AliasObj", "alias object", false},
    {"Cvtomf", "OMF converter", false}, {"ILAsm", "IL assembler", false},
    {"VisualBasic", "Visual Basic", false},
};

// "Utc1900_LTCG_CPP" -> "C++ compiler, LTCG".
std::string CompilerTool(std::string_view rest) {
    // Each underscore-separated part either sets the language or adds a qualifier, and a later
    // language part replaces an earlier one. An empty tail gives just "compiler", and parts not
    // listed are ignored.
    std::string language = "compiler";
    std::vector<std::string> how;
    size_t p = 0;
    while (p < rest.size()) {
        // With no further underscore the last part runs to the end, and p then passes the end and
        // stops the loop.
        size_t q = rest.find('_', p);
        if (q == std::string_view::npos) q = rest.size();
        const std::string_view part = rest.substr(p, q - p);
        // Example: tail "POGO_O_CPP" first adds "PGO", then "O" turns it into "PGO optimized",
        // then "CPP" sets the language, giving "C++ compiler, PGO optimized".
        if (part == "C") language = "C compiler";
        else if (part == "CPP") language = "C++ compiler";
        else if (part == "Basic") language = "Basic compiler";
        else if (part == "MSIL") language = "MSIL compiler";
        else if (part == "LTCG") how.push_back("LTCG");
        else if (part == "POGO") how.push_back("PGO");
        else if (part == "I" && !how.empty()) how.back() += " instrumented";
        else if (part == "O" && !how.empty()) how.back() += " optimized";
        else if (part == "CVTCIL") how.push_back("from CIL");
        else if (part == "Std") how.push_back("Standard Edition");
        else if (part == "Book") how.push_back("Learning Edition");
        // Skips the underscore itself.
        p = q + 1;
    }
    // Qualifiers follow the language in the order their parts appeared.
    for (const std::string& h : how)
        language += ", " + h;
    return language;
}

} // namespace

// The high word of a rich entry id is productId and the low word is build; release stays empty
// when no version matches.
RichProductInfo DescribeRichProduct(uint16_t productId, uint16_t build) {
    RichProductInfo info;
    // Ids past the table get "unknown" as both name and tool and no release.
    if (productId >= kProductCount) {
        info.name = info.tool = "unknown";
        return info;
    }
    info.name = kProductNames[productId];
    const std::string_view name = info.name;
    // Ids 0 and 1 and two whole names describe no versioned tool, so they return before the prefix
    // search.
    if (productId == 0) {
        info.tool = "objects without a product id";
        return info;
    }
    if (productId == 1) {
        info.tool = "imported functions";
        return info;
    }
    if (name == "Resource") {
        info.tool = "resource";
        return info;
    }
    if (name == "PhoenixPrerelease") {
        info.tool = "Phoenix compiler (prerelease)";
        return info;
    }
    for (const ToolPrefix& t : kPrefixes) {
        // A name shorter than the prefix yields a shorter substring, so it never matches.
        if (name.substr(0, t.prefix.size()) != t.prefix) continue;
        // rest holds the version, then optionally "_" and the tail.
        std::string_view rest = name.substr(t.prefix.size());
        const size_t underscore = rest.find('_');
        // The version: digits, with "_1"/"_2" service packs of Utc12 and a "p" of prereleases.
        std::string_view version = rest.substr(0, underscore);
        // Without an underscore the whole rest is the version and the tail is empty.
        std::string_view tail = underscore == std::string_view::npos ? std::string_view() : rest.substr(underscore + 1);
        // Example: "Utc12_1_Basic" first splits into version "12" and tail "1_Basic". This widens
        // the version to "12_1" and leaves the tail "Basic".
        if (version == "12" && (tail.substr(0, 2) == "1_" || tail.substr(0, 2) == "2_")) {
            version = rest.substr(0, 4);
            tail = tail.substr(2);
        }
        // Phoenix names have a null tool, so their text comes from CompilerTool before the prefix
        // is added.
        info.tool = t.tool ? t.tool : CompilerTool(tail);
        if (t.prefix == "Phx") info.tool = "Phoenix " + info.tool;
        // These two versions stand for every later release, so the build picks the name. Example:
        // "Linker1400" with build 26000 fails the first test and passes the second, giving the
        // second release name.
        if ((t.compilerNumbering && version == "1900") || (!t.compilerNumbering && version == "1400")) {
            info.release = ReleaseOfBuild(build);
            return info;
        }
        // An exact match sets the release; with none it stays empty, and BuiltWithSummary then
        // shows "unknown release".
        for (const Release& r : t.compilerNumbering ? std::span<const Release>(kCompilerReleases)
                                                     : std::span<const Release>(kToolReleases))
            if (r.version == version) info.release = r.release;
        return info;
    }
    // Reached only by a name with none of the listed prefixes.
    info.tool = "unknown";
    return info;
}

// Pieces appear in a fixed order: linker version, then releases, then .NET. An image with none of
// them gives an empty string.
std::string BuiltWithSummary(const PeFile& pe) {
    std::vector<std::string> parts;
    uint64_t major = 0, minor = 0;
    const Pos optional = GetOptionalHeader(pe);
    // The linker part is added only when both version fields can be read.
    if (ReadValue(pe, optional, GetOptionalHeaderDesc(pe), "MajorLinkerVersion", major) &&
        ReadValue(pe, optional, GetOptionalHeaderDesc(pe), "MinorLinkerVersion", minor))
        parts.push_back("linker " + std::to_string(major) + "." + std::to_string(minor));

    if (const auto rich = FindRichHeader(pe)) {
        // Tools by release, the release with the most objects first.
        struct Tools {
            uint64_t count = 0;
            std::vector<std::string> tools;
        };
        std::map<std::string, Tools> releases;
        std::vector<std::string> order;
        // A failed read stops the loop and keeps the entries read so far.
        for (uint32_t k = 0; k < rich->entryCount; ++k) {
            uint32_t id = 0, count = 0;
            if (!ReadRichEntry(pe, *rich, k, id, count)) break;
            // The high word is the product id and the low word the build.
            const RichProductInfo p = DescribeRichProduct(uint16_t(id >> 16), uint16_t(id));
            // Ids 0 and 1 are skipped, so their objects count toward no release.
            if (id >> 16 <= 1) continue; // unmarked objects and imports name no tool
            const std::string release = p.release.empty() ? std::string("unknown release") : p.release;
            // order keeps each release's first appearance, because the map alone would sort
            // releases by name.
            if (!releases.count(release)) order.push_back(release);
            Tools& t = releases[release];
            // count sums the object counts of every entry in the release, and sorting uses this
            // total.
            t.count += count;
            // "C++ compiler, LTCG" and "C++ compiler" are one tool here.
            const std::string tool = p.tool.substr(0, p.tool.find(','));
            // Each tool is listed once per release, in order of first appearance.
            if (std::find(t.tools.begin(), t.tools.end(), tool) == t.tools.end()) t.tools.push_back(tool);
        }
        // stable_sort keeps first-appearance order among releases with equal totals; releases[]
        // only reads keys that already exist.
        std::stable_sort(order.begin(), order.end(),
                         [&](const std::string& a, const std::string& b) { return releases[a].count > releases[b].count; });
        for (const std::string& r : order) {
            // Example result: "<release>: C++ compiler, linker".
            std::string text = r + ":";
            for (size_t i = 0; i < releases[r].tools.size(); ++i)
                text += (i ? ", " : " ") + releases[r].tools[i];
            parts.push_back(text);
        }
    }

    if (HasDotNetDirectory(pe)) {
        const Pos root = GetMetaDataRoot(pe);
        uint64_t length = 0;
        std::string version;
        // A zero or unreadable length adds no .NET part.
        if (ReadValue(pe, root, MetaDataRootDesc, "VersionLength", length) && length > 0) {
            const int index = GetFieldIndex(MetaDataRootDesc, "VersionString");
            // The string's offset comes from the field's index in the metadata root description,
            // and the length is capped at 255 before being passed.
            pe.ReadString(root + GetFieldOffset(pe, root, MetaDataRootDesc, index), version,
                          size_t(std::min<uint64_t>(length, 255)) + 1);
            if (!version.empty()) parts.push_back(".NET " + version);
        }
    }
    // Parts are joined with "; " and no separator before the first.
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? "; " : "") + parts[i];
    return text;
}

} // namespace vorlith
