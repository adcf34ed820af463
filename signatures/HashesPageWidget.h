// The "Hashes" page as a widget: its three grids one above the other; a
// right click offers to copy the clicked value, as Ctrl+C does.
#pragma once

#include "kit/PageWidget.h"
#include "signatures/HashesPage.h"

#include <QList>
#include <QMenu>
#include <QPointer>

namespace vorlith {

class CGridView;

class HashesPageWidget : public PageWidget {
    Q_OBJECT
  public:
    // Takes `page`.
    explicit HashesPageWidget(HashesPage* page, QWidget* parent = nullptr);
    ~HashesPageWidget() override;
    CGridView* grid(int i) const { return m_views.value(i); }
    QMenu* contextMenu() const { return m_menu; }

  private:
    QList<CGridView*> m_views;
    QPointer<QMenu> m_menu;
};

} // namespace vorlith
