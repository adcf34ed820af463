// The one widget helper for context menus: a page's commands (PageCommand)
// shown as a menu, and a chosen command asked for and run the same way on
// every page.
#pragma once

#include "kit/PageCommand.h"

#include <QPoint>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace vorlith {

// Asks for a Dialog input in the page widget's own dialog: its answer as
// text, nullopt when the user cancelled.
using CommandDialog = std::function<std::optional<QString>(const PageCommand&)>;

// Asks for what `command` needs (a file dialog or the value dialog through
// the prompter, a Dialog input through `dialog`), then its consent question
// when it has one now (No cancels), runs it, and shows a failure in an error
// box or what it has to tell in an information box. False when it was
// cancelled or failed.
bool RunCommandFromWidget(QWidget* owner, const PageCommand& command, const CommandDialog& dialog = {});

// Pops up the commands `commands` offers now as a menu at `globalPos`. A
// chosen command runs once the menu has closed, since it may fill the grids
// anew, through RunCommandFromWidget; `done` is called after one succeeded.
// The menu deletes itself when closed; nullptr when nothing is offered.
QMenu* PopupCommandMenu(QWidget* owner, const QList<PageCommand>& commands, const QPoint& globalPos,
                        CommandDialog dialog = {}, std::function<void()> done = {});

} // namespace vorlith
