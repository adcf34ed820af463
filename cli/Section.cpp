// section: the section headers page's commands; rebuild: the rebuilder page.
// Both run the page logic on the image and write the result to OUT only when
// the operation succeeded.
#include "cli/Cli.h"
#include "editors/HeaderPages.h"
#include "editors/SectionHeaderPage.h"
#include "tools/RebuilderPage.h"

#include <QFileInfo>

namespace vorlith::cli {

namespace {

const char* const kSectionUsage =
    "usage: vorlith-cli section FILE add-header | add SIZE | add-file PATH | delete-header K | delete K |\n"
    "                            rebuild-image-size | rebuild-header -o OUT\n"
    "       vorlith-cli section FILE dump K DEST\n"
    "       vorlith-cli section FILE dump-overlay DEST";

int SectionUsage() {
    err() << kSectionUsage << Qt::endl;
    return kExitUsage;
}

bool SameFile(const QString& a, const QString& b) {
    QFileInfo x(a), y(b);
    return x.exists() && y.exists() && x.canonicalFilePath() == y.canonicalFilePath();
}

// Selects section K (a decimal number from 0) on the page, as a click on its row.
bool SelectSection(SectionHeaderPage& page, const QString& text) {
    bool ok = false;
    const int k = text.toInt(&ok);
    if (!ok || page.checkedSection(k) < 0) {
        err() << "No section " << text << Qt::endl;
        return false;
    }
    page.setCurrentCell(SectionGridModel::rowOfSection(k), 0);
    return true;
}

void PrintSectionGrid(SectionHeaderPage& page) {
    for (const QStringList& row : GridFromModel(*page.model()))
        out() << row.join(QLatin1Char('\t')) << '\n';
}

// Writes the data past the sections and the certificate table, as the file
// information page's overlay.
int DumpOverlay(const QString& path, const QString& dest) {
    if (SameFile(dest, path)) {
        err() << "The output must not be the input file: " << dest << Qt::endl;
        return kExitFailed;
    }
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    FileInfoPage page(pe, path, FileKindText(pe));
    QString why;
    if (!page.dumpOverlay(dest, &why)) {
        err() << why << Qt::endl;
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

int RunSection(QStringList args) {
    const QString output = TakeOutput(args);
    if (args.size() < 2) return SectionUsage();
    const QString path = args.takeFirst();
    const QString verb = args.takeFirst();
    static const QStringList kNoArgument = {
        QStringLiteral("add-header"), QStringLiteral("rebuild-image-size"), QStringLiteral("rebuild-header")};
    static const QStringList kOneArgument = {QStringLiteral("add"), QStringLiteral("add-file"),
                                             QStringLiteral("delete-header"), QStringLiteral("delete")};
    if (verb == QLatin1String("dump-overlay")) {
        if (args.size() != 1 || !output.isEmpty()) return SectionUsage();
        return DumpOverlay(path, args.at(0));
    }
    const bool dump = verb == QLatin1String("dump");
    if (dump ? args.size() != 2 || !output.isEmpty()
             : output.isEmpty() ||
                   !(kNoArgument.contains(verb) ? args.isEmpty()
                                                : kOneArgument.contains(verb) && args.size() == 1))
        return SectionUsage();

    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    SectionHeaderPage page(pe);
    using P = SectionHeaderPage;
    const char* command;
    bool ok = false;
    QString why;
    if (dump) {
        const QString dest = args.at(1);
        if (SameFile(dest, path)) {
            err() << "The output must not be the input file: " << dest << Qt::endl;
            return kExitFailed;
        }
        if (!SelectSection(page, args.at(0))) return kExitFailed;
        if (!page.dumpRange()) {
            err() << "\"Dump Section\": the section's data does not lie inside the file" << Qt::endl;
            return kExitFailed;
        }
        if (!page.dumpSection(dest, &why)) {
            err() << "Cannot write " << dest << Qt::endl << "Reason: " << why << Qt::endl;
            return kExitFailed;
        }
        return kExitOk;
    } else if (verb == QLatin1String("add-header")) {
        command = P::kAddHeaderOnly;
        ok = page.addSectionHeader(&why);
    } else if (verb == QLatin1String("add")) {
        command = P::kAddEmptySpace;
        ok = page.addSection(args.at(0), &why);
    } else if (verb == QLatin1String("add-file")) {
        command = P::kAddFileData;
        ok = page.addSectionFromFile(args.at(0), &why);
    } else if (verb == QLatin1String("delete-header")) {
        command = P::kDeleteHeaderOnly;
        if (!SelectSection(page, args.at(0))) return kExitFailed;
        ok = page.deleteSectionHeader(&why);
    } else if (verb == QLatin1String("delete")) {
        command = P::kDeleteHeaderAndData;
        if (!SelectSection(page, args.at(0))) return kExitFailed;
        ok = page.deleteSection(&why);
    } else if (verb == QLatin1String("rebuild-image-size")) {
        command = P::kRebuildImageSize;
        ok = page.rebuildImageSize(&why);
    } else {
        command = P::kRebuildPeHeader;
        ok = page.rebuildPeHeader(&why);
    }
    if (!ok) {
        err() << "\"" << command << "\" failed; nothing written" << Qt::endl << "Reason: " << why << Qt::endl;
        return kExitFailed;
    }
    PrintSectionGrid(page);
    return WriteImage(pe, path, output) ? kExitOk : kExitFailed;
}

int RunRebuild(QStringList args) {
    const QString output = TakeOutput(args);
    const bool removeReloc = TakeFlag(args, QStringLiteral("--remove-reloc"));
    const bool rebuildHeader = TakeFlag(args, QStringLiteral("--rebuild-header"));
    const QString realign = TakeOption(args, QStringLiteral("--realign"));
    int index = -1;
    if (!realign.isNull()) {
        for (int i = 0; i < RebuilderPage::alignmentItems().size(); ++i)
            if (realign == QString::number(RebuilderPage::alignmentForIndex(i))) index = i;
    }
    if (args.size() != 1 || output.isEmpty() || (!realign.isNull() && index < 0) ||
        !(removeReloc || rebuildHeader || index >= 0)) {
        err() << "usage: vorlith-cli rebuild FILE [--remove-reloc] [--realign 512|1024|2048|4096] "
                 "[--rebuild-header] -o OUT\n(at least one step)"
              << Qt::endl;
        return kExitUsage;
    }
    const QString path = args.first();
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    RebuilderPage page(pe);
    page.removeReloc = removeReloc;
    page.realign = index >= 0;
    page.alignmentIndex = std::max(index, 0);
    page.rebuildHeader = rebuildHeader;
    for (const QString& line : page.rebuild())
        out() << line << '\n';
    if (!page.allSucceeded()) {
        err() << "A step failed; nothing written" << Qt::endl;
        for (const QString& failure : page.failures())
            err() << failure << Qt::endl;
        return kExitFailed;
    }
    return WriteImage(pe, path, output) ? kExitOk : kExitFailed;
}

} // namespace vorlith::cli
