// find: every match of the hex editor's search over the whole file, as file
// offsets, by repeating the page's own "Find" from its last match.
#include "cli/Cli.h"
#include "kit/Format.h"
#include "tools/HexEditorPage.h"

namespace vorlith::cli {

namespace {
const char* const kFindUsage =
    "usage: vorlith-cli find FILE --hex HEX | --string TEXT [--unicode] [--match-case]";
} // namespace

int RunFind(QStringList args) {
    const bool unicode = TakeFlag(args, QStringLiteral("--unicode"));
    const bool matchCase = TakeFlag(args, QStringLiteral("--match-case"));
    const QString hex = TakeOption(args, QStringLiteral("--hex"));
    const QString text = TakeOption(args, QStringLiteral("--string"));
    if (args.size() != 1 || hex.isNull() == text.isNull() || (!hex.isNull() && (unicode || matchCase))) {
        err() << kFindUsage << Qt::endl;
        return kExitUsage;
    }
    PeFile pe;
    if (!OpenImage(args.first(), pe)) return kExitFailed;
    HexEditorPage page(pe, 0, pe.GetSize());
    auto findNext = [&] {
        return hex.isNull() ? page.findString(text, matchCase, unicode) : page.findHex(hex);
    };
    while (findNext())
        out() << Hex8(page.view().caret()) << '\n';
    if (page.statusText() == HexEditorPage::invalidValueText()) {
        err() << page.statusText() << Qt::endl;
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace vorlith::cli
