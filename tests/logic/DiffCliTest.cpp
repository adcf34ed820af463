// vorlith-cli diff end to end over the fixtures and edited copies of them:
// the changes named by field and section (PE32 and PE32+), sizes that
// differ, JSON, and the exit statuses.
#include "logic/CliSupport.h"
#include "engine/Fields.h"
#include "engine/Headers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// The path is VORLITH_FIXTURES/bin/ followed by the name.
QString Fixture(const char* name) {
    return QStringLiteral(VORLITH_FIXTURES "/bin/") + QLatin1String(name);
}

bool Load(PeFile& pe, const QString& path) {
    Result<ImageBuffer> loaded = LoadFile(QFile::encodeName(path).toStdString());
    // This is false if the file cannot be read, and also false if attaching the loaded buffer
    // fails.
    return loaded && pe.Attach(std::move(*loaded));
}

bool Save(const PeFile& pe, const QString& path, uint64_t size) {
    // The image's current size is passed, and the result is true only when WriteFileSafely reports
    // ok.
    return WriteFileSafely(QFile::encodeName(path).toStdString(), pe.GetBuffer(), size).ok();
}

QString Hex(uint64_t v, int digits) {
    // Upper-case hex padded with zeros to the given width, for example Hex(0x300000, 8) gives
    // "00300000".
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

uint64_t Section(const PeFile& pe, uint64_t k, FieldNameOf<SectionHeaderDesc> field) {
    uint64_t v = 0;
    // A failed read is recorded as a test failure and leaves 0, so later expectations still run.
    EXPECT_TRUE(ReadArrayValue(pe, GetSectionTable(pe), k, SectionHeaderDesc, field, v));
    return v;
}

// The parameter is a fixture name. Each test gets its own temporary directory for the edited
// copies.
class DiffCli : public ::testing::TestWithParam<const char*> {
  protected:
    QTemporaryDir dir;
};

TEST_P(DiffCli, NamesTheEditedFieldsAndData) {
    const QString original = Fixture(GetParam());
    PeFile pe;
    ASSERT_TRUE(Load(pe, original));
    // The width of SizeOfStackReserve follows the image kind: 16 hex digits for PE32+ and 8 for
    // PE32.
    const bool pe64 = IsPe64(pe);
    const Pos fh = GetFileHeader(pe), opt = GetOptionalHeader(pe);
    uint64_t stamp = 0, stack = 0;
    ASSERT_TRUE(ReadValue(pe, fh, FileHeaderDesc, "TimeDateStamp", stamp));
    ASSERT_TRUE(ReadValue(pe, opt, GetOptionalHeaderDesc(pe), "SizeOfStackReserve", stack));
    const uint64_t flags = Section(pe, 0, "Characteristics");
    const uint64_t raw = Section(pe, 0, "PointerToRawData");
    // Nine zeroed bytes mean that an 8-byte section name that fills every byte is still terminated
    // for fromLatin1.
    char name[9] = {};
    ASSERT_TRUE(pe.ReadBuffer(GetSectionTable(pe), name, 8));

    ASSERT_TRUE(WriteValue(pe, fh, FileHeaderDesc, "TimeDateStamp", 0x12345678));
    ASSERT_TRUE(WriteValue(pe, opt, GetOptionalHeaderDesc(pe), "SizeOfStackReserve", 0x00300000));
    ASSERT_TRUE(WriteArrayValue(pe, GetSectionTable(pe), 0, SectionHeaderDesc, "Characteristics",
                                flags ^ 0x80000000));
    // Sixteen bytes 0x20 into the first section's raw data, reported below as a data change of
    // that section rather than as a header field.
    ASSERT_TRUE(pe.FillBuffer(raw + 0x20, 0xCC, 16));
    const QString edited = dir.filePath("edited");
    ASSERT_TRUE(Save(pe, edited, pe.GetSize()));

    const CliRun r = RunCli({"diff", original, edited});
    // Exit 1 means the files differ. Identical files give exit 0 and no output, as checked at the
    // end of the test.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const int stackDigits = pe64 ? 16 : 8;
    const QString section = QString::fromLatin1(name);
    // The diff lists changes in file order: file header, optional header, section header, then
    // section data.
    const QStringList expected = {
        QStringLiteral("File Header / TimeDateStamp: %1 → 12345678").arg(Hex(stamp, 8)),
        QStringLiteral("Optional Header / SizeOfStackReserve: %1 → %2")
            .arg(Hex(stack, stackDigits), Hex(0x00300000, stackDigits)),
        QStringLiteral("Section Header %1 / Characteristics: %2 → %3")
            .arg(section, Hex(flags, 8), Hex(flags ^ 0x80000000, 8)),
        QStringLiteral("Section %1 raw data, 16 bytes at %2").arg(section, Hex(raw + 0x20, 8)),
    };
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts), expected);

    const CliRun json = RunCli({"diff", original, edited, "--json"});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_FALSE(o["equal"].toBool());
    const QJsonArray changes = o["changes"].toArray();
    // The JSON holds the same four changes in the same order, so index 1 is the optional header
    // field and index 3 is the data change.
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[1].toObject()["structure"].toString(), "Optional Header");
    EXPECT_EQ(changes[1].toObject()["field"].toString(), "SizeOfStackReserve");
    EXPECT_EQ(changes[1].toObject()["after"].toString(), Hex(0x00300000, stackDigits));
    EXPECT_EQ(changes[3].toObject()["offset"].toString(), Hex(raw + 0x20, 8));
    EXPECT_EQ(changes[3].toObject()["size"].toInt(), 16);

    const CliRun same = RunCli({"diff", original, original});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(same.out.isEmpty());
}

TEST_P(DiffCli, SizesThatDifferAreReportedWithTheBytesOfEachSide) {
    const QString original = Fixture(GetParam());
    PeFile pe;
    ASSERT_TRUE(Load(pe, original));
    const uint64_t size = pe.GetSize();
    QFile in(original);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString longer = dir.filePath("longer"), shorter = dir.filePath("shorter");
    {
        QFile f(longer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The copy is the original plus 100 bytes, so the diff must report only the size line and
        // the added tail.
        f.write(bytes + QByteArray(100, 'x'));
    }
    {
        QFile f(shorter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The last 0x10 bytes are dropped, which the diff reports as -16 bytes.
        f.write(bytes.left(qsizetype(size - 0x10)));
    }
    const CliRun grown = RunCli({"diff", original, longer});
    EXPECT_EQ(grown.exitCode, 1);
    QStringList lines = grown.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Size: %1 → %2 (+100 bytes)").arg(Hex(size, 8), Hex(size + 100, 8)));
    EXPECT_EQ(lines[1], QStringLiteral("100 bytes at %1 (added)").arg(Hex(size, 8)));

    const CliRun cut = RunCli({"diff", original, shorter});
    EXPECT_EQ(cut.exitCode, 1);
    lines = cut.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Size: %1 → %2 (-16 bytes)").arg(Hex(size, 8), Hex(size - 16, 8)));
    // Only the end of the line is checked, because what comes before the byte count is not fixed
    // here.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("16 bytes at %1 (removed)").arg(Hex(size - 16, 8))))
        << lines[1].toStdString();
}

// Runs every DiffCli test on a PE32 exe, a PE32+ exe and a DLL.
INSTANTIATE_TEST_SUITE_P(Fixtures, DiffCli, ::testing::Values("hello32.exe", "hello64.exe", "expdll64.dll"));

TEST(DiffCliUsage, ExitStatuses) {
    // Arguments that cannot be used give exit 2: a single file, no file, or a second file that
    // does not exist.
    EXPECT_EQ(RunCli({"diff", Fixture("hello32.exe")}).exitCode, 2);
    EXPECT_EQ(RunCli({"diff"}).exitCode, 2);
    EXPECT_EQ(RunCli({"diff", Fixture("hello32.exe"), Fixture("no-such-file")}).exitCode, 2);
    // Not PE images: compared as bytes, changes as plain offsets.
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b");
    // Both files are 44 bytes and differ only in the last four, which start at 40, or 0x28.
    for (const auto& [path, byte] : {std::pair{a, 'a'}, std::pair{b, 'b'}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(40, 'z') + QByteArray(4, byte));
    }
    const CliRun r = RunCli({"diff", a, b});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("4 bytes at 00000028\n"));
}

} // namespace
