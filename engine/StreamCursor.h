// Bounded reads of a stream inside the image, for the ".resources" reader
// and the walk of the objects serialized in it.
#pragma once

#include "engine/PeFile.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vorlith {

// Reads inside [position, end) of the image and nowhere else.
class StreamCursor {
  public:
    StreamCursor(const PeFile& pe, Pos p, Pos end) : m_pe(pe), m_pos(p), m_end(end) {}

    Pos pos() const { return m_pos; }
    uint64_t left() const { return m_end > m_pos ? m_end - m_pos : 0; }

    bool bytes(void* dst, uint64_t n) {
        if (n > left() || !m_pe.ReadBuffer(m_pos, dst, n)) return false;
        m_pos += n;
        return true;
    }
    bool skip(uint64_t n) {
        if (n > left()) return false;
        m_pos += n;
        return true;
    }
    bool u8(uint8_t& v) { return bytes(&v, 1); }
    bool peek(uint8_t& v) const { return left() >= 1 && m_pe.ReadU8(m_pos, v); }
    bool u32(uint32_t& v) {
        if (left() < 4 || !m_pe.ReadU32(m_pos, v)) return false;
        m_pos += 4;
        return true;
    }
    // A non-negative 32-bit count.
    bool count(uint32_t& v) { return u32(v) && v <= 0x7FFFFFFF; }
    // 7 bits a byte, low bits first, at most 5 bytes.
    bool bits7(uint32_t& v) {
        v = 0;
        for (int k = 0; k < 5; ++k) {
            uint8_t b = 0;
            if (!u8(b)) return false;
            v |= uint32_t(b & 0x7F) << (7 * k);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    // A length-prefixed string: its bytes, at most `limit` of them kept.
    bool text(std::string* out, size_t limit) {
        uint32_t n = 0;
        if (!bits7(n) || n > left()) return false;
        if (out) {
            out->resize(std::min<size_t>(n, limit));
            if (!m_pe.ReadBuffer(m_pos, out->data(), out->size())) return false;
        }
        m_pos += n;
        return true;
    }

  private:
    const PeFile& m_pe;
    Pos m_pos;
    Pos m_end;
};

} // namespace vorlith
