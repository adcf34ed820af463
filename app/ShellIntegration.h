// The "Open with Vorlith" entry of the desktop's file menus: a desktop entry
// in the user's applications folder for the PE file types, whose command
// starts this program on the chosen file.
#pragma once

#include <QString>

namespace vorlith {

// The applications folder ($XDG_DATA_HOME/applications) and the entry in it.
QString DesktopEntryPath();

// `argument` as one argument of an Exec line: quoted, with the characters
// that are special inside quotes, percent signs and the key file's own
// escapes escaped, so that any path comes back unchanged.
QString QuoteExecArgument(const QString& argument);

// The whole desktop entry for a program at `programPath`.
QString DesktopEntryText(const QString& programPath);

// Both are silent: false only tells a caller that nothing changed.
bool EnableShellExtensions(const QString& programPath);
bool DisableShellExtensions();

} // namespace vorlith
