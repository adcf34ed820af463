// disasm: the Disassembly page's listing from a start point.
// il: the Method Bodies page for one method or every method.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "cli/Utf8Out.h"
#include "code/CodeText.h"
#include "code/DisassemblyPage.h"
#include "code/MethodBodyPage.h"
#include "kit/Format.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace vorlith::cli {

namespace {

// --- disasm ------------------------------------------------------------------------

// The most instructions one run prints: as many as one listing holds.
constexpr long kMaxCount = 1 << 22;

// Parsed options of disasm; it is held in a shared_ptr that the action lambda keeps, so CLI11
// writes into the fields while parsing and RunDisasm reads them afterwards.
struct DisasmArgs {
    std::string file, rva, va, exportName;
    bool entry = false, json = false;
    // Defaults to 32; the validator on --count limits it to 1..kMaxCount.
    int count = 32;
    // Kept so RunDisasm can ask through count() which start option was given.
    CLI::Option *byRva = nullptr, *byVa = nullptr, *byExport = nullptr;
};

// The start point of the list that --entry or --export names; -1 when none.
int FindStart(const DisassemblyPage& page, const DisasmArgs& a) {
    const std::vector<CodeStart>& starts = page.startPoints();
    const QString wanted = Arg(a.exportName);
    // Returns the first match in list order: with --entry, the first EntryPoint; otherwise an
    // Export whose name equals the argument or whose index written as "#N" does (index 5 matches
    // "#5").
    for (size_t k = 0; k < starts.size(); ++k) {
        const CodeStart& s = starts[k];
        if (a.entry && s.kind == CodeStart::EntryPoint) return int(k);
        if (!a.entry && s.kind == CodeStart::Export &&
            (QString::fromStdString(s.name) == wanted || QStringLiteral("#%1").arg(s.index) == wanted))
            return int(k);
    }
    return -1;
}

int RunDisasm(const DisasmArgs& a) {
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    DisassemblyPage page(pe);
    // When the page has no architecture it can decode, its first dump note is printed as the
    // reason; value(0) yields an empty text when there are no notes.
    if (page.arch() == CodeArch::None) {
        err() << page.dumpNotes().value(0) << Qt::endl;
        return kExitFailed;
    }
    if (a.byRva->count() || a.byVa->count()) {
        // The page's display is set to VA for --va and to RVA for --rva before the address text is
        // read, so the listing shows addresses in the form the user gave.
        const bool va = a.byVa->count() > 0;
        page.setShowVa(va);
        QString why;
        if (!page.goToText(Arg(va ? a.va : a.rva), va, &why)) {
            err() << why << Qt::endl;
            return kExitFailed;
        }
    } else {
        const int k = FindStart(page, a);
        if (k < 0) {
            err() << (a.entry ? QStringLiteral("The file has no entry point")
                              : QStringLiteral("No export is named %1").arg(Arg(a.exportName)))
                  << Qt::endl;
            return kExitFailed;
        }
        page.showStart(k);
    }
    DisassemblyModel& listing = *page.listing();
    // Up to the requested count is fetched first; rowCount can still come back smaller when
    // decoding ends, so the loop stops at the smaller of the two.
    listing.fetchUpTo(a.count);
    const int rows = std::min(listing.rowCount(), a.count);
    Utf8Out s;
    for (int r = 0; r < rows; ++r) {
        if (!a.json) {
            // Text form: every column as the page shows it, tab-separated, one instruction a line.
            for (int c = 0; c < DisassemblyModel::ColumnCount; ++c) {
                if (c) s << '\t';
                s << ShownText(listing.dumpText(r, c));
            }
            s << '\n';
            continue;
        }
        // One object a line.
        const NativeInstruction& ins = *listing.instruction(r);
        // JSON needs both address forms, so the display is switched to RVA for the rva and target
        // texts, then to VA for the va text, then back to its earlier setting; the target text is
        // always read in the RVA setting.
        const bool va = listing.showVa();
        listing.setShowVa(false);
        const QString rva = ShownText(listing.dumpText(r, DisassemblyModel::ColAddress));
        const QString target = ShownText(listing.dumpText(r, DisassemblyModel::ColTarget));
        listing.setShowVa(true);
        const QString vaText = ShownText(listing.dumpText(r, DisassemblyModel::ColAddress));
        listing.setShowVa(va);
        s << "{\"rva\": ";
        s.jsonString(rva);
        s << ", \"va\": ";
        s.jsonString(vaText);
        s << ", \"offset\": ";
        s.jsonString(ShownText(listing.dumpText(r, DisassemblyModel::ColOffset)));
        s << ", \"size\": " << int(ins.size) << ", \"bytes\": ";
        s.jsonString(ShownText(listing.dumpText(r, DisassemblyModel::ColBytes)));
        s << ", \"mnemonic\": ";
        s.jsonString(ShownText(listing.dumpText(r, DisassemblyModel::ColMnemonic)));
        s << ", \"operands\": ";
        s.jsonString(ShownText(listing.dumpText(r, DisassemblyModel::ColOperands)));
        // "data" and "target" appear only when set, so their absence means no data and no target.
        if (ins.data) s << ", \"data\": true";
        if (ins.hasTarget) {
            s << ", \"target\": ";
            s.jsonString(target);
        }
        s << "}\n";
    }
    return kExitOk;
}

// --- il --------------------------------------------------------------------------------

struct IlArgs {
    // Exactly one of method and all is given, as the option group in DeclareIl demands.
    std::string file, method;
    bool all = false, json = false;
};

// One method as text: its token and name, then the header, instruction and
// clause rows of the page, and why decoding stopped.
void PrintMethodText(Utf8Out& s, MethodBodyPage& page) {
    const MethodListModel& methods = *page.methods();
    // The page's selected method counts from 1, as metadata rows do, while list model rows count
    // from 0: method 1 is row 0.
    const int row = int(page.selectedMethod()) - 1;
    s << ShownText(methods.dumpText(row, MethodListModel::ColToken)) << '\t'
      << ShownText(methods.dumpText(row, MethodListModel::ColMethod)) << '\n';
    // Prints every row of a grid indented by two spaces, cells tab-separated; the model gives the
    // counts and the dump source the texts, and each call passes the same object as both.
    auto rows = [&](const QAbstractItemModel& model, const DumpTextSource& text) {
        for (int r = 0; r < model.rowCount(); ++r) {
            s << "  ";
            for (int c = 0; c < model.columnCount(); ++c) {
                if (c) s << '\t';
                s << ShownText(text.dumpText(r, c));
            }
            s << '\n';
        }
    };
    rows(*page.header(), *page.header());
    rows(*page.instructions(), *page.instructions());
    rows(*page.clauses(), *page.clauses());
    const QString error = page.errorText();
    if (!error.isEmpty()) s << "  " << error << '\n';
}

// The keys of a grid's columns in JSON: its titles, first letter lower-case.
QString Key(const QString& title) {
    // Slashes are removed and the first letter lowered, so a title "File/Offset" becomes
    // "fileOffset"; spaces are kept.
    QString key = title;
    key.remove(QLatin1Char('/'));
    if (!key.isEmpty()) key[0] = key[0].toLower();
    return key;
}

// One method as one JSON object on one line.
void PrintMethodJson(Utf8Out& s, const PeFile& pe, MethodBodyPage& page) {
    const MethodListModel& methods = *page.methods();
    const int row = int(page.selectedMethod()) - 1;
    const MethodBody& body = page.body();
    s << "{\"token\": ";
    s.jsonString(ShownText(methods.dumpText(row, MethodListModel::ColToken)));
    s << ", \"method\": ";
    s.jsonString(ShownText(methods.dumpText(row, MethodListModel::ColMethod)));
    s << ", \"rva\": ";
    s.jsonString(ShownText(methods.dumpText(row, MethodListModel::ColRva)));
    s << ", \"offset\": ";
    s.jsonString(ShownText(methods.dumpText(row, MethodListModel::ColOffset)));
    s << ", \"header\": {";
    const TextTableModel& header = *page.header();
    // The header grid becomes one object with keys from column 0 and values from column 2; column
    // 1 is left out.
    for (int r = 0; r < header.rowCount(); ++r) {
        if (r) s << ", ";
        s.jsonString(ShownText(header.dumpText(r, 0)));
        s << ": ";
        s.jsonString(ShownText(header.dumpText(r, 2)));
    }
    s << "}, \"instructions\": [";
    // The instruction keys are built once per process from the fixed IL column titles, while the
    // clause keys below are rebuilt on each call.
    static const QStringList kInstructionKeys = [] {
        QStringList keys;
        for (const QString& t : IlColumnTitles())
            keys << Key(t);
        return keys;
    }();
    const IlInstructionModel& instructions = *page.instructions();
    const MetadataNames& names = page.names();
    for (int r = 0; r < instructions.rowCount(); ++r) {
        s << (r ? ", {" : "{");
        for (int c = 0; c < IlColumnCount; ++c) {
            if (c) s << ", ";
            s << '"' << kInstructionKeys[c] << "\": ";
            // Cells straight from the body: a whole assembly is a million of them.
            s.jsonString(ShownText(IlCellText(pe, body, names, size_t(r), c)));
        }
        s << '}';
    }
    s << "], \"clauses\": [";
    const TextTableModel& clauses = *page.clauses();
    const QStringList clauseKeys = [] {
        QStringList keys;
        for (const QString& t : ClauseTitles())
            keys << Key(t);
        return keys;
    }();
    for (int r = 0; r < clauses.rowCount(); ++r) {
        s << (r ? ", {" : "{");
        for (int c = 0; c < clauses.columnCount(); ++c) {
            if (c) s << ", ";
            // Clause keys are indexed by column, so there must be a title for each of the model's
            // columns.
            s.jsonString(clauseKeys[c]);
            s << ": ";
            s.jsonString(clauses.dumpText(r, c));
        }
        s << '}';
    }
    s << ']';
    // The "error" key appears only for a body whose decoding stopped; a body decoded whole has no
    // such key.
    const QString error = page.errorText();
    if (!error.isEmpty()) {
        s << ", \"error\": ";
        s.jsonString(error);
    }
    s << "}\n";
}

int RunIl(const IlArgs& a) {
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    MethodBodyPage page(pe);
    // Without valid metadata names there are no methods to pick, so the run stops before any
    // output.
    if (!page.names().valid()) {
        err() << "The file has no .NET metadata tables" << Qt::endl;
        return kExitFailed;
    }
    Utf8Out s;
    auto print = [&] { a.json ? PrintMethodJson(s, pe, page) : PrintMethodText(s, page); };
    if (!a.all) {
        QString why;
        // A text that names no method prints the page's reason; standard output is flushed first
        // so the two streams keep their order.
        if (!page.selectMethodText(Arg(a.method), &why)) {
            s.flush();
            err() << why << Qt::endl;
            return kExitFailed;
        }
        print();
        return kExitOk;
    }
    // Every method that has a body, in table order.
    const uint32_t count = page.names().methodCount();
    // MethodDef rows count from 1 to methodCount; a row with RVA 0 has no body and is skipped, so
    // --all prints only methods with code and still returns kExitOk when there are none.
    for (uint32_t r = 1; r <= count; ++r) {
        if (page.names().methodRva(r) == 0) continue;
        page.selectMethod(r);
        print();
    }
    return kExitOk;
}

} // namespace

void DeclareDisasm(CommandLine& line, CLI::App& c) {
    // The arguments sit in a shared_ptr copied into the action lambda, so they outlive this
    // function while CLI11 parses into them and the action later runs.
    auto a = std::make_shared<DisasmArgs>();
    c.description(
        "Prints the Disassembly page's listing from a start point: the entry point, an RVA, a VA or "
        "an export (by name, or \"#ORDINAL\"), one instruction a line as the page shows it (address, "
        "file offset, bytes, mnemonic, operands, target), tab-separated; bytes that decode to no "
        "instruction show as \"db\". With --json, one object a line.");
    AddFile(line, c, "FILE", a->file);
    // The group demands exactly one of --entry, --rva, --va and --export; RunDisasm relies on
    // this, treating neither --rva nor --va as --entry or --export.
    CLI::App& from = *c.add_option_group("start")->require_option(1);
    from.add_flag("--entry", a->entry, "from the entry point");
    a->byRva =
        CheckHex(from.add_option("--rva", a->rva, "from a relative virtual address")->type_name("X"), 16, "");
    a->byVa = CheckHex(from.add_option("--va", a->va, "from a virtual address (addresses then shown as VAs)")
                           ->type_name("X"),
                       16, "");
    a->byExport = from.add_option("--export", a->exportName, "from the export with this name or #ORDINAL")
                      ->type_name("NAME");
    c.add_option("--count", a->count, "instructions to print (default 32)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // At most seven digits are parsed, so stol cannot overflow; the value must then
                // lie in 1..kMaxCount (4,194,304), so "0" and "5000000" are refused.
                const bool digits =
                    !v.empty() && v.size() <= 7 &&
                    std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
                const long n = digits ? std::stol(v) : 0;
                return n >= 1 && n <= kMaxCount
                           ? std::string()
                           : "\"" + v + "\" is not a count from 1 to " + std::to_string(kMaxCount);
            },
            std::string()));
    c.add_flag("--json", a->json, "one JSON object a line");
    line.setAction(c, [a] { return RunDisasm(*a); });
}

void DeclareIl(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<IlArgs>();
    c.description(
        "Prints the Method Bodies page for one method (a MethodDef token such as 06000001, or "
        "Type::Name) or for every method that has a body: the header, each IL instruction (label, "
        "RVA, file offset, bytes, opcode, operand with tokens by name) and the exception-handling "
        "clauses; a body that cannot be decoded whole says why and the run goes on. With --json, one "
        "object a method, one a line.");
    AddFile(line, c, "FILE", a->file);
    // Exactly one of --method or --all is required, so RunIl takes the absence of --all to mean a
    // method text was given.
    CLI::App& which = *c.add_option_group("method")->require_option(1);
    which.add_option("--method", a->method, "the method: a MethodDef token or Type::Name")
        ->type_name("TOKEN|Type::Name");
    which.add_flag("--all", a->all, "every method that has a body");
    c.add_flag("--json", a->json, "one JSON object a method, one a line");
    line.setAction(c, [a] { return RunIl(*a); });
}

} // namespace vorlith::cli
