#include "app/NodeTree.h"

#include "engine/Headers.h"

namespace vorlith {

int RootImageForName(const QString& fileName) {
    if (fileName.size() >= 5) {
        const QString ending = fileName.right(4).toLower();
        if (ending == QLatin1String(".exe")) return ImageExe;
        if (ending == QLatin1String(".dll")) return ImageDll;
    }
    return ImageOtherFile;
}

int AddNode(NodeTree& tree, int parent, const QString& caption, int image, PageKind page) {
    Node n;
    n.caption = caption;
    n.parent = parent;
    n.depth = parent < 0 ? 0 : tree[parent].depth + 1;
    n.image = n.selectedImage = image;
    if (image == ImageDirectory) n.selectedImage = ImageDirectorySelected;
    n.page = page;
    tree.push_back(n);
    return tree.size() - 1;
}

NodeTree BuildNodeTree(const PeFile& pe, const QString& fileName) {
    NodeTree tree;
    const int root = AddNode(tree, -1, QStringLiteral("File: %1").arg(fileName), RootImageForName(fileName),
                             PageKind::FileInfo);
    tree[root].bold = true;
    tree[root].expanded = true;
    AddNode(tree, root, QStringLiteral("Dos Header"), ImageStructure, PageKind::DosHeader);
    const int nt = AddNode(tree, root, QStringLiteral("Nt Headers"), ImageStructure, PageKind::NtHeaders);
    tree[nt].expanded = true;
    AddNode(tree, nt, QStringLiteral("File Header"), ImageStructure, PageKind::FileHeader);
    const int opt =
        AddNode(tree, nt, QStringLiteral("Optional Header"), ImageStructure, PageKind::OptionalHeader);
    tree[opt].expanded = true;
    AddNode(tree, opt, QStringLiteral("Data Directories [15]"), ImageStructure, PageKind::DataDirectories);
    AddNode(tree, root, QStringLiteral("Section Headers [x]"), ImageStructure, PageKind::SectionHeaders);
    if (HasExportDirectory(pe))
        AddNode(tree, root, QStringLiteral("Export Directory"), ImageDirectory, PageKind::ExportDirectory);
    if (HasImportDirectory(pe))
        AddNode(tree, root, QStringLiteral("Import Directory"), ImageDirectory, PageKind::ImportDirectory);
    const bool resources = HasResourceDirectory(pe);
    if (resources)
        AddNode(tree, root, QStringLiteral("Resource Directory"), ImageDirectory,
                PageKind::ResourceDirectory);
    if (HasDotNetDirectory(pe)) AppendDotNetNodes(pe, tree, root);
    QVector<int> tools;
    if (resources)
        tools << AddNode(tree, root, QStringLiteral("Resource Viewer"), ImageTool, PageKind::ResourceViewer);
    tools << AddNode(tree, root, QStringLiteral("Address Converter"), ImageTool, PageKind::AddressConverter);
    tools << AddNode(tree, root, QStringLiteral("Rebuilder"), ImageTool, PageKind::Rebuilder);
    tools << AddNode(tree, root, QStringLiteral("Hex Editor"), ImageTool, PageKind::HexEditor);
    for (int t : tools)
        tree[t].bold = true;
    return tree;
}

} // namespace vorlith
