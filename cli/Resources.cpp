// resources: the resource viewer's tree, its save commands, and every
// resource it can save written into a folder. Nothing in the image changes.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "resources/ResourceViewerPage.h"

#include <CLI/CLI.hpp>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace vorlith::cli {

namespace {

// Longest file or folder name made from a resource's name, in characters.
constexpr int kMaxNameLength = 100;

// A name from the image as one path component: no separators, no control
// characters, not "." or "..", not empty, not too long.
QString SafeName(const QString& name) {
    QString s = name.left(kMaxNameLength);
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) s.prepend(QLatin1Char('_'));
    return s;
}

// Files written by one extract, so that no two resources share a name.
class Extractor {
  public:
    Extractor(const ResourceViewerPage& page, const PeFile& pe, QString dir)
        : m_page(page), m_pe(pe), m_dir(std::move(dir)) {}

    // Extracts everything; false when anything failed.
    bool run() {
        bool ok = true;
        for (int n = 0; n < m_page.nodeCount(); ++n)
            ok = extract(n) && ok;
        return ok;
    }

  private:
    // The folders of a node: its ancestors' captions, made safe. The images
    // of a ".resources" set go into "NAME images" beside the set's own file.
    QStringList folders(int n) const {
        QStringList parts;
        for (const ViewerNode* v = m_page.node(m_page.node(n)->parent); v; v = m_page.node(v->parent))
            parts.prepend(v->kind == ViewerNode::Managed ? SafeName(v->caption + QStringLiteral(" images"))
                                                         : SafeName(v->caption));
        return parts;
    }

    // A path inside the folder that no file of this run has, made of
    // `folders`, `base` and `extension`.
    QString claim(const QStringList& folders, const QString& base, const QString& extension) {
        const QString stem = (folders + QStringList{SafeName(base)}).join(QLatin1Char('/'));
        QString relative = stem + extension;
        for (int k = 2; m_used.contains(relative.toLower()); ++k)
            relative = QStringLiteral("%1~%2%3").arg(stem).arg(k).arg(extension);
        m_used.insert(relative.toLower());
        return relative;
    }

    bool write(const QString& relative, const Status& status) {
        if (!status) {
            err() << relative << ": " << ReasonText(status) << Qt::endl;
            return false;
        }
        out() << ShownText(relative) << '\n';
        return true;
    }

    // Creates the folders of `relative` inside the target folder, refusing
    // to pass through a link that could lead out of it.
    bool prepare(const QString& relative) {
        QString path = m_dir;
        const QStringList parts = relative.split(QLatin1Char('/'));
        for (int i = 0; i + 1 < parts.size(); ++i) {
            path += QLatin1Char('/') + parts[i];
            const QFileInfo info(path);
            if (info.isSymLink() || (info.exists() && !info.isDir()) ||
                (!info.exists() && !QDir().mkdir(path))) {
                err() << relative << ": cannot make the folder " << path << Qt::endl;
                return false;
            }
        }
        return true;
    }

    bool extract(int n) {
        const ViewerNode* v = m_page.node(n);
        switch (v->kind) {
        case ViewerNode::Resource: {
            const SaveKind kind = m_page.saveKind(n);
            const QString extension = kind == SaveKind::Bitmap   ? QStringLiteral(".bmp")
                                      : kind == SaveKind::Icon   ? QStringLiteral(".ico")
                                      : kind == SaveKind::Cursor ? QStringLiteral(".cur")
                                                                 : QStringLiteral(".bin");
            bool ok = true;
            const bool several = v->languages.size() > 1;
            for (const auto& [language, entry] : v->languages) {
                const QString base =
                    several ? QStringLiteral("%1.%2").arg(v->caption).arg(language & 0xFFFF) : v->caption;
                const QString relative = claim(folders(n), base, extension);
                if (!prepare(relative)) {
                    ok = false;
                    continue;
                }
                const std::string path = (m_dir + QLatin1Char('/') + relative).toLocal8Bit().toStdString();
                Status (*save)(const PeFile&, const std::string&, Pos) =
                    kind == SaveKind::Bitmap   ? SaveResourceBitmap
                    : kind == SaveKind::Icon   ? SaveResourceIcon
                    : kind == SaveKind::Cursor ? SaveResourceCursor
                                               : SaveResourceRaw;
                ok = write(relative, save(m_pe, path, entry)) && ok;
            }
            return ok;
        }
        case ViewerNode::Managed:
        case ViewerNode::SetImage: {
            const SaveKind kind = v->kind == ViewerNode::Managed ? SaveKind::Managed : SaveKind::SetImage;
            const auto plan = m_page.saveDialog(n, kind);
            if (!plan) return true; // nothing the viewer could save
            const QString relative = claim(folders(n), plan->proposedName, QString());
            if (!prepare(relative)) return false;
            QString why;
            const bool saved = m_page.save(n, kind, m_dir + QLatin1Char('/') + relative, &why);
            return write(relative, saved ? Status::Ok() : Status::Failed(why.toStdString()));
        }
        default:
            return true;
        }
    }

    const ResourceViewerPage& m_page;
    const PeFile& m_pe;
    QString m_dir;
    QSet<QString> m_used;
};

void PrintTree(const ResourceViewerPage& page) {
    QList<GridText> grids = const_cast<ResourceViewerPage&>(page).dump();
    const GridText& grid = grids.first();
    for (int r = 1; r < grid.size(); ++r) {
        const QStringList& row = grid[r];
        out() << QString(2 * row[0].toInt(), QLatin1Char(' ')) << row[1];
        if (!row[2].isEmpty()) out() << '\t' << row[2];
        out() << '\n';
    }
}

struct ResourcesArgs {
    std::string file, path, target;
    bool raw = false;
};

int List(const ResourcesArgs& a) {
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    ResourceViewerPage page(pe);
    PrintTree(page);
    return kExitOk;
}

int Extract(const ResourcesArgs& a) {
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    ResourceViewerPage page(pe);
    const QString dir = Arg(a.target);
    if (!QDir().mkpath(dir)) {
        err() << "Cannot make the folder " << dir << Qt::endl;
        return kExitFailed;
    }
    return Extractor(page, pe, QDir(dir).absolutePath()).run() ? kExitOk : kExitFailed;
}

int Save(const ResourcesArgs& a) {
    PeFile pe;
    if (!OpenImage(Arg(a.file), pe)) return kExitFailed;
    ResourceViewerPage page(pe);
    const bool raw = a.raw;
    const QString resource = Arg(a.path);
    const int node = page.findPath(resource);
    if (node < 0) {
        err() << "No resource at \"" << resource << "\"" << Qt::endl;
        return kExitFailed;
    }
    SaveKind kind = raw ? SaveKind::Raw : page.saveKind(node);
    bool offered = page.offersSave(node, kind);
    // Without a save item of its own a resource is saved as its raw data.
    if (!offered && !raw) {
        kind = SaveKind::Raw;
        offered = page.offersSave(node, kind);
    }
    if (!offered) {
        err() << "\"" << resource << "\" has nothing to save" << (raw ? " as raw data" : "") << Qt::endl;
        return kExitFailed;
    }
    QString why;
    if (!page.save(node, kind, Arg(a.target), &why)) {
        err() << "Cannot save \"" << resource << "\": " << why << Qt::endl;
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

void DeclareResources(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<ResourcesArgs>();
    c.description(
        "list prints the resource viewer's tree with each preview; save writes the node at PATH "
        "(captions joined by \"/\") as the viewer's save command does; extract saves everything the "
        "viewer can save under DIR as TYPE/NAME.EXT and prints each file written. Names from the file "
        "are made safe; nothing is written outside DIR. The image is never changed.");
    AddFile(line, c, "FILE", a->file);
    c.require_subcommand(1);

    CLI::App& list = *c.add_subcommand("list");
    line.setAction(list, [a] { return List(*a); });

    CLI::App& save = *c.add_subcommand("save");
    save.add_option("PATH", a->path)->type_name("PATH")->required();
    AddFile(line, save, "OUT", a->target);
    save.add_flag("--raw", a->raw, "with save: the resource's raw data");
    line.setAction(save, [a] { return Save(*a); });

    CLI::App& extract = *c.add_subcommand("extract");
    AddFile(line, extract, "DIR", a->target);
    line.setAction(extract, [a] { return Extract(*a); });
}

} // namespace vorlith::cli
