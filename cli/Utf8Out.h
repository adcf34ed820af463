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
        // At most 3 bytes for one UTF-16 unit.
        char* p = room(3 * size_t(text.size()));
        p = utf8(p, text, false);
        m_used = size_t(p - m_buf.get());
        return *this;
    }
    // `text` as a JSON string, quoted and escaped.
    void jsonString(const QString& text) {
        // An escape is at most 6 bytes for one unit, more than its UTF-8.
        char* p = room(6 * size_t(text.size()) + 2);
        *p++ = '"';
        p = utf8(p, text, true);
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
    // Writes `text` as UTF-8 at p, JSON-escaped when `json`; a UTF-16 unit
    // without its pair becomes U+FFFD, so that the output is always UTF-8.
    // The caller made room for 6 bytes a unit (3 without `json`).
    static char* utf8(char* p, const QString& text, bool json) {
        const QChar* c = text.constData();
        const QChar* end = c + text.size();
        for (; c < end; ++c) {
            char32_t u = c->unicode();
            if (u < 0x80) {
                if (json)
                    p = escaped(p, static_cast<unsigned char>(u));
                else
                    *p++ = char(u);
                continue;
            }
            if (QChar::isHighSurrogate(u) && c + 1 < end && c[1].isLowSurrogate()) {
                u = QChar::surrogateToUcs4(char16_t(u), c[1].unicode());
                ++c;
            } else if (QChar::isSurrogate(u)) {
                u = 0xFFFD;
            }
            if (u < 0x800) {
                *p++ = char(0xC0 | (u >> 6));
            } else if (u < 0x10000) {
                *p++ = char(0xE0 | (u >> 12));
                *p++ = char(0x80 | ((u >> 6) & 0x3F));
            } else {
                *p++ = char(0xF0 | (u >> 18));
                *p++ = char(0x80 | ((u >> 12) & 0x3F));
                *p++ = char(0x80 | ((u >> 6) & 0x3F));
            }
            *p++ = char(0x80 | (u & 0x3F));
        }
        return p;
    }
    static char* escaped(char* p, unsigned char b) {
        if (b >= 0x20 && b != '"' && b != '\\' && b != 0x7F) {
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
