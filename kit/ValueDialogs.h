// The value dialogs: a typed text (CGetValueDlg), a few labelled texts
// (CFormDlg), one named value of a list (CGetOptionDlg) and a set of flags
// (CFlagsDlg). The caller fills the inputs,
// runs the dialog modally and reads the outputs only when isAccepted() is true.
// Enter and Escape are not shortcuts for Ok and Cancel.
#pragma once

#include "kit/ValueEntry.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vorlith {

// Ok, Cancel and the key rule shared by the three dialogs.
class CValueDialogBase : public QDialog {
    Q_OBJECT
  public:
    explicit CValueDialogBase(QWidget* parent);
    // Set to true only by a successful Ok.
    bool isAccepted() const { return m_accepted; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    virtual void onOk() = 0;
    void accept() override;
    void setCaptionLimited(const QString& caption, int limit);

    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_accepted = false;
};

class CGetValueDlg : public CValueDialogBase {
    Q_OBJECT
  public:
    static constexpr int kMaxText = 199;
    explicit CGetValueDlg(QWidget* parent = nullptr);
    // Up to 99 characters.
    void setCaption(const QString& caption);
    // The typed text, up to 199 characters; for numbers see ParseNumberEntry.
    QString text() const { return m_text; }
    QLineEdit* edit() const { return m_edit; }
    static QString explanation();

  protected:
    void onOk() override;

  private:
    QLineEdit* m_edit;
    QString m_text;
};

// A few texts, a labelled line each (a command's Form input).
class CFormDlg : public CValueDialogBase {
    Q_OBJECT
  public:
    explicit CFormDlg(QWidget* parent = nullptr);
    // Up to 99 characters.
    void setCaption(const QString& caption);
    // One line for each label, holding the value of the same index; the
    // note below them. Set before running.
    void setFields(const QStringList& labels, const QStringList& values, const QString& note = QString());
    // The lines' texts, read when Ok was pressed.
    QStringList texts() const { return m_texts; }
    QLineEdit* edit(int k) const { return m_edits.value(k); }

  protected:
    void onOk() override;

  private:
    QList<QLineEdit*> m_edits;
    QStringList m_texts;
};

class CGetOptionDlg : public CValueDialogBase {
    Q_OBJECT
  public:
    explicit CGetOptionDlg(QWidget* parent = nullptr);
    // Up to 99 characters.
    void setCaption(const QString& caption);
    // The option list and the current value; set both before running.
    void setOptions(const ValueDesc* list, quint64 current);
    quint64 value() const { return m_value; }
    QComboBox* combo() const { return m_combo; }

  protected:
    void onOk() override;

  private:
    QComboBox* m_combo;
    const ValueDesc* m_list = nullptr;
    quint64 m_value = 0;
};

class CFlagsDlg : public CValueDialogBase {
    Q_OBJECT
  public:
    explicit CFlagsDlg(QWidget* parent = nullptr);
    // Up to 259 characters.
    void setCaption(const QString& caption);
    // The flag list and the current value; set both before running.
    void setFlags(const ValueDesc* list, quint64 current);
    // The working value: the current value with the ticked and unticked bits
    // changed; bits that no item describes stay as they were.
    quint64 value() const { return m_value; }
    QListWidget* list() const { return m_listWidget; }

  protected:
    void onOk() override;

  private:
    void itemToggled(QListWidgetItem* item);

    QListWidget* m_listWidget;
    const ValueDesc* m_list = nullptr;
    quint64 m_value = 0;
    bool m_tracking = false;
};

} // namespace vorlith
