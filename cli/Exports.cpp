// exports: the edits of the export directory page's function list, by ordinal.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "editors/ExportDirPage.h"
#include "engine/Headers.h"

#include <CLI/CLI.hpp>

namespace vorlith::cli {

namespace {

struct ExportsArgs {
    std::string file, ordinal, value, output;
};

// Selects which of the page's two function-list edits RunExports performs; both subcommands share
// everything else.
enum class ExportEdit { SetRva, Rename };

int RunExports(const ExportsArgs& a, ExportEdit edit) {
    const QString path = Arg(a.file), value = Arg(a.value);
    // The ordinal as the Ordinal column shows it: hexadecimal.
    const quint32 ordinal = Arg(a.ordinal).toUInt(nullptr, 16);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    // An image without an export directory is refused before the page is built, with a message of
    // its own.
    if (!HasExportDirectory(pe)) {
        err() << "The image has no export directory" << Qt::endl;
        return kExitFailed;
    }
    ExportDirPage page(pe);
    QString why, stored;
    const bool ok = edit == ExportEdit::SetRva ? page.setFunctionRva(ordinal, value, &why)
                                               : page.renameFunction(ordinal, value, &stored, &why);
    if (!ok) {
        err() << "Refused: " << why << Qt::endl;
        return kExitFailed;
    }
    // A name is cut to the room of the old one: say what was stored.
    if (edit == ExportEdit::Rename) out() << ShownText(stored) << '\n';
    // The image is written only after a successful edit, to the output path of the chosen
    // subcommand.
    return WriteImage(pe, path, Arg(a.output)) ? kExitOk : kExitFailed;
}

} // namespace

void DeclareExports(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<ExportsArgs>();
    c.description(
        "Edits the export directory page's function list. ORDINAL is hexadecimal as the \"Ordinal\" "
        "column shows it; a name is rewritten in place, cut to the room of the old one, and printed as "
        "stored.");
    AddFile(line, c, "FILE", a->file);
    // The command does nothing on its own: exactly one of set-rva or rename must follow FILE.
    c.require_subcommand(1);
    // Both subcommands register the same required hexadecimal ORDINAL through this lambda, so they
    // parse it alike.
    auto ordinal = [&](CLI::App& v) {
        CheckHex(v.add_option("ORDINAL", a->ordinal)->type_name("ORDINAL")->required(), 8,
                 " (as the Ordinal column shows it)");
    };
    CLI::App& setRva = *c.add_subcommand("set-rva");
    ordinal(setRva);
    setRva.add_option("RVA", a->value)->type_name("RVA")->required();
    // Each subcommand registers its own output option, bound to the same field of the shared
    // arguments.
    AddOutput(line, setRva, a->output);
    line.setAction(setRva, [a] { return RunExports(*a, ExportEdit::SetRva); });

    CLI::App& rename = *c.add_subcommand("rename");
    ordinal(rename);
    rename.add_option("NAME", a->value)->type_name("NAME")->required();
    AddOutput(line, rename, a->output);
    line.setAction(rename, [a] { return RunExports(*a, ExportEdit::Rename); });
}

} // namespace vorlith::cli
