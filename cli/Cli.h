// Shared pieces of the vorlith-cli commands.
#pragma once

#include "engine/PeFile.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace vorlith::cli {

QTextStream& out();
QTextStream& err();

// Exit codes: 0 done, 1 the file or the operation failed, 2 bad usage.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Reads and attaches FILE; prints why and returns false when it cannot.
bool OpenImage(const QString& path, PeFile& pe);

// Writes the image to `outPath`, refusing the input path itself so that the
// input file is never touched. Prints why and returns false on failure.
bool WriteImage(const PeFile& pe, const QString& inputPath, const QString& outPath);

// Removes "-o OUT" / "--output OUT" from args; empty when absent.
QString TakeOutput(QStringList& args);
// Removes a flag; true when it was there.
bool TakeFlag(QStringList& args, const QString& flag);
// Removes "NAME VALUE"; null when absent.
QString TakeOption(QStringList& args, const QString& name);

struct CommandOption {
    const char* name;
    const char* text;
};

// A command: its synopsis lines, what it does and its options, for the help
// texts and the manual page.
struct Command {
    const char* name;
    int (*run)(QStringList args);
    const char* usage[3];
    const char* description;
    CommandOption options[6];
    // Exit statuses other than the common ones; null for those.
    const char* exitStatus = nullptr;
};

int RunDump(QStringList args);
// The row grids of one metadata table (dump --table NAME [--rows FIRST:LAST]).
int RunDumpTable(const QString& path, const QString& table, const QString& rows, bool json);
int RunSet(QStringList args);
int RunExports(QStringList args);
int RunImports(QStringList args);
int RunConvert(QStringList args);
int RunFind(QStringList args);
int RunSection(QStringList args);
int RunRebuild(QStringList args);
int RunResources(QStringList args);
// resources FILE show | decompile | set-version | set-icon | set-manifest |
// set-string | add | replace | delete, with the arguments after the command.
bool IsResourceEditCommand(const QString& command);
int RunResourceEdit(const QString& file, const QString& command, QStringList args);
int RunChecksum(QStringList args);
int RunCertificate(QStringList args);
int RunDiff(QStringList args);

} // namespace vorlith::cli
