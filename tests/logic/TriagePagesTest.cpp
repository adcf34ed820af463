// The triage pages ("File Map", "Strings", "Anomalies") and their commands
// (map, strings, anomalies); the anomalies cross-checked with pefile and
// pev's pescan, the strings with GNU strings.
#include "engine/Journal.h"
#include "kit/Format.h"
#include "logic/CliSupport.h"
#include "logic/PageSupport.h"
#include "support/ImageBuilder.h"
#include "triage/AnomaliesPage.h"
#include "triage/FileMapPage.h"
#include "triage/StringsPage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace vorlith;
using namespace vorlith::test;

namespace {

QString Python() {
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : "python3";
}

// Shannon entropy in bits per byte, worked out directly from the bytes so the pages' own numbers
// can be checked against it. Result lies in 0..8; an empty or past-the-end range leaves every
// count zero and gives 0.
double ReferenceEntropy(const PeFile& pe, uint64_t at, uint64_t length) {
    uint64_t counts[256] = {};
    // Clamp to the file size so a region whose length reaches past the buffer only counts the
    // bytes that exist.
    const uint64_t end = std::min<uint64_t>(pe.GetSize(), at + length);
    for (uint64_t i = at; i < end; ++i)
        ++counts[pe.GetBuffer()[i]];
    double h = 0;
    for (uint64_t c : counts)
        if (c) h -= double(c) / double(end - at) * std::log2(double(c) / double(end - at));
    return h;
}

// Code, data and text with a URL and a path in it.
std::vector<uint8_t> TextImage() {
    // Section flags follow the PE format: 0x60000020 marks .text as readable, executable code;
    // 0x40000040 marks .rdata as readable initialized data.
    ImageBuilder b;
    // 0x200 bytes of one value (0xC3) make the .text entropy exactly 0, which RefreshShowsAnEdit
    // relies on.
    b.addSection(".text", 0x1000, 0x200, 0x400, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xC3));
    // Each string ends in a NUL so it is found as a separate string. The URL is first, so it sits
    // at the section start: file offset 0x600, RVA 0x2000.
    std::string data =
        std::string("http://example.com/a") + '\0' + "C:\\Windows\\notepad.exe" + '\0' + "plain words" + '\0';
    b.addSection(".rdata", 0x2000, 0x200, 0x600, 0x200, 0x40000040,
                 std::vector<uint8_t>(data.begin(), data.end()));
    b.optional("SizeOfImage", 0x3000);
    b.fileHeader("TimeDateStamp", 0x5F000000);
    return b.build();
}

// Searches only the shown rows, so the result reflects the current filters and minimum length.
// Returns the first match, or -1 when the text is absent or hidden.
int RowOf(StringsPage& page, const QString& text) {
    for (int r = 0; r < page.shownCount(); ++r)
        if (page.text(*page.stringAt(r)) == text) return r;
    return -1;
}

} // namespace

// Grid row 0 is the header, so grid row r describes regions()[r - 1].
TEST(FileMapPage, RegionsWithTheirEntropyAndTheCurve) {
    PeFile pe;
    ASSERT_TRUE(pe.Attach(*LoadFile(FixturePath("hello64.exe").toStdString())));
    FileMapPage page(pe);
    const GridText grid = page.dump().value(0);
    ASSERT_GT(grid.size(), 3);
    EXPECT_EQ(grid[0], (QStringList{"Region", "Kind", "Offset", "Size", "In Memory Only", "Entropy"}));
    EXPECT_EQ(grid[1].mid(0, 3), (QStringList{"Headers", "headers", "00000000"}));
    for (int r = 1; r < grid.size(); ++r) {
        const MapRegion& region = page.regions()[size_t(r - 1)];
        if (region.length == 0) continue;
        // The printed entropy is rounded text, hence the looser 1e-4 tolerance than the 1e-6 used
        // for the raw value below.
        EXPECT_NEAR(grid[r][5].toDouble(), ReferenceEntropy(pe, region.at, region.length), 1e-4)
            << region.name;
        EXPECT_NEAR(page.regionEntropy(r - 1), ReferenceEntropy(pe, region.at, region.length), 1e-6);
    }
    // The curve has one value per 4096-byte block, rounded up. For example, a 10752-byte file
    // gives (10752 + 4095) / 4096 = 3 blocks.
    EXPECT_EQ(page.profile().blockSize, 4096u);
    EXPECT_EQ(page.profile().values.size(), size_t((pe.GetSize() + 4095) / 4096));
}

TEST(FileMapPage, HoverNamesFieldDirectoryAndOffset) {
    PeFile pe;
    ASSERT_TRUE(pe.Attach(*LoadFile(FixturePath("hello32.exe").toStdString())));
    FileMapPage page(pe);
    // e_lfanew, at 0x3C in the DOS header, is the offset of the PE signature. The signature's 4
    // bytes plus the 2-byte Machine field put NumberOfSections at lfanew + 6.
    const uint32_t lfanew = uint32_t(RawValue(FixtureBytes("hello32.exe"), 0x3C, 4));
    EXPECT_EQ(page.describe(lfanew + 6),
              QStringLiteral("File Header / NumberOfSections, offset %1").arg(Hex8(lfanew + 6)));
    EXPECT_EQ(page.describe(0x500), QStringLiteral("Section .text raw data, offset 00000500"));
    // The import directory inside .idata.
    for (const MapRegion& r : page.regions())
        if (r.name == "Import Directory") {
            // Only contains() is checked, so the text may also name the enclosing section. What
            // matters is that the directory is named for an offset inside it.
            EXPECT_TRUE(page.describe(r.at + 4).contains(QStringLiteral("Import Directory")))
                << page.describe(r.at + 4).toStdString();
        }
    // One past the last byte belongs to no region and gives an empty description.
    EXPECT_EQ(page.describe(pe.GetSize()), QString());
}

TEST(FileMapPage, SvgHoldsEveryBoxAndTheCurve) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, TextImage()));
    FileMapPage page(pe);
    const QString svg = page.svg(1000, 300);
    EXPECT_TRUE(svg.startsWith(QStringLiteral("<svg ")));
    // Each box carries one title, so .rdata appears exactly once. The single polyline is the
    // entropy curve.
    EXPECT_EQ(svg.count(QStringLiteral("<title>.rdata</title>")), 1);
    EXPECT_EQ(svg.count(QStringLiteral("<polyline")), 1);
    EXPECT_TRUE(svg.contains(QStringLiteral("7.2 bits/byte")));
    // x of .rdata: its offset over the file's length.
    const QVector<MapBox> boxes = page.boxes();
    // Box x0 is a fraction of the file length, not a pixel position. For example, 0x600 over a
    // 0x800-byte file would be 0.75.
    for (const MapBox& b : boxes)
        if (b.label == ".rdata") {
            EXPECT_DOUBLE_EQ(b.x0, double(0x600) / pe.GetSize());
        }
}

TEST(FileMapPage, RefreshShowsAnEdit) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, TextImage()));
    FileMapPage page(pe);
    int text = -1;
    for (size_t k = 0; k < page.regions().size(); ++k)
        if (page.regions()[k].name == ".text") text = int(k);
    ASSERT_GE(text, 0);
    // Sixteen-byte runs of 0xC3 fill all of .text, so only one byte value occurs.
    EXPECT_DOUBLE_EQ(page.regionEntropy(text), 0); // all 0xC3
    {
        // The edit is made inside an EditStep whose block closes before refresh() is called.
        EditStep step(pe, "Edit");
        // Writes bytes 0..255 over the first 0x100 bytes of .text. 0xC3 then occurs 257 times and
        // every other value once. That gives -(257/512)·log2(257/512) + 255·9/512 ≈ 0.499 + 4.482
        // ≈ 4.98 bits per byte.
        for (uint32_t i = 0; i < 0x100; ++i)
            pe.FillBuffer(0x400 + i, uint8_t(i), 1);
    }
    // The edited entropy is only expected after refresh().
    page.refresh();
    EXPECT_NEAR(page.regionEntropy(text), ReferenceEntropy(pe, 0x400, 0x200), 1e-9);
}

TEST(StringsPage, RowsLocatedAndTagged) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, TextImage()));
    StringsPage page(pe);
    const int url = RowOf(page, "http://example.com/a");
    ASSERT_GE(url, 0);
    const FoundString& s = *page.stringAt(url);
    // The URL starts .rdata, so it is 0 bytes into the section both on disk (0x600) and in memory
    // (0x2000).
    EXPECT_EQ(page.cellText(s, StringsPage::OffsetColumn), "00000600");
    EXPECT_EQ(page.cellText(s, StringsPage::RvaColumn), "00002000");
    EXPECT_EQ(page.cellText(s, StringsPage::EncodingColumn), "ASCII");
    EXPECT_EQ(page.cellText(s, StringsPage::StructureColumn), ".rdata");
    EXPECT_EQ(page.cellText(s, StringsPage::TagsColumn), "URL");
    EXPECT_EQ(page.offsetOfRow(url), std::optional<quint64>(0x600));
    EXPECT_EQ(page.cellText(*page.stringAt(RowOf(page, "C:\\Windows\\notepad.exe")), StringsPage::TagsColumn),
              "file path");
    // A section's name lies in the section table, in the headers.
    const int name = RowOf(page, ".text");
    ASSERT_GE(name, 0);
    EXPECT_EQ(page.cellText(*page.stringAt(name), StringsPage::StructureColumn), "Headers");
}

TEST(StringsPage, Filters) {
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, TextImage()));
    StringsPage page(pe);
    const qsizetype all = page.foundCount();
    ASSERT_GT(all, 3);
    // Each case sets the text filter and the tag filter together. The shown list must match
    // exactly, in row order.
    const struct {
        const char* text;
        bool regex;
        uint8_t tags;
        QStringList shown;
    } cases[] = {
        {"WORDS", false, 0, {"plain words"}},
        {"^C:.*exe$", true, 0, {"C:\\Windows\\notepad.exe"}},
        {"", false, kTagUrl, {"http://example.com/a"}},
        {"words", false, kTagUrl, {}},
        {"e", false, kTagPath, {"C:\\Windows\\notepad.exe"}},
    };
    // The cases show that text matching ignores case ("WORDS"), that a regex can be anchored, and
    // that text and tag filters must both hold: "words" with the URL tag shows nothing.
    for (const auto& c : cases) {
        ASSERT_TRUE(page.setFilter(QString::fromLatin1(c.text), c.regex));
        page.setTagFilter(c.tags);
        QStringList shown;
        for (int r = 0; r < page.shownCount(); ++r)
            shown << page.text(*page.stringAt(r));
        EXPECT_EQ(shown, c.shown) << c.text;
        // The model behind the view must report the same rows as shownCount().
        EXPECT_EQ(page.model()->rowCount(), shown.size());
    }
    QString why;
    // A bad regex is refused with false, and the reason goes into why.
    EXPECT_FALSE(page.setFilter(QStringLiteral("(unclosed"), true, &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("the regular expression is not valid"))) << why.toStdString();
    // Clearing both filters brings back every string found.
    ASSERT_TRUE(page.setFilter(QString(), false));
    page.setTagFilter(0);
    EXPECT_EQ(page.shownCount(), all);
    // "plain words" has 11 characters and drops out; the 20-character URL stays.
    page.setMinLength(12);
    EXPECT_EQ(RowOf(page, "plain words"), -1);
    EXPECT_GE(RowOf(page, "http://example.com/a"), 0);
}

TEST(AnomaliesPage, RowsNameSeverityStructureAndOffset) {
    ImageBuilder b;
    b.addSection(".text", 0x1000, 0x200, 0x400, 0x200, 0xE0000020);
    b.optional("SizeOfImage", 0x2000);
    b.fileHeader("TimeDateStamp", 0x5F000000);
    PeFile pe;
    ASSERT_TRUE(AttachBytes(pe, b.build()));
    // No parent object is given, and the third argument is passed through as shown.
    AnomaliesPage page(pe, nullptr, 0x65000000);
    const GridText grid = page.dump().value(0);
    // Only two anomalies are expected, both caused by the writable (0xE0000020) .text that holds
    // the entry point.
    ASSERT_EQ(grid.size(), 3);
    EXPECT_EQ(grid[0], (QStringList{"Severity", "Check", "Structure", "Offset", "Detail", "Why"}));
    EXPECT_EQ(grid[1].mid(0, 4),
              (QStringList{"medium", "Entry point in a writable section", "Section .text", "00000400"}));
    EXPECT_EQ(grid[2].mid(0, 3), (QStringList{"medium", "Writable and executable section", "Section .text"}));
    // Row index 0 is the first data row, grid[1], whose offset column reads 00000400.
    EXPECT_EQ(page.offsetOfRow(0), std::optional<quint64>(0x400));
}

// --- the commands ----------------------------------------------------------------------------

TEST(CliMap, TextJsonAndSvg) {
    QTemporaryDir dir;
    // The SVG goes into a temporary directory that is removed when the test ends.
    const QString svg = dir.filePath(QStringLiteral("map.svg"));
    const CliRun text =
        RunCli({QStringLiteral("map"), FixturePath("hello64.exe"), QStringLiteral("--svg"), svg});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.startsWith(QStringLiteral("Region\tKind\tOffset\tSize\tIn Memory Only\tEntropy\n")));
    EXPECT_TRUE(text.out.contains(QStringLiteral("\n.text\tsection\t00000400\t")));
    QFile picture(svg);
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_TRUE(picture.readAll().startsWith("<svg "));

    const CliRun json = RunCli({QStringLiteral("map"), FixturePath("hello64.exe"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(json.outBytes).object();
    EXPECT_EQ(doc[QStringLiteral("blockSize")].toInt(), 4096);
    const QJsonArray regions = doc[QStringLiteral("regions")].toArray();
    ASSERT_GT(regions.size(), 3);
    // JSON regions keep the grid's order: headers first, then .text.
    EXPECT_EQ(regions[1].toObject()[QStringLiteral("region")].toString(), ".text");
    PeFile pe;
    ASSERT_TRUE(pe.Attach(*LoadFile(FixturePath("hello64.exe").toStdString())));
    const QJsonObject t = regions[1].toObject();
    // JSON numbers come back as doubles and are cast to byte offsets and sizes for the reference.
    EXPECT_NEAR(t[QStringLiteral("entropy")].toDouble(),
                ReferenceEntropy(pe, uint64_t(t[QStringLiteral("offset")].toDouble()),
                                 uint64_t(t[QStringLiteral("size")].toDouble())),
                1e-6);
}

TEST(CliStrings, AsciiAgreesWithGnuStringsAndJsonLinesCarryTheColumns) {
    const QString strings = QStandardPaths::findExecutable(QStringLiteral("strings"));
    if (strings.isEmpty()) GTEST_SKIP() << "GNU strings (binutils) is not installed";
    const QString file = FixturePath("resources32.exe");
    // -a scans the whole file, -n 6 sets the minimum length and -t x prints hexadecimal offsets,
    // matching our --min 6 ASCII run.
    const CliRun gnu = RunProgram(strings, {QStringLiteral("-a"), QStringLiteral("-n"), QStringLiteral("6"),
                                            QStringLiteral("-t"), QStringLiteral("x"), file});
    ASSERT_EQ(gnu.exitCode, 0);
    QStringList expected;
    for (const QString& line : gnu.out.split('\n', Qt::SkipEmptyParts)) {
        // GNU strings pads the offset with leading spaces, so the line is cut at the first hex
        // digit.
        const QString trimmed = line.mid(line.indexOf(QRegularExpression(QStringLiteral("[0-9a-f]"))));
        const int space = int(trimmed.indexOf(' '));
        // toUpper() runs before the text is substituted, so only the offset is uppercased. For
        // example, "  1f4 Hello!" becomes "000001F4\tHello!".
        expected << QStringLiteral("%1\t%2")
                        .arg(trimmed.left(space).toUInt(nullptr, 16), 8, 16, QLatin1Char('0'))
                        .toUpper()
                        .arg(trimmed.mid(space + 1));
    }
    const CliRun ours = RunCli({QStringLiteral("strings"), file, QStringLiteral("--encoding"),
                                QStringLiteral("ascii"), QStringLiteral("--min"), QStringLiteral("6")});
    ASSERT_EQ(ours.exitCode, 0) << ours.err.toStdString();
    QStringList got;
    for (const QString& line : ours.out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList cells = line.split('\t');
        ASSERT_GE(cells.size(), 6) << line.toStdString();
        EXPECT_EQ(cells[2], "ASCII");
        // Column 0 is the offset and the text is column 5 onwards, rejoined with tabs because a
        // string may itself contain tabs.
        got << cells[0] + '\t' + cells.mid(5).join('\t');
    }
    EXPECT_EQ(got, expected);

    // --json writes one object per line, parsed line by line.
    const CliRun json = RunCli({QStringLiteral("strings"), file, QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    bool version = false;
    for (const QByteArray& line : json.outBytes.split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        ASSERT_FALSE(o.isEmpty()) << line.toStdString();
        if (o[QStringLiteral("text")].toString() == "FileVersion") {
            version = true;
            EXPECT_EQ(o[QStringLiteral("encoding")].toString(), "UTF-16LE");
            // The version-info key is expected as UTF-16LE, placed in the version resource.
            EXPECT_EQ(o[QStringLiteral("structure")].toString(), "Resource Version Info/1");
            EXPECT_TRUE(o[QStringLiteral("rva")].isDouble());
        }
    }
    EXPECT_TRUE(version);
    // An encoding the command does not accept ends with exit code 2, distinct from the 1 for a
    // missing file.
    EXPECT_EQ(RunCli({QStringLiteral("strings"), file, QStringLiteral("--encoding"), QStringLiteral("utf8")})
                  .exitCode,
              2);
}

namespace {

// What pefile reports of the checks both know (tests/support/pefile_anomalies.py),
// file by file, from one run over all of them.
std::map<QString, std::set<std::string>> PefileKeys(const QStringList& paths) {
    // One interpreter run covers every path; its output lines are "path<TAB>key".
    const CliRun r = RunProgram(
        Python(), QStringList{QStringLiteral(VORLITH_FIXTURES "/../support/pefile_anomalies.py")} + paths);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    std::map<QString, std::set<std::string>> keys;
    // Every path gets an entry, so a file with no reports is still compared, and must come out
    // empty on our side too.
    for (const QString& path : paths)
        keys[path];
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
        // The split is on the last tab, so a path containing a tab still parses.
        const qsizetype tab = line.lastIndexOf('\t');
        keys[line.left(tab)].insert(line.mid(tab + 1).toStdString());
    }
    return keys;
}

// What pescan reports of the checks both know; nullopt without pescan.
std::optional<std::set<std::string>> PescanKeys(const QString& path) {
    const QString pescan = QStandardPaths::findExecutable(QStringLiteral("pescan"));
    if (pescan.isEmpty()) return std::nullopt;
    // Its text form: "name:   value" lines (its JSON carries section names unescaped).
    const CliRun r = RunProgram(pescan, {path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QMap<QString, QString> o;
    // Only top-level "name: value" lines are kept; indented lines and lines starting with a colon
    // are skipped.
    for (const QString& line : r.out.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && !line.startsWith(' ')) o.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    std::set<std::string> keys;
    const QString tls = o[QStringLiteral("TLS directory")];
    // TLS callbacks count only when the directory is found and the text does not say "- 0
    // function".
    if (tls.startsWith(QStringLiteral("found")) && !tls.contains(QStringLiteral("- 0 function")))
        keys.insert("tls-callbacks");
    const QString stamp = o[QStringLiteral("timestamp")];
    if (stamp.startsWith(QStringLiteral("zero"))) keys.insert("timestamp-zero");
    if (stamp.startsWith(QStringLiteral("future"))) keys.insert("timestamp-future");
    // pescan calls an entry point in a section that is not executable "fake";
    // one in no section it calls normal, so that case is not compared.
    if (o[QStringLiteral("entrypoint")].startsWith(QStringLiteral("fake")))
        keys.insert("entry-point-not-executable");
    return keys;
}

std::set<std::string> OurKeys(const QString& path, const std::set<std::string>& among) {
    // Runs our anomalies command as JSON and keeps only the checks in among. Checks the other tool
    // lacks therefore never count as a mismatch.
    const CliRun r = RunCli({QStringLiteral("anomalies"), path, QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    std::set<std::string> keys;
    for (const QJsonValue v :
         QJsonDocument::fromJson(r.outBytes).object()[QStringLiteral("anomalies")].toArray()) {
        std::string key = v.toObject()[QStringLiteral("check")].toString().toStdString();
        // Bytes after a certificate table are pefile's overlay.
        if (key == "certificate-not-at-end") key = "overlay";
        if (among.count(key)) keys.insert(key);
    }
    return keys;
}

// Files that trip the checks both readers know, written from the fixtures.
QStringList CrossCheckFiles(const QTemporaryDir& dir) {
    QStringList files;
    // Every .exe and .dll fixture is included as-is, followed by the built files below.
    for (const QString& name : QDir(QStringLiteral(VORLITH_FIXTURES "/bin")).entryList({"*.exe", "*.dll"}))
        files << FixturePath(name);
    // Writes bytes into the temporary directory and appends the path. The file closes when f goes
    // out of scope, before any tool reads it.
    auto write = [&](const QString& name, const std::vector<uint8_t>& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        files << f.fileName();
    };
    ImageBuilder wx;
    // Writable and executable .text (0xE0000020).
    wx.addSection(".text", 0x1000, 0x200, 0x400, 0x200, 0xE0000020);
    // A raw offset of 0x610 is not a multiple of 0x200.
    wx.addSection(".odd", 0x2000, 0x200, 0x610, 0x200, 0x40000040);
    wx.optional("SizeOfImage", 0x3000);
    // A made-up nonzero CheckSum for a checksum mismatch.
    wx.optional("CheckSum", 0x1234);
    write(QStringLiteral("wx-odd.exe"), wx.build());
    ImageBuilder outside;
    outside.addSection(".data", 0x1000, 0x200, 0x400, 0x200, 0xC0000040);
    outside.optional("SizeOfImage", 0x2000);
    // The entry point, 0x1010, falls inside .data, which is read/write but not executable
    // (0xC0000040).
    outside.optional("AddressOfEntryPoint", 0x1010);
    outside.fileHeader("TimeDateStamp", 0x7F000000);
    write(QStringLiteral("data-entry.exe"), outside.build());
    ImageBuilder none;
    none.addSection(".text", 0x1000, 0x200, 0x400, 0x200);
    none.optional("SizeOfImage", 0x2000);
    // Entry 0x5000 lies past the only section (0x1000 to 0x1200).
    none.optional("AddressOfEntryPoint", 0x5000);
    std::vector<uint8_t> trailing = none.build();
    // 0x40 trailing bytes past the image form an overlay.
    trailing.resize(trailing.size() + 0x40, 0x5A);
    write(QStringLiteral("outside-overlay.exe"), trailing);
    return files;
}

} // namespace

TEST(CliAnomalies, AgreeWithPefileOnTheChecksBothKnow) {
    QTemporaryDir dir;
    const std::set<std::string> known = {"writable-executable-section",
                                         "raw-pointer-unaligned",
                                         "entry-point-outside-sections",
                                         "checksum-wrong",
                                         "timestamp-zero",
                                         "tls-callbacks",
                                         "overlay"};
    const QStringList files = CrossCheckFiles(dir);
    // PefileKeys pre-seeds every path, so each file is compared, including those pefile has
    // nothing to say about.
    for (const auto& [file, keys] : PefileKeys(files))
        EXPECT_EQ(OurKeys(file, known), keys) << file.toStdString();
}

TEST(CliAnomalies, AgreeWithPescanOnTheChecksBothKnow) {
    QTemporaryDir dir;
    const std::set<std::string> known = {"tls-callbacks", "timestamp-zero", "timestamp-future",
                                         "entry-point-not-executable"};
    for (const QString& file : CrossCheckFiles(dir)) {
        const auto pescan = PescanKeys(file);
        // Skips at the first file when pescan is not found, before any comparison.
        if (!pescan) GTEST_SKIP() << "pescan (Debian pev) is not installed";
        EXPECT_EQ(OurKeys(file, known), *pescan) << file.toStdString();
    }
}

TEST(CliAnomalies, TextRowsAndJson) {
    const CliRun r = RunCli({QStringLiteral("anomalies"), FixturePath("hello32.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Severity\tCheck\tStructure\tOffset\tDetail\tWhy\n")));
    // hello32.exe is expected to report TLS callbacks.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nmedium\tTLS callbacks\tTLS Directory\t")));
    EXPECT_EQ(RunCli({QStringLiteral("anomalies"), QStringLiteral("/nonexistent/file.exe")}).exitCode, 1);
}
