#include "app/NodeTree.h"

namespace vorlith {

void AppendDotNetNodes(const PeFile&, NodeTree& tree, int root) {
    const int net = AddNode(tree, root, QStringLiteral(".NET Directory"), ImageDirectory, PageKind::NetDirectory);
    tree[net].expanded = true;
    AddNode(tree, net, QStringLiteral("MetaData Header"), ImageStructure, PageKind::MetaDataHeader);
    const int streams = AddNode(tree, net, QStringLiteral("MetaData Streams"), ImageStructure, PageKind::MetaDataStreams);
    tree[streams].expanded = true;
    // The stream nodes come with the metadata model.
}

} // namespace vorlith
