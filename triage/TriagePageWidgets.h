// The triage pages as widgets: the file map drawn (hover names what lies
// under the pointer, a click opens the hex editor there) over its regions;
// the strings with their filters; the anomalies. A double-click on a row
// opens the hex editor at its offset.
#pragma once

#include "kit/PageWidget.h"
#include "triage/AnomaliesPage.h"
#include "triage/FileMapPage.h"
#include "triage/StringsPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace vorlith {

class CGridView;

// The band and the entropy curve.
class FileMapView : public QWidget {
    Q_OBJECT
  public:
    explicit FileMapView(FileMapPage* page, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {800, 200}; }
    // The file offset under x (widget coordinates).
    quint64 offsetAt(int x) const;

  signals:
    void hovered(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    FileMapPage* m_page;
};

class FileMapPageWidget : public PageWidgetOf<FileMapPage> {
    Q_OBJECT
  public:
    explicit FileMapPageWidget(std::unique_ptr<FileMapPage> page, QWidget* parent = nullptr);
    FileMapView* view() const { return m_view; }
    CGridView* grid() const { return m_grid; }
    QLabel* hoverLabel() const { return m_hover; }

  private:
    FileMapView* m_view;
    QLabel* m_hover;
    CGridView* m_grid;
};

class StringsPageWidget : public PageWidgetOf<StringsPage> {
    Q_OBJECT
  public:
    explicit StringsPageWidget(std::unique_ptr<StringsPage> page, QWidget* parent = nullptr);
    CGridView* grid() const { return m_grid; }
    QLineEdit* filterBox() const { return m_filter; }
    QCheckBox* regularExpressionBox() const { return m_regex; }
    QComboBox* tagBox() const { return m_tags; }
    QComboBox* encodingBox() const { return m_encoding; }
    QSpinBox* minLengthBox() const { return m_min; }
    QLabel* countLabel() const { return m_count; }

  private:
    void applyFilter();
    void showCount();
    QLineEdit* m_filter;
    QCheckBox* m_regex;
    QComboBox* m_tags;
    QComboBox* m_encoding;
    QSpinBox* m_min;
    QLabel* m_count;
    CGridView* m_grid;
};

class AnomaliesPageWidget : public PageWidgetOf<AnomaliesPage> {
    Q_OBJECT
  public:
    explicit AnomaliesPageWidget(std::unique_ptr<AnomaliesPage> page, QWidget* parent = nullptr);
    CGridView* grid() const { return m_grid; }

  private:
    CGridView* m_grid;
};

std::unique_ptr<PageWidget> MakeFileMapPageWidget(std::unique_ptr<Page> page, QWidget* parent);
std::unique_ptr<PageWidget> MakeStringsPageWidget(std::unique_ptr<Page> page, QWidget* parent);
std::unique_ptr<PageWidget> MakeAnomaliesPageWidget(std::unique_ptr<Page> page, QWidget* parent);

} // namespace vorlith
