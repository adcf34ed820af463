/*
 * Resolves a shortcut (.lnk) file to the file it points at. ReadShortcut checks the header size
 * and class id, then walks the flagged blocks in order (ID list, LinkInfo, string data) with a
 * bounds-checked Reader, keeping the LinkInfo path and the relative path. ResolveShortcut reads
 * the link from disk and returns whichever of the two first names an existing file.
 */
#include "app/Shortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vorlith {

namespace {

constexpr quint32 kHeaderSize = 0x4C;
constexpr quint32 HasLinkTargetIDList = 0x01;
constexpr quint32 HasLinkInfo = 0x02;
constexpr quint32 HasName = 0x04;
constexpr quint32 HasRelativePath = 0x08;
constexpr quint32 IsUnicode = 0x80;
constexpr quint32 VolumeIDAndLocalBasePath = 0x01;
// Links above 1 MiB are refused before readAll, so a large file is never loaded.
constexpr qint64 kMaxLinkFile = 1 << 20;

const unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bounds-checked little-endian reads over the link's bytes.
class Reader {
  public:
    explicit Reader(const QByteArray& data) : m_data(data) {}
    // Checking at <= size first and then n <= size - at means at + n cannot overflow: has(size, 0)
    // is true, has(size, 1) is false.
    bool has(quint64 at, quint64 n) const { return at <= quint64(m_data.size()) && n <= m_data.size() - at; }
    std::optional<quint32> u16(quint64 at) const {
        if (!has(at, 2)) return std::nullopt;
        // Little-endian: bytes 0x34 0x12 give 0x1234.
        return quint32(byte(at)) | quint32(byte(at + 1)) << 8;
    }
    std::optional<quint32> u32(quint64 at) const {
        if (!has(at, 4)) return std::nullopt;
        return quint32(byte(at)) | quint32(byte(at + 1)) << 8 | quint32(byte(at + 2)) << 16 |
               quint32(byte(at + 3)) << 24;
    }
    // A zero-terminated string lying wholly inside [at, end).
    std::optional<QString> ansiz(quint64 at, quint64 end) const {
        QByteArray s;
        // Reaching end or the data's end before a zero byte gives nullopt, never a partial string.
        for (quint64 p = at; p < end && has(p, 1); ++p) {
            if (byte(p) == 0) return QString::fromLatin1(s);
            s.append(char(byte(p)));
        }
        return std::nullopt;
    }
    std::optional<QString> unicodez(quint64 at, quint64 end) const {
        QString s;
        // p + 1 < end keeps both bytes of every unit inside [at, end).
        for (quint64 p = at; p + 1 < end && has(p, 2); p += 2) {
            const char16_t c = char16_t(*u16(p));
            if (c == 0) return s;
            s.append(QChar(c));
        }
        return std::nullopt;
    }

  private:
    unsigned char byte(quint64 at) const { return static_cast<unsigned char>(m_data[qsizetype(at)]); }
    const QByteArray& m_data;
};

// The target stored in the LinkInfo block at `at`: local base path and common
// path suffix, in their Unicode form when present.
std::optional<QString> ReadLinkInfoTarget(const Reader& r, quint64 at, quint32 size) {
    const quint64 end = at + size;
    const auto headerSize = r.u32(at + 4);
    const auto flags = r.u32(at + 8);
    // Offsets are relative to the block start; any failed read, or a missing
    // VolumeIDAndLocalBasePath flag, gives no target.
    if (!headerSize || !flags || !(*flags & VolumeIDAndLocalBasePath)) return std::nullopt;
    const auto baseOffset = r.u32(at + 16);
    const auto suffixOffset = r.u32(at + 24);
    if (!baseOffset || !suffixOffset) return std::nullopt;
    std::optional<QString> base, suffix;
    // Only a header of at least 0x24 bytes holds the Unicode offsets; a zero offset or an
    // unreadable string falls back to the ANSI one.
    if (*headerSize >= 0x24) {
        const auto baseU = r.u32(at + 28);
        const auto suffixU = r.u32(at + 32);
        if (baseU && *baseU) base = r.unicodez(at + *baseU, end);
        if (suffixU && *suffixU) suffix = r.unicodez(at + *suffixU, end);
    }
    if (!base) base = r.ansiz(at + *baseOffset, end);
    if (!suffix) suffix = r.ansiz(at + *suffixOffset, end);
    if (!base) return std::nullopt;
    return *base + suffix.value_or(QString());
}

QString ToLocalSeparators(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

bool IsShortcutName(const QString& name) {
    // Case-sensitive; at least one character must precede the extension.
    return name.size() >= 5 && name.endsWith(QLatin1String(".lnk"));
}

std::optional<ShortcutTarget> ReadShortcut(const QByteArray& data) {
    const Reader r(data);
    // A too-short file fails the first test, since an empty optional never equals kHeaderSize;
    // has() then covers the memcmp and the flags read at 0x14.
    if (r.u32(0) != kHeaderSize || !r.has(0, kHeaderSize) ||
        memcmp(data.constData() + 4, kLinkClsid, 16) != 0)
        return std::nullopt;
    const quint32 flags = *r.u32(0x14);
    quint64 at = kHeaderSize;
    if (flags & HasLinkTargetIDList) {
        const auto idListSize = r.u16(at);
        if (!idListSize) return std::nullopt;
        // The ID list is skipped by its size plus the two size bytes, unread.
        at += 2 + *idListSize;
    }
    ShortcutTarget target;
    if (flags & HasLinkInfo) {
        const auto size = r.u32(at);
        // A malformed LinkInfo block ends parsing; an unreadable target inside it only leaves path
        // empty.
        if (!size || *size < 0x1C || !r.has(at, *size)) return std::nullopt;
        if (auto path = ReadLinkInfoTarget(r, at, *size)) target.path = *path;
        at += *size;
    }
    // String data: the name first, then the relative path.
    const int unit = (flags & IsUnicode) ? 2 : 1;
    // The name is read only to step past it; just the relative path is kept.
    for (quint32 bit : {HasName, HasRelativePath}) {
        if (!(flags & bit)) continue;
        const auto count = r.u16(at);
        // A missing count or too few bytes stops the string walk, keeping what was found.
        if (!count || !r.has(at + 2, quint64(*count) * unit)) break;
        QString text;
        for (quint32 i = 0; i < *count; ++i)
            text.append(unit == 2 ? QChar(char16_t(*r.u16(at + 2 + 2 * i)))
                                  : QChar(uchar(data[qsizetype(at + 2 + i)])));
        if (bit == HasRelativePath) target.relativePath = text;
        at += 2 + quint64(*count) * unit;
    }
    if (target.path.isEmpty() && target.relativePath.isEmpty()) return std::nullopt;
    return target;
}

std::optional<QString> ResolveShortcut(const QString& lnkPath) {
    QFile file(lnkPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLinkFile) return std::nullopt;
    const std::optional<ShortcutTarget> target = ReadShortcut(file.readAll());
    if (!target) return std::nullopt;
    if (!target->path.isEmpty()) {
        const QString path = ToLocalSeparators(target->path);
        // The stored path is taken only when it names an existing file here.
        if (QFileInfo(path).isFile()) return path;
    }
    if (!target->relativePath.isEmpty()) {
        // Resolved against the link's own folder: a link in /home/u/links holding ..\bin\a.exe
        // gives /home/u/bin/a.exe after cleanPath.
        const QString path = QFileInfo(lnkPath).dir().filePath(ToLocalSeparators(target->relativePath));
        if (QFileInfo(path).isFile()) return QDir::cleanPath(path);
    }
    return std::nullopt;
}

} // namespace vorlith
