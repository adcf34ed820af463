// "Resource Viewer": the image's resources by type (the language level
// folded into its resource), the managed resources of a .NET assembly with
// the images inside its ".resources" sets, what the preview of each shows,
// and the save commands of its context menu.
#pragma once

#include "engine/ResourceEdit.h"
#include "engine/Resources.h"
#include "kit/Page.h"
#include "kit/PageCommand.h"
#include "resources/ResourceViews.h"
#include "tools/HexEditorPage.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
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
    // Type and Resource: the entry's "Name" as stored.
    uint32_t nameField = 0;
    std::vector<int> children;
};

enum class PreviewKind { None, Bitmap, Icon, Cursor, Text, Hex, DecodedImage, Decoded };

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
    // Its bits per pixel (0: not given) and the format its bytes are in:
    // "BMP", "PNG", "ICO", "CUR", "GIF", "JPEG", "TIFF"; empty when unknown.
    int bitsPerPixel = 0;
    QString format;
    // A ".resources" set: its string entries (Name, Value); null for other
    // nodes and for a set without strings.
    std::shared_ptr<const DecodedGrid> strings;
    // Decoded: the view; Hex of data of a decoded type: why it did not decode.
    std::shared_ptr<const DecodedView> decoded;
    QString reason;
    // The language the preview shows.
    uint16_t language = 0;
};

// How big the preview pane draws a picture: shrunk to the pane when it is
// larger (never enlarged), or its own size times 1, 2 or 4.
enum class PictureZoom { Fit, Actual, Double, Quadruple };
constexpr PictureZoom kPictureZooms[] = {PictureZoom::Fit, PictureZoom::Actual, PictureZoom::Double,
                                         PictureZoom::Quadruple};
// "Fit", "100 %", "200 %", "400 %".
QString PictureZoomText(PictureZoom zoom);
// The size a picture of `picture` pixels is drawn at in a pane of `pane`
// pixels, keeping its proportions and at least one pixel each way; 0x0 for
// no picture.
QSize ZoomedPictureSize(QSize picture, QSize pane, PictureZoom zoom);

// What a save command of the viewer writes: a picture file made from the
// resource, its raw data, a managed resource or an image of a ".resources" set.
enum class SaveKind { None, Bitmap, Icon, Cursor, Raw, Managed, SetImage };

class ResourceViewerPage;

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
    // Makes the tree anew through `change`, telling the views.
    void reset(const std::function<void()>& change);

  private:
    const ResourceViewerPage& m_page;
};

class ResourceViewerPage : public Page {
    Q_OBJECT
  public:
    explicit ResourceViewerPage(PeFile& pe, QObject* parent = nullptr);

    // The tree is the page; previews are not grids.
    QList<QAbstractItemModel*> grids() override { return {}; }
    // One grid: Depth, Node and Preview ("bitmap 20x10", "icon 32x32",
    // "text 264 bytes", "hex 771 bytes", "image 24x16", "version 1.2.3.4";
    // empty for none); then the grids of every decoded view in tree order,
    // then the strings of every ".resources" set.
    void dumpTo(DumpSink& sink) override;
    // One line per decoded view ("PATH: SUMMARY", in the order of its
    // grids), and per resource of a decoded type that does not decode
    // ("PATH: not decoded: REASON"); then one per ".resources" set with
    // strings ("PATH: N strings"), whose grids follow those of the views.
    QStringList dumpNotes() override;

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

    // The preview of a node. Without `buildFile` a picture's file is left
    // unbuilt: its kind and size come from its headers alone (what a
    // listing shows).
    Preview preview(int node, bool buildFile = true) const;
    // The decoded view of a resource node in one of its languages (the
    // language the preview shows without one); null, with the reason in
    // `why`, when the node has none or its data does not decode.
    std::shared_ptr<const DecodedView> decodedView(int node, std::optional<uint16_t> language = {},
                                                   QString* why = nullptr) const;
    // "bitmap 20x10" and the like, as dump() prints.
    static QString describe(const Preview& preview);
    // The line under a picture: "32x32 pixels, 4 bits per pixel, ICO", each
    // part that the headers do not give left out; empty for no picture.
    static QString pictureInfo(const Preview& preview);
    // The string entries of the ".resources" set of a managed node as a
    // grid of Name and Value; null when it is no set or holds no strings.
    std::shared_ptr<const DecodedGrid> setStrings(int node) const;
    // Where a picture of `picture` pixels goes in a pane of `pane` pixels:
    // centred, or from the left or top edge where it does not fit.
    static QPoint pictureOrigin(QSize pane, QSize picture);

    // The preview pane's embedded hex editor.
    HexEditorPage* hexEditor() { return &m_hex; }
    // The image the page shows.
    PeFile* image() const { return &m_pe; }
    // Shows `preview` in the hex editor when it is a hex preview, else
    // empties it.
    void showInHexEditor(const Preview& preview);
    // The bytes of a text preview, widened byte by byte.
    QString previewText(const Preview& preview) const;

    // The context menu of `node` (-1: no node): its save item, "Save Resource
    // (Raw Dump)", "Expand All" and "Collapse All", as the node offers them.
    QList<PageCommand> contextCommands(int node);
    // The save item the menu offers first for `node` (None when none).
    SaveKind saveKind(int node) const;
    // Whether the menu of `node` offers saving it as `kind`.
    bool offersSave(int node, SaveKind kind) const;
    // The save dialog of saving `node` as `kind`; nullopt when there is
    // nothing to save here (a managed resource without position, say).
    std::optional<CommandInput> saveDialog(int node, SaveKind kind) const;
    // Saves `node` as `kind` to `path`. False, with the reason in `why`, when
    // it fails; a failure never leaves a partly written file at `path`.
    bool save(int node, SaveKind kind, const QString& path, QString* why = nullptr) const;
    // What saving `node` as `kind` would write, worked out without writing;
    // nullopt, with the reason in `why`, when it would fail.
    std::optional<ResourceFile> saveFile(int node, SaveKind kind, QString* why = nullptr) const;
    // The planner of saving a resource's data entry as `kind` (Bitmap, Icon,
    // Cursor; anything else: the raw data).
    static Result<ResourceFile> (*planner(SaveKind kind))(const PeFile&, Pos);

    // --- edits: each one all-or-nothing undo step, the tree made anew after it

    // The type and name of a Resource node as stored; false for other nodes.
    bool resourceNames(int node, ResourceName& type, ResourceName& name) const;
    // Asked before a signed file is changed: true when the user agrees that
    // its signature goes. Without it a signed file is refused.
    void setSignatureQuestion(std::function<bool()> ask) { m_askToDropSignature = std::move(ask); }
    bool replaceResource(int node, const QString& dataFile, QString* why = nullptr);
    // `answer` is "TYPE\nNAME\nLANGUAGE\nDATAFILE" as the add dialog gives it.
    bool addResource(const QString& answer, QString* why = nullptr);
    bool deleteResource(int node, QString* why = nullptr);
    bool replaceIconGroup(int node, const QString& icoFile, QString* why = nullptr);
    // An edit of the version view of `node` in `language`: a version
    // a.b.c.d or a string's value.
    bool setVersionCell(int node, uint16_t language, const VersionCell& cell, const QString& text,
                        QString* why = nullptr);
    // The type the add dialog proposes for `node`: that of its type folder.
    QString proposedType(int node) const;

  signals:
    // "Expand All" (true) or "Collapse All" (false) was chosen: the view
    // opens or closes its top-level nodes.
    void expandRequested(bool expanded);
    // An edit changed the resources: the tree was made anew.
    void resourcesChanged();

  private:
    friend class ResourceViewerTreeModel;
    int addNode(ViewerNode node);
    void build();
    void addNetResources();
    void addSetImages(int managed);
    Pos setImage(int node, uint32_t* size, SerializedImageKind* kind) const;
    // The set of a managed resource node, opened once per generation of the
    // image; null when it is no set that fits.
    const ResourceSet* openSet(int managed) const;
    Preview pictureFile(PreviewKind kind, Result<ResourceFile> (*plan)(const PeFile&, Pos), Pos entry,
                        bool buildFile) const;
    Preview pictureFile(PreviewKind kind, Result<std::vector<uint8_t>> (*build)(const PeFile&, Pos),
                        Pos entry) const;
    // Whether `node` lies in the ".NET Resources" branch.
    bool underNet(int node) const;
    // The type ID of a Resource node's type folder; nullopt for a named type.
    std::optional<uint32_t> typeIdOf(int node) const;
    // A member image of the group `group`: the data of ID `id` in the
    // group's language, or the one listed last.
    std::optional<Bytes> memberImage(int group, uint16_t language, uint16_t id) const;
    Pos dataEntryOf(const ViewerNode& v, std::optional<uint16_t> language) const;
    // Resource nodes with a decoded type, in tree order.
    std::vector<int> decodedNodes() const;
    // Managed nodes whose set holds strings, in tree order.
    std::vector<int> stringSetNodes() const;
    // Runs an edit of the resources with the options the signature allows;
    // the tree is made anew when it succeeded.
    bool edit(const std::function<Status(ResourceList&)>& change, QString* why);
    void rebuild();

    PeFile& m_pe;
    std::vector<ViewerNode> m_nodes;
    std::vector<int> m_top;
    // Type slots: the node of each type the pages treat apart.
    int m_slots[kRtManifest + 1];
    int m_net = -1;
    ResourceViewerTreeModel m_model;
    HexEditorPage m_hex;
    mutable std::unordered_map<int, std::optional<ResourceSet>> m_sets;
    mutable uint64_t m_setsGeneration = 0;
    std::function<bool()> m_askToDropSignature;
};

// The page registry's maker.
std::unique_ptr<Page> MakeResourceViewerPage(const PageSource& source);

} // namespace vorlith
