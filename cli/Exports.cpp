// exports: the edits of the export directory page's function list, by ordinal.
#include "cli/Cli.h"
#include "editors/ExportDirPage.h"
#include "engine/Headers.h"
#include "kit/ValueEntry.h"

namespace vorlith::cli {

namespace {

const char kUsage[] = "exports FILE set-rva ORDINAL RVA | rename ORDINAL NAME  -o OUT";

int Usage() {
    err() << "usage: vorlith-cli " << kUsage << Qt::endl;
    return kExitUsage;
}

} // namespace

int RunExports(QStringList args) {
    const QString output = TakeOutput(args);
    if (args.size() != 4 || output.isEmpty()) return Usage();
    const QString path = args[0], verb = args[1], ordinalText = args[2], value = args[3];
    if (verb != QLatin1String("set-rva") && verb != QLatin1String("rename")) return Usage();
    // The ordinal as the Ordinal column shows it: hexadecimal.
    if (ordinalText.isEmpty() || ordinalText.size() > 8 || !IsHexText(ordinalText)) {
        err() << "ORDINAL is hexadecimal, as the Ordinal column shows it: " << ordinalText << Qt::endl;
        return kExitUsage;
    }
    const quint32 ordinal = ordinalText.toUInt(nullptr, 16);

    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    if (!HasExportDirectory(pe)) {
        err() << "The image has no export directory" << Qt::endl;
        return kExitFailed;
    }
    ExportDirPage page(pe);
    QString why, stored;
    const bool ok = verb == QLatin1String("set-rva") ? page.setFunctionRva(ordinal, value, &why)
                                                     : page.renameFunction(ordinal, value, &stored, &why);
    if (!ok) {
        err() << "Refused: " << why << Qt::endl;
        return kExitFailed;
    }
    // A name is cut to the room of the old one: say what was stored.
    if (verb == QLatin1String("rename")) out() << stored << '\n';
    return WriteImage(pe, path, output) ? kExitOk : kExitFailed;
}

} // namespace vorlith::cli
