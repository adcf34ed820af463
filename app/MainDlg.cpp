/*
 * Runs the main window: a tree of the opened image's nodes on the left, the page built for the
 * selected node on the right, and a Changes panel that can be docked below. Opening loads the file
 * into m_pe and builds m_nodes, whose indices match m_items in the tree; selecting an item
 * destroys the old page and makes a new one through m_createPage. Edits reach the window through
 * the journal listener, which updates the Edit menu, tells the page and schedules a tree rebuild
 * that keeps selection and expansion by caption path. Opening another file, reloading and exiting
 * all pass through closeFile, which asks about unsaved changes first.
 */
#include "app/MainDlg.h"

#include "engine/Authenticode.h"

#include "app/AboutDlg.h"
#include "app/Icons.h"
#include "app/PageFactory.h"
#include "app/PageWidgets.h"
#include "app/ShellIntegration.h"
#include "app/Shortcut.h"
#include "engine/Authenticode.h"
#include "engine/Journal.h"
#include "kit/AppInfo.h"
#include "kit/ClippedTextTips.h"
#include "kit/LongWork.h"
#include "kit/PageWidget.h"
#include "kit/Prompt.h"
#include "kit/RowFilter.h"
#include "tools/ChangesPage.h"
#include "tools/HexEditorDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vorlith {

namespace {
QString FileDialogTitle() {
    return QStringLiteral("Select File...");
}
// A node's place in the tree, as one string.
QString PathKey(const NodeTree& tree, int index) {
    // Nodes are matched across rebuilds by this key, since their indices shift when nodes are
    // added or removed.
    return CaptionPath(tree, index).join(QLatin1Char('\n'));
}
// The folder of the last file opened or saved, for the next file dialog.
QString LastFolderKey() {
    return QStringLiteral("Files/lastFolder");
}
QString GeometryKey() {
    return QStringLiteral("MainWindow/geometry");
}
// Local 8-bit file names, as the engine's file functions take them.
std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
} // namespace

// CNTTreeCtrl

CNTTreeCtrl::CNTTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    // The selection stays visible when the tree loses the focus.
    QPalette pal = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    setPalette(pal);
    ShowClippedTextTips(this);
}

// Arrows and keys with text go to the page through keyForPage; Return, Enter and Escape are
// swallowed; other keys without text, such as Home, are dropped. The Ctrl walks come from the
// window's actions instead.
void CNTTreeCtrl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        emit keyForPage(event);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        break;
    default:
        if (!event->text().isEmpty()) emit keyForPage(event);
    }
    event->accept(); // no key moves the tree's selection
}

// The wheel scrolls the page, never the tree.
void CNTTreeCtrl::wheelEvent(QWheelEvent* event) {
    emit wheelForPage(event);
    event->accept();
}

// CMainDlg

CMainDlg::CMainDlg(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(BaseTitle());
    setWindowIcon(AppIcon());
    setAcceptDrops(true);
    // Starting another instance and building a page both go through these members rather than
    // direct calls.
    m_startProcess = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    m_createPage = [this](const Node& node, PeFile& pe, const QString& path,
                          QWidget* parent) -> std::unique_ptr<QWidget> {
        std::unique_ptr<Page> page = CreatePage(node, pe, path);
        // Queued: showing the hex editor replaces the page that asked.
        if (page)
            connect(page.get(), &Page::offsetRequested, this, &CMainDlg::showOffsetInHexEditor,
                    Qt::QueuedConnection);
        return CreatePageWidget(node.page, std::move(page), parent);
    };

    auto* central = new QWidget(this);
    auto* left = new QWidget(central);
    left->setFixedWidth(250);
    m_openButton = new QToolButton(left);
    m_openButton->setIcon(OpenIcon());
    m_openButton->setAutoRaise(true);
    m_openButton->setToolTip(QStringLiteral("Open"));
    m_saveButton = new QToolButton(left);
    m_saveButton->setIcon(SaveIcon());
    m_saveButton->setAutoRaise(true);
    m_saveButton->setToolTip(QStringLiteral("Save"));
    // Save stays off until a file opens.
    m_saveButton->setEnabled(false);
    connect(m_openButton, &QToolButton::clicked, this, &CMainDlg::commandOpen);
    connect(m_saveButton, &QToolButton::clicked, this, [this] { save(); });
    m_tree = new CNTTreeCtrl(left);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CMainDlg::selectionChanged);
    connect(m_tree, &CNTTreeCtrl::keyForPage, this, &CMainDlg::routeKey);
    connect(m_tree, &CNTTreeCtrl::wheelForPage, this, &CMainDlg::routeWheel);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(m_openButton);
    buttons->addWidget(m_saveButton);
    buttons->addStretch();
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(2, 2, 0, 2);
    leftLayout->addLayout(buttons);
    leftLayout->addWidget(m_tree);

    m_pageArea = new QWidget(central);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_dropHint = new QLabel(QStringLiteral("Drag a file here to view it"), m_pageArea);
    m_dropHint->setAlignment(Qt::AlignCenter);
    pageLayout->addWidget(m_dropHint);

    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(left);
    layout->addWidget(m_pageArea, 1);
    setCentralWidget(central);
    // A step may add or remove nodes (a section deleted, the relocations
    // removed); the tree follows once the command that made it is done.
    m_treeTimer = new QTimer(this);
    m_treeTimer->setSingleShot(true);
    m_treeTimer->setInterval(0);
    connect(m_treeTimer, &QTimer::timeout, this, [this] {
        // Not while a dialog is open: the page that opened it may be
        // waiting for it, and must not go away under it.
        if (QApplication::activeModalWidget()) return m_treeTimer->start(100);
        syncTree(false);
    });
    // buildChangesPanel must come before buildMenus, which takes the dock's toggle action.
    buildChangesPanel();
    buildMenus();
    placeWindow();
}

QSize FirstWindowSize(const QRect& available) {
    // Room for the frame and title bar that the window manager adds.
    const QSize frame(16, 48);
    // Example: an available 1920x1080 leaves 1904x1032, so the window is 1280x800; on 1024x600 it
    // is 1008x552; on 300x200 the bound 284x152 is raised to the minimum 320x240.
    return QSize(1280, 800).boundedTo(available.size() - frame).expandedTo(QSize(320, 240));
}

void CMainDlg::placeWindow() {
    VORLITH_SETTINGS(settings);
    // A saved geometry is fitted to the screens there are now.
    if (restoreGeometry(settings.value(GeometryKey()).toByteArray())) return;
    const QRect available = screen()->availableGeometry();
    QRect frame(QPoint(), FirstWindowSize(available));
    frame.moveCenter(available.center());
    setGeometry(frame);
}

void CMainDlg::saveWindowPlace() const {
    VORLITH_SETTINGS(settings);
    settings.setValue(GeometryKey(), saveGeometry());
}

CMainDlg::~CMainDlg() {
    // Runs before the members are destroyed, so the page goes while m_pe, which it was built over,
    // still exists; as a child widget it would otherwise be deleted only later, by the QObject
    // destructor.
    destroyPage();
}

void CMainDlg::buildMenus() {
    // The captions carry Alt mnemonics; the texts shown are the same.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(OpenIcon(), QStringLiteral("&Open"), this, &CMainDlg::commandOpen)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addAction(QStringLiteral("&Close"), this, [this] { closeFile(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    file->addSeparator();
    file->addAction(SaveIcon(), QStringLiteral("&Save"), this, [this] { save(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    file->addAction(QStringLiteral("Save &As..."), this, [this] { saveAs(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"), this, &CMainDlg::commandExit);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_undoAction = edit->addAction(QStringLiteral("&Undo"), this, &CMainDlg::undo);
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = edit->addAction(QStringLiteral("&Redo"), this, &CMainDlg::redo);
    m_redoAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    edit->addSeparator();
    QAction* changes = m_changesDock->toggleViewAction();
    changes->setText(QStringLiteral("&Changes"));
    edit->addAction(changes);
    // Called once both actions exist, so they start disabled with their plain captions.
    updateEditActions();
    QMenu* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
    settings->addAction(ShellEnableIcon(), QStringLiteral("&Enable Shell Extensions"), this,
                        &CMainDlg::enableShellExtensions);
    settings->addAction(ShellDisableIcon(), QStringLiteral("&Disable Shell Extensions"), this,
                        &CMainDlg::disableShellExtensions);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&?"));
    help->addAction(QStringLiteral("&About"), this, &CMainDlg::about);

    // The arrow keys scroll the page; with Ctrl they walk the tree, so that
    // every page can be reached without the mouse.
    const struct {
        QKeySequence keys;
        TreeStep step;
    } walks[] = {{QKeySequence(Qt::CTRL | Qt::Key_Up), TreeStep::Previous},
                 {QKeySequence(Qt::CTRL | Qt::Key_Down), TreeStep::Next},
                 {QKeySequence(Qt::CTRL | Qt::Key_Home), TreeStep::First},
                 {QKeySequence(Qt::CTRL | Qt::Key_End), TreeStep::Last}};
    // Ctrl+F: the filter box above the page's list.
    auto* find = new QAction(this);
    // Window actions: their shortcuts work wherever the focus is in the window, the tree included.
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] { RowFilterBox::FocusBoxIn(m_page); });
    addAction(find);
    for (const auto& walk : walks) {
        auto* action = new QAction(this);
        action->setShortcut(walk.keys);
        connect(action, &QAction::triggered, this, [this, step = walk.step] { stepTree(step); });
        addAction(action);
    }
}

void CMainDlg::stepTree(TreeStep step) {
    QTreeWidgetItem* current = m_tree->currentItem();
    QTreeWidgetItem* to = nullptr;
    // With no current item, Previous and Next do nothing; First and Last start from the top level.
    switch (step) {
    case TreeStep::Previous:
        to = current ? m_tree->itemAbove(current) : nullptr;
        break;
    case TreeStep::Next:
        to = current ? m_tree->itemBelow(current) : nullptr;
        break;
    case TreeStep::First:
        to = m_tree->topLevelItem(0);
        break;
    case TreeStep::Last:
        // The last node shown: the deepest last child of expanded nodes.
        to = m_tree->topLevelItem(m_tree->topLevelItemCount() - 1);
        while (to && to->isExpanded() && to->childCount() > 0)
            to = to->child(to->childCount() - 1);
        break;
    }
    // Changing the current item fires currentItemChanged, which builds the new page.
    if (to && to != current) m_tree->setCurrentItem(to);
}

void CMainDlg::processCommandLine(const QStringList& arguments) {
    // The program's own path comes first; only what follows names a file.
    if (arguments.size() < 2 || arguments.last().isEmpty()) return;
    const QString argument = arguments.last();
    if (IsShortcutName(argument)) {
        const std::optional<QString> target = ResolveShortcut(argument);
        if (!target) {
            ShowError(this, QStringLiteral("Error"),
                      QStringLiteral("Cannot resolve the shortcut %1").arg(argument));
            return;
        }
        // openNow skips closeFile; when run calls this, no file is open yet.
        openNow(*target);
        return;
    }
    openNow(argument);
}

QString CMainDlg::dialogFolder() const {
    // The open file's folder first, then the folder stored by the last open or save; empty when
    // there is neither.
    if (!m_fileName.isEmpty()) return QFileInfo(m_fileName).absolutePath();
    VORLITH_SETTINGS(settings);
    return settings.value(LastFolderKey()).toString();
}

void CMainDlg::rememberFolder(const QString& path) {
    VORLITH_SETTINGS(settings);
    settings.setValue(LastFolderKey(), QFileInfo(path).absolutePath());
}

void CMainDlg::commandOpen() {
    const QString path =
        CurrentPrompter().openFileName(this, FileDialogTitle(), AllFilesFilter(), dialogFolder());
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    openFile(path);
}

bool CMainDlg::openFile(const QString& path) {
    // A cancelled close keeps the current file, and nothing new is loaded.
    if (closeFile() == Result::Cancelled) return false;
    return openNow(path);
}

bool CMainDlg::openNow(const QString& path) {
    // OpenFile refuses a pipe or a device without waiting on it, so that
    // neither can block the window; a large file is mapped, not read.
    std::optional<vorlith::Result<ImageBuffer>> loaded;
    // RunLongWork takes a callable, so the optional carries the result out of it.
    RunLongWork(QStringLiteral("Opening %1...").arg(QFileInfo(path).fileName()),
                [&] { loaded.emplace(OpenFile(NativePath(path))); });
    if (!*loaded) {
        ShowError(this, QStringLiteral("Error"), QStringLiteral("%1:\n%2").arg(ReasonText(*loaded), path));
        return false;
    }
    auto pe = std::make_unique<PeFile>();
    // WhyNotAnImage returns an empty string for an acceptable image; only then does Attach run and
    // take the buffer.
    const std::string why = WhyNotAnImage((**loaded).data(), (**loaded).size());
    if (!why.empty() || !pe->Attach(std::move(**loaded))) {
        CurrentPrompter().message(
            this, QMessageBox::Critical, QStringLiteral("Error"),
            QStringLiteral("Cannot open PE file %1\nReason: %2").arg(path, QString::fromStdString(why)),
            QMessageBox::Ok);
        return false;
    }
    // No state of the window changes until the image has attached.
    m_pe = std::move(pe);
    // The journal calls back on each change, which drives the menus, the page refresh and the tree
    // rebuild through journalChanged.
    m_pe->GetJournal().SetListener([this] { journalChanged(); });
    // The dropped-step count starts again for the new file, and m_reloadAsked lets a change on
    // disk be asked about once more.
    m_droppedSteps = 0;
    m_fileName = QFileInfo(path).absoluteFilePath();
    m_reloadAsked = false;
    watchFile();
    rememberFolder(m_fileName);
    setFileTitle();
    buildTree();
    m_dropHint->hide();
    m_saveButton->setEnabled(true);
    // Selecting the first item builds its page through currentItemChanged.
    if (!m_items.isEmpty()) m_tree->setCurrentItem(m_items.first());
    updateEditActions();
    refreshChanges();
    return true;
}

void CMainDlg::setFileTitle() {
    setWindowTitle(QStringLiteral("%1 - [%2]").arg(BaseTitle(), QFileInfo(m_fileName).fileName()));
}

void CMainDlg::buildTree() {
    m_nodes = BuildNodeTree(*m_pe, QFileInfo(m_fileName).fileName());
    fillTree({});
}

// Parents must come before their children in m_nodes, since each child's item is made under
// m_items[node.parent]. With the signals blocked, clearing and refilling never call
// selectionChanged. Expansion is set in a second pass: from expandedByPath where the node's key is
// present, otherwise from the node's own default; an empty hash, as buildTree passes, means
// defaults only.
void CMainDlg::fillTree(const QHash<QString, bool>& expandedByPath) {
    m_items.clear();
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    for (int i = 0; i < m_nodes.size(); ++i) {
        const Node& node = m_nodes[i];
        QTreeWidgetItem* item =
            node.parent < 0 ? new QTreeWidgetItem(m_tree) : new QTreeWidgetItem(m_items[node.parent]);
        item->setText(0, node.caption);
        item->setIcon(0, NodeIcon(node.image, node.selectedImage));
        // The node index links each item back to its entry in m_nodes.
        item->setData(0, CNTTreeCtrl::NodeRole, i);
        item->setData(0, CNTTreeCtrl::ImageRole, node.image);
        item->setData(0, CNTTreeCtrl::SelectedImageRole, node.selectedImage);
        if (node.bold) {
            QFont f = item->font(0);
            f.setBold(true);
            item->setFont(0, f);
        }
        m_items.append(item);
    }
    for (int i = 0; i < m_nodes.size(); ++i)
        m_items[i]->setExpanded(expandedByPath.isEmpty()
                                    ? m_nodes[i].expanded
                                    : expandedByPath.value(PathKey(m_nodes, i), m_nodes[i].expanded));
}

void CMainDlg::syncTree(bool pageAnew) {
    m_treeTimer->stop();
    if (!m_pe) return;
    // Building afresh from the image and comparing tells whether the step changed the tree at all.
    NodeTree fresh = BuildNodeTree(*m_pe, QFileInfo(m_fileName).fileName());
    if (fresh == m_nodes) {
        // With the tree unchanged, only undo and redo ask for a new page, so that it reads the
        // image as it is now.
        if (pageAnew) reopenPage();
        return;
    }
    const QTreeWidgetItem* item = m_tree->currentItem();
    // With no current item old is -1, and was stays a default Node.
    const int old = item ? item->data(0, CNTTreeCtrl::NodeRole).toInt() : -1;
    const QStringList path = CaptionPath(m_nodes, old);
    const Node was = old >= 0 && old < m_nodes.size() ? m_nodes[old] : Node();
    // Nodes the user opened or closed stay so.
    QHash<QString, bool> expanded;
    for (int i = 0; i < m_nodes.size(); ++i)
        expanded.insert(PathKey(m_nodes, i), m_items[i]->isExpanded());
    m_nodes = std::move(fresh);
    fillTree(expanded);
    const int now = FindByCaptionPath(m_nodes, path);
    if (now >= 0) {
        // Blocked so that restoring the selection does not rebuild the page here; the check below
        // decides that.
        const QSignalBlocker block(m_tree);
        m_tree->setCurrentItem(m_items[now]);
    }
    // The page is kept only when the selected node still has the same caption path, page kind and
    // stream name; otherwise, the node being gone included, selectionChanged rebuilds or clears it
    // from the current item.
    const bool sameNode = now >= 0 && CaptionPath(m_nodes, now) == path && m_nodes[now].page == was.page &&
                          m_nodes[now].streamName == was.streamName;
    if (!sameNode)
        selectionChanged();
    else if (pageAnew)
        reopenPage();
}

QTreeWidgetItem* CMainDlg::itemOfNode(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

void CMainDlg::destroyPage() {
    delete m_page;
    m_page = nullptr;
}

void CMainDlg::selectionChanged() {
    m_openButton->setToolTip(QStringLiteral("Open"));
    m_saveButton->setToolTip(QStringLiteral("Save"));
    // The old page goes first, so none outlives a change of selection, even when no new page
    // replaces it.
    destroyPage();
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || !m_pe) return;
    const int index = item->data(0, CNTTreeCtrl::NodeRole).toInt();
    if (index < 0 || index >= m_nodes.size()) return;
    // The window keeps only a raw pointer; from here the page belongs to m_pageArea, and
    // destroyPage deletes it.
    m_page = m_createPage(m_nodes[index], *m_pe, m_fileName, m_pageArea).release();
    if (!m_page) return;
    // Queued: the jump replaces the page whose command asked for it, which
    // must first return.
    if (PageWidget* widget = pageWidget())
        connect(widget, &PageWidget::jumpRequested, this, &CMainDlg::showJump, Qt::QueuedConnection);
    m_pageArea->layout()->addWidget(m_page);
    m_page->show();
}

CMainDlg::Result CMainDlg::save() {
    // Nothing to save counts as done, so a close goes on without asking.
    if (!m_pe || !m_pe->IsModified()) return Result::Done;
    switch (AskYesNoCancel(this, AppTitle(), QStringLiteral("Overwrite original file?"))) {
    case QMessageBox::Yes:
        // A failed write keeps the changes: whoever asked (a close) stops.
        return writeImage(m_fileName) ? Result::Done : Result::Cancelled;
    case QMessageBox::No:
        // No means writing elsewhere, through the save dialog.
        return saveAs();
    default:
        return Result::Cancelled;
    }
}

CMainDlg::Result CMainDlg::saveAs() {
    if (!m_pe) return Result::Done;
    const QString path =
        CurrentPrompter().saveFileName(this, FileDialogTitle(), AllFilesFilter(), m_fileName);
    if (path.isEmpty()) return Result::Cancelled;
    return writeImage(QFileInfo(path).absoluteFilePath()) ? Result::Done : Result::Cancelled;
}

bool CMainDlg::writeImage(const QString& path) {
    // Edits that break the signature: the user decides whether it goes.
    if (EditsBreakSignature(*m_pe)) {
        switch (
            AskYesNoCancel(this, AppTitle(),
                           QStringLiteral("The changes touch bytes that the file's signature covers: the "
                                          "signature will no longer be valid.\nRemove the signature from the "
                                          "saved file?"))) {
        case QMessageBox::Yes:
            if (const Status s = RemoveSignature(*m_pe); !s) {
                ShowError(this, QStringLiteral("Error"),
                          QStringLiteral("The signature was not removed.\n%1")
                              .arg(QString::fromStdString(s.message())));
                return false;
            }
            // The removal changes the image, so the Changes list is made again.
            refreshChanges();
            break;
        case QMessageBox::No:
            break;
        default:
            // Cancel stops the write, which the callers count as Cancelled.
            return false;
        }
    }
    // Over a symbolic link, the file it points at is replaced, not the link.
    const QFileInfo info(path);
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    Status written;
    RunLongWork(QStringLiteral("Saving %1...").arg(QFileInfo(target).fileName()),
                [&] { written = WriteFileSafely(NativePath(target), m_pe->GetBuffer(), m_pe->GetSize()); });
    if (!written) {
        ShowError(this, QStringLiteral("Error"),
                  QStringLiteral("The file was not saved.\n%1").arg(ReasonText(written)));
        return false;
    }
    // The path chosen, not the resolved target, becomes the file name, so a link stays the name
    // shown.
    m_fileName = path;
    rememberFolder(path);
    // Cleared only after a write that succeeded; any failure above keeps the image marked
    // modified.
    m_pe->SetModified(false);
    // The save put a new file in place of the one watched.
    watchFile();
    setFileTitle();
    if (!m_items.isEmpty()) {
        // Only the root caption is renamed in place; the tree is not rebuilt for a new name.
        m_nodes.first().caption = QStringLiteral("File: %1").arg(info.fileName());
        m_items.first()->setText(0, m_nodes.first().caption);
    }
    return true;
}

CMainDlg::Result CMainDlg::closeFile() {
    if (m_pe && m_pe->IsModified()) {
        switch (AskYesNoCancel(this, AppTitle(), QStringLiteral("Save file changes?"))) {
        case QMessageBox::Yes:
            // A cancelled or failed save cancels the close as well.
            if (save() == Result::Cancelled) return Result::Cancelled;
            break;
        case QMessageBox::No:
            break;
        default:
            return Result::Cancelled;
        }
    }
    // The page is destroyed before the image it was built over, and the tree is cleared with its
    // signals blocked so no page is made for a vanishing item.
    destroyPage();
    {
        const QSignalBlocker block(m_tree);
        m_tree->clear();
    }
    m_items.clear();
    m_nodes.clear();
    m_pe.reset();
    m_fileName.clear();
    // No rebuild is left pending for the file just closed.
    m_treeTimer->stop();
    // With m_pe gone, watchFile only clears the watched paths.
    watchFile();
    setWindowTitle(BaseTitle());
    m_dropHint->show();
    m_saveButton->setEnabled(false);
    updateEditActions();
    refreshChanges();
    return Result::Done;
}

void CMainDlg::watchFile() {
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &CMainDlg::checkFileOnDisk);
    }
    if (!m_watcher->files().isEmpty()) m_watcher->removePaths(m_watcher->files());
    // Only a mapping can change under the image; a file read whole cannot.
    if (m_pe && m_pe->IsMapped()) m_watcher->addPath(m_fileName);
}

void CMainDlg::checkFileOnDisk() {
    // m_reloadAsked limits the question to once per opened file, and the PeFile's own check must
    // also report a change before anything is shown.
    if (!m_pe || m_reloadAsked || !m_pe->ChangedOnDisk()) return;
    m_reloadAsked = true;
    statusBar()->showMessage(QStringLiteral("The file changed on disk: the pages may no longer show it"));
    const QMessageBox::StandardButton answer = CurrentPrompter().message(
        this, QMessageBox::Warning, AppTitle(),
        QStringLiteral("%1\nwas changed on disk by another program; the pages may no longer show it.\n"
                       "Reload it? Changes not saved are lost.")
            .arg(m_fileName),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    const QString path = m_fileName;
    // Marking the image unmodified lets openFile's close go on without asking to save, since the
    // answer already accepted losing the changes.
    m_pe->SetModified(false);
    openFile(path);
}

void CMainDlg::commandExit() {
    if (closeFile() == Result::Cancelled) return;
    // The file is already closed, so closeEvent skips a second closeFile.
    m_exiting = true;
    close();
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    // A close from the window frame asks about unsaved changes; a cancel keeps the window open,
    // and the geometry is stored only when the close goes ahead.
    if (m_exiting || closeFile() == Result::Done) {
        saveWindowPlace();
        event->accept();
        return;
    }
    event->ignore();
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted; those that are not local files are skipped in dropEvent.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    openDroppedFiles(paths);
}

// Only the first path opens here, after a shortcut is resolved; each further path that is a
// readable regular file starts another instance of this program with that path as its only
// argument. Example: dropping a, b and c opens a here and starts two processes, for b and c.
void CMainDlg::openDroppedFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const QString first = paths.first();
    if (IsShortcutName(first)) {
        if (const std::optional<QString> target = ResolveShortcut(first))
            openFile(*target);
        else
            ShowError(this, QStringLiteral("Error"),
                      QStringLiteral("Cannot resolve the shortcut %1").arg(first));
    } else {
        openFile(first);
    }
    const QString program = QCoreApplication::applicationFilePath();
    for (int i = 1; i < paths.size(); ++i) {
        const QFileInfo info(paths[i]);
        if (info.isFile() && info.isReadable()) m_startProcess(program, {paths[i]});
    }
}

void CMainDlg::enableShellExtensions() {
    const QString entry = DesktopEntryPath();
    statusBar()->showMessage(
        EnableShellExtensions(QCoreApplication::applicationFilePath())
            ? QStringLiteral("Wrote the \"Open with Vorlith\" entry for PE files to %1").arg(entry)
            : QStringLiteral("Could not write the \"Open with Vorlith\" entry to %1").arg(entry));
}

void CMainDlg::disableShellExtensions() {
    const QString entry = DesktopEntryPath();
    // Checked before removing, so a failed removal can be told apart from an entry that never
    // existed.
    const bool existed = QFileInfo::exists(entry);
    statusBar()->showMessage(
        DisableShellExtensions() ? QStringLiteral("Removed the \"Open with Vorlith\" entry %1").arg(entry)
        : existed ? QStringLiteral("Could not remove the \"Open with Vorlith\" entry %1").arg(entry)
                  : QStringLiteral("There is no \"Open with Vorlith\" entry to remove (%1)").arg(entry));
}

void CMainDlg::about() {
    CAboutDlg dlg(this);
    ExecDialog(dlg);
}

PageWidget* CMainDlg::pageWidget() const {
    return qobject_cast<PageWidget*>(m_page);
}

bool CMainDlg::focusInPage() const {
    const QWidget* focus = QApplication::focusWidget();
    return m_page && focus && (focus == m_page || m_page->isAncestorOf(focus));
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape never end the window, and reach no page from here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Keys the page itself left unhandled are not sent back to it.
    if (focusInPage()) return QMainWindow::keyPressEvent(event);
    routeKey(event);
}

void CMainDlg::wheelEvent(QWheelEvent* event) {
    // The widget under the pointer decides: over the page the wheel takes its normal way; anywhere
    // else, such as over the buttons, it is forwarded to the page.
    const QWidget* under = childAt(mapFromGlobal(event->globalPosition().toPoint()));
    if (m_page && under && (under == m_page || m_page->isAncestorOf(under)))
        return QMainWindow::wheelEvent(event);
    routeWheel(event);
}

void CMainDlg::routeKey(QKeyEvent* event) {
    PageWidget* page = pageWidget();
    // m_routing keeps a key that reaches routeKey again during forwarding from being forwarded a
    // second time; with no page the event is left untouched.
    if (!page || m_routing) return;
    m_routing = true;
    page->forwardKey(event);
    m_routing = false;
    // Accepted after forwarding, so the key goes no further up.
    event->accept();
}

void CMainDlg::routeWheel(QWheelEvent* event) {
    PageWidget* page = pageWidget();
    if (!page || m_routing) return;
    m_routing = true;
    page->forwardWheel(event);
    m_routing = false;
    event->accept();
}

// Edit menu and Changes panel

void CMainDlg::buildChangesPanel() {
    m_changesDock = new QDockWidget(QStringLiteral("Changes"), this);
    m_changesDock->setObjectName(QStringLiteral("Changes"));
    m_changesModel = new ChangesModel(m_changesDock);
    m_changesView = new QTableView(m_changesDock);
    m_changesView->setModel(m_changesModel);
    // Rows are selected whole and cannot be edited; a click on one shows its offset in the hex
    // editor.
    m_changesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_changesView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_changesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_changesView->verticalHeader()->hide();
    m_changesView->horizontalHeader()->setStretchLastSection(true);
    m_changesDock->setWidget(m_changesView);
    addDockWidget(Qt::BottomDockWidgetArea, m_changesDock);
    // Hidden at first; the Edit menu's Changes action shows it.
    m_changesDock->hide();
    // Listing reads the file on disk; a burst of typing lists once.
    m_changesTimer = new QTimer(this);
    m_changesTimer->setSingleShot(true);
    m_changesTimer->setInterval(200);
    connect(m_changesTimer, &QTimer::timeout, this, &CMainDlg::refreshChanges);
    connect(m_changesDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Refreshing on show updates a list that went stale while it was hidden.
        if (visible) refreshChanges();
    });
    connect(m_changesView, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const qint64 offset = m_changesModel->offsetOfRow(index.row());
        // A negative offset marks a row with nothing to show in the hex editor.
        if (offset >= 0) showOffsetInHexEditor(quint64(offset));
    });
}

void CMainDlg::refreshChanges() {
    m_changesTimer->stop();
    // While the dock is hidden with a file open, the list is left as it is; with no file it is
    // emptied.
    if (!m_changesDock->isVisible() || !m_pe) {
        if (!m_pe) m_changesModel->setChanges(ChangeList());
        return;
    }
    m_changesModel->setChanges(DiffWithFile(*m_pe, m_fileName));
}

void CMainDlg::journalChanged() {
    updateEditActions();
    if (PageWidget* widget = pageWidget()) widget->imageChanged();
    // While the dock is visible the list waits for the timer; while it is hidden it refreshes once
    // shown.
    if (m_changesDock->isVisible()) m_changesTimer->start();
    // The rebuild runs after the current command returns, through the single-shot tree timer.
    m_treeTimer->start(0);
    const quint64 dropped = m_pe ? m_pe->GetJournal().DroppedSteps() : 0;
    // The message shows only when the count grows: going from 0 to 3 reports 3, and it stays quiet
    // while the count stays 3.
    if (dropped > m_droppedSteps) {
        statusBar()->showMessage(
            QStringLiteral("The undo history is full: the oldest %1 steps can no longer be undone")
                .arg(dropped));
        m_droppedSteps = dropped;
    }
}

void CMainDlg::updateEditActions() {
    const Journal* j = m_pe ? &m_pe->GetJournal() : nullptr;
    const bool canUndo = j && j->CanUndo();
    const bool canRedo = j && j->CanRedo();
    m_undoAction->setEnabled(canUndo);
    m_redoAction->setEnabled(canRedo);
    // A step's name may hold an ampersand, which would read as a mnemonic.
    auto named = [](const QString& verb, const std::string& name) {
        return verb + QLatin1Char(' ') +
               QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
    };
    m_undoAction->setText(canUndo ? named(QStringLiteral("&Undo"), j->UndoName()) : QStringLiteral("&Undo"));
    m_redoAction->setText(canRedo ? named(QStringLiteral("&Redo"), j->RedoName()) : QStringLiteral("&Redo"));
}

void CMainDlg::undo() {
    // Only a step actually undone rebuilds, with pageAnew set so the page reopens even when the
    // tree is unchanged.
    if (m_pe && m_pe->Undo()) syncTree(true);
}

void CMainDlg::redo() {
    if (m_pe && m_pe->Redo()) syncTree(true);
}

void CMainDlg::reopenPage() {
    // Pages read the image when they fill; a new page shows it as it is now,
    // set up as the user had the old one.
    const QVariant state = pageWidget() ? pageWidget()->viewState() : QVariant();
    selectionChanged();
    if (PageWidget* widget = pageWidget(); widget && state.isValid()) widget->restoreViewState(state);
}

void CMainDlg::showJump(const PageJump& jump) {
    if (!m_pe) return;
    const PageKind kind = PageKindOfJump(jump);
    // The first node of the jump's page kind is used; with none, the jump is ignored.
    for (int i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].page != kind) continue;
        // Selecting the item builds its page at once through currentItemChanged, so pageWidget
        // below is the new one; an item already current keeps its page.
        if (m_tree->currentItem() != m_items[i]) m_tree->setCurrentItem(m_items[i]);
        if (PageWidget* widget = pageWidget()) widget->showJump(jump);
        return;
    }
}

void CMainDlg::showOffsetInHexEditor(quint64 offset) {
    if (!m_pe) return;
    for (int i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].page != PageKind::HexEditor) continue;
        if (m_tree->currentItem() != m_items[i]) m_tree->setCurrentItem(m_items[i]);
        // The offset is applied only when the page built is a CHexEditorDlg.
        if (auto* hex = qobject_cast<CHexEditorDlg*>(m_page)) hex->page().goToOffset(offset);
        return;
    }
}

} // namespace vorlith
