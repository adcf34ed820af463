// Standard output in UTF-8 through a buffer of its own, for commands that
// print many short texts (dump, disasm, il).
#pragma once

#include "cli/Cli.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vorlith::cli {

// A dump is millions of short cell texts; converting each through a text
// stream costs more than making it, while most cells are ASCII and go out as
// they are.
class Utf8Out {
  public:
    Utf8Out() : m_buf(new char[kSize]) { out().flush(); }
    ~Utf8Out() {
        flush();
        std::fflush(stdout);
    }
    Utf8Out(const Utf8Out&) = delete;
    Utf8Out& operator=(const Utf8Out&) = delete;

    Utf8Out& operator<<(const char* ascii) {
        bytes(ascii, std::strlen(ascii));
        return *this;
    }
    Utf8Out& operator<<(char c) {
        bytes(&c, 1);
        return *this;
    }
    Utf8Out& operator<<(quint64 n) {
        const std::string digits = std::to_string(n);
        bytes(digits.data(), digits.size());
        return *this;
    }
    Utf8Out& operator<<(int n) { return *this << quint64(n); }
    Utf8Out& operator<<(const QString& text) {
        char* p = room(size_t(text.size()));
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) { // rare: convert the whole text
                const QByteArray utf8 = text.toUtf8();
                bytes(utf8.constData(), size_t(utf8.size()));
                return *this;
            }
            *p++ = char(c.unicode());
        }
        m_used = size_t(p - m_buf.get());
        return *this;
    }
    // `text` as a JSON string, quoted and escaped.
    void jsonString(const QString& text) {
        // An escape is at most 6 bytes for one unit.
        const size_t start = m_used;
        char* p = room(6 * size_t(text.size()) + 2);
        *p++ = '"';
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u >= 0x80) {
                // Rare: escape the UTF-8 form byte by byte; the bytes of a
                // multi-byte sequence are all 0x80 or above and stay whole.
                m_used = start;
                const QByteArray utf8 = text.toUtf8();
                p = room(6 * size_t(utf8.size()) + 2);
                *p++ = '"';
                for (const char b : utf8)
                    p = escaped(p, static_cast<unsigned char>(b));
                break;
            }
            p = escaped(p, static_cast<unsigned char>(u));
        }
        *p++ = '"';
        m_used = size_t(p - m_buf.get());
    }
    void flush() {
        if (m_used) std::fwrite(m_buf.get(), 1, m_used, stdout);
        m_used = 0;
    }

  private:
    static constexpr size_t kSize = size_t(1) << 16;

    // Room for `n` more bytes at the end of the buffer, flushing it first
    // when it lacks them; a text larger than the buffer gets a buffer of its own.
    char* room(size_t n) {
        if (m_used + n > m_capacity) {
            flush();
            if (n > m_capacity) {
                m_buf.reset(new char[n]);
                m_capacity = n;
            }
        }
        return m_buf.get() + m_used;
    }
    void bytes(const char* data, size_t n) {
        std::memcpy(room(n), data, n);
        m_used += n;
    }
    static char* escaped(char* p, unsigned char b) {
        if (b >= 0x20 && b != '"' && b != '\\') {
            *p++ = char(b);
            return p;
        }
        *p++ = '\\';
        switch (b) {
        case '"':
            *p++ = '"';
            break;
        case '\\':
            *p++ = '\\';
            break;
        case '\n':
            *p++ = 'n';
            break;
        case '\r':
            *p++ = 'r';
            break;
        case '\t':
            *p++ = 't';
            break;
        case '\b':
            *p++ = 'b';
            break;
        case '\f':
            *p++ = 'f';
            break;
        default: {
            static const char digits[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = digits[b >> 4];
            *p++ = digits[b & 15];
        }
        }
        return p;
    }

    std::unique_ptr<char[]> m_buf;
    size_t m_capacity = kSize;
    size_t m_used = 0;
};

inline void WriteJsonRow(Utf8Out& s, const QStringList& cells) {
    s << '[';
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i) s << ", ";
        s.jsonString(cells[i]);
    }
    s << ']';
}

} // namespace vorlith::cli
