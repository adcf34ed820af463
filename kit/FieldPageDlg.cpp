/*
 * Shows a field page's grid and opens an option or flags dialog for rows the model marks as dialog
 * rows. A click on the meaning column queues the dialog, and Ctrl+Space opens it for the last
 * current row. Both paths end in openDialogOfRow, which writes back only if the user accepts and
 * the row still has the same plan.
 */
#include "kit/FieldPageDlg.h"

#include "kit/GridView.h"
#include "kit/Prompt.h"
#include "kit/ValueDialogs.h"

#include <QVBoxLayout>

namespace vorlith {

CFieldPageDlg::CFieldPageDlg(std::unique_ptr<FieldPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_grid = new CGridView(this);
    m_grid->setModel(m_page->model());
    m_grid->setColumnWidths(m_page->columnWidths());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    connect(m_grid, &CGridView::currentCellChanged, this, &CFieldPageDlg::cellChanged);
    connect(m_grid, &CGridView::openValueDialog, this, &CFieldPageDlg::openValueDialog);
}

void CFieldPageDlg::cellChanged(int row, int column) {
    // Kept so the queued call and Ctrl+Space can tell whether the current cell moved since; a
    // model reset reports -1, -1 here.
    m_lastRow = row;
    m_lastColumn = column;
    if (column != ColMeaning || !m_page->model()->dialogRowAt(row)) return;
    // Opened once the click that made the cell current is over, so that the
    // dialog never runs inside the view's own mouse handling.
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            // Skips the dialog if another cell became current before the queued call ran.
            if (m_lastRow == row && m_lastColumn == ColMeaning) openDialogOfRow(row);
        },
        Qt::QueuedConnection);
}

void CFieldPageDlg::openValueDialog() {
    if (m_lastRow >= 0) openDialogOfRow(m_lastRow);
}

void CFieldPageDlg::openDialogOfRow(int row) {
    FieldGridModel* model = m_page->model();
    const DialogRow* plan = model->dialogRowAt(row);
    if (!plan) return;
    const std::optional<quint64> current = model->dialogValue(row);
    // No dialog opens when the model gives no current value for the row.
    if (!current) return;
    bool accepted = false;
    quint64 value = 0;
    if (plan->kind == DialogRow::Option) {
        CGetOptionDlg dlg(this);
        dlg.setCaption(QString::fromLatin1(plan->caption));
        dlg.setOptions(plan->list, *current);
        ExecDialog(dlg);
        accepted = dlg.isAccepted();
        value = dlg.value();
    } else {
        CFlagsDlg dlg(this);
        dlg.setCaption(QString::fromLatin1(plan->caption));
        dlg.setFlags(plan->list, *current);
        ExecDialog(dlg);
        accepted = dlg.isAccepted();
        value = dlg.value();
    }
    // The row may have been filled anew meanwhile; write only into the field
    // the dialog was opened for.
    if (accepted && model->dialogRowAt(row) == plan) model->applyDialogValue(row, value);
}

std::unique_ptr<PageWidget> MakeCFieldPageDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CFieldPageDlg>(std::move(page), parent);
}

} // namespace vorlith
