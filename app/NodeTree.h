// The node tree of an open image, as data: captions, order, images, bold and
// expanded states, and which page each node opens. Built once per opened file.
#pragma once

#include "engine/PeFile.h"
#include "kit/PageJump.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace vorlith {

enum class PageKind {
    None,
    FileInfo,
    DosHeader,
    NtHeaders,
    FileHeader,
    OptionalHeader,
    DataDirectories,
    SectionHeaders,
    ExportDirectory,
    ImportDirectory,
    ResourceDirectory,
    NetDirectory,
    MetaDataHeader,
    MetaDataStreams,
    MetaDataTablesHeader, // the "#~" stream node
    MetaDataTables,
    MethodBodies,
    StreamHexEditor, // any other stream node
    ExceptionDirectory,
    SecurityDirectory,
    RelocationDirectory,
    DebugDirectory,
    TlsDirectory,
    LoadConfigDirectory,
    BoundImportDirectory,
    DelayImportDirectory,
    RichHeader,
    Hashes,
    FileMap,
    Strings,
    Anomalies,
    ResourceViewer,
    Disassembly,
    AddressConverter,
    Rebuilder,
    HexEditor,
};

// Indexes into the tree's image list.
enum NodeImage {
    ImageDirectory = 0,
    ImageDirectorySelected = 1,
    ImageTool = 2,
    ImageStructure = 3,
    ImageExe = 4,
    ImageDll = 5,
    ImageOtherFile = 6,
    ImageMetaDataTables = 7,
};

struct Node {
    QString caption;
    int parent = -1; // index of the parent node, -1 for the root
    int depth = 0;
    int image = ImageStructure;
    int selectedImage = ImageStructure;
    bool bold = false;
    bool expanded = false;
    PageKind page = PageKind::None;
    QByteArray streamName; // stream nodes: the stream's name as in the image
};

// Nodes in insertion order: every node comes after its parent, and children
// of one parent keep their order.
using NodeTree = QVector<Node>;

// Root image by the file's name: ".exe" 4, ".dll" 5 (case-insensitive,
// names of at least 5 characters), anything else 6.
int RootImageForName(const QString& fileName);

NodeTree BuildNodeTree(const PeFile& pe, const QString& fileName);

int AddNode(NodeTree& tree, int parent, const QString& caption, int image, PageKind page);

// The node kind that shows what a page jump asks for.
PageKind PageKindOfJump(const PageJump& jump);

} // namespace vorlith
