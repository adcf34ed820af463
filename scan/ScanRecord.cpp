/*
 * Builds the JSON record a scan keeps for one file. ScanFile checks the path, reads or maps the
 * file depending on its size, attaches it as a PE and passes it to FillScanRecord. FillScanRecord
 * adds each field the settings want, using the helpers above it for header values, the section
 * table, timestamps and .NET metadata. The hash fields need the crypto module: without it they are
 * left out, and a "note" carries the reason. A failure ends the record with an "error" key, and
 * the path stays in it.
 */
#include "scan/ScanRecord.h"

#include "engine/Anomalies.h"
#include "engine/Descriptors.h"
#include "engine/Directories.h"
#include "engine/Fields.h"
#include "engine/Fingerprints.h"
#include "engine/Headers.h"
#include "engine/Imports.h"
#include "engine/Metadata.h"
#include "engine/PeFile.h"
#include "engine/PeFormat.h"
#include "kit/Page.h"
#include "kit/ValueEntry.h"
#include "signatures/Crypto.h"
#include "signatures/Verification.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>

namespace vorlith {

namespace {

// Bytes a digest or histogram takes at a time.
constexpr uint64_t kBlock = 256 * 1024;

// Upper-case hex, padded with zeros on the left to `digits`: Hex(0x14C, 4) gives "014C".
// rightJustified does not truncate here, so a longer value keeps all its digits.
QString Hex(uint64_t value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// Hashes one buffer in a single update and returns the MD5 digest as the hasher's hex text.
QString Md5Of(crypto::Api& api, const uint8_t* data, size_t size) {
    auto h = api.newHasher(crypto::kMd5);
    h->update(data, size);
    h->finish();
    return QString::fromStdString(h->hex(crypto::kMd5));
}

// Reads a named field through whichever optional-header descriptor GetOptionalHeaderDesc picks for
// this file. A failed read yields 0, so a missing field looks the same as a zero one.
uint64_t OptionalValue(const PeFile& pe, FieldNameFor<OptionalHeaderChoice> name) {
    uint64_t value = 0;
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), name, value);
    return value;
}

// The metadata root's version string ("v4.0.30319"), cut at its first zero.
QString RuntimeVersion(const PeFile& pe) {
    // Without a readable VersionLength there is no bound on the string, so nothing is returned.
    const Pos root = GetMetaDataRoot(pe);
    uint64_t length = 0;
    if (!ReadValue(pe, root, MetaDataRootDesc, "VersionLength", length)) return {};
    const int row = GetFieldIndex(MetaDataRootDesc, "VersionString");
    const Pos field = root + GetFieldOffset(pe, root, MetaDataRootDesc, row);
    const uint32_t size = GetFieldSize(pe, field, FT_VERSIONSTRING);
    // The read below is limited twice: by the field lying inside the buffer, and by the smaller of
    // VersionLength and the field's size.
    if (!pe.IsInBuffer(field, size)) return {};
    std::string text;
    pe.ReadString(field, text, size_t(std::min<uint64_t>(length, size)) + 1);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The Assembly table's one row names the assembly; a module has none.
QString AssemblyName(const PeFile& pe) {
    // Finds the Assembly table's index by scanning the table names; the loop condition stops it at
    // the first match.
    int table = -1;
    for (int t = 0; t < kMaxTables && table < 0; ++t)
        if (const char* name = GetMetaTableName(t); name && std::string_view(name) == "Assembly") table = t;
    // A missing table or an empty one gives an empty name, as for a module.
    if (table < 0 || GetRowCount(pe, table) == 0) return {};
    const Pos row = GetTableAddress(pe, table);
    uint64_t index = 0;
    // Name in row 0 is an index into the strings heap, read below with a limit of 1024.
    if (!ReadArrayValue(pe, row, 0, AssemblyDesc, "Name", index)) return {};
    std::string name;
    if (!ReadStringsEntry(pe, uint32_t(index), name, 1024)) return {};
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// The first header whose five fields cannot all be read ends the list, so any headers after it are
// not reported.
QJsonArray Sections(const PeFile& pe, bool entropy) {
    QJsonArray list;
    const uint16_t count = GetNumberOfSections(pe).value_or(0);
    const Pos table = GetSectionTable(pe);
    const uint64_t fileSize = pe.GetSize();
    // Entropy reads each section's raw data; headers that name the same bytes
    // again and again stop being measured after a few times the file.
    uint64_t budget = 4 * fileSize + (64u << 20);
    for (uint16_t i = 0; i < count; ++i) {
        uint64_t vsize = 0, va = 0, rsize = 0, raw = 0, flags = 0;
        if (!ReadArrayValue(pe, table, i, SectionHeaderDesc, "VirtualSize", vsize) ||
            !ReadArrayValue(pe, table, i, SectionHeaderDesc, "VirtualAddress", va) ||
            !ReadArrayValue(pe, table, i, SectionHeaderDesc, "SizeOfRawData", rsize) ||
            !ReadArrayValue(pe, table, i, SectionHeaderDesc, "PointerToRawData", raw) ||
            !ReadArrayValue(pe, table, i, SectionHeaderDesc, "Characteristics", flags))
            break;
        QJsonObject s{{QStringLiteral("name"), QString::fromLatin1(ReadSectionName(pe, i).c_str())},
                      {QStringLiteral("virtualAddress"), qint64(va)},
                      {QStringLiteral("virtualSize"), qint64(vsize)},
                      {QStringLiteral("rawAddress"), qint64(raw)},
                      {QStringLiteral("rawSize"), qint64(rsize)},
                      {QStringLiteral("characteristics"), qint64(flags)}};
        if (entropy) {
            // Clips the raw range to the file. With raw 0x1000, rsize 0x3000 and a file of 0x2800
            // bytes, n is 0x1800. A raw pointer past the end gives from = fileSize and n = 0.
            const uint64_t from = std::min<uint64_t>(raw, fileSize);
            const uint64_t n = std::min<uint64_t>(rsize, fileSize - from);
            if (n <= budget) {
                budget -= n;
                ByteHistogram h;
                // Feeds the histogram in kBlock pieces; the last piece is whatever remains.
                for (uint64_t at = from; at < from + n; at += kBlock)
                    h.add(pe.GetBuffer() + at, size_t(std::min(kBlock, from + n - at)));
                s.insert(QStringLiteral("entropy"), h.entropy());
            }
        }
        list.append(s);
    }
    return list;
}

// Each stamp is inserted only when its read succeeds. Unreadable debug entries are skipped, and
// "debug" appears only if at least one entry was read.
QJsonObject Timestamps(const PeFile& pe) {
    QJsonObject stamps;
    uint64_t v = 0;
    if (ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "TimeDateStamp", v))
        stamps.insert(QStringLiteral("fileHeader"), qint64(v));
    if (const Pos exports = GetDataDirectory(pe, kDirExport);
        ReadValue(pe, exports, ExportDirectoryDesc, "TimeDateStamp", v))
        stamps.insert(QStringLiteral("exportDirectory"), qint64(v));
    if (const Pos resources = GetDataDirectory(pe, kDirResource);
        ReadValue(pe, resources, ResourceDirectoryDesc, "TimeDateStamp", v))
        stamps.insert(QStringLiteral("resourceDirectory"), qint64(v));
    QJsonArray debug;
    const Pos dir = GetDataDirectory(pe, kDirDebug);
    const uint32_t entries = CountDebugEntries(pe);
    for (uint32_t k = 0; k < entries; ++k)
        if (ReadArrayValue(pe, dir, k, DebugDirectoryDesc, "TimeDateStamp", v)) debug.append(qint64(v));
    if (!debug.isEmpty()) stamps.insert(QStringLiteral("debug"), debug);
    return stamps;
}

} // namespace

// The field keys a scan can produce, built once on first call. ScanFile writes "path" whatever the
// settings want.
const QStringList& ScanFieldNames() {
    static const QStringList names{
        QStringLiteral("path"),       QStringLiteral("size"),       QStringLiteral("sha256"),
        QStringLiteral("format"),     QStringLiteral("machine"),    QStringLiteral("subsystem"),
        QStringLiteral("timestamps"), QStringLiteral("entryPoint"), QStringLiteral("sections"),
        QStringLiteral("imports"),    QStringLiteral("exports"),    QStringLiteral("imphash"),
        QStringLiteral("richHash"),   QStringLiteral("signature"),  QStringLiteral("anomalies"),
        QStringLiteral("dotnet"),
    };
    return names;
}

// The crypto module is looked up once. A null `api` skips the three hash fields, and `why` is kept
// for the note at the end.
void FillScanRecord(const PeFile& pe, const ScanSettings& settings, QJsonObject& record) {
    std::string why;
    crypto::Api* api = CryptoModule(&why);
    const bool pe64 = IsPe64(pe);
    // Counts as .NET only when the directory exists and its metadata root can be located.
    const bool dotnet = HasDotNetDirectory(pe) && GetMetaDataRoot(pe) != kNowhere;
    if (settings.wants(QStringLiteral("sha256")) && api) {
        auto h = api->newHasher(crypto::kSha256);
        // SHA-256 over the whole buffer in kBlock pieces, the last one shorter.
        for (uint64_t at = 0; at < pe.GetSize(); at += kBlock)
            h->update(pe.GetBuffer() + at, size_t(std::min<uint64_t>(kBlock, pe.GetSize() - at)));
        h->finish();
        record.insert(QStringLiteral("sha256"), QString::fromStdString(h->hex(crypto::kSha256)));
    }
    if (settings.wants(QStringLiteral("format")))
        record.insert(QStringLiteral("format"), pe64 ? QStringLiteral("PE32+") : QStringLiteral("PE32"));
    uint64_t v = 0;
    if (settings.wants(QStringLiteral("machine")) &&
        ReadValue(pe, GetFileHeader(pe), FileHeaderDesc, "Machine", v))
        record.insert(QStringLiteral("machine"),
                      QJsonObject{{QStringLiteral("value"), Hex(v, 4)},
                                  {QStringLiteral("name"), FindValueName(MachineNames, v)}});
    if (settings.wants(QStringLiteral("subsystem"))) {
        const uint64_t s = OptionalValue(pe, "Subsystem");
        record.insert(QStringLiteral("subsystem"),
                      QJsonObject{{QStringLiteral("value"), qint64(s)},
                                  {QStringLiteral("name"), FindValueName(SubsystemNames, s)}});
    }
    if (settings.wants(QStringLiteral("timestamps")))
        record.insert(QStringLiteral("timestamps"), Timestamps(pe));
    if (settings.wants(QStringLiteral("entryPoint")))
        record.insert(QStringLiteral("entryPoint"), qint64(OptionalValue(pe, "AddressOfEntryPoint")));
    if (settings.wants(QStringLiteral("sections")))
        record.insert(QStringLiteral("sections"), Sections(pe, true));

    const bool wantImports = settings.wants(QStringLiteral("imports"));
    const bool wantImphash = settings.wants(QStringLiteral("imphash"));
    if (wantImports || wantImphash) {
        // One import-hash text serves both fields, so it is built only once.
        const std::optional<std::string> text = ImportHashText(pe, false);
        if (wantImports) {
            // Functions are counted as the commas plus one: "a.x,a.y,b.z" gives 3. With no text
            // the count is 0.
            const qint64 functions = text ? qint64(std::count(text->begin(), text->end(), ',')) + 1 : 0;
            record.insert(
                QStringLiteral("imports"),
                QJsonObject{{QStringLiteral("modules"), qint64(CountImportDescriptors(pe))},
                            {QStringLiteral("functions"), functions},
                            {QStringLiteral("delayModules"), qint64(CountDelayImportDescriptors(pe))}});
        }
        // When there is no import text, "imphash" is an empty string rather than absent.
        if (wantImphash && api)
            record.insert(QStringLiteral("imphash"),
                          text ? Md5Of(*api, reinterpret_cast<const uint8_t*>(text->data()), text->size())
                               : QString());
    }
    if (settings.wants(QStringLiteral("exports"))) {
        uint64_t functions = 0, names = 0;
        const Pos dir = GetDataDirectory(pe, kDirExport);
        // A file without an export directory fails these reads, leaving both counts at 0.
        ReadValue(pe, dir, ExportDirectoryDesc, "NumberOfFunctions", functions);
        ReadValue(pe, dir, ExportDirectoryDesc, "NumberOfNames", names);
        record.insert(QStringLiteral("exports"), QJsonObject{{QStringLiteral("functions"), qint64(functions)},
                                                             {QStringLiteral("names"), qint64(names)}});
    }
    if (settings.wants(QStringLiteral("richHash")) && api) {
        const auto rich = RichHashData(pe);
        // Same convention as imphash: no Rich data gives an empty string.
        record.insert(QStringLiteral("richHash"), rich ? Md5Of(*api, rich->data(), rich->size()) : QString());
    }
    if (settings.wants(QStringLiteral("signature"))) {
        const VerifyResult verified = VerifySignatures(pe);
        record.insert(QStringLiteral("signature"),
                      QJsonObject{{QStringLiteral("verdict"), OutcomeText(verified.outcome)},
                                  {QStringLiteral("status"), int(verified.outcome)}});
    }
    if (settings.wants(QStringLiteral("anomalies"))) {
        QJsonArray found;
        // The current time in seconds since the epoch is passed to FindAnomalies along with the
        // file.
        for (const Anomaly& x : FindAnomalies(pe, QDateTime::currentSecsSinceEpoch())) {
            const AnomalyCheckInfo& info = GetAnomalyCheck(x.check);
            found.append(QJsonObject{
                {QStringLiteral("severity"), QString::fromLatin1(AnomalySeverityName(info.severity))},
                {QStringLiteral("check"), QString::fromLatin1(info.key)},
                {QStringLiteral("structure"), QString::fromStdString(x.structure)},
                {QStringLiteral("offset"),
                 x.offset == kNowhere ? QJsonValue() : QJsonValue(qint64(x.offset))},
                {QStringLiteral("detail"), QString::fromStdString(x.detail)}});
        }
        record.insert(QStringLiteral("anomalies"), found);
    }
    if (settings.wants(QStringLiteral("dotnet"))) {
        // A file without .NET metadata gets an explicit null, so the key is present whenever it
        // was asked for.
        if (dotnet)
            record.insert(QStringLiteral("dotnet"),
                          QJsonObject{{QStringLiteral("runtimeVersion"), RuntimeVersion(pe)},
                                      {QStringLiteral("assemblyName"), AssemblyName(pe)}});
        else
            record.insert(QStringLiteral("dotnet"), QJsonValue::Null);
    }
    // The note appears only when a wanted field depended on the missing crypto module.
    if (!api && (settings.wants(QStringLiteral("sha256")) || settings.wants(QStringLiteral("imphash")) ||
                 settings.wants(QStringLiteral("richHash"))))
        record.insert(QStringLiteral("note"), QString::fromStdString(why));
}

// When `out` is given, the attached file lives on in it for the caller. Otherwise it is a local
// that goes away on return.
QJsonObject ScanFile(const QString& path, const ScanSettings& settings, PeFile* out) {
    QJsonObject record{{QStringLiteral("path"), path}};
    const QFileInfo info(path);
    // A directory or a missing path gets an error before any read. Only "path" is in the record at
    // that point.
    if (!info.isFile()) {
        record.insert(QStringLiteral("error"),
                      info.exists() ? QStringLiteral("Not a regular file") : QStringLiteral("No such file"));
        return record;
    }
    // "size" comes from the file system and is inserted before loading, so it stays even if
    // loading fails.
    if (settings.wants(QStringLiteral("size"))) record.insert(QStringLiteral("size"), info.size());
    const std::string name = path.toStdString();
    // Files larger than readWholeLimit are mapped; smaller ones are read into memory whole.
    Result<ImageBuffer> loaded = info.size() > settings.readWholeLimit ? MapFile(name) : LoadFile(name);
    if (!loaded) {
        record.insert(QStringLiteral("error"), ReasonText(loaded));
        return record;
    }
    PeFile local;
    PeFile& pe = out ? *out : local;
    // An image that does not attach as a PE gets format "not PE" (when wanted) along with the
    // error, and no other fields.
    if (!pe.Attach(std::move(*loaded))) {
        if (settings.wants(QStringLiteral("format")))
            record.insert(QStringLiteral("format"), QStringLiteral("not PE"));
        record.insert(QStringLiteral("error"), QStringLiteral("Cannot open PE file"));
        return record;
    }
    FillScanRecord(pe, settings, record);
    return record;
}

} // namespace vorlith
