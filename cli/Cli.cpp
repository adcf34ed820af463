#include "cli/Cli.h"

#include "kit/Page.h"

#include <QFileInfo>

namespace vorlith::cli {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

bool OpenImage(const QString& path, PeFile& pe) {
    Result<ImageBuffer> loaded = LoadFile(path.toStdString());
    if (!loaded) {
        err() << ReasonText(loaded) << ": " << path << Qt::endl;
        return false;
    }
    if (!pe.Attach(std::move(*loaded))) {
        err() << "Cannot open PE file" << Qt::endl;
        return false;
    }
    return true;
}

bool WriteImage(const PeFile& pe, const QString& inputPath, const QString& outPath) {
    QFileInfo in(inputPath), target(outPath);
    if (target.exists() && in.canonicalFilePath() == target.canonicalFilePath()) {
        err() << "The output must not be the input file: " << outPath << Qt::endl;
        return false;
    }
    const Status written = WriteFileSafely(outPath.toStdString(), pe.GetBuffer(), pe.GetSize());
    if (!written) {
        err() << ReasonText(written) << Qt::endl;
        return false;
    }
    return true;
}

QString TakeOption(QStringList& args, const QString& name) {
    int i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size()) return QString();
    QString value = args.at(i + 1);
    args.remove(i, 2);
    return value;
}

QString TakeOutput(QStringList& args) {
    QString o = TakeOption(args, QStringLiteral("-o"));
    if (o.isNull()) o = TakeOption(args, QStringLiteral("--output"));
    return o;
}

bool TakeFlag(QStringList& args, const QString& flag) {
    return args.removeAll(flag) > 0;
}

} // namespace vorlith::cli
