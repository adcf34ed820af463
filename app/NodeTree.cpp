#include "app/NodeTree.h"

#include "engine/Directories.h"
#include "engine/Headers.h"
#include "engine/Metadata.h"
#include "engine/NativeCode.h"
#include "kit/Format.h"

#include <QStringList>
#include <iterator>
#include <string>
#include <vector>

namespace vorlith {

int RootImageForName(const QString& fileName) {
    if (fileName.size() >= 5) {
        const QString ending = fileName.right(4).toLower();
        if (ending == QLatin1String(".exe")) return ImageExe;
        if (ending == QLatin1String(".dll")) return ImageDll;
    }
    return ImageOtherFile;
}

namespace {

// The metadata streams' names in header order, and the name of the stream
// the tables header is read from: "#~", or, when there is no "#~", "#-"
// (the uncompressed tables).
struct StreamNames {
    std::vector<std::string> names;
    std::string tables;
};

// Presence rules of the registry's lines.
struct Presence {
    enum Rule { Always, When, WhenDirectory, EachStream, UnderLastOfParentKind };
    Rule rule;
    bool (*test)(const PeFile&) = nullptr;
    int directory = -1;
    bool (*stream)(const StreamNames&, size_t k) = nullptr;
};

constexpr Presence Always{Presence::Always};
constexpr Presence UnderLastOfParentKind{Presence::UnderLastOfParentKind};
constexpr Presence When(bool (*test)(const PeFile&)) {
    return {Presence::When, test};
}
constexpr Presence WhenDirectory(int slot) {
    return {Presence::WhenDirectory, nullptr, slot};
}
constexpr Presence EachStream(bool (*test)(const StreamNames&, size_t)) {
    return {Presence::EachStream, nullptr, -1, test};
}

bool HasRichHeader(const PeFile& pe) {
    return FindRichHeader(pe).has_value();
}

bool HasMethodRows(const PeFile& pe) {
    return GetRowCount(pe, kMethodTable) != 0;
}

bool HasNativeCode(const PeFile& pe) {
    return CodeArchOf(pe) != CodeArch::None;
}

bool IsTablesStream(const StreamNames& streams, size_t k) {
    return streams.names[k] == streams.tables;
}
bool IsOtherStream(const StreamNames& streams, size_t k) {
    return !IsTablesStream(streams, k);
}

struct Placement {
    PageKind kind;
    PageKind parent;
    const char* caption;
    int image;
    Presence presence;
};

constexpr Placement kPlacements[] = {
#define VORLITH_PAGE(Kind, Parent, Caption, Image, Presence, PageLogic, WidgetClass)                         \
    {PageKind::Kind, PageKind::Parent, Caption, Image, Presence},
#include "app/Pages.def"
#undef VORLITH_PAGE
};

// One line per kind, in the enumeration's order, each under a kind listed
// before it: the tree is built in one pass down the table.
consteval bool PlacementsAreWellFormed() {
    if (std::size(kPlacements) != size_t(kPageKindCount)) return false;
    for (int i = 0; i < kPageKindCount; ++i) {
        if (kPlacements[i].kind != PageKind(i)) return false;
        if ((kPlacements[i].parent == PageKind::None) != (i == 0)) return false;
        if (i > 0 && int(kPlacements[i].parent) >= i) return false;
    }
    return true;
}
static_assert(PlacementsAreWellFormed(), "every kind has one line, after its parent's");

// Stream names up to the first that cannot be read: no later header can be
// read either, so the walk ends there rather than running on to a count
// taken from the file.
StreamNames ReadStreamNames(const PeFile& pe) {
    StreamNames streams;
    const auto count = GetNumberOfStreams(pe);
    if (!count) return streams;
    Pos header = GetStreamHeaders(pe);
    std::string name;
    bool compressed = false;
    for (uint32_t k = 0; k < *count && header != kNowhere; ++k, header = GetNextStreamHeader(pe, header)) {
        if (!ReadStreamName(pe, header, name)) break;
        compressed = compressed || name == "#~";
        streams.names.push_back(name);
    }
    streams.tables = compressed ? "#~" : "#-";
    return streams;
}

class TreeBuilder {
  public:
    TreeBuilder(const PeFile& pe, const QString& fileName) : m_pe(pe), m_fileName(fileName) {}

    NodeTree build() {
        addChildren(-1, PageKind::None, true);
        return std::move(m_tree);
    }

  private:
    struct Child {
        const Placement* placement;
        QByteArray item;
        bool lastOfKind = true;
    };

    bool present(const Placement& p, bool parentIsLast) const {
        switch (p.presence.rule) {
        case Presence::Always:
            return true;
        case Presence::When:
            return p.presence.test(m_pe);
        case Presence::WhenDirectory:
            // (The certificate table's "RVA" is a file offset; 0 all the same when absent.)
            return GetDataDirectoryRva(m_pe, p.presence.directory) != 0;
        case Presence::UnderLastOfParentKind:
            return parentIsLast;
        case Presence::EachStream:
            return false; // placed by streamChildren()
        }
        return false;
    }

    // The stream nodes under `parent`, in the streams' order, each of the
    // first kind whose test picks it.
    void streamChildren(PageKind parent, std::vector<Child>& children) {
        if (!m_streamsRead) {
            m_streams = ReadStreamNames(m_pe);
            m_streamsRead = true;
        }
        for (size_t k = 0; k < m_streams.names.size(); ++k)
            for (const Placement& p : kPlacements)
                if (p.parent == parent && p.presence.rule == Presence::EachStream &&
                    p.presence.stream(m_streams, k)) {
                    const std::string& name = m_streams.names[k];
                    children.push_back({&p, QByteArray(name.data(), qsizetype(name.size()))});
                    break;
                }
    }

    void addChildren(int parentIndex, PageKind parent, bool parentIsLast) {
        std::vector<Child> children;
        bool streamsPlaced = false;
        for (const Placement& p : kPlacements) {
            if (p.parent != parent) continue;
            if (p.presence.rule == Presence::EachStream) {
                if (!streamsPlaced) streamChildren(parent, children);
                streamsPlaced = true;
            } else if (present(p, parentIsLast)) {
                children.push_back({&p, {}});
            }
        }
        bool later[kPageKindCount] = {};
        for (auto c = children.rbegin(); c != children.rend(); ++c) {
            bool& seen = later[int(c->placement->kind)];
            c->lastOfKind = !seen;
            seen = true;
        }
        if (parentIndex >= 0) m_tree[parentIndex].expanded = !children.empty();
        for (const Child& c : children) {
            const int index = addNode(parentIndex, *c.placement, c.item);
            addChildren(index, c.placement->kind, c.lastOfKind);
        }
    }

    int addNode(int parent, const Placement& p, const QByteArray& item) {
        Node n;
        if (!p.caption)
            // Captions are cut at 259 characters like every name read for display.
            n.caption = QString::fromLatin1(item.left(259));
        else if (parent < 0)
            n.caption = QString::fromLatin1(p.caption).arg(m_fileName);
        else
            n.caption = QString::fromLatin1(p.caption);
        // Captions from the file (stream names, the file's name) as every
        // text from it is shown.
        n.caption = ShownText(n.caption);
        n.parent = parent;
        n.depth = parent < 0 ? 0 : m_tree[parent].depth + 1;
        n.image = n.selectedImage = p.image == ImageByFileName ? RootImageForName(m_fileName) : p.image;
        if (n.image == ImageDirectory) n.selectedImage = ImageDirectorySelected;
        n.bold = parent < 0 || n.image == ImageTool;
        n.page = p.kind;
        n.streamName = item;
        m_tree.push_back(n);
        return int(m_tree.size()) - 1;
    }

    const PeFile& m_pe;
    const QString& m_fileName;
    NodeTree m_tree;
    StreamNames m_streams;
    bool m_streamsRead = false;
};

} // namespace

NodeTree BuildNodeTree(const PeFile& pe, const QString& fileName) {
    return TreeBuilder(pe, fileName).build();
}

PageKind PageKindOfJump(const PageJump& jump) {
    switch (jump.target) {
    case PageJump::MethodBody:
        return PageKind::MethodBodies;
    }
    return PageKind::None;
}

QStringList CaptionPath(const NodeTree& tree, int index) {
    QStringList path;
    for (int i = index; i >= 0 && i < tree.size(); i = tree[i].parent)
        path.prepend(tree[i].caption);
    return path;
}

int FindByCaptionPath(const NodeTree& tree, const QStringList& path) {
    int found = -1;
    for (int depth = 0; depth < path.size(); ++depth) {
        int next = -1;
        for (int i = found + 1; i < tree.size() && next < 0; ++i)
            if (tree[i].parent == found && tree[i].caption == path[depth]) next = i;
        if (next < 0) break;
        found = next;
    }
    return found;
}

} // namespace vorlith
