/*
 * Filters a page's commands for a menu and runs them as the menu does. OfferedCommands drops
 * disabled commands and folds separators. RunPageCommand checks that a command is enabled and
 * ready before calling its action, holding an EditStep on the command's image while the action
 * runs. RunCommandNamed finds a command by caption.
 */
#include "kit/PageCommand.h"

#include "engine/Journal.h"

#include <optional>

namespace vorlith {

QList<PageCommand> OfferedCommands(const QList<PageCommand>& commands) {
    QList<PageCommand> offered;
    bool separate = false;
    for (const PageCommand& c : commands) {
        if (c.isSeparator()) {
            // A separator is only remembered, and only after something has been offered, then
            // emitted before the next enabled command. For example, [sep, A, sep, sep, disabled B,
            // C, sep] gives [A, sep, C].
            separate = !offered.isEmpty();
            continue;
        }
        if (!c.isEnabled()) continue;
        if (separate) offered << PageCommand::Separator();
        separate = false;
        offered << c;
    }
    return offered;
}

bool RunPageCommand(const PageCommand& command, const QString& input, QString* why) {
    if (!command.isEnabled() || !command.action) {
        if (why) *why = QStringLiteral("\"%1\" is not available here").arg(command.caption);
        return false;
    }
    if (!command.isReady()) return true;
    std::optional<EditStep> step;
    // The optional keeps the EditStep alive until return, so it spans the whole action call.
    if (command.image && !command.step.empty()) step.emplace(*command.image, command.step);
    return command.action(input, why);
}

bool RunCommandNamed(const QList<PageCommand>& commands, const QString& caption, const QString& input,
                     QString* why) {
    for (const PageCommand& c : commands)
        if (c.caption == caption && c.isEnabled()) return RunPageCommand(c, input, why);
    if (why) *why = QStringLiteral("\"%1\" is not available here").arg(caption);
    return false;
}

QString ChosenFileName(const CommandInput& input, const QString& chosen) {
    if (input.extension.isEmpty() || chosen.endsWith(input.extension, Qt::CaseInsensitive)) return chosen;
    return chosen + input.extension;
}

QString ConsentQuestion(const PageCommand& command) {
    return command.consent ? command.consent() : QString();
}

QString CommandNote(const PageCommand& command) {
    return command.note ? command.note() : QString();
}

QString CommandFailureText(const QString& caption, const QString& why) {
    return QStringLiteral("\"%1\" failed: %2").arg(caption, why);
}

} // namespace vorlith
