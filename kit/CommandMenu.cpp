/*
 * Runs a page's commands from widgets. For each command it asks for any input, asks for consent,
 * runs the command and reports the outcome; it also builds a self-deleting context menu whose
 * actions do the same. AskInput turns the command's input kind into a file, value, form or
 * caller-supplied dialog, and returns nullopt on cancel. RunCommandFromWidget calls it before the
 * consent question, so cancelling the input never asks for consent. PopupCommandMenu queues each
 * chosen command so that it runs outside the menu's triggered signal.
 */
#include "kit/CommandMenu.h"

#include "kit/Prompt.h"
#include "kit/ValueDialogs.h"

#include <QMenu>

namespace vorlith {

namespace {

// What the user gave for `command`; nullopt when cancelled.
std::optional<QString> AskInput(QWidget* owner, const PageCommand& command, const CommandDialog& dialog) {
    const CommandInput& in = command.input;
    // Without a pattern the file dialogs offer all files; otherwise one filter is built from the
    // name and pattern, e.g. "Scripts (*.txt)".
    const QString filter = in.filterPattern.isEmpty()
                               ? AllFilesFilter()
                               : QStringLiteral("%1 (%2)").arg(in.filterName, in.filterPattern);
    switch (in.kind) {
    case CommandInput::None:
        // An empty string, unlike nullopt, lets a command without input go on to run.
        return QString();
    case CommandInput::OpenFile: {
        const QString path = CurrentPrompter().openFileName(owner, in.title, filter);
        // An empty path from the prompter counts as a cancel.
        if (path.isEmpty()) return std::nullopt;
        return path;
    }
    case CommandInput::SaveFile: {
        const QString path = CurrentPrompter().saveFileName(owner, in.title, filter, in.proposedName);
        if (path.isEmpty()) return std::nullopt;
        return ChosenFileName(in, path);
    }
    case CommandInput::Value: {
        CGetValueDlg dlg(owner);
        dlg.setCaption(in.title);
        ExecDialog(dlg);
        if (!dlg.isAccepted()) return std::nullopt;
        return dlg.text();
    }
    case CommandInput::Dialog:
        // Without a `dialog` callback, a Dialog input counts as cancelled and the command does not
        // run.
        return dialog ? dialog(command) : std::nullopt;
    case CommandInput::Form: {
        CFormDlg dlg(owner);
        dlg.setCaption(in.title);
        dlg.setFields(in.fields, in.values ? in.values() : QStringList(), in.note);
        ExecDialog(dlg);
        if (!dlg.isAccepted()) return std::nullopt;
        // The form's answers reach the command as one text, one line per field in field order.
        return dlg.texts().join(QLatin1Char('\n'));
    }
    }
    // Reached only for a kind outside the enum, which is treated as a cancel.
    return std::nullopt;
}

} // namespace

bool RunCommandFromWidget(QWidget* owner, const PageCommand& command, const CommandDialog& dialog) {
    // Refused before any dialog opens, so the user is never asked for input that cannot be used.
    if (!command.isEnabled() || !command.isReady()) return false;
    const std::optional<QString> input = AskInput(owner, command, dialog);
    if (!input) return false;
    const QString question = ConsentQuestion(command);
    if (!question.isEmpty()) {
        if (CurrentPrompter().message(owner, QMessageBox::Question, command.caption, question,
                                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
        // `agree` runs only after a Yes, and before the command itself.
        if (command.agree) command.agree();
    }
    QString why;
    if (RunPageCommand(command, *input, &why)) {
        const QString note = CommandNote(command);
        if (!note.isEmpty())
            CurrentPrompter().message(owner, QMessageBox::Information, command.caption, note,
                                      QMessageBox::Ok);
        return true;
    }
    // `why` carries the reason RunPageCommand gave into the error text.
    ShowError(owner, QStringLiteral("Error"), CommandFailureText(command.caption, why));
    return false;
}

QMenu* PopupCommandMenu(QWidget* owner, const QList<PageCommand>& commands, const QPoint& globalPos,
                        CommandDialog dialog, std::function<void()> done) {
    const QList<PageCommand> offered = OfferedCommands(commands);
    if (offered.isEmpty()) return nullptr;
    auto* menu = new QMenu(owner);
    // The returned pointer is valid only until the menu closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const PageCommand& c : offered) {
        if (c.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(c.caption);
        // The command is captured by value, so the action does not depend on `commands` staying
        // alive; using `owner` as the context object drops the connection when `owner` is
        // destroyed.
        QObject::connect(action, &QAction::triggered, owner, [owner, c, dialog, done] {
            // The queued call runs on a later event-loop pass, after the menu has closed and the
            // triggered signal has returned.
            QMetaObject::invokeMethod(
                owner,
                [owner, c, dialog, done] {
                    if (RunCommandFromWidget(owner, c, dialog) && done) done();
                },
                Qt::QueuedConnection);
        });
    }
    menu->popup(globalPos);
    return menu;
}

} // namespace vorlith
