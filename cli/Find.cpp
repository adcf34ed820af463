// find: every match of the hex editor's search over the whole file, as file
// offsets, by repeating the page's own "Find" from its last match.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "kit/Format.h"
#include "tools/HexEditorPage.h"

#include <CLI/CLI.hpp>

namespace vorlith::cli {

namespace {

struct FindArgs {
    std::string file, hex, text;
    bool unicode = false, matchCase = false;
    CLI::Option* byHex = nullptr;
};

int RunFind(const FindArgs& a) {
    const bool byHex = a.byHex->count() > 0;
    const QString hex = Arg(a.hex), text = Arg(a.text);
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    HexEditorPage page(pe, 0, pe.GetSize());
    auto findNext = [&] { return byHex ? page.findHex(hex) : page.findString(text, a.matchCase, a.unicode); };
    // Every match once: the page's Find goes round the end to the first again.
    while (findNext() && !page.searchWrapped())
        out() << Hex8(page.view().caret()) << '\n';
    if (page.statusText() == HexEditorPage::invalidValueText()) {
        err() << page.statusText() << Qt::endl;
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

void DeclareFind(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<FindArgs>();
    c.description(
        "Repeats the hex editor's Find over the whole file and prints the file offset of every match, "
        "overlapping ones included, one per line.");
    AddFile(line, c, "FILE", a->file);
    CLI::App& what = *c.add_option_group("pattern")->require_option(1);
    a->byHex =
        what.add_option("--hex", a->hex, "bytes as hexadecimal pairs, blanks between pairs as separators")
            ->type_name("HEX");
    CLI::Option* text = what.add_option("--string", a->text, "Latin-1 text, case ignored")->type_name("TEXT");
    c.add_flag("--unicode", a->unicode, "with --string: UTF-16 text, matched only at even offsets")
        ->needs(text);
    c.add_flag("--match-case", a->matchCase, "with --string: case counts")->needs(text);
    line.setAction(c, [a] { return RunFind(*a); });
}

} // namespace vorlith::cli
