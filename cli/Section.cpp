// section: the section headers page's commands; rebuild: the rebuilder page.
// Both run the page logic on the image and write the result to OUT only when
// the operation succeeded.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "editors/HeaderPages.h"
#include "editors/SectionHeaderPage.h"
#include "kit/Format.h"
#include "tools/RebuilderPage.h"

#include <CLI/CLI.hpp>
#include <QFileInfo>

namespace vorlith::cli {

namespace {

bool SameFile(const QString& a, const QString& b) {
    QFileInfo x(a), y(b);
    return x.exists() && y.exists() && x.canonicalFilePath() == y.canonicalFilePath();
}

// Selects section K on the page, as a click on its row.
bool SelectSection(SectionHeaderPage& page, int k) {
    if (page.checkedSection(k) < 0) {
        err() << "No section " << k << Qt::endl;
        return false;
    }
    page.setCurrentCell(SectionGridModel::rowOfSection(k), 0);
    return true;
}

// The section table after a command: the column titles and one row per
// section, without the page's offsets and type-name rows, which say nothing
// here (no section is selected). Row by row, so that a table of 65,535
// sections is never held as text.
void PrintSectionGrid(SectionHeaderPage& page) {
    const QAbstractItemModel& model = *page.model();
    const int columns = model.columnCount();
    for (int c = 0; c < columns; ++c)
        out() << (c ? "\t" : "") << ShownText(model.headerData(c, Qt::Horizontal).toString());
    out() << '\n';
    for (int r = SectionGridModel::rowOfSection(0); r < model.rowCount(); ++r) {
        for (int c = 0; c < columns; ++c)
            // Names from the file, as every output shows them.
            out() << (c ? "\t" : "") << ShownText(model.data(model.index(r, c)).toString());
        out() << '\n';
    }
}

// Writes the data past the sections and the certificate table, as the file
// information page's overlay.
int DumpOverlay(const QString& path, const QString& dest) {
    // Checked before the image is opened, so nothing is read or written when DEST names the input,
    // even through a link or another spelling of its path.
    if (SameFile(dest, path)) {
        err() << "The output must not be the input file: " << dest << Qt::endl;
        return kExitFailed;
    }
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    // FileKindText(pe) gives the page its kind text; when dumpOverlay fails it fills `why`, and
    // that text is the only message printed.
    FileInfoPage page(pe, path, FileKindText(pe));
    QString why;
    if (!page.dumpOverlay(dest, &why)) {
        err() << why << Qt::endl;
        return kExitFailed;
    }
    return kExitOk;
}

// One set of fields serves every section subcommand, since exactly one runs: `value` holds SIZE
// for add, PATH for add-file and RAWSIZE for resize; `virtualSize` is resize's --virtual, `dest`
// the dump target and `output` where a changed image goes.
struct SectionArgs {
    std::string file, value, virtualSize, dest, output;
    int k = 0;
    bool dropSignature = false;
};

// The layout commands of the section headers page's context menu that
// write an image, by the word that names each here.
enum class Layout {
    AddHeaderOnly,
    AddEmptySpace,
    AddFileData,
    Resize,
    DeleteHeaderOnly,
    DeleteHeaderAndData,
    RebuildImageSize,
    RebuildPeHeader
};

// Ties a subcommand word to its operation; `caption` is one of the page's menu texts, and it is
// passed to PrintLayoutFailure when the operation fails.
struct LayoutVerb {
    const char* name;
    Layout layout;
    const char* caption; // in the menu, and in the failure
};

using P = SectionHeaderPage;
// Subcommands are declared in this order; each action lambda holds a reference to its entry, which
// this namespace-scope array keeps alive for the whole run.
const LayoutVerb kLayoutVerbs[] = {
    {"add-header", Layout::AddHeaderOnly, P::kAddHeaderOnly},
    {"add", Layout::AddEmptySpace, P::kAddEmptySpace},
    {"add-file", Layout::AddFileData, P::kAddFileData},
    {"resize", Layout::Resize, P::kResizeSectionStep},
    {"delete-header", Layout::DeleteHeaderOnly, P::kDeleteHeaderOnly},
    {"delete", Layout::DeleteHeaderAndData, P::kDeleteHeaderAndData},
    {"rebuild-image-size", Layout::RebuildImageSize, P::kRebuildImageSize},
    {"rebuild-header", Layout::RebuildPeHeader, P::kRebuildPeHeader},
};

// Runs a command of the section headers page's context menu on the image and
// writes the result to OUT when it succeeded.
int RunCommand(const SectionArgs& a, const LayoutVerb& verb) {
    const QString path = Arg(a.file);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    SectionHeaderPage page(pe);
    // Set before any operation so that the page's layout run lets it go ahead on a signed image;
    // only the add and resize subcommands declare the flag, so for the others it stays false.
    if (a.dropSignature) page.layoutRun().allowSignatureDrop(true);
    bool ok = false;
    QString why;
    switch (verb.layout) {
    case Layout::AddHeaderOnly:
        ok = page.addSectionHeader(&why);
        break;
    case Layout::AddEmptySpace:
        ok = page.addSection(Arg(a.value), &why);
        break;
    case Layout::AddFileData:
        ok = page.addSectionFromFile(Arg(a.value), &why);
        break;
    case Layout::Resize:
        // Commands on one section select it first; an unknown K returns here before the image
        // changes, with the "No section" message instead of a reason.
        if (!SelectSection(page, a.k)) return kExitFailed;
        ok = page.resizeSection(Arg(a.value), Arg(a.virtualSize), &why);
        break;
    case Layout::DeleteHeaderOnly:
        if (!SelectSection(page, a.k)) return kExitFailed;
        ok = page.deleteSectionHeader(&why);
        break;
    case Layout::DeleteHeaderAndData:
        if (!SelectSection(page, a.k)) return kExitFailed;
        ok = page.deleteSection(&why);
        break;
    case Layout::RebuildImageSize:
        ok = page.rebuildImageSize(&why);
        break;
    case Layout::RebuildPeHeader:
        ok = page.rebuildPeHeader(&why);
        break;
    }
    // On failure the caption and the page's reason are printed and nothing is written, so OUT is
    // never made from an operation that did not complete.
    if (!ok) {
        PrintLayoutFailure(QString::fromLatin1(verb.caption), why);
        return kExitFailed;
    }
    // After success: the note saying what moved, the grid as it now stands, then the image to OUT;
    // a failed write also gives kExitFailed.
    PrintLayoutNote(page.layoutRun().note());
    PrintSectionGrid(page);
    return WriteImage(pe, path, Arg(a.output)) ? kExitOk : kExitFailed;
}

// Writes section K's raw data to DEST, as the page's "Dump Section".
int DumpSection(const SectionArgs& a) {
    const QString path = Arg(a.file), dest = Arg(a.dest);
    // The same guard as in DumpOverlay, before the image is opened.
    if (SameFile(dest, path)) {
        err() << "The output must not be the input file: " << dest << Qt::endl;
        return kExitFailed;
    }
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    SectionHeaderPage page(pe);
    if (!SelectSection(page, a.k)) return kExitFailed;
    // dumpRange is checked apart from dumpSection, so a section whose raw data lies outside the
    // file gets its own message and DEST is not written.
    if (!page.dumpRange()) {
        err() << "\"Dump Section\": the section's data does not lie inside the file" << Qt::endl;
        return kExitFailed;
    }
    QString why;
    if (!page.dumpSection(dest, &why)) {
        err() << "Cannot write " << dest << Qt::endl << "Reason: " << why << Qt::endl;
        return kExitFailed;
    }
    return kExitOk;
}

struct RebuildArgs {
    std::string file, output;
    bool removeReloc = false, rebuildHeader = false;
    int realign = 0; // bytes; 0 for no realignment
};

int RunRebuild(const RebuildArgs& a) {
    const QString path = Arg(a.file);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    RebuilderPage page(pe);
    // The command's choices go onto the page's fields as its checkboxes and alignment list would
    // set them.
    page.removeReloc = a.removeReloc;
    page.realign = a.realign != 0;
    page.alignmentIndex = 0;
    // The alignment list index is found by matching each entry's alignment to N; the --realign
    // choices are built from the same values, so a given N matches an entry, e.g. N equal to
    // alignmentForIndex(2) sets index 2. Without --realign, realign is false and index 0 stays.
    for (int i = 0; i < RebuilderPage::alignmentItems().size(); ++i)
        if (int(RebuilderPage::alignmentForIndex(i)) == a.realign) page.alignmentIndex = i;
    page.rebuildHeader = a.rebuildHeader;
    // rebuild() runs the steps and returns its result lines, printed even when a step failed, so
    // the output shows how far it got.
    for (const QString& line : page.rebuild())
        out() << line << '\n';
    // Any failed step stops the write; each failure text goes to standard error after the summary
    // line.
    if (!page.allSucceeded()) {
        err() << "A step failed; nothing written" << Qt::endl;
        for (const QString& failure : page.failures())
            err() << failure << Qt::endl;
        return kExitFailed;
    }
    return WriteImage(pe, path, Arg(a.output)) ? kExitOk : kExitFailed;
}

} // namespace

void DeclareSection(CommandLine& line, CLI::App& c) {
    // The arguments live in a shared_ptr that every action lambda holds, so they outlive this
    // function until parsing is done and the action runs.
    auto a = std::make_shared<SectionArgs>();
    c.description(
        "Runs a command of the section headers page's context menu and prints the section grid "
        "afterwards; every layout operation either completes or changes nothing (the reason is printed "
        "as \"Reason: ...\"). SIZE is hexadecimal unless followed by a blank and d; K is the section "
        "number from 0. The add commands make room in a full header area by moving the sections' data "
        "down, and move the data behind the last section (an overlay) behind the new one; resize grows "
        "or shrinks section K's raw data to RAWSIZE (rounded up to FileAlignment), moving the data "
        "behind it. What moved is said on standard error. A signed file is refused unless "
        "--drop-signature is given. dump writes section K's raw data to DEST, dump-overlay the bytes "
        "past the headers, sections and certificates.");
    AddFile(line, c, "FILE", a->file);
    // Exactly one subcommand must be given; FILE belongs to the parent command and comes before
    // it.
    c.require_subcommand(1);
    for (const LayoutVerb& verb : kLayoutVerbs) {
        CLI::App& v = *c.add_subcommand(verb.name);
        // Positional arguments per verb, all stored in the shared fields; add-header,
        // rebuild-image-size and rebuild-header take nothing besides FILE and --output.
        switch (verb.layout) {
        case Layout::AddEmptySpace:
            v.add_option("SIZE", a->value)->type_name("SIZE")->required();
            break;
        case Layout::AddFileData:
            AddFile(line, v, "PATH", a->value);
            break;
        case Layout::Resize:
            AddNumber(v, "K", a->k, "a section number, 0 for the first");
            v.add_option("RAWSIZE", a->value)->type_name("RAWSIZE")->required();
            v.add_option("--virtual", a->virtualSize, "the section's new VirtualSize")->type_name("VSIZE");
            break;
        case Layout::DeleteHeaderOnly:
        case Layout::DeleteHeaderAndData:
            AddNumber(v, "K", a->k, "a section number, 0 for the first");
            break;
        case Layout::AddHeaderOnly:
        case Layout::RebuildImageSize:
        case Layout::RebuildPeHeader:
            break;
        }
        // --drop-signature is declared only for the verbs that add or resize data; the delete and
        // rebuild verbs never get it.
        if (verb.layout == Layout::AddHeaderOnly || verb.layout == Layout::AddEmptySpace ||
            verb.layout == Layout::AddFileData || verb.layout == Layout::Resize)
            AddDropSignature(v, a->dropSignature);
        AddOutput(line, v, a->output);
        // The entry is captured by reference, which stays valid as it lies in kLayoutVerbs.
        line.setAction(v, [a, &verb] { return RunCommand(*a, verb); });
    }

    // dump and dump-overlay write raw bytes to DEST rather than an image, so they take no
    // --output; both share `dest`.
    CLI::App& dump = *c.add_subcommand("dump");
    AddNumber(dump, "K", a->k, "a section number, 0 for the first");
    AddFile(line, dump, "DEST", a->dest);
    line.setAction(dump, [a] { return DumpSection(*a); });

    CLI::App& overlay = *c.add_subcommand("dump-overlay");
    AddFile(line, overlay, "DEST", a->dest);
    // dump-overlay needs no section number; it hands both paths straight to DumpOverlay.
    line.setAction(overlay, [a] { return DumpOverlay(Arg(a->file), Arg(a->dest)); });
}

void DeclareRebuild(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<RebuildArgs>();
    c.description(
        "Runs the rebuilder's checked steps in its fixed order and prints its result lines; when a step "
        "fails nothing is written.");
    AddFile(line, c, "FILE", a->file);
    // The step options sit in a group that needs at least one of them and sets no upper limit (a
    // maximum of 0 in CLI11), so any combination of the three steps runs.
    CLI::App& steps = *c.add_option_group("steps")->require_option(1, 0);
    steps.add_flag("--remove-reloc", a->removeReloc, "remove the relocation section");
    std::vector<std::string> alignments;
    // The accepted --realign values are the page's own alignment list as decimal text, so the
    // choice check and the index lookup in RunRebuild agree.
    for (int i = 0; i < RebuilderPage::alignmentItems().size(); ++i)
        alignments.push_back(std::to_string(RebuilderPage::alignmentForIndex(i)));
    line.choices(steps.add_option("--realign", a->realign, "realign the sections' raw data to N bytes")
                     ->type_name("N"),
                 alignments);
    steps.add_flag("--rebuild-header", a->rebuildHeader, "rebuild the PE header");
    AddOutput(line, c, a->output);
    line.setAction(c, [a] { return RunRebuild(*a); });
}

} // namespace vorlith::cli
