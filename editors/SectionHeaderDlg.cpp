/*
 * Shows a SectionHeaderPage as widgets: a fixed-row grid of sections beside a read-only info box
 * in a splitter, with the grid's current cell and right clicks passed to the page and the page's
 * selection reflected back in the grid and the box. Section commands come from the page's command
 * list for the context menu and runCommand alike, and a command needing a value gets it from
 * askSectionFlags. That opens CSectFlagsDlg, where a flag list edits the characteristics and an
 * alignment list alone supplies bits 20 to 23.
 */
#include "editors/SectionHeaderDlg.h"

#include "kit/CommandMenu.h"
#include "kit/FixedRowsGrid.h"
#include "kit/Prompt.h"
#include "kit/SplitterPane.h"

#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace vorlith {

namespace {
constexpr quint64 kAlignmentBits = 0x00F00000;
} // namespace

CSectFlagsDlg::CSectFlagsDlg(QWidget* parent) : CFlagsDlg(parent) {
    setCaption(QStringLiteral("Section Flags"));
    m_alignment = new QComboBox(this);
    m_alignment->setEditable(false);
    for (const char* item : SectionAlignmentItems)
        m_alignment->addItem(QString::fromLatin1(item));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Alignment (Bytes):"), this));
    row->addWidget(m_alignment, 1);
    // Between the flag list and the buttons.
    if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->insertLayout(1, row);
    connect(m_alignment, qOverload<int>(&QComboBox::activated), this, &CSectFlagsDlg::alignmentPicked);
}

void CSectFlagsDlg::setValue(quint64 current) {
    setFlags(SectionFlags, current);
    // Keeps the current alignment bits, so newValue returns them unchanged when no alignment is
    // picked.
    m_alignmentBits = current & kAlignmentBits;
    m_alignment->setCurrentIndex(SectionAlignmentItem(current));
}

void CSectFlagsDlg::alignmentPicked(int item) {
    // Applying the chosen item to zero gives the bits of that choice alone, which replace the kept
    // ones.
    m_alignmentBits = ApplySectionAlignmentItem(0, item);
}

quint64 CSectFlagsDlg::newValue() const {
    // The flag list never describes bits 20 to 23; they come from the
    // alignment list alone.
    return (value() & ~kAlignmentBits) | m_alignmentBits;
}

CSectionHeaderDlg::CSectionHeaderDlg(std::unique_ptr<SectionHeaderPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_grid = new CFixedRowsGrid(SectionGridModel::kFixedRows);
    m_grid->setModel(m_page->model());
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    QVector<int> widths(SectionGridModel::kColumns, -1);
    widths[SectionGridModel::kVirtualAddressColumn] = 90;
    m_grid->setColumnWidths(widths);
    m_info = new QPlainTextEdit;
    m_info->setReadOnly(true);
    m_info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The splitter passes the grid's Ctrl+Space on to openValueDialog().
    m_splitter = new SplitterPane(Qt::Horizontal, m_grid, m_info, 3500, 20, 20, this);
    connect(m_grid, &CGridView::currentCellChanged, this, &CSectionHeaderDlg::cellChanged);
    connect(m_grid, &CGridView::rightButtonReleased, this, &CSectionHeaderDlg::rightButtonReleased);
    connect(m_page, &SectionHeaderPage::selectionChanged, this, &CSectionHeaderDlg::showSelection);
    connect(m_page, &SectionHeaderPage::refilled, m_grid, &QAbstractItemView::clearSelection);
}

void CSectionHeaderDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    m_splitter->setGeometry(rect());
    // The split is set only once, at the first resize tall enough to leave kInfoBoxHeight pixels
    // for the info box; later resizes keep whatever split is current.
    if (!m_sized && height() > kInfoBoxHeight) {
        m_sized = true;
        m_splitter->setPosition(height() - kInfoBoxHeight);
    }
}

void CSectionHeaderDlg::cellChanged(int row, int column) {
    m_page->setCurrentCell(row, column);
}

void CSectionHeaderDlg::showSelection() {
    QString text = m_page->infoText();
    m_info->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const int k = m_page->selectedSection();
    if (k < 0) {
        m_grid->clearSelection();
    } else if (!m_grid->selectionModel()->isRowSelected(SectionGridModel::rowOfSection(k), QModelIndex())) {
        m_grid->selectRow(SectionGridModel::rowOfSection(k));
    }
}

void CSectionHeaderDlg::openValueDialog() {
    if (m_page->valueDialogOpensFlags())
        runCommand(QString::fromLatin1(SectionHeaderPage::kChangeSectionFlags));
}

void CSectionHeaderDlg::rightButtonReleased(QPoint pos) {
    // The grid has made the clicked cell current already; a click on a fixed
    // row or outside any row leaves no section selected.
    const QModelIndex index = m_grid->indexAt(pos);
    // An invalid index passes -1 for both row and column to the page.
    m_page->rightButtonReleased(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1);
    delete m_menu;
    m_menu = PopupCommandMenu(this, m_page->contextCommands(), QCursor::pos(),
                              [this](const PageCommand&) { return askSectionFlags(); });
}

std::optional<QString> CSectionHeaderDlg::askSectionFlags() {
    const std::optional<quint64> current = m_page->sectionFlags();
    // When the page gives no characteristics, no dialog opens and the command gets nullopt.
    if (!current) return std::nullopt;
    // The section is remembered so that a change of selection while the modal dialog runs can be
    // detected afterwards.
    const int section = m_page->selectedSection();
    CSectFlagsDlg dlg(this);
    dlg.setValue(*current);
    ExecDialog(dlg);
    // Write only into the section the dialog was opened for.
    if (!dlg.isAccepted() || m_page->selectedSection() != section) return std::nullopt;
    return FormatValue(dlg.newValue(), 4);
}

bool CSectionHeaderDlg::runCommand(const QString& caption) {
    for (const PageCommand& c : m_page->contextCommands())
        if (c.caption == caption)
            return RunCommandFromWidget(this, c, [this](const PageCommand&) { return askSectionFlags(); });
    return false;
}

std::unique_ptr<PageWidget> MakeCSectionHeaderDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CSectionHeaderDlg>(std::move(page), parent);
}

} // namespace vorlith
