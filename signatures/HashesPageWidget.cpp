/*
 * Builds the page's widget. Each of the page's notes becomes a wrapped label at the top, followed
 * by one grid per model with set column widths. A right click on a grid pops up a one-item menu
 * that copies the current cell. The widget keeps at most one such menu and deletes it when a new
 * one opens or the widget goes.
 */
#include "signatures/HashesPageWidget.h"

#include "kit/CommandMenu.h"
#include "kit/GridView.h"

#include <QCursor>
#include <QLabel>
#include <QVBoxLayout>

namespace vorlith {

HashesPageWidget::HashesPageWidget(std::unique_ptr<HashesPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const QString& note : m_page->dumpNotes()) {
        auto* label = new QLabel(note, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    const QList<QAbstractItemModel*> models = m_page->grids();
    // One row of widths per grid, in the order grids returns them: file, sections, resources.
    const QVector<int> widths[] = {{200, 560}, {90, 80, 80, 260, 480, 70}, {220, 80, 80, 480}};
    for (int i = 0; i < models.size(); ++i) {
        auto* view = new CGridView(this);
        view->setModel(models[i]);
        view->setColumnWidths(widths[i]);
        connect(view, &CGridView::rightButtonReleased, this, [this, view] {
            PageCommand copy;
            copy.caption = QStringLiteral("Copy");
            copy.action = [view](const QString&, QString*) { return view->copyCurrentCell(); };
            // Replaces any earlier menu; m_menu is a QPointer, so a menu already deleted reads as
            // null here.
            delete m_menu;
            m_menu = PopupCommandMenu(this, {copy}, QCursor::pos());
        });
        // The file table takes stretch 2, and the sections and resources grids take 3 each.
        layout->addWidget(view, i == 0 ? 2 : 3);
        m_views << view;
    }
}

HashesPageWidget::~HashesPageWidget() {
    delete m_menu;
}

std::unique_ptr<PageWidget> MakeHashesPageWidget(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<HashesPageWidget>(std::move(page), parent);
}

} // namespace vorlith
