/*
 * Turns the walked resource tree into a Qt tree model and a page that shows one node's structure
 * fields. The model builds a child index once in its constructor, then answers index, parent and
 * row queries from those arrays, each item's internal ID being its node number plus 1.
 * ResourceDirPage owns the model and a current FieldGridModel; selecting a node, directly or
 * through setField, builds a fresh grid, emits gridChanged and deletes the old grid later. dumpTo
 * and listFields build a throwaway grid per node rather than change the selection.
 */
#include "resources/ResourceDirPage.h"

#include "engine/Descriptors.h"
#include <memory>

namespace vorlith {

namespace {
constexpr int kMaxCaption = 259;
} // namespace

// Keeps at most 259 UTF-16 units; shorter captions are returned unchanged.
QString CutCaption(const QString& caption) {
    return caption.size() > kMaxCaption ? caption.left(kMaxCaption) : caption;
}

QString ResourceNameCaption(const PeFile& pe, Pos root, uint32_t nameField) {
    // Without the top bit the field is an ID: its low 16 bits in decimal, e.g. 0x00000003 gives
    // "3".
    if (!(nameField & 0x80000000u)) return QString::number(nameField & 0xFFFF);
    std::u16string name;
    if (!ReadResourceName(pe, root, nameField, name)) return QStringLiteral("Error: Couldn't retrieve name");
    return QString::fromUtf16(name.data(), qsizetype(name.size()));
}

// --- tree ---

ResourceDirTreeModel::ResourceDirTreeModel(const PeFile& pe, ResourceTree tree, QObject* parent)
    : QAbstractItemModel(parent), m_pe(pe), m_tree(std::move(tree)) {
    // Builds the child index in three passes: count each parent's children, prefix-sum the counts
    // into m_firstChild (n + 1 entries), then place children in node order. E.g. parents [-1, 0,
    // 0, 1] give counts [2, 1, 0, 0], firstChild [0, 2, 3, 3, 3], children 1, 2, 3 and rows 0, 0,
    // 1, 0.
    const size_t n = m_tree.nodes.size();
    m_row.assign(n, 0);
    m_firstChild.assign(n + 1, 0);
    m_childCount.assign(n, 0);
    for (const ResourceNode& node : m_tree.nodes)
        if (node.parent >= 0) ++m_childCount[size_t(node.parent)];
    for (size_t i = 0; i < n; ++i)
        m_firstChild[i + 1] = m_firstChild[i] + m_childCount[i];
    m_children.assign(n, 0);
    std::vector<int32_t> filled(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const int32_t p = m_tree.nodes[i].parent;
        if (p < 0) continue;
        // Rows follow node order, so siblings keep the order of the walk.
        m_row[i] = filled[size_t(p)]++;
        m_children[size_t(m_firstChild[size_t(p)] + m_row[i])] = int32_t(i);
    }
}

// Items carry their node number + 1; the root directory is the only
// top-level item.
QModelIndex ResourceDirTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    if (!parent.isValid())
        return row == 0 && !m_tree.nodes.empty() ? createIndex(0, 0, quintptr(1)) : QModelIndex();
    const int p = nodeOf(parent);
    if (p < 0 || row >= m_childCount[size_t(p)]) return QModelIndex();
    // The internal ID is node + 1, so an ID of 0 never names a node.
    return createIndex(row, 0, quintptr(m_children[size_t(m_firstChild[size_t(p)] + row)] + 1));
}

QModelIndex ResourceDirTreeModel::parent(const QModelIndex& child) const {
    const int node = nodeOf(child);
    if (node < 0) return QModelIndex();
    // indexOf gives an invalid index for the root's parent of -1, which makes the root top-level.
    return indexOf(m_tree.nodes[size_t(node)].parent);
}

int ResourceDirTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return m_tree.nodes.empty() ? 0 : 1;
    const int p = nodeOf(parent);
    return p < 0 ? 0 : m_childCount[size_t(p)];
}

int ResourceDirTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

int ResourceDirTreeModel::nodeOf(const QModelIndex& index) const {
    // Indexes from another model or with an out-of-range ID map to -1.
    if (!index.isValid() || index.model() != this) return -1;
    const quintptr id = index.internalId();
    return id >= 1 && id <= m_tree.nodes.size() ? int(id - 1) : -1;
}

QModelIndex ResourceDirTreeModel::indexOf(int node) const {
    if (node < 0 || node >= nodeCount()) return QModelIndex();
    return createIndex(m_row[size_t(node)], 0, quintptr(node + 1));
}

QString ResourceDirTreeModel::caption(int node) const {
    if (node < 0 || node >= nodeCount()) return QString();
    const ResourceNode& n = m_tree.nodes[size_t(node)];
    switch (n.kind) {
    case ResourceNodeKind::Directory:
        return QStringLiteral("Resource Directory");
    case ResourceNodeKind::DataEntry:
        return QStringLiteral("Resource Data Entry");
    case ResourceNodeKind::Entry:
        break;
    }
    // Entries are numbered from 1, e.g. index 0 reads "Resource Directory Entry 1, ".
    const QString head = QStringLiteral("Resource Directory Entry %1, ").arg(qulonglong(n.index) + 1);
    const Pos root = m_tree.root;
    // With the top bit set the name is read from the resource section; a failed read puts an error
    // text in place of the name.
    if (n.name & 0x80000000u) {
        std::u16string name;
        if (!ReadResourceName(m_pe, root, n.name, name))
            return head + QStringLiteral("Error: Couldn't retrieve name");
        return CutCaption(head + QStringLiteral("Name: ") +
                          QString::fromUtf16(name.data(), qsizetype(name.size())));
    }
    const uint32_t id = n.name & 0xFFFF;
    QString caption = head + QStringLiteral("ID: %1").arg(id);
    // Entries of the root directory name resource types.
    if (n.parent == 0)
        if (const char* type = GetResourceTypeName(id))
            caption += QStringLiteral(", AKA: ") + QLatin1String(type);
    return caption;
}

QVariant ResourceDirTreeModel::data(const QModelIndex& index, int role) const {
    const int node = nodeOf(index);
    if (node < 0) return QVariant();
    // Directories show the folder pair; entries and data entries show the structure image in both
    // states.
    const bool directory = m_tree.nodes[size_t(node)].kind == ResourceNodeKind::Directory;
    switch (role) {
    case Qt::DisplayRole:
        return caption(node);
    case ResourceImageRole:
        return directory ? ImageFolder : ImageStructure;
    case ResourceSelectedImageRole:
        return directory ? ImageFolderOpen : ImageStructure;
    case ResourceNodeRole:
        return node;
    default:
        return QVariant();
    }
}

Qt::ItemFlags ResourceDirTreeModel::flags(const QModelIndex& index) const {
    return nodeOf(index) < 0 ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// --- page ---

ResourceDirPage::ResourceDirPage(PeFile& pe, QObject* parent)
    : Page(parent), m_pe(pe), m_tree(new ResourceDirTreeModel(pe, WalkResourceTree(pe), this)) {
    // Starts with the empty grid for no selection, owned by the page as its QObject parent.
    m_grid = makeGrid(-1).release();
    m_grid->setParent(this);
}

StructDesc ResourceDirPage::descriptorOf(int node) const {
    if (node < 0 || node >= m_tree->nodeCount()) return nullptr;
    const ResourceNode& n = m_tree->tree().nodes[size_t(node)];
    // A node whose position is kNowhere has no structure to show.
    if (n.position == kNowhere) return nullptr;
    switch (n.kind) {
    case ResourceNodeKind::Directory:
        return ResourceDirectoryDesc;
    case ResourceNodeKind::Entry:
        return ResourceDirectoryEntryDesc;
    case ResourceNodeKind::DataEntry:
        return ResourceDataEntryDesc;
    }
    return nullptr;
}

std::unique_ptr<FieldGridModel> ResourceDirPage::makeGrid(int node) const {
    const StructDesc desc = descriptorOf(node);
    // Without a descriptor the grid is given kNowhere, so it shows nothing.
    const Pos position = desc ? m_tree->tree().nodes[size_t(node)].position : kNowhere;
    return std::make_unique<FieldGridModel>(
        m_pe, [desc] { return desc; }, position, false);
}

void ResourceDirPage::selectNode(int node) {
    // Out-of-range numbers, including those below -1, fall back to -1, no selection.
    if (node < -1 || node >= m_tree->nodeCount()) node = -1;
    m_selected = node;
    FieldGridModel* old = m_grid;
    m_grid = makeGrid(node).release();
    m_grid->setParent(this);
    emit gridChanged();
    // Views may still hold the old model until they take the new one.
    old->deleteLater();
}

bool ResourceDirPage::expandedAtStart(int node) const {
    // Only node 0, and only when the walk marked the tree complete.
    return node == 0 && m_tree->tree().complete;
}

QVector<int> ResourceDirPage::gridColumnWidths() const {
    const StructDesc desc = descriptorOf(m_selected);
    // The first column is wider for a directory's grid; the other three widths are -1.
    return {desc == ResourceDirectoryDesc ? 140 : 100, -1, -1, -1};
}

void ResourceDirPage::dumpTo(DumpSink& sink) {
    sink.beginGrid({QStringLiteral("Depth"), QStringLiteral("Node")});
    const int n = m_tree->nodeCount();
    // Depth and caption per node in node order, so a row's position is the node number setField
    // expects.
    for (int i = 0; i < n; ++i)
        sink.addRow({QString::number(m_tree->tree().nodes[size_t(i)].depth), m_tree->caption(i)});
    sink.endGrid();
    for (int i = 0; i < n; ++i) {
        // Each node gets its own temporary grid, so dumping leaves the selection and the shown
        // grid alone.
        sink.model(*makeGrid(i));
    }
}

void ResourceDirPage::listFields(const FieldVisitor& visit) {
    for (int i = 0; i < m_tree->nodeCount(); ++i) {
        if (!descriptorOf(i)) continue;
        // Node 5's fields are listed as "5.KEY".
        const QString prefix = QStringLiteral("%1.").arg(i);
        makeGrid(i)->listFields(visit, prefix, prefix);
    }
}

bool ResourceDirPage::setField(const QString& field, const QString& text, QString* why) {
    const int dot = field.indexOf(QLatin1Char('.'));
    bool ok = false;
    // The text before the first dot must be a number; no dot or a leading dot fails, while "3.X"
    // gives node 3 and field "X".
    const int node = dot > 0 ? field.left(dot).toInt(&ok) : -1;
    if (!ok || node < 0 || node >= m_tree->nodeCount()) {
        if (why)
            *why = QStringLiteral("expected NODE.FIELD with NODE a node number from 0 to %1")
                       .arg(m_tree->nodeCount() - 1);
        return false;
    }
    if (!descriptorOf(node)) {
        if (why) *why = QStringLiteral("node %1 shows no structure").arg(node);
        return false;
    }
    // Setting a field selects the node first, replacing the shown grid and emitting gridChanged,
    // then writes through that new grid.
    selectNode(node);
    return SetFieldInGrid(*m_grid, field.mid(dot + 1), text, why);
}

std::unique_ptr<Page> MakeResourceDirPage(const PageSource& source) {
    return std::make_unique<ResourceDirPage>(source.pe);
}

} // namespace vorlith
