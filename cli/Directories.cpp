// checksum: the stored and computed optional-header checksums, and writing
// the computed one; certificate: saving a certificate table entry.
#include "cli/Cli.h"
#include "directories/DirectoryPages.h"
#include "editors/HeaderPages.h"

#include <QFileInfo>

namespace vorlith::cli {

int RunChecksum(QStringList args) {
    const QString output = TakeOutput(args);
    const bool fix = TakeFlag(args, QStringLiteral("--fix"));
    if (args.size() != 1 || fix != !output.isEmpty()) {
        err() << "usage: vorlith-cli checksum FILE [--fix -o OUT]" << Qt::endl;
        return kExitUsage;
    }
    const QString path = args.first();
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    FileInfoPage page(pe, path, FileKindText(pe));
    QString why;
    if (fix && !page.writeComputedChecksum(&why)) {
        err() << why << "; nothing written" << Qt::endl;
        return kExitFailed;
    }
    // The page's two rows, as it shows them.
    for (const QStringList& row : GridFromModel(*page.model()))
        if (row.value(0).endsWith(QLatin1String("CheckSum"))) out() << row.join(QLatin1String(": ")) << '\n';
    if (fix) return WriteImage(pe, path, output) ? kExitOk : kExitFailed;
    return kExitOk;
}

int RunCertificate(QStringList args) {
    bool ok = false;
    const int k = args.size() == 4 ? args.at(2).toInt(&ok) : -1;
    if (args.size() != 4 || args.at(1) != QLatin1String("save") || !ok) {
        err() << "usage: vorlith-cli certificate FILE save K DEST" << Qt::endl;
        return kExitUsage;
    }
    const QString path = args.at(0), dest = args.at(3);
    QFileInfo in(path), target(dest);
    if (target.exists() && in.canonicalFilePath() == target.canonicalFilePath()) {
        err() << "The output must not be the input file: " << dest << Qt::endl;
        return kExitFailed;
    }
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    CertificatePage page(pe);
    QString why;
    if (!page.saveCertificate(k, dest, &why)) {
        err() << why << Qt::endl;
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace vorlith::cli
