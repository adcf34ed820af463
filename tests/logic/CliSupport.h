// Runs vorlith-cli, or another program of the build, and keeps what it printed.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vorlith::test {

struct CliRun {
    int exitCode = -1; // -1 for a crash or a stall
    QByteArray outBytes;
    QString out, err;
};

inline CliRun RunProgram(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    CliRun r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.exitCode = p.exitCode();
    r.outBytes = p.readAllStandardOutput();
    r.out = QString::fromUtf8(r.outBytes);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline CliRun RunCli(const QStringList& args) {
    return RunProgram(QStringLiteral(VORLITH_CLI), args);
}

} // namespace vorlith::test
