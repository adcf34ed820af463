/*
 * Turns a PE image's resource directory, the .NET manifest resources and the images inside
 * .resources sets into a flat vector of ViewerNode records linked by parent and child indexes.
 * ResourceViewerTreeModel exposes these nodes to Qt by storing node + 1 as each index's internal
 * id. For a node, preview() finds where its bytes lie and what kind they are, reading picture
 * headers for size, depth and format, and decodedView() decodes typed resources. Save commands
 * plan a file and write it. Edit commands change the resource list through EditResources, after
 * which rebuild() resets the model and emits resourcesChanged. Opened resource sets are cached
 * until the image's generation changes.
 */
#include "resources/ResourceViewerPage.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Metadata.h"
#include "resources/ResourceDirPage.h"

#include <QFile>
#include <algorithm>

namespace vorlith {

namespace {

// Only numbered types reach this function; build gives named types the plain folder.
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

// This is the same set of types that ImageOfType maps. These are the types whose type node is
// remembered in m_slots, indexed by type id.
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
    // For example, a header height of -32 gives 32. Anything above 2^30 is capped so the result
    // fits in an int.
    return int(std::min<int64_t>(v < 0 ? -v : v, int64_t(1) << 30));
}

// What a picture's headers say of it.
struct PictureFacts {
    // An invalid size means the headers gave none.
    QSize size;
    // 0 means the depth is unknown; pictureInfo leaves it out.
    int bits = 0;
    QString format;
};

// PNG data: its header chunk's size, and bit depth times the channels of its
// colour type.
std::optional<PictureFacts> PngFacts(const PeFile& pe, Pos p, uint64_t n) {
    uint32_t w = 0, h = 0;
    // nullopt, not empty facts, so callers can go on and try another format.
    if (!ReadPngSize(pe, p, n, w, h)) return std::nullopt;
    PictureFacts f{QSize(Dimension(w), Dimension(h)), 0, QStringLiteral("PNG")};
    uint8_t depthAndType[2] = {};
    // Bytes 24 and 25 are read as the header chunk's bit depth and colour type, so 26 bytes are
    // needed. Shorter data keeps the size with bits 0.
    if (n >= 26 && pe.ReadBuffer(p + 24, depthAndType, 2)) {
        static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
        // A colour type of 7 or more, or one whose table entry is 0, gives 0 channels and so 0
        // bits. Where the table gives 4 channels, a depth of 8 yields 32 bits.
        const int channels = depthAndType[1] < 7 ? kChannels[depthAndType[1]] : 0;
        f.bits = depthAndType[0] * channels;
    }
    return f;
}

// An image header: its size and bit count.
PictureFacts DibFacts(const PeFile& pe, Pos p, uint64_t n, bool iconHeight, const QString& format) {
    DibHeader header;
    // Data too short or unreadable still reports the format name, with no size and no depth.
    if (n < 12 || !ReadDibHeader(pe, p, header)) return PictureFacts{QSize(), 0, format};
    // An icon image's stored height covers the colour rows and the mask rows: a stored 64 gives 32
    // for a 32x32 icon.
    const int64_t height = iconHeight ? header.height / 2 : header.height;
    return PictureFacts{QSize(Dimension(header.width), Dimension(height)), header.bitCount, format};
}

// An icon or cursor image: a PNG, or an image header whose height counts
// colour and mask.
PictureFacts IconImageFacts(const PeFile& pe, Pos p, uint64_t n, const QString& format) {
    if (std::optional<PictureFacts> png = PngFacts(pe, p, n)) return *png;
    return DibFacts(pe, p, n, true, format);
}

// The first image of an .ico file of n bytes at p.
PictureFacts IcoFileFacts(const PeFile& pe, Pos p, uint64_t n) {
    uint32_t size = 0, offset = 0;
    // 22 bytes cover the 6-byte file header and the first 16-byte directory entry. Offset is
    // checked before `n - offset` is taken, so the subtraction cannot wrap, and an image running
    // past the n bytes is refused.
    if (n < 22 || !pe.ReadU32(p + 14, size) || !pe.ReadU32(p + 18, offset) || offset > n || size > n - offset)
        return PictureFacts{QSize(), 0, QStringLiteral("ICO")};
    return IconImageFacts(pe, p + offset, size, QStringLiteral("ICO"));
}

// A JPEG's frame header: its size, and sample precision times components.
// Segments are walked up to the first frame header, inside the n bytes.
std::optional<PictureFacts> JpegFacts(const PeFile& pe, Pos p, uint64_t n) {
    uint8_t soi[3] = {};
    // Data that does not start with FF D8 FF is not JPEG, and the caller tries other formats.
    if (n < 4 || !pe.ReadBuffer(p, soi, 3) || soi[0] != 0xFF || soi[1] != 0xD8 || soi[2] != 0xFF)
        return std::nullopt;
    PictureFacts f{QSize(), 0, QStringLiteral("JPEG")};
    // The walk starts at offset 2, right after the start marker. Each step needs the marker and
    // its 2-byte length to lie inside n.
    for (uint64_t at = 2; at + 4 <= n;) {
        uint8_t m[4] = {};
        // A byte that is not FF where a marker should be ends the walk. The format stays JPEG,
        // with no size.
        if (!pe.ReadBuffer(p + at, m, 4) || m[0] != 0xFF) break;
        if (m[1] == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // The big-endian length counts its own two bytes but not the marker, so the next marker
        // lies at at + 2 + length: at 2 with length 16, the next one is at 20.
        const uint32_t length = uint32_t(m[2]) << 8 | m[3];
        // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
        const bool frame = m[1] >= 0xC0 && m[1] <= 0xCF && m[1] != 0xC4 && m[1] != 0xC8 && m[1] != 0xCC;
        uint8_t sof[6] = {};
        // After the length come the precision, the height (2 bytes), the width (2 bytes) and the
        // component count; precision 8 with 3 components gives 24 bits.
        if (frame && length >= 8 && at + 4 + 6 <= n && pe.ReadBuffer(p + at + 4, sof, 6)) {
            f.size = QSize(sof[3] << 8 | sof[4], sof[1] << 8 | sof[2]);
            f.bits = sof[0] * sof[5];
            break;
        }
        // A length under 2 cannot even count its own bytes, so the walk stops.
        if (m[1] == 0xDA || length < 2) break; // the scan: no frame header before it
        at += 2 + length;
    }
    return f;
}

// Any image file: PNG, BMP, GIF, JPEG, ICO or TIFF; nothing known for others.
PictureFacts ImageFileFacts(const PeFile& pe, Pos p, uint64_t n) {
    // PNG and JPEG are checked first, because each reads its own signature. The fixed 11-byte
    // header checks below need at least that many bytes.
    if (std::optional<PictureFacts> png = PngFacts(pe, p, n)) return *png;
    if (std::optional<PictureFacts> jpeg = JpegFacts(pe, p, n)) return *jpeg;
    uint8_t head[11] = {};
    if (n >= 11 && pe.ReadBuffer(p, head, 11)) {
        // The 14-byte bitmap file header is skipped; the image header follows it.
        if (head[0] == 'B' && head[1] == 'M' && n > 14)
            return DibFacts(pe, p + 14, n - 14, false, QStringLiteral("BMP"));
        // A global colour table gives the bits of its entries' indexes.
        if (std::equal(head, head + 4, "GIF8"))
            return PictureFacts{QSize(head[6] | head[7] << 8, head[8] | head[9] << 8),
                                (head[10] & 0x80) ? (head[10] & 0x07) + 1 : 0, QStringLiteral("GIF")};
        // An icon file header is 00 00 01 00; its first image is measured.
        if (head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0) return IcoFileFacts(pe, p, n);
        if ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
            (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42))
            return PictureFacts{QSize(), 0, QStringLiteral("TIFF")};
    }
    // Empty facts: no size, 0 bits and no format.
    return PictureFacts{};
}

void SetFacts(Preview& p, const PictureFacts& f) {
    p.pictureSize = f.size;
    p.bitsPerPixel = f.bits;
    p.format = f.format;
}

// The extension of an image file by its first bytes: PNG, BMP, GIF, JPEG,
// TIFF or ICO; an icon's data without a known signature is taken as .ico,
// anything else as .bin.
QString ImageFileExtension(const PeFile& pe, Pos p, uint64_t n, SerializedImageKind kind) {
    uint8_t h[8] = {};
    // Up to 8 bytes are read, but 4 suffice. With 4 to 7 bytes, the unread ones stay 0 and cannot
    // match a longer signature.
    const bool read = n >= 4 && pe.ReadBuffer(p, h, std::min<uint64_t>(n, 8));
    if (read) {
        if (IsPngData(pe, p, n)) return QStringLiteral(".png");
        if (h[0] == 'B' && h[1] == 'M') return QStringLiteral(".bmp");
        if (h[0] == 'G' && h[1] == 'I' && h[2] == 'F' && h[3] == '8') return QStringLiteral(".gif");
        if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return QStringLiteral(".jpg");
        if ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
            (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42))
            return QStringLiteral(".tif");
        if (h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0) return QStringLiteral(".ico");
    }
    // Reached when the read failed or no signature matched.
    return kind == SerializedImageKind::Icon ? QStringLiteral(".ico") : QStringLiteral(".bin");
}

// A string value longer than this is cut for its cell.
constexpr size_t kMaxSetStringBytes = 4096;

bool EndsWith(const QString& caption, const char* ending) {
    // Case-insensitive, so "Logo.BMP" matches ".bmp".
    return caption.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
}

} // namespace

// --- tree model ---

ResourceViewerTreeModel::ResourceViewerTreeModel(const ResourceViewerPage& page, QObject* parent)
    : QAbstractItemModel(parent), m_page(page) {}

// Items carry their node number + 1.
QModelIndex ResourceViewerTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    // Top-level rows come from m_top; the rows under an item come from its node's children.
    const std::vector<int>* list = &m_page.m_top;
    if (parent.isValid()) {
        const int p = nodeOf(parent);
        if (p < 0) return QModelIndex();
        list = &m_page.m_nodes[size_t(p)].children;
    }
    if (row >= int(list->size())) return QModelIndex();
    // Storing node + 1 keeps id 0 free, so node 0 never looks like an empty id.
    return createIndex(row, 0, quintptr((*list)[size_t(row)] + 1));
}

QModelIndex ResourceViewerTreeModel::parent(const QModelIndex& child) const {
    const int node = nodeOf(child);
    // A top-level node's parent is -1, and indexOf(-1) is the invalid root index.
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
    // Indexes of another model, and ids outside 1..node count, give -1. This also covers an index
    // kept from before a rebuild shrank the node list.
    if (!index.isValid() || index.model() != this) return -1;
    const quintptr id = index.internalId();
    return id >= 1 && id <= m_page.m_nodes.size() ? int(id - 1) : -1;
}

void ResourceViewerTreeModel::reset(const std::function<void()>& change) {
    beginResetModel();
    // The change runs between begin and end, so attached views never see the vectors half rebuilt.
    change();
    endResetModel();
}

QModelIndex ResourceViewerTreeModel::indexOf(int node) const {
    if (node < 0 || node >= m_page.nodeCount()) return QModelIndex();
    // The row stored by addNode is the node's place among its siblings, which is what Qt expects
    // of createIndex.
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
    // Every real node is selectable but not editable; invalid indexes get no flags.
    return nodeOf(index) < 0 ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// --- page ---

ResourceViewerPage::ResourceViewerPage(PeFile& pe, QObject* parent)
    : Page(parent), m_pe(pe), m_model(*this, this), m_hex(pe, 0, 0, this) {
    // -1 in a slot means no node exists yet for that numbered type.
    std::fill(std::begin(m_slots), std::end(m_slots), -1);
    build();
}

int ResourceViewerPage::addNode(ViewerNode node) {
    const int n = int(m_nodes.size());
    // The parent must already be in m_nodes. The node's row is its place among its siblings.
    std::vector<int>& siblings = node.parent < 0 ? m_top : m_nodes[size_t(node.parent)].children;
    node.row = int(siblings.size());
    // The sibling list is appended before the node is pushed, because `siblings` may refer into
    // m_nodes, and that push can reallocate the vector and leave the reference dangling.
    siblings.push_back(n);
    m_nodes.push_back(std::move(node));
    return n;
}

void ResourceViewerPage::build() {
    const ResourceTree tree = WalkResourceTree(m_pe);
    // An empty walk, or a root with no position, leaves the tree empty; .NET resources are then
    // not listed either.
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
    // raw[0] is the root. Each subtree starting at t is one type entry, and t jumps from one
    // type's subtree to the next.
    for (size_t t = 1; t < raw.size();) {
        const size_t typeEnd = subtreeEnd(t);
        const ResourceNode& entry = raw[t];
        ViewerNode type;
        type.kind = ViewerNode::Type;
        // With the high bit set, the field points to a name; otherwise its low 16 bits are the
        // numeric id.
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
        type.nameField = entry.name;
        const int typeNode = addNode(std::move(type));
        // Only numbered types of the slot set are remembered. If the same id occurs twice, the
        // later type node wins.
        if (!named && IsSlotType(id)) m_slots[id] = typeNode;
        const ViewerImage image = named ? ViewerImage::Folder : ImageOfType(id);
        // The resources: entries of the type's directory (depth 3).
        for (size_t r = t + 1; r < typeEnd;) {
            if (raw[r].depth < 3) { // the type's directory: its entries follow
                ++r;
                continue;
            }
            const size_t resourceEnd = subtreeEnd(r);
            // Only Entry records at depth 3 become resource nodes; anything else at that level is
            // skipped with its whole subtree.
            if (raw[r].kind == ResourceNodeKind::Entry && raw[r].depth == 3) {
                ViewerNode res;
                res.kind = ViewerNode::Resource;
                res.parent = typeNode;
                res.caption = CutCaption(ResourceNameCaption(m_pe, root, raw[r].name));
                res.nameField = raw[r].name;
                res.image = image;
                res.selectedImage = image == ViewerImage::Folder ? ViewerImage::FolderOpen : image;
                // The language level: every data entry below the resource's
                // directory; the last one is previewed and saved.
                for (size_t k = r + 1; k < resourceEnd; ++k)
                    if (raw[k].kind == ResourceNodeKind::DataEntry && raw[k].depth > 4)
                        res.languages.emplace_back(raw[size_t(raw[k].parent)].name, raw[k].position);
                // The default position is the last language. A resource with none keeps its
                // default position, and preview returns nothing for kNowhere.
                if (!res.languages.empty()) res.position = res.languages.back().second;
                addNode(std::move(res));
            }
            r = resourceEnd;
        }
        t = typeEnd;
    }
    // .NET resources are read only when the native tree was walked to its end.
    if (tree.complete) addNetResources();
}

void ResourceViewerPage::addNetResources() {
    if (!HasDotNetDirectory(m_pe)) return;
    const uint32_t rows = GetRowCount(m_pe, kManifestResourceTable);
    const Pos table = GetTableAddress(m_pe, kManifestResourceTable);
    const StructDesc desc = GetMetaTableDesc(kManifestResourceTable);
    // A table with no rows, no address or no description adds no ".NET Resources" node at all.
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
    // For example, 1000 claimed rows of 12 bytes with 120 bytes left in the image list only 10.
    const uint32_t listed = uint32_t(std::min<uint64_t>(rows, room));
    for (uint32_t i = 0; i < listed; ++i) {
        uint64_t implementation = 0, name = 0, offset = 0;
        // A row whose Implementation is not 0 is skipped, as is a row whose Name cannot be read;
        // only the remaining rows are listed.
        if (!ReadArrayValue(m_pe, table, i, desc, "Implementation", implementation) || implementation != 0 ||
            !ReadArrayValue(m_pe, table, i, desc, "Name", name))
            continue;
        ViewerNode managed;
        managed.kind = ViewerNode::Managed;
        managed.parent = m_net;
        // Without the resources directory or a readable offset, the node keeps its default
        // position. It then cannot be saved as Managed, nor opened as a set.
        if (resources != kNowhere && ReadArrayValue(m_pe, table, i, desc, "Offset", offset))
            managed.position = resources + offset;
        std::string text;
        ReadStringsEntry(m_pe, uint32_t(name), text, 260); // at most 259 bytes
        // The name bytes are taken as Latin-1.
        managed.caption = QString::fromLatin1(text.data(), qsizetype(text.size()));
        if (EndsWith(managed.caption, ".bmp")) {
            managed.image = managed.selectedImage = ViewerImage::Picture;
        } else if (EndsWith(managed.caption, ".ico")) {
            managed.image = managed.selectedImage = ViewerImage::Icon;
        } else {
            managed.image = ViewerImage::NetFolder;
            managed.selectedImage = ViewerImage::NetFolderOpen;
        }
        // Decided before the node is moved into the list. A set without a position is not opened.
        const bool set = EndsWith(managed.caption, ".resources") && managed.position != kNowhere;
        const int node = addNode(std::move(managed));
        if (set) addSetImages(node);
    }
}

void ResourceViewerPage::addSetImages(int managed) {
    const ResourceSet* opened = openSet(managed);
    if (!opened) return;
    const ResourceSet& set = *opened;
    // Each entry that has a name and an image becomes a child; setEntry keeps its index in the set
    // so the image can be found again.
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
    // Out-of-range numbers, including -1, give null; this is what ends every walk up the parents.
    return n >= 0 && n < nodeCount() ? &m_nodes[size_t(n)] : nullptr;
}

int ResourceViewerPage::slot(uint32_t type) const {
    // Type 0 stands for the ".NET Resources" node; ids above kRtManifest have no slot.
    if (type == 0) return m_net;
    return type <= kRtManifest ? m_slots[type] : -1;
}

QString ResourceViewerPage::path(int n) const {
    QStringList parts;
    // Captions are collected from the node up to its top ancestor and joined top-down, e.g. a
    // resource "1" under type "ICON" gives "ICON/1".
    for (const ViewerNode* v = node(n); v; v = node(v->parent))
        parts.prepend(v->caption);
    return parts.join(QLatin1Char('/'));
}

int ResourceViewerPage::findPath(const QString& p) const {
    // A linear search that rebuilds each node's path. When two nodes have the same path, the lower
    // node number is returned.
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
    // A set that fails to open is also cached, as an empty entry, so it is not tried again until
    // the image's generation changes.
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
    // The image is looked up through the parent's cached set.
    return set ? set->GetResourceImage(v->setEntry, size, kind) : kNowhere;
}

Preview ResourceViewerPage::pictureFile(PreviewKind kind, Result<ResourceFile> (*plan)(const PeFile&, Pos),
                                        Pos entry, bool buildFile) const {
    Preview p;
    // A failed plan returns a Preview with kind None.
    const Result<ResourceFile> planned = plan(m_pe, entry);
    if (!planned) return p;
    const ResourceFile& file = *planned;
    uint32_t size = 0;
    const Pos data = GetResourceData(m_pe, entry, &size);
    p.kind = kind;
    // With buildFile false, as in the dump, no bytes are copied; only the position and facts are
    // filled in. The file is the planned head followed by the resource's own bytes.
    if (buildFile) {
        p.file = QByteArray(reinterpret_cast<const char*>(file.head.data()), qsizetype(file.head.size()));
        p.file.append(reinterpret_cast<const char*>(m_pe.GetBuffer() + file.data), qsizetype(file.size));
    }
    // start and size describe the raw resource data, not the built file.
    p.start = data;
    p.size = size;
    if (kind == PreviewKind::Bitmap)
        SetFacts(p, DibFacts(m_pe, data, size, false, QStringLiteral("BMP")));
    else if (kind == PreviewKind::Icon)
        SetFacts(p, IconImageFacts(m_pe, data, size, QStringLiteral("ICO")));
    else if (size >= 4) // behind the hotspot
        SetFacts(p, IconImageFacts(m_pe, data + 4, size - 4, QStringLiteral("CUR")));
    return p;
}

Preview ResourceViewerPage::preview(int n, bool buildFile) const {
    Preview p;
    const ViewerNode* v = node(n);
    // Nodes without a parent (the type nodes and ".NET Resources") have no preview.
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
        // Manifests are shown as text; every other non-picture resource is shown as hex unless a
        // decoded view succeeds below.
        p.kind = parent == m_slots[kRtManifest] ? PreviewKind::Text : PreviewKind::Hex;
        p.start = data;
        p.size = size;
        // The language shown is the last one, the same entry that v->position points to.
        if (!v->languages.empty()) p.language = uint16_t(v->languages.back().first);
        if (const std::optional<uint32_t> type = typeIdOf(n); type && HasDecodedView(*type)) {
            // When decoding fails the kind stays Hex, and p.reason carries why; the pane shows
            // that reason above the bytes.
            p.decoded = decodedView(n, std::nullopt, &p.reason);
            if (p.decoded) p.kind = PreviewKind::Decoded;
        }
        return p;
    }
    if (v->kind == ViewerNode::Managed) {
        uint32_t size = 0;
        const Pos data = GetManagedResourceData(m_pe, v->position, &size);
        if (data == kNowhere) return p;
        p.start = data;
        p.size = size;
        // For .bmp and .ico, the kind is chosen by the caption's ending alone; the bytes are not
        // checked.
        if (EndsWith(v->caption, ".bmp") || EndsWith(v->caption, ".ico")) {
            const bool bitmap = EndsWith(v->caption, ".bmp");
            p.kind = bitmap ? PreviewKind::Bitmap : PreviewKind::Icon;
            if (buildFile)
                p.file = QByteArray(reinterpret_cast<const char*>(m_pe.GetBuffer() + data), qsizetype(size));
            // A .bmp of 14 bytes or fewer has no image header after its file header, so only the
            // format is given.
            if (!bitmap)
                SetFacts(p, IcoFileFacts(m_pe, data, size));
            else if (size > 14)
                SetFacts(p, DibFacts(m_pe, data + 14, size - 14, false, QStringLiteral("BMP")));
            else
                p.format = QStringLiteral("BMP");
        } else {
            p.kind = PreviewKind::Hex;
            // A .resources set shows its string entries above the bytes; a set without strings
            // gets null.
            if (EndsWith(v->caption, ".resources")) p.strings = setStrings(n);
        }
        return p;
    }
    if (v->kind == ViewerNode::SetImage && up) {
        uint32_t size = 0;
        SerializedImageKind kind = SerializedImageKind::None;
        const Pos image = setImage(n, &size, &kind);
        if (image == kNowhere) return p;
        // Non-icon images are kept as whatever file format their bytes are in, and ImageFileFacts
        // reads that format.
        p.kind = kind == SerializedImageKind::Icon ? PreviewKind::Icon : PreviewKind::DecodedImage;
        if (buildFile)
            p.file = QByteArray(reinterpret_cast<const char*>(m_pe.GetBuffer() + image), qsizetype(size));
        p.start = image;
        p.size = size;
        SetFacts(p, kind == SerializedImageKind::Icon ? IcoFileFacts(m_pe, image, size)
                                                      : ImageFileFacts(m_pe, image, size));
        return p;
    }
    return p;
}

// A one-line summary used in the dump, for example "icon 32x32", "hex 120 bytes", or "image 900
// bytes" for an image whose size is unknown.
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
    case PreviewKind::Decoded:
        return preview.decoded ? preview.decoded->summary : QString();
    }
    return QString();
}

// Only picture kinds get an info line, for example "32x32 pixels, 32 bits per pixel, ICO". Unknown
// parts are left out, and an empty list gives an empty string.
QString ResourceViewerPage::pictureInfo(const Preview& preview) {
    switch (preview.kind) {
    case PreviewKind::Bitmap:
    case PreviewKind::Icon:
    case PreviewKind::Cursor:
    case PreviewKind::DecodedImage:
        break;
    default:
        return QString();
    }
    QStringList parts;
    if (!preview.pictureSize.isEmpty())
        parts << QStringLiteral("%1x%2 pixels")
                     .arg(preview.pictureSize.width())
                     .arg(preview.pictureSize.height());
    if (preview.bitsPerPixel > 0)
        parts << (preview.bitsPerPixel == 1 ? QStringLiteral("1 bit per pixel")
                                            : QStringLiteral("%1 bits per pixel").arg(preview.bitsPerPixel));
    if (!preview.format.isEmpty()) parts << preview.format;
    return parts.join(QStringLiteral(", "));
}

QString PictureZoomText(PictureZoom zoom) {
    switch (zoom) {
    case PictureZoom::Fit:
        return QStringLiteral("Fit");
    case PictureZoom::Actual:
        return QStringLiteral("100 %");
    case PictureZoom::Double:
        return QStringLiteral("200 %");
    case PictureZoom::Quadruple:
        return QStringLiteral("400 %");
    }
    return QString();
}

QSize ZoomedPictureSize(QSize picture, QSize pane, PictureZoom zoom) {
    // An empty picture has nothing to show, whatever the zoom.
    if (picture.isEmpty()) return QSize(0, 0);
    switch (zoom) {
    case PictureZoom::Fit:
        // Fit never enlarges: a picture that already fits is shown at its own size.
        if (picture.width() <= pane.width() && picture.height() <= pane.height()) return picture;
        // Shrinks keeping the aspect ratio: 400x200 into 100x100 gives 100x50. Both expandedTo
        // calls keep at least 1 pixel, so a 1000x1 picture, which scales to 100x0, is shown as
        // 100x1, and a zero-sized pane is treated as 1x1.
        return picture.scaled(pane.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    case PictureZoom::Actual:
        return picture;
    case PictureZoom::Double:
        return picture * 2;
    case PictureZoom::Quadruple:
        return picture * 4;
    }
    return picture;
}

// Centres the picture on each axis where it fits, and starts at 0 where it does not. A 100x50
// picture in a 300x200 pane starts at (100, 75).
QPoint ResourceViewerPage::pictureOrigin(QSize pane, QSize picture) {
    const int x = pane.width() >= picture.width() ? pane.width() / 2 - picture.width() / 2 : 0;
    const int y = pane.height() >= picture.height() ? pane.height() / 2 - picture.height() / 2 : 0;
    return QPoint(x, y);
}

void ResourceViewerPage::showInHexEditor(const Preview& preview) {
    // Only Hex previews reach the editor; every other kind empties it to a zero-length range.
    if (preview.kind == PreviewKind::Hex)
        m_hex.setData(m_pe, preview.start, preview.size);
    else
        m_hex.setData(m_pe, 0, 0);
}

QString ResourceViewerPage::previewText(const Preview& preview) const {
    // Text outside the buffer gives an empty string. The bytes are read as Latin-1.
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
    // After the tree, one grid per decoded view, then one grid per string set.
    for (int n : decodedNodes()) {
        const std::shared_ptr<const DecodedView> view = decodedView(n);
        if (!view) continue;
        for (const DecodedGrid& g : view->grids) {
            sink.beginGrid(g.titles);
            for (const QStringList& row : g.rows) {
                if (!sink.wantsRows()) {
                    sink.leaveOut(1);
                    continue;
                }
                sink.addRow(row);
            }
            sink.endGrid();
        }
    }
    for (int n : stringSetNodes()) {
        // stringSetNodes returned only nodes whose strings exist, so this second build is not null
        // either.
        const std::shared_ptr<const DecodedGrid> strings = setStrings(n);
        sink.beginGrid(strings->titles);
        for (const QStringList& row : strings->rows) {
            if (!sink.wantsRows()) {
                sink.leaveOut(1);
                continue;
            }
            sink.addRow(row);
        }
        sink.endGrid();
    }
}

// Builds a new two-column grid on each call. Entries without a name or a string value are skipped,
// and values are cut at kMaxSetStringBytes and read as UTF-8. A set with no string rows, for
// example one holding only images, gives null.
std::shared_ptr<const DecodedGrid> ResourceViewerPage::setStrings(int n) const {
    const ResourceSet* set = openSet(n);
    if (!set) return nullptr;
    auto grid = std::make_shared<DecodedGrid>();
    grid->titles = QStringList{QStringLiteral("Name"), QStringLiteral("Value")};
    for (uint32_t i = 0; i < set->GetResourceCount(); ++i) {
        std::u16string name;
        std::string value;
        if (!set->GetResourceName(i, name) || !set->GetResourceString(i, value, kMaxSetStringBytes)) continue;
        const std::u16string text = QString::fromUtf8(value.data(), qsizetype(value.size())).toStdU16String();
        grid->rows << QStringList{CellText(name), CellText(text)};
    }
    if (grid->rows.isEmpty()) return nullptr;
    return grid;
}

std::vector<int> ResourceViewerPage::stringSetNodes() const {
    std::vector<int> out;
    // Only the direct children of ".NET Resources" are checked, and only those whose strings grid
    // is not null are kept.
    if (const ViewerNode* net = node(m_net))
        for (int n : net->children)
            if (EndsWith(m_nodes[size_t(n)].caption, ".resources") && setStrings(n)) out.push_back(n);
    return out;
}

std::vector<int> ResourceViewerPage::decodedNodes() const {
    std::vector<int> out;
    // The same depth-first order as the dump, keeping the resources that have a decoded view.
    std::vector<int> stack(m_top.rbegin(), m_top.rend());
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        if (const std::optional<uint32_t> type = typeIdOf(n); type && HasDecodedView(*type)) out.push_back(n);
        const std::vector<int>& children = m_nodes[size_t(n)].children;
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

QStringList ResourceViewerPage::dumpNotes() {
    QStringList notes;
    for (int n : decodedNodes()) {
        QString why;
        // One note per decoded resource: its summary, or the reason it did not decode.
        if (const std::shared_ptr<const DecodedView> view = decodedView(n, std::nullopt, &why))
            notes << path(n) + QStringLiteral(": ") + view->summary;
        else
            notes << path(n) + QStringLiteral(": not decoded: ") + why;
    }
    for (int n : stringSetNodes()) {
        const qsizetype count = setStrings(n)->rows.size();
        notes << path(n) +
                     (count == 1 ? QStringLiteral(": 1 string") : QStringLiteral(": %1 strings").arg(count));
    }
    return notes;
}

SaveKind ResourceViewerPage::saveKind(int n) const {
    const ViewerNode* v = node(n);
    if (!v || v->parent < 0) return SaveKind::None;
    const ViewerNode* up = node(v->parent);
    if (v->parent == m_net) return SaveKind::Managed;
    // The up->parent >= 0 test matters when there are no .NET resources and m_net is -1: without
    // it, every resource under a top-level type would count as a set image.
    if (up && up->parent >= 0 && up->parent == m_net) return SaveKind::SetImage;
    if (v->parent == m_slots[kRtBitmap]) return SaveKind::Bitmap;
    if (v->parent == m_slots[kRtIcon]) return SaveKind::Icon;
    if (v->parent == m_slots[kRtCursor]) return SaveKind::Cursor;
    return SaveKind::None;
}

bool ResourceViewerPage::offersSave(int n, SaveKind kind) const {
    const ViewerNode* v = node(n);
    if (!v || kind == SaveKind::None) return false;
    // A node has exactly one non-raw save kind, so at most one of the non-raw save commands is
    // ever offered for it.
    if (kind != SaveKind::Raw) return kind == saveKind(n);
    // Raw data of anything with a parent, except what lies under ".NET Resources".
    const ViewerNode* up = node(v->parent);
    const bool underNet =
        v->parent >= 0 && (v->parent == m_net || (up && up->parent >= 0 && up->parent == m_net));
    // Raw dumps are offered for any node with a parent outside ".NET Resources", so type nodes and
    // the .NET branch get none.
    return v->parent >= 0 && !underNet;
}

QList<PageCommand> ResourceViewerPage::contextCommands(int n) {
    // Every command is listed for every node; the enabled callbacks decide which are live.
    const auto saving = [this, n](SaveKind kind, const char* caption) {
        PageCommand c;
        c.caption = QString::fromLatin1(caption);
        c.enabled = [this, n, kind] { return offersSave(n, kind); };
        // The dialog is worked out once, when the menu is built. A kind with no dialog makes the
        // command not ready.
        const std::optional<CommandInput> dialog = saveDialog(n, kind);
        if (dialog) c.input = *dialog;
        c.ready = [dialog] { return dialog.has_value(); };
        c.action = [this, n, kind](const QString& path, QString* why) { return save(n, kind, path, why); };
        return c;
    };
    const auto expanding = [this](bool expanded, const char* caption) {
        PageCommand c;
        c.caption = QString::fromLatin1(caption);
        // Expanding is left to the view, which listens to expandRequested; the command itself
        // always succeeds.
        c.action = [this, expanded](const QString&, QString*) {
            emit expandRequested(expanded);
            return true;
        };
        return c;
    };
    // The edits: one undo step each, named like the command.
    const auto editing = [this](const QString& caption, const char* step, std::function<bool()> enabled,
                                CommandInput input, std::function<bool(const QString&, QString*)> action) {
        PageCommand c;
        c.caption = caption;
        c.enabled = std::move(enabled);
        c.input = std::move(input);
        c.action = std::move(action);
        // The image and step name let the command run as one named undo step on this image.
        c.image = &m_pe;
        c.step = step;
        return c;
    };
    const auto isResource = [this, n] {
        // Any node that resourceNames can name, that is, a resource directly under a type node.
        ResourceName type, name;
        return resourceNames(n, type, name);
    };
    CommandInput icoFile = CommandInput::Asking(CommandInput::OpenFile, QStringLiteral("Select File..."));
    icoFile.filterName = QStringLiteral("Icon File");
    icoFile.filterPattern = QStringLiteral("*.ico");
    return {saving(SaveKind::Bitmap, "Save Bitmap"),
            saving(SaveKind::Icon, "Save Icon"),
            saving(SaveKind::Cursor, "Save Cursor"),
            saving(SaveKind::Managed, "Save Resource"),
            saving(SaveKind::SetImage, "Save Resource"),
            saving(SaveKind::Raw, "Save Resource (Raw Dump)"),
            editing(QStringLiteral("Replace Resource\u2026"), "Replace Resource", isResource,
                    CommandInput::Asking(CommandInput::OpenFile, QStringLiteral("Select File...")),
                    [this, n](const QString& file, QString* why) { return replaceResource(n, file, why); }),
            editing(
                QStringLiteral("Replace Icon Group\u2026"), "Replace Icon Group",
                [this, n] { return typeIdOf(n) == std::optional<uint32_t>(kRtGroupIconId); }, icoFile,
                [this, n](const QString& file, QString* why) { return replaceIconGroup(n, file, why); }),
            editing(
                QStringLiteral("Add Resource\u2026"), "Add Resource", [this, n] { return !underNet(n); },
                CommandInput::Asking(CommandInput::Dialog, QStringLiteral("Add Resource")),
                [this](const QString& answer, QString* why) { return addResource(answer, why); }),
            editing(QStringLiteral("Delete Resource"), "Delete Resource", isResource, CommandInput{},
                    [this, n](const QString&, QString* why) { return deleteResource(n, why); }),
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
        // Raw dumps keep the "All" filter, with no extension and no proposed name.
        return dialog;
    case SaveKind::Managed:
        // A managed resource without a position cannot be saved, so its command is not ready.
        if (v->position == kNowhere) return std::nullopt;
        dialog.proposedName = v->caption;
        return dialog;
    case SaveKind::SetImage: {
        SerializedImageKind image = SerializedImageKind::None;
        uint32_t size = 0;
        // The image's own bytes decide the extension, through ImageFileExtension.
        const Pos at = setImage(n, &size, &image);
        if (at == kNowhere) return std::nullopt;
        // The extension of the format the bytes are in, whatever the class
        // that holds them.
        dialog.proposedName = v->caption + ImageFileExtension(m_pe, at, size, image);
        return dialog;
    }
    case SaveKind::None:
        break;
    }
    return std::nullopt;
}

namespace {

bool Refuse(const char* reason, QString* why) {
    // Always returns false, so callers can return its result; `why` may be null.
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
        // Raw and any other kind get the raw planner, but saveFile asks only for the three picture
        // kinds and Raw.
        return PlanRawFile;
    }
}

// Works out what to write: a head plus a range of the image, or only a range. Refusals put their
// reason into `why` and return nullopt.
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
        // Picture and raw saves need a native resource with a data entry; these node kinds are
        // checked here again, even though the menu only offers them for the right nodes.
        if (v->kind != ViewerNode::Resource || v->position == kNowhere)
            return refuse("the resource has no data entry");
        Result<ResourceFile> planned = planner(kind)(m_pe, v->position);
        if (!Report(planned.status(), why)) return std::nullopt;
        return std::move(*planned);
    }
    case SaveKind::Managed: {
        uint32_t size = 0;
        // Managed resources and set images are written as they lie in the file, with no head.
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
    // The path is passed in the local 8-bit encoding, and the file is written from the image's
    // bytes through FilePieces.
    return Report(WriteFileSafely(path.toLocal8Bit().toStdString(), FilePieces(m_pe, *file)), why);
}

// --- decoded views ---

bool ResourceViewerPage::underNet(int n) const {
    // True when the node or any of its ancestors is the ".NET Resources" node.
    for (const ViewerNode* v = node(n); v; v = node(v->parent))
        if (v->kind == ViewerNode::NetResources) return true;
    return false;
}

std::optional<uint32_t> ResourceViewerPage::typeIdOf(int n) const {
    const ViewerNode* v = node(n);
    const ViewerNode* up = v ? node(v->parent) : nullptr;
    // Only a resource directly under a numbered type has a type id; named types and all other
    // nodes give nullopt.
    if (!v || v->kind != ViewerNode::Resource || !up || up->kind != ViewerNode::Type) return std::nullopt;
    if (up->nameField & 0x80000000u) return std::nullopt;
    return up->nameField & 0xFFFF;
}

Pos ResourceViewerPage::dataEntryOf(const ViewerNode& v, std::optional<uint16_t> language) const {
    // No language means the default entry, the last one; a language the resource does not have
    // gives kNowhere.
    if (!language) return v.position;
    for (const auto& [lang, entry] : v.languages)
        if (uint16_t(lang) == *language) return entry;
    return kNowhere;
}

std::optional<Bytes> ResourceViewerPage::memberImage(int group, uint16_t language, uint16_t id) const {
    const std::optional<uint32_t> type = typeIdOf(group);
    // A group cursor looks among the cursor resources; every other group looks among the icons.
    const int slot =
        type == std::optional<uint32_t>(kRtGroupCursorId) ? m_slots[kRtCursor] : m_slots[kRtIcon];
    const ViewerNode* members = node(slot);
    if (!members) return std::nullopt;
    for (int child : members->children) {
        const ViewerNode& m = m_nodes[size_t(child)];
        // Members are matched by numeric id; named members are skipped.
        if ((m.nameField & 0x80000000u) || (m.nameField & 0xFFFF) != id) continue;
        Pos entry = dataEntryOf(m, language);
        // A member without the group's language falls back to its default entry.
        if (entry == kNowhere) entry = m.position;
        uint32_t size = 0;
        const Pos data = GetResourceData(m_pe, entry, &size);
        // The first member with that id decides the result: if its data does not lie in the file,
        // no later member is tried.
        if (data == kNowhere) return std::nullopt;
        // The member's bytes are copied out of the image.
        return Bytes(m_pe.GetBuffer() + data, m_pe.GetBuffer() + data + size);
    }
    return std::nullopt;
}

std::shared_ptr<const DecodedView> ResourceViewerPage::decodedView(int n, std::optional<uint16_t> language,
                                                                   QString* why) const {
    const auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return nullptr;
    };
    const std::optional<uint32_t> type = typeIdOf(n);
    if (!type || !HasDecodedView(*type)) return refuse(QStringLiteral("the node has no decoded view"));
    const ViewerNode& v = m_nodes[size_t(n)];
    const Pos entry = dataEntryOf(v, language);
    if (entry == kNowhere)
        return refuse(
            language
                ? QStringLiteral("the resource has no language %1").arg(*language, 4, 16, QLatin1Char('0'))
                : QStringLiteral("the resource has no data entry"));
    uint32_t size = 0;
    const Pos data = GetResourceData(m_pe, entry, &size);
    if (data == kNowhere) return refuse(QStringLiteral("the resource's data does not lie in the file"));
    uint16_t lang = 0;
    // Recovers the language of the entry chosen, so that group members are looked up in the same
    // language.
    for (const auto& [l, e] : v.languages)
        if (e == entry) lang = uint16_t(l);
    // Named resources decode with the name id 0.
    const uint32_t name = (v.nameField & 0x80000000u) ? 0 : (v.nameField & 0xFFFF);
    QString reason;
    std::optional<DecodedView> view = DecodeResourceView(
        *type, name, ByteView(m_pe.GetBuffer() + data, size),
        [this, n, lang](uint16_t id) { return memberImage(n, lang, id); }, &reason);
    if (!view) return refuse(reason);
    return std::make_shared<const DecodedView>(std::move(*view));
}

// --- edits ---

bool ResourceViewerPage::resourceNames(int n, ResourceName& type, ResourceName& name) const {
    const ViewerNode* v = node(n);
    const ViewerNode* up = v ? node(v->parent) : nullptr;
    if (!v || v->kind != ViewerNode::Resource || !up || up->kind != ViewerNode::Type) return false;
    const Pos root = GetResourceRoot(m_pe);
    const auto read = [&](uint32_t field, ResourceName& out) {
        if (!(field & 0x80000000u)) {
            out = ResourceName::Id(uint16_t(field));
            return true;
        }
        // The whole name, not the one cut for the caption.
        const Pos p = root + (field & 0x7FFFFFFF);
        uint16_t count = 0;
        // A named entry is a 16-bit count followed by that many UTF-16 units, so 2 * count bytes
        // after the count must lie in the buffer.
        if (root == kNowhere || !m_pe.ReadU16(p, count) || !m_pe.IsInBuffer(p + 2, 2ull * count))
            return false;
        std::u16string text(count, u'\0');
        for (uint16_t i = 0; i < count; ++i) {
            uint16_t u = 0;
            // The whole range was checked above, so each unit read here lies inside the buffer.
            m_pe.ReadU16(p + 2 + 2ull * i, u);
            text[i] = char16_t(u);
        }
        out = ResourceName::Named(std::move(text));
        return true;
    };
    // Both the type and the resource name must be read for the node to count as a resource.
    return read(up->nameField, type) && read(v->nameField, name);
}

QString ResourceViewerPage::proposedType(int n) const {
    const ViewerNode* v = node(n);
    // The caption of the nearest Type ancestor. Nodes under ".NET Resources" have none and give an
    // empty string.
    while (v && v->kind != ViewerNode::Type)
        v = node(v->parent);
    return v ? v->caption : QString();
}

void ResourceViewerPage::rebuild() {
    m_model.reset([this] {
        m_nodes.clear();
        m_top.clear();
        std::fill(std::begin(m_slots), std::end(m_slots), -1);
        m_net = -1;
        // The nodes are rebuilt from the changed image inside the model reset.
        build();
    });
    // Emitted after the reset ends, so the view looks up the old path in the finished tree.
    emit resourcesChanged();
}

bool ResourceViewerPage::edit(const std::function<Status(ResourceList&)>& change, QString* why) {
    ResourceWriteOptions options;
    if (HasSignature(m_pe)) {
        // Without a question callback, or when the answer is no, a signed file is left unchanged
        // and the edit is refused.
        if (!m_askToDropSignature || !m_askToDropSignature()) {
            if (why) *why = QString::fromLatin1(kSignedImageRefusal);
            return false;
        }
        options.stripSignature = true;
    }
    const Status st = EditResources(m_pe, change, options);
    if (!st) {
        if (why) *why = QString::fromStdString(st.message());
        return false;
    }
    // The tree is rebuilt only after a successful edit; a failed one leaves the nodes as they
    // were.
    rebuild();
    return true;
}

namespace {

bool ReadDataFile(const QString& path, Bytes& out, QString* why) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why) *why = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    // The size is checked before reading, so a file over kMaxImageSize is never loaded into
    // memory.
    if (f.size() > qint64(kMaxImageSize)) {
        if (why) *why = QStringLiteral("%1 is too large for a resource").arg(path);
        return false;
    }
    const QByteArray bytes = f.readAll();
    out.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

bool ResourceViewerPage::replaceResource(int n, const QString& dataFile, QString* why) {
    ResourceName type, name;
    if (!resourceNames(n, type, name)) return Refuse("no resource is selected", why);
    Bytes data;
    if (!ReadDataFile(dataFile, data, why)) return false;
    // nullopt as the language replaces every language of the resource with the new bytes.
    return edit([&](ResourceList& list) { return ReplaceResource(list, type, name, std::nullopt, data); },
                why);
}

bool ResourceViewerPage::addResource(const QString& answer, QString* why) {
    // The answer holds the type, name, language and file path on four lines. The first three are
    // trimmed, but the path is used as given.
    const QStringList parts = answer.split(QLatin1Char('\n'));
    if (parts.size() != 4) return Refuse("the resource to add is not given", why);
    ResourceName type, name;
    uint16_t language = 0;
    if (!ParseResourceType(parts[0].trimmed().toStdString(), type))
        return Refuse("the type is a number of at most 65535 or a name", why);
    if (!ParseResourceName(parts[1].trimmed().toStdString(), name))
        return Refuse("the name is a number of at most 65535 or a name", why);
    if (!ParseLanguageId(parts[2].trimmed().toStdString(), language))
        return Refuse("the language is a hexadecimal number of at most four digits", why);
    Bytes data;
    if (!ReadDataFile(parts[3], data, why)) return false;
    return edit([&](ResourceList& list) { return AddResource(list, type, name, language, data); }, why);
}

bool ResourceViewerPage::deleteResource(int n, QString* why) {
    ResourceName type, name;
    if (!resourceNames(n, type, name)) return Refuse("no resource is selected", why);
    // Deletes the resource in every language.
    return edit([&](ResourceList& list) { return DeleteResource(list, type, name, std::nullopt); }, why);
}

bool ResourceViewerPage::replaceIconGroup(int n, const QString& icoFile, QString* why) {
    ResourceName type, name;
    // Only a resource under the numbered group-icon type qualifies; the .ico file's images are set
    // as that group's members.
    if (!resourceNames(n, type, name) || type != ResourceName::Id(kRtGroupIconId))
        return Refuse("no icon group is selected", why);
    Bytes ico;
    if (!ReadDataFile(icoFile, ico, why)) return false;
    return edit([&](ResourceList& list) { return SetIconGroup(list, ico, name); }, why);
}

bool ResourceViewerPage::setVersionCell(int n, uint16_t language, const VersionCell& cell,
                                        const QString& text, QString* why) {
    ResourceName type, name;
    if (!resourceNames(n, type, name) || type != ResourceName::Id(kRtVersionId))
        return Refuse("no version resource is selected", why);
    // The current block is decoded in the given language, one cell is changed, and the block is
    // encoded again. Only that language's data is replaced.
    const std::shared_ptr<const DecodedView> view = decodedView(n, language, why);
    if (!view) return false;
    VersionInfo info = view->version;
    if (!EditVersionBlock(info, cell, text, why)) return false;
    const Bytes data = EncodeVersionInfo(info);
    return edit([&](ResourceList& list) { return ReplaceResource(list, type, name, language, data); }, why);
}

std::unique_ptr<Page> MakeResourceViewerPage(const PageSource& source) {
    return std::make_unique<ResourceViewerPage>(source.pe);
}

} // namespace vorlith
