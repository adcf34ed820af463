// Every question the program asks the user goes through one Prompter: message
// boxes, file dialogs and modal dialogs. Tests install their own to answer
// without a screen.
#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

namespace vorlith {

class Prompter {
  public:
    virtual ~Prompter() = default;
    // A message box; returns the button pressed.
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                                const QString& caption, const QString& text,
                                                QMessageBox::StandardButtons buttons);
    // The open and save file dialogs; an empty string when cancelled. An open
    // dialog may start in a folder; a save dialog may propose a name (a path
    // with a folder starts there).
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& folder = QString());
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& proposedName = QString());
    // Runs a modal dialog (QDialog::exec); returns its result code.
    virtual int exec(QDialog& dialog);
};

// The prompter in use (a default one unless a test installed another).
Prompter& CurrentPrompter();
// Installs `prompter` (not owned); nullptr restores the default.
void SetPrompter(Prompter* prompter);

// Shorthands over CurrentPrompter().
QMessageBox::StandardButton AskYesNoCancel(QWidget* parent, const QString& caption, const QString& text);
void ShowError(QWidget* parent, const QString& caption, const QString& text);
int ExecDialog(QDialog& dialog);

// The filter of every file dialog that takes any file: "All" / "*.*".
QString AllFilesFilter();

} // namespace vorlith
