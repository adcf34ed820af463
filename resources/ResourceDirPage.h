// "Resource Directory": the image's resource tree as stored, one node per
// directory, directory entry and data entry, and the field grid of the
// selected node's structure, edited in place.
#pragma once

#include "engine/Resources.h"
#include "kit/FieldGridModel.h"
#include "kit/Page.h"

#include <QAbstractItemModel>
#include <QVector>
#include <memory>
#include <vector>

namespace vorlith {

// Roles of the resource trees beside Qt::DisplayRole (the caption).
enum ResourceTreeRole {
    ResourceImageRole = Qt::UserRole + 20, // int: the node's image
    ResourceSelectedImageRole,             // int: its image when selected
    ResourceNodeRole,                      // int: the node's number in tree order
};

// Captions are texts of 260 UTF-16 units: longer ones are cut.
QString CutCaption(const QString& caption);
// The caption of a resource's name or ID: the ID in decimal, the name, or
// "Error: Couldn't retrieve name".
QString ResourceNameCaption(const PeFile& pe, Pos root, uint32_t nameField);

// Nodes of a ResourceTree as a Qt tree model. Children are found through an
// index built once; captions are made when asked for.
class ResourceDirTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    // Tree images: directories take the folder pair, everything else the
    // structure image.
    enum Image { ImageFolder = 0, ImageFolderOpen = 1, ImageStructure = 2 };

    ResourceDirTreeModel(const PeFile& pe, ResourceTree tree, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const ResourceTree& tree() const { return m_tree; }
    int nodeCount() const { return int(m_tree.nodes.size()); }
    // -1 for an invalid index.
    int nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(int node) const;
    QString caption(int node) const;

  private:
    const PeFile& m_pe;
    ResourceTree m_tree;
    std::vector<int32_t> m_row;        // each node's row under its parent
    std::vector<int32_t> m_firstChild; // into m_children
    std::vector<int32_t> m_childCount;
    std::vector<int32_t> m_children;
};

class ResourceDirPage : public Page {
    Q_OBJECT
  public:
    explicit ResourceDirPage(PeFile& pe, QObject* parent = nullptr);

    QList<QAbstractItemModel*> grids() override { return {m_tree, m_grid}; }
    // The tree as a grid of Depth and Node, then the field grid of every
    // node in tree order (a node without structure gives an empty grid).
    void dumpTo(DumpSink& sink) override;
    // "N.FIELD": field FIELD of node N (its row in the dump's tree grid,
    // counted from 0).
    bool setField(const QString& field, const QString& text, QString* why) override;
    // The fields of every node that shows a structure, as "N.KEY".
    void listFields(const FieldVisitor& visit) override;

    ResourceDirTreeModel* tree() const { return m_tree; }
    // The grid of the selected node; replaced on every selection.
    FieldGridModel* grid() const { return m_grid; }
    // Shows the structure of `node` (-1: nothing) in a new grid.
    void selectNode(int node);
    void select(const QModelIndex& index) { selectNode(m_tree->nodeOf(index)); }
    int selectedNode() const { return m_selected; }
    // Nodes expanded when the page opens: the root, when its counts and all
    // its entries could be read.
    bool expandedAtStart(int node) const;
    // Column widths of the grid for the selected node's kind.
    QVector<int> gridColumnWidths() const;

    // The descriptor of node's structure; nullptr without one.
    StructDesc descriptorOf(int node) const;

  signals:
    // grid() is a new model.
    void gridChanged();

  private:
    std::unique_ptr<FieldGridModel> makeGrid(int node) const;

    PeFile& m_pe;
    ResourceDirTreeModel* m_tree;
    FieldGridModel* m_grid = nullptr;
    int m_selected = -1;
};

// The page registry's maker.
std::unique_ptr<Page> MakeResourceDirPage(const PageSource& source);

} // namespace vorlith
