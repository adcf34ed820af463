// The node tree of an open image, as data: captions, order, images, bold and
// expanded states, and which page each node opens. Built from the page
// registry (app/Pages.def) for each state of the image.
#pragma once

#include "engine/PeFile.h"
#include "kit/PageJump.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace vorlith {

// Every kind of node, in the registry's order.
enum class PageKind {
#define VORLITH_PAGE(Kind, ...) Kind,
#include "app/Pages.def"
#undef VORLITH_PAGE
    None, // no page; also the number of kinds
};
constexpr int kPageKindCount = int(PageKind::None);

// Indexes into the tree's image list.
enum NodeImage {
    ImageByFileName = -1, // in the registry: the root's image, by the file's name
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

    bool operator==(const Node&) const = default;
};

// Nodes in insertion order: every node comes after its parent, and children
// of one parent keep their order.
using NodeTree = QVector<Node>;

// Root image by the file's name: ".exe" 4, ".dll" 5 (case-insensitive,
// names of at least 5 characters), anything else 6.
int RootImageForName(const QString& fileName);

NodeTree BuildNodeTree(const PeFile& pe, const QString& fileName);

// The captions from the root down to node `index`; empty for no node.
QStringList CaptionPath(const NodeTree& tree, int index);
// The node at `path`, or else its nearest ancestor in `tree`; -1 when not
// even the root is there.
int FindByCaptionPath(const NodeTree& tree, const QStringList& path);

// The node kind that shows what a page jump asks for.
PageKind PageKindOfJump(const PageJump& jump);

} // namespace vorlith
