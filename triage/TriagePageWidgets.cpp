/*
 * Builds the widgets for the three triage pages. FileMapView paints the page's boxes in a band and
 * the entropy profile as a step curve under it. Both use one horizontal scale, offset over file
 * size times width, which offsetAt inverts for the hover text and for clicks. The strings widget
 * turns each control change into a page call, then updates its "shown of found" label.
 * Double-clicks on grid rows, like clicks on the map, go out through the page's offsetRequested
 * signal.
 */
#include "triage/TriagePageWidgets.h"

#include "kit/GridView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

namespace vorlith {

namespace {

// The band takes the upper part of the view, the curve the lower.
struct MapGeometry {
    QRectF band, curve;
    // The band takes 38% of the height from 2 px below the top, with an 8% gap after it. For a
    // 200-high rect at top 0, the band spans y 2 to 78 and the curve runs from 94 down to 2 px
    // above the rect's bottom.
    explicit MapGeometry(const QRect& r) {
        const qreal h = r.height();
        band = QRectF(r.left(), r.top() + 2, r.width(), h * 0.38);
        const qreal top = band.bottom() + h * 0.08;
        curve = QRectF(r.left(), top, r.width(), r.bottom() - top - 2);
    }
};

// A double-click on a row asks for its offset in the hex editor.
template <typename P> void OpenRowsInHexEditor(CGridView* grid, P* page) {
    // Rows whose offsetOfRow gives nullopt are ignored; the page is the context object, so the
    // connection ends with it.
    QObject::connect(grid, &QAbstractItemView::doubleClicked, page, [page](const QModelIndex& index) {
        if (const auto offset = page->offsetOfRow(index.row())) emit page->offsetRequested(*offset);
    });
}

} // namespace

// --- File Map ---------------------------------------------------------------------------------

FileMapView::FileMapView(FileMapPage* page, QWidget* parent) : QWidget(parent), m_page(page) {
    // Tracking makes mouseMoveEvent fire without a pressed button, so the hover text follows the
    // pointer.
    setMouseTracking(true);
    setMinimumHeight(140);
    setCursor(Qt::PointingHandCursor);
}

quint64 FileMapView::offsetAt(int x) const {
    const quint64 size = m_page->fileSize();
    if (width() <= 0 || size == 0) return 0;
    // For width 800 and a 1000-byte file, x 400 gives 500; x 800 gives 1000, which is capped to
    // the last byte, 999. Negative x clamps to 0, and an empty file or zero width gives 0.
    const double f = std::clamp(double(x) / width(), 0.0, 1.0);
    return std::min<quint64>(size - 1, quint64(f * double(size)));
}

void FileMapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const MapGeometry g(rect());
    const qreal w = g.band.width();
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    p.setFont(small);
    for (const MapBox& b : m_page->boxes()) {
        const qreal x = g.band.left() + b.x0 * w;
        // Boxes narrower than one unit are widened to one, so that tiny structures stay visible.
        const qreal bw = std::max<qreal>(1, (b.x1 - b.x0) * w);
        // Directory boxes fill 40% of the band's height, starting 55% down, so the section around
        // them still shows above.
        QRectF box = b.row == 0 ? QRectF(x, g.band.top(), bw, g.band.height())
                                : QRectF(x, g.band.top() + g.band.height() * 0.55, bw, g.band.height() * 0.4);
        const QColor color(b.color);
        p.setPen(QPen(palette().text().color(), 0.5));
        // For a section with a memory-only part, the whole box is hatched pale and the raw share
        // is filled solid from the top. For example, rawShare 0.25 in a 76-high band fills the top
        // 19.
        if (b.row == 0 && b.rawShare < 1) {
            QRectF raw = box;
            raw.setHeight(box.height() * b.rawShare);
            QColor pale = color;
            pale.setAlphaF(0.35);
            p.fillRect(box, QBrush(pale, Qt::BDiagPattern));
            p.fillRect(raw, color);
            p.drawRect(box);
        } else {
            p.fillRect(box, color);
            p.drawRect(box);
        }
        if (b.row == 0 && bw > 40) {
            p.setPen(Qt::black);
            p.drawText(box.adjusted(3, 1, -2, 0), Qt::AlignLeft | Qt::AlignTop, b.label);
        }
    }
    // The entropy curve, 0 to 8 bits per byte, and the line above which data looks packed.
    p.setPen(QPen(palette().mid().color(), 0.5));
    p.drawRect(g.curve);
    // A value v maps to top + height × (1 − v/8), so 8 bits per byte lies on the top edge and 0 on
    // the bottom.
    const qreal threshold = g.curve.top() + g.curve.height() * (1 - kPackedEntropy / 8);
    p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 1, Qt::DashLine));
    p.drawLine(QPointF(g.curve.left(), threshold), QPointF(g.curve.right(), threshold));
    const EntropyProfile& profile = m_page->profile();
    const double size = std::max<double>(1, double(m_page->fileSize()));
    QPolygonF line;
    // Each block adds two points at one height, from its start to its end, which gives a step
    // curve. The last block is cut at the file size: with blockSize 256 and 1000 bytes, block 3
    // spans 768 to 1000. The band's width w serves as scale because the curve has the same left
    // edge and width.
    for (size_t i = 0; i < profile.values.size(); ++i) {
        const qreal y = g.curve.top() + g.curve.height() * (1 - profile.values[i] / 8);
        const double start = double(i * profile.blockSize),
                     end = std::min(size, double((i + 1) * profile.blockSize));
        line << QPointF(g.curve.left() + start / size * w, y) << QPointF(g.curve.left() + end / size * w, y);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().highlight().color(), 1.25));
    p.drawPolyline(line);
    p.setPen(palette().text().color());
    p.drawText(g.curve.adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("entropy (0-8 bits/byte)"));
}

void FileMapView::mouseMoveEvent(QMouseEvent* event) {
    const QString text = m_page->describe(offsetAt(int(event->position().x())));
    emit hovered(text);
    QToolTip::showText(event->globalPosition().toPoint(), text, this);
}

void FileMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit m_page->offsetRequested(offsetAt(int(event->position().x())));
}

FileMapPageWidget::FileMapPageWidget(std::unique_ptr<FileMapPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new FileMapView(m_page, this);
    m_hover = new QLabel(this);
    m_hover->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_grid = new CGridView(this);
    // The page's first grid, or null if it gives none.
    m_grid->setModel(m_page->grids().value(0));
    m_grid->setColumnWidths({200, 110, 80, 80, 100, 70});
    connect(m_view, &FileMapView::hovered, m_hover, &QLabel::setText);
    // Rows of this grid are regions in order, so a double-click opens at that region's start; the
    // bounds check covers a row outside regions().
    connect(m_grid, &QAbstractItemView::doubleClicked, m_page, [page = m_page](const QModelIndex& index) {
        const auto& regions = page->regions();
        if (index.row() >= 0 && size_t(index.row()) < regions.size())
            emit page->offsetRequested(regions[size_t(index.row())].at);
    });
    // The stretch factors split spare height 2 to 3 between the map and the grid; the hover label
    // keeps its own height.
    layout->addWidget(m_view, 2);
    layout->addWidget(m_hover);
    layout->addWidget(m_grid, 3);
}

// --- Strings ----------------------------------------------------------------------------------

StringsPageWidget::StringsPageWidget(std::unique_ptr<StringsPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_regex = new QCheckBox(QStringLiteral("Regular expression"), this);
    m_tags = new QComboBox(this);
    // Item data 0 means any tag, and each other item holds one bit, so this box picks at most one
    // tag even though the page accepts several.
    m_tags->addItem(QStringLiteral("Any tag"), 0);
    for (int i = 0; i < kStringTagCount; ++i)
        m_tags->addItem(QString::fromLatin1(StringTagNames[i]), 1 << i);
    m_encoding = new QComboBox(this);
    m_encoding->addItem(QStringLiteral("All encodings"), int(StringsEncodingChoice::All));
    m_encoding->addItem(QStringLiteral("ASCII"), int(StringsEncodingChoice::Ascii));
    m_encoding->addItem(QStringLiteral("UTF-16LE"), int(StringsEncodingChoice::Utf16));
    // Set before the signals are connected below, so starting at the page's current encoding and
    // length causes no extra scan.
    m_encoding->setCurrentIndex(m_encoding->findData(int(m_page->encoding())));
    m_min = new QSpinBox(this);
    m_min->setRange(1, 1024);
    m_min->setValue(m_page->minLength());
    m_min->setPrefix(QStringLiteral("min "));
    m_count = new QLabel(this);
    bar->addWidget(m_filter, 1);
    bar->addWidget(m_regex);
    bar->addWidget(m_tags);
    bar->addWidget(m_encoding);
    bar->addWidget(m_min);
    bar->addWidget(m_count);
    layout->addLayout(bar);
    m_grid = new CGridView(this);
    // model() calls ensure, so building this widget runs the first scan.
    m_grid->setModel(m_page->model());
    m_grid->setColumnWidths({80, 80, 80, 160, 120, 480});
    layout->addWidget(m_grid, 1);
    OpenRowsInHexEditor(m_grid, m_page);

    connect(m_filter, &QLineEdit::textChanged, this, &StringsPageWidget::applyFilter);
    connect(m_regex, &QCheckBox::toggled, this, &StringsPageWidget::applyFilter);
    connect(m_tags, &QComboBox::currentIndexChanged, this, [this] {
        m_page->setTagFilter(uint8_t(m_tags->currentData().toInt()));
        showCount();
    });
    connect(m_encoding, &QComboBox::currentIndexChanged, this, [this] {
        m_page->setEncoding(StringsEncodingChoice(m_encoding->currentData().toInt()));
        showCount();
    });
    // Scanning again on every step of the arrows would be slow on a big file: only once editing ends.
    m_min->setKeyboardTracking(false);
    connect(m_min, &QSpinBox::valueChanged, this, [this](int value) {
        m_page->setMinLength(value);
        showCount();
    });
    showCount();
}

void StringsPageWidget::applyFilter() {
    QString why;
    // On failure the page keeps its previous filter, and the box shows the reason as a tooltip and
    // turns its text red; success clears both.
    const bool ok = m_page->setFilter(m_filter->text(), m_regex->isChecked(), &why);
    m_filter->setToolTip(ok ? QString() : why);
    QPalette palette = m_filter->palette();
    palette.setColor(QPalette::Text, ok ? this->palette().text().color() : QColor(Qt::red));
    m_filter->setPalette(palette);
    showCount();
}

void StringsPageWidget::showCount() {
    m_count->setText(QStringLiteral("%1 of %2").arg(m_page->shownCount()).arg(m_page->foundCount()));
}

// --- Anomalies --------------------------------------------------------------------------------

AnomaliesPageWidget::AnomaliesPageWidget(std::unique_ptr<AnomaliesPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new CGridView(this);
    m_grid->setModel(m_page->model());
    m_grid->setColumnWidths({60, 220, 140, 80, 360, 600});
    layout->addWidget(m_grid, 1);
    OpenRowsInHexEditor(m_grid, m_page);
}

std::unique_ptr<PageWidget> MakeFileMapPageWidget(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<FileMapPageWidget>(std::move(page), parent);
}

std::unique_ptr<PageWidget> MakeStringsPageWidget(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<StringsPageWidget>(std::move(page), parent);
}

std::unique_ptr<PageWidget> MakeAnomaliesPageWidget(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<AnomaliesPageWidget>(std::move(page), parent);
}

} // namespace vorlith
