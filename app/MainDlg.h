// The main window: the node tree on the left, the page of the selected node
// on the right, and the file lifecycle (open, save, save as, close) with the
// prompts that protect unsaved changes.
#pragma once

#include "app/NodeTree.h"
#include "engine/PeFile.h"
#include "kit/PageJump.h"

#include <QHash>
#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QTreeWidget>
#include <functional>
#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QTableView;
class QTimer;
class QToolButton;

namespace vorlith {

class ChangesModel;
class PageWidget;

// The node tree. It does no keyboard processing of its own: arrow keys,
// characters and wheel turns go to the page through the main window.
class CNTTreeCtrl : public QTreeWidget {
    Q_OBJECT
  public:
    explicit CNTTreeCtrl(QWidget* parent = nullptr);

    // Item data roles: the node's index in the tree data and its images.
    static constexpr int NodeRole = Qt::UserRole;
    static constexpr int ImageRole = Qt::UserRole + 1;
    static constexpr int SelectedImageRole = Qt::UserRole + 2;

  signals:
    void keyForPage(QKeyEvent* event);
    void wheelForPage(QWheelEvent* event);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// The size of a first window on a screen whose available area is
// `available`: about 1280 x 800, never more than fits.
QSize FirstWindowSize(const QRect& available);

class CMainDlg : public QMainWindow {
    Q_OBJECT
  public:
    enum class Result { Done, Cancelled };
    // Starts another instance of the program on a file; the default runs
    // QProcess::startDetached with an argument list (no shell).
    using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
    using PageFactory =
        std::function<std::unique_ptr<QWidget>(const Node&, PeFile&, const QString&, QWidget*)>;

    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    // The file named last on the command line (`arguments` as from
    // QCoreApplication::arguments(), the program first), a shortcut resolved.
    void processCommandLine(const QStringList& arguments);
    // "Open": the open dialog, then openFile.
    void commandOpen();
    // Closes the current file (which may be cancelled), then opens `path`.
    bool openFile(const QString& path);
    Result save();
    Result saveAs();
    Result closeFile();
    // "Exit": closes the file and, unless that was cancelled, the window.
    void commandExit();
    // Dropped files: the first is opened here, every further one that can be
    // read by a new instance of the program.
    void openDroppedFiles(const QStringList& paths);
    void enableShellExtensions();
    void disableShellExtensions();
    void about();
    // "Undo"/"Redo" of the Edit menu: take back or do again the last step of
    // the journal, then show the tree and the current page anew.
    void undo();
    void redo();
    // Takes the hex editor to a file offset (a click in the Changes panel).
    void showOffsetInHexEditor(quint64 offset);
    // Selects the node that shows what a page asked for and shows it there.
    void showJump(const PageJump& jump);

    void setProcessStarter(ProcessStarter starter) { m_startProcess = std::move(starter); }
    void setPageFactory(PageFactory factory) { m_createPage = std::move(factory); }

    PeFile* peFile() const { return m_pe.get(); }
    QString currentFileName() const { return m_fileName; }
    CNTTreeCtrl* tree() const { return m_tree; }
    QWidget* currentPage() const { return m_page; }
    QToolButton* openButton() const { return m_openButton; }
    QToolButton* saveButton() const { return m_saveButton; }
    QLabel* dropHint() const { return m_dropHint; }
    // The item of node `index` of the current tree data.
    QTreeWidgetItem* itemOfNode(int index) const;
    const NodeTree& nodes() const { return m_nodes; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }
    QDockWidget* changesPanel() const { return m_changesDock; }
    QTableView* changesView() const { return m_changesView; }
    ChangesModel* changesModel() const { return m_changesModel; }
    // Lists the changes against the file on disk now (the panel does so
    // shortly after every change while it is shown).
    void refreshChanges();
    // Asks whether to reload the file when the mapped file under the image
    // was shortened or written by another program (PeFile::ChangedOnDisk);
    // asks once per open. Called when the file's folder entry changes.
    void checkFileOnDisk();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void buildMenus();
    enum class TreeStep { Previous, Next, First, Last };
    // Ctrl+Up, Ctrl+Down, Ctrl+Home, Ctrl+End: selects the node shown above,
    // below, first or last in the tree.
    void stepTree(TreeStep step);
    void buildTree();
    void fillTree(const QHash<QString, bool>& expandedByPath);
    // Builds the tree anew when the image's nodes changed. The selection
    // stays on the node with the same captions from the root, or else goes
    // to its nearest ancestor; its page is made anew when the selected node
    // changed, or set up as before when `pageAnew` asks for it.
    void syncTree(bool pageAnew);
    void selectionChanged();
    void destroyPage();
    bool openNow(const QString& path);
    bool writeImage(const QString& path);
    void setFileTitle();
    // The first window is about 1280 x 800 within the screen; later ones
    // come back where the last one closed.
    void placeWindow();
    void saveWindowPlace() const;
    // Where the file dialogs start: the open file's folder, else the last
    // folder a file was opened from or saved to.
    QString dialogFolder() const;
    void rememberFolder(const QString& path);
    void routeKey(QKeyEvent* event);
    void routeWheel(QWheelEvent* event);
    PageWidget* pageWidget() const;
    bool focusInPage() const;
    void buildChangesPanel();
    void journalChanged();
    void updateEditActions();
    // The current page made anew, set up as the user had it.
    void reopenPage();
    void watchFile();

    std::unique_ptr<PeFile> m_pe;
    QString m_fileName;
    NodeTree m_nodes;
    QList<QTreeWidgetItem*> m_items;
    QWidget* m_page = nullptr;
    QWidget* m_pageArea;
    CNTTreeCtrl* m_tree;
    QToolButton* m_openButton;
    QToolButton* m_saveButton;
    QLabel* m_dropHint;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QDockWidget* m_changesDock = nullptr;
    QTableView* m_changesView = nullptr;
    ChangesModel* m_changesModel = nullptr;
    QTimer* m_changesTimer = nullptr;
    QTimer* m_treeTimer = nullptr;
    quint64 m_droppedSteps = 0;
    bool m_exiting = false;
    QFileSystemWatcher* m_watcher = nullptr;
    bool m_reloadAsked = false;
    bool m_routing = false;
    ProcessStarter m_startProcess;
    PageFactory m_createPage;
};

} // namespace vorlith
