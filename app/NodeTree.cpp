#include "app/NodeTree.h"

#include "engine/Directories.h"
#include "engine/Headers.h"
#include "engine/Metadata.h"
#include "engine/NativeCode.h"

#include <algorithm>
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

PageKind PageKindOfJump(const PageJump& jump) {
    switch (jump.target) {
    case PageJump::MethodBody:
        return PageKind::MethodBodies;
    }
    return PageKind::None;
}

namespace {

// The ".NET Directory" branch under `root`.
void AppendDotNetNodes(const PeFile& pe, NodeTree& tree, int root) {
    const int net =
        AddNode(tree, root, QStringLiteral(".NET Directory"), ImageDirectory, PageKind::NetDirectory);
    tree[net].expanded = true;
    AddNode(tree, net, QStringLiteral("MetaData Header"), ImageStructure, PageKind::MetaDataHeader);
    const int streams =
        AddNode(tree, net, QStringLiteral("MetaData Streams"), ImageStructure, PageKind::MetaDataStreams);
    tree[streams].expanded = true;

    auto count = GetNumberOfStreams(pe);
    Pos header = GetStreamHeaders(pe);
    if (!count) return;
    // Names first: "MetaData Tables" goes under the last stream named "#~"
    // (or "#-", the uncompressed tables, when there is no "#~": the stream
    // the tables header is read from), and is added right behind it so that
    // the list stays in tree order.
    std::vector<std::string> names;
    std::string name;
    // Once a name cannot be read no later header can be either, so the walk
    // ends there rather than running on to a count taken from the file.
    for (uint32_t k = 0; k < *count && header != kNowhere; ++k, header = GetNextStreamHeader(pe, header)) {
        if (!ReadStreamName(pe, header, name)) break;
        names.push_back(name);
    }
    const std::string tablesStream = std::find(names.begin(), names.end(), "#~") != names.end() ? "#~" : "#-";
    int last = -1;
    for (int k = 0; k < int(names.size()); ++k)
        if (names[k] == tablesStream) last = k;
    for (int k = 0; k < int(names.size()); ++k) {
        const QByteArray raw(names[k].data(), int(names[k].size()));
        // Captions are cut at 259 characters like every name read for display.
        const int node =
            AddNode(tree, streams, QString::fromLatin1(raw.left(259)), ImageStructure,
                    names[k] == tablesStream ? PageKind::MetaDataTablesHeader : PageKind::StreamHexEditor);
        tree[node].streamName = raw;
        if (k == last) {
            tree[node].expanded = true;
            const int tables = AddNode(tree, node, QStringLiteral("MetaData Tables"), ImageMetaDataTables,
                                       PageKind::MetaDataTables);
            if (GetRowCount(pe, kMethodTable) != 0) {
                tree[tables].expanded = true;
                AddNode(tree, tables, QStringLiteral("Method Bodies"), ImageStructure, PageKind::MethodBodies);
            }
        }
    }
}

} // namespace

NodeTree BuildNodeTree(const PeFile& pe, const QString& fileName) {
    NodeTree tree;
    const int root = AddNode(tree, -1, QStringLiteral("File: %1").arg(fileName), RootImageForName(fileName),
                             PageKind::FileInfo);
    tree[root].bold = true;
    tree[root].expanded = true;
    const int dos = AddNode(tree, root, QStringLiteral("Dos Header"), ImageStructure, PageKind::DosHeader);
    if (FindRichHeader(pe)) {
        tree[dos].expanded = true;
        AddNode(tree, dos, QStringLiteral("Rich Header"), ImageStructure, PageKind::RichHeader);
    }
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
    // The other data directories, in directory order, each where it exists.
    static const struct {
        int directory;
        const char* caption;
        PageKind page;
    } kDirectoryNodes[] = {
        {kDirException, "Exception Directory", PageKind::ExceptionDirectory},
        {kDirSecurity, "Security Directory", PageKind::SecurityDirectory},
        {kDirRelocation, "Relocation Directory", PageKind::RelocationDirectory},
        {kDirDebug, "Debug Directory", PageKind::DebugDirectory},
        {kDirTls, "TLS Directory", PageKind::TlsDirectory},
        {kDirLoadConfig, "Load Config Directory", PageKind::LoadConfigDirectory},
        {kDirBoundImport, "Bound Import Directory", PageKind::BoundImportDirectory},
        {kDirDelayImport, "Delay Import Directory", PageKind::DelayImportDirectory},
    };
    for (const auto& d : kDirectoryNodes) {
        // (The certificate table's "RVA" is a file offset; 0 all the same when absent.)
        if (GetDataDirectoryRva(pe, d.directory) != 0)
            AddNode(tree, root, QString::fromLatin1(d.caption), ImageDirectory, d.page);
    }
    AddNode(tree, root, QStringLiteral("Hashes"), ImageStructure, PageKind::Hashes);
    AddNode(tree, root, QStringLiteral("File Map"), ImageStructure, PageKind::FileMap);
    AddNode(tree, root, QStringLiteral("Strings"), ImageStructure, PageKind::Strings);
    AddNode(tree, root, QStringLiteral("Anomalies"), ImageStructure, PageKind::Anomalies);
    QVector<int> tools;
    if (resources)
        tools << AddNode(tree, root, QStringLiteral("Resource Viewer"), ImageTool, PageKind::ResourceViewer);
    if (CodeArchOf(pe) != CodeArch::None)
        tools << AddNode(tree, root, QStringLiteral("Disassembly"), ImageTool, PageKind::Disassembly);
    tools << AddNode(tree, root, QStringLiteral("Address Converter"), ImageTool, PageKind::AddressConverter);
    tools << AddNode(tree, root, QStringLiteral("Rebuilder"), ImageTool, PageKind::Rebuilder);
    tools << AddNode(tree, root, QStringLiteral("Hex Editor"), ImageTool, PageKind::HexEditor);
    for (int t : tools)
        tree[t].bold = true;
    return tree;
}

} // namespace vorlith
