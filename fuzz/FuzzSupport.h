// Shared pieces of the fuzz targets: the image from the fuzzer's bytes, a
// sink that takes rows as `dump` does without keeping them, and a check that
// stops the run on a broken promise.
#pragma once

#include "engine/PeFile.h"
#include "kit/Page.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vorlith::fuzz {

inline bool AttachInput(PeFile& pe, const uint8_t* data, size_t size) {
    return pe.Attach(ImageBuffer::Copy(data, size));
}

// The budget `dump` gives a page (an eighth of the file's bytes, at least
// 65,536 rows), cut to 8,192 rows: rows of one grid are made alike, and a
// run that makes fewer of them tries many more inputs.
inline quint64 RowBudget(const PeFile& pe) {
    return std::min<quint64>(std::max<quint64>(quint64(1) << 16, pe.GetSize() / 8), 8192);
}

// Touches every cell text as dump would print it, and keeps none.
class CountingSink : public DumpSink {
  public:
    using DumpSink::DumpSink;
    quint64 characters = 0;

  protected:
    void gridBegun() override {}
    void row(const QStringList& cells) override {
        for (const QString& c : cells)
            characters += quint64(c.size());
    }
    void gridEnded() override {}
};

// A promise the code makes (nothing lost, nothing changed on failure):
// abort so that the fuzzer keeps the input.
inline void Check(bool promise) {
    if (!promise) std::abort();
}

// Splits the input: the last `n` bytes steer the target, the rest is the
// image (so that a plain image is a useful starting input: it keeps its headers).
struct Steered {
    std::vector<uint8_t> steer;
    const uint8_t* image;
    size_t imageSize;
};

inline Steered Split(const uint8_t* data, size_t size, size_t n) {
    Steered s;
    const size_t k = std::min(n, size);
    s.steer.assign(data + (size - k), data + size);
    s.steer.resize(n, 0);
    s.image = data;
    s.imageSize = size - k;
    return s;
}

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
        v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

} // namespace vorlith::fuzz
