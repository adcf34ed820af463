#include "cli/Cli.h"

#include "engine/Authenticode.h"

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
    ImageBuffer buffer;
    LoadError e = LoadFile(path.toStdString(), buffer);
    if (e != LoadError::None) {
        err() << QString::fromStdString(LoadErrorText(e)) << ": " << path << Qt::endl;
        return false;
    }
    if (!pe.Attach(std::move(buffer))) {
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
    std::string why = WriteFileSafely(outPath.toStdString(), pe.GetBuffer(), pe.GetSize());
    if (!why.empty()) {
        err() << QString::fromStdString(why) << Qt::endl;
        return false;
    }
    if (EditsBreakSignature(pe))
        err() << "The edits touch bytes that the file's signature covers: the signature of " << outPath
              << " is no longer valid." << Qt::endl;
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
