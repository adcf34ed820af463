// imports: the edits and commands of the import directory page, on descriptor
// number K (0 for the first descriptor, in the order the page lists them).
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "engine/Headers.h"
#include "imports/ImportDirPage.h"

#include <CLI/CLI.hpp>

namespace vorlith::cli {

namespace {

struct ImportsArgs {
    std::string file, name, output;
    int k = 0;
};

enum class ImportEdit { RenameModule, MoveUp, MoveDown, Delete };

int RunImports(const ImportsArgs& a, ImportEdit edit) {
    const QString path = Arg(a.file);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    if (!HasImportDirectory(pe)) {
        err() << "The image has no import directory" << Qt::endl;
        return kExitFailed;
    }
    ImportDirPage page(pe);
    QString why, stored;
    bool ok = false;
    switch (edit) {
    case ImportEdit::RenameModule:
        ok = page.renameModule(a.k, Arg(a.name), &stored, &why);
        break;
    case ImportEdit::MoveUp:
        ok = page.moveUp(a.k, &why);
        break;
    case ImportEdit::MoveDown:
        ok = page.moveDown(a.k, &why);
        break;
    case ImportEdit::Delete:
        ok = page.deleteDescriptor(a.k, &why);
        break;
    }
    if (!ok) {
        err() << "Refused: " << why << Qt::endl;
        return kExitFailed;
    }
    // A name is cut to the room of the old one: say what was stored.
    if (edit == ImportEdit::RenameModule) out() << ShownText(stored) << '\n';
    return WriteImage(pe, path, Arg(a.output)) ? kExitOk : kExitFailed;
}

} // namespace

void DeclareImports(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<ImportsArgs>();
    c.description("Works on import descriptor K, counted from 0 in the order the page lists them; move-up, "
                  "move-down and delete are the page's context-menu commands.");
    AddFile(line, c, "FILE", a->file);
    c.require_subcommand(1);
    const std::pair<const char*, ImportEdit> edits[] = {{"rename-module", ImportEdit::RenameModule},
                                                        {"move-up", ImportEdit::MoveUp},
                                                        {"move-down", ImportEdit::MoveDown},
                                                        {"delete", ImportEdit::Delete}};
    for (const auto& [name, edit] : edits) {
        CLI::App& v = *c.add_subcommand(name);
        AddNumber(v, "K", a->k, "a descriptor number, 0 for the first");
        if (edit == ImportEdit::RenameModule) v.add_option("NAME", a->name)->type_name("NAME")->required();
        AddOutput(line, v, a->output);
        line.setAction(v, [a, edit = edit] { return RunImports(*a, edit); });
    }
}

} // namespace vorlith::cli
