/*
 * Shared helpers for the command-line commands: output and error streams, opening and writing
 * images, and option declarations that several commands reuse. OpenImage records each mapped path
 * in a process-wide list, and CheckFilesUnchanged prints that list when MappedFileChanges() has
 * moved on from the count a command read before it opened its files. WriteImage takes the stamp
 * OpenImage filled, so unchanged bytes come from the input, and it warns when edits reach bytes
 * the signature covers. The validators attached to options refuse malformed decimal and hex text
 * before any action runs.
 */
#include "cli/Cli.h"

#include "cli/CommandLine.h"
#include "engine/Authenticode.h"
#include "engine/Layout.h"
#include "kit/Page.h"
#include "kit/ValueEntry.h"

#include <CLI/CLI.hpp>
#include <QFileInfo>
#include <algorithm>

namespace vorlith::cli {

// One stream per process, built on first use and kept, so every caller writes through the same
// buffer; Print flushes it after each text.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

namespace {
// The files this run mapped, for the reason given when one of them changed.
QStringList& MappedPaths() {
    // Built on first call and only ever appended to, so a path that is mapped twice appears twice
    // in the change message.
    static QStringList paths;
    return paths;
}
} // namespace

bool OpenImage(const QString& path, PeFile& pe, FileStamp* stamp) {
    // An edit of a few bytes reads no more of the file than it needs.
    if (stamp) {
        // The stamp is taken before the file is mapped, so it records the file as it was when
        // opened; if stamping fails, nothing is mapped and false is returned.
        const Result<FileStamp> stamped = StampFile(path.toStdString());
        if (!stamped) {
            err() << ReasonText(stamped) << ": " << path << Qt::endl;
            return false;
        }
        *stamp = *stamped;
    }
    // With a stamp the file is mapped for editing whatever its size; without one, OpenFile chooses
    // between reading and mapping.
    Result<ImageBuffer> loaded = stamp ? MapFileForEditing(path.toStdString()) : OpenFile(path.toStdString());
    if (!loaded) {
        err() << ReasonText(loaded) << ": " << path << Qt::endl;
        return false;
    }
    // WhyNotAnImage runs first so its text can be printed as the reason; when it is empty but
    // Attach still fails, the "Reason:" line has nothing after it.
    const std::string why = WhyNotAnImage(loaded->data(), loaded->size());
    if (!why.empty() || !pe.Attach(std::move(*loaded))) {
        err() << "Cannot open PE file " << path << Qt::endl
              << "Reason: " << QString::fromStdString(why) << Qt::endl;
        return false;
    }
    // Only mapped images join the list, since the change counter CheckFilesUnchanged compares
    // concerns mapped files.
    if (pe.IsMapped()) MappedPaths() << path;
    return true;
}

int CheckFilesUnchanged(int rc, uint64_t changesBefore) {
    if (MappedFileChanges() == changesBefore) return rc;
    err() << "The file changed on disk while it was read (another program shortened or wrote it); what was "
             "printed or written may not match it: "
          << MappedPaths().join(QStringLiteral(", ")) << Qt::endl;
    return kExitFailed;
}

bool WriteImage(const PeFile& pe, const QString& inputPath, const QString& outPath, const FileStamp* stamp) {
    QFileInfo in(inputPath), target(outPath);
    // Canonical paths are compared only when the target exists, because canonicalFilePath is empty
    // for a missing file; this also catches the input reached through another spelling or a
    // symlink.
    if (target.exists() && in.canonicalFilePath() == target.canonicalFilePath()) {
        err() << "The output must not be the input file: " << outPath << Qt::endl;
        return false;
    }
    const Status written = stamp ? WriteImageCopy(outPath.toStdString(), pe, inputPath.toStdString(), *stamp)
                                 : WriteFileSafely(outPath.toStdString(), pe.GetBuffer(), pe.GetSize());
    if (!written) {
        err() << ReasonText(written) << Qt::endl;
        return false;
    }
    // The warning follows a successful write and does not alter the result; the caller still gets
    // true.
    if (EditsBreakSignature(pe))
        err() << "The edits touch bytes that the file's signature covers: the signature of " << outPath
              << " is no longer valid." << Qt::endl;
    return true;
}

QStringList Args(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& t : texts)
        list << Arg(t);
    return list;
}

int Print(const QString& text) {
    out() << text;
    out().flush();
    return kExitOk;
}

CLI::Option* AddFile(CommandLine& line, CLI::App& app, const char* name, std::string& value) {
    return line.file(app.add_option(name, value)->type_name(name)->required());
}

CLI::Option* AddOutput(CommandLine& line, CLI::App& app, std::string& value) {
    return line.file(app.add_option("-o,--output", value, "the file to write")->type_name("OUT")->required());
}

CLI::Option* AddDropSignature(CLI::App& app, bool& value) {
    return app.add_flag("--drop-signature", value,
                        "on a signed file, drop the signature, which the change would leave invalid "
                        "(without it a signed file is refused)");
}

void PrintLayoutFailure(const QString& caption, const QString& why) {
    err() << "\"" << caption << "\" failed; nothing written" << Qt::endl << "Reason: " << why << Qt::endl;
    // The hint about --drop-signature follows only when the reason is exactly the signed-image
    // refusal text.
    if (why == QLatin1String(kSignedImageRefusal))
        err() << "--drop-signature drops the signature and goes on" << Qt::endl;
}

void PrintLayoutNote(const QString& note) {
    if (!note.isEmpty()) err() << note << Qt::endl;
}

CLI::Option* AddNumber(CLI::App& app, const char* name, int& value, const char* what) {
    const std::string text = what;
    return app.add_option(name, value)
        ->type_name(name)
        ->required()
        ->check(CLI::Validator(
            [text](std::string& v) -> std::string {
                // Accepts one to nine decimal digits, so the value always fits an int (at most
                // 999,999,999) and signs, spaces and hex are refused; "0" passes, "1234567890"
                // fails.
                const bool digits =
                    !v.empty() && v.size() <= 9 &&
                    std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
                return digits ? std::string() : "\"" + v + "\" is not " + text;
            },
            std::string()));
}

CLI::Option* CheckHex(CLI::Option* option, int digits, const char* as) {
    const std::string where = as;
    return option->check(CLI::Validator(
        [digits, where](std::string& v) -> std::string {
            // An empty value or one longer than `digits` fails before IsHexText is asked; `where`
            // is appended to the message as given.
            if (!v.empty() && int(v.size()) <= digits && IsHexText(Arg(v))) return {};
            return "\"" + v + "\" is not " + std::to_string(digits) + " or fewer hexadecimal digits" + where;
        },
        std::string()));
}

} // namespace vorlith::cli
