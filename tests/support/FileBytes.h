// A whole file's bytes, for tests that compare what a command wrote.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vorlith::test {

// Empty when the file cannot be read.
inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace vorlith::test
