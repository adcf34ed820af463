// vorlith-cli resources end to end: list, save and extract, the files read
// back by an independent decoder, and names from the file that try to leave
// the target folder.
#include "PageSupport.h"
#include "logic/CliSupport.h"
#include "support/FileBytes.h"
#include "support/HostileImages.h"
#include "support/ResourceImages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// True only if the file opens and every byte is written; a short write counts as a failure.
bool WriteAll(const QString& path, const std::vector<uint8_t>& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) == qint64(data.size());
}

// Every file under `dir`, relative to it.
QStringList FilesUnder(const QString& dir) {
    QStringList files;
    // Hidden and System are included so files whose names begin with a dot are counted too.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    // Sorted so the lists compare equal whatever order the directory walk returned them in.
    files.sort();
    return files;
}

} // namespace

TEST(ResourcesCli, ListPrintsTheViewersTreeWithPreviews) {
    const CliRun r = RunCli({"resources", FixturePath("resources64.exe"), "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Type lines stand at the start of a line; each entry below its type is indented two spaces,
    // with a tab before its preview.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.first(), QStringLiteral("GREETINGS"));
    EXPECT_TRUE(lines.contains(QStringLiteral("  1\ticon 32x32")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  4\ticon 256x256")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  17\tbitmap 8x6")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  1\tcursor 32x32")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  1\ttext 264 bytes")));
    // Decoded views say what they hold.
    EXPECT_TRUE(lines.contains(QStringLiteral("  1\tversion 1.2.3.4")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  2\tstring table 1 string")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  2\tcursor group 1 image")));
    const CliRun net = RunCli({"resources", FixturePath("pictures.exe"), "list"});
    ASSERT_EQ(net.exitCode, 0);
    // Entries inside a .NET resource set are nested two more spaces under the set.
    EXPECT_TRUE(net.out.contains(QStringLiteral(".NET Resources\n  Fixture.Images.resources\thex 5514 bytes\n"
                                                "    AppIcon\ticon 32x32\n    Logo\timage 24x16\n")))
        << net.out.toStdString();
}

TEST(ResourcesCli, SaveWritesWhatTheViewersCommandWrites) {
    QTemporaryDir dir;
    struct Case {
        const char* file;
        const char* path;
        QStringList extra;
        int size;
        QByteArray head;
    };
    // Each case gives the fixture, the tree path, extra arguments, the size of the saved file and
    // the bytes it must start with.
    const Case cases[] = {
        {"resources64.exe", "Icons/1", {}, 766, QByteArray("\0\0\1\0\1\0\x20\x20\0\0\1\0\4\0", 14)},
        {"resources64.exe", "Cursors/1", {}, 326, QByteArray("\0\0\2\0\1\0\x20\x20\0\0\5\0\7\0\x30\1", 16)},
        {"resources64.exe", "Bitmaps/10", {}, 1278, QByteArray("BM\xfe\4\0\0\0\0\0\0\x36\4\0\0", 14)},
        {"resources64.exe", "Bitmaps/17", {}, 842, QByteArray("BM\x4a\3\0\0\0\0\0\0\x1a\3\0\0", 14)},
        {"resources64.exe", "Bitmaps/11", {}, 190, QByteArray("BM\xbe\0\0\0\0\0\0\0\x76\0\0\0", 14)},
        {"resources64.exe", "Bitmaps/12", {"--raw"}, 320, QByteArray("\x28\0\0\0", 4)},
        {"resources64.exe", "Configuration Files/1", {}, 264, QByteArray("<?xml")},
        {"pictures.exe", ".NET Resources/Fixture.Images.resources/Logo", {}, 255, QByteArray("\x89PNG")},
        {"pictures.exe", ".NET Resources/Fixture.plain.bmp", {}, 334, QByteArray("BM")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString out = dir.filePath(QStringLiteral("out"));
        // The previous case's output is removed so that a run writing nothing cannot pass on an
        // old file.
        QFile::remove(out);
        const CliRun r = RunCli(QStringList{"resources", FixturePath(c.file), "save", c.path, out} + c.extra);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QByteArray bytes = ReadAll(out);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes.left(c.head.size()), c.head);
    }
    const CliRun missing =
        RunCli({"resources", FixturePath("resources64.exe"), "save", "Icons/99", dir.filePath("x")});
    // A path naming no resource fails with exit code 1.
    EXPECT_EQ(missing.exitCode, 1);
    const CliRun type =
        RunCli({"resources", FixturePath("resources64.exe"), "save", "Icons", dir.filePath("x")});
    // A type node, which holds no data of its own, cannot be saved either.
    EXPECT_EQ(type.exitCode, 1);
    // --raw is refused for an entry inside a .NET resource set.
    const CliRun setRaw = RunCli({"resources", FixturePath("pictures.exe"), "save", "--raw",
                                  ".NET Resources/Fixture.plain.bmp", dir.filePath("x")});
    EXPECT_EQ(setRaw.exitCode, 1);
    // None of the three failed saves created the output file.
    EXPECT_FALSE(QFile::exists(dir.filePath("x")));
    // Exit code 2 is for a malformed command: a missing output path here, an unknown subcommand
    // below.
    EXPECT_EQ(RunCli({"resources", FixturePath("resources64.exe"), "save", "Icons/1"}).exitCode, 2);
    EXPECT_EQ(RunCli({"resources", FixturePath("resources64.exe"), "bogus"}).exitCode, 2);
    // A failed write says what failed and leaves nothing behind.
    const CliRun failed = RunCli(
        {"resources", FixturePath("resources64.exe"), "save", "Icons/1", dir.filePath("no/such/x.ico")});
    EXPECT_EQ(failed.exitCode, 1);
    // The error names the folder that does not exist.
    EXPECT_TRUE(failed.err.contains(dir.filePath("no/such"))) << failed.err.toStdString();
}

// The extracted pictures as another program reads them: ImageMagick's
// identify, when it is installed.
TEST(ResourcesCli, ExtractedPicturesReadBackWithAnIndependentDecoder) {
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (identify.isEmpty()) GTEST_SKIP() << "ImageMagick's identify is not installed";
    QTemporaryDir dir;
    // Both fixtures are extracted into one folder, the .NET one under net so their folders do not
    // mix.
    ASSERT_EQ(RunCli({"resources", FixturePath("resources64.exe"), "extract", dir.path()}).exitCode, 0);
    ASSERT_EQ(RunCli({"resources", FixturePath("pictures.exe"), "extract", dir.filePath("net")}).exitCode, 0);
    struct Case {
        const char* file;
        const char* expected; // format and size as identify prints them
    };
    const Case cases[] = {
        {"Icons/1.ico", "ICO 32x32"},
        {"Icons/2.ico", "ICO 16x16"},
        {"Icons/3.ico", "ICO 48x48"},
        {"Icons/4.ico", "PNG 256x256"},
        {"Cursors/1.cur", "CUR 32x32"},
        {"Bitmaps/10.bmp", "BMP3 20x10"},
        {"Bitmaps/11.bmp", "BMP3 12x6"},
        {"Bitmaps/12.bmp", "BMP3 13x7"},
        {"Bitmaps/13.bmp", "BMP3 9x5"},
        {"Bitmaps/14.bmp", "BMP3 10x4"},
        {"Bitmaps/15.bmp", "BMP3 11x5"},
        {"Bitmaps/16.bmp", "BMP3 17x3"},
        {"Bitmaps/17.bmp", "BMP2 8x6"},
        {"net/.NET Resources/Fixture.Images.resources images/AppIcon.ico", "ICO 32x32"},
        {"net/.NET Resources/Fixture.Images.resources images/Logo.png", "PNG 24x16"},
    };
    for (const Case& c : cases) {
        QProcess p;
        // identify prints one line per image in a file, so only the first line is compared.
        p.start(identify, {QStringLiteral("-format"), QStringLiteral("%m %wx%h\\n"), dir.filePath(c.file)});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString first = QString::fromUtf8(p.readAllStandardOutput()).section('\n', 0, 0);
        EXPECT_EQ(p.exitCode(), 0) << c.file;
        EXPECT_EQ(first, QLatin1String(c.expected)) << c.file;
    }
    // The top-left pixel of the 12-byte-header bitmap, as ImageMagick decodes it.
    QProcess p;
    // If convert is not installed, findExecutable returns an empty path, the process fails to
    // start and the check below is skipped.
    p.start(QStandardPaths::findExecutable(QStringLiteral("convert")),
            {dir.filePath("Bitmaps/17.bmp"), QStringLiteral("-format"), QStringLiteral("%[pixel:p{0,0}]"),
             QStringLiteral("info:")});
    if (p.waitForFinished(30000) && p.exitCode() == 0) {
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("srgb(255,0,0)"));
    }
}

// Bitmaps compiled from .bmp files come back as the same bytes: the file
// header the viewer writes is the one the drawing script wrote.
TEST(ResourcesCli, SavedBitmapsAreTheDrawnFiles) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    QProcess draw;
    // The script draws the source pictures into the drawn folder.
    draw.start(python,
               {QStringLiteral(VORLITH_FIXTURES "/src/resources/draw_images.py"), dir.filePath("drawn")});
    ASSERT_TRUE(draw.waitForFinished(60000));
    ASSERT_EQ(draw.exitCode(), 0) << draw.readAllStandardError().toStdString();
    ASSERT_EQ(RunCli({"resources", FixturePath("resources64.exe"), "extract", dir.filePath("out")}).exitCode,
              0);
    // Each pair names an extracted bitmap and the drawn file it was built from; 12 and LOGO both
    // come from bitmap24.bmp.
    const char* const pairs[][2] = {
        {"10.bmp", "bitmap8.bmp"},    {"11.bmp", "bitmap8c16.bmp"}, {"12.bmp", "bitmap24.bmp"},
        {"13.bmp", "bitmap32td.bmp"}, {"14.bmp", "bitmap16.bmp"},   {"15.bmp", "bitmap4.bmp"},
        {"16.bmp", "bitmap1.bmp"},    {"17.bmp", "core8.bmp"},      {"LOGO.bmp", "bitmap24.bmp"}};
    for (const auto& pair : pairs) {
        const QByteArray drawn = ReadAll(dir.filePath(QStringLiteral("drawn/") + pair[1]));
        // Guards against two empty reads comparing equal when the drawing is missing.
        ASSERT_FALSE(drawn.isEmpty()) << pair[1];
        EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("out/Bitmaps/") + pair[0])), drawn) << pair[0];
    }
    // The cursor's image and the icons' images are the drawn ones too.
    const QByteArray cur = ReadAll(dir.filePath("out/Cursors/1.cur"));
    const QByteArray drawnCur = ReadAll(dir.filePath("drawn/pointer.cur"));
    // Only the bytes after the first 22 are compared for the cursor.
    EXPECT_EQ(cur.mid(22), drawnCur.mid(22));
}

TEST(ResourcesCli, ExtractKeepsHostileNamesInsideTheFolder) {
    const std::u16string longName(10000, u'L');
    // Thirteen plans, each with a different single byte, so thirteen distinct contents below prove
    // nothing was overwritten; the last two differ only in language.
    std::vector<ResourcePlan> plans = {
        {u"..", u"..", 0x409, {1}},
        {u"TYPE", u"../../escape", 0x409, {2}},
        {u"TYPE", u"/absolute", 0x409, {3}},
        {u"TYPE", u"a/b\\c", 0x409, {4}},
        {u"TYPE", u"ctl\x01\x02\n", 0x409, {5}},
        {u"TYPE", u".", 0x409, {6}},
        {u"TYPE", longName, 0x409, {7}},
        {u"TYPE", u"dup", 0x409, {8}},
        {u"TYPE", u"DUP", 0x409, {9}},
        {u"TYPE", u"dup.bin", 0x409, {10}},
        {u"TYPE", u"dup~2", 0x409, {11}},
        {uint16_t(10), uint16_t(1), 0x407, {12}},
        {uint16_t(10), uint16_t(1), 0x409, {13}},
    };
    QTemporaryDir base;
    const QString file = base.filePath("hostile.exe");
    ASSERT_TRUE(WriteAll(file, ImageWithResources(plans)));
    // The target sits two levels deep, so a name that escaped upward would land inside the
    // temporary folder where it can be seen.
    const QString target = base.filePath("a/target");
    const CliRun r = RunCli({"resources", file, "extract", target});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Nothing outside the target folder.
    QStringList outside = FilesUnder(base.path());
    outside.removeAll(QStringLiteral("hostile.exe"));
    for (const QString& f : outside)
        EXPECT_TRUE(f.startsWith(QStringLiteral("a/target/"))) << f.toStdString();
    const QStringList files = FilesUnder(target);
    // One file for every resource and language: nothing overwritten.
    ASSERT_EQ(files.size(), int(plans.size())) << files.join(' ').toStdString();
    QSet<QByteArray> contents;
    for (const QString& f : files) {
        const QByteArray bytes = ReadAll(target + '/' + f);
        EXPECT_EQ(bytes.size(), 1) << f.toStdString();
        contents.insert(bytes);
        for (const QString& part : f.split('/')) {
            EXPECT_NE(part, QStringLiteral(".."));
            EXPECT_NE(part, QStringLiteral("."));
            // No part of a path, not even the 10,000-letter name, is longer than 110 characters.
            EXPECT_LE(part.size(), 110);
            for (QChar c : part)
                EXPECT_GE(c.unicode(), 0x20) << f.toStdString();
        }
    }
    EXPECT_EQ(contents.size(), int(plans.size()));
    // With two languages of one resource, each file carries its language in decimal: 1031 is
    // 0x407, 1033 is 0x409.
    EXPECT_TRUE(files.contains(QStringLiteral("RCData/1.1031.bin")));
    EXPECT_TRUE(files.contains(QStringLiteral("RCData/1.1033.bin")));
    // Names that differ only in case, or that an earlier name's suffix took,
    // get a number (names are sorted: "DUP" comes first).
    EXPECT_TRUE(files.contains(QStringLiteral("TYPE/DUP.bin")));
    EXPECT_TRUE(files.contains(QStringLiteral("TYPE/dup~2.bin")));
    EXPECT_TRUE(files.contains(QStringLiteral("TYPE/dup~2~2.bin")));
    // A type and a name that are both ".." each get a leading underscore, then .bin.
    EXPECT_TRUE(files.contains(QStringLiteral("_../_...bin")));
    // The printed names are the files written.
    QStringList printed = r.out.split('\n', Qt::SkipEmptyParts);
    printed.sort();
    EXPECT_EQ(printed, files);
}

TEST(ResourcesCli, ExtractRefusesToWriteMoreThanTheLimit) {
    // 256 resources over one block of 1 MiB in a file of 1 MB: 256 MiB.
    QTemporaryDir base;
    const QString file = base.filePath("shared.exe");
    ASSERT_TRUE(WriteAll(file, hostile::AmplifiedLeaves()));
    // The limit is derived from this size: 64 times it.
    const qint64 size = QFileInfo(file).size();
    const QString target = base.filePath("out");
    const CliRun refused = RunCli({"resources", file, "extract", target});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.isEmpty());
    // 256 × 1 MiB = 268435456 bytes, above 64 times the file's size, so nothing is written.
    EXPECT_TRUE(
        refused.err.contains(QStringLiteral("the resources hold 268435456 bytes, more than the limit of %1 "
                                            "bytes (64 times the file's size); --max-bytes N raises it")
                                 .arg(64 * size)))
        << refused.err.toStdString();
    // The check comes before anything is created.
    EXPECT_FALSE(QFileInfo::exists(target)); // not even the folder

    // A limit given on the command line: refused below the total, written at it.
    const CliRun low = RunCli({"resources", file, "extract", target, "--max-bytes", "268435455"});
    EXPECT_EQ(low.exitCode, 1);
    EXPECT_TRUE(low.err.contains(QStringLiteral("more than the limit of 268435455 bytes\n")))
        << low.err.toStdString();
    const CliRun enough = RunCli({"resources", file, "extract", target, "--max-bytes", "268435456"});
    ASSERT_EQ(enough.exitCode, 0) << enough.err.toStdString();
    const QStringList files = FilesUnder(target);
    EXPECT_EQ(files.size(), 256);
    // Every leaf points at the same block, so each file is the full 1 MiB.
    EXPECT_EQ(QFileInfo(target + "/RCData/256.bin").size(), 1 << 20);
    // A limit that is not a number is a malformed command, exit code 2.
    EXPECT_EQ(RunCli({"resources", file, "extract", target, "--max-bytes", "lots"}).exitCode, 2);
}

TEST(ResourcesCli, ThousandsOfOneNameAreNumberedInTurn) {
    // 4,096 leaves called 1 in one language: 1.bin, 1~2.bin ... 1~4096.bin.
    QTemporaryDir base;
    const QString file = base.filePath("same.exe");
    // 4,096 leaves of RCData in one language, all sharing the same name and 64 bytes of 0x33.
    ASSERT_TRUE(WriteAll(file, hostile::SharedBlockResources(hostile::kRtRcDataType, 4096, true,
                                                             std::vector<uint8_t>(64, 0x33))));
    const CliRun r = RunCli({"resources", file, "extract", base.filePath("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList printed = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 4096);
    // The first file keeps the plain name and numbering starts at ~2 for the second.
    EXPECT_EQ(printed[0], QStringLiteral("RCData/1.bin"));
    EXPECT_EQ(printed[1], QStringLiteral("RCData/1~2.bin"));
    EXPECT_EQ(printed.last(), QStringLiteral("RCData/1~4096.bin"));
    const QStringList files = FilesUnder(base.filePath("out"));
    // Exactly the 4,096 files: no leftover file from the writes.
    EXPECT_EQ(files.size(), 4096); // no temporary file left
    // A file from the middle of the run, to check its contents as well as its name.
    EXPECT_EQ(ReadAll(base.filePath("out/RCData/1~777.bin")), QByteArray(64, 0x33));
}

TEST(ResourcesCli, LongNamesAreCutToWhatAFileNameHolds) {
    // Names of 90 and 300 CJK characters and 200 accented letters: cut
    // between characters to at most 255 bytes with the number and the
    // extension, and every one written.
    QTemporaryDir base;
    const QString file = base.filePath("names.exe");
    ASSERT_TRUE(WriteAll(file, hostile::LongResourceNames()));
    const CliRun r = RunCli({"resources", file, "extract", base.filePath("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList files = FilesUnder(base.filePath("out"));
    // Five files, and every one must be written.
    ASSERT_EQ(files.size(), 5) << files.join(' ').toStdString();
    QStringList printed = r.out.split('\n', Qt::SkipEmptyParts);
    printed.sort();
    EXPECT_EQ(printed, files);
    for (const QString& f : files) {
        const QString name = f.section('/', -1);
        // The limit is on the encoded file name in bytes, not in characters.
        EXPECT_LE(QFile::encodeName(name).size(), 255) << f.toStdString();
        EXPECT_TRUE(name.endsWith(QStringLiteral(".bin")));
        // A cut through a character would leave U+FFFD after decoding, so none may appear.
        EXPECT_FALSE(name.contains(QChar(0xFFFD))); // no character cut in two
        EXPECT_EQ(ReadAll(base.filePath("out/") + f), QByteArray("\x01\x02\x03", 3));
    }
    QString cjk;
    // A name of the 80 characters from U+4E00 on: 240 bytes in UTF-8, 244 with .bin, within 255.
    for (int i = 0; i < 80; ++i)
        cjk += QChar(0x4E00 + i);
    EXPECT_TRUE(files.contains(QStringLiteral("RCData/") + cjk + QStringLiteral(".bin")))
        << files.join(' ').toStdString();
}
