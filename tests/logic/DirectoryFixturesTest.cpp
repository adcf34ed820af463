// The pages of the other data directories over real binaries and synthetic
// images, compared line by line with an independent reader (pefile).
#include "directories/DirectoryPages.h"
#include "editors/HeaderPages.h"
#include "engine/Directories.h"
#include "engine/Headers.h"
#include "logic/PageSupport.h"
#include "support/OtherDirectoryImages.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Runs each fixture binary and each synthetic image through two readers and asserts that both
// produce the same text. PefileListing runs a Python script over the file and splits its output
// into lines. PageListing builds the application's page for each directory that is present and
// selects each list item so its detail grid fills. It then formats the cells in the same
// one-fact-per-line form. ExpectSameListing loads the file, attaches it to a PeFile and compares
// the two listings joined into one string each. The synthetic suite first writes its bytes to a
// temporary directory, then runs the same comparison.
QString Python() {
    // Uses the absolute interpreter path when it exists; otherwise the bare name is left for
    // QProcess to resolve through PATH.
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : "python3";
}

QStringList PefileListing(const QString& path) {
    QProcess p;
    // The script path is built from the VORLITH_FIXTURES macro, one level up and into support; the
    // file to read is its only argument.
    p.start(Python(), {QStringLiteral(VORLITH_FIXTURES "/../support/pefile_directories.py"), path});
    // Waits up to 120000 ms; a timeout fails the check but still falls through to read whatever
    // output arrived.
    EXPECT_TRUE(p.waitForFinished(120000));
    // A nonzero exit prints the script's stderr beside the failure.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Output is decoded as Latin-1 and split on newlines with empty lines dropped, so a trailing
    // newline adds no blank entry to compare.
    return QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Cell (row, column) of a grid, rows counted without the titles.
QString At(QAbstractItemModel* m, int row, int column) {
    return m->index(row, column).data().toString();
}
// Cell of item k of a list grid, under its fixed rows.
QString At(ListGridModel* m, int k, int column) {
    // cellOf counts items rather than model rows, so k = 0 is the first item whatever fixed rows
    // sit above it.
    return m->cellOf(k, column).text;
}

// The same facts, read from what the pages show.
QStringList PageListing(PeFile& pe, const QString& path) {
    // Each section adds lines only when its directory RVA, or for certificates and the rich header
    // its finder, reports something. A directory the pages skip must therefore also be absent from
    // the script's output for the listings to match.
    QStringList lines;
    if (GetDataDirectoryRva(pe, kDirRelocation) != 0) {
        RelocationPage page(pe);
        ListGridModel* blocks = page.blocks();
        for (int k = 0; k < blocks->itemCount(); ++k) {
            lines
                << QStringLiteral("RELOC %1 %2 %3").arg(At(blocks, k, 1), At(blocks, k, 2), At(blocks, k, 3));
            // Selecting a block refills entries() with that block's fixups, so the inner loop
            // reads entries() afresh after each selection.
            page.selectItem(k);
            for (int j = 0; j < page.entries()->itemCount(); ++j)
                lines
                    << QStringLiteral("FIXUP %1 %2").arg(At(page.entries(), j, 2), At(page.entries(), j, 4));
        }
    }
    if (GetDataDirectoryRva(pe, kDirTls) != 0) {
        TlsPage page(pe);
        for (int r = 0; r < page.directory()->rowCount(); ++r)
            lines << QStringLiteral("TLS %1 %2")
                         .arg(page.directory()->cellText(r, ColMember),
                              page.directory()->cellText(r, ColValue));
        for (int r = 0; r < page.callbacks()->itemCount(); ++r)
            lines << QStringLiteral("TLSCB %1").arg(At(page.callbacks(), r, 1));
    }
    if (GetDataDirectoryRva(pe, kDirDebug) != 0) {
        DebugPage page(pe);
        ListGridModel* e = page.entries();
        for (int r = 0; r < e->itemCount(); ++r) {
            // Columns 5, 9, 6 and 8 are emitted in that order, which must follow the field order
            // of the script's DEBUG line.
            lines << QStringLiteral("DEBUG %1 %2 %3 %4")
                         .arg(At(e, r, 5), At(e, r, 9), At(e, r, 6), At(e, r, 8));
            page.selectItem(r);
            FieldGridModel* cv = page.record();
            // The record grid is told apart by shape. A four-row grid whose first meaning cell
            // reads RSDS lists the meaning of row 1 and the values of rows 2 and 3. Any five-row
            // grid is listed as NB10 from the values of rows 2 to 4. Other shapes add no CV line.
            if (cv->rowCount() == 4 && cv->cellText(0, ColMeaning) == "RSDS")
                lines << QStringLiteral("CV RSDS %1 %2 %3")
                             .arg(cv->cellText(1, ColMeaning), cv->cellText(2, ColValue),
                                  cv->cellText(3, ColValue));
            else if (cv->rowCount() == 5)
                lines << QStringLiteral("CV NB10 %1 %2 %3")
                             .arg(cv->cellText(2, ColValue), cv->cellText(3, ColValue),
                                  cv->cellText(4, ColValue));
        }
    }
    if (GetDataDirectoryRva(pe, kDirLoadConfig) != 0) {
        // The load-config page comes from a factory; unique_ptr owns it and deletes it at the end
        // of the block.
        std::unique_ptr<FieldPage> page(CreateLoadConfigPage(pe));
        for (int r = 0; r < page->model()->rowCount(); ++r)
            lines << QStringLiteral("LOADCONFIG %1 %2")
                         .arg(page->model()->cellText(r, ColMember), page->model()->cellText(r, ColValue));
    }
    if (GetDataDirectoryRva(pe, kDirDelayImport) != 0) {
        DelayImportPage page(pe);
        // Thunks belong to the selected descriptor, so each descriptor is selected before its
        // thunks are read. Each thunk line repeats the descriptor's column 0.
        for (int i = 0; i < page.descriptors()->itemCount(); ++i) {
            page.selectItem(i);
            for (int k = 0; k < page.thunks()->itemCount(); ++k)
                lines << QStringLiteral("DELAY %1 %2 %3")
                             .arg(At(page.descriptors(), i, 0), At(page.thunks(), k, 2),
                                  At(page.thunks(), k, 3));
        }
    }
    if (GetDataDirectoryRva(pe, kDirBoundImport) != 0) {
        BoundImportPage page(pe);
        ListGridModel* m = page.rows();
        for (int r = 0; r < m->itemCount(); ++r)
            lines << (At(m, r, 1) == "Descriptor"
                          ? QStringLiteral("BOUND %1 %2 %3").arg(At(m, r, 2), At(m, r, 3), At(m, r, 5))
                          : QStringLiteral("BOUNDFWD %1 %2").arg(At(m, r, 2), At(m, r, 3)));
    }
    if (GetDataDirectoryRva(pe, kDirException) != 0) {
        ExceptionPage page(pe);
        ListGridModel* f = page.functions();
        for (int r = 0; r < f->itemCount(); ++r) {
            lines << QStringLiteral("FUNCTION %1 %2 %3").arg(At(f, r, 1), At(f, r, 2), At(f, r, 3));
            page.selectItem(r);
            FieldGridModel* u = page.unwind();
            // Only a four-row unwind grid whose first value is readable is expanded; for others
            // the FUNCTION line stands alone.
            if (u->rowCount() != 4 || u->cellText(0, ColValue) == "N/A") continue;
            // The first value is split into its low three bits and the remaining bits above them;
            // a value of 0x09 gives 1 and 1.
            const uint32_t vf = u->cellText(0, ColValue).toUInt(nullptr, 16);
            // frame & 0xF keeps the low four bits of row 3, printed last as unpadded uppercase
            // hex; 0x35 prints 5.
            const uint32_t frame = u->cellText(3, ColValue).toUInt(nullptr, 16);
            lines << QStringLiteral("UNWIND %1 %2 %3 %4 %5 %6")
                         .arg(At(f, r, 1))
                         .arg(vf & 7)
                         .arg(vf >> 3)
                         .arg(u->cellText(1, ColValue), u->cellText(2, ColValue))
                         .arg(QString::number(frame & 0xF, 16).toUpper());
        }
    }
    if (GetCertificateTable(pe)) {
        CertificatePage page(pe);
        ListGridModel* m = page.entries();
        for (int r = 0; r < m->itemCount(); ++r)
            lines << QStringLiteral("CERT %1 %2 %3").arg(At(m, r, 1), At(m, r, 2), At(m, r, 3));
    }
    if (FindRichHeader(pe)) {
        RichHeaderPage page(pe);
        QAbstractItemModel* s = page.summary();
        // Summary rows 1, 3 and 4 of column 1 are compared; rows 0 and 2 are left out.
        lines << QStringLiteral("RICH %1 %2 %3").arg(At(s, 1, 1), At(s, 3, 1), At(s, 4, 1));
        for (int r = 0; r < page.entries()->itemCount(); ++r)
            lines
                << QStringLiteral("RICHENTRY %1 %2").arg(At(page.entries(), r, 1), At(page.entries(), r, 4));
    }
    // The file-info page is built for every file, so CHECKSUM and OVERLAY lines close each
    // listing. Rows 2 to 4 are read by index, which ties this code to the page's row order.
    FileInfoPage info(pe, path, FileKindText(pe));
    QAbstractItemModel* m = info.model();
    lines << QStringLiteral("CHECKSUM %1 %2").arg(At(m, 2, 1), At(m, 3, 1));
    lines << QStringLiteral("OVERLAY %1").arg(At(m, 4, 1));
    return lines;
}

void ExpectSameListing(const QString& path) {
    PeFile pe;
    Result<ImageBuffer> loaded = LoadFile(path.toStdString());
    // ASSERT inside a void helper returns only from the helper; message() explains why the load
    // failed.
    ASSERT_TRUE(loaded) << loaded.message();
    ASSERT_TRUE(pe.Attach(std::move(*loaded)));
    const QStringList expected = PefileListing(path);
    // An empty script output would match an empty page listing, so it is rejected before the
    // comparison.
    ASSERT_FALSE(expected.isEmpty());
    // Joining each listing into one std::string makes gtest print both in full on a mismatch.
    EXPECT_EQ(PageListing(pe, path).join('\n').toStdString(), expected.join('\n').toStdString());
}

} // namespace

// The parameter is a fixture file name, resolved through FixturePath.
class DirectoryFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DirectoryFixtureTest, PagesShowWhatPefileReads) {
    ExpectSameListing(FixturePath(QString::fromLatin1(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DirectoryFixtureTest,
                         ::testing::Values("dirs32.exe", "dirs64.exe", "buildid64.exe", "signed32.exe",
                                           "hello64.exe", "lib32.dll", "expdll64.dll"));

// Synthetic images whose directories no mingw linker writes: bound imports
// and rich headers, written to a file and read by both.
struct SyntheticCase {
    // Used as the temporary file name and, through PrintTo, as the printed parameter.
    const char* name;
    // Returns the whole image; the captureless lambdas below convert to this function pointer.
    std::vector<uint8_t> (*build)();
};

// gtest calls this to print the parameter, so failures name the case instead of dumping the
// struct's bytes.
void PrintTo(const SyntheticCase& c, std::ostream* os) {
    *os << c.name;
}

class DirectorySyntheticTest : public ::testing::TestWithParam<SyntheticCase> {};

TEST_P(DirectorySyntheticTest, PagesShowWhatPefileReads) {
    // The directory and the file in it are removed when dir goes out of scope at the end of the
    // test.
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(GetParam().name));
    const std::vector<uint8_t> bytes = GetParam().build();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    // Closing flushes the bytes before ExpectSameListing reopens the path.
    f.close();
    ExpectSameListing(path);
}

INSTANTIATE_TEST_SUITE_P(
    Images, DirectorySyntheticTest,
    ::testing::Values(
        SyntheticCase{"bound.exe",
                      [] {
                          // Three descriptors with one, zero and two forwarders, so both row kinds
                          // and the empty forwarder list all appear.
                          return BuildBoundImports(
                              {{"KERNEL32.dll", 0x4A5BC60F, {{"NTDLL.DLL", 0x4A5BDADB}}},
                               {"USER32.dll", 0x4A5BDB3B, {}},
                               {"GDI32.dll", 0x12345678, {{"ntdll.dll", 1}, {"kernelbase.dll", 2}}}});
                      }},
        SyntheticCase{"rich.exe",
                      [] {
                          // Places the NT headers at 0x100; AddRichHeader then adds three entries
                          // to that image.
                          std::vector<uint8_t> image = DataImage().setLfanew(0x100).build();
                          AddRichHeader(image, {{0x00FD7809, 4}, {0x01037809, 12}, {0x00010000, 77}});
                          return image;
                      }},
        SyntheticCase{"badrich.exe",
                      [] {
                          std::vector<uint8_t> image = DataImage(true).setLfanew(0x100).build();
                          // The extra arguments 0x80 and 5 change how AddRichHeader lays out this
                          // one-entry header; both readers must still agree on what they show.
                          AddRichHeader(image, {{0x00930FC3, 1}}, 0x80, 5);
                          return image;
                      }},
        SyntheticCase{"overlay.exe", [] {
                          std::vector<uint8_t> image = DataImage().build();
                          // Appends 0x123 bytes of 0xAB after the built image, so the OVERLAY line
                          // has a nonzero size to compare.
                          image.insert(image.end(), 0x123, 0xAB);
                          return image;
                      }}));
