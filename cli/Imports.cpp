// imports: the edits and commands of the import directory page, on descriptor
// number K (0 for the first descriptor, in the order the page lists them).
#include "cli/Cli.h"
#include "engine/Headers.h"
#include "imports/ImportDirPage.h"

namespace vorlith::cli {

namespace {

const char kUsage[] = "imports FILE rename-module K NAME | move-up K | move-down K | delete K  -o OUT";

int Usage() {
    err() << "usage: vorlith-cli " << kUsage << Qt::endl;
    return kExitUsage;
}

} // namespace

int RunImports(QStringList args) {
    const QString output = TakeOutput(args);
    if (args.size() < 3 || output.isEmpty()) return Usage();
    const QString path = args[0], verb = args[1];
    const bool rename = verb == QLatin1String("rename-module");
    if (args.size() != (rename ? 4 : 3)) return Usage();
    if (!rename && verb != QLatin1String("move-up") && verb != QLatin1String("move-down") &&
        verb != QLatin1String("delete"))
        return Usage();
    bool number = false;
    const int k = args[2].toInt(&number, 10);
    if (!number || k < 0) {
        err() << "K is a descriptor number, 0 for the first: " << args[2] << Qt::endl;
        return kExitUsage;
    }

    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    if (!HasImportDirectory(pe)) {
        err() << "The image has no import directory" << Qt::endl;
        return kExitFailed;
    }
    ImportDirPage page(pe);
    QString why, stored;
    bool ok;
    if (rename)
        ok = page.renameModule(k, args[3], &stored, &why);
    else if (verb == QLatin1String("move-up"))
        ok = page.moveUp(k, &why);
    else if (verb == QLatin1String("move-down"))
        ok = page.moveDown(k, &why);
    else
        ok = page.deleteDescriptor(k, &why);
    if (!ok) {
        err() << "Refused: " << why << Qt::endl;
        return kExitFailed;
    }
    // A name is cut to the room of the old one: say what was stored.
    if (rename) out() << stored << '\n';
    return WriteImage(pe, path, output) ? kExitOk : kExitFailed;
}

} // namespace vorlith::cli
