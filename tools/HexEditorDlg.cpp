/*
 * Builds the hex editor widget: a toolbar with Copy, Write, Go To and Find; a find panel that
 * stays hidden until Find is pressed; and a CHexViewDlg over the page's view with its own two
 * scroll bars. The widget keeps no editor state of its own. Each command, key, wheel turn and
 * scroll action goes to the HexEditorPage, and the page's viewChanged signal calls refresh, which
 * copies the page's scroll position and status back into the controls. Both constructors end in
 * build: one owns the page, and the other works on a page held elsewhere.
 */
#include "tools/HexEditorDlg.h"

#include "kit/DrawnIcon.h"
#include "kit/Prompt.h"
#include "kit/ValueDialogs.h"
#include "tools/HexViewDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlith {

namespace {
// Longest texts of the find fields.
constexpr int kMaxStringText = 258;
constexpr int kMaxHexText = 260;
} // namespace

QString HexBytesMimeType() {
    // A format of this editor's own: Write accepts only clipboard data that carries it, so plain
    // text on the clipboard is never written into the file.
    return QStringLiteral("application/x-vorlith-raw-bytes");
}

namespace {
void Sheet(QPainter& g, QRect r) {
    // Draws a white page outline, ruled with a line every 3 pixels inside a 2-pixel side margin.
    g.setPen(QColor(90, 90, 90));
    g.setBrush(Qt::white);
    g.drawRect(r);
    g.setPen(QColor(120, 140, 190));
    for (int y = r.top() + 3; y < r.bottom() - 1; y += 3)
        g.drawLine(r.left() + 2, y, r.right() - 2, y);
}
} // namespace

QIcon HexToolIcon(HexTool tool) {
    // The desktop's own icon for the command where its theme has one.
    switch (tool) {
    case HexTool::Copy:
        // The drawn fallback is two overlapping sheets.
        return QIcon::fromTheme(QStringLiteral("edit-copy"), DrawnIcon([](QPainter& g) {
                                    Sheet(g, QRect(1, 1, 9, 11));
                                    Sheet(g, QRect(5, 4, 9, 11));
                                }));
    case HexTool::Write:
        // Paste: the clipboard's bytes go into the file.
        return QIcon::fromTheme(QStringLiteral("edit-paste"), DrawnIcon([](QPainter& g) {
                                    g.setPen(QColor(110, 80, 30));
                                    g.setBrush(QColor(200, 150, 80));
                                    g.drawRect(2, 2, 11, 13);
                                    g.setBrush(QColor(160, 160, 160));
                                    g.drawRect(5, 0, 5, 3);
                                    Sheet(g, QRect(6, 6, 8, 9));
                                }));
    case HexTool::GoTo:
        return QIcon::fromTheme(QStringLiteral("go-jump"), DrawnIcon([](QPainter& g) {
                                    g.setPen(Qt::NoPen);
                                    g.setBrush(QColor(40, 120, 200));
                                    // A right-pointing arrow.
                                    g.drawPolygon(
                                        QPolygon({QPoint(1, 6), QPoint(8, 6), QPoint(8, 2), QPoint(15, 8),
                                                  QPoint(8, 14), QPoint(8, 10), QPoint(1, 10)}));
                                }));
    case HexTool::Find:
        return QIcon::fromTheme(QStringLiteral("edit-find"), DrawnIcon([](QPainter& g) {
                                    g.setRenderHint(QPainter::Antialiasing);
                                    g.setPen(QPen(QColor(60, 60, 60), 2));
                                    g.setBrush(QColor(200, 230, 255));
                                    g.drawEllipse(QRectF(1.5, 1.5, 9, 9));
                                    g.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap));
                                    g.drawLine(QPointF(10, 10), QPointF(14, 14));
                                }));
    }
    // Reached only for a value outside the enum.
    return QIcon();
}

CHexEditorDlg::CHexEditorDlg(std::unique_ptr<HexEditorPage> page, QWidget* parent)
    : PageWidgetOf(std::move(page), parent) {
    build();
}

// Works on a page that another owner keeps, unlike the constructor above, which takes ownership.
CHexEditorDlg::CHexEditorDlg(HexEditorPage& page, QWidget* parent) : PageWidgetOf(page, parent) {
    build();
}

void CHexEditorDlg::build() {
    auto toolButton = [this](const QString& name, HexTool tool) {
        auto* b = new QToolButton(this);
        b->setIcon(HexToolIcon(tool));
        b->setToolTip(name);
        b->setAccessibleName(name);
        b->setAutoRaise(true);
        // Clicking a button leaves keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_copy = toolButton(QStringLiteral("Copy"), HexTool::Copy);
    m_write = toolButton(QStringLiteral("Write"), HexTool::Write);
    m_goTo = toolButton(QStringLiteral("Go To Offset"), HexTool::GoTo);
    m_find = toolButton(QStringLiteral("Find"), HexTool::Find);
    auto* toolbar = new QHBoxLayout;
    for (QToolButton* b : {m_copy, m_write, m_goTo, m_find})
        toolbar->addWidget(b);
    toolbar->addStretch();

    m_findPanel = new QGroupBox(QStringLiteral("Find"), this);
    m_findPanel->setMinimumWidth(460);
    m_stringEdit = new QLineEdit(m_findPanel);
    m_stringEdit->setMaxLength(kMaxStringText);
    m_matchCase = new QCheckBox(QStringLiteral("Match Case"), m_findPanel);
    m_unicode = new QCheckBox(QStringLiteral("Unicode"), m_findPanel);
    m_findString = new QPushButton(QStringLiteral("Find"), m_findPanel);
    m_hexEdit = new QLineEdit(m_findPanel);
    m_hexEdit->setMaxLength(kMaxHexText);
    m_findHex = new QPushButton(QStringLiteral("Find"), m_findPanel);
    m_reset = new QPushButton(QStringLiteral("Reset"), m_findPanel);
    m_status = new QLabel(m_findPanel);
    auto* grid = new QGridLayout(m_findPanel);
    grid->addWidget(new QLabel(QStringLiteral("String"), m_findPanel), 0, 0);
    grid->addWidget(m_stringEdit, 0, 1);
    grid->addWidget(m_findString, 0, 2);
    auto* checks = new QHBoxLayout;
    checks->addWidget(m_matchCase);
    checks->addWidget(m_unicode);
    checks->addStretch();
    grid->addLayout(checks, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hex"), m_findPanel), 2, 0);
    grid->addWidget(m_hexEdit, 2, 1);
    grid->addWidget(m_findHex, 2, 2);
    grid->addWidget(m_reset, 3, 2);
    grid->addWidget(m_status, 3, 0, 1, 2);
    // Stays hidden until the Find button toggles it.
    m_findPanel->hide();

    m_view = new CHexViewDlg(m_page->view(), this);
    m_vbar = new QScrollBar(Qt::Vertical, this);
    m_hbar = new QScrollBar(Qt::Horizontal, this);
    m_vbar->setFocusPolicy(Qt::NoFocus);
    m_hbar->setFocusPolicy(Qt::NoFocus);
    // Page clicks on the bar do nothing; verticalAction ignores them.
    m_vbar->setPageStep(0);
    // Its range is set in updateHorizontalRange on each resize.
    m_hbar->setSingleStep(1);
    auto* area = new QGridLayout;
    area->setSpacing(0);
    area->addWidget(m_view, 0, 0);
    area->addWidget(m_vbar, 0, 1);
    area->addWidget(m_hbar, 1, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(toolbar);
    layout->addWidget(m_findPanel);
    // The view area takes all the spare height.
    layout->addLayout(area, 1);

    connect(m_copy, &QToolButton::clicked, this, &CHexEditorDlg::copy);
    connect(m_write, &QToolButton::clicked, this, &CHexEditorDlg::write);
    connect(m_goTo, &QToolButton::clicked, this, &CHexEditorDlg::goToOffset);
    connect(m_find, &QToolButton::clicked, this,
            [this] { m_findPanel->setVisible(!m_findPanel->isVisible()); });
    // Each find reads the fields at the moment it runs, then reports a wrap.
    auto findString = [this] {
        m_page->findString(m_stringEdit->text(), m_matchCase->isChecked(), m_unicode->isChecked());
        noteWrap();
    };
    auto findHex = [this] {
        m_page->findHex(m_hexEdit->text());
        noteWrap();
    };
    // Enter in a find field runs its Find.
    connect(m_findString, &QPushButton::clicked, this, findString);
    connect(m_stringEdit, &QLineEdit::returnPressed, this, findString);
    connect(m_findHex, &QPushButton::clicked, this, findHex);
    connect(m_hexEdit, &QLineEdit::returnPressed, this, findHex);
    connect(m_reset, &QPushButton::clicked, this, [this] { m_page->reset(); });
    // Uses actionTriggered rather than valueChanged: the page chooses the new top line, and
    // verticalAction writes it back to the bar.
    connect(m_vbar, &QScrollBar::actionTriggered, this, &CHexEditorDlg::verticalAction);
    // Horizontal scrolling goes straight to the view's offset and needs no refresh from the page.
    connect(m_hbar, &QScrollBar::valueChanged, this, [this](int x) {
        m_page->view().setHorizontalScroll(x);
        m_view->update();
    });
    connect(m_view, &CHexViewDlg::wheelTurned, this, &CHexEditorDlg::forwardWheel);
    // Any change the page makes to the view re-syncs the scroll bar and the status.
    connect(m_page, &HexEditorPage::viewChanged, this, &CHexEditorDlg::refresh);
    // Gives the controls their first state.
    refresh();
}

void CHexEditorDlg::refresh() {
    const ScrollMapping& m = m_page->scrollMapping();
    // None of the bar's signals fire while it is set from the page.
    const QSignalBlocker block(m_vbar);
    m_vbar->setRange(0, m.rangeEnd);
    m_vbar->setSliderPosition(m_page->scrollPosition());
    m_vbar->setValue(m_page->scrollPosition());
    m_status->setText(m_page->statusText());
    m_view->update();
}

void CHexEditorDlg::noteWrap() {
    // Only a find that wrapped around shows the notice.
    if (m_page->searchWrapped()) showNotice(SearchWrappedText());
}

QString SearchWrappedText() {
    return QStringLiteral("Search wrapped");
}

void CHexEditorDlg::verticalAction(int action) {
    // Qt emits actionTriggered before it applies the action: the slider position has already
    // moved, but the value has not.
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        m_page->lineDown();
        break;
    case QAbstractSlider::SliderSingleStepSub:
        m_page->lineUp();
        break;
    case QAbstractSlider::SliderMove:
        // A drag hands the raw slider position to the page, which maps it to a top line.
        m_page->thumbTrack(m_vbar->sliderPosition());
        break;
    default:
        break; // page steps, top and bottom do nothing
    }
    // The position always follows the top line, whatever the slider did.
    m_vbar->setSliderPosition(m_page->scrollPosition());
    m_view->update();
}

void CHexEditorDlg::updateHorizontalRange() {
    // A 900-pixel surface in a 700-pixel view gives the range 0 to 200; a narrower surface gives
    // 0.
    const int over = m_view->surfaceWidth() - m_view->width();
    m_hbar->setRange(0, over > 0 ? over : 0);
    // Each resize scrolls back to the left edge, in the bar and in the view alike.
    m_hbar->setValue(0);
    m_page->view().setHorizontalScroll(0);
}

void CHexEditorDlg::resizeEvent(QResizeEvent* event) {
    PageWidget::resizeEvent(event);
    updateHorizontalRange();
}

void CHexEditorDlg::forwardKey(QKeyEvent* event) {
    bool moved = false;
    switch (event->key()) {
    case Qt::Key_Left:
        moved = m_page->arrowKey(ArrowKey::Left);
        break;
    case Qt::Key_Right:
        moved = m_page->arrowKey(ArrowKey::Right);
        break;
    case Qt::Key_Up:
        moved = m_page->arrowKey(ArrowKey::Up);
        break;
    case Qt::Key_Down:
        moved = m_page->arrowKey(ArrowKey::Down);
        break;
    default: {
        // Shortcut chords (Ctrl+C, ...) are not typing.
        const QString text = event->modifiers() & Qt::ControlModifier ? QString() : event->text();
        if (text.isEmpty()) {
            // Ignored, so the key goes on to the parent widget.
            event->ignore();
            return;
        }
        bool wrote = false;
        for (QChar c : text)
            wrote = m_page->view().typeChar(c.unicode()) || wrote;
        // Repaints only when some typeChar call returned true.
        if (wrote) m_view->update();
        break;
    }
    }
    // An arrow move may scroll, so the bar and the status are re-synced.
    if (moved) refresh();
    event->accept();
}

void CHexEditorDlg::forwardWheel(QWheelEvent* event) {
    // Only the vertical wheel delta is used; the controls are refreshed only when wheel returns
    // true.
    if (m_page->wheel(event->angleDelta().y())) refresh();
    event->accept();
}

// Keys sent directly to this widget take the same path as keys forwarded by an enclosing page.
void CHexEditorDlg::keyPressEvent(QKeyEvent* event) {
    forwardKey(event);
}
void CHexEditorDlg::wheelEvent(QWheelEvent* event) {
    forwardWheel(event);
}

void CHexEditorDlg::copy() {
    const QByteArray bytes = m_page->copySelection();
    // An empty selection leaves the clipboard as it was.
    if (bytes.isEmpty()) return;
    // The clipboard takes ownership of the mime data.
    auto* data = new QMimeData;
    data->setData(HexBytesMimeType(), bytes);
    QApplication::clipboard()->setMimeData(data);
}

void CHexEditorDlg::write() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Nothing happens when the clipboard holds no bytes in this editor's format.
    if (!data || !data->hasFormat(HexBytesMimeType())) return;
    m_page->writeBytes(data->data(HexBytesMimeType()));
}

void CHexEditorDlg::goToOffset() {
    CGetValueDlg dlg(this);
    dlg.setCaption(QStringLiteral("Go To Offset"));
    ExecDialog(dlg);
    // A cancelled dialog changes nothing.
    if (!dlg.isAccepted()) return;
    // Focus moves to the view only when the page accepts the entry.
    if (m_page->goToEntry(dlg.text())) m_view->setFocus();
}

std::unique_ptr<PageWidget> MakeCHexEditorDlg(std::unique_ptr<Page> page, QWidget* parent) {
    return MakePageWidget<CHexEditorDlg>(std::move(page), parent);
}

} // namespace vorlith
