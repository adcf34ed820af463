/*
 * Builds the disassembly page's view and wires it to the DisassemblyPage it owns, which holds the
 * start points, the listing model, the navigation history and the hex editor model. The top half
 * stacks a bar (start list, address field, Go, VA box, Back, start label) over the listing grid. A
 * splitter puts that half above a hex editor. User actions are forwarded to the page, and the
 * page's startChanged signal brings the bar back in line with the page's state. Keys and wheel
 * events given to the page widget go to the hex editor.
 */
#include "code/DisassemblyPageWidget.h"

#include "kit/CommandMenu.h"
#include "kit/GridView.h"
#include "kit/Prompt.h"
#include "kit/SplitterPane.h"
#include "tools/HexEditorDlg.h"
#include "tools/HexViewDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlith {

namespace {
// The hex editor's share of the page when it first opens.
constexpr int kHexEditorStartHeight = 220;
} // namespace

// The models come from the page, so the grid and the start list show whatever the page changes.
// The startChanged() call at the end fills the Back button, VA box and label before the page emits
// anything.
DisassemblyPageWidget::DisassemblyPageWidget(std::unique_ptr<DisassemblyPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_top = new QWidget;
    m_startList = new QComboBox(m_top);
    m_startList->setModel(m_page->starts());
    m_startList->setMinimumContentsLength(24);
    m_startList->setToolTip(QStringLiteral("Start points"));
    m_address = new QLineEdit(m_top);
    m_address->setPlaceholderText(QStringLiteral("Address"));
    m_address->setMaximumWidth(160);
    m_va = new QCheckBox(QStringLiteral("VA"), m_top);
    m_va->setToolTip(QStringLiteral("Addresses as virtual addresses rather than RVAs"));
    m_go = new QToolButton(m_top);
    m_go->setText(QStringLiteral("Go"));
    m_back = new QToolButton(m_top);
    m_back->setText(QStringLiteral("Back"));
    m_startLabel = new QLabel(m_top);

    m_listing = new CGridView(m_top);
    m_listing->setModel(m_page->listing());
    m_listing->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listing->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listing->verticalHeader()->hide();
    m_listing->horizontalHeader()->setStretchLastSection(true);
    // Widths for the first five columns; the last column stretches to fill what is left.
    m_listing->setColumnWidths({90, 80, 190, 80, 280});

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(m_startList);
    bar->addWidget(m_address);
    bar->addWidget(m_go);
    bar->addWidget(m_va);
    bar->addWidget(m_back);
    // Stretch factor 1 gives all spare width to the start label, so the other controls keep their
    // size.
    bar->addWidget(m_startLabel, 1);
    auto* layout = new QVBoxLayout(m_top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(m_listing, 1);

    m_hex = new CHexEditorDlg(*m_page->hexEditor());
    m_splitter = new SplitterPane(Qt::Horizontal, m_top, m_hex, 3500, 20, 20, this);

    // A start chosen in the list goes straight to the page; the listing follows through
    // startChanged.
    connect(m_startList, qOverload<int>(&QComboBox::activated), m_page, &DisassemblyPage::showStart);
    connect(m_go, &QToolButton::clicked, this, &DisassemblyPageWidget::goToTyped);
    connect(m_address, &QLineEdit::returnPressed, this, &DisassemblyPageWidget::goToTyped);
    connect(m_back, &QToolButton::clicked, m_page, &DisassemblyPage::back);
    connect(m_va, &QCheckBox::toggled, m_page, &DisassemblyPage::setShowVa);
    // The row of the double-clicked cell is used, so a double-click anywhere in a row follows that
    // row.
    connect(m_listing, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { followRow(index.row()); });
    connect(m_listing, &CGridView::rightButtonReleased, this, &DisassemblyPageWidget::rightButtonReleased);
    connect(m_page, &DisassemblyPage::startChanged, this, &DisassemblyPageWidget::startChanged);
    // Whichever command asks for byte editing, the keyboard goes to the hex view so typing edits
    // the bytes at once.
    connect(m_page, &DisassemblyPage::editBytesRequested, this, [this] { m_hex->view()->setFocus(); });
    startChanged();
}

// Runs after every start change and once at construction, so Back is enabled only while the page
// has history. The blocker stops setChecked from emitting toggled, which would otherwise call
// setShowVa on the page again just because the box is being matched to it.
void DisassemblyPageWidget::startChanged() {
    m_back->setEnabled(m_page->canGoBack());
    const QSignalBlocker block(m_va);
    m_va->setChecked(m_page->showVa());
    // With no start text the label is cleared rather than left showing "From " with nothing after
    // it.
    m_startLabel->setText(m_page->startText().isEmpty() ? QString()
                                                        : QStringLiteral("From %1").arg(m_page->startText()));
    m_listing->scrollToTop();
}

// The VA box decides how the typed text is read, as a VA or as an RVA. When the page refuses the
// text, its reason is shown in an error box and the field keeps the text for correction.
void DisassemblyPageWidget::goToTyped() {
    QString why;
    if (!m_page->goToText(m_address->text(), m_va->isChecked(), &why))
        ShowError(this, QStringLiteral("Error"), why);
}

void DisassemblyPageWidget::followRow(int row) {
    m_page->follow(row);
}

// pos is local to the listing and only picks the row. The menu opens at the global cursor
// position. Clicks that miss every row are ignored.
void DisassemblyPageWidget::rightButtonReleased(QPoint pos) {
    const QModelIndex index = m_listing->indexAt(pos);
    if (!index.isValid()) return;
    // The previous menu is deleted before a new one is made. Because m_menu is a QPointer, it is
    // null if that menu is already gone, and deleting null does nothing.
    delete m_menu;
    m_menu = PopupCommandMenu(this, m_page->rowCommands(index.row()), QCursor::pos());
}

void DisassemblyPageWidget::imageChanged() {
    m_page->imageChanged();
}

QVariant DisassemblyPageWidget::viewState() const {
    return m_page->viewState();
}

// toMap() turns a state that is not a map into an empty map, so the page receives an empty state
// rather than an error.
void DisassemblyPageWidget::restoreViewState(const QVariant& state) {
    m_page->restoreViewState(state.toMap());
}

// The splitter is resized to cover the whole widget on every resize. Only the first resize with a
// real height sets the split: a page 800 pixels tall puts it at 580, leaving 220 for the hex
// editor. Later resizes keep wherever the user dragged it.
void DisassemblyPageWidget::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    m_splitter->setGeometry(rect());
    if (m_firstSizing && height() > 0) {
        m_firstSizing = false;
        m_splitter->setPosition(height() - kHexEditorStartHeight);
    }
}

void DisassemblyPageWidget::forwardKey(QKeyEvent* event) {
    m_hex->forwardKey(event);
}

void DisassemblyPageWidget::forwardWheel(QWheelEvent* event) {
    m_hex->forwardWheel(event);
}

// Takes a generic Page for the page registry and lets MakePageWidget build the disassembly widget
// around it.
std::unique_ptr<PageWidget> MakeDisassemblyPageWidget(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<DisassemblyPageWidget>(std::move(page), parent);
}

} // namespace vorlith
