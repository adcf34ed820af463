// Shared pieces of the vorlith-cli commands.
#pragma once

#include "engine/PeFile.h"
#include "kit/Format.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace vorlith::cli {

class CommandLine;

QTextStream& out();
QTextStream& err();

// Exit codes: 0 done, 1 the file or the operation failed, 2 bad usage.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Prints `text` on standard output; kExitOk.
int Print(const QString& text);

// An argument as the program was given it.
inline QString Arg(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}
QStringList Args(const std::vector<std::string>& texts);

// Reads or maps FILE (OpenFile) and attaches it; prints why and returns false
// when it cannot. With `stamp`, for an edit written back with it, the file is
// mapped whatever its size, and `stamp` says what it was.
bool OpenImage(const QString& path, PeFile& pe, FileStamp* stamp = nullptr);
// After a command: `rc`, or kExitFailed with the reason on standard error
// when a file mapped by OpenImage was shortened or written meanwhile
// (MappedFileChanges() moved on from `changesBefore`).
int CheckFilesUnchanged(int rc, uint64_t changesBefore);

// Writes the image to `outPath`, refusing the input path itself so that the
// input file is never touched. Prints why and returns false on failure. With
// the stamp OpenImage gave, what did not change is copied from the input.
bool WriteImage(const PeFile& pe, const QString& inputPath, const QString& outPath,
                const FileStamp* stamp = nullptr);

// --- declarations that several commands share

// A positional naming a file (FILE, DEST, ...), required.
CLI::Option* AddFile(CommandLine& line, CLI::App& app, const char* name, std::string& value);
// "-o, --output OUT": the file to write, required.
CLI::Option* AddOutput(CommandLine& line, CLI::App& app, std::string& value);
// "--drop-signature": leave for a layout operation to drop a signature.
CLI::Option* AddDropSignature(CLI::App& app, bool& value);
// How a layout operation failed, on standard error: "\"CAPTION\" failed;
// nothing written" and the reason, with the option that gives leave when a
// signature stood in the way.
void PrintLayoutFailure(const QString& caption, const QString& why);
// What a layout operation did besides what was asked, on standard error.
void PrintLayoutNote(const QString& note);
// A positional number counted from 0, written in decimal; `what` says what it counts.
CLI::Option* AddNumber(CLI::App& app, const char* name, int& value, const char* what);
// Refuses a value that is not 1 to `digits` hexadecimal digits; `as` says
// where the form comes from.
CLI::Option* CheckHex(CLI::Option* option, int digits, const char* as);

// --- the commands: each declares its options and its action

void DeclareDump(CommandLine& line, CLI::App& command);
void DeclareSet(CommandLine& line, CLI::App& command);
void DeclareExports(CommandLine& line, CLI::App& command);
void DeclareImports(CommandLine& line, CLI::App& command);
void DeclareConvert(CommandLine& line, CLI::App& command);
void DeclareFind(CommandLine& line, CLI::App& command);
void DeclareSection(CommandLine& line, CLI::App& command);
void DeclareRebuild(CommandLine& line, CLI::App& command);
void DeclareResources(CommandLine& line, CLI::App& command);
// The subcommands of resources that decode and edit: show, decompile,
// set-version, set-icon, set-manifest, set-string, add, replace, delete.
void DeclareResourceEdits(CommandLine& line, CLI::App& command, std::function<QString()> file);
void DeclareChecksum(CommandLine& line, CLI::App& command);
void DeclareCertificate(CommandLine& line, CLI::App& command);
void DeclareDiff(CommandLine& line, CLI::App& command);
void DeclareDisasm(CommandLine& line, CLI::App& command);
void DeclareIl(CommandLine& line, CLI::App& command);
void DeclareVerify(CommandLine& line, CLI::App& command);
void DeclareHashes(CommandLine& line, CLI::App& command);
void DeclareScan(CommandLine& line, CLI::App& command);
void DeclareMap(CommandLine& line, CLI::App& command);
void DeclareStrings(CommandLine& line, CLI::App& command);
void DeclareAnomalies(CommandLine& line, CLI::App& command);

// "FIRST:LAST", "N", "FIRST:" or ":LAST" (rows counted from 0, both ends
// included); false for anything else.
bool ParseRows(const QString& text, qint64& first, qint64& last);
// The row grids of one metadata table (dump --table NAME [--rows FIRST:LAST]).
int RunDumpTable(const QString& path, const QString& table, const QString& rows, bool json);

} // namespace vorlith::cli
