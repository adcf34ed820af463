// The .NET header pages: the CLI header, the metadata root (with its version
// string), the stream headers (one stream per row) and the tables header.
#pragma once

#include "kit/CellGridModel.h"
#include "kit/FieldPage.h"

#include <vector>

namespace vorlith {

// ".NET Directory": the CLI header.
std::unique_ptr<FieldPage> CreateNetDirectoryPage(PeFile& pe);
// The "#~" stream node: the tables header, masks in sixteen digits.
std::unique_ptr<FieldPage> CreateMDTablesHeaderPage(PeFile& pe);

// The metadata root grid: a field grid whose "VersionString" row shows the
// version text and takes any text, cut to "VersionLength".
class VersionRootGridModel : public FieldGridModel {
    Q_OBJECT
  public:
    VersionRootGridModel(PeFile& pe, Pos root, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QString dumpText(int row, int column) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    int versionRow() const { return m_versionRow; }
    // The version cell: any text, cut to "VersionLength" when stored.
    GridCell versionCell() const { return GridCell::Name(m_version); }
    // Stores the first "VersionLength" characters of `text` (the low byte of
    // each), zero-filled to the field's size; false when nothing was written.
    bool commitVersion(const QString& text);

  private:
    void readVersion();
    PeFile& m_pe;
    int m_versionRow;
    QString m_version;
};

// "MetaData Header".
class MDHeaderPage : public FieldPage {
    Q_OBJECT
  public:
    MDHeaderPage(PeFile& pe, QObject* parent = nullptr);
    bool setField(const QString& field, const QString& text, QString* why) override;
    VersionRootGridModel* rootModel() const { return m_root; }

  private:
    VersionRootGridModel* m_root;
};

// "MetaData Streams": the stream headers transposed, one stream per row. Model
// row 0 shows the file offsets of the current stream header's fields, row 1
// the fields' type names, and row 2 + k stream k. The field names are the
// column titles.
class StreamsGridModel : public CellGridModel {
    Q_OBJECT
  public:
    static constexpr int kFirstStreamRow = kFirstItemRow;

    StreamsGridModel(PeFile& pe, QObject* parent = nullptr);
    void fill();

    // The grid's current cell moved to `row` (-1: no cell selected). A stream
    // row fills the offsets row with that header's field offsets.
    void setCurrentRow(int row);
    int currentRow() const { return m_current; }
    // Commits typed text into "Offset" (column 0) or "Size" (column 1) of the
    // stream at `row`; false when refused.
    bool commitText(int row, int column, const QString& text) { return commit(row, column, text); }
    // The row of the first stream with this name, -1 if none.
    int rowOfStream(const QString& name) const;
    QString cellText(int row, int column) const { return cell(row, column).text; }

  protected:
    int rows() const override { return kFirstStreamRow + m_rows; }
    QString offsetText(int column) const override { return m_offsets[column]; }
    QString typeText(int column) const override;
    GridCell itemCell(int k, int column) const override;
    bool writeCell(int k, int column, const CellValue& value, std::optional<QString>& asStored) override;
    // The fixed rows take no selection.
    bool fixedRowsSelectable() const override { return false; }

  private:
    struct StreamRow {
        Pos header;
        bool read = false; // Offset and Size could be read
        uint32_t values[2] = {};
        QString name;
    };
    PeFile& m_pe;
    int m_rows = 0;                   // stream rows shown
    std::vector<StreamRow> m_streams; // the headers that could be read
    QString m_offsets[3];
    int m_current = -1;
};

class MDStreamsPage : public Page {
    Q_OBJECT
  public:
    MDStreamsPage(PeFile& pe, QObject* parent = nullptr);
    QList<QAbstractItemModel*> grids() override { return {&m_model}; }
    StreamsGridModel* model() { return &m_model; }
    // "NAME.Offset" or "NAME.Size" of the stream named NAME.
    bool setField(const QString& field, const QString& text, QString* why) override;
    // Both fields of every stream setField() reaches (the first of a name).
    void listFields(const FieldVisitor& visit) override;

  private:
    StreamsGridModel m_model;
};

// The page registry's makers.
std::unique_ptr<Page> MakeNetDirectoryPage(const PageSource& source);
std::unique_ptr<Page> MakeMDHeaderPage(const PageSource& source);
std::unique_ptr<Page> MakeMDStreamsPage(const PageSource& source);
std::unique_ptr<Page> MakeMDTablesHeaderPage(const PageSource& source);
std::unique_ptr<Page> MakeStreamHexEditorPage(const PageSource& source);

} // namespace vorlith
