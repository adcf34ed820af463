/*
 * Builds the widgets that show a decoded resource: CDialogPreview lays a dialog template out as
 * ordinary Qt widgets, CDecodedView stacks a language chooser, one grid per decoded table and
 * either a dialog preview or a row of group pictures, and CAddResourceDlg collects the four fields
 * of a new resource. Dialog geometry follows the template's font: DialogFont picks the font, its
 * metrics give the base units, and each control rectangle is converted from dialog units with them
 * before the widget from MakeControl is placed. Version grids write back through the page, so the
 * page passed to CDecodedView must outlive the view.
 */
#include "resources/DecodedViewWidget.h"

#include "kit/GridView.h"
#include "kit/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlith {

namespace {

// Uses the explicit length, so the string need not be null-terminated.
QString Q(const std::u16string& s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// Style bits tested against template and control styles; the caption value has two bits set, and a
// title is drawn only when both are set.
constexpr uint32_t kWsCaption = 0x00C00000;
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsDisabled = 0x08000000;
constexpr uint32_t kEsMultiline = 0x0004;
// Pixels of frame drawn around the client area on every side.
constexpr int kFrame = 3;

// The font a dialog's controls use: its own, or the system's dialog font
// (8 points) for a dialog without one.
QFont DialogFont(const DialogTemplate& d) {
    QFont font = QFont();
    if (d.hasFont) {
        font.setFamily(Q(d.typeface));
        // Point sizes outside 1..199 are ignored and the default size stays.
        if (d.pointSize > 0 && d.pointSize < 200) font.setPointSize(d.pointSize);
        // A weight of 600 or more is drawn bold; finer weight steps are not kept.
        if (d.weight >= 600) font.setBold(true);
        font.setItalic(d.italic != 0);
    } else {
        font.setPointSize(8);
    }
    return font;
}

// Maps a control's kind to the nearest Qt widget; each widget is created with the preview as
// parent, which owns it.
QWidget* MakeControl(const DialogControl& c, QWidget* parent) {
    const QString text = ControlText(c);
    switch (ControlKindOf(c)) {
    case ControlKind::PushButton:
        return new QPushButton(text, parent);
    case ControlKind::DefaultButton: {
        auto* b = new QPushButton(text, parent);
        b->setDefault(true);
        return b;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, parent);
    case ControlKind::RadioButton:
        return new QRadioButton(text, parent);
    case ControlKind::GroupBox:
        return new QGroupBox(text, parent);
    case ControlKind::Label: {
        auto* l = new QLabel(text, parent);
        // The low two style bits choose alignment: 1 centres, 2 right-aligns, 0 and 3 left-align;
        // text always hangs from the top.
        const uint32_t align = c.style & 0x3;
        l->setAlignment((align == 1   ? Qt::AlignHCenter
                         : align == 2 ? Qt::AlignRight
                                      : Qt::AlignLeft) |
                        Qt::AlignTop);
        return l;
    }
    case ControlKind::Edit:
        // The multiline bit picks a multi-line editor, otherwise a single-line one.
        if (c.style & kEsMultiline) return new QPlainTextEdit(text, parent);
        return new QLineEdit(text, parent);
    case ControlKind::ListBox:
        return new QListWidget(parent);
    case ControlKind::ComboBox: {
        auto* box = new QComboBox(parent);
        // A combo box shows its text as its one item; with no text it stays empty.
        if (!text.isEmpty()) box->addItem(text);
        return box;
    }
    case ControlKind::ScrollBar:
        // Style bit 0 set gives a vertical bar, clear a horizontal one.
        return new QScrollBar((c.style & 1) ? Qt::Vertical : Qt::Horizontal, parent);
    case ControlKind::Picture: {
        auto* f = new QLabel(parent);
        f->setFrameShape(QFrame::Box);
        return f;
    }
    case ControlKind::Other:
        break;
    }
    // A class of its own (a common control, a custom one): a frame naming it.
    auto* f = new QLabel(text, parent);
    f->setFrameShape(QFrame::StyledPanel);
    f->setAlignment(Qt::AlignCenter);
    return f;
}

} // namespace

// --- dialog preview ---

CDialogPreview::CDialogPreview(const DialogTemplate& d, QWidget* parent)
    : QWidget(parent), m_caption(Q(d.caption)) {
    const QFont font = DialogFont(d);
    setFont(font);
    const QFontMetrics fm(font);
    // The base units come from the pixel width of the 52 letters and the line height of the
    // dialog's font, so the controls scale with that font.
    m_base = DialogBaseUnits(
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
        fm.height());
    const QRect size = DialogUnitsToPixels(0, 0, d.cx, d.cy, m_base);
    // The title band is the font's line height plus 8 pixels, only when both caption bits are set;
    // paintEvent draws it only when the client top lies below the frame.
    const int title = (d.style & kWsCaption) == kWsCaption ? fm.height() + 8 : 0;
    m_client =
        QRect(kFrame, kFrame + title, std::clamp(size.width(), 1, 4000), std::clamp(size.height(), 1, 4000));
    // QRect::bottom is top + height - 1, so with no title and a 100-pixel client the height is 3 +
    // 100 + 3 = 106.
    setFixedSize(m_client.width() + 2 * kFrame, m_client.bottom() + 1 + kFrame);
    for (const DialogControl& c : d.controls) {
        QWidget* w = MakeControl(c, this);
        w->setFont(font);
        // Control positions are relative to the client area, so they are shifted past the frame
        // and title band.
        QRect at = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, m_base).translated(m_client.topLeft());
        // A drop-down combo box's height counts its list; closed, it is one line high.
        if (ControlKindOf(c) == ControlKind::ComboBox && (c.style & 0x3) != 0x1)
            at.setHeight(std::min(at.height(), w->sizeHint().height()));
        w->setGeometry(at);
        // A picture: nothing in it takes the mouse or the keyboard.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setFocusPolicy(Qt::NoFocus);
        // Child widgets a control creates for itself would otherwise still take clicks and focus.
        for (QWidget* inner : w->findChildren<QWidget*>()) {
            inner->setAttribute(Qt::WA_TransparentForMouseEvents);
            inner->setFocusPolicy(Qt::NoFocus);
        }
        if (c.style & kWsDisabled) w->setEnabled(false);
        // A control without the visible bit is still created, only hidden, so controls() keeps
        // every template control in order.
        w->setVisible(c.style & kWsVisible);
        m_controls << w;
    }
    // Group boxes stay behind the controls they frame.
    for (QWidget* w : m_controls)
        if (qobject_cast<QGroupBox*>(w)) w->lower();
}

void CDialogPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Paints the window background and a one-pixel dark border; the control widgets paint over it.
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // The client top passes the frame only when the constructor reserved a title band.
    if (m_client.top() > kFrame) {
        const QRect title(kFrame, kFrame, width() - 2 * kFrame, m_client.top() - kFrame);
        p.fillRect(title, palette().color(QPalette::Highlight));
        p.setPen(palette().color(QPalette::HighlightedText));
        p.drawText(title.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, m_caption);
    }
}

// --- one decoded view ---

CDecodedView::CDecodedView(ResourceViewerPage& page, PeFile& pe, int node, uint16_t language,
                           std::shared_ptr<const DecodedView> view, QWidget* parent)
    : QWidget(parent), m_view(std::move(view)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    const ViewerNode* v = page.node(node);
    // The chooser appears only for a node with more than one language.
    if (v && v->languages.size() > 1) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Language:"), this));
        m_languages = new QComboBox(this);
        for (const auto& [lang, entry] : v->languages) {
            m_languages->addItem(LanguageText(uint16_t(lang)), int(uint16_t(lang)));
            // Selects the shown language while filling; the signal is connected only afterwards,
            // so filling the box emits no languageChosen.
            if (uint16_t(lang) == language) m_languages->setCurrentIndex(m_languages->count() - 1);
        }
        connect(m_languages, &QComboBox::currentIndexChanged, this,
                [this](int i) { emit languageChosen(uint16_t(m_languages->itemData(i).toInt())); });
        row->addWidget(m_languages);
        row->addStretch();
        layout->addLayout(row);
    }
    const bool version = m_view->kind == DecodedKind::Version;
    for (int g = 0; g < m_view->grids.size(); ++g) {
        DecodedGridModel::Write write;
        DecodedGridModel::StepName stepName;
        // Only version views with an editable column get a write path; other grids get empty
        // callbacks.
        if (version && m_view->grids[g].editableColumn >= 0) {
            // Captures the page by reference and g, the grid's number, so each edit addresses
            // VersionCell{g, row}; when the page refuses, its reason is shown and the edit is
            // rejected.
            write = [this, &page, node, language, g](int row, const QString& text, QString* why) {
                if (page.setVersionCell(node, language, VersionCell{g, row}, text, why)) return true;
                ShowError(this, QStringLiteral("Error"), *why);
                return false;
            };
            stepName = [this, g](int row) { return VersionCellName(m_view->version, VersionCell{g, row}); };
        }
        auto* model = new DecodedGridModel(pe, m_view->grids[g], write, stepName, this);
        auto* grid = new CGridView(this);
        grid->setModel(model);
        grid->horizontalHeader()->setStretchLastSection(true);
        // Minimum height is rows + 2 row heights, capped at 10: 3 rows give 5, 20 rows give 10.
        grid->setMinimumHeight(kGridRowHeight * std::min<int>(int(m_view->grids[g].rows.size()) + 2, 10));
        // A stretch factor of rows + 1 gives larger grids more of the spare height.
        layout->addWidget(grid, int(m_view->grids[g].rows.size()) + 1);
        m_grids << grid;
    }
    if (m_view->kind == DecodedKind::Dialog) {
        m_dialog = new CDialogPreview(m_view->dialog, this);
        layout->addWidget(m_dialog, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    if (m_view->kind == DecodedKind::IconGroup || m_view->kind == DecodedKind::CursorGroup) {
        auto* row = new QHBoxLayout;
        for (const GroupMemberPicture& m : m_view->members) {
            // Each member's data is first read as an icon file.
            QImage image = QImage::fromData(m.file, "ICO");
            if (image.isNull() && m.file.size() > 22) {
                // PNG data, which the icon reader may not take.
                image = QImage::fromData(m.file.mid(22));
            }
            auto* label = new QLabel(this);
            // The tooltip shows the member's ID whether or not its picture decoded.
            label->setToolTip(QString::number(m.id));
            if (!image.isNull())
                label->setPixmap(QPixmap::fromImage(image));
            else
                label->setText(QStringLiteral("%1: no picture").arg(m.id));
            m_pictures << label;
            row->addWidget(label, 0, Qt::AlignBottom);
        }
        row->addStretch();
        layout->addLayout(row);
    }
    // The final stretch keeps everything packed at the top.
    layout->addStretch();
}

// --- add resource ---

CAddResourceDlg::CAddResourceDlg(const QString& type, uint16_t language, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add Resource"));
    m_type = new QComboBox(this);
    m_type->setEditable(true);
    for (uint32_t id = 0; id < kResourceTypeNameCount; ++id)
        if (const char* name = GetResourceTypeName(id)) m_type->addItem(QLatin1String(name));
    // An empty type starts the box at RCData; the box is editable, so any other text can be typed.
    m_type->setCurrentText(type.isEmpty() ? QStringLiteral("RCData") : type);
    m_name = new QLineEdit(this);
    // The language shows as four uppercase hex digits, e.g. 1033 gives 0409.
    m_language = new QLineEdit(QStringLiteral("%1").arg(language, 4, 16, QLatin1Char('0')).toUpper(), this);
    m_file = new QLineEdit(this);
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString path =
            CurrentPrompter().openFileName(this, QStringLiteral("Select File..."), AllFilesFilter());
        // A cancelled file choice leaves the field as it was.
        if (!path.isEmpty()) m_file->setText(path);
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file);
    fileRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Type:"), m_type);
    form->addRow(QStringLiteral("Name:"), m_name);
    form->addRow(QStringLiteral("Language:"), m_language);
    form->addRow(QStringLiteral("File:"), fileRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString CAddResourceDlg::answer() const {
    // Joins the four fields in order with newlines, passing them as typed without checking.
    return QStringList{m_type->currentText(), m_name->text(), m_language->text(), m_file->text()}.join(
        QLatin1Char('\n'));
}

} // namespace vorlith
