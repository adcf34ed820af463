// Shell shortcuts (.lnk files): the file opened through a shortcut is its
// target. The link format is read here, with every offset checked against
// the file.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vorlith {

// A name that stands for a shortcut: at least 5 characters ending in ".lnk"
// (exactly these lower-case characters).
bool IsShortcutName(const QString& name);

struct ShortcutTarget {
    QString path;         // the target path as stored (local base path + suffix)
    QString relativePath; // the path relative to the shortcut, if stored
};

// Reads a shell link; nullopt when the data is not one or holds no target.
std::optional<ShortcutTarget> ReadShortcut(const QByteArray& data);

// The file a shortcut points at, as a path of this system: the stored target
// when it exists here (with backslashes as separators), else the relative
// path taken from the shortcut's folder. nullopt when neither exists.
std::optional<QString> ResolveShortcut(const QString& lnkPath);

} // namespace vorlith
