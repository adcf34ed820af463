// One structure shown as rows of Member, Offset, Size, Value (and Meaning):
// one row per descriptor field. The cells are taken once when the grid is
// filled; an edit writes the field and updates its own cells only.
#pragma once

#include "engine/Descriptors.h"
#include "engine/FieldName.h"
#include "engine/PeFile.h"
#include "kit/GridCell.h"
#include "kit/Page.h"
#include "kit/ValueEntry.h"

#include <QAbstractTableModel>
#include <functional>
#include <optional>
#include <vector>

namespace vorlith {

enum FieldColumn { ColMember = 0, ColOffset = 1, ColSize = 2, ColValue = 3, ColMeaning = 4 };

// A row whose value is chosen in a dialog rather than typed.
struct DialogRow {
    enum Kind { Option, Flags };
    Kind kind;
    FieldName field; // looked up in the grid's descriptor
    const ValueDesc* list;
    const char* caption;
    const char* unknownText; // Meaning of an option without a name ("Unknown" or "")
};

class FieldGridModel : public QAbstractTableModel, public DumpTextSource {
    Q_OBJECT
  public:
    // `descriptor` is asked again at every fill and after every edit: when it
    // answers differently (the optional header after a Magic change) the grid
    // is filled anew, so that no row can write a field other than its own.
    FieldGridModel(PeFile& pe, std::function<StructDesc()> descriptor, Pos position, bool withMeaning,
                   std::vector<DialogRow> dialogRows = {}, QObject* parent = nullptr);

    void fill();

    // Shows another structure (or none, with a null descriptor): the pages
    // whose grid follows a selection.
    void setStructure(std::function<StructDesc()> descriptor, Pos position);
    // Limits the rows to the first fields (a structure whose own size field
    // says how much of it there is); asked at every fill.
    void setFieldLimit(std::function<int()> limit);
    // Meaning text of a row that is not a dialog row: a name for its value or
    // a decoding of it. Needs the Meaning column.
    using Describe = std::function<QString(int field, quint64 value)>;
    void setDescribe(Describe describe);
    // Shows fields wider than a value (byte arrays as hex bytes, strings as
    // text), read-only, instead of "N/A".
    void setShowLongFields(bool show);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // A subclass that shows other texts in data() shows them in dumpText too.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A flag row's Meaning, "Click here" in the window, which only a click can
    // use, is printed as the descriptions of the flags set, "; " between them.
    QString dumpText(int row, int column) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The in-place commit: the grids' one rule, a Value cell taking plain
    // hex of at most two digits per byte; journalled under the field's name.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Commits typed text into the Value cell of `row`; false when refused.
    bool commitText(int row, const QString& text);
    // A cell with what it takes: only a readable Value cell is editable.
    GridCell cell(int row, int column) const;

    // The dialog row shown at `row`, if it is one and its value is readable.
    const DialogRow* dialogRowAt(int row) const;
    // The field's current value, for filling the dialog; nullopt when unreadable.
    std::optional<quint64> dialogValue(int row) const;
    // Writes a value chosen in the row's dialog and updates the row.
    bool applyDialogValue(int row, quint64 value);

    StructDesc descriptor() const { return m_desc; }
    Pos position() const { return m_pos; }
    QString cellText(int row, int column) const;
    CellMark cellMark(int row, int column) const;
    // The key of the field shown at `row` (the Member column shows its label).
    QString fieldKey(int row) const;
    // The row `field` names: the field with that key or else the one field
    // with that label; -1, with the reason in `why`, when there is none or
    // the label is shared.
    int rowOfField(const QString& field, QString* why = nullptr) const;
    // True when `field` is the key or a label of a row.
    bool namesField(const QString& field) const;
    // Every row as a field `set` reaches, its key and label prefixed.
    void listFields(const FieldVisitor& visit, const QString& keyPrefix = QString(),
                    const QString& labelPrefix = QString()) const;

  private:
    struct Row {
        QString cells[5];
        CellMark marks[5] = {};
        bool readable = false;
        int size = 0;       // of a readable value, in bytes
        int dialog = -1;    // index into m_dialogRows
        bool stamp = false; // a readable TimeDateStamp: its date is shown
    };
    void markDialogRows();
    // Refills the grid when the structure's layout changed since the last
    // fill (a Magic edit made anywhere); true when it did. An edit arriving
    // for a row of the old layout is then refused rather than written.
    bool refillIfLayoutChanged();

    PeFile& m_pe;
    std::function<StructDesc()> m_descriptor;
    StructDesc m_desc = nullptr;
    Pos m_pos;
    bool m_meaning;
    std::vector<DialogRow> m_dialogRows;
    std::vector<Row> m_rows;
    std::function<int()> m_limit;
    Describe m_describe;
    bool m_longFields = false;
};

// Commits `text` into the row `field` names (FieldGridModel::rowOfField).
bool SetFieldInGrid(FieldGridModel& model, const QString& field, const QString& text, QString* why);

} // namespace vorlith
