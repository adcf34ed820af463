// The resource edits and decompile end to end, each result read back by
// independent readers: mingw-w64's windres decompiles it, pefile reads its
// version and strings, ImageMagick reads its icons, wine runs it, mono runs
// the .NET one; and its bytes outside the resources are compared with the
// original's.
#include "PageSupport.h"
#include "logic/CliSupport.h"
#include "support/FileBytes.h"
#include "support/HostileImages.h"
#include "support/ResourceImages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Scripts live in the support folder beside the fixtures folder.
QString Support(const char* script) {
    return QStringLiteral(VORLITH_FIXTURES "/../support/") + QLatin1String(script);
}

// pefile comes with Debian's python3; under pyenv, "system" selects that one.
QProcessEnvironment SystemPython() {
    // Copies the whole environment and overrides only PYENV_VERSION, so python3 resolves to the
    // interpreter that has pefile.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYENV_VERSION"), QStringLiteral("system"));
    return env;
}

// Picks the windres for the target's bitness, 64-bit by default; the result is empty when that
// tool is not installed.
QString Windres(bool pe64 = true) {
    return QStandardPaths::findExecutable(pe64 ? QStringLiteral("x86_64-w64-mingw32-windres")
                                               : QStringLiteral("i686-w64-mingw32-windres"));
}

// True only when the file opened and every byte of data was written.
bool WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// What pefile reads from an image (support/pefile_resources.py).
QJsonObject Pefile(const QString& image) {
    // The script prints JSON. A nonzero exit fails the current test, but parsing still goes ahead
    // and gives an empty object for bad output.
    const CliRun r =
        RunProgram(QStringLiteral("python3"), {Support("pefile_resources.py"), image}, SystemPython());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.outBytes).object();
}

// windres's own resource script of an image.
QString WindresScript(const QString& image) {
    // A null result when windres is missing lets callers skip their windres checks. "-O rc" sends
    // the resource script to standard output.
    const QString windres = Windres();
    if (windres.isEmpty()) return QString();
    const CliRun r =
        RunProgram(windres, {QStringLiteral("-i"), image, QStringLiteral("-O"), QStringLiteral("rc")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

// Little-endian: the bytes 0x34 0x12 at `at` give 0x1234.
uint32_t U16(const QByteArray& b, qsizetype at) {
    return uint8_t(b.at(at)) | uint32_t(uint8_t(b.at(at + 1))) << 8;
}
// The low half comes first: the bytes 78 56 34 12 give 0x12345678.
uint32_t U32(const QByteArray& b, qsizetype at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

// The four section header fields the byte comparisons need: the 8-byte name, VirtualAddress,
// SizeOfRawData and PointerToRawData.
struct RawSection {
    QByteArray name;
    uint32_t va, rawSize, rawPointer;
};

// The section table read straight from the bytes, as the format lays it out.
std::vector<RawSection> Sections(const QByteArray& b) {
    // e_lfanew at 0x3C gives the NT headers. NumberOfSections is at +6 and SizeOfOptionalHeader at
    // +20. The table starts after the 4-byte signature, the 20-byte file header and the optional
    // header: nt 0x80 with a 0xF0 optional header puts it at 0x188. Each entry is 40 bytes.
    const uint32_t nt = U32(b, 0x3C);
    const uint32_t count = U16(b, nt + 6);
    const uint32_t table = nt + 24 + U16(b, nt + 20);
    std::vector<RawSection> out;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t h = table + 40 * k;
        out.push_back({b.mid(h, 8), U32(b, h + 12), U32(b, h + 16), U32(b, h + 20)});
    }
    return out;
}

// The data directories follow the optional header's fixed fields: 112 bytes for PE32+ (magic
// 0x20B) and 96 otherwise. Each directory is 8 bytes with its RVA first, and resources are entry
// 2.
uint32_t ResourceRva(const QByteArray& b) {
    const uint32_t nt = U32(b, 0x3C);
    const uint32_t opt = nt + 24;
    const uint32_t dirs = opt + (U16(b, opt) == 0x20B ? 112 : 96);
    return U32(b, dirs + 2 * 8);
}

// Every byte of the original outside the section that held the resources is
// in the result: the DOS header and stub, every other section's raw data at
// its offset, and the overlay at the end.
void ExpectKeptOutsideTheResources(const QByteArray& before, const QByteArray& after) {
    // The DOS header and stub are everything before e_lfanew, and they must be identical.
    const uint32_t nt = U32(before, 0x3C);
    EXPECT_EQ(after.left(nt), before.left(nt)) << "DOS header and stub";
    const uint32_t rsrc = ResourceRva(before);
    uint64_t sectionsEnd = 0;
    for (const RawSection& s : Sections(before)) {
        // sectionsEnd becomes the furthest end of raw data over all sections; whatever follows it
        // in the original is the overlay.
        if (s.rawSize) sectionsEnd = std::max<uint64_t>(sectionsEnd, uint64_t(s.rawPointer) + s.rawSize);
        // The resource RVA falls within [va, va + rawSize), measured by raw size rather than
        // virtual size. With va 0x3000 and raw size 0x200, RVAs 0x3000 to 0x31FF count.
        const bool holdsResources = rsrc >= s.va && rsrc < s.va + std::max<uint32_t>(s.rawSize, 1);
        // Skips the section that held the resources, which the edit may rewrite, and sections with
        // no raw data.
        if (holdsResources || s.rawSize == 0) continue;
        EXPECT_EQ(after.mid(s.rawPointer, s.rawSize), before.mid(s.rawPointer, s.rawSize))
            << s.name.constData();
    }
    // The overlay is the original's size past sectionsEnd: a 0x2400-byte file whose sections end
    // at 0x2200 has 0x200 overlay bytes. These must be the result's last bytes, wherever the
    // result now ends.
    const qsizetype overlay = before.size() - qsizetype(sectionsEnd);
    ASSERT_GE(overlay, 0);
    EXPECT_EQ(after.right(overlay), before.right(overlay)) << "overlay of " << overlay << " bytes";
}

// Runs a program under wine (64-bit programs; a 32-bit wine may be missing)
// in `prefix`; nullopt when wine is missing or cannot start.
std::optional<CliRun> Wine(const QString& program, const QString& prefix) {
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty()) return std::nullopt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    // WINEDEBUG=-all silences wine's own diagnostics, so standard output and error carry only the
    // program's. DISPLAY is removed so that wine runs without an X display.
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.remove(QStringLiteral("DISPLAY"));
    return RunProgram(wine, {program}, env);
}

// One parameterized case: a printable name, a fixture file, and optional resource arguments for a
// first growing step.
struct EditCase {
    const char* name;
    const char* fixture;
    QStringList extra; // more of the command line before -o
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

// The same text is expected literally in windres's script below, so both must change together.
const QString kProduct = QStringLiteral("Edited Product");

// Builds "resources IN set-version" with two strings and a file version. extra comes just before
// "-o OUT", for example "--strip-signature".
QStringList SetVersion(const QString& in, const QString& out, const QStringList& extra = {}) {
    return QStringList{QStringLiteral("resources"),      in,
                       QStringLiteral("set-version"),    QStringLiteral("ProductName=") + kProduct,
                       QStringLiteral("Comments=added"), QStringLiteral("--file-version"),
                       QStringLiteral("9.8.7.6")} +
           extra + QStringList{QStringLiteral("-o"), out};
}

} // namespace

class ResourceVersionEdit : public ::testing::TestWithParam<EditCase> {};

// set-version on programs of every shape: each reader sees the new strings
// in every table and the new version, and nothing else moved.
TEST_P(ResourceVersionEdit, ReadersSeeTheEditAndTheRestIsKept) {
    const EditCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = FixturePath(QLatin1String(c.fixture));
    QString source = in;
    // Cases with extra first run that edit, an add of a large RCDATA, into grown.exe. The version
    // edit then starts from the grown file, whose resources have already outgrown their room.
    if (!c.extra.isEmpty()) {
        // First grow the resources past their room, then edit the version.
        source = dir.filePath(QStringLiteral("grown.exe"));
        QStringList args = QStringList{QStringLiteral("resources"), in} + c.extra;
        args << QStringLiteral("-o") << source;
        const CliRun grown = RunCli(args);
        ASSERT_EQ(grown.exitCode, 0) << grown.err.toStdString();
    }
    const QString out = dir.filePath(QStringLiteral("out.exe"));
    const CliRun r = RunCli(SetVersion(source, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // pefile must report no warnings about the result.
    const QJsonObject pe = Pefile(out);
    EXPECT_TRUE(pe[QStringLiteral("warnings")].toArray().isEmpty())
        << QJsonDocument(pe).toJson().toStdString();
    const QJsonObject version = pe[QStringLiteral("version")].toObject();
    EXPECT_EQ(version[QStringLiteral("fileVersion")].toString(), QStringLiteral("9.8.7.6"));
    const QJsonObject tables = version[QStringLiteral("tables")].toObject();
    ASSERT_FALSE(tables.isEmpty());
    // Every string table, whatever its language and code page, must carry both new strings.
    for (const QString& key : tables.keys()) {
        const QJsonObject t = tables[key].toObject();
        EXPECT_EQ(t[QStringLiteral("ProductName")].toString(), kProduct) << key.toStdString();
        EXPECT_EQ(t[QStringLiteral("Comments")].toString(), QStringLiteral("added")) << key.toStdString();
    }
    // windres is optional here; when it is missing, the script is null and only pefile's view is
    // checked.
    const QString script = WindresScript(out);
    if (!script.isNull()) {
        EXPECT_TRUE(script.contains(QStringLiteral("FILEVERSION 9, 8, 7, 6"))) << script.toStdString();
        EXPECT_TRUE(script.contains(QStringLiteral("VALUE \"ProductName\", \"Edited Product\"")));
    }
    // The strings of the original are all still there.
    const QJsonObject strings = Pefile(source)[QStringLiteral("strings")].toObject();
    // The string tables are compared with source, the grown file when there was one, so only the
    // version edit is judged.
    EXPECT_EQ(pe[QStringLiteral("strings")].toObject(), strings);
    // Compared against source as well, so the growing step's own changes are not counted against
    // the version edit.
    ExpectKeptOutsideTheResources(ReadAll(source), ReadAll(out));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ResourceVersionEdit,
    ::testing::Values(EditCase{"Pe64NotLast", "resedit64.exe", {}},
                      EditCase{"Pe32NotLast", "resedit32.exe", {}},
                      EditCase{"Pe64Last", "resedit64-last.exe", {}},
                      EditCase{"Pe64LastWithOverlay", "resedit64-overlay.exe", {}},
                      EditCase{"Pe32NotLastWithOverlay", "resedit32-overlay.exe", {}},
                      EditCase{"DotNet", "versioned.exe", {}}, EditCase{"NoResources", "hello64.exe", {}},
                      EditCase{"GrownLastWithOverlay",
                               "resedit64-overlay.exe",
                               {"add", "RCDATA", "BULK", VORLITH_FIXTURES "/bin/shapes.exe"}},
                      EditCase{"NewSectionWithOverlay",
                               "resedit32-overlay.exe",
                               {"add", "RCDATA", "BULK", VORLITH_FIXTURES "/bin/shapes.exe"}}),
    [](const auto& info) { return std::string(info.param.name); });

// set-string 1 replaces string 1 in both the 0409 and 0407 tables, while string 2 in German keeps
// its text.
TEST(ResourceEditCli, StringsAndMenusShowTheEditInWindres) {
    QTemporaryDir dir;
    const QString strings = dir.filePath(QStringLiteral("strings.exe"));
    CliRun r = RunCli(
        {"resources", FixturePath("resedit64.exe"), "set-string", "1", "Changed \"text\"", "-o", strings});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject pe = Pefile(strings)[QStringLiteral("strings")].toObject();
    EXPECT_EQ(pe[QStringLiteral("1/0409")].toString(), QStringLiteral("Changed \"text\""));
    EXPECT_EQ(pe[QStringLiteral("1/0407")].toString(), QStringLiteral("Changed \"text\""));
    EXPECT_EQ(pe[QStringLiteral("2/0407")].toString(), QStringLiteral("Zweite Zeichenkette"));
    // A menu of one item, in the form compilers write, put in place of menu 1.
    const QByteArray menu("\0\0\0\0\x80\0\x65\0N\0e\0w\0 \0i\0t\0e\0m\0\0\0", 26);
    const QString menuFile = dir.filePath(QStringLiteral("menu.bin"));
    ASSERT_TRUE(WriteAll(menuFile, menu));
    const QString menus = dir.filePath(QStringLiteral("menus.exe"));
    // Replaces menu 1 of the string-edited file, so the next script shows both edits.
    r = RunCli({"resources", strings, "replace", "MENU", "1", menuFile, "-o", menus});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString script = WindresScript(menus);
    if (script.isNull()) GTEST_SKIP() << "windres is not installed (binutils-mingw-w64, scripts/deps.sh)";
    EXPECT_TRUE(script.contains(QStringLiteral("MENUITEM \"New item\", 101"))) << script.toStdString();
    // An RC script writes a quote inside a string as two quotes, hence "" around text.
    EXPECT_TRUE(script.contains(QStringLiteral("Changed \"\"text\"\""))) << script.toStdString();
}

TEST(ResourceEditCli, ReplacedIconReadsBackAtEverySize) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("icon.exe"));
    const CliRun r = RunCli(
        {"resources", FixturePath("resedit64.exe"), "set-icon", FixturePath("replacement.ico"), "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (identify.isEmpty()) GTEST_SKIP() << "ImageMagick is not installed (scripts/deps.sh)";
    const QString files = dir.filePath(QStringLiteral("x"));
    // extract writes each resource as a file under the folder; the icon images land in its Icons
    // subfolder.
    ASSERT_EQ(RunCli({"resources", out, "extract", files}).exitCode, 0);
    QStringList sizes;
    QDirIterator it(files + QStringLiteral("/Icons"), QDir::Files);
    while (it.hasNext()) {
        const CliRun id =
            RunProgram(identify, {QStringLiteral("-format"), QStringLiteral("%wx%h\\n"), it.next()});
        ASSERT_EQ(id.exitCode, 0) << id.err.toStdString();
        sizes << id.out.trimmed();
    }
    // Sorted as text, so "256x256" comes before "32x32"; the expected list is in that order.
    sizes.sort();
    EXPECT_EQ(sizes, (QStringList{"16x16", "256x256", "32x32", "48x48"}));
    // The group names four images and the old ones are gone.
    const CliRun list = RunCli({"resources", out, "list"});
    // The list line for group 1 must count exactly the four new images.
    EXPECT_TRUE(list.out.contains(QStringLiteral("  1\ticon group 4 images"))) << list.out.toStdString();
}

// The edited programs still run under wine and say what their resources say.
TEST(ResourceEditRun, EditedProgramsRunUnderWine) {
    // The prefix the layout tests use too: making one takes long.
    const QString prefix = QDir::temp().filePath(QStringLiteral("vorlith-wine"));
    // The unedited fixture runs first. A missing wine skips the test, and so does a wine that
    // cannot run it and print its string.
    const std::optional<CliRun> original = Wine(FixturePath("resedit64-overlay.exe"), prefix);
    if (!original) GTEST_SKIP() << "wine is not installed (scripts/deps.sh)";
    if (original->exitCode != 0 || !original->out.contains(QStringLiteral("Hello from the string table")))
        GTEST_SKIP() << "wine cannot run the fixture here: " << original->err.toStdString();
    QTemporaryDir dir;
    // Each program gets the edits one after the other, then runs once.
    const QList<QStringList> edits = {
        {"add", "RCDATA", "BULK", FixturePath("shapes.exe")}, // the last section grows over the overlay
        {"set-version", "FileDescription=Other", "ProductName=Edited Product"},
        {"set-string", "1", "Edited string"},
    };
    // Each fixture passes through the three edits in order, each reading the previous output; only
    // the final file is run.
    for (const char* fixture : {"resedit64-overlay.exe", "resedit64.exe"}) {
        QString in = FixturePath(QLatin1String(fixture));
        for (int k = 0; k < edits.size(); ++k) {
            // Names such as "0-resedit64.exe" keep every intermediate file apart.
            const QString out = dir.filePath(QStringLiteral("%1-%2.exe").arg(k).arg(QLatin1String(fixture)));
            const CliRun edit = RunCli(QStringList{QStringLiteral("resources"), in} + edits[k] +
                                       QStringList{QStringLiteral("-o"), out});
            ASSERT_EQ(edit.exitCode, 0) << fixture << " " << edits[k].join(' ').toStdString() << "\n"
                                        << edit.err.toStdString();
            in = out;
        }
        const std::optional<CliRun> run = Wine(in, prefix);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->exitCode, 0) << fixture;
        // Carriage returns (13) are removed, so the Windows line ends match the "\n" in the
        // expected text.
        EXPECT_EQ(QString(run->out).remove(QChar(13)).toStdString(),
                  "string 1: Edited string\nproduct: Edited Product\n")
            << fixture;
    }
}

// The .NET fixture, after set-version, must still start under mono and print its line.
TEST(ResourceEditRun, EditedAssemblyRunsUnderMono) {
    const QString mono = QStandardPaths::findExecutable(QStringLiteral("mono"));
    if (mono.isEmpty()) GTEST_SKIP() << "mono is not installed";
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("versioned.exe"));
    ASSERT_EQ(RunCli(SetVersion(FixturePath("versioned.exe"), out)).exitCode, 0);
    const CliRun run = RunProgram(mono, {out});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("versioned fixture runs"));
}

TEST(ResourceEditCli, SignedFileIsRefusedUnlessTheSignatureGoes) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.exe"));
    const QString in = FixturePath("resedit32-signed.exe");
    CliRun r = RunCli(SetVersion(in, out));
    // A signed input is refused with exit code 1, the error names the option that allows the edit,
    // and no output file is made.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("signed"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("--strip-signature"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    r = RunCli(SetVersion(in, out, {QStringLiteral("--strip-signature")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("The signature was removed")));
    const QJsonObject pe = Pefile(out);
    EXPECT_EQ(pe[QStringLiteral("security")].toInt(), 0);
    EXPECT_EQ(pe[QStringLiteral("version")]
                  .toObject()[QStringLiteral("tables")]
                  .toObject()[QStringLiteral("040904B0")]
                  .toObject()[QStringLiteral("ProductName")]
                  .toString(),
              kProduct);
    // The file is the unsigned program again, edited: as long as the program
    // that was signed, whose resources fitted in place.
    EXPECT_EQ(QFileInfo(out).size(), QFileInfo(FixturePath("resedit32.exe")).size());
    const QString osslsigncode = QStandardPaths::findExecutable(QStringLiteral("osslsigncode"));
    if (!osslsigncode.isEmpty()) {
        const CliRun verify =
            RunProgram(osslsigncode, {QStringLiteral("verify"), QStringLiteral("-in"), out});
        // When osslsigncode is installed, verification must fail, because no signature is left.
        EXPECT_NE(verify.exitCode, 0);
    }
    // The layout commands' spelling of the option does the same.
    const QString dropped = dir.filePath(QStringLiteral("dropped.exe"));
    r = RunCli(SetVersion(in, dropped, {QStringLiteral("--drop-signature")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // --drop-signature must give byte-identical output to --strip-signature.
    EXPECT_EQ(ReadAll(dropped), ReadAll(out));
}

TEST(ResourceEditCli, DamagedTreeIsShownButNotEdited) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("tangle.exe"));
    const std::vector<uint8_t> image = hostile::ResourceTangle();
    ASSERT_TRUE(
        WriteAll(in, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()))));
    const QString out = dir.filePath(QStringLiteral("out.exe"));
    const CliRun r = RunCli(SetVersion(in, out));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the resource directory is damaged: "))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(RunCli({"resources", in, "list"}).exitCode, 0);
    EXPECT_EQ(RunCli({"resources", in, "decompile", "-o", dir.filePath(QStringLiteral("x.rc"))}).exitCode, 1);
}

TEST(ResourceEditCli, RefusalsAndBadUsage) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.exe"));
    const QString in = FixturePath("resedit64.exe");
    struct Case {
        QStringList args;
        int exit;
        const char* says;
    };
    // Exit code 2 marks a malformed command line and exit code 1 an edit the file refuses. An
    // empty "says" matches any error text, so that case checks only the exit code.
    const Case cases[] = {
        {{"set-version", "productname=x", "-o", out}, 2, "did you mean \"ProductName\""},
        {{"set-version", "-o", out}, 2, "KEY=VALUE"},
        {{"set-version", "--file-version", "1.2.3.4.5", "-o", out}, 2, "no version"},
        {{"set-version", "ProductName=x", "--lang", "english", "-o", out}, 2, "--lang"},
        {{"set-string", "70000", "x", "-o", out}, 2, "65535"},
        {{"set-manifest", "-o", out}, 2, "one of them"},
        {{"set-manifest", "--execution-level", "root", "-o", out}, 2, ""},
        {{"add", "RCDATA", "5", FixturePath("replacement.ico"), "-o", out}, 1, "there already"},
        {{"replace", "RCDATA", "99", FixturePath("replacement.ico"), "-o", out}, 1, "no resource"},
        {{"delete", "RCData/99", "-o", out}, 1, "No resource"},
        {{"set-icon", FixturePath("resedit64.exe"), "-o", out}, 1, "not an icon file"},
        {{"set-icon", FixturePath("replacement.ico"), "--group", "9", "-o", out}, 1, "no icon group"},
    };
    for (const Case& c : cases) {
        const CliRun r = RunCli(QStringList{"resources", in} + c.args);
        EXPECT_EQ(r.exitCode, c.exit) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << c.args.join(' ').toStdString() << "\n"
                                                           << r.err.toStdString();
        // No failing case may leave an output file behind.
        EXPECT_FALSE(QFile::exists(out)) << c.args.join(' ').toStdString();
    }
}

// Deleting the icon group by its viewer path "Icon Groups/1" also drops the icon images it named.
TEST(ResourceEditCli, DeleteAndAddByTheViewersPaths) {
    QTemporaryDir dir;
    const QString deleted = dir.filePath(QStringLiteral("deleted.exe"));
    CliRun r = RunCli({"resources", FixturePath("resedit64.exe"), "delete", "Icon Groups/1", "-o", deleted});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunCli({"resources", deleted, "list"});
    EXPECT_FALSE(r.out.contains(QStringLiteral("Icon Groups"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("Icons\n"))) << r.out.toStdString(); // its images went with it
    const QString added = dir.filePath(QStringLiteral("added.exe"));
    r = RunCli({"resources", deleted, "add", "HTML", "index", "--lang", "407", FixturePath("replacement.ico"),
                "-o", added});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The resource added as "index" is saved back by the name "INDEX", and its bytes must equal
    // the added file.
    r = RunCli({"resources", added, "save", "HTML Pages/INDEX", dir.filePath(QStringLiteral("page.bin"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("page.bin"))), ReadAll(FixturePath("replacement.ico")));
}

TEST(ResourceShow, DecodedViewsAsTextAndJson) {
    CliRun r =
        RunCli({"resources", FixturePath("resedit64.exe"), "show", "String Tables/1", "--lang", "407"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("String Tables/1\tstring table 2 strings\t0407 German (Germany)\n\n"
                                    "ID\tText\n1\tHallo aus der Stringtabelle\n2\tZweite Zeichenkette\n\n"));
    r = RunCli({"resources", FixturePath("resedit64.exe"), "show", "Version Info/1", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.outBytes).object();
    EXPECT_EQ(o[QStringLiteral("summary")].toString(), QStringLiteral("version 1.2.3.4"));
    const QJsonArray grids = o[QStringLiteral("grids")].toArray();
    ASSERT_EQ(grids.size(), 3);
    EXPECT_EQ(grids[1].toArray()[0].toArray(),
              QJsonArray::fromStringList({"Language", "Code Page", "Key", "Value"}));
    // 12 rows: one title row, 7 strings of one table and 4 of the other.
    EXPECT_EQ(grids[1].toArray().size(), 12); // the titles and 7 + 4 strings
    // Data that does not decode says why.
    r = RunCli({"resources", FixturePath("resedit64.exe"), "show", "RCData/5"});
    // RCData/5 does not decode; show exits with code 1 and says so.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("not decoded"))) << r.err.toStdString();
}

class ResourceDecompile : public ::testing::TestWithParam<const char*> {};

// The script compiles with windres to the very resources of the image.
TEST_P(ResourceDecompile, WindresCompilesItBackToTheSameResources) {
    const QString windres = Windres();
    if (windres.isEmpty()) GTEST_SKIP() << "windres is not installed (binutils-mingw-w64, scripts/deps.sh)";
    QTemporaryDir dir;
    const QString rc = dir.filePath(QStringLiteral("out.rc"));
    const QString image = FixturePath(QLatin1String(GetParam()));
    const CliRun r = RunCli({"resources", image, "decompile", "-o", rc});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString res = dir.filePath(QStringLiteral("out.res"));
    QProcess windresRun;
    // Runs in the script's folder and names it "out.rc" relatively, so files the script names next
    // to itself are found.
    windresRun.setWorkingDirectory(dir.path());
    windresRun.start(windres, {QStringLiteral("out.rc"), QStringLiteral("-O"), QStringLiteral("res"),
                               QStringLiteral("-o"), res});
    ASSERT_TRUE(windresRun.waitForFinished(60000));
    ASSERT_EQ(windresRun.exitCode(), 0) << windresRun.readAllStandardError().toStdString();
    // compare_resources.py exits 0 only when the compiled .res holds the same resources as the
    // image.
    const CliRun compare =
        RunProgram(QStringLiteral("python3"), {Support("compare_resources.py"), image, res}, SystemPython());
    EXPECT_EQ(compare.exitCode, 0) << compare.out.toStdString() << compare.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ResourceDecompile,
                         ::testing::Values("resedit64.exe", "resedit32.exe", "resources64.exe",
                                           "versioned.exe", "pictures.exe"),
                         [](const auto& info) {
                             // gtest names allow only letters, digits and '_', so "resedit64.exe"
                             // becomes "resedit64_exe".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c))) c = '_';
                             return name;
                         });

TEST(ResourceDecompileNames, FilesStayInTheFolderWhateverTheNames) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("names.exe"));
    // Two resources have a named type whose type or name holds ".." or "/". The third has numbered
    // type 10 and a name with a backslash.
    const std::vector<uint8_t> image = ImageWithResources({{u"../../OUTSIDE", u"../ESCAPE", 0x409, {'a'}},
                                                           {u"..", u"/ABS", 0x409, {'b'}},
                                                           {uint16_t(10), u"A\\B", 0x409, {'c'}}});
    ASSERT_TRUE(
        WriteAll(in, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()))));
    const QString folder = dir.filePath(QStringLiteral("script"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const CliRun r = RunCli({"resources", in, "decompile", "-o", folder + QStringLiteral("/out.rc")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Everything written lies in the folder, and nothing else was made.
    QStringList inside;
    // Walks every file under the temporary folder, hidden ones and subfolders included, so a file
    // written outside the script folder is caught.
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == in) continue;
        EXPECT_TRUE(path.startsWith(folder + QLatin1Char('/'))) << path.toStdString();
        // Each file must lie directly in the folder, not in a subfolder made from a name.
        EXPECT_EQ(QFileInfo(path).dir().path(), folder) << path.toStdString();
        inside << QFileInfo(path).fileName();
    }
    // The script and the data of the numbered type; the named types' data is
    // written into the script.
    EXPECT_EQ(inside.size(), 2) << inside.join(' ').toStdString();
    // The CLI's output must have one nonempty line per file written.
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), inside.size());
}
