/*
 * Lays out the rebuilder page's controls over the RebuilderPage it owns: a list showing the page's
 * first grid, an options group with check boxes and the alignment list, and a Rebuild button. The
 * controls start from the page's option fields. Every toggle or alignment change copies all the
 * controls back to the page through optionsChanged. Rebuild runs the page's rebuild and shows the
 * collected failures in an error box.
 */
#include "tools/RebuildPEDlg.h"

#include "kit/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlith {

namespace {

// autoFillBackground paints the Window role, so setting it to white gives the box a white
// background.
QCheckBox* WhiteCheckBox(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setAutoFillBackground(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, Qt::white);
    box->setPalette(p);
    return box;
}

} // namespace

CRebuildPEDlg::CRebuildPEDlg(std::unique_ptr<RebuilderPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    m_results = new QListView(this);
    // The page's first grid is its result table, and the list view shows its first column.
    m_results->setModel(m_page->grids().first());
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    m_rebuildHeader = WhiteCheckBox(QStringLiteral("Rebuild PE Header"), options);
    m_realign = WhiteCheckBox(QStringLiteral("Realign File"), options);
    m_alignment = new QComboBox(options);
    m_alignment->setEditable(false);
    m_alignment->addItems(RebuilderPage::alignmentItems());
    m_removeReloc = WhiteCheckBox(QStringLiteral("Remove Reloc"), options);
    // Present as on the original page, without an action.
    m_bindImports = WhiteCheckBox(QStringLiteral("Bind Import Table"), options);
    // These three controls are disabled and have no signals connected.
    m_bindImports->setEnabled(false);
    m_newImageBase = WhiteCheckBox(QStringLiteral("New Image Base"), options);
    m_newImageBase->setEnabled(false);
    m_imageBase = new QLineEdit(options);
    m_imageBase->setEnabled(false);
    auto* grid = new QGridLayout(options);
    grid->addWidget(m_rebuildHeader, 0, 0, 1, 2);
    grid->addWidget(m_realign, 1, 0);
    grid->addWidget(m_alignment, 1, 1);
    grid->addWidget(m_removeReloc, 2, 0, 1, 2);
    grid->addWidget(m_bindImports, 3, 0, 1, 2);
    grid->addWidget(m_newImageBase, 4, 0);
    grid->addWidget(m_imageBase, 4, 1);
    // The stretch on the empty row 5 keeps the option rows packed at the top of the group.
    grid->setRowStretch(5, 1);
    m_rebuild = new QPushButton(QStringLiteral("Rebuild"), this);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Result:"), this));
    left->addWidget(m_results, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(options, 1);
    right->addWidget(m_rebuild);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);

    // The controls start from the page's options.
    m_rebuildHeader->setChecked(m_page->rebuildHeader);
    m_realign->setChecked(m_page->realign);
    m_removeReloc->setChecked(m_page->removeReloc);
    m_alignment->setCurrentIndex(m_page->alignmentIndex);
    m_alignment->setEnabled(m_page->alignmentListEnabled());
    for (QCheckBox* box : {m_rebuildHeader, m_realign, m_removeReloc})
        connect(box, &QCheckBox::toggled, this, &CRebuildPEDlg::optionsChanged);
    connect(m_alignment, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CRebuildPEDlg::optionsChanged);
    connect(m_rebuild, &QPushButton::clicked, this, &CRebuildPEDlg::rebuild);
}

// All four options are copied together, whichever control changed. The alignment list's enabled
// state is then re-derived, so checking Realign File enables it at once.
void CRebuildPEDlg::optionsChanged() {
    m_page->rebuildHeader = m_rebuildHeader->isChecked();
    m_page->realign = m_realign->isChecked();
    m_page->removeReloc = m_removeReloc->isChecked();
    m_page->alignmentIndex = m_alignment->currentIndex();
    m_alignment->setEnabled(m_page->alignmentListEnabled());
}

void CRebuildPEDlg::rebuild() {
    // Syncing again makes the page run with exactly what the controls show.
    optionsChanged();
    m_page->rebuild();
    // The result list says which steps failed; the box says why.
    const QStringList failures = m_page->failures();
    // The error box appears only when some step failed, with one reason per line.
    if (!failures.isEmpty()) ShowError(this, QStringLiteral("Error"), failures.join(QLatin1Char('\n')));
}

std::unique_ptr<PageWidget> MakeCRebuildPEDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CRebuildPEDlg>(std::move(page), parent);
}

} // namespace vorlith
