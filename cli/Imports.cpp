// imports: the edits and commands of the import directory page, on descriptor
// number K (0 for the first descriptor, in the order the page lists them).
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "engine/Headers.h"
#include "imports/ImportDirPage.h"

#include <CLI/CLI.hpp>

namespace vorlith::cli {

namespace {

// One set of values is shared by every subcommand; only one subcommand runs, because exactly one
// is required. K serves the four edits, and name holds the new module name for rename-module and
// the DLL for add.
struct ImportsArgs {
    std::string file, name, output, functions;
    std::vector<int> ordinals;
    int k = 0;
    bool dropSignature = false;
};

// Adds the descriptor as the page's "Add Import..." does.
int RunAddImport(const ImportsArgs& a) {
    const QString path = Arg(a.file);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    ImportDirPage page(pe);
    // The signature permission must be set on the layout run before addImport runs.
    if (a.dropSignature) page.layoutRun().allowSignatureDrop(true);
    QStringList functions = ImportDirPage::SplitFunctionList(Arg(a.functions));
    // Ordinals follow the named functions as "#N" entries: FUNC "a,b" with --ordinal 5 gives a, b,
    // #5, provided the split is made at commas.
    for (int n : a.ordinals)
        functions << QStringLiteral("#%1").arg(n);
    QString why;
    if (!page.addImport(Arg(a.name), functions, &why)) {
        PrintLayoutFailure(QString::fromLatin1(ImportDirPage::kAddImportStep), why);
        return kExitFailed;
    }
    // The layout note is printed only when the import was added, just before the image is written.
    PrintLayoutNote(page.layoutRun().note());
    return WriteImage(pe, path, Arg(a.output)) ? kExitOk : kExitFailed;
}

enum class ImportEdit { RenameModule, MoveUp, MoveDown, Delete };

int RunImports(const ImportsArgs& a, ImportEdit edit) {
    const QString path = Arg(a.file);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    // Checked before the page is built, so an image without imports gets a message of its own
    // rather than a refusal from the page.
    if (!HasImportDirectory(pe)) {
        err() << "The image has no import directory" << Qt::endl;
        return kExitFailed;
    }
    ImportDirPage page(pe);
    QString why, stored;
    bool ok = false;
    // Each edit either returns false with its reason in why, or changes the image in memory;
    // nothing is written until the switch succeeds.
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
                  "move-down and delete are the page's context-menu commands. add imports functions of DLL "
                  "(names separated by commas, and ordinals) through a new descriptor, in a new import "
                  "directory behind which every existing import address table slot keeps its RVA; a "
                  "signed file is refused unless --drop-signature is given.");
    AddFile(line, c, "FILE", a->file);
    c.require_subcommand(1);
    const std::pair<const char*, ImportEdit> edits[] = {{"rename-module", ImportEdit::RenameModule},
                                                        {"move-up", ImportEdit::MoveUp},
                                                        {"move-down", ImportEdit::MoveDown},
                                                        {"delete", ImportEdit::Delete}};
    // Four subcommands share K, the output and the run function, and differ only in the edit each
    // one passes along; rename-module alone also takes NAME.
    for (const auto& [name, edit] : edits) {
        CLI::App& v = *c.add_subcommand(name);
        AddNumber(v, "K", a->k, "a descriptor number, 0 for the first");
        if (edit == ImportEdit::RenameModule) v.add_option("NAME", a->name)->type_name("NAME")->required();
        AddOutput(line, v, a->output);
        line.setAction(v, [a, edit = edit] { return RunImports(*a, edit); });
    }
    CLI::App& add = *c.add_subcommand("add");
    add.add_option("DLL", a->name, "the module to import from")->type_name("DLL")->required();
    add.add_option("FUNC", a->functions, "function names, separated by commas")->type_name("FUNC[,FUNC...]");
    // Given again, --ordinal collects into a list; each value must lie from 1 to 65535.
    add.add_option("--ordinal", a->ordinals, "a function imported by ordinal; may be given again")
        ->type_name("N")
        ->check(CLI::Range(1, 65535));
    AddDropSignature(add, a->dropSignature);
    AddOutput(line, add, a->output);
    line.setAction(add, [a] { return RunAddImport(*a); });
}

} // namespace vorlith::cli
