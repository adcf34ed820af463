/*
 * Modal value dialogs built on a base class that holds Ok and Cancel. Ok calls the subclass's
 * onOk, which checks the input, stores it in an output field and only then calls accept, the one
 * place that sets m_accepted. Cancel rejects and leaves the outputs as they were. No button is the
 * default and the dialog swallows Return, Enter and Escape, so only the buttons close it. Each
 * subclass adds the shared button row as the last item of its layout.
 */
#include "kit/ValueDialogs.h"

#include "kit/AppInfo.h"
#include "kit/Prompt.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlith {

CValueDialogBase::CValueDialogBase(QWidget* parent) : QDialog(parent) {
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // autoDefault is also cleared, because QDialog makes a focused autoDefault button the default,
    // and Enter would then press it.
    for (QPushButton* b : {m_ok, m_cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(m_ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CValueDialogBase::keyPressEvent(QKeyEvent* event) {
    // Keys belong to the control with the focus, never to the dialog.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // QDialog::keyPressEvent would reject on Escape and press the default button on Enter; both
    // are swallowed here.
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CValueDialogBase::accept() {
    m_accepted = true;
    QDialog::accept();
}

// Keeps the first limit characters.
void CValueDialogBase::setCaptionLimited(const QString& caption, int limit) {
    setWindowTitle(caption.left(limit));
}

namespace {
// The stretch pushes both buttons to the right; the row becomes owned by the layout that adds it.
QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
} // namespace

// CGetValueDlg

CGetValueDlg::CGetValueDlg(QWidget* parent) : CValueDialogBase(parent) {
    m_edit = new QLineEdit(this);
    m_edit->setMaxLength(kMaxText);
    auto* note = new QLabel(explanation(), this);
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addWidget(note);
    layout->addLayout(ButtonRow(m_ok, m_cancel));
    // Fixed width of 360 and the height the contents need.
    resize(360, sizeHint().height());
}

QString CGetValueDlg::explanation() {
    return NumberEntryExplanation();
}

void CGetValueDlg::setCaption(const QString& caption) {
    setCaptionLimited(caption, 99);
}

void CGetValueDlg::onOk() {
    const QString text = m_edit->text().left(kMaxText);
    // An empty text keeps the dialog open and leaves m_text unchanged.
    if (text.isEmpty()) return;
    m_text = text;
    accept();
}

// CFormDlg

CFormDlg::CFormDlg(QWidget* parent) : CValueDialogBase(parent) {
    // Only the width matters here, because setFields later sets the height for the fields.
    resize(420, sizeHint().height());
}

void CFormDlg::setCaption(const QString& caption) {
    setCaptionLimited(caption, 99);
}

void CFormDlg::setFields(const QStringList& labels, const QStringList& values, const QString& note) {
    auto* form = new QFormLayout;
    for (int k = 0; k < labels.size(); ++k) {
        // values.value(k) gives an empty text for a label that has no value, and values beyond the
        // last label are ignored.
        auto* edit = new QLineEdit(values.value(k), this);
        edit->setMaxLength(CGetValueDlg::kMaxText);
        form->addRow(labels.at(k), edit);
        m_edits << edit;
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    if (!note.isEmpty()) {
        auto* text = new QLabel(note, this);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    layout->addLayout(ButtonRow(m_ok, m_cancel));
    resize(width(), sizeHint().height());
}

void CFormDlg::onOk() {
    QStringList texts;
    for (const QLineEdit* edit : m_edits)
        texts << edit->text();
    // A form left empty answers nothing, like an empty value dialog.
    if (texts.join(QString()).trimmed().isEmpty()) return;
    // The texts are stored untrimmed. For example, {" ", "x"} is accepted as is, while {" ", ""}
    // keeps the dialog open.
    m_texts = texts;
    accept();
}

// CGetOptionDlg

CGetOptionDlg::CGetOptionDlg(QWidget* parent) : CValueDialogBase(parent) {
    m_combo = new QComboBox(this);
    m_combo->setEditable(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_combo);
    layout->addLayout(ButtonRow(m_ok, m_cancel));
    resize(260, sizeHint().height());
}

void CGetOptionDlg::setCaption(const QString& caption) {
    setCaptionLimited(caption, 99);
}

void CGetOptionDlg::setOptions(const ValueDesc* list, quint64 current) {
    m_list = list;
    m_combo->clear();
    // The placeholder sits at index 0, so combo index k + 1 shows list[k]. If current matches no
    // entry, the placeholder stays selected.
    m_combo->addItem(QStringLiteral("Unknown value"));
    int selected = 0;
    for (int k = 0; list && list[k].text; ++k) {
        m_combo->addItem(QString::fromLatin1(list[k].text));
        if (list[k].value == current) selected = k + 1; // the last equal entry wins
    }
    m_combo->setCurrentIndex(selected);
}

void CGetOptionDlg::onOk() {
    const int item = m_combo->currentIndex();
    // Choosing the placeholder, or having no list, shows a warning and leaves the dialog open.
    if (item <= 0 || !m_list) {
        CurrentPrompter().message(this, QMessageBox::Warning, AppTitle(), QStringLiteral("Invalid value"),
                                  QMessageBox::Ok);
        return;
    }
    m_value = m_list[item - 1].value;
    accept();
}

// CFlagsDlg

CFlagsDlg::CFlagsDlg(QWidget* parent) : CValueDialogBase(parent) {
    m_listWidget = new QListWidget(this);
    m_listWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_listWidget);
    layout->addLayout(ButtonRow(m_ok, m_cancel));
    resize(420, 360);
    connect(m_listWidget, &QListWidget::itemChanged, this, &CFlagsDlg::itemToggled);
}

void CFlagsDlg::setCaption(const QString& caption) {
    setCaptionLimited(caption, 259);
}

void CFlagsDlg::setFlags(const ValueDesc* list, quint64 current) {
    // Tracking is off while the items are filled, so setCheckState's itemChanged signals do not
    // alter m_value.
    m_tracking = false;
    m_list = list;
    m_value = current;
    m_listWidget->clear();
    for (int k = 0; list && list[k].text; ++k) {
        auto* item = new QListWidgetItem(QString::fromLatin1(list[k].text), m_listWidget);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setData(Qt::UserRole, k);
        // An item is ticked only when all its mask bits are set. For example, current 0x0102 ticks
        // mask 0x0002 but not mask 0x0003.
        const bool set = (current & list[k].value) == list[k].value;
        item->setCheckState(set ? Qt::Checked : Qt::Unchecked);
    }
    m_tracking = true;
}

void CFlagsDlg::itemToggled(QListWidgetItem* item) {
    if (!m_tracking || !m_list) return;
    // UserRole holds the item's index in m_list, set in setFlags.
    const quint64 mask = m_list[item->data(Qt::UserRole).toInt()].value;
    // Setting and clearing the bits (rather than adding and subtracting the
    // mask) keeps every other bit whatever the mask holds.
    if (item->checkState() == Qt::Checked)
        m_value |= mask;
    else
        m_value &= ~mask;
}

// m_value is already current from itemToggled, so Ok always accepts.
void CFlagsDlg::onOk() {
    accept();
}

} // namespace vorlith
