#include "app/NodeTree.h"

#include "engine/Metadata.h"

#include <string>
#include <vector>

namespace vorlith {

void AppendDotNetNodes(const PeFile& pe, NodeTree& tree, int root) {
    const int net =
        AddNode(tree, root, QStringLiteral(".NET Directory"), ImageDirectory, PageKind::NetDirectory);
    tree[net].expanded = true;
    AddNode(tree, net, QStringLiteral("MetaData Header"), ImageStructure, PageKind::MetaDataHeader);
    const int streams =
        AddNode(tree, net, QStringLiteral("MetaData Streams"), ImageStructure, PageKind::MetaDataStreams);
    tree[streams].expanded = true;

    auto count = GetNumberOfStreams(pe);
    auto header = GetStreamHeaders(pe);
    if (!count || !header) return;
    // Names first: "MetaData Tables" goes under the last stream named "#~",
    // and is added right behind it so that the list stays in tree order.
    std::vector<std::string> names;
    std::string name;
    // Once a name cannot be read no later header can be either, so the walk
    // ends there rather than running on to a count taken from the file.
    for (uint32_t k = 0; k < *count && header; ++k, header = GetNextStreamHeader(pe, *header)) {
        if (!ReadStreamName(pe, *header, name)) break;
        names.push_back(name);
    }
    int last = -1;
    for (int k = 0; k < int(names.size()); ++k)
        if (names[k] == "#~") last = k;
    for (int k = 0; k < int(names.size()); ++k) {
        const QByteArray raw(names[k].data(), int(names[k].size()));
        // Captions are cut at 259 characters like every name read for display.
        const int node =
            AddNode(tree, streams, QString::fromLatin1(raw.left(259)), ImageStructure,
                    names[k] == "#~" ? PageKind::MetaDataTablesHeader : PageKind::StreamHexEditor);
        tree[node].streamName = raw;
        if (k == last) {
            tree[node].expanded = true;
            AddNode(tree, node, QStringLiteral("MetaData Tables"), ImageMetaDataTables,
                    PageKind::MetaDataTables);
        }
    }
}

} // namespace vorlith
