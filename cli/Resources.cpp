// resources: the resource viewer's tree, its save commands, and every
// resource it can save written into a folder. Nothing in the image changes.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "resources/ResourceViewerPage.h"

#include <CLI/CLI.hpp>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <optional>
#include <vector>

namespace vorlith::cli {

namespace {

// Longest file or folder name made from a resource's name, in characters,
// and in bytes of the file system's encoding.
constexpr int kMaxNameLength = 100;
constexpr int kMaxNameBytes = 255;
// What an extract may write without --max-bytes: this many times the
// image's size. Resources may share their data, so a small file can ask for
// a great deal.
constexpr uint64_t kExtractFactor = 64;

int EncodedSize(const QString& s) {
    return int(QFile::encodeName(s).size());
}

// A name from the image as one path component: no separators, no control
// characters, not "." or "..", not empty, not too long: at most
// kMaxNameLength characters and `maxBytes` bytes, cut between characters.
QString SafeName(const QString& name, int maxBytes = kMaxNameBytes) {
    QString s = name.left(kMaxNameLength);
    if (s.size() > 1 && s.at(s.size() - 1).isHighSurrogate()) s.chop(1);
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    while (EncodedSize(s) > maxBytes)
        s.chop(s.size() > 1 && s.at(s.size() - 1).isLowSurrogate() ? 2 : 1);
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) s.prepend(QLatin1Char('_'));
    return s;
}

// One file of an extract: where it goes, and what it holds or why it
// cannot be saved.
struct ExtractFile {
    QString relative;
    std::optional<ResourceFile> file;
    QString why;
};

// Files written by one extract, so that no two resources share a name.
class Extractor {
  public:
    // `maxBytes`: the most the whole may take; `chosen`: whether the user gave it.
    Extractor(const ResourceViewerPage& page, const PeFile& pe, QString dir, uint64_t maxBytes, bool chosen)
        : m_page(page), m_pe(pe), m_dir(std::move(dir)), m_maxBytes(maxBytes), m_chosen(chosen) {}

    // Extracts everything; false when anything failed. Nothing is written,
    // the folder not even made, when the whole would be more than the limit.
    bool run() {
        for (int n = 0; n < m_page.nodeCount(); ++n)
            plan(n);
        uint64_t total = 0;
        for (const ExtractFile& f : m_files)
            if (f.file) total += f.file->fileSize();
        if (total > m_maxBytes) {
            err() << "Nothing extracted: the resources hold " << total << " bytes, more than the limit of "
                  << m_maxBytes << " bytes";
            if (!m_chosen)
                err() << " (" << kExtractFactor << " times the file's size); --max-bytes N raises it";
            err() << Qt::endl;
            return false;
        }
        if (!QDir().mkpath(m_dir)) {
            err() << "Cannot make the folder " << m_dir << Qt::endl;
            return false;
        }
        bool ok = true;
        FileBatch batch;
        std::vector<const ExtractFile*> added;
        for (const ExtractFile& f : m_files) {
            QString why = f.why;
            if (f.file && prepare(f.relative, why)) {
                const std::string path =
                    QFile::encodeName(m_dir + QLatin1Char('/') + f.relative).toStdString();
                const Status written = batch.Add(path, FilePieces(m_pe, *f.file));
                if (written) {
                    added.push_back(&f);
                    continue;
                }
                why = ReasonText(written);
            }
            err() << f.relative << ": " << why << Qt::endl;
            ok = false;
        }
        const std::vector<Status> results = batch.Commit();
        for (size_t i = 0; i < added.size(); ++i) {
            if (results[i]) {
                out() << ShownText(added[i]->relative) << '\n';
            } else {
                err() << added[i]->relative << ": " << ReasonText(results[i]) << Qt::endl;
                ok = false;
            }
        }
        return ok;
    }

  private:
    // The folders of a node: its ancestors' captions, made safe. The images
    // of a ".resources" set go into "NAME images" beside the set's own file.
    QStringList folders(int n) const {
        static const QString kImages = QStringLiteral(" images");
        QStringList parts;
        for (const ViewerNode* v = m_page.node(m_page.node(n)->parent); v; v = m_page.node(v->parent))
            parts.prepend(v->kind == ViewerNode::Managed
                              ? SafeName(v->caption, kMaxNameBytes - EncodedSize(kImages)) + kImages
                              : SafeName(v->caption));
        return parts;
    }

    // A path inside the folder that no file of this run has, made of
    // `folders`, `base` and `extension`: "NAME.EXT", else "NAME~2.EXT",
    // "NAME~3.EXT" ... Each name remembers the number it got to, so that
    // thousands of resources of one name cost no more than thousands of
    // names.
    QString claim(const QStringList& folders, const QString& base, const QString& extension) {
        // Room for "~" and ten digits, and the extension.
        const QString name = SafeName(base, kMaxNameBytes - 11 - EncodedSize(extension));
        const QString stem = (folders + QStringList{name}).join(QLatin1Char('/'));
        QString relative = stem + extension;
        if (m_used.contains(relative.toLower())) {
            qint64& next = m_next[(stem + QLatin1Char('/') + extension).toLower()];
            if (next < 2) next = 2;
            do
                relative = QStringLiteral("%1~%2%3").arg(stem).arg(next++).arg(extension);
            while (m_used.contains(relative.toLower()));
        }
        m_used.insert(relative.toLower());
        return relative;
    }

    // Creates the folders of `relative` inside the target folder, refusing
    // to pass through a link that could lead out of it.
    bool prepare(const QString& relative, QString& why) {
        QString path = m_dir;
        const QStringList parts = relative.split(QLatin1Char('/'));
        for (int i = 0; i + 1 < parts.size(); ++i) {
            path += QLatin1Char('/') + parts[i];
            if (m_made.contains(path)) continue;
            const QFileInfo info(path);
            if (info.isSymLink() || (info.exists() && !info.isDir()) ||
                (!info.exists() && !QDir().mkdir(path))) {
                why = QStringLiteral("cannot make the folder ") + path;
                return false;
            }
            m_made.insert(path);
        }
        return true;
    }

    void add(int n, const QString& base, const QString& extension, std::optional<ResourceFile> file,
             const QString& why) {
        m_files.push_back({claim(folders(n), base, extension), std::move(file), why});
    }

    // Works out the files of node n: where each goes and what it holds.
    void plan(int n) {
        const ViewerNode* v = m_page.node(n);
        switch (v->kind) {
        case ViewerNode::Resource: {
            const SaveKind kind = m_page.saveKind(n);
            const QString extension = kind == SaveKind::Bitmap   ? QStringLiteral(".bmp")
                                      : kind == SaveKind::Icon   ? QStringLiteral(".ico")
                                      : kind == SaveKind::Cursor ? QStringLiteral(".cur")
                                                                 : QStringLiteral(".bin");
            const bool several = v->languages.size() > 1;
            for (const auto& [language, entry] : v->languages) {
                const QString base =
                    several ? QStringLiteral("%1.%2").arg(v->caption).arg(language & 0xFFFF) : v->caption;
                Result<ResourceFile> planned = ResourceViewerPage::planner(kind)(m_pe, entry);
                add(n, base, extension, planned ? std::optional(std::move(*planned)) : std::nullopt,
                    ReasonText(planned));
            }
            return;
        }
        case ViewerNode::Managed:
        case ViewerNode::SetImage: {
            const SaveKind kind = v->kind == ViewerNode::Managed ? SaveKind::Managed : SaveKind::SetImage;
            const auto plan = m_page.saveDialog(n, kind);
            if (!plan) return; // nothing the viewer could save
            QString why;
            std::optional<ResourceFile> file = m_page.saveFile(n, kind, &why);
            add(n, plan->proposedName, QString(), std::move(file), why);
            return;
        }
        default:
            return;
        }
    }

    const ResourceViewerPage& m_page;
    const PeFile& m_pe;
    QString m_dir;
    uint64_t m_maxBytes;
    bool m_chosen;
    std::vector<ExtractFile> m_files;
    QSet<QString> m_used;
    QHash<QString, qint64> m_next;
    QSet<QString> m_made;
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
    uint64_t maxBytes = 0;
    bool maxBytesGiven = false;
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
    const uint64_t limit = a.maxBytesGiven ? a.maxBytes : kExtractFactor * pe.GetSize();
    return Extractor(page, pe, QDir(Arg(a.target)).absolutePath(), limit, a.maxBytesGiven).run()
               ? kExitOk
               : kExitFailed;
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
        "are made safe; nothing is written outside DIR. An extract that would write more than the limit "
        "writes nothing and says how much it would have written. show prints the decoded view of PATH "
        "(version "
        "information, string table, menu, dialog, accelerators, message table, icon or cursor group) as "
        "grids, one row a line, cells separated by tabs. decompile writes a resource script that windres "
        "compiles back to the same resources, the data of other types in files beside it (in the current "
        "folder without -o). These leave the image as it is. The edits write a changed copy to OUT: "
        "set-version sets or adds StringFileInfo keys (the standard ones are Comments, CompanyName, "
        "FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks, OriginalFilename, "
        "PrivateBuild, ProductName, ProductVersion and SpecialBuild; keys are matched exactly) and the fixed "
        "versions, and makes a version resource when there is none; set-icon replaces the first icon group "
        "(or --group NAME) with every image of an .ico file; set-manifest puts in the manifest (ID 1 for "
        "programs, 2 for libraries) or changes its execution level; set-string sets string ID; add, replace "
        "and delete work on any resource (TYPE a number, a viewer's caption such as \"Version Info\" or a "
        "word such as RCDATA, else a name; names are stored in capitals). Without --lang, set-version and "
        "set-string change every language and every StringFileInfo table that holds the key or string, "
        "replace and delete every language, and add uses the language of the file's first resource. The "
        "resources are laid out anew: in place when they fit, else in a grown last section, else in a new "
        "section; everything else keeps its bytes and addresses and an overlay follows unchanged. A signed "
        "file is refused unless --strip-signature (or --drop-signature) drops its signature.");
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
    CLI::Option* maxBytes =
        extract
            .add_option(
                "--max-bytes", a->maxBytes,
                "with extract: the most it may write, in bytes (without it: 64 times the file's size)")
            ->type_name("N");
    line.setAction(extract, [a, maxBytes] {
        a->maxBytesGiven = maxBytes->count() > 0;
        return Extract(*a);
    });

    DeclareResourceEdits(line, c, [a] { return Arg(a->file); });
}

} // namespace vorlith::cli
