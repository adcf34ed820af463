#include "resources/ResourceViewerPage.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Metadata.h"
#include "resources/ResourceDirPage.h"

#include <algorithm>

namespace vorlith {

namespace {

ViewerImage ImageOfType(uint32_t type) {
    switch (type) {
    case kRtCursor:
        return ViewerImage::Cursor;
    case kRtBitmap:
        return ViewerImage::Picture;
    case kRtIcon:
        return ViewerImage::Icon;
    case kRtMenu:
        return ViewerImage::Menu;
    case kRtDialog:
        return ViewerImage::Dialog;
    case kRtString:
        return ViewerImage::StringTable;
    case kRtAccelerator:
        return ViewerImage::Accelerator;
    case kRtVersion:
        return ViewerImage::Version;
    case kRtManifest:
        return ViewerImage::ConfigurationFile;
    default:
        return ViewerImage::Folder;
    }
}

bool IsSlotType(uint32_t type) {
    switch (type) {
    case kRtCursor:
    case kRtBitmap:
    case kRtIcon:
    case kRtMenu:
    case kRtDialog:
    case kRtString:
    case kRtAccelerator:
    case kRtVersion:
    case kRtManifest:
        return true;
    default:
        return false;
    }
}

// A width or height from a header: its magnitude (a negative height means
// rows stored top-down), at most 2^30.
int Dimension(int64_t v) {
    return int(std::min<int64_t>(v < 0 ? -v : v, int64_t(1) << 30));
}

// The size of an icon or cursor image (a PNG, or an image header whose
// height counts colour and mask).
QSize IconImageSize(const PeFile& pe, Pos p, uint64_t n) {
    uint32_t w = 0, h = 0;
    if (ReadPngSize(pe, p, n, w, h)) return QSize(Dimension(w), Dimension(h));
    DibHeader header;
    if (n < 12 || !ReadDibHeader(pe, p, header)) return QSize();
    return QSize(Dimension(header.width), Dimension(header.height / 2));
}

QSize BitmapSize(const PeFile& pe, Pos p, uint64_t n) {
    DibHeader header;
    if (n < 12 || !ReadDibHeader(pe, p, header)) return QSize();
    return QSize(Dimension(header.width), Dimension(header.height));
}

// The first image of an .ico file of n bytes at p.
QSize IcoFileSize(const PeFile& pe, Pos p, uint64_t n) {
    uint32_t size = 0, offset = 0;
    if (n < 22 || !pe.ReadU32(p + 14, size) || !pe.ReadU32(p + 18, offset) || offset > n || size > n - offset)
        return QSize();
    return IconImageSize(pe, p + offset, size);
}

// Any image file: PNG, BMP, GIF; an empty size for others.
QSize ImageFileSize(const PeFile& pe, Pos p, uint64_t n) {
    uint32_t w = 0, h = 0;
    if (ReadPngSize(pe, p, n, w, h)) return QSize(Dimension(w), Dimension(h));
    uint8_t head[10] = {};
    if (n >= 10 && pe.ReadBuffer(p, head, 10)) {
        if (head[0] == 'B' && head[1] == 'M' && n > 14) return BitmapSize(pe, p + 14, n - 14);
        if (std::equal(head, head + 4, "GIF8")) return QSize(head[6] | head[7] << 8, head[8] | head[9] << 8);
        if (head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0) return IcoFileSize(pe, p, n);
    }
    return QSize();
}

bool EndsWith(const QString& caption, const char* ending) {
    return caption.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
}

} // namespace

// --- tree model ---

ResourceViewerTreeModel::ResourceViewerTreeModel(const ResourceViewerPage& page, QObject* parent)
    : QAbstractItemModel(parent), m_page(page) {}

// Items carry their node number + 1.
QModelIndex ResourceViewerTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    const std::vector<int>* list = &m_page.m_top;
    if (parent.isValid()) {
        const int p = nodeOf(parent);
        if (p < 0) return QModelIndex();
        list = &m_page.m_nodes[size_t(p)].children;
    }
    if (row >= int(list->size())) return QModelIndex();
    return createIndex(row, 0, quintptr((*list)[size_t(row)] + 1));
}

QModelIndex ResourceViewerTreeModel::parent(const QModelIndex& child) const {
    const int node = nodeOf(child);
    return node < 0 ? QModelIndex() : indexOf(m_page.m_nodes[size_t(node)].parent);
}

int ResourceViewerTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(m_page.m_top.size());
    const int p = nodeOf(parent);
    return p < 0 ? 0 : int(m_page.m_nodes[size_t(p)].children.size());
}

int ResourceViewerTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

int ResourceViewerTreeModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return -1;
    const quintptr id = index.internalId();
    return id >= 1 && id <= m_page.m_nodes.size() ? int(id - 1) : -1;
}

QModelIndex ResourceViewerTreeModel::indexOf(int node) const {
    if (node < 0 || node >= m_page.nodeCount()) return QModelIndex();
    return createIndex(m_page.m_nodes[size_t(node)].row, 0, quintptr(node + 1));
}

QVariant ResourceViewerTreeModel::data(const QModelIndex& index, int role) const {
    const int node = nodeOf(index);
    if (node < 0) return QVariant();
    const ViewerNode& n = m_page.m_nodes[size_t(node)];
    switch (role) {
    case Qt::DisplayRole:
        return n.caption;
    case ResourceImageRole:
        return int(n.image);
    case ResourceSelectedImageRole:
        return int(n.selectedImage);
    case ResourceNodeRole:
        return node;
    default:
        return QVariant();
    }
}

Qt::ItemFlags ResourceViewerTreeModel::flags(const QModelIndex& index) const {
    return nodeOf(index) < 0 ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// --- page ---

ResourceViewerPage::ResourceViewerPage(PeFile& pe, QObject* parent)
    : Page(parent), m_pe(pe), m_model(*this, this), m_hex(pe, 0, 0, this) {
    std::fill(std::begin(m_slots), std::end(m_slots), -1);
    build();
}

int ResourceViewerPage::addNode(ViewerNode node) {
    const int n = int(m_nodes.size());
    std::vector<int>& siblings = node.parent < 0 ? m_top : m_nodes[size_t(node.parent)].children;
    node.row = int(siblings.size());
    siblings.push_back(n);
    m_nodes.push_back(std::move(node));
    return n;
}

void ResourceViewerPage::build() {
    const ResourceTree tree = WalkResourceTree(m_pe);
    if (tree.nodes.empty() || tree.nodes[0].position == kNowhere) return;
    const Pos root = tree.root;
    const std::vector<ResourceNode>& raw = tree.nodes;
    // In tree order a node's subtree runs up to the next node that is no
    // deeper than it.
    auto subtreeEnd = [&](size_t i) {
        size_t e = i + 1;
        while (e < raw.size() && raw[e].depth > raw[i].depth)
            ++e;
        return e;
    };
    for (size_t t = 1; t < raw.size();) {
        const size_t typeEnd = subtreeEnd(t);
        const ResourceNode& entry = raw[t];
        ViewerNode type;
        type.kind = ViewerNode::Type;
        const bool named = entry.name & 0x80000000u;
        const uint32_t id = entry.name & 0xFFFF;
        if (named) {
            type.caption = CutCaption(ResourceNameCaption(m_pe, root, entry.name));
        } else if (const char* name = GetResourceTypeName(id)) {
            type.caption = QLatin1String(name);
        } else {
            type.caption = QString::number(id);
        }
        type.image = ViewerImage::Folder;
        type.selectedImage = ViewerImage::FolderOpen;
        const int typeNode = addNode(std::move(type));
        if (!named && IsSlotType(id)) m_slots[id] = typeNode;
        const ViewerImage image = named ? ViewerImage::Folder : ImageOfType(id);
        // The resources: entries of the type's directory (depth 3).
        for (size_t r = t + 1; r < typeEnd;) {
            if (raw[r].depth < 3) { // the type's directory: its entries follow
                ++r;
                continue;
            }
            const size_t resourceEnd = subtreeEnd(r);
            if (raw[r].kind == ResourceNodeKind::Entry && raw[r].depth == 3) {
                ViewerNode res;
                res.kind = ViewerNode::Resource;
                res.parent = typeNode;
                res.caption = CutCaption(ResourceNameCaption(m_pe, root, raw[r].name));
                res.image = image;
                res.selectedImage = image == ViewerImage::Folder ? ViewerImage::FolderOpen : image;
                // The language level: every data entry below the resource's
                // directory; the last one is previewed and saved.
                for (size_t k = r + 1; k < resourceEnd; ++k)
                    if (raw[k].kind == ResourceNodeKind::DataEntry && raw[k].depth > 4)
                        res.languages.emplace_back(raw[size_t(raw[k].parent)].name, raw[k].position);
                if (!res.languages.empty()) res.position = res.languages.back().second;
                addNode(std::move(res));
            }
            r = resourceEnd;
        }
        t = typeEnd;
    }
    if (tree.complete) addNetResources();
}

void ResourceViewerPage::addNetResources() {
    if (!HasDotNetDirectory(m_pe)) return;
    const uint32_t rows = GetRowCount(m_pe, kManifestResourceTable);
    const Pos table = GetTableAddress(m_pe, kManifestResourceTable);
    const StructDesc desc = GetMetaTableDesc(kManifestResourceTable);
    if (rows == 0 || table == kNowhere || !desc) return;
    ViewerNode net;
    net.kind = ViewerNode::NetResources;
    net.caption = QStringLiteral(".NET Resources");
    net.image = ViewerImage::NetFolder;
    net.selectedImage = ViewerImage::NetFolderOpen;
    m_net = addNode(std::move(net));
    const Pos resources = GetDotNetResources(m_pe);
    // No more rows than the image can hold.
    const uint64_t rowSize = std::max<uint64_t>(GetStructSize(m_pe, table, desc), 1);
    const uint64_t room = table < m_pe.GetSize() ? (m_pe.GetSize() - table) / rowSize : 0;
    const uint32_t listed = uint32_t(std::min<uint64_t>(rows, room));
    for (uint32_t i = 0; i < listed; ++i) {
        uint64_t implementation = 0, name = 0, offset = 0;
        if (!ReadArrayValue(m_pe, table, i, desc, "Implementation", implementation) || implementation != 0 ||
            !ReadArrayValue(m_pe, table, i, desc, "Name", name))
            continue;
        ViewerNode managed;
        managed.kind = ViewerNode::Managed;
        managed.parent = m_net;
        if (resources != kNowhere && ReadArrayValue(m_pe, table, i, desc, "Offset", offset))
            managed.position = resources + offset;
        std::string text;
        ReadStringsEntry(m_pe, uint32_t(name), text, 260); // at most 259 bytes
        managed.caption = QString::fromLatin1(text.data(), qsizetype(text.size()));
        if (EndsWith(managed.caption, ".bmp")) {
            managed.image = managed.selectedImage = ViewerImage::Picture;
        } else if (EndsWith(managed.caption, ".ico")) {
            managed.image = managed.selectedImage = ViewerImage::Icon;
        } else {
            managed.image = ViewerImage::NetFolder;
            managed.selectedImage = ViewerImage::NetFolderOpen;
        }
        const bool set = EndsWith(managed.caption, ".resources") && managed.position != kNowhere;
        const int node = addNode(std::move(managed));
        if (set) addSetImages(node);
    }
}

void ResourceViewerPage::addSetImages(int managed) {
    const ResourceSet* opened = openSet(managed);
    if (!opened) return;
    const ResourceSet& set = *opened;
    for (uint32_t h = 0; h < set.GetResourceCount(); ++h) {
        std::u16string name;
        SerializedImageKind kind = SerializedImageKind::None;
        if (!set.GetResourceName(h, name) || set.GetResourceImage(h, nullptr, &kind) == kNowhere) continue;
        ViewerNode image;
        image.kind = ViewerNode::SetImage;
        image.parent = managed;
        image.caption = QString::fromUtf16(name.data(), qsizetype(name.size()));
        image.image = image.selectedImage =
            kind == SerializedImageKind::Icon ? ViewerImage::Icon : ViewerImage::Picture;
        image.setEntry = h;
        addNode(std::move(image));
    }
}

const ViewerNode* ResourceViewerPage::node(int n) const {
    return n >= 0 && n < nodeCount() ? &m_nodes[size_t(n)] : nullptr;
}

int ResourceViewerPage::slot(uint32_t type) const {
    if (type == 0) return m_net;
    return type <= kRtManifest ? m_slots[type] : -1;
}

QString ResourceViewerPage::path(int n) const {
    QStringList parts;
    for (const ViewerNode* v = node(n); v; v = node(v->parent))
        parts.prepend(v->caption);
    return parts.join(QLatin1Char('/'));
}

int ResourceViewerPage::findPath(const QString& p) const {
    for (int n = 0; n < nodeCount(); ++n)
        if (path(n) == p) return n;
    return -1;
}

const ResourceSet* ResourceViewerPage::openSet(int managed) const {
    const ViewerNode* v = node(managed);
    if (!v || v->kind != ViewerNode::Managed) return nullptr;
    // Reading a set's type table costs as much as the table is long: once
    // per set, not once per image listed in it.
    if (m_setsGeneration != m_pe.Generation()) {
        m_sets.clear();
        m_setsGeneration = m_pe.Generation();
    }
    auto [it, added] = m_sets.try_emplace(managed);
    if (added) {
        ResourceSet set;
        if (set.OpenResourceSet(m_pe, v->position)) it->second = std::move(set);
    }
    return it->second ? &*it->second : nullptr;
}

Pos ResourceViewerPage::setImage(int n, uint32_t* size, SerializedImageKind* kind) const {
    const ViewerNode* v = node(n);
    if (!v || v->kind != ViewerNode::SetImage) return kNowhere;
    const ResourceSet* set = openSet(v->parent);
    return set ? set->GetResourceImage(v->setEntry, size, kind) : kNowhere;
}

Preview ResourceViewerPage::pictureFile(PreviewKind kind, Result<ResourceFile> (*plan)(const PeFile&, Pos),
                                        Pos entry, bool buildFile) const {
    Preview p;
    const Result<ResourceFile> planned = plan(m_pe, entry);
    if (!planned) return p;
    const ResourceFile& file = *planned;
    uint32_t size = 0;
    const Pos data = GetResourceData(m_pe, entry, &size);
    p.kind = kind;
    if (buildFile) {
        p.file = QByteArray(reinterpret_cast<const char*>(file.head.data()), qsizetype(file.head.size()));
        p.file.append(reinterpret_cast<const char*>(m_pe.GetBuffer() + file.data), qsizetype(file.size));
    }
    p.start = data;
    p.size = size;
    if (kind == PreviewKind::Bitmap)
        p.pictureSize = BitmapSize(m_pe, data, size);
    else if (kind == PreviewKind::Icon)
        p.pictureSize = IconImageSize(m_pe, data, size);
    else
        p.pictureSize = IconImageSize(m_pe, data + 4, size - 4);
    return p;
}

Preview ResourceViewerPage::preview(int n, bool buildFile) const {
    Preview p;
    const ViewerNode* v = node(n);
    if (!v || v->parent < 0) return p;
    const int parent = v->parent;
    const ViewerNode* up = node(parent);
    if (v->kind == ViewerNode::Resource) {
        if (v->position == kNowhere) return p;
        if (parent == m_slots[kRtBitmap])
            return pictureFile(PreviewKind::Bitmap, PlanBitmapFile, v->position, buildFile);
        if (parent == m_slots[kRtIcon])
            return pictureFile(PreviewKind::Icon, PlanIconFile, v->position, buildFile);
        if (parent == m_slots[kRtCursor])
            return pictureFile(PreviewKind::Cursor, PlanCursorFile, v->position, buildFile);
        uint32_t size = 0;
        const Pos data = GetResourceData(m_pe, v->position, &size);
        if (data == kNowhere) return p;
        p.kind = parent == m_slots[kRtManifest] ? PreviewKind::Text : PreviewKind::Hex;
        p.start = data;
        p.size = size;
        return p;
    }
    if (v->kind == ViewerNode::Managed) {
        uint32_t size = 0;
        const Pos data = GetManagedResourceData(m_pe, v->position, &size);
        if (data == kNowhere) return p;
        p.start = data;
        p.size = size;
        if (EndsWith(v->caption, ".bmp") || EndsWith(v->caption, ".ico")) {
            const bool bitmap = EndsWith(v->caption, ".bmp");
            p.kind = bitmap ? PreviewKind::Bitmap : PreviewKind::Icon;
            if (buildFile)
                p.file = QByteArray(reinterpret_cast<const char*>(m_pe.GetBuffer() + data), qsizetype(size));
            p.pictureSize = bitmap ? (size > 14 ? BitmapSize(m_pe, data + 14, size - 14) : QSize())
                                   : IcoFileSize(m_pe, data, size);
        } else {
            p.kind = PreviewKind::Hex;
        }
        return p;
    }
    if (v->kind == ViewerNode::SetImage && up) {
        uint32_t size = 0;
        SerializedImageKind kind = SerializedImageKind::None;
        const Pos image = setImage(n, &size, &kind);
        if (image == kNowhere) return p;
        p.kind = kind == SerializedImageKind::Icon ? PreviewKind::Icon : PreviewKind::DecodedImage;
        if (buildFile)
            p.file = QByteArray(reinterpret_cast<const char*>(m_pe.GetBuffer() + image), qsizetype(size));
        p.start = image;
        p.size = size;
        p.pictureSize = kind == SerializedImageKind::Icon ? IcoFileSize(m_pe, image, size)
                                                          : ImageFileSize(m_pe, image, size);
        return p;
    }
    return p;
}

QString ResourceViewerPage::describe(const Preview& preview) {
    // A picture whose headers give no size is named without one.
    const QString size =
        preview.pictureSize.isValid()
            ? QStringLiteral(" %1x%2").arg(preview.pictureSize.width()).arg(preview.pictureSize.height())
            : QString();
    switch (preview.kind) {
    case PreviewKind::None:
        return QString();
    case PreviewKind::Bitmap:
        return QStringLiteral("bitmap") + size;
    case PreviewKind::Icon:
        return QStringLiteral("icon") + size;
    case PreviewKind::Cursor:
        return QStringLiteral("cursor") + size;
    case PreviewKind::Text:
        return QStringLiteral("text %1 bytes").arg(preview.size);
    case PreviewKind::Hex:
        return QStringLiteral("hex %1 bytes").arg(preview.size);
    case PreviewKind::DecodedImage:
        return preview.pictureSize.isEmpty() ? QStringLiteral("image %1 bytes").arg(preview.size)
                                             : QStringLiteral("image") + size;
    }
    return QString();
}

QPoint ResourceViewerPage::pictureOrigin(QSize pane, QSize picture) {
    const int x = pane.width() >= picture.width() ? pane.width() / 2 - picture.width() / 2 : 0;
    const int y = pane.height() >= picture.height() ? pane.height() / 2 - picture.height() / 2 : 0;
    return QPoint(x, y);
}

void ResourceViewerPage::showInHexEditor(const Preview& preview) {
    if (preview.kind == PreviewKind::Hex)
        m_hex.setData(m_pe, preview.start, preview.size);
    else
        m_hex.setData(m_pe, 0, 0);
}

QString ResourceViewerPage::previewText(const Preview& preview) const {
    if (preview.kind != PreviewKind::Text || !m_pe.IsInBuffer(preview.start, preview.size)) return QString();
    return QString::fromLatin1(reinterpret_cast<const char*>(m_pe.GetBuffer() + preview.start),
                               qsizetype(preview.size));
}

void ResourceViewerPage::dumpTo(DumpSink& sink) {
    sink.beginGrid({QStringLiteral("Depth"), QStringLiteral("Node"), QStringLiteral("Preview")});
    // Tree order: each node followed by its children.
    std::vector<std::pair<int, int>> stack; // node, depth
    for (auto it = m_top.rbegin(); it != m_top.rend(); ++it)
        stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        const auto [n, depth] = stack.back();
        stack.pop_back();
        if (sink.wantsRows())
            sink.addRow({QString::number(depth), m_nodes[size_t(n)].caption, describe(preview(n, false))});
        else
            sink.leaveOut(1);
        const std::vector<int>& children = m_nodes[size_t(n)].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(*it, depth + 1);
    }
    sink.endGrid();
}

SaveKind ResourceViewerPage::saveKind(int n) const {
    const ViewerNode* v = node(n);
    if (!v || v->parent < 0) return SaveKind::None;
    const ViewerNode* up = node(v->parent);
    if (v->parent == m_net) return SaveKind::Managed;
    if (up && up->parent >= 0 && up->parent == m_net) return SaveKind::SetImage;
    if (v->parent == m_slots[kRtBitmap]) return SaveKind::Bitmap;
    if (v->parent == m_slots[kRtIcon]) return SaveKind::Icon;
    if (v->parent == m_slots[kRtCursor]) return SaveKind::Cursor;
    return SaveKind::None;
}

bool ResourceViewerPage::offersSave(int n, SaveKind kind) const {
    const ViewerNode* v = node(n);
    if (!v || kind == SaveKind::None) return false;
    if (kind != SaveKind::Raw) return kind == saveKind(n);
    // Raw data of anything with a parent, except what lies under ".NET Resources".
    const ViewerNode* up = node(v->parent);
    const bool underNet =
        v->parent >= 0 && (v->parent == m_net || (up && up->parent >= 0 && up->parent == m_net));
    return v->parent >= 0 && !underNet;
}

QList<PageCommand> ResourceViewerPage::contextCommands(int n) {
    const auto saving = [this, n](SaveKind kind, const char* caption) {
        PageCommand c;
        c.caption = QString::fromLatin1(caption);
        c.enabled = [this, n, kind] { return offersSave(n, kind); };
        const std::optional<CommandInput> dialog = saveDialog(n, kind);
        if (dialog) c.input = *dialog;
        c.ready = [dialog] { return dialog.has_value(); };
        c.action = [this, n, kind](const QString& path, QString* why) { return save(n, kind, path, why); };
        return c;
    };
    const auto expanding = [this](bool expanded, const char* caption) {
        PageCommand c;
        c.caption = QString::fromLatin1(caption);
        c.action = [this, expanded](const QString&, QString*) {
            emit expandRequested(expanded);
            return true;
        };
        return c;
    };
    return {saving(SaveKind::Bitmap, "Save Bitmap"),
            saving(SaveKind::Icon, "Save Icon"),
            saving(SaveKind::Cursor, "Save Cursor"),
            saving(SaveKind::Managed, "Save Resource"),
            saving(SaveKind::SetImage, "Save Resource"),
            saving(SaveKind::Raw, "Save Resource (Raw Dump)"),
            expanding(true, "Expand All"),
            expanding(false, "Collapse All")};
}

std::optional<CommandInput> ResourceViewerPage::saveDialog(int n, SaveKind kind) const {
    const ViewerNode* v = node(n);
    if (!v) return std::nullopt;
    CommandInput dialog = CommandInput::Asking(CommandInput::SaveFile, QStringLiteral("Select File..."));
    dialog.filterName = QStringLiteral("All");
    // A picture file: its own filter, and its extension added to the name.
    const auto picture = [&dialog](const char* filterName, const char* extension) {
        dialog.filterName = QLatin1String(filterName);
        dialog.extension = QLatin1String(extension);
        dialog.filterPattern = QLatin1Char('*') + dialog.extension;
        return dialog;
    };
    switch (kind) {
    case SaveKind::Bitmap:
        return picture("Bitmap File", ".bmp");
    case SaveKind::Icon:
        return picture("Icon File", ".ico");
    case SaveKind::Cursor:
        return picture("Cursor File", ".cur");
    case SaveKind::Raw:
        return dialog;
    case SaveKind::Managed:
        if (v->position == kNowhere) return std::nullopt;
        dialog.proposedName = v->caption;
        return dialog;
    case SaveKind::SetImage: {
        SerializedImageKind image = SerializedImageKind::None;
        if (setImage(n, nullptr, &image) == kNowhere) return std::nullopt;
        dialog.proposedName = v->caption + (image == SerializedImageKind::Icon ? QStringLiteral(".ico")
                                                                               : QStringLiteral(".png"));
        return dialog;
    }
    case SaveKind::None:
        break;
    }
    return std::nullopt;
}

namespace {

bool Refuse(const char* reason, QString* why) {
    if (why) *why = QLatin1String(reason);
    return false;
}

} // namespace

Result<ResourceFile> (*ResourceViewerPage::planner(SaveKind kind))(const PeFile&, Pos) {
    switch (kind) {
    case SaveKind::Bitmap:
        return PlanBitmapFile;
    case SaveKind::Icon:
        return PlanIconFile;
    case SaveKind::Cursor:
        return PlanCursorFile;
    default:
        return PlanRawFile;
    }
}

std::optional<ResourceFile> ResourceViewerPage::saveFile(int n, SaveKind kind, QString* why) const {
    auto refuse = [why](const char* reason) {
        Refuse(reason, why);
        return std::nullopt;
    };
    const ViewerNode* v = node(n);
    if (!v) return refuse("no resource is selected");
    ResourceFile file;
    switch (kind) {
    case SaveKind::Bitmap:
    case SaveKind::Icon:
    case SaveKind::Cursor:
    case SaveKind::Raw: {
        if (v->kind != ViewerNode::Resource || v->position == kNowhere)
            return refuse("the resource has no data entry");
        Result<ResourceFile> planned = planner(kind)(m_pe, v->position);
        if (!Report(planned.status(), why)) return std::nullopt;
        return std::move(*planned);
    }
    case SaveKind::Managed: {
        uint32_t size = 0;
        file.data = GetManagedResourceData(m_pe, v->position, &size);
        if (file.data == kNowhere) return refuse("the managed resource does not lie in the file");
        file.size = size;
        return file;
    }
    case SaveKind::SetImage: {
        uint32_t size = 0;
        file.data = setImage(n, &size, nullptr);
        if (file.data == kNowhere) return refuse("the image cannot be found in its resource set");
        file.size = size;
        return file;
    }
    case SaveKind::None:
        break;
    }
    return refuse("the node has nothing to save");
}

bool ResourceViewerPage::save(int n, SaveKind kind, const QString& path, QString* why) const {
    const std::optional<ResourceFile> file = saveFile(n, kind, why);
    if (!file) return false;
    return Report(WriteFileSafely(path.toLocal8Bit().toStdString(), FilePieces(m_pe, *file)), why);
}

} // namespace vorlith
