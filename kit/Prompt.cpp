/*
 * The default prompter shows real Qt message boxes and file dialogs. A file-local pointer selects
 * the prompter in use: it starts at a static default and returns to it when nullptr is installed.
 * The shorthand functions look up CurrentPrompter() on each call, so a prompter installed by a
 * test answers them.
 */
#include "kit/Prompt.h"

#include <QDialog>
#include <QFileDialog>

namespace vorlith {

namespace {
Prompter g_default;
Prompter* g_current = &g_default;
} // namespace

QMessageBox::StandardButton Prompter::message(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                              const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    // exec() returns the value of the standard button pressed, which is cast back to the enum.
    return QMessageBox::StandardButton(box.exec());
}

QString Prompter::openFileName(QWidget* parent, const QString& title, const QString& filter,
                               const QString& folder) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString Prompter::saveFileName(QWidget* parent, const QString& title, const QString& filter,
                               const QString& proposedName) {
    // The proposed name is passed as the dialog's directory argument, which is why a path with a
    // folder starts the dialog there.
    return QFileDialog::getSaveFileName(parent, title, proposedName, filter);
}

int Prompter::exec(QDialog& dialog) {
    return dialog.exec();
}

Prompter& CurrentPrompter() {
    return *g_current;
}

void SetPrompter(Prompter* prompter) {
    // The installed prompter is not owned; it must stay alive until another one, or nullptr,
    // replaces it.
    g_current = prompter ? prompter : &g_default;
}

QMessageBox::StandardButton AskYesNoCancel(QWidget* parent, const QString& caption, const QString& text) {
    return CurrentPrompter().message(parent, QMessageBox::Question, caption, text,
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

void ShowError(QWidget* parent, const QString& caption, const QString& text) {
    CurrentPrompter().message(parent, QMessageBox::Warning, caption, text, QMessageBox::Ok);
}

int ExecDialog(QDialog& dialog) {
    return CurrentPrompter().exec(dialog);
}

QString AllFilesFilter() {
    return QStringLiteral("All (*)");
}

} // namespace vorlith
