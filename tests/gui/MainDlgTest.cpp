// The main window driven headless: the node tree of real files, the command
// line, the save and close prompts (answered here), failed reads and writes,
// drops, the menus, and where keys go.
#include "app/MainDlg.h"
#include "app/PageWidgets.h"
#include "editors/FileInfoView.h"
#include "gui/GuiSupport.h"
#include "kit/AppInfo.h"
#include "kit/FieldPageDlg.h"
#include "kit/GridView.h"
#include "kit/PageWidget.h"
#include "support/FileBytes.h"
#include "support/OtherDirectoryImages.h"
#include "tools/ChangesPage.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSet>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// A page that records what the main window passes on.
class RecordingPage : public PageWidget {
  public:
    explicit RecordingPage(QWidget* parent) : PageWidget(parent) {}
    // Each forwarded key is kept as its key code and each wheel event as its vertical angle delta,
    // in arrival order, which is what keysAndWheelReachThePage compares.
    void forwardKey(QKeyEvent* event) override { keys << event->key(); }
    void forwardWheel(QWheelEvent* event) override { wheels << event->angleDelta().y(); }
    QList<int> keys;
    QList<int> wheels;
};

} // namespace

// Qt Test runs init before and cleanup after every slot, so each slot gets a fresh TestPrompter
// and a freshly shown CMainDlg, while the temporary folder m_dir lasts the whole run. Slots script
// the prompter through answers, savePaths, openPaths and onDialog, and read back messages,
// fileDialogs and dialogs.
class MainDlgTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CMainDlg> m_dlg;
    // Created before the window and destroyed after it, so any prompt the window raises, up to its
    // destruction, has a prompter to answer it.
    std::unique_ptr<TestPrompter> m_prompter;

    // A copy of a fixture under `name` in the test folder.
    QString fixture(const QString& source, const QString& name) {
        // QFile::copy does not overwrite an existing file, so a copy left by an earlier slot is
        // removed first.
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        if (!QFile::copy(QStringLiteral(VORLITH_FIXTURES "/bin/") + source, path)) return QString();
        // The copy is made owner read-write so that saves into it can succeed even when the
        // fixture on disk is read-only. An empty path is returned when copying fails.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    // Truncate makes a file left from an earlier slot take exactly the new contents; the path is
    // returned for the caller to open.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    // A copy of `source` made large enough to be mapped.
    QString mappedFixture(const QString& source, const QString& name) {
        // An empty path comes back when the copy, the open or the resize fails. The file is closed
        // when `f` leaves scope, before the caller opens it.
        const QString path = fixture(source, name);
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite) || !f.resize(qint64(kMapFromSize))) return QString();
        return path;
    }

    // Changes one byte of the open image through the engine, as a page does.
    void modify() {
        // Byte 2 is set to 0x42; the save tests read byte 2 of the file on disk to tell whether
        // the change was written. A failing QVERIFY here returns from modify() only, so the slot
        // carries on.
        uint8_t b = 0x42;
        QVERIFY(m_dlg->peFile()->WriteBuffer(2, &b, 1));
    }
    QStringList captions() const {
        // One line per node in nodes() order, indented two spaces per ancestor item, in the same
        // form as the lists in tree_data.
        QStringList out;
        for (int i = 0; i < m_dlg->nodes().size(); ++i) {
            QTreeWidgetItem* item = m_dlg->itemOfNode(i);
            int depth = 0;
            for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
                ++depth;
            out << QString(2 * depth, QLatin1Char(' ')) + item->text(0);
        }
        return out;
    }
    QTreeWidgetItem* item(const QString& caption) const {
        // An exact caption match anywhere in the tree, and the first match wins. Null means there
        // is no such item, which tree() uses to tell whether a .NET branch exists.
        const auto found = m_dlg->tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The structure the current page shows in its field grid, if it is a
    // field page.
    StructDesc shownStructure() const {
        // Null when the current page is not a field page, so a comparison with a descriptor then
        // fails instead of crashing.
        auto* page = qobject_cast<CFieldPageDlg*>(m_dlg->currentPage());
        return page ? page->page()->model()->descriptor() : nullptr;
    }
    QAction* action(const QString& text) const {
        // Looks one level into each top-level menu and compares captions with their '&' mnemonic
        // markers removed. Returns null when no item matches.
        for (QAction* menu : m_dlg->menuBar()->actions())
            for (QAction* a : menu->menu()->actions())
                if (QString(a->text()).remove('&') == text) return a;
        return nullptr;
    }

  private slots:
    void init() {
        // m_dir is checked before each slot, since every fixture lands in it.
        QVERIFY(m_dir.isValid());
        m_prompter = std::make_unique<TestPrompter>();
        m_dlg = std::make_unique<CMainDlg>();
        m_dlg->show();
        // Each slot starts with the window shown and exposed, so that key, mouse and drop events
        // reach a live window.
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    }
    void cleanup() {
        m_prompter->answers = {QMessageBox::No}; // never keep a test's changes
        // The window is destroyed while the prompter still exists, so a save prompt raised by
        // closing it gets the No just queued.
        m_dlg.reset();
        m_prompter.reset();
    }

    // The window with no file open: a drop hint in place of a page, Save disabled, and the full
    // menu layout. The items of all four menus are flattened into one list, with separators as
    // "-". File runs from Open to Exit, followed by Edit's Undo, Redo, a separator and Changes,
    // then the two shell extension items of Settings, then About.
    void startsEmpty() {
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Vorlith II - by Halvek"));
        QVERIFY(m_dlg->dropHint()->isVisible());
        QCOMPARE(m_dlg->dropHint()->text(), QStringLiteral("Drag a file here to view it"));
        QVERIFY(!m_dlg->saveButton()->isEnabled());
        QVERIFY(m_dlg->openButton()->isEnabled());
        QCOMPARE(m_dlg->openButton()->toolTip(), QStringLiteral("Open"));
        QCOMPARE(m_dlg->saveButton()->toolTip(), QStringLiteral("Save"));
        QStringList menus, items;
        for (QAction* menu : m_dlg->menuBar()->actions()) {
            menus << QString(menu->text()).remove('&');
            for (QAction* a : menu->menu()->actions())
                items << (a->isSeparator() ? QStringLiteral("-") : QString(a->text()).remove('&'));
        }
        QCOMPARE(menus, (QStringList{"File", "Edit", "Settings", "?"}));
        QCOMPARE(items,
                 (QStringList{"Open", "Close", "-", "Save", "Save As...", "-", "Exit", "Undo", "Redo", "-",
                              "Changes", "Enable Shell Extensions", "Disable Shell Extensions", "About"}));
    }

    // Every kind of node gets the widget registered for it: a widget made
    // for another page class would come back empty.
    void everyKindShowsItsWidget() {
        // Two images are made in memory here, one with a Rich header (a data image with e_lfanew
        // at 0x100 plus one Rich entry) and one with bound imports, next to five fixture files.
        std::vector<uint8_t> rich = DataImage().setLfanew(0x100).build();
        AddRichHeader(rich, {{0x10000, 1}});
        // This local lambda shadows the member fixture(): it reads a fixture's bytes straight from
        // the fixture folder instead of copying the file into m_dir.
        const auto fixture = [](const char* name) {
            const QByteArray bytes = ReadAll(QStringLiteral(VORLITH_FIXTURES "/bin/%1").arg(name));
            return std::vector<uint8_t>(bytes.begin(), bytes.end());
        };
        const std::pair<const char*, std::vector<uint8_t>> images[] = {
            {"dirs64.exe", fixture("dirs64.exe")},
            {"lib64.dll", fixture("lib64.dll")},
            {"shapes.exe", fixture("shapes.exe")},
            {"signed32.exe", fixture("signed32.exe")},
            {"resources32.exe", fixture("resources32.exe")},
            {"bound.exe", BuildBoundImports({{"KERNEL32.dll", 1, {}}})},
            {"rich.exe", rich}};
        QSet<PageKind> shown;
        // Each image is attached to its own PeFile. Every widget made from it is destroyed at the
        // end of its iteration, before the PeFile goes out of scope.
        for (const auto& [name, bytes] : images) {
            PeFile pe;
            QVERIFY2(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())), name);
            for (const Node& node : BuildNodeTree(pe, QString::fromLatin1(name))) {
                std::unique_ptr<QWidget> widget = NodeWidget(node, pe, QStringLiteral("/x/a.exe"));
                // A null widget fails the check with the caption of the node that got none.
                QVERIFY2(widget, qPrintable(node.caption));
                shown.insert(node.page);
            }
        }
        // Each kind must have been met in at least one of the seven images, so the set ends up
        // holding all kPageKindCount kinds.
        QCOMPARE(shown.size(), kPageKindCount);
    }

    // Each row gives the fixture, the name it is copied under, the captions expected with two
    // spaces of indent per level, the root item's image index, and the kind shown on the file
    // information page. The headers block is the same in every row. The eight tools close the
    // tree, except in the .NET row, which lists the first four tools before Resource Viewer and
    // appends the rest with tools.mid(4).
    void tree_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("rootImage");
        QTest::addColumn<QString>("kind");
        const QStringList headers = {"  Dos Header",
                                     "  Nt Headers",
                                     "    File Header",
                                     "    Optional Header",
                                     "      Data Directories [15]",
                                     "  Section Headers [x]"};
        const QStringList tools = {"  Hashes",      "  File Map",          "  Strings",   "  Anomalies",
                                   "  Disassembly", "  Address Converter", "  Rebuilder", "  Hex Editor"};
        QTest::newRow("dll") << "lib32.dll"
                             << "lib32.dll"
                             << QStringList{"File: lib32.dll"} + headers +
                                    QStringList{"  Export Directory", "  Import Directory",
                                                "  Relocation Directory", "  TLS Directory"} +
                                    tools
                             << 5 << "Portable Executable 32";
        // Upper-case ".EXE" here and ".dl" in the last row are still expected to open with the
        // trees and kinds listed.
        QTest::newRow("exe, upper-case ending")
            << "hello32.exe"
            << "prog.EXE"
            << QStringList{"File: prog.EXE"} + headers +
                   QStringList{"  Import Directory", "  Relocation Directory", "  TLS Directory"} + tools
            << 4 << "Portable Executable 32";
        QTest::newRow(".NET with resources") << "shapes.exe"
                                             << "shapes.exe"
                                             << QStringList{"File: shapes.exe"} + headers +
                                                    QStringList{"  Import Directory",
                                                                "  Resource Directory",
                                                                "  .NET Directory",
                                                                "    MetaData Header",
                                                                "    MetaData Streams",
                                                                "      #~",
                                                                "        MetaData Tables",
                                                                "          Method Bodies",
                                                                "      #Strings",
                                                                "      #US",
                                                                "      #GUID",
                                                                "      #Blob",
                                                                "  Relocation Directory",
                                                                "  Hashes",
                                                                "  File Map",
                                                                "  Strings",
                                                                "  Anomalies",
                                                                "  Resource Viewer"} +
                                                    tools.mid(4)
                                             << 4 << "Portable Executable 32 .NET Assembly";
        QTest::newRow("PE32+, other ending") << "hello64.exe"
                                             << "x.dl"
                                             << QStringList{"File: x.dl"} + headers +
                                                    QStringList{"  Import Directory", "  Exception Directory",
                                                                "  Relocation Directory", "  TLS Directory"} +
                                                    tools
                                             << 6 << "Portable Executable 64";
    }

    // Besides the captions it checks how the tree is drawn: the root and the tool nodes bold, the
    // header branches expanded, fixed image indexes per node type, and a separate selected image
    // for imports. After opening, the root is current and its page is the file information view,
    // whose rows 0 and 1 hold the path and the kind.
    void tree() {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        QFETCH(int, rootImage);
        QFETCH(QString, kind);
        const QString path = fixture(source, name);
        QVERIFY(m_dlg->openFile(path));
        QCOMPARE(captions(), expected);
        QTreeWidgetItem* root = m_dlg->itemOfNode(0);
        QCOMPARE(root->data(0, CNTTreeCtrl::ImageRole).toInt(), rootImage);
        QVERIFY(root->font(0).bold());
        QVERIFY(root->isExpanded());
        QVERIFY(item("Nt Headers")->isExpanded());
        QVERIFY(item("Optional Header")->isExpanded());
        QVERIFY(!item("Dos Header")->font(0).bold());
        QCOMPARE(item("Dos Header")->data(0, CNTTreeCtrl::ImageRole).toInt(), 3);
        for (const char* tool : {"Address Converter", "Rebuilder", "Hex Editor"}) {
            QVERIFY(item(tool)->font(0).bold());
            QCOMPARE(item(tool)->data(0, CNTTreeCtrl::ImageRole).toInt(), 2);
        }
        // Only the .NET row has this item. There the stream branches and Resource Viewer are
        // checked too, with #Strings left collapsed.
        if (QTreeWidgetItem* net = item(".NET Directory")) {
            QVERIFY(net->isExpanded());
            QVERIFY(item("MetaData Streams")->isExpanded());
            QVERIFY(item("#~")->isExpanded());
            QVERIFY(!item("#Strings")->isExpanded());
            QCOMPARE(item("MetaData Tables")->data(0, CNTTreeCtrl::ImageRole).toInt(), 7);
            QVERIFY(item("Resource Viewer")->font(0).bold());
        }
        QTreeWidgetItem* imports = item("Import Directory");
        QCOMPARE(imports->data(0, CNTTreeCtrl::ImageRole).toInt(), 0);
        QCOMPARE(imports->data(0, CNTTreeCtrl::SelectedImageRole).toInt(), 1);

        // The root is selected and shows the file information page.
        QCOMPARE(m_dlg->tree()->currentItem(), root);
        auto* info = qobject_cast<CFileInfoView*>(m_dlg->currentPage());
        QVERIFY(info);
        QCOMPARE(info->grid()->model()->index(0, 1).data().toString(), path);
        QCOMPARE(info->grid()->model()->index(1, 1).data().toString(), kind);
        // The title carries the file name only, not its folder.
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Vorlith II - by Halvek - [%1]").arg(name));
        QVERIFY(!m_dlg->dropHint()->isVisible());
        QVERIFY(m_dlg->saveButton()->isEnabled());
    }

    // Each selection must replace the page with a field page for that node's structure. Nt Headers
    // shows the signature descriptor.
    void selectingNodesSwapsPages() {
        QVERIFY(m_dlg->openFile(fixture("lib32.dll", "a.dll")));
        // A QPointer turns null when its widget is deleted, so the check after the first switch
        // proves that the old page was destroyed, not just hidden.
        QPointer<QWidget> before = m_dlg->currentPage();
        m_dlg->tree()->setCurrentItem(item("File Header"));
        QCOMPARE(shownStructure(), FileHeaderDesc);
        QVERIFY(before.isNull()); // the previous page is destroyed
        m_dlg->tree()->setCurrentItem(item("Optional Header"));
        QCOMPARE(shownStructure(), OptionalHeader32Desc);
        m_dlg->tree()->setCurrentItem(item("Data Directories [15]"));
        QCOMPARE(shownStructure(), DataDirectoriesDesc);
        m_dlg->tree()->setCurrentItem(item("Nt Headers"));
        QCOMPARE(shownStructure(), NtSignatureDesc);
        m_dlg->tree()->setCurrentItem(item("Dos Header"));
        QCOMPARE(shownStructure(), DosHeaderDesc);
    }

    // The tail follows the program name, and "FILE" is replaced with a copied fixture whose name
    // contains blanks. Only the last argument is opened. A path with blanks is one argument and
    // opens as it is. The program name alone opens nothing.
    void commandLine_data() {
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<bool>("opens");
        QTest::newRow("last argument") << QStringList{"ignored", "FILE"} << true;
        QTest::newRow("path with blanks") << QStringList{"FILE"} << true;
        QTest::newRow("program only") << QStringList{} << false;
    }

    void commandLine() {
        QFETCH(QStringList, tail);
        QFETCH(bool, opens);
        const QString path = fixture("hello32.exe", "My Files a.exe");
        tail.replaceInStrings("FILE", path);
        // The program path is the first argument, and the window is expected to skip it.
        m_dlg->processCommandLine(QStringList{QStringLiteral("/opt/vorlith/vorlith")} + tail);
        QCOMPARE(m_dlg->peFile() != nullptr, opens);
        QCOMPARE(m_dlg->currentFileName(), opens ? path : QString());
        // Neither the opened file nor the bare command line may raise a message.
        QVERIFY(m_prompter->messages.isEmpty());
    }

    // Each row names a kind of bad input made in the test folder and the start of the one message
    // it must produce. "MZ and no more" is 14 bytes, hence the length in the second message. For
    // the missing file, the folder and the pipe, only the common prefix is compared.
    void badFilesGetAMessage_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a PE file") << "text"
                                       << "Error: Cannot open PE file PATH\nReason: the file does not start "
                                          "with the DOS signature \"MZ\"";
        QTest::newRow("cut inside the DOS header") << "short"
                                                   << "Error: Cannot open PE file PATH\nReason: the file is "
                                                      "14 bytes long, too short to hold e_lfanew";
        QTest::newRow("missing") << "missing"
                                 << "Error: Cannot open the file:";
        QTest::newRow("folder") << "folder"
                                << "Error: Cannot open the file:";
        // A pipe without a writer is refused at once rather than waited on.
        QTest::newRow("pipe") << "pipe"
                              << "Error: Cannot open the file:";
    }

    void badFilesGetAMessage() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // Every kind uses the path <kind>.exe. "missing" creates nothing there; the other kinds
        // create a text file, a short file, a folder or a named pipe under that name.
        const QString path = m_dir.filePath(kind + ".exe");
        if (kind == "text") write("text.exe", "just some text, no signature");
        if (kind == "short") write("short.exe", "MZ and no more");
        // PATH in the expected text is replaced by the real path before the comparison.
        message.replace("PATH", path);
        if (kind == "folder") QVERIFY(QDir(m_dir.path()).mkdir("folder.exe"));
        // mkfifo returns 0 on success; no process ever opens the pipe for writing.
        if (kind == "pipe") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        m_dlg->processCommandLine({QStringLiteral("vorlith"), path});
        QCOMPARE(m_prompter->messages.size(), 1);
        // startsWith leaves the rest of the message free, such as the reason text for the missing
        // file. The full message is printed on failure.
        QVERIFY2(m_prompter->messages.first().startsWith(message), qPrintable(m_prompter->messages.first()));
        QVERIFY(!m_dlg->peFile());
        // The failed open leaves no image and the bare title.
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Vorlith II - by Halvek"));
    }

    // The fixture is cut 10 bytes into the optional header, after the 4-byte PE signature and the
    // 20-byte file header that follow e_lfanew. The file still opens, row 10 of the optional
    // header page, which lies beyond the cut, shows N/A, and then every node's page is visited.
    void damagedFileOpensWithNA() {
        QByteArray bytes = ReadAll(QStringLiteral(VORLITH_FIXTURES "/bin/hello32.exe"));
        QVERIFY(!bytes.isEmpty());
        // e_lfanew is assembled little-endian from its two low bytes at 0x3C and 0x3D.
        const quint32 lfanew = quint32(uchar(bytes[0x3C])) | quint32(uchar(bytes[0x3D])) << 8;
        bytes.truncate(lfanew + 4 + 20 + 10); // inside the optional header
        QVERIFY(m_dlg->openFile(write("cut.exe", bytes)));
        m_dlg->tree()->setCurrentItem(item("Optional Header"));
        auto* page = qobject_cast<CFieldPageDlg*>(m_dlg->currentPage());
        QVERIFY(page);
        QCOMPARE(page->page()->model()->cellText(10, ColValue), QStringLiteral("N/A"));
        // This loop has no checks of its own; it only makes every page be built over the cut
        // image.
        for (int i = 0; i < m_dlg->nodes().size(); ++i)
            m_dlg->tree()->setCurrentItem(m_dlg->itemOfNode(i));
    }

    // Cut anywhere, a file opens or is refused, and every node's page shows.
    void truncatedFilesNeverCrash_data() {
        QTest::addColumn<QString>("source");
        for (const char* f : {"lib32.dll", "hello64.exe", "shapes.exe"})
            QTest::newRow(f) << f;
    }

    // Each cut length makes a file holding that prefix of the fixture. Lengths at or past the
    // file's size are skipped. openFile's result is ignored because a refusal is an acceptable
    // outcome. Every node present afterwards is selected so that its page is built.
    void truncatedFilesNeverCrash() {
        QFETCH(QString, source);
        const QByteArray bytes = ReadAll(QStringLiteral(VORLITH_FIXTURES "/bin/") + source);
        QVERIFY(!bytes.isEmpty());
        for (int size : {0x3E, 0x90, 0xC0, 0x100, 0x180, 0x200, 0x300, 0x400, 0x800, int(bytes.size()) / 2,
                         int(bytes.size()) - 1}) {
            if (size >= bytes.size()) continue;
            m_dlg->openFile(write(QStringLiteral("cut-%1").arg(size), bytes.left(size)));
            for (int i = 0; i < m_dlg->nodes().size(); ++i)
                m_dlg->tree()->setCurrentItem(m_dlg->itemOfNode(i));
        }
        // Queued events are run once more at the end, so work the window left to the event loop
        // also runs against the last cut file.
        QCoreApplication::processEvents();
    }

    // The temporary folder itself is refused with a single message and no image.
    void notARegularFile() {
        m_dlg->processCommandLine({QStringLiteral("vorlith"), m_dir.path()});
        QCOMPARE(m_prompter->messages.size(), 1);
        QVERIFY(!m_dlg->peFile());
    }

    // With nothing modified, save returns Done straight away, with no overwrite prompt and no file
    // dialog.
    void saveWithoutChangesAsksNothing() {
        QVERIFY(m_dlg->openFile(fixture("hello32.exe", "a.exe")));
        QCOMPARE(m_dlg->save(), CMainDlg::Result::Done);
        QVERIFY(m_prompter->messages.isEmpty());
        QVERIFY(m_prompter->fileDialogs.isEmpty());
    }

    // The save goes through a click on the toolbar button. Yes to the overwrite prompt writes the
    // change into the same path and clears the modified flag.
    void saveOverwrites() {
        const QString path = fixture("hello32.exe", "a.exe");
        QVERIFY(m_dlg->openFile(path));
        modify();
        m_prompter->answers = {QMessageBox::Yes};
        QTest::mouseClick(m_dlg->saveButton(), Qt::LeftButton);
        QCOMPARE(m_prompter->messages, QStringList{"Vorlith: Overwrite original file?"});
        QCOMPARE(ReadAll(path).at(2), char(0x42));
        QVERIFY(!m_dlg->peFile()->IsModified());
    }

    // The file is large enough to be mapped. After a change in the image, the file is shortened to
    // 0x200 bytes on disk. Pages over the lost bytes must still build. The window then notices the
    // change by itself and asks once; a No leaves the image marked changed-on-disk and still
    // modified, and a later check asks nothing.
    void fileShortenedUnderneathOffersAReload() {
        const QString path = mappedFixture("hello32.exe", "big.exe");
        QVERIFY(m_dlg->openFile(path));
        QVERIFY(m_dlg->peFile()->IsMapped());
        modify();
        QVERIFY(QFile::resize(path, 0x200));
        // Every page still shows, the lost bytes as zeros.
        for (int i = 0; i < m_dlg->nodes().size(); ++i) {
            m_dlg->tree()->setCurrentItem(m_dlg->itemOfNode(i));
            QVERIFY(m_dlg->currentPage());
        }
        // Queued before the wait because the prompt appears while QTRY_COMPARE runs the event
        // loop.
        m_prompter->answers = {QMessageBox::No};
        QTRY_COMPARE(m_prompter->messages.size(), 1);
        QVERIFY(m_prompter->messages.first().contains("was changed on disk by another program"));
        QVERIFY(m_dlg->peFile()->ChangedOnDisk());
        // Asked once: declined, the image stays as it is.
        m_dlg->checkFileOnDisk();
        QCOMPARE(m_prompter->messages.size(), 1);
        QVERIFY(m_dlg->peFile()->IsModified());
    }

    void reloadTakesTheFileAsItIsNow() {
        const QString path = mappedFixture("hello32.exe", "big.exe");
        QVERIFY(m_dlg->openFile(path));
        // The mapped file grows by 0x1000 bytes behind the window's back. With no unsaved change,
        // Yes reloads it at the new size and clears both flags.
        QVERIFY(QFile::resize(path, qint64(kMapFromSize) + 0x1000)); // written by another program
        m_prompter->answers = {QMessageBox::Yes};
        QTRY_COMPARE(m_prompter->messages.size(), 1);
        QTRY_COMPARE(m_dlg->peFile()->GetSize(), kMapFromSize + 0x1000);
        QVERIFY(!m_dlg->peFile()->ChangedOnDisk());
        QVERIFY(!m_dlg->peFile()->IsModified());
    }

    // Saving into a mapped file: the file keeps its kMapFromSize length with the change at byte 2,
    // and the window must not take its own save for a change by another program.
    void saveOverTheMappedFile() {
        const QString path = mappedFixture("hello32.exe", "big.exe");
        QVERIFY(m_dlg->openFile(path));
        QVERIFY(m_dlg->peFile()->IsMapped());
        modify();
        m_prompter->answers = {QMessageBox::Yes};
        QCOMPARE(m_dlg->save(), CMainDlg::Result::Done);
        const QByteArray saved = ReadAll(path);
        QCOMPARE(qsizetype(saved.size()), qsizetype(kMapFromSize));
        QCOMPARE(saved.at(2), char(0x42));
        // The save replaced the file; the image is no stranger to it.
        QTest::qWait(50);
        QCoreApplication::processEvents();
        QVERIFY(!m_dlg->peFile()->ChangedOnDisk());
        QCOMPARE(m_prompter->messages, QStringList{"Vorlith: Overwrite original file?"});
    }

    // No to the overwrite prompt turns the save into Save As. The file dialog supplies b.exe,
    // which receives the change while a.exe stays as it was. From then on the name, the title, the
    // root caption and the file information page all use the new path.
    void saveNoGoesToSaveAs() {
        const QString path = fixture("hello32.exe", "a.exe");
        const QString other = m_dir.filePath("b.exe");
        QVERIFY(m_dlg->openFile(path));
        modify();
        m_prompter->answers = {QMessageBox::No};
        m_prompter->savePaths = {other};
        QCOMPARE(m_dlg->save(), CMainDlg::Result::Done);
        QCOMPARE(m_prompter->fileDialogs, QStringList{"save: Select File..."});
        QCOMPARE(ReadAll(other).at(2), char(0x42));
        QVERIFY(ReadAll(path).at(2) != char(0x42));
        QCOMPARE(m_dlg->currentFileName(), other);
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Vorlith II - by Halvek - [b.exe]"));
        QCOMPARE(m_dlg->itemOfNode(0)->text(0), QStringLiteral("File: b.exe"));
        // Pages are replaced on selection, so moving to another node and back makes the
        // information view read below after the rename.
        m_dlg->tree()->setCurrentItem(item("Dos Header"));
        m_dlg->tree()->setCurrentItem(m_dlg->itemOfNode(0));
        auto* info = qobject_cast<CFileInfoView*>(m_dlg->currentPage());
        QCOMPARE(info->grid()->model()->index(0, 1).data().toString(), other);
    }

    // With no save path queued, the file dialog yields nothing, Save As returns Cancelled and the
    // name stays. A following save with Yes still writes to the first file.
    void cancelledSaveAsKeepsTheName() {
        const QString path = fixture("hello32.exe", "a.exe");
        QVERIFY(m_dlg->openFile(path));
        modify();
        QCOMPARE(m_dlg->saveAs(), CMainDlg::Result::Cancelled);
        QCOMPARE(m_dlg->currentFileName(), path);
        m_prompter->answers = {QMessageBox::Yes};
        QCOMPARE(m_dlg->save(), CMainDlg::Result::Done);
        QCOMPARE(ReadAll(path).at(2), char(0x42));
    }

    // The edit lies either at e_cblp, inside the bytes the signature covers, or in the CheckSum,
    // which the signature does not cover. Yes removes the signature, No keeps it, and Cancel stops
    // the save. A CheckSum edit raises no signature question.
    void savePromptOffersToRemoveABrokenSignature_data() {
        QTest::addColumn<bool>("signedBytes"); // the edit lies in signed bytes (else: the CheckSum)
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("signatureKept");
        QTest::newRow("remove") << true << QMessageBox::Yes << true << false;
        QTest::newRow("keep") << true << QMessageBox::No << true << true;
        QTest::newRow("cancel") << true << QMessageBox::Cancel << false << true;
        QTest::newRow("checksum only") << false << QMessageBox::Yes << true << true;
    }

    void savePromptOffersToRemoveABrokenSignature() {
        QFETCH(bool, signedBytes);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, written);
        QFETCH(bool, signatureKept);
        const QString path = fixture("sig-sha256.exe", "signed.exe");
        const QByteArray original = ReadAll(path);
        QVERIFY(m_dlg->openFile(path));
        const uint32_t lfanew = uint8_t(original.at(0x3C)) | uint32_t(uint8_t(original.at(0x3D))) << 8;
        // e_lfanew + 4 (signature) + 20 (file header) is the start of the optional header, and the
        // CheckSum is 64 bytes into it.
        const Pos at = signedBytes ? 2 : lfanew + 24 + 64; // e_cblp, or the CheckSum
        uint8_t b = 0x42;
        QVERIFY(m_dlg->peFile()->WriteBuffer(at, &b, 1));
        // The changes panel is opened and refreshed so its first row can be read; column 2 holds
        // the note about the signature.
        m_dlg->changesPanel()->toggleViewAction()->trigger();
        QTRY_VERIFY(m_dlg->changesPanel()->isVisible());
        m_dlg->refreshChanges();
        const QString note = m_dlg->changesModel()->index(0, 2).data().toString();
        QCOMPARE(note.contains(QLatin1String("signature will no longer be valid")), signedBytes);
        // The first Yes answers the overwrite prompt and the row's answer goes to the signature
        // question. In the CheckSum row the second answer is never used.
        m_prompter->answers = {QMessageBox::Yes, answer};
        m_dlg->save();
        QStringList expected{"Vorlith: Overwrite original file?"};
        if (signedBytes)
            expected
                << "Vorlith: The changes touch bytes that the file's signature covers: the signature will no "
                   "longer be valid.\nRemove the signature from the saved file?";
        QCOMPARE(m_prompter->messages, expected);
        const QByteArray saved = ReadAll(path);
        QCOMPARE(saved != original, written);
        // The file size is the sign checked for the signature: it is expected to change only in
        // the row that removes it.
        QCOMPARE(saved.size() == original.size(), signatureKept);
        QCOMPARE(m_dlg->peFile()->IsModified(), !written);
    }

    // Answers are consumed in order: the first goes to "Save file changes?" and the second, after
    // a Yes, to the overwrite prompt. Cancel keeps the file open, No closes without writing, Yes
    // then Yes writes and closes, and Yes then Cancel stops both the save and the close.
    void close_data() {
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        QTest::newRow("cancel") << QList<QMessageBox::StandardButton>{QMessageBox::Cancel} << false << false;
        QTest::newRow("no") << QList<QMessageBox::StandardButton>{QMessageBox::No} << true << false;
        QTest::newRow("yes, yes") << QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::Yes}
                                  << true << true;
        QTest::newRow("yes, cancel") << QList<QMessageBox::StandardButton>{QMessageBox::Yes,
                                                                           QMessageBox::Cancel}
                                     << false << false;
    }

    // Close goes through the File menu action. After a close the tree, the page and the Save
    // button's enabled state go and the title drops the file name; a stopped close leaves all of
    // them as they were.
    void close() {
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        const QString path = fixture("hello32.exe", "a.exe");
        QVERIFY(m_dlg->openFile(path));
        modify();
        m_prompter->answers = answers;
        action("Close")->trigger();
        QCOMPARE(m_prompter->messages.first(), QStringLiteral("Vorlith: Save file changes?"));
        QCOMPARE(m_dlg->peFile() == nullptr, closed);
        QCOMPARE(ReadAll(path).at(2) == char(0x42), written);
        QCOMPARE(m_dlg->windowTitle(), closed ? QStringLiteral("Vorlith II - by Halvek")
                                              : QStringLiteral("Vorlith II - by Halvek - [a.exe]"));
        QCOMPARE(m_dlg->tree()->topLevelItemCount(), closed ? 0 : 1);
        QCOMPARE(m_dlg->saveButton()->isEnabled(), !closed);
        QCOMPARE(m_dlg->currentPage() == nullptr, closed);
    }

    // Opening b.dll while a.exe has unsaved changes: the two Yes answers save a.exe over itself,
    // b.dll opens, and b.dll on disk is untouched. The second half cancels at the save question,
    // which abandons the open and leaves b.dll current and still modified.
    void openingAnotherSavesToTheCurrentFile() {
        const QString a = fixture("hello32.exe", "a.exe");
        const QString b = fixture("lib32.dll", "b.dll");
        QVERIFY(m_dlg->openFile(a));
        modify();
        m_prompter->openPaths = {b};
        m_prompter->answers = {QMessageBox::Yes, QMessageBox::Yes};
        QTest::mouseClick(m_dlg->openButton(), Qt::LeftButton);
        QCOMPARE(m_prompter->fileDialogs, QStringList{"open: Select File..."});
        QCOMPARE(ReadAll(a).at(2), char(0x42));
        QVERIFY(ReadAll(b).at(2) != char(0x42));
        QCOMPARE(m_dlg->currentFileName(), b);

        modify();
        m_prompter->openPaths = {a};
        m_prompter->answers = {QMessageBox::Cancel};
        m_dlg->commandOpen();
        QCOMPARE(m_dlg->currentFileName(), b); // everything as it was
        QVERIFY(m_dlg->peFile()->IsModified());
    }

    // Writing never loses the file: a failed write leaves the original, the
    // changes and the name, says what failed, and stops a close.
    void failedSaves() {
        // A separate temporary folder, so that deleting it with the open file inside leaves m_dir
        // alone.
        QTemporaryDir gone;
        const QString path = gone.filePath("a.exe");
        QVERIFY(QFile::copy(QStringLiteral(VORLITH_FIXTURES "/bin/hello32.exe"), path));
        QVERIFY(m_dlg->openFile(path));
        modify();
        QVERIFY(gone.remove()); // the folder vanishes under the open file

        m_prompter->answers = {QMessageBox::Yes};
        // Yes to the overwrite prompt, then the write fails. That gives two messages, the prompt
        // and the error, and the changes stay in the image.
        QCOMPARE(m_dlg->save(), CMainDlg::Result::Cancelled);
        QCOMPARE(m_prompter->messages.size(), 2);
        QVERIFY(m_prompter->messages.last().startsWith("Error: The file was not saved."));
        QVERIFY(m_dlg->peFile()->IsModified());

        m_prompter->messages.clear();
        // A path in a folder that does not exist: Save As fails with one message, the error
        // itself, and the name and title keep the original file.
        m_prompter->savePaths = {m_dir.filePath("no such folder/b.exe")};
        QCOMPARE(m_dlg->saveAs(), CMainDlg::Result::Cancelled);
        QCOMPARE(m_prompter->messages.size(), 1);
        QCOMPARE(m_dlg->currentFileName(), path);
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Vorlith II - by Halvek - [a.exe]"));

        // The answers mean save changes, then overwrite. The failed write makes closeFile return
        // Cancelled and the image stays open.
        m_prompter->answers = {QMessageBox::Yes, QMessageBox::Yes};
        QCOMPARE(m_dlg->closeFile(), CMainDlg::Result::Cancelled);
        QVERIFY(m_dlg->peFile());
    }

    // The file is opened through a symbolic link. Saving must write the target's bytes and leave
    // the link a link rather than replacing it with a regular file.
    void savingOverALinkKeepsTheLink() {
        const QString target = fixture("hello32.exe", "target.exe");
        const QString link = m_dir.filePath("link.exe");
        QFile::remove(link);
        QVERIFY(QFile::link(target, link));
        QVERIFY(m_dlg->openFile(link));
        modify();
        m_prompter->answers = {QMessageBox::Yes};
        QCOMPARE(m_dlg->save(), CMainDlg::Result::Done);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ReadAll(target).at(2), char(0x42));
    }

    // QWidget::close returns false when the close is refused. Cancel at the save prompt keeps the
    // window for both the title-bar close and Exit; No lets Exit close the window and drop the
    // image.
    void exitAndTitleBarClose() {
        QVERIFY(m_dlg->openFile(fixture("hello32.exe", "a.exe")));
        modify();
        m_prompter->answers = {QMessageBox::Cancel};
        QVERIFY(!m_dlg->close()); // title-bar close, cancelled
        QVERIFY(m_dlg->isVisible());
        m_prompter->answers = {QMessageBox::Cancel};
        action("Exit")->trigger();
        QVERIFY(m_dlg->isVisible());
        m_prompter->answers = {QMessageBox::No};
        action("Exit")->trigger();
        QVERIFY(!m_dlg->isVisible());
        QVERIFY(!m_dlg->peFile());
    }

    // Return, Enter and Escape, sent both to the window and to the tree, must neither close the
    // window nor raise a prompt.
    void enterAndEscapeNeverClose() {
        QVERIFY(m_dlg->openFile(fixture("hello32.exe", "a.exe")));
        for (QWidget* target : {static_cast<QWidget*>(m_dlg.get()), static_cast<QWidget*>(m_dlg->tree())}) {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                QTest::keyClick(target, key);
        }
        QVERIFY(m_dlg->isVisible());
        QVERIFY(m_dlg->peFile());
        QVERIFY(m_prompter->messages.isEmpty());
    }

    // The page factory is replaced before opening, so each page the window makes is a
    // RecordingPage and `page` points at the latest one. Keys sent to the tree and to the window
    // reach the page, except Return and Escape. A wheel turn over the tree's viewport reaches the
    // page as well.
    void keysAndWheelReachThePage() {
        RecordingPage* page = nullptr;
        // Factories receive the node, the image, the path and the parent; this one uses only the
        // parent.
        m_dlg->setPageFactory([&](const Node&, PeFile&, const QString&, QWidget* parent) {
            auto made = std::make_unique<RecordingPage>(parent);
            page = made.get();
            return std::unique_ptr<QWidget>(std::move(made));
        });
        QVERIFY(m_dlg->openFile(fixture("hello32.exe", "a.exe")));
        QVERIFY(page);
        QTreeWidgetItem* selected = m_dlg->tree()->currentItem();
        QTest::keyClick(m_dlg->tree(), Qt::Key_Down);
        QTest::keyClick(m_dlg->tree(), Qt::Key_A);
        QTest::keyClick(m_dlg->tree(), Qt::Key_Return); // neither forwarded nor acted on
        QTest::keyClick(m_dlg.get(), Qt::Key_PageDown);
        QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
        QCOMPARE(page->keys, (QList<int>{Qt::Key_Down, Qt::Key_A, Qt::Key_PageDown}));
        // Down reached the page instead of moving the tree's selection.
        QCOMPARE(m_dlg->tree()->currentItem(), selected); // arrows do not move the tree

        // The centre of the tree's viewport, where the wheel event is delivered.
        const QPoint at = m_dlg->tree()->viewport()->rect().center();
        QWheelEvent wheel(at, m_dlg->tree()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_dlg->tree()->viewport(), &wheel);
        QCOMPARE(page->wheels, QList<int>{-120});
    }

    // The File menu's shortcuts, a mnemonic on every menu and item, and the
    // tree walked with Ctrl and the arrow, Home and End keys.
    void keyboard() {
        QStringList mnemonics;
        for (QAction* menu : m_dlg->menuBar()->actions()) {
            mnemonics << menu->text();
            for (QAction* a : menu->menu()->actions())
                if (!a->isSeparator()) mnemonics << a->text();
        }
        // "&[^&]" needs an ampersand followed by another character; "&&" is Qt's escape for a
        // literal ampersand and does not count.
        for (const QString& text : mnemonics)
            QVERIFY2(text.contains(QRegularExpression("&[^&]")), qPrintable(text));
        const struct {
            const char* caption;
            QKeySequence keys;
        } shortcuts[] = {{"Open", QKeySequence("Ctrl+O")},
                         {"Close", QKeySequence("Ctrl+W")},
                         {"Save", QKeySequence("Ctrl+S")},
                         {"Save As...", QKeySequence("Ctrl+Shift+S")}};
        for (const auto& s : shortcuts)
            QCOMPARE(action(s.caption)->shortcut(), s.keys);

        QVERIFY(m_dlg->openFile(fixture("hello32.exe", "a.exe")));
        auto selected = [&] { return m_dlg->tree()->currentItem()->text(0); };
        QCOMPARE(selected(), QStringLiteral("File: a.exe"));
        // Ctrl with an arrow, Home or End walks the nodes in tree order. From the root, Ctrl+Down
        // selects Dos Header and its field page replaces the information page.
        QTest::keyClick(m_dlg->tree(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(selected(), QStringLiteral("Dos Header"));
        QVERIFY(qobject_cast<CFieldPageDlg*>(m_dlg->currentPage()));
        // From inside the page as well.
        m_dlg->currentPage()->findChild<CGridView*>()->setFocus();
        // The key goes to whatever has focus, here the page's grid, so the chord must work while
        // the page, not the tree, has focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(selected(), QStringLiteral("Nt Headers"));
        QTest::keyClick(m_dlg->tree(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(selected(), QStringLiteral("Hex Editor"));
        QTest::keyClick(m_dlg->tree(), Qt::Key_Down, Qt::ControlModifier); // nothing below
        QCOMPARE(selected(), QStringLiteral("Hex Editor"));
        QTest::keyClick(m_dlg->tree(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(selected(), QStringLiteral("Rebuilder"));
        QTest::keyClick(m_dlg->tree(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(selected(), QStringLiteral("File: a.exe"));
        // Ctrl+W closes the file.
        QTest::keyClick(m_dlg->tree(), Qt::Key_W, Qt::ControlModifier);
        // No changes were made, so the close asks nothing and the image goes.
        QVERIFY(!m_dlg->peFile());
    }

    // The first window is about 1280 x 800 but never more than the screen's
    // available area (at any scale, the area is in device-independent
    // pixels); a window closed is where the next one opens.
    void windowSizeAndPlace() {
        // The four rows agree with a width of the available width less 16, at most 1280, and a
        // height of the available height less 48, at most 800, with 320 × 240 as the floor. For
        // example, 1366 × 738 gives 1280 × 690, and 100 × 100 gives 320 × 240.
        const struct {
            QRect available;
            QSize size;
        } screens[] = {{QRect(0, 0, 1920, 1050), QSize(1280, 800)},
                       {QRect(0, 0, 960, 510), QSize(944, 462)}, // 1920 x 1080 at 200 %
                       {QRect(0, 0, 1366, 738), QSize(1280, 690)},
                       {QRect(0, 0, 100, 100), QSize(320, 240)}};
        for (const auto& screen : screens)
            QCOMPARE(FirstWindowSize(screen.available), screen.size);

        VORLITH_SETTINGS(settings);
        // The stored geometry is removed and synced so that the first window falls back to
        // FirstWindowSize for its screen.
        settings.remove(QStringLiteral("MainWindow/geometry"));
        settings.sync();
        auto first = std::make_unique<CMainDlg>();
        const QRect available = first->screen()->availableGeometry();
        QCOMPARE(first->size(), FirstWindowSize(available));
        QVERIFY(available.contains(first->geometry()));
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        // The geometry set before the close is stored, and the second window is expected to come
        // up at that size, 610 × 430.
        first->setGeometry(QRect(40, 50, 610, 430));
        QVERIFY(first->close());
        first.reset();
        CMainDlg second;
        QCOMPARE(second.size(), QSize(610, 430));
    }

    // The process starter is replaced so that nothing is launched. Of the four dropped files, the
    // first opens in this window and the missing one is skipped. Each other file starts this
    // program again with its path as the only argument, so names containing ";" and "$(...)" stay
    // whole, one argument each.
    void drops() {
        QList<QPair<QString, QStringList>> started;
        m_dlg->setProcessStarter([&](const QString& program, const QStringList& arguments) {
            started.append({program, arguments});
            return true;
        });
        const QString a = fixture("hello32.exe", "a.exe");
        const QString b = fixture("lib32.dll", "b; rm -rf x.dll");
        const QString c = fixture("hello64.exe", "c $(id).exe");
        // Drag events do not take ownership of their mime data, so it is deleted by hand once both
        // events have been delivered.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b),
                       QUrl::fromLocalFile(m_dir.filePath("none")), QUrl::fromLocalFile(c)});
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_dlg.get(), &enter);
        // The drag must be accepted on enter; otherwise, in a real drag, no drop would follow.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(300, 200), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_dlg.get(), &drop);
        delete mime;
        QCOMPARE(m_dlg->currentFileName(), a);
        QCOMPARE(started.size(), 2); // the missing file starts nothing
        QCOMPARE(started[0].first, QCoreApplication::applicationFilePath());
        QCOMPARE(started[0].second, QStringList{b});
        QCOMPARE(started[1].second, QStringList{c});
    }

    // The about dialog is answered by reading its "aboutText" label and accepting. The text must
    // name the program and its version, and carry no link or mail address.
    void about() {
        QString text;
        m_prompter->onDialog = [&](QDialog& d) {
            text = d.findChild<QLabel*>(QStringLiteral("aboutText"))->text();
            return int(QDialog::Accepted);
        };
        action("About")->trigger();
        QVERIFY(text.contains(QStringLiteral("Vorlith")));
        QVERIFY(text.contains(AppVersion()));
        QVERIFY(!text.contains(QStringLiteral("http")) && !text.contains(QLatin1Char('@')));
    }
};

VORLITH_GUI_TEST(MainDlgTest)
#include "MainDlgTest.moc"
