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

class HashesPageWidget : public PageWidgetOf<HashesPage> {
    Q_OBJECT
  public:
    explicit HashesPageWidget(std::unique_ptr<HashesPage> page, QWidget* parent = nullptr);
    ~HashesPageWidget() override;
    CGridView* grid(int i) const { return m_views.value(i); }
    QMenu* contextMenu() const { return m_menu; }

  private:
    QList<CGridView*> m_views;
    QPointer<QMenu> m_menu;
};

std::unique_ptr<PageWidget> MakeHashesPageWidget(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
