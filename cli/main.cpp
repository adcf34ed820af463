// vorlith-cli: the pages of the viewer as text or JSON, and their edits, for scripts.
#include "cli/Cli.h"
#include "cli/Help.h"
#include "kit/AppInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>

using namespace vorlith::cli;

namespace {

int Usage() {
    err() << OverviewText();
    err().flush();
    return kExitUsage;
}

int Print(const QString& text) {
    out() << text;
    out().flush();
    return kExitOk;
}

bool IsHelpFlag(const QString& arg) {
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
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
        return Print(QStringLiteral("vorlith-cli %1\n").arg(vorlith::AppVersion()));
    }
    if (IsHelpFlag(name) || name == QLatin1String("help")) {
        if (args.isEmpty()) return Print(HelpText());
        const Command* c = args.size() == 1 ? FindCommand(args.first()) : nullptr;
        if (!c) return Usage();
        return Print(CommandHelpText(*c));
    }
    // The manual page is made from the same texts at build time.
    if (name == QLatin1String("--manpage") && args.size() == 1) {
        QFile page(args.first());
        if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) || page.write(ManPage().toUtf8()) < 0) {
            err() << "Cannot write " << args.first() << Qt::endl;
            return kExitFailed;
        }
        return kExitOk;
    }
    const Command* c = FindCommand(name);
    if (!c) return Usage();
    // "--help" anywhere among a command's arguments asks for its help, the
    // way users try it; a FILE named --help can still be given as ./--help.
    if (std::any_of(args.begin(), args.end(), IsHelpFlag)) return Print(CommandHelpText(*c));
    const int rc = c->run(args);
    out().flush();
    err().flush();
    return rc;
}
