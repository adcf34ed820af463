// vorlith-cli: the pages of the viewer as text or JSON, and their edits, for scripts.
#include "cli/Cli.h"
#include "kit/AppInfo.h"

#include <QCoreApplication>
#include <cstring>

using namespace vorlith::cli;

namespace {

const Command kCommands[] = {
    {"dump", RunDump, "dump FILE [--json] [--all-rows] [--node CAPTION]... [--table NAME [--rows FIRST:LAST]]"},
    {"set", RunSet, "set FILE --node CAPTION FIELD=VALUE... -o OUT"},
    {"exports", RunExports, "exports FILE set-rva ORDINAL RVA | rename ORDINAL NAME  -o OUT"},
    {"imports", RunImports, "imports FILE rename-module K NAME | move-up K | move-down K | delete K  -o OUT"},
    {"convert", RunConvert, "convert FILE --va X | --rva X | --offset X"},
    {"find", RunFind, "find FILE --hex HEX | --string TEXT [--unicode] [--match-case]"},
    {"section", RunSection,
     "section FILE add-header | add SIZE | add-file PATH | delete-header K | delete K | rebuild-image-size | "
     "rebuild-header -o OUT\n  vorlith-cli section FILE dump K DEST\n  vorlith-cli section FILE dump-overlay "
     "DEST"},
    {"checksum", RunChecksum, "checksum FILE [--fix -o OUT]"},
    {"certificate", RunCertificate, "certificate FILE save K DEST"},
    {"rebuild", RunRebuild,
     "rebuild FILE [--remove-reloc] [--realign 512|1024|2048|4096] [--rebuild-header] -o OUT"},
    {"resources", RunResources, "resources FILE list | save PATH OUT [--raw] | extract DIR"},
};

int Usage() {
    err() << "usage: vorlith-cli COMMAND ...\n";
    for (const Command& c : kCommands)
        err() << "  vorlith-cli " << c.usage << '\n';
    err() << "  vorlith-cli --version\n";
    err().flush();
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty()) return Usage();
    const QString name = args.takeFirst();
    if (name == QLatin1String("--version")) {
        if (!args.isEmpty()) return Usage();
        out() << "vorlith-cli " << vorlith::AppVersion() << '\n';
        out().flush();
        return kExitOk;
    }
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name)) {
            int rc = c.run(args);
            out().flush();
            err().flush();
            return rc;
        }
    return Usage();
}
