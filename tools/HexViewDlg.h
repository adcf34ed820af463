// The hex view widget: paints the visible lines of a HexViewModel and passes
// mouse input and typed characters to it. Keys and wheel turns go on to the
// page that holds the view.
#pragma once

#include "tools/HexView.h"

#include <QFont>
#include <QWidget>

namespace vorlith {

class CHexViewDlg : public QWidget {
    Q_OBJECT
  public:
    CHexViewDlg(HexViewModel& model, QWidget* parent = nullptr);

    HexViewModel& model() const { return m_model; }
    // The drawing surface's width for the current font.
    int surfaceWidth() const { return m_model.geometry().surfaceWidth(); }
    QSize sizeHint() const override;

  signals:
    // Wheel turns over the view belong to the page that scrolls it.
    void wheelTurned(QWheelEvent* event);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    HexViewModel& m_model;
    QFont m_font;
    QFont m_underlined;
};

} // namespace vorlith
