// The field grid: a table view over any page model. It paints the cells'
// CellMarkRole backgrounds, edits only cells the model flags editable, keeps
// a single current cell, and tells its page about Ctrl+Space, right-button
// releases and current-cell changes.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>

namespace vorlith {

constexpr int kGridRowHeight = 20;
bool IsDarkPalette(const QPalette& palette);
QColor GreyCellColor(const QPalette& palette);
QColor CyanCellColor(const QPalette& palette);

// Paints CellMarkRole backgrounds and shows texts as a dump prints them
// (ShownText); editors are plain line edits.
class CGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class CGridView : public QTableView {
    Q_OBJECT
  public:
    explicit CGridView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // Least widths in pixels by column; -1 (or a missing entry) keeps the
    // default. A column is made wider when its title or its cells need it in
    // the font in use (up to kMaxFittedWidth), so that no value is cut off.
    void setColumnWidths(const QVector<int>& widths);
    static constexpr int kMaxFittedWidth = 1000;
    // The current cell in model coordinates; -1 when there is none.
    int currentRow() const;
    int currentColumn() const;
    // Makes (row, column) the current cell, as a click on it would.
    void setCurrentCell(int row, int column);
    // Puts the current cell's text on the clipboard (Ctrl+C does the same);
    // false when there is no current cell.
    bool copyCurrentCell();

  signals:
    // Ctrl+Space while the grid has the keyboard focus.
    void openValueDialog();
    // The right mouse button was released at `pos` (viewport coordinates),
    // after the current cell moved to the cell under it.
    void rightButtonReleased(QPoint pos);
    // The current cell moved, by mouse or keyboard; model coordinates.
    void currentCellChanged(int row, int column);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyboardSearch(const QString&) override {}

  private:
    // Sets every column to the larger of its least width and what its title
    // and cells need; `growOnly` keeps wider columns as they are (an edit
    // never narrows a column the user widened).
    void fitColumns(bool growOnly);
    void fitColumnsSoon();

    QVector<int> m_widths;
    QList<QMetaObject::Connection> m_fitConnections;
    bool m_fitPending = false;
    QMetaObject::Connection m_resetConnection;
};

} // namespace vorlith
