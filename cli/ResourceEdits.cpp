// resources show, decompile and the edits: the viewer's decoded views as
// text or JSON, a resource script for windres, and version strings, icons,
// manifest, strings and any resource changed in a copy of the file.
#include "cli/Cli.h"
#include "engine/ResourceScript.h"
#include "resources/ResourceViewerPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorlith::cli {

namespace {

std::string Local(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

int Usage(const char* usage) {
    err() << "usage: vorlith-cli resources FILE " << usage << Qt::endl;
    return kExitUsage;
}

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

// --- show ---

QJsonArray GridJson(const DecodedGrid& g) {
    QJsonArray grid;
    grid.append(QJsonArray::fromStringList(g.titles));
    for (const QStringList& row : g.rows)
        grid.append(QJsonArray::fromStringList(row));
    return grid;
}

int Show(const QString& file, QStringList args) {
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    const QString lang = TakeOption(args, QStringLiteral("--lang"));
    if (args.size() != 1) return Usage("show PATH [--lang LANGID] [--json]");
    std::optional<uint16_t> language;
    if (!lang.isNull()) {
        uint16_t l = 0;
        if (!ParseLanguageId(lang.toStdString(), l)) {
            err() << "--lang takes a language ID in hexadecimal (409 for English (United States))" << Qt::endl;
            return kExitUsage;
        }
        language = l;
    }
    PeFile pe;
    if (!OpenImage(file, pe)) return kExitFailed;
    ResourceViewerPage page(pe);
    const QString path = args.first();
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
    const std::string why = WriteFileSafely(Local(path), static_cast<const uint8_t*>(data), size);
    if (!why.empty()) {
        err() << QString::fromLocal8Bit(why.c_str()) << Qt::endl;
        return false;
    }
    return true;
}

int Decompile(const QString& file, QStringList args) {
    const QString output = TakeOutput(args);
    if (!args.isEmpty()) return Usage("decompile [-o OUT.rc]");
    PeFile pe;
    if (!OpenImage(file, pe)) return kExitFailed;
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
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
            err() << "Refused the file name " << name << Qt::endl;
            return kExitFailed;
        }
        if (!WriteBytes(folder + QLatin1Char('/') + name, f.data.data(), f.data.size())) return kExitFailed;
        (output.isEmpty() ? err() : out()) << name << '\n';
    }
    if (output.isEmpty()) {
        out() << QString::fromStdString(script.text);
        return kExitOk;
    }
    if (!WriteBytes(output, script.text.data(), script.text.size())) return kExitFailed;
    out() << QFileInfo(output).fileName() << '\n';
    return kExitOk;
}

// --- edits ---

struct EditArgs {
    QString output;
    bool strip = false;
    std::optional<uint16_t> language;
};

// Takes the options every edit shares; false (after saying why) on bad usage.
bool TakeEditArgs(QStringList& args, EditArgs& a, bool takesLanguage) {
    a.output = TakeOutput(args);
    a.strip = TakeFlag(args, QStringLiteral("--strip-signature"));
    const QString lang = takesLanguage ? TakeOption(args, QStringLiteral("--lang")) : QString();
    if (!lang.isNull()) {
        uint16_t l = 0;
        if (!ParseLanguageId(lang.toStdString(), l)) {
            err() << "--lang takes a language ID in hexadecimal (409 for English (United States))" << Qt::endl;
            return false;
        }
        a.language = l;
    }
    if (a.output.isEmpty()) {
        err() << "The file to write is missing: -o OUT" << Qt::endl;
        return false;
    }
    for (const QString& arg : args)
        if (arg.startsWith(QLatin1String("--"))) {
            err() << "Unknown option " << arg << Qt::endl;
            return false;
        }
    return true;
}

int Apply(const QString& file, const EditArgs& a, const std::function<Status(PeFile&, ResourceList&)>& change) {
    PeFile pe;
    if (!OpenImage(file, pe)) return kExitFailed;
    ResourceWriteOptions options;
    options.stripSignature = a.strip;
    const Status st = EditResources(pe, [&](ResourceList& list) { return change(pe, list); }, options);
    if (!st) {
        err() << "Cannot change the resources: " << QString::fromStdString(st.message());
        if (st.message() == kSignedRefusal) err() << " (--strip-signature drops the signature)";
        err() << Qt::endl;
        return kExitFailed;
    }
    if (a.strip) err() << "The signature was removed" << Qt::endl;
    return WriteImage(pe, file, a.output) ? kExitOk : kExitFailed;
}

int SetVersionCommand(const QString& file, QStringList args) {
    const char* usage = "set-version KEY=VALUE... [--file-version A.B.C.D] [--product-version A.B.C.D] "
                        "[--lang LANGID] [--strip-signature] -o OUT";
    EditArgs a;
    const QString fileVersion = TakeOption(args, QStringLiteral("--file-version"));
    const QString productVersion = TakeOption(args, QStringLiteral("--product-version"));
    if (!TakeEditArgs(args, a, true)) return Usage(usage);
    VersionEdit edit;
    edit.language = a.language;
    for (const auto& [text, target] :
         {std::pair{fileVersion, &edit.fileVersion}, std::pair{productVersion, &edit.productVersion}}) {
        if (text.isNull()) continue;
        uint32_t ms = 0, ls = 0;
        if (!ParseVersionNumber(text.toStdString(), ms, ls)) {
            err() << "\"" << text << "\" is no version: one to four numbers of at most 65535, separated by dots"
                  << Qt::endl;
            return kExitUsage;
        }
        *target = std::pair{ms, ls};
    }
    for (const QString& arg : args) {
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            err() << "\"" << arg << "\" is not KEY=VALUE" << Qt::endl;
            return Usage(usage);
        }
        const QString key = arg.left(eq);
        if (const char* near = NearStandardVersionKey(key.toStdString())) {
            err() << "The key \"" << key << "\" is not standard: keys are matched exactly; did you mean \""
                  << near << "\"?" << Qt::endl;
            return kExitUsage;
        }
        edit.strings.emplace_back(key.toStdU16String(), arg.mid(eq + 1).toStdU16String());
    }
    if (edit.strings.empty() && !edit.fileVersion && !edit.productVersion) return Usage(usage);
    return Apply(file, a, [&](PeFile& pe, ResourceList& list) { return SetVersion(list, edit, IsDllImage(pe)); });
}

int SetIconCommand(const QString& file, QStringList args) {
    const char* usage = "set-icon ICO [--group NAME] [--strip-signature] -o OUT";
    EditArgs a;
    const QString group = TakeOption(args, QStringLiteral("--group"));
    if (!TakeEditArgs(args, a, false) || args.size() != 1) return Usage(usage);
    std::optional<ResourceName> name;
    if (!group.isNull()) {
        ResourceName n;
        if (!ParseResourceName(group.toStdString(), n)) return Usage(usage);
        name = n;
    }
    Bytes ico;
    if (!ReadWhole(args.first(), ico)) return kExitFailed;
    return Apply(file, a, [&](PeFile&, ResourceList& list) { return SetIconGroup(list, ico, name); });
}

int SetManifestCommand(const QString& file, QStringList args) {
    const char* usage =
        "set-manifest FILE.xml | --execution-level asInvoker|highestAvailable|requireAdministrator "
        "[--strip-signature] -o OUT";
    EditArgs a;
    const QString level = TakeOption(args, QStringLiteral("--execution-level"));
    if (!TakeEditArgs(args, a, false)) return Usage(usage);
    if (!level.isNull()) {
        if (!args.isEmpty()) return Usage(usage);
        if (level != QLatin1String("asInvoker") && level != QLatin1String("highestAvailable") &&
            level != QLatin1String("requireAdministrator")) {
            err() << "--execution-level takes asInvoker, highestAvailable or requireAdministrator" << Qt::endl;
            return kExitUsage;
        }
        return Apply(file, a, [&](PeFile& pe, ResourceList& list) {
            return SetExecutionLevel(list, level.toStdString(), IsDllImage(pe));
        });
    }
    if (args.size() != 1) return Usage(usage);
    Bytes xml;
    if (!ReadWhole(args.first(), xml)) return kExitFailed;
    return Apply(file, a, [&](PeFile& pe, ResourceList& list) { return SetManifest(list, xml, IsDllImage(pe)); });
}

int SetStringCommand(const QString& file, QStringList args) {
    const char* usage = "set-string ID TEXT [--lang LANGID] [--strip-signature] -o OUT";
    EditArgs a;
    if (!TakeEditArgs(args, a, true) || args.size() != 2) return Usage(usage);
    bool ok = false;
    const uint32_t id = args[0].toUInt(&ok, 10);
    if (!ok || id > 0xFFFF) {
        err() << "A string ID is a decimal number from 0 to 65535" << Qt::endl;
        return kExitUsage;
    }
    const std::u16string text = args[1].toStdU16String();
    return Apply(file, a, [&](PeFile&, ResourceList& list) { return SetString(list, id, text, a.language); });
}

int AddOrReplace(const QString& file, const QString& command, QStringList args) {
    const bool add = command == QLatin1String("add");
    const char* usage = add ? "add TYPE NAME [--lang LANGID] DATAFILE [--strip-signature] -o OUT"
                            : "replace TYPE NAME [--lang LANGID] DATAFILE [--strip-signature] -o OUT";
    EditArgs a;
    if (!TakeEditArgs(args, a, true) || args.size() != 3) return Usage(usage);
    ResourceName type, name;
    if (!ParseResourceType(args[0].toStdString(), type) || !ParseResourceName(args[1].toStdString(), name)) {
        err() << "TYPE and NAME are numbers of at most 65535 or names" << Qt::endl;
        return kExitUsage;
    }
    Bytes data;
    if (!ReadWhole(args[2], data)) return kExitFailed;
    return Apply(file, a, [&](PeFile&, ResourceList& list) {
        if (add) return AddResource(list, type, name, a.language.value_or(list.defaultLanguage()), data);
        return ReplaceResource(list, type, name, a.language, data);
    });
}

int DeleteCommand(const QString& file, QStringList args) {
    const char* usage = "delete PATH [--lang LANGID] [--strip-signature] -o OUT";
    EditArgs a;
    if (!TakeEditArgs(args, a, true) || args.size() != 1) return Usage(usage);
    ResourceName type, name;
    {
        // PATH names a resource as the viewer does.
        PeFile pe;
        if (!OpenImage(file, pe)) return kExitFailed;
        ResourceViewerPage page(pe);
        const int node = page.findPath(args.first());
        if (node < 0 || !page.resourceNames(node, type, name)) {
            err() << "No resource at \"" << args.first() << "\"" << Qt::endl;
            return kExitFailed;
        }
    }
    return Apply(file, a, [&](PeFile&, ResourceList& list) { return DeleteResource(list, type, name, a.language); });
}

} // namespace

bool IsResourceEditCommand(const QString& command) {
    static const char* const commands[] = {"show",       "decompile", "set-version", "set-icon", "set-manifest",
                                           "set-string", "add",       "replace",     "delete"};
    for (const char* c : commands)
        if (command == QLatin1String(c)) return true;
    return false;
}

int RunResourceEdit(const QString& file, const QString& command, QStringList args) {
    if (command == QLatin1String("show")) return Show(file, args);
    if (command == QLatin1String("decompile")) return Decompile(file, args);
    if (command == QLatin1String("set-version")) return SetVersionCommand(file, args);
    if (command == QLatin1String("set-icon")) return SetIconCommand(file, args);
    if (command == QLatin1String("set-manifest")) return SetManifestCommand(file, args);
    if (command == QLatin1String("set-string")) return SetStringCommand(file, args);
    if (command == QLatin1String("add") || command == QLatin1String("replace")) return AddOrReplace(file, command, args);
    return DeleteCommand(file, args);
}

} // namespace vorlith::cli
