// resources show, decompile and the edits: the viewer's decoded views as
// text or JSON, a resource script for windres, and version strings, icons,
// manifest, strings and any resource changed in a copy of the file.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "engine/ResourceScript.h"
#include "resources/ResourceViewerPage.h"

#include <CLI/CLI.hpp>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorlith::cli {

namespace {

// QFile::encodeName gives the path in the file system's local 8-bit encoding, the form
// WriteFileSafely takes as a std::string.
std::string Local(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

// The size is checked against kMaxImageSize before anything is read, so an oversized input is
// never loaded into memory.
bool ReadWhole(const QString& path, Bytes& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        err() << "Cannot read " << path << ": " << f.errorString() << Qt::endl;
        return false;
    }
    if (f.size() > qint64(kMaxImageSize)) {
        err() << path << " is too large" << Qt::endl;
        return false;
    }
    const QByteArray bytes = f.readAll();
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// Everything the subcommands take; one set per run.
struct EditArgs {
    // Provided by the caller and called only when an action runs, after parsing, to give the
    // image's path.
    std::function<QString()> file;
    std::string path, output, data, type, name, icon, group, level, manifest, id, text;
    std::string fileVersion, productVersion, language;
    std::vector<std::string> pairs;
    bool json = false, strip = false;

    // --lang as a language ID; false, having said why, when it is not one.
    bool languageId(std::optional<uint16_t>& out) const {
        // No --lang gives an empty optional and true; a value that does not parse prints the hint
        // and returns false, which every caller turns into kExitUsage.
        out.reset();
        if (language.empty()) return true;
        uint16_t l = 0;
        if (!ParseLanguageId(language, l)) {
            err() << "--lang takes a language ID in hexadecimal (409 for English (United States))"
                  << Qt::endl;
            return false;
        }
        out = l;
        return true;
    }
};

// --- show ---

QJsonArray GridJson(const DecodedGrid& g) {
    // The first row holds the column titles, followed by one array per grid row.
    QJsonArray grid;
    grid.append(QJsonArray::fromStringList(g.titles));
    for (const QStringList& row : g.rows)
        grid.append(QJsonArray::fromStringList(row));
    return grid;
}

int Show(const EditArgs& a) {
    const bool json = a.json;
    std::optional<uint16_t> language;
    // --lang is checked before the file is opened, so bad usage exits 2 even when the file cannot
    // be read.
    if (!a.languageId(language)) return kExitUsage;
    PeFile pe;
    if (!OpenImage(a.file(), pe)) return kExitFailed;
    ResourceViewerPage page(pe);
    const QString path = Arg(a.path);
    const int node = page.findPath(path);
    if (node < 0) {
        err() << "No resource at \"" << path << "\"" << Qt::endl;
        return kExitFailed;
    }
    QString why;
    const std::shared_ptr<const DecodedView> view = page.decodedView(node, language, &why);
    if (!view) {
        err() << "\"" << path << "\" is not decoded: " << why << Qt::endl;
        return kExitFailed;
    }
    const ViewerNode* v = page.node(node);
    // Without --lang, the shown language is the last one the node lists, or 0 when it lists none.
    uint16_t shown = language.value_or(v->languages.empty() ? 0 : uint16_t(v->languages.back().first));
    QStringList languages;
    for (const auto& [l, entry] : v->languages)
        languages << QStringLiteral("%1").arg(l & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
    if (json) {
        QJsonObject o;
        o[QStringLiteral("path")] = path;
        o[QStringLiteral("language")] = LanguageText(shown);
        o[QStringLiteral("languages")] = QJsonArray::fromStringList(languages);
        o[QStringLiteral("summary")] = view->summary;
        QJsonArray grids;
        for (const DecodedGrid& g : view->grids)
            grids.append(GridJson(g));
        o[QStringLiteral("grids")] = grids;
        out() << QJsonDocument(o).toJson(QJsonDocument::Indented);
        return kExitOk;
    }
    // Text form: a header line of path, summary and language separated by tabs, then each grid as
    // tab-separated rows followed by a blank line.
    out() << path << '\t' << view->summary << '\t' << LanguageText(shown) << "\n\n";
    for (const DecodedGrid& g : view->grids) {
        out() << g.titles.join(QLatin1Char('\t')) << '\n';
        for (const QStringList& row : g.rows)
            out() << row.join(QLatin1Char('\t')) << '\n';
        out() << '\n';
    }
    return kExitOk;
}

// --- decompile ---

bool WriteBytes(const QString& path, const void* data, size_t size) {
    const Status written = WriteFileSafely(Local(path), static_cast<const uint8_t*>(data), size);
    if (!written) {
        err() << QString::fromLocal8Bit(written.message().c_str()) << Qt::endl;
        return false;
    }
    return true;
}

int Decompile(const EditArgs& a) {
    const QString output = Arg(a.output);
    PeFile pe;
    if (!OpenImage(a.file(), pe)) return kExitFailed;
    ResourceList list;
    if (Status st = ReadResourceList(pe, list); !st) {
        err() << "Cannot decompile: " << QString::fromStdString(st.message()) << Qt::endl;
        return kExitFailed;
    }
    const ResourceScript script = DecompileResources(list);
    for (const std::string& note : script.notes)
        err() << "note: " << QString::fromStdString(note) << Qt::endl;
    // The data files go beside the script; their names are plain file names
    // made by the decompiler, checked once more here.
    const QString folder = output.isEmpty() ? QDir::currentPath() : QFileInfo(output).absolutePath();
    for (const ScriptFile& f : script.files) {
        const QString name = QString::fromStdString(f.name);
        // An empty name, a name with a slash or one starting with a dot is refused before anything
        // is written, so no file lands outside the folder or as a hidden file.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
            err() << "Refused the file name " << name << Qt::endl;
            return kExitFailed;
        }
        if (!WriteBytes(folder + QLatin1Char('/') + name, f.data.data(), f.data.size())) return kExitFailed;
        (output.isEmpty() ? err() : out()) << name << '\n';
    }
    // When the script goes to standard output, the data file names went to standard error above,
    // so standard output holds only the script.
    if (output.isEmpty()) {
        out() << QString::fromStdString(script.text);
        return kExitOk;
    }
    if (!WriteBytes(output, script.text.data(), script.text.size())) return kExitFailed;
    out() << QFileInfo(output).fileName() << '\n';
    return kExitOk;
}

// --- edits ---

int Apply(const EditArgs& a, const std::function<Status(PeFile&, ResourceList&)>& change) {
    // The file's stamp is taken at open and passed to WriteImage along with the result.
    const QString file = a.file();
    PeFile pe;
    FileStamp stamp;
    if (!OpenImage(file, pe, &stamp)) return kExitFailed;
    ResourceWriteOptions options;
    options.stripSignature = a.strip;
    // Read before the edit, since with --strip-signature a successful edit removes the signature
    // this checks for.
    const bool signedFile = HasSignature(pe);
    const Status st = EditResources(
        pe, [&](ResourceList& list) { return change(pe, list); }, options);
    if (!st) {
        err() << "Cannot change the resources: " << QString::fromStdString(st.message());
        // The refusal of a signed file gets a hint naming the flag that allows it.
        if (st.message() == kSignedImageRefusal) err() << " (--strip-signature drops the signature)";
        err() << Qt::endl;
        return kExitFailed;
    }
    if (signedFile) err() << "The signature was removed" << Qt::endl;
    return WriteImage(pe, file, Arg(a.output), &stamp) ? kExitOk : kExitFailed;
}

int SetVersionCommand(const EditArgs& a) {
    VersionEdit edit;
    if (!a.languageId(edit.language)) return kExitUsage;
    for (const auto& [text, target] :
         {std::pair{a.fileVersion, &edit.fileVersion}, std::pair{a.productVersion, &edit.productVersion}}) {
        if (text.empty()) continue;
        uint32_t ms = 0, ls = 0;
        if (!ParseVersionNumber(text, ms, ls)) {
            err() << "\"" << Arg(text)
                  << "\" is no version: one to four numbers of at most 65535, separated by dots" << Qt::endl;
            return kExitUsage;
        }
        *target = std::pair{ms, ls};
    }
    for (const std::string& pair : a.pairs) {
        const QString arg = Arg(pair);
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // eq is -1 when there is no '=' and 0 when the key is empty; both are refused. The split
        // is at the first '=', so "Comments=a=b" stores "a=b", and an empty value is allowed.
        if (eq <= 0) {
            err() << "\"" << arg << "\" is not KEY=VALUE" << Qt::endl;
            return kExitUsage;
        }
        const QString key = arg.left(eq);
        // A key close to a standard one but not equal to it is refused with the suggestion, since
        // keys are matched exactly.
        if (const char* near = NearStandardVersionKey(key.toStdString())) {
            err() << "The key \"" << key << "\" is not standard: keys are matched exactly; did you mean \""
                  << near << "\"?" << Qt::endl;
            return kExitUsage;
        }
        edit.strings.emplace_back(key.toStdU16String(), arg.mid(eq + 1).toStdU16String());
    }
    // At least one change is needed; an edit that changes nothing is bad usage.
    if (edit.strings.empty() && !edit.fileVersion && !edit.productVersion) {
        err() << "set-version needs KEY=VALUE, --file-version or --product-version" << Qt::endl;
        return kExitUsage;
    }
    return Apply(a, [&](PeFile& pe, ResourceList& list) { return SetVersion(list, edit, IsDllImage(pe)); });
}

int SetIconCommand(const EditArgs& a) {
    std::optional<ResourceName> name;
    if (!a.group.empty()) {
        ResourceName n;
        if (!ParseResourceName(a.group, n)) {
            err() << "--group takes a number of at most 65535 or a name" << Qt::endl;
            return kExitUsage;
        }
        name = n;
    }
    Bytes ico;
    // The icon file is read before the image is opened, so a missing ICO fails early.
    if (!ReadWhole(Arg(a.icon), ico)) return kExitFailed;
    return Apply(a, [&](PeFile&, ResourceList& list) { return SetIconGroup(list, ico, name); });
}

int SetManifestCommand(const EditArgs& a) {
    // Equal emptiness means both were given or neither was; exactly one must be.
    if (a.level.empty() == a.manifest.empty()) {
        err() << "set-manifest takes FILE.xml or --execution-level, one of them" << Qt::endl;
        return kExitUsage;
    }
    if (!a.level.empty())
        return Apply(a, [&](PeFile& pe, ResourceList& list) {
            return SetExecutionLevel(list, a.level, IsDllImage(pe));
        });
    Bytes xml;
    if (!ReadWhole(Arg(a.manifest), xml)) return kExitFailed;
    return Apply(a, [&](PeFile& pe, ResourceList& list) { return SetManifest(list, xml, IsDllImage(pe)); });
}

int SetStringCommand(const EditArgs& a) {
    std::optional<uint16_t> language;
    if (!a.languageId(language)) return kExitUsage;
    bool ok = false;
    // Base 10 only, so "0x10" fails; values above 65535 are refused as well.
    const uint32_t id = Arg(a.id).toUInt(&ok, 10);
    if (!ok || id > 0xFFFF) {
        err() << "A string ID is a decimal number from 0 to 65535" << Qt::endl;
        return kExitUsage;
    }
    const std::u16string text = Arg(a.text).toStdU16String();
    return Apply(a, [&](PeFile&, ResourceList& list) { return SetString(list, id, text, language); });
}

int AddOrReplace(const EditArgs& a, bool add) {
    std::optional<uint16_t> language;
    if (!a.languageId(language)) return kExitUsage;
    ResourceName type, name;
    if (!ParseResourceType(a.type, type) || !ParseResourceName(a.name, name)) {
        err() << "TYPE and NAME are numbers of at most 65535 or names" << Qt::endl;
        return kExitUsage;
    }
    Bytes data;
    if (!ReadWhole(Arg(a.data), data)) return kExitFailed;
    return Apply(a, [&](PeFile&, ResourceList& list) {
        // add needs a concrete language and takes the list's default when --lang is absent;
        // replace passes the optional on as it stands.
        if (add) return AddResource(list, type, name, language.value_or(list.defaultLanguage()), data);
        return ReplaceResource(list, type, name, language, data);
    });
}

int DeleteCommand(const EditArgs& a) {
    std::optional<uint16_t> language;
    if (!a.languageId(language)) return kExitUsage;
    // PATH is resolved on a first open of the image, which the block closes again; Apply then
    // reopens the file for the edit itself.
    ResourceName type, name;
    {
        // PATH names a resource as the viewer does.
        PeFile pe;
        if (!OpenImage(a.file(), pe)) return kExitFailed;
        ResourceViewerPage page(pe);
        const int node = page.findPath(Arg(a.path));
        if (node < 0 || !page.resourceNames(node, type, name)) {
            err() << "No resource at \"" << Arg(a.path) << "\"" << Qt::endl;
            return kExitFailed;
        }
    }
    return Apply(a, [&](PeFile&, ResourceList& list) { return DeleteResource(list, type, name, language); });
}

} // namespace

void DeclareResourceEdits(CommandLine& line, CLI::App& c, std::function<QString()> file) {
    auto a = std::make_shared<EditArgs>();
    a->file = std::move(file);
    // Adds the same --lang option to a subcommand; its text describes show and the edits alike.
    const auto language = [a](CLI::App& app) {
        app.add_option(
               "--lang", a->language,
               "a language ID in hexadecimal (409 for English (United States)); without it show shows the "
               "language the viewer shows and the edits change every language")
            ->type_name("LANGID");
    };
    // Every editing subcommand takes the signature flag and the output option together.
    const auto output = [&line, a](CLI::App& app) {
        // --drop-signature as the layout commands spell it.
        app.add_flag("--strip-signature,--drop-signature", a->strip,
                     "change a signed file and drop its signature, which the change would break");
        AddOutput(line, app, a->output);
    };

    CLI::App& show = *c.add_subcommand("show");
    show.add_option("PATH", a->path)->type_name("PATH")->required();
    language(show);
    show.add_flag("--json", a->json,
                  "with show: one JSON object {path, language, languages, summary, grids}");
    line.setAction(show, [a] { return Show(*a); });

    CLI::App& decompile = *c.add_subcommand("decompile");
    line.file(decompile.add_option("-o,--output", a->output, "the file to write")->type_name("OUT.rc"));
    line.setAction(decompile, [a] { return Decompile(*a); });

    CLI::App& version = *c.add_subcommand("set-version");
    version.add_option("KEY=VALUE", a->pairs)->type_name("KEY=VALUE");
    version.add_option("--file-version", a->fileVersion, "the fixed file version")->type_name("A.B.C.D");
    version.add_option("--product-version", a->productVersion, "the fixed product version")
        ->type_name("A.B.C.D");
    language(version);
    output(version);
    line.setAction(version, [a] { return SetVersionCommand(*a); });

    CLI::App& icon = *c.add_subcommand("set-icon");
    AddFile(line, icon, "ICO", a->icon);
    icon.add_option("--group", a->group, "the icon group to replace (the first one without it)")
        ->type_name("NAME");
    output(icon);
    line.setAction(icon, [a] { return SetIconCommand(*a); });

    CLI::App& manifest = *c.add_subcommand("set-manifest");
    line.file(manifest.add_option("FILE.xml", a->manifest)->type_name("FILE.xml"));
    line.choices(manifest.add_option("--execution-level", a->level, "the level the manifest requests")
                     ->type_name("LEVEL"),
                 {"asInvoker", "highestAvailable", "requireAdministrator"});
    output(manifest);
    line.setAction(manifest, [a] { return SetManifestCommand(*a); });

    CLI::App& string = *c.add_subcommand("set-string");
    string.add_option("ID", a->id)->type_name("ID")->required();
    string.add_option("TEXT", a->text)->type_name("TEXT")->required();
    language(string);
    output(string);
    line.setAction(string, [a] { return SetStringCommand(*a); });

    // add and replace take the same arguments; each lambda captures its own copy of add to choose
    // the call.
    for (const bool add : {true, false}) {
        CLI::App& v = *c.add_subcommand(add ? "add" : "replace");
        v.add_option("TYPE", a->type)->type_name("TYPE")->required();
        v.add_option("NAME", a->name)->type_name("NAME")->required();
        AddFile(line, v, "DATAFILE", a->data);
        language(v);
        output(v);
        line.setAction(v, [a, add] { return AddOrReplace(*a, add); });
    }

    // delete names its resource by viewer PATH, as show does, rather than by TYPE and NAME.
    CLI::App& remove = *c.add_subcommand("delete");
    remove.add_option("PATH", a->path)->type_name("PATH")->required();
    language(remove);
    output(remove);
    line.setAction(remove, [a] { return DeleteCommand(*a); });
}

} // namespace vorlith::cli
