/*
 * Lays out the "Method Bodies" page widget and keeps it in step with its MethodBodyPage. A side
 * splitter pairs the method list with a panel holding the header grid, an error label, the
 * instruction grid and the clause grid. An outer splitter puts that pair above the hex editor.
 * Moving the list's current cell calls selectMethod on the page. The page's methodShown signal
 * then updates the error label and moves the list's current row, with the list's signals blocked
 * so the change does not call selectMethod again.
 */
#include "code/MethodBodyPageWidget.h"

#include "kit/CommandMenu.h"
#include "kit/GridView.h"
#include "kit/SplitterPane.h"
#include "tools/HexEditorDlg.h"
#include "tools/HexViewDlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace vorlith {

namespace {
// These start sizes apply only to the first sizing; after that the user's splitter positions are
// kept.
constexpr int kHexEditorStartHeight = 200;
constexpr int kMethodListStartWidth = 320;

// Shared setup for all four grids: read-only, whole-row selection, no row numbers, and a last
// column that fills the width.
CGridView* ReadOnlyGrid(QAbstractItemModel* model, QWidget* parent) {
    auto* grid = new CGridView(parent);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}
} // namespace

MethodBodyPageWidget::MethodBodyPageWidget(std::unique_ptr<MethodBodyPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_methods = ReadOnlyGrid(m_page->methods(), nullptr);
    m_methods->setColumnWidths({80, 260, 80});

    auto* body = new QWidget;
    m_header = ReadOnlyGrid(m_page->header(), body);
    m_header->setColumnWidths({110, 80, 80});
    // The header and clause grids are capped at 8 and 5 rows so the instruction grid gets most of
    // the height.
    m_header->setMaximumHeight(kGridRowHeight * 8);
    m_error = new QLabel(body);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_instructions = ReadOnlyGrid(m_page->instructions(), body);
    m_instructions->setColumnWidths({70, 80, 80, 150, 90});
    m_clauses = ReadOnlyGrid(m_page->clauses(), body);
    m_clauses->setMaximumHeight(kGridRowHeight * 5);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_header);
    layout->addWidget(m_error);
    layout->addWidget(m_instructions, 1);
    layout->addWidget(m_clauses);

    m_sides = new SplitterPane(Qt::Vertical, m_methods, body, 3501, 40, 40, nullptr);
    m_hex = new CHexEditorDlg(*m_page->hexEditor());
    m_splitter = new SplitterPane(Qt::Horizontal, m_sides, m_hex, 3500, 20, 20, this);

    // List row r is Method row r + 1. The check skips a reselection when the row is already shown,
    // so moving the list to the shown method does not decode it again. A row of -1 means no
    // current cell.
    connect(m_methods, &CGridView::currentCellChanged, this, [this](int row, int) {
        if (row >= 0 && uint32_t(row) + 1 != m_page->selectedMethod())
            m_page->selectMethod(uint32_t(row) + 1);
    });
    connect(m_instructions, &CGridView::rightButtonReleased, this,
            &MethodBodyPageWidget::rightButtonReleased);
    connect(m_page, &MethodBodyPage::methodShown, this, &MethodBodyPageWidget::methodShown);
    connect(m_page, &MethodBodyPage::editBytesRequested, this, [this] { m_hex->view()->setFocus(); });
    methodShown();
}

// The error label is hidden when there is nothing to report. The list's signals are blocked while
// it is moved to the shown method, so currentCellChanged does not call selectMethod back. Column 1
// is the method name column.
void MethodBodyPageWidget::methodShown() {
    const QString error = m_page->errorText();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    const int row = int(m_page->selectedMethod()) - 1;
    if (row >= 0 && m_methods->currentRow() != row) {
        const QSignalBlocker block(m_methods);
        m_methods->setCurrentCell(row, 1);
        m_methods->scrollTo(m_page->methods()->index(row, 1));
    }
}

// Only MethodBody jumps are accepted. The low 24 bits of the token are the row: 0x06000007 selects
// Method row 7. The list follows through methodShown.
bool MethodBodyPageWidget::showJump(const PageJump& jump) {
    if (jump.target != PageJump::MethodBody) return false;
    return m_page->selectMethod(uint32_t(jump.value & 0x00FFFFFF));
}

// Only the instruction grid has a context menu. Its commands are built for the row under the
// cursor.
void MethodBodyPageWidget::rightButtonReleased(QPoint pos) {
    const QModelIndex index = m_instructions->indexAt(pos);
    if (!index.isValid()) return;
    delete m_menu;
    m_menu = PopupCommandMenu(this, m_page->rowCommands(index.row()), QCursor::pos());
}

void MethodBodyPageWidget::imageChanged() {
    m_page->imageChanged();
}

// The state is just the selected row. 0 means nothing was selected, and restoring 0 leaves the
// page as it is.
QVariant MethodBodyPageWidget::viewState() const {
    return m_page->selectedMethod();
}

void MethodBodyPageWidget::restoreViewState(const QVariant& state) {
    if (state.toUInt() != 0) m_page->selectMethod(state.toUInt());
}

// The outer split gives the hex editor its start height, and the side split gives the method list
// its start width; both are set only once.
void MethodBodyPageWidget::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    m_splitter->setGeometry(rect());
    if (m_firstSizing && height() > 0) {
        m_firstSizing = false;
        m_splitter->setPosition(height() - kHexEditorStartHeight);
        m_sides->setPosition(kMethodListStartWidth);
    }
}

void MethodBodyPageWidget::forwardKey(QKeyEvent* event) {
    m_hex->forwardKey(event);
}

void MethodBodyPageWidget::forwardWheel(QWheelEvent* event) {
    m_hex->forwardWheel(event);
}

std::unique_ptr<PageWidget> MakeMethodBodyPageWidget(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<MethodBodyPageWidget>(std::move(page), parent);
}

} // namespace vorlith
