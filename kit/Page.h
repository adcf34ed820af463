// Page logic: what a page shows and what its edits do, without widgets. A
// page exposes its grids as Qt item models; widgets render them, and the
// command line prints them.
#pragma once

#include "engine/PeFile.h"
#include "kit/PageJump.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace vorlith {

// Cell background marks, returned as int under CellMarkRole; the views paint
// Grey as RGB (215, 215, 215) and Cyan as RGB (128, 255, 255).
enum class CellMark { None, Grey, Cyan };
constexpr int CellMarkRole = Qt::UserRole + 1;

// A grid as printed: row 0 holds the column titles, then one list of cell
// texts per row.
using GridText = QList<QStringList>;

// Column titles and every cell text of a table model, as the views show them
// (ShownText).
GridText GridFromModel(const QAbstractItemModel& model);

// A small read-only table of fixed texts.
// A grid model that hands out its display texts directly, without model
// indexes and variants: what a dump of many rows asks for. dumpText(r, c)
// is the text data() shows for row r, column c.
class DumpTextSource {
  public:
    virtual QString dumpText(int row, int column) const = 0;

  protected:
    ~DumpTextSource() = default;
};

class TextTableModel : public QAbstractTableModel, public DumpTextSource {
    Q_OBJECT
  public:
    TextTableModel(QStringList titles, QList<QStringList> rows, QObject* parent = nullptr);
    void setRows(QList<QStringList> rows);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const final;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QString dumpText(int row, int column) const final { return m_rows.value(row).value(column); }

  private:
    QStringList m_titles;
    QList<QStringList> m_rows;
};

// Takes what a page prints one row at a time, so that nothing holds a whole
// page. A row budget bounds the rows taken from one page: once it is spent,
// wantsRows() is false and pages count the rows they leave out instead of
// making them.
class DumpSink {
  public:
    static constexpr quint64 kNoBudget = ~quint64(0);
    explicit DumpSink(quint64 budget = kNoBudget) : m_budget(budget), m_left(budget) {}
    virtual ~DumpSink() = default;

    // A grid whole, or its first rows while the budget lasts (the rest is
    // left out). A grid met with the budget spent is left out whole.
    void model(const QAbstractItemModel& model);
    void grid(const GridText& grid);
    // A grid given row by row: the titles, then each row while wantsRows().
    void beginGrid(const QStringList& titles);
    void addRow(const QStringList& cells);
    void endGrid();

    bool wantsRows() const { return m_left > 0; }
    // Rows a page did not make because the budget was spent.
    void leaveOut(quint64 rows) { m_leftOut += rows; }
    quint64 leftOut() const { return m_leftOut; }
    quint64 budget() const { return m_budget; }
    // A fresh budget for the next page.
    void resetBudget() {
        m_left = m_budget;
        m_leftOut = 0;
    }

  protected:
    virtual void gridBegun() = 0;
    virtual void row(const QStringList& cells) = 0;
    virtual void gridEnded() = 0;

  private:
    quint64 m_budget, m_left, m_leftOut = 0;
    bool m_open = false; // a grid begun and not left out
};

// Collects the grids whole.
class GridCollector : public DumpSink {
  public:
    QList<GridText> grids;

  protected:
    void gridBegun() override { grids.append(GridText()); }
    void row(const QStringList& cells) override { grids.last().append(cells); }
    void gridEnded() override {}
};

// The reason of a failed engine call as pages, dialogs and the command line
// show it: the engine's sentence as it is.
QString ReasonText(const Status& status);
template <typename T> QString ReasonText(const Result<T>& result) {
    return ReasonText(result.status());
}
// True on success; otherwise the reason goes to `why`, when it is asked for.
bool Report(const Status& status, QString* why);

// Writes bytes [p, p + n) of the image to `path`, through a new file renamed
// over it (over a symbolic link, the file it points at is replaced). False,
// with the reason in `why`, when the range or the write fails.
bool SaveImageRange(const PeFile& pe, const QString& path, Pos p, uint64_t n, QString* why);

// A field a page's `set` reaches: its key (what `set` takes), its label as
// the page shows it, and its value as shown.
struct FieldEntry {
    QString key;
    QString label;
    QString value;
};
using FieldVisitor = std::function<void(const FieldEntry&)>;

// What a node's page is made from: the image, the open file's full path (the
// root page shows it) and, for a node that stands for one named item of the
// image (a metadata stream), the item's name as stored.
struct PageSource {
    PeFile& pe;
    QString filePath = {};
    QByteArray item = {};
};

class Page : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~Page() override = default;

    // The grids the page shows, in on-screen order.
    virtual QList<QAbstractItemModel*> grids() = 0;
    // Everything the page can show as grids, for printing: by default its
    // grids; pages with a per-item detail grid add one grid per item.
    // Pages stop making rows once the sink's budget is spent.
    virtual void dumpTo(DumpSink& sink);
    // The same, collected whole.
    QList<GridText> dump();
    // Free text the page shows beside its grids (an info box), if any.
    virtual QStringList dumpNotes() { return {}; }
    // True for a page whose grids cost a read of every byte of the file (the
    // hashes): a dump of the whole tree names its node without making them,
    // so that printing the tree stays as cheap as reading the headers.
    virtual bool readsWholeFile() const { return false; }
    // What a dump of the whole tree says in place of such a page's grids.
    static QString LeftOutOfTreeText(const QString& caption);
    // A scripted in-place edit: `field` is a field's key (or, where it names
    // one field only, its label), `text` is what a user would type into its
    // Value cell. False, with the reason in `why`, when the page refuses it.
    virtual bool setField(const QString& field, const QString& text, QString* why);
    // Every field setField() reaches, in the order the page shows them; by
    // default none.
    virtual void listFields(const FieldVisitor& visit);

  signals:
    // Asks the window to show what another page shows ("Show IL").
    void jumpRequested(const vorlith::PageJump& jump);
    // The page asks the window to show a file offset in the hex editor (a
    // string, an anomaly or a place on the file map was double-clicked).
    void offsetRequested(quint64 offset);
};

} // namespace vorlith
