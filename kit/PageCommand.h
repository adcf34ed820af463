// A command of a page's context menu, in the one shape every page uses: its
// caption, when the menu offers it, what it asks the user for, what it does
// and the undo step its writes make. The page logic makes its commands; the
// widgets show them through PopupCommandMenu; the tests and the command line
// run them through RunPageCommand, as the menu does.
#pragma once

#include "engine/PeFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace vorlith {

// What a command asks for before it runs.
struct CommandInput {
    enum Kind {
        None,     // nothing
        OpenFile, // a file to read, in an open dialog
        SaveFile, // a file to write, in a save dialog
        Value,    // a number, in the value dialog
        Dialog,   // whatever the page widget's own dialog answers, as text
        Form,     // a few texts, a labelled line each (`fields`), joined by line breaks
    };
    Kind kind = None;
    // The dialog's title; the value dialog's caption.
    QString title;
    // A file dialog's filter ("Bitmap File", "*.bmp"); all files without a pattern.
    QString filterName;
    QString filterPattern;
    // The name a save dialog proposes, and the extension added to a chosen
    // name that lacks it.
    QString proposedName;
    QString extension;
    // A form's labels, the texts it starts with (empty lines without it) and
    // a note under the lines.
    QStringList fields;
    std::function<QStringList()> values;
    QString note;

    static CommandInput Asking(Kind kind, const QString& title = QString()) {
        CommandInput in;
        in.kind = kind;
        in.title = title;
        return in;
    }
};

struct PageCommand {
    // The menu text; a null caption makes a separator.
    QString caption;
    // Whether the menu offers the command now; always when not given.
    std::function<bool()> enabled;
    // Whether choosing it does anything now; a command offered but not ready
    // asks nothing and does nothing. Always ready when not given.
    std::function<bool()> ready;
    CommandInput input;
    // Carries the command out with what the user gave (a path, a typed
    // value); false, with the reason in `why`, when it fails.
    std::function<bool(const QString& input, QString* why)> action;
    // A command that changes `image` makes one undo step of this name.
    PeFile* image = nullptr;
    std::string step;
    // For a command that needs the user's leave in some cases (a signed
    // file whose signature it would drop): the question, when it asks one
    // now, else an empty text. `agree` gives the leave, for the next run of
    // the action only; the window calls it when the user said yes.
    std::function<QString()> consent;
    std::function<void()> agree;
    // What to tell the user after the command succeeded (it made room,
    // moved data); empty when there is nothing to tell.
    std::function<QString()> note;

    static PageCommand Separator() { return {}; }
    bool isSeparator() const { return caption.isNull(); }
    bool isEnabled() const { return !isSeparator() && (!enabled || enabled()); }
    bool isReady() const { return !ready || ready(); }
};

// The entries a menu shows now: the enabled commands, and a separator only
// between two of them (never first, last or twice in a row).
QList<PageCommand> OfferedCommands(const QList<PageCommand>& commands);
// Runs a command with what the user gave: refused when it is not enabled; a
// command that is not ready does nothing and succeeds; the writes of one that
// changes the image are one undo step.
bool RunPageCommand(const PageCommand& command, const QString& input, QString* why);
// Runs the enabled command with this caption; false, with the reason, when
// there is none.
bool RunCommandNamed(const QList<PageCommand>& commands, const QString& caption, const QString& input,
                     QString* why);
// The name chosen in a save dialog with the input's extension added when it
// does not end with it already.
QString ChosenFileName(const CommandInput& input, const QString& chosen);
// What the window says when a command fails.
QString CommandFailureText(const QString& caption, const QString& why);
// The question a command asks before it runs now; empty for none.
QString ConsentQuestion(const PageCommand& command);
// What a command that succeeded has to tell; empty for nothing.
QString CommandNote(const PageCommand& command);

} // namespace vorlith
