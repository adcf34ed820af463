// The help texts of vorlith-cli and its manual page, made from one table.
#pragma once

#include "cli/Cli.h"

#include <QString>
#include <span>

namespace vorlith::cli {

std::span<const Command> Commands();
const Command* FindCommand(const QString& name);

// Every command's synopsis (printed on bad usage).
QString OverviewText();
// `vorlith-cli --help`.
QString HelpText();
// `vorlith-cli help COMMAND` and `vorlith-cli COMMAND --help`.
QString CommandHelpText(const Command& command);
// The manual page in roff.
QString ManPage();

} // namespace vorlith::cli
