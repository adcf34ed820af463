// convert: the address converter's three rows for one typed address.
#include "cli/Cli.h"
#include "tools/AddressConverterPage.h"

namespace vorlith::cli {

namespace {
const char* const kConvertUsage = "usage: vorlith-cli convert FILE --va X | --rva X | --offset X";
} // namespace

int RunConvert(QStringList args) {
    const QString options[] = {QStringLiteral("--va"), QStringLiteral("--rva"), QStringLiteral("--offset")};
    int row = -1;
    QString text;
    for (int r = 0; r < 3; ++r) {
        const QString v = TakeOption(args, options[r]);
        if (v.isNull()) continue;
        if (row >= 0)
            row = 3; // more than one form given
        else
            row = r, text = v;
    }
    if (row < 0 || row > 2 || args.size() != 1) {
        err() << kConvertUsage << Qt::endl;
        return kExitUsage;
    }
    PeFile pe;
    if (!OpenImage(args.first(), pe)) return kExitFailed;
    AddressConverterPage page(pe);
    if (!page.commit(row, text)) {
        err() << "Invalid value: " << text << Qt::endl;
        return kExitFailed;
    }
    for (int r = 0; r < 3; ++r)
        out() << AddressConverterPage::caption(r) << ": " << page.value(r) << '\n';
    return kExitOk;
}

} // namespace vorlith::cli
