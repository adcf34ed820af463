// "Open with Vorlith": the desktop entry written into a temporary
// applications folder, and an Exec line that gives back any program path.
#include "app/ShellIntegration.h"
#include "app/MainDlg.h"
#include "gui/GuiSupport.h"

#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlith;

namespace {

// Reads an Exec value back the way a desktop reads it: the key file's string
// escapes first, then the quoting rules and field codes.
QStringList SplitExec(const QString& value) {
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar c = value[++i];
            unescaped += c == QLatin1Char('n')   ? QChar('\n')
                         : c == QLatin1Char('t') ? QChar('\t')
                         : c == QLatin1Char('r') ? QChar('\r')
                         : c == QLatin1Char('s') ? QChar(' ')
                                                 : c;
        } else {
            unescaped += value[i];
        }
    }
    // This pass splits on unquoted spaces. A double quote opens a quoted run in which a backslash
    // takes the next character literally. Runs of spaces yield no empty arguments, because `inArg`
    // stays false between them.
    QStringList args;
    QString current;
    bool quoted = false, inArg = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            // Setting `inArg` here makes `""` produce an empty argument instead of nothing.
            quoted = inArg = true;
        } else if (c == QLatin1Char(' ')) {
            if (inArg) args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    // The last argument has no trailing space to end it, so it is added here.
    if (inArg) args << current;
    // `%%` is turned into `%` only after splitting, and each argument is handled separately. A
    // lone `%f` is left untouched, which is why the round-trip test expects "%f" back as its own
    // argument.
    for (QString& a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// Returns what follows "Exec=" on the first line that starts with it, or a null string when no
// such line exists. The entry is split on '\n' only.
QString ExecLine(const QString& entry) {
    for (const QString& line : entry.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec="))) return line.mid(5);
    return QString();
}

} // namespace

class ShellIntegrationTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

  private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // Every later call to DesktopEntryPath has to see this directory, which is why it is set
        // in initTestCase. `enableAndDisable` checks that the path lies under
        // `<temp>/applications/`.
        qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
    }

    void execLineGivesBackThePath_data() {
        // The rows hold blanks, quotes, shell metacharacters, backslashes, percent signs, and a
        // raw newline and tab, each of which the entry must encode so that SplitExec gives the
        // path back unchanged.
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "/usr/bin/vorlith";
        QTest::newRow("blanks") << "/home/a b/My Tools/vorlith";
        QTest::newRow("quotes") << "/opt/it's \"here\"/vorlith";
        QTest::newRow("shell characters") << "/tmp/$(rm -rf ~);`id`|&<>*?#~/vorlith";
        QTest::newRow("backslashes") << "/tmp/a\\b\\\\c/vorlith";
        QTest::newRow("percent") << "/tmp/100%f %u %%/vorlith";
        QTest::newRow("newline and tab") << "/tmp/a\nExec=evil\tb/vorlith";
    }

    void execLineGivesBackThePath() {
        QFETCH(QString, program);
        const QString entry = DesktopEntryText(program);
        // The count is the same 7 for every row, so the "newline and tab" row can only pass if the
        // newline in the path is written escaped.
        QCOMPARE(entry.count(QLatin1Char('\n')), 7); // no line of the path escapes its key
        const QStringList args = SplitExec(ExecLine(entry));
        // Exactly two arguments are expected: the program path, whole, followed by the file field
        // code.
        QCOMPARE(args, (QStringList{program, QStringLiteral("%f")}));
    }

    void enableAndDisable() {
        const QString path = DesktopEntryPath();
        QVERIFY(path.startsWith(m_home.path() + QStringLiteral("/applications/")));
        QVERIFY(!DisableShellExtensions()); // nothing to remove: nothing happens
        QVERIFY(EnableShellExtensions(QStringLiteral("/old/vorlith")));
        QVERIFY(EnableShellExtensions(QStringLiteral("/new place/vorlith")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(f.readAll());
        f.close();
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(entry.contains(QStringLiteral("\nName=Open with Vorlith\n")));
        QVERIFY(entry.contains(QStringLiteral("application/x-ms-dos-executable;")));
        QVERIFY(entry.contains(QStringLiteral("application/vnd.microsoft.portable-executable;")));
        // The newer path, which contains a blank, is the one that must come back.
        QCOMPARE(SplitExec(ExecLine(entry)).first(), QStringLiteral("/new place/vorlith"));
        QCOMPARE(QDir(m_home.filePath("applications")).entryList(QDir::Files).size(), 1);
        QVERIFY(DisableShellExtensions());
        QVERIFY(!QFile::exists(path));
    }

    // The menu commands say in the status bar what they wrote and where.
    void menuCommandsSayWhatTheyDid() {
        // QtTest runs these slots in declaration order, so this slot starts with no entry on disk.
        // The earlier slot removed it, and that is why the first disable reports that there is
        // nothing to remove.
        const QString path = DesktopEntryPath();
        CMainDlg dlg;
        QStatusBar* bar = dlg.statusBar();
        // The calls run in the order disable, enable, disable, so each of the three status
        // messages gets checked once.
        dlg.disableShellExtensions();
        QCOMPARE(bar->currentMessage(),
                 QStringLiteral("There is no \"Open with Vorlith\" entry to remove (%1)").arg(path));
        dlg.enableShellExtensions();
        QVERIFY(QFile::exists(path));
        QCOMPARE(bar->currentMessage(),
                 QStringLiteral("Wrote the \"Open with Vorlith\" entry for PE files to %1").arg(path));
        dlg.disableShellExtensions();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(bar->currentMessage(),
                 QStringLiteral("Removed the \"Open with Vorlith\" entry %1").arg(path));
    }
};

VORLITH_GUI_TEST(ShellIntegrationTest)
#include "ShellIntegrationTest.moc"
