// checksum: the stored and computed optional-header checksums, and writing
// the computed one; certificate: saving a certificate table entry.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "directories/DirectoryPages.h"
#include "editors/HeaderPages.h"

#include <CLI/CLI.hpp>
#include <QFileInfo>

namespace vorlith::cli {

namespace {

// output is used only with --fix; DeclareChecksum ties the two options together.
struct ChecksumArgs {
    std::string file, output;
    bool fix = false;
};

int RunChecksum(const ChecksumArgs& a) {
    const QString path = Arg(a.file);
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    FileInfoPage page(pe, path, FileKindText(pe));
    QString why;
    // The write is tried before anything is printed, so a refused write prints only its reason and
    // leaves stdout empty.
    if (a.fix && !page.writeComputedChecksum(&why)) {
        err() << why << "; nothing written" << Qt::endl;
        return kExitFailed;
    }
    // The page's two rows, as it shows them.
    for (const QStringList& row : GridFromModel(*page.model()))
        if (row.value(0).endsWith(QLatin1String("CheckSum"))) out() << row.join(QLatin1String(": ")) << '\n';
    // Without --fix nothing is written; with it, the edited image goes to the output path.
    if (a.fix) return WriteImage(pe, path, Arg(a.output)) ? kExitOk : kExitFailed;
    return kExitOk;
}

struct CertificateArgs {
    std::string file, dest;
    int k = 0;
    bool pem = false;
};

int SaveCertificate(const CertificateArgs& a) {
    const QString path = Arg(a.file), dest = Arg(a.dest);
    QFileInfo in(path), target(dest);
    // canonicalFilePath gives an empty string for a path that does not exist, so the check applies
    // only when DEST already exists. It runs before the image is opened, so saving can never
    // overwrite the input file.
    if (target.exists() && in.canonicalFilePath() == target.canonicalFilePath()) {
        err() << "The output must not be the input file: " << dest << Qt::endl;
        return kExitFailed;
    }
    PeFile pe;
    if (!OpenImage(path, pe)) return kExitFailed;
    CertificatePage page(pe);
    QString why;
    // --pem selects the PEM export of the carried certificates; otherwise entry K is saved as it
    // is stored. Either way, a failure reports the page's reason.
    if (!(a.pem ? page.saveCertificatesPem(a.k, dest, &why) : page.saveCertificate(a.k, dest, &why))) {
        err() << why << Qt::endl;
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

void DeclareChecksum(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<ChecksumArgs>();
    c.description("Prints the stored and the computed checksum; with --fix writes the computed one into the "
                  "optional header of a copy.");
    AddFile(line, c, "FILE", a->file);
    CLI::Option* fix = c.add_flag("--fix", a->fix, "write the computed checksum");
    // The output option is made optional here, and the two needs() calls below make --fix and
    // --output each require the other. Either one alone is a usage error.
    CLI::Option* output = AddOutput(line, c, a->output)->required(false);
    fix->needs(output);
    output->needs(fix);
    line.setAction(c, [a] { return RunChecksum(*a); });
}

void DeclareCertificate(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<CertificateArgs>();
    c.description("Writes certificate table entry K (from 0) to DEST: its PKCS#7 SignedData in DER, the "
                  "form of a .p7b file (openssl pkcs7 -inform DER reads it); with --pem, the X.509 "
                  "certificates it carries as PEM (openssl x509 reads the first, openssl storeutl all).");
    AddFile(line, c, "FILE", a->file);
    // "save" is the only subcommand, so requiring one means it must be given; the action is
    // attached to it, not to checksum.
    c.require_subcommand(1);
    CLI::App& save = *c.add_subcommand("save");
    AddNumber(save, "K", a->k, "a certificate table entry, 0 for the first");
    AddFile(line, save, "DEST", a->dest);
    save.add_flag("--pem", a->pem, "the certificates as PEM instead of the PKCS#7 blob");
    line.setAction(save, [a] { return SaveCertificate(*a); });
}

} // namespace vorlith::cli
