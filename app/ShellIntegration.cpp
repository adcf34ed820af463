#include "app/ShellIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vorlith {

namespace {
// Executables, libraries, drivers, ActiveX controls and control-panel
// applets, under the names the desktop's type databases give them.
const char* const kMimeTypes[] = {
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-dosexec",
    "application/x-msdos-program",
    "application/x-ms-ne-executable",
};
} // namespace

QString DesktopEntryPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    return QDir(folder).filePath(QStringLiteral("vorlith-open-with.desktop"));
}

QString QuoteExecArgument(const QString& argument) {
    // Inside double quotes, `"`, backquote, `$` and backslash take a
    // backslash; a literal percent sign is doubled (field codes).
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The key file unescapes string values before the Exec rules apply, so
    // its own escapes come last.
    QString value;
    for (QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QString DesktopEntryText(const QString& programPath) {
    QString mime;
    for (const char* type : kMimeTypes)
        mime += QLatin1String(type) + QLatin1Char(';');
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Open with Vorlith\n"
                          "Exec=%1 %f\n"
                          "MimeType=%2\n"
                          "NoDisplay=true\n"
                          "Terminal=false\n")
        .arg(QuoteExecArgument(programPath), mime);
}

bool EnableShellExtensions(const QString& programPath) {
    const QString path = DesktopEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(DesktopEntryText(programPath).toUtf8());
    return file.commit();
}

bool DisableShellExtensions() {
    return QFile::remove(DesktopEntryPath());
}

} // namespace vorlith
