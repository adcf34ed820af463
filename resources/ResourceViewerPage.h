// "Resource Viewer": the image's resources by type (the language level
// folded into its resource), the managed resources of a .NET assembly with
// the images inside its ".resources" sets, what the preview of each shows,
// and the save commands of its context menu.
#pragma once

#include "engine/Resources.h"
#include "kit/Page.h"
#include "tools/HexEditorPage.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <optional>
#include <vector>

namespace vorlith {

// Tree images of the viewer.
enum class ViewerImage {
    Folder,
    FolderOpen,
    Picture,
    Icon,
    Cursor,
    Menu,
    Dialog,
    StringTable,
    Accelerator,
    Version,
    ConfigurationFile,
    NetFolder,
    NetFolderOpen,
};
constexpr int kViewerImageCount = 13;

struct ViewerNode {
    enum Kind { Type, Resource, NetResources, Managed, SetImage };
    Kind kind = Type;
    int parent = -1;
    int row = 0;
    QString caption;
    ViewerImage image = ViewerImage::Folder;
    ViewerImage selectedImage = ViewerImage::Folder;
    // Resource: its data entry (the language listed last); Managed: its
    // length dword. kNowhere for none.
    Pos position = kNowhere;
    // Resource: every language's data entry, as (language ID, data entry).
    std::vector<std::pair<uint32_t, Pos>> languages;
    uint32_t setEntry = 0; // SetImage: the entry's number in its set
    std::vector<int> children;
};

enum class PreviewKind { None, Bitmap, Icon, Cursor, Text, Hex, DecodedImage };

// What the preview pane shows for a node. Pictures come as the bytes of a
// complete file (.bmp, .ico, .cur, or whatever image file a managed resource
// holds) for a decoder; text and hex as a range of the image.
struct Preview {
    PreviewKind kind = PreviewKind::None;
    QByteArray file;
    Pos start = 0;
    uint64_t size = 0;
    // The picture's size as its headers give it; invalid when they do not.
    QSize pictureSize;
};

// A context-menu entry.
struct ViewerCommand {
    int id;
    QString text;
};

// The save dialog of a command: title, filter (an empty pattern: all files),
// the name it proposes and the extension added to the name chosen.
struct SaveDialogPlan {
    QString title;
    QString filterName;
    QString filterPattern;
    QString presetName;
    QString extension;
};

class ResourceViewerPage;

// What the window says when a save command fails: the command's text and the reason.
QString ResourceViewerCommandFailure(const QString& command, const QString& why);

class ResourceViewerTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit ResourceViewerTreeModel(const ResourceViewerPage& page, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(int node) const;

  private:
    const ResourceViewerPage& m_page;
};

class ResourceViewerPage : public Page {
    Q_OBJECT
  public:
    // Context menu commands.
    static constexpr int kCmdSaveBitmap = 2000;
    static constexpr int kCmdExpandAll = 2001;
    static constexpr int kCmdCollapseAll = 2002;
    static constexpr int kCmdSaveRaw = 2003;
    static constexpr int kCmdSaveIcon = 2004;
    static constexpr int kCmdSaveCursor = 2005;
    static constexpr int kCmdSaveManaged = 2006;
    static constexpr int kCmdSaveSetImage = 2007;

    explicit ResourceViewerPage(PeFile& pe, QObject* parent = nullptr);

    // The tree is the page; previews are not grids.
    QList<QAbstractItemModel*> grids() override { return {}; }
    // One grid: Depth, Node and Preview ("bitmap 20x10", "icon 32x32",
    // "text 264 bytes", "hex 771 bytes", "image 24x16"; empty for none).
    void dumpTo(DumpSink& sink) override;

    ResourceViewerTreeModel* tree() { return &m_model; }
    const std::vector<ViewerNode>& nodes() const { return m_nodes; }
    int nodeCount() const { return int(m_nodes.size()); }
    const ViewerNode* node(int n) const;
    // Top-level nodes, in order.
    const std::vector<int>& topLevel() const { return m_top; }
    // The node of a type slot (kRtCursor, kRtBitmap, ...; 0 for ".NET
    // Resources"), -1 when the image has none.
    int slot(uint32_t type) const;
    // Captions joined by "/" from the top level down.
    QString path(int node) const;
    // The first node whose path is `path`, -1 when none.
    int findPath(const QString& path) const;

    Preview preview(int node) const;
    // "bitmap 20x10" and the like, as dump() prints.
    static QString describe(const Preview& preview);
    // Where a picture of `picture` pixels goes in a pane of `pane` pixels:
    // centred, or from the left or top edge where it does not fit.
    static QPoint pictureOrigin(QSize pane, QSize picture);

    // The preview pane's embedded hex editor.
    HexEditorPage* hexEditor() { return &m_hex; }
    // Shows `preview` in the hex editor when it is a hex preview, else
    // empties it.
    void showInHexEditor(const Preview& preview);
    // The bytes of a text preview, widened byte by byte.
    QString previewText(const Preview& preview) const;

    // The context menu of `node` (-1: no node), in menu order.
    QList<ViewerCommand> contextCommands(int node) const;
    // The dialog of a save command; nullopt for a command that saves nothing
    // here (a managed resource without position, say).
    std::optional<SaveDialogPlan> saveDialog(int node, int command) const;
    // The name chosen in the dialog with the command's extension added when
    // it does not end with it already.
    static QString withExtension(const QString& chosen, const SaveDialogPlan& plan);
    // Runs a save command to `path`. False, with the reason in `why`, when
    // it fails; a failure never leaves a partly written file at `path`.
    bool save(int node, int command, const QString& path, QString* why = nullptr) const;
    // The command the save menu offers first for `node` (0 when none).
    int saveCommand(int node) const;

  private:
    friend class ResourceViewerTreeModel;
    int addNode(ViewerNode node);
    void build();
    void addNetResources();
    void addSetImages(int managed);
    Pos setImage(int node, uint32_t* size, SerializedImageKind* kind) const;
    Preview pictureFile(PreviewKind kind, Status (*build)(const PeFile&, Pos, std::vector<uint8_t>&),
                        Pos entry) const;

    PeFile& m_pe;
    std::vector<ViewerNode> m_nodes;
    std::vector<int> m_top;
    // Type slots: the node of each type the pages treat apart.
    int m_slots[kRtManifest + 1];
    int m_net = -1;
    ResourceViewerTreeModel m_model;
    HexEditorPage m_hex;
};

// The page registry's maker.
std::unique_ptr<Page> MakeResourceViewerPage(const PageSource& source);

} // namespace vorlith
