// Shell shortcuts: the target read from .lnk files built here, the names
// that count as shortcuts, and damaged links that must resolve to nothing.
#include "app/Shortcut.h"
#include "app/MainDlg.h"
#include "gui/GuiSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlith;
using namespace vorlith::test;

namespace {

void PutU16(QByteArray& b, int at, quint16 v) {
    // Writes little-endian, growing the array with zero bytes first when `at + 2` lies past its
    // end. For example, PutU16(b, 0x4C, 4) on a 0x4C-byte array grows it to 0x4E bytes.
    if (b.size() < at + 2) b.resize(at + 2, '\0');
    b[at] = char(v), b[at + 1] = char(v >> 8);
}
void PutU32(QByteArray& b, int at, quint32 v) {
    // The low half goes first, which keeps the 32-bit value little-endian, and an array that is
    // too short is grown the same way.
    PutU16(b, at, quint16(v));
    PutU16(b, at + 2, quint16(v >> 16));
}

// A link with a target ID list, a LinkInfo holding `localPath` (ANSI, or
// Unicode as well when `unicode`), and a relative path string.
QByteArray MakeLink(const QString& localPath, const QString& relativePath, bool unicode) {
    // The header is 0x4C bytes long and begins with its own size.
    QByteArray b(0x4C, '\0');
    PutU32(b, 0, 0x4C);
    const char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, char(0xC0), 0, 0, 0, 0, 0, 0, 0x46};
    // `damagedLinks` alters byte 10, which lies inside these 16 bytes, so that the link is
    // rejected.
    b.replace(4, 16, QByteArray(clsid, 16));
    quint32 flags = 0x01 | 0x80;
    // A null QString, unlike an empty one, leaves the section out, and its flag bit stays clear.
    if (!localPath.isNull()) flags |= 0x02;
    if (!relativePath.isNull()) flags |= 0x08;
    PutU32(b, 0x14, flags);
    // The 16-bit size sits at 0x4C, right after the header, and four 0x7F bytes follow as the list
    // itself.
    PutU16(b, 0x4C, 4); // an ID list of 4 bytes
    b.append(QByteArray(4, '\x7F'));
    if (!localPath.isNull()) {
        const int at = b.size();
        // The Unicode header is 8 bytes longer, which leaves room for the offsets written at 28
        // and 32.
        const quint32 header = unicode ? 0x24 : 0x1C;
        QByteArray info(header, '\0');
        PutU32(info, 4, header);
        PutU32(info, 8, 1); // VolumeIDAndLocalBasePath
        // The volume id offset equals the header size, because the 16-byte volume id is appended
        // immediately after the header.
        PutU32(info, 12, header);
        info.append(QByteArray(16, '\0')); // a volume id
        // The local path offset is the size reached so far, after the header and the volume id.
        PutU32(info, 16, info.size());
        // In the Unicode case the ANSI slot holds a different string, so the "Unicode local path"
        // row resolves to the target only if the UTF-16 copy is the one read.
        info.append(unicode ? QByteArray("IGNORED") : localPath.toLatin1());
        info.append('\0');
        // The suffix offset points at the single zero byte appended next.
        PutU32(info, 24, info.size());
        info.append('\0'); // empty suffix
        if (unicode) {
            // The Unicode path is written as UTF-16LE and ends with two zero bytes.
            PutU32(info, 28, info.size());
            for (QChar c : localPath)
                info.append(char(c.unicode())).append(char(c.unicode() >> 8));
            info.append(2, '\0');
            PutU32(info, 32, 0);
        }
        // The total size can only be known once every part is appended, so it is written last.
        PutU32(info, 0, info.size());
        b.append(info);
        Q_UNUSED(at);
    }
    if (!relativePath.isNull()) {
        QByteArray s(2, '\0');
        // The count is in characters, not bytes: ".\target file.exe" gives 17, followed by 34
        // bytes of UTF-16LE with no terminator.
        PutU16(s, 0, quint16(relativePath.size()));
        for (QChar c : relativePath)
            s.append(char(c.unicode())).append(char(c.unicode() >> 8));
        b.append(s);
    }
    // Four zero bytes are written past the current end, which grows the array to hold the terminal
    // block.
    PutU32(b, b.size(), 0); // terminal block
    return b;
}

} // namespace

class ShortcutTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes) {
        // The bytes land in the temporary folder, and the full path is returned. The open result
        // is not checked, and the data is flushed when `f` is destroyed on return.
        QFile f(m_dir.filePath(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return f.fileName();
    }

  private slots:
    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shortcut");
        // Only a lower-case ".lnk" ending that has a name in front of it counts; ".lnk" on its
        // own, "a.LNK" and "a.exe" do not.
        QTest::newRow("a.lnk") << "a.lnk" << true;
        QTest::newRow(".lnk") << ".lnk" << false;
        QTest::newRow("upper case") << "a.LNK" << false;
        QTest::newRow("exe") << "a.exe" << false;
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(bool, shortcut);
        QCOMPARE(IsShortcutName(name), shortcut);
    }

    void resolves_data() {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<bool>("absolute");
        QTest::newRow("ANSI local path") << false << true;
        QTest::newRow("Unicode local path") << true << true;
        QTest::newRow("relative path only") << false << false;
    }

    void resolves() {
        QFETCH(bool, unicode);
        QFETCH(bool, absolute);
        // The target name contains a blank, so both the stored absolute path and the relative path
        // are exercised with a space.
        const QString target = write(QStringLiteral("target file.exe"), "x");
        const QString link =
            write(QStringLiteral("t.lnk"),
                  MakeLink(absolute ? target : QString(),
                           absolute ? QString() : QStringLiteral(".\\target file.exe"), unicode));
        QCOMPARE(ResolveShortcut(link), std::optional<QString>(target));
    }

    void storedWindowsPathFallsBackToTheRelativePath() {
        const QString target = write(QStringLiteral("b.dll"), "x");
        // The link stores a Windows path that does not exist here, together with a relative name
        // that does exist beside the link.
        const QString link = write(QStringLiteral("w.lnk"), MakeLink(QStringLiteral("C:\\Tools\\b.dll"),
                                                                     QStringLiteral("b.dll"), false));
        const auto read = ReadShortcut(MakeLink(QStringLiteral("C:\\Tools\\b.dll"), QString(), false));
        QVERIFY(read);
        QCOMPARE(read->path, QStringLiteral("C:\\Tools\\b.dll"));
        QCOMPARE(ResolveShortcut(link), std::optional<QString>(target));
    }

    // Every cut of a valid link, and offsets pointing anywhere, read safely.
    void damagedLinks() {
        const QByteArray good = MakeLink(QStringLiteral("/x/y.exe"), QStringLiteral("y.exe"), true);
        for (int size = 0; size < good.size(); ++size)
            ReadShortcut(good.left(size));
        // 0x4C + 3 bytes hold the header, the two-byte list size and one of the list's four bytes,
        // so this cut must not be read as a link.
        QVERIFY(!ReadShortcut(good.left(0x4C + 3)));
        // Every even offset from the end of the header onward is overwritten with 0xFFFFFFF0, so
        // that each size or offset field in turn points far outside the data.
        for (int at = 0x4C; at + 4 <= good.size(); at += 2) {
            QByteArray bad = good;
            PutU32(bad, at, 0xFFFFFFF0);
            ReadShortcut(bad);
        }
        QByteArray wrongClass = good;
        wrongClass[10] = 0x55;
        QVERIFY(!ReadShortcut(wrongClass));
        // The link itself is well formed, but its target does not exist, so resolving it must give
        // nothing.
        QVERIFY(!ResolveShortcut(write(QStringLiteral("missing.lnk"),
                                       MakeLink(QStringLiteral("/no/such/file"), QString(), false))));
    }

    void commandLineOpensTheTarget() {
        TestPrompter prompter;
        // The fixture is copied so that the link can point into the temporary folder.
        QFile::copy(QStringLiteral(VORLITH_FIXTURES "/bin/hello32.exe"), m_dir.filePath("real.exe"));
        const QString link =
            write(QStringLiteral("s.lnk"), MakeLink(m_dir.filePath("real.exe"), QString(), false));
        CMainDlg dlg;
        dlg.processCommandLine({QStringLiteral("vorlith"), link});
        QCOMPARE(dlg.currentFileName(), m_dir.filePath("real.exe"));
        CMainDlg other;
        other.processCommandLine({QStringLiteral("vorlith"), write(QStringLiteral("bad.lnk"), "junk")});
        QVERIFY(!other.peFile());
        // Only the junk link may produce a message; opening through the valid link adds none,
        // which is why the count is exactly 1.
        QCOMPARE(prompter.messages.size(), 1);
    }
};

VORLITH_GUI_TEST(ShortcutTest)
#include "ShortcutTest.moc"
