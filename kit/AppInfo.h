// Names the program shows and stores its settings under.
#pragma once

#include <QSettings>
#include <QString>

namespace vorlith {

// Caption of the program's own message boxes.
inline QString AppTitle() {
    return QStringLiteral("Vorlith");
}
// The main window's title while no file is open.
inline QString BaseTitle() {
    return QStringLiteral("Vorlith II - by Halvek");
}
inline QString AppVersion() {
    return QStringLiteral(VORLITH_VERSION);
}

// The settings store: a per-user INI file. Tests move it with
// QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir).
inline QString SettingsOrganization() {
    return QStringLiteral("Vorlith");
}
inline QString SettingsApplication() {
    return QStringLiteral("Vorlith");
}

} // namespace vorlith

// Opens the settings store on the stack: `VORLITH_SETTINGS(settings);`
#define VORLITH_SETTINGS(name)                                                                               \
    QSettings name(QSettings::IniFormat, QSettings::UserScope, ::vorlith::SettingsOrganization(),            \
                   ::vorlith::SettingsApplication())
