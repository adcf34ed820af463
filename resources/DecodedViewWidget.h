// The decoded views of the Resource Viewer as widgets: the grids of a view
// (the version view's values edited in place), a dialog drawn with Qt
// widgets laid out in dialog units of its font, the pictures of a group's
// images; and the dialog that asks what "Add Resource…" adds.
#pragma once

#include "resources/ResourceViewerPage.h"

#include <QDialog>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vorlith {

class CGridView;

// A picture of a dialog: its frame and caption, and each control as the Qt
// widget nearest to it, placed in pixels from dialog units of the dialog's
// font. Nothing in it takes input.
class CDialogPreview : public QWidget {
    Q_OBJECT
  public:
    explicit CDialogPreview(const DialogTemplate& dialog, QWidget* parent = nullptr);

    // The dialog units of the dialog's font, in pixels.
    QSize baseUnits() const { return m_base; }
    // The client area (where the controls lie) inside the preview.
    QRect clientRect() const { return m_client; }
    // The widgets made for the controls, in the template's order.
    const QList<QWidget*>& controls() const { return m_controls; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_caption;
    QSize m_base;
    QRect m_client;
    QList<QWidget*> m_controls;
};

// One decoded view: a language choice when the resource has several, the
// view's grids, and its dialog preview or group pictures.
class CDecodedView : public QWidget {
    Q_OBJECT
  public:
    // `view` is the view of `node` in `language`.
    CDecodedView(ResourceViewerPage& page, PeFile& pe, int node, uint16_t language,
                 std::shared_ptr<const DecodedView> view, QWidget* parent = nullptr);

    const DecodedView& view() const { return *m_view; }
    const QList<CGridView*>& grids() const { return m_grids; }
    CDialogPreview* dialogPreview() const { return m_dialog; }
    // The pictures of a group's images, in the group's order (a label
    // without a picture for an image that is missing or does not decode).
    const QList<QLabel*>& pictures() const { return m_pictures; }
    QComboBox* languageBox() const { return m_languages; }

  signals:
    // Another language was chosen.
    void languageChosen(uint16_t language);

  private:
    std::shared_ptr<const DecodedView> m_view;
    QList<CGridView*> m_grids;
    CDialogPreview* m_dialog = nullptr;
    QList<QLabel*> m_pictures;
    QComboBox* m_languages = nullptr;
};

// "Add Resource": type, name, language and the file that holds the data.
// Its answer is "TYPE\nNAME\nLANGUAGE\nFILE", as the page takes it.
class CAddResourceDlg : public QDialog {
    Q_OBJECT
  public:
    CAddResourceDlg(const QString& type, uint16_t language, QWidget* parent = nullptr);

    QString answer() const;
    QComboBox* typeBox() const { return m_type; }
    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* languageEdit() const { return m_language; }
    QLineEdit* fileEdit() const { return m_file; }

  private:
    QComboBox* m_type;
    QLineEdit* m_name;
    QLineEdit* m_language;
    QLineEdit* m_file;
};

} // namespace vorlith
