// convert: the address converter's three rows for one typed address.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "tools/AddressConverterPage.h"

#include <CLI/CLI.hpp>

namespace vorlith::cli {

namespace {

// Holds one value and one option per row, indexed as the converter numbers its rows: 0 VA, 1 RVA,
// 2 file offset. The same index is passed to commit, value and caption.
struct ConvertArgs {
    std::string file;
    std::string values[3]; // VA, RVA, file offset: the converter's rows
    // given[r] is the option registered for row r. RunConvert reads its count() to learn which of
    // the three addresses was typed.
    CLI::Option* given[3] = {};
};

int RunConvert(const ConvertArgs& a) {
    // The group built in DeclareConvert requires exactly one of the three options, so this scan
    // stops before index 3. For example, with only --rva given, given[0] has count 0 and given[1]
    // does not, so row becomes 1.
    int row = 0;
    while (!a.given[row]->count())
        ++row;
    const QString text = Arg(a.values[row]);
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    AddressConverterPage page(pe);
    // The typed text goes through the page's own commit for that row, so the page decides what a
    // valid address is. A refusal ends the command before any row is printed.
    if (!page.commit(row, text)) {
        err() << "Invalid value: " << text << Qt::endl;
        return kExitFailed;
    }
    // All three rows are printed, the typed one included, each as the page caption followed by the
    // value the page now holds.
    for (int r = 0; r < 3; ++r)
        out() << AddressConverterPage::caption(r) << ": " << page.value(r) << '\n';
    return kExitOk;
}

} // namespace

void DeclareConvert(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<ConvertArgs>();
    c.description("Types X (plain hexadecimal) into the address converter's row and prints its three rows: "
                  "\"VA: ...\", \"RVA: ...\", \"File Offset: ...\"; an address without a counterpart shows "
                  "7FFFFFFF.");
    AddFile(line, c, "FILE", a->file);
    // require_option(1) makes the parser accept exactly one of --va, --rva and --offset;
    // RunConvert's row scan depends on that.
    CLI::App& one = *c.add_option_group("address")->require_option(1);
    const char* const names[3] = {"--va", "--rva", "--offset"};
    const char* const texts[3] = {"a virtual address", "a relative virtual address", "a file offset"};
    for (int r = 0; r < 3; ++r)
        a->given[r] = CheckHex(one.add_option(names[r], a->values[r], texts[r])->type_name("X"), 16, "");
    line.setAction(c, [a] { return RunConvert(*a); });
}

} // namespace vorlith::cli
