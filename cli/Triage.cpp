// map: the file's regions with their entropy, and the picture;
// strings: every string with where it lies and what it looks like;
// anomalies: what is odd about the file. What the "File Map", "Strings" and
// "Anomalies" pages show.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "engine/Headers.h"
#include "triage/AnomaliesPage.h"
#include "triage/FileMapPage.h"
#include "triage/StringsPage.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include <cstdio>

namespace vorlith::cli {

namespace {

// The fixed size in which the SVG picture is drawn; no option changes it.
constexpr int kSvgWidth = 1200, kSvgHeight = 320;

struct MapArgs {
    std::string file, svg;
    bool json = false;
};

int RunMap(const MapArgs& a) {
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    FileMapPage page(pe);
    // The picture is written before anything is printed, and a failed write ends the command with
    // its reason and no table.
    if (!a.svg.empty()) {
        const QByteArray svg = page.svg(kSvgWidth, kSvgHeight).toUtf8();
        const Status written =
            WriteFileSafely(a.svg, reinterpret_cast<const uint8_t*>(svg.constData()), size_t(svg.size()));
        if (!written) {
            err() << ReasonText(written) << Qt::endl;
            return kExitFailed;
        }
    }
    const LazyGrid& grid = *page.model();
    if (a.json) {
        QJsonArray regions;
        for (int r = 0; r < grid.rowCount(); ++r) {
            // Row r of the grid is taken as region r, so the JSON regions follow the grid's order.
            const MapRegion& region = page.regions()[size_t(r)];
            QJsonObject o{{QStringLiteral("region"), QString::fromStdString(region.name)},
                          {QStringLiteral("kind"), FileMapPage::KindName(region.kind)},
                          {QStringLiteral("offset"), double(region.at)},
                          {QStringLiteral("size"), double(region.length)}};
            // memoryOnly, the bytes a section has only in memory, is given just for sections.
            if (region.kind == MapRegionKind::Section)
                o.insert(QStringLiteral("memoryOnly"), double(region.memoryOnly));
            const double e = page.regionEntropy(r);
            // A negative entropy from the page means none was computed for the region, and it
            // becomes null.
            o.insert(QStringLiteral("entropy"), e < 0 ? QJsonValue() : QJsonValue(e));
            regions.append(o);
        }
        // The curve is the page's entropy profile, one value per block of blockSize bytes.
        QJsonArray curve;
        for (double v : page.profile().values)
            curve.append(v);
        const QJsonObject doc{{QStringLiteral("path"), Arg(a.file)},
                              {QStringLiteral("size"), double(pe.GetSize())},
                              {QStringLiteral("regions"), regions},
                              {QStringLiteral("blockSize"), double(page.profile().blockSize)},
                              {QStringLiteral("entropy"), curve}};
        out() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
        return kExitOk;
    }
    // Text form: the titles, then every row with each cell through ShownText, since section names
    // and the like come from the file.
    out() << grid.titles().join(QLatin1Char('\t')) << '\n';
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid.columnCount(); ++c)
            cells << ShownText(grid.dumpText(r, c));
        out() << cells.join(QLatin1Char('\t')) << '\n';
    }
    return kExitOk;
}

struct StringsArgs {
    // The encoding defaults to all and the minimum length to the page's default.
    std::string file, encoding = "all";
    int min = StringsPage::kDefaultMinLength;
    bool json = false;
};

int RunStrings(const StringsArgs& a) {
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    StringsPage page(pe);
    // The --encoding choices allow only these three words, so All is reached only by "all".
    page.setEncoding(a.encoding == "ascii"   ? StringsEncodingChoice::Ascii
                     : a.encoding == "utf16" ? StringsEncodingChoice::Utf16
                                             : StringsEncodingChoice::All);
    // These settings reach the page before shownCount and stringAt are read, as they decide which
    // strings are shown.
    page.setMinLength(a.min);
    // Millions of lines: made as bytes and written in large blocks, one string
    // a line, the whole text (the grid cuts long ones). The cells' texts are
    // the page's, made once for every encoding and set of tags.
    QByteArray encodings[4], tagTexts[1 << kStringTagCount];
    // Four encoding names (StringEncoding 0 to 3) and one tag text per combination of
    // kStringTagCount tag bits, e.g. 64 texts for 6 tags, so no string needs formatting of its
    // own.
    for (int e = 0; e < 4; ++e)
        encodings[e] = StringsPage::EncodingName(StringEncoding(e)).toUtf8();
    for (int t = 0; t < (1 << kStringTagCount); ++t)
        tagTexts[t] = StringsPage::TagsText(uint8_t(t)).toUtf8();
    // Always 8 upper-case hex digits, lowest digit last: 0x1A2B gives "00001A2B".
    auto hex8 = [](QByteArray& to, uint32_t v) {
        char digits[8];
        for (int i = 7; i >= 0; --i, v >>= 4)
            digits[i] = "0123456789ABCDEF"[v & 0xF];
        to.append(digits, 8);
    };
    QByteArray block;
    // Output is gathered in blocks of 1 MiB (1 << 20 bytes) and written straight to stdout with
    // fwrite.
    constexpr qsizetype kBlock = 1 << 20;
    const qsizetype n = page.shownCount();
    for (qsizetype r = 0; r < n; ++r) {
        const FoundString& s = *page.stringAt(int(r));
        // rva is INVALID_OFFSET when the offset lies in no section; the JSON form gives null and
        // the text form an empty field.
        const uint32_t rva = page.rvaOf(s);
        if (a.json) {
            QJsonArray tags;
            // Each set bit i of s.tags adds StringTagNames[i] to the array.
            for (int i = 0; i < kStringTagCount; ++i)
                if (s.tags & (1 << i)) tags.append(QString::fromLatin1(StringTagNames[i]));
            const QJsonObject o{
                {QStringLiteral("offset"), double(s.at)},
                {QStringLiteral("rva"), rva == INVALID_OFFSET ? QJsonValue() : QJsonValue(double(rva))},
                {QStringLiteral("encoding"), QString::fromUtf8(encodings[int(s.encoding)])},
                {QStringLiteral("structure"),
                 ShownText(
                     QString::fromLatin1(page.structureOf(s).data(), qsizetype(page.structureOf(s).size())))},
                {QStringLiteral("tags"), tags},
                {QStringLiteral("text"), page.text(s)}};
            // Compact JSON, ended by the newline below, so each string is one line of JSON Lines.
            block += QJsonDocument(o).toJson(QJsonDocument::Compact);
        } else {
            hex8(block, s.at);
            block += '\t';
            // An offset outside every section leaves the RVA column empty but keeps its tab, so
            // the columns stay aligned.
            if (rva != INVALID_OFFSET) hex8(block, rva);
            block += '\t';
            block += encodings[int(s.encoding)];
            block += '\t';
            // Section names in it come from the file: shown as the pages show them.
            const std::string& structure = page.structureOf(s);
            // A structure text made only of printable ASCII (0x20 to 0x7E) is copied as bytes;
            // anything else goes through ShownText, as the pages show it.
            const bool plain = std::all_of(structure.begin(), structure.end(),
                                           [](char c) { return uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F; });
            if (plain)
                block.append(structure.data(), qsizetype(structure.size()));
            else
                block +=
                    ShownText(QString::fromLatin1(structure.data(), qsizetype(structure.size()))).toUtf8();
            block += '\t';
            // Masking to kStringTagCount bits keeps the index inside tagTexts whatever other bits
            // s.tags holds.
            block += tagTexts[s.tags & ((1 << kStringTagCount) - 1)];
            block += '\t';
            // The text column is the whole string from StringText, not the grid's cut cell.
            const std::string text = StringText(pe, s);
            block.append(text.data(), qsizetype(text.size()));
        }
        block += '\n';
        // A block is written once it holds at least 1 MiB, so memory stays bounded however many
        // strings there are; the last, partial block goes out after the loop, even when empty.
        if (block.size() >= kBlock) {
            std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
            block.clear();
        }
    }
    std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
    return kExitOk;
}

struct AnomaliesArgs {
    std::string file;
    bool json = false;
};

int RunAnomalies(const AnomaliesArgs& a) {
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    AnomaliesPage page(pe);
    const LazyGrid& grid = *page.model();
    if (a.json) {
        QJsonArray rows;
        // The JSON form is made from the anomaly list and each check's fixed info (severity, key,
        // title, why) rather than from the grid.
        for (const Anomaly& x : page.anomalies()) {
            const AnomalyCheckInfo& info = GetAnomalyCheck(x.check);
            rows.append(QJsonObject{
                {QStringLiteral("severity"), QString::fromLatin1(AnomalySeverityName(info.severity))},
                {QStringLiteral("check"), QString::fromLatin1(info.key)},
                {QStringLiteral("title"), QString::fromLatin1(info.title)},
                {QStringLiteral("structure"), ShownText(QString::fromStdString(x.structure))},
                {QStringLiteral("offset"),
                 x.offset == kNowhere ? QJsonValue() : QJsonValue(double(x.offset))},
                {QStringLiteral("detail"), ShownText(QString::fromStdString(x.detail))},
                {QStringLiteral("why"), QString::fromLatin1(info.why)}});
        }
        out() << QJsonDocument(
                     QJsonObject{{QStringLiteral("path"), Arg(a.file)}, {QStringLiteral("anomalies"), rows}})
                     .toJson(QJsonDocument::Indented);
        return kExitOk;
    }
    // Text form: the grid's titles, then its rows, each cell through ShownText.
    out() << grid.titles().join(QLatin1Char('\t')) << '\n';
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid.columnCount(); ++c)
            cells << ShownText(grid.dumpText(r, c));
        out() << cells.join(QLatin1Char('\t')) << '\n';
    }
    return kExitOk;
}

} // namespace

void DeclareMap(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<MapArgs>();
    c.description("Prints the regions of FILE in file order, tab-separated under their titles: the headers, "
                  "each section "
                  "(with the bytes it has only in memory), the certificate table, the overlay, then the data "
                  "directories "
                  "that lie in the file; each with its kind, offset, size and Shannon entropy in bits per "
                  "byte. What the "
                  "\"File Map\" page shows.");
    AddFile(line, c, "FILE", a->file);
    c.add_flag("--json", a->json,
               "one JSON object {path, size, regions: [{region, kind, offset, size, memoryOnly, entropy}], "
               "blockSize, entropy: [...]}, entropy being the curve over blocks of blockSize bytes");
    line.file(c.add_option("--svg", a->svg, "also write the picture (the band and the entropy curve) as SVG")
                  ->type_name("OUT"));
    line.setAction(c, [a] { return RunMap(*a); });
}

void DeclareStrings(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<StringsArgs>();
    c.description(
        "Prints the strings of FILE in file order, one a line, tab-separated: offset, RVA (empty when the "
        "offset is in no section), encoding (ASCII, UTF-16LE, #US, #Strings), the structure it lies in (a "
        "resource, a .NET heap, a section, the headers, the certificate table, the overlay), its tags (URL, "
        "IP "
        "address, file path, registry key, e-mail, GUID) and its text. ASCII and UTF-16LE strings are found "
        "as "
        "GNU strings -a finds them; with all encodings the .NET heaps give their entries instead. What the "
        "\"Strings\" page shows.");
    AddFile(line, c, "FILE", a->file);
    // --min accepts 1 to 1,048,576 (1 << 20); the range check's description is blanked so the help
    // shows none.
    c.add_option("--min", a->min, "the fewest characters a string has (4 unless given)")
        ->type_name("N")
        ->check(CLI::Range(1, 1 << 20).description(""));
    // --encoding is limited to the three words RunStrings maps to encoding choices.
    line.choices(c.add_option("--encoding", a->encoding, "which strings to look for (all unless given)")
                     ->type_name("ENCODING"),
                 {"ascii", "utf16", "all"});
    c.add_flag("--json", a->json,
               "JSON Lines: one object {offset, rva, encoding, structure, tags: [...], text} a line");
    line.setAction(c, [a] { return RunStrings(*a); });
}

void DeclareAnomalies(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<AnomaliesArgs>();
    c.description(
        "Prints what is odd about FILE, tab-separated under their titles: severity (info, low, medium, "
        "high), "
        "the check, the structure and file offset it is about, the values found and why it matters. What the "
        "\"Anomalies\" page shows.");
    c.footer(
        "Exit status: 0 when the file was checked (whatever was found), 1 when it could not be read, 2 bad "
        "usage.");
    AddFile(line, c, "FILE", a->file);
    c.add_flag(
        "--json", a->json,
        "one JSON object {path, anomalies: [{severity, check, title, structure, offset, detail, why}]}");
    line.setAction(c, [a] { return RunAnomalies(*a); });
}

} // namespace vorlith::cli
