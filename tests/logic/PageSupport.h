// Helpers shared by the page logic tests.
#pragma once

#include "engine/PeFile.h"
#include "kit/PageCommand.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

namespace vorlith::test {

inline QString FixturePath(const QString& name) {
    return QStringLiteral(VORLITH_FIXTURES "/bin/") + name;
}

inline std::vector<uint8_t> FixtureBytes(const QString& name) {
    QFile f(FixturePath(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    return std::vector<uint8_t>(data.begin(), data.end());
}

inline bool AttachBytes(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

// Little-endian value of `size` bytes at `offset`, read straight from the bytes.
inline uint64_t RawValue(const std::vector<uint8_t>& bytes, uint64_t offset, unsigned size) {
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
        v |= uint64_t(bytes.at(offset + i)) << (8 * i);
    return v;
}

// The captions a context menu shows for `commands` now; "" for a separator.
inline QStringList MenuCaptions(const QList<PageCommand>& commands) {
    QStringList captions;
    for (const PageCommand& c : OfferedCommands(commands))
        captions << (c.isSeparator() ? QString("") : c.caption);
    return captions;
}

inline QString Hex(uint64_t value, unsigned bytes) {
    return QStringLiteral("%1").arg(value, int(2 * bytes), 16, QLatin1Char('0')).toUpper();
}

} // namespace vorlith::test
