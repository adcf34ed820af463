/*
 * Works out which bytes of a PE image the Authenticode hash covers and inspects the certificate
 * table that holds the signature. GetSignedRanges builds the hashed ranges from the headers, the
 * section data and the trailing bytes, then cuts out the checksum, the security directory entry
 * and the table. ProtectedRanges adds the last two back, so TouchesSignedBytes and
 * EditsBreakSignature count edits to them as well. CheckCertificateTable reports structural
 * problems as text, and RemoveSignature clears the directory entry and drops a trailing table.
 * Pkcs7Certificates walks a DER-encoded PKCS #7 blob to locate its certificates.
 */
#include "engine/Authenticode.h"

#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Journal.h"
#include "engine/PeFormat.h"

#include <algorithm>
#include <optional>

namespace vorlith {

namespace {

// Returns the file position of the security slot among the data directories, or kNowhere when
// there is no directory table.
Pos CertificateEntryField(const PeFile& pe) {
    const Pos dirs = GetDataDirectories(pe);
    return dirs == kNowhere ? kNowhere : dirs + kDataDirectorySize * kDirSecurity;
}

// `ranges` less [cut, cut + n).
void Cut(std::vector<ByteRange>& ranges, Pos cut, uint64_t n) {
    // A cut of zero length or at kNowhere changes nothing. Worked example: [0, 0x400) cut at 0x100
    // for 4 bytes gives [0, 0x100) and [0x104, 0x400). A range lying wholly inside the cut
    // disappears.
    if (n == 0 || cut >= kNowhere) return;
    std::vector<ByteRange> out;
    out.reserve(ranges.size() + 1);
    for (const ByteRange& r : ranges) {
        if (cut >= r.end() || cut + n <= r.pos) {
            out.push_back(r);
            continue;
        }
        if (cut > r.pos) out.push_back({r.pos, cut - r.pos});
        if (cut + n < r.end()) out.push_back({cut + n, r.end() - (cut + n)});
    }
    ranges = std::move(out);
}

// Uppercase hex without a prefix, left-padded to at least 8 digits: 0x1A gives "0000001A", and
// wider values keep all their digits.
std::string Hex(uint64_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    while (s.size() < 8)
        s.insert(s.begin(), '0');
    return s;
}

std::string Bytes(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

} // namespace

SignedRanges GetSignedRanges(const PeFile& pe) {
    SignedRanges result;
    const uint64_t fileSize = pe.GetSize();
    uint64_t sizeOfHeaders = 0;
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "SizeOfHeaders", sizeOfHeaders);
    // headersEnd is SizeOfHeaders clamped to the file size. A value of 0 adds no header range.
    const Pos headersEnd = std::min<uint64_t>(sizeOfHeaders, fileSize);
    std::vector<ByteRange> ranges;
    if (headersEnd) ranges.push_back({0, headersEnd});

    struct Raw {
        Pos pos;
        uint64_t size;
    };
    std::vector<Raw> sections;
    const uint16_t n = GetNumberOfSections(pe).value_or(0);
    const Pos table = GetSectionTable(pe);
    // The loop stops at the first header whose fields cannot be read. Sections with no raw data,
    // or starting past the end of the file, are skipped, and the rest are clamped to the file.
    for (uint16_t i = 0; i < n; ++i) {
        uint64_t raw = 0, rawSize = 0;
        if (!ReadArrayValue(pe, table, i, SectionHeaderDesc, "PointerToRawData", raw) ||
            !ReadArrayValue(pe, table, i, SectionHeaderDesc, "SizeOfRawData", rawSize))
            break;
        if (rawSize == 0 || raw >= fileSize) continue;
        sections.push_back({raw, std::min<uint64_t>(rawSize, fileSize - raw)});
    }
    // Sorting by file position lets the sweep below walk a single cursor.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Raw& a, const Raw& b) { return a.pos < b.pos; });
    // cursor is the end of what has been added so far. Worked example: with headers ending at
    // 0x400, a section at 0x600 of size 0x200 adds 0x200 uncovered bytes and the range [0x600,
    // 0x800). A next section at 0x700 of size 0x200 adds 0x100 overlapping bytes and only [0x800,
    // 0x900). Gap bytes stay out of the ranges.
    Pos cursor = headersEnd;
    for (const Raw& s : sections) {
        const Pos end = s.pos + s.size;
        if (s.pos > cursor) {
            result.uncovered += s.pos - cursor;
        } else {
            result.overlapping += std::min(end, cursor) - s.pos;
        }
        const Pos from = std::max(s.pos, cursor);
        if (end > from) {
            ranges.push_back({from, end - from});
            cursor = end;
        }
    }
    // Everything after the furthest section data is hashed as well.
    if (cursor < fileSize) ranges.push_back({cursor, fileSize - cursor});

    // The cuts come after the ranges are built. The certificate table is cut only when
    // GetCertificateTable finds one.
    Cut(ranges, GetChecksumField(pe), 4);
    Cut(ranges, CertificateEntryField(pe), kDataDirectorySize);
    if (auto certs = GetCertificateTable(pe)) Cut(ranges, certs->pos, certs->size);
    result.ranges = std::move(ranges);
    return result;
}

CertificateTableCheck CheckCertificateTable(const PeFile& pe) {
    // An empty, past-the-end or too-short table stops the check with unreadable set, tested in
    // that order. Misalignment and trailing bytes are only noted, and the entries are still
    // listed.
    CertificateTableCheck c;
    auto table = GetCertificateTable(pe);
    if (!table) return c;
    c.present = true;
    // offset is truncated to 32 bits.
    c.offset = uint32_t(table->pos);
    c.size = table->size;
    const uint64_t fileSize = pe.GetSize();
    const uint64_t end = table->pos + table->size;
    auto note = [&c](std::string s) { c.anomalies.push_back(std::move(s)); };
    if (table->size == 0) {
        c.unreadable = true;
        note("the certificate table is empty (its directory size is 0)");
        return c;
    }
    if (end > fileSize) {
        c.unreadable = true;
        note("the certificate table (" + Bytes(table->size) + " at " + Hex(table->pos) +
             ") runs past the end of the file (" + Bytes(fileSize) + ")");
        return c;
    }
    if (table->size < kCertificateHeaderSize) {
        c.unreadable = true;
        note("the certificate table (" + Bytes(table->size) + ") is too short for a WIN_CERTIFICATE header");
        return c;
    }
    if (table->pos % 8)
        note("the certificate table does not start on an 8-byte boundary (" + Hex(table->pos) + ")");
    if (end < fileSize) note(Bytes(fileSize - end) + " follow the certificate table at the end of the file");
    c.entries = ListCertificates(pe);
    // Entries follow each other 8-byte aligned; whatever the table holds past
    // them is hidden from the signature.
    uint64_t used = 0;
    // The first damaged entry ends the check with its note, and later entries are not judged.
    for (size_t k = 0; k < c.entries.size(); ++k) {
        const CertificateEntry& e = c.entries[k];
        if (e.damaged) {
            note("entry " + std::to_string(k) + " at " + Hex(e.pos) + ": dwLength " +
                 std::to_string(e.length) +
                 (e.length < kCertificateHeaderSize ? " is below 8" : " runs past the table") +
                 ": the WIN_CERTIFICATE lengths disagree with the directory size (" +
                 std::to_string(table->size) + ")");
            return c;
        }
        // used is the end of the latest entry, measured from the start of the table.
        used = e.pos + e.length - table->pos;
    }
    // Rounded up to 8: entries ending at 0xFF5 in a 0x1000-byte table give 0xFF8, leaving 8 bytes
    // noted. With no entries, used is 0 and the whole table counts. The table size's own alignment
    // is tested only when nothing is left over.
    const uint64_t aligned = (used + 7) & ~uint64_t(7);
    if (aligned < table->size)
        note(Bytes(table->size - aligned) + " in the certificate table after its last entry");
    else if (table->size % 8)
        note("the certificate table's size (" + std::to_string(table->size) + ") is not a multiple of 8");
    return c;
}

namespace {

// True when [at, at + size) meets any range. A size of kNowhere or more reaches to the end, so the
// sum cannot wrap. A zero size touches nothing.
bool Touches(const std::vector<ByteRange>& ranges, Pos at, uint64_t size) {
    if (size == 0) return false;
    return std::any_of(ranges.begin(), ranges.end(), [&](const ByteRange& r) {
        return at < r.end() && (size >= kNowhere || at + size > r.pos);
    });
}

// Returns the signed ranges plus the certificate table and its directory entry. The checksum field
// is not added back, so an edit to it alone does not count.
std::vector<ByteRange> ProtectedRanges(const PeFile& pe) {
    std::vector<ByteRange> ranges = GetSignedRanges(pe).ranges;
    if (auto certs = GetCertificateTable(pe)) ranges.push_back({certs->pos, certs->size});
    if (Pos entry = CertificateEntryField(pe); entry != kNowhere)
        ranges.push_back({entry, kDataDirectorySize});
    return ranges;
}

} // namespace

bool TouchesSignedBytes(const PeFile& pe, Pos at, uint64_t size) {
    return Touches(ProtectedRanges(pe), at, size);
}

// Returns false for an unsigned file or one with no changes since it was saved. Returns true when
// the journal cannot list its changes. Otherwise it reports whether any changed range meets a
// protected byte.
bool EditsBreakSignature(const PeFile& pe) {
    if (!GetCertificateTable(pe)) return false;
    std::vector<Journal::Range> changed;
    if (!pe.GetJournal().ChangedSinceSaved(changed)) return true;
    if (changed.empty()) return false;
    const std::vector<ByteRange> ranges = ProtectedRanges(pe);
    return std::any_of(changed.begin(), changed.end(),
                       [&](const Journal::Range& r) { return Touches(ranges, r.at, r.size); });
}

Status RemoveSignature(PeFile& pe) {
    auto table = GetCertificateTable(pe);
    const Pos entry = CertificateEntryField(pe);
    if (!table || entry == kNowhere) return Status::Failed("the file has no certificate table");
    const Pos checksum = GetChecksumField(pe);
    uint32_t stored = 0;
    // Records whether the stored CheckSum was set and correct before the edit. Only then is it
    // recomputed afterwards, so a zero or wrong checksum is left as found.
    const bool checksumRight = pe.ReadU32(checksum, stored) && stored != 0 && stored == ComputeChecksum(pe);
    EditStep step(pe, "Remove Signature");
    if (!pe.FillBuffer(entry, 0, kDataDirectorySize))
        return Status::Failed("the certificate table's directory entry cannot be written");
    // The file is cut only when a non-empty table is the last thing in it and does not start at 0.
    // A table found anywhere else stays in place with its directory entry zeroed.
    if (table->size && table->pos + table->size == pe.GetSize() && table->pos > 0) {
        if (!pe.Truncate(table->pos))
            return Status::Failed("the file cannot be cut before the certificate table");
    }
    // The checksum is recomputed after the truncation, over the file as it now is.
    if (checksumRight) pe.WriteU32(checksum, ComputeChecksum(pe));
    return Status::Ok();
}

namespace {

// One DER element: its tag, where its content starts and how long it is.
struct DerElement {
    uint8_t tag = 0;
    uint64_t content = 0, length = 0;
    uint64_t end() const { return content + length; }
};

// The element at `at`, wholly inside [at, limit); nullopt otherwise.
std::optional<DerElement> ReadDer(const uint8_t* d, uint64_t at, uint64_t limit) {
    // Needs at least a tag byte and one length byte. In short form, a first byte below 0x80 is the
    // length. In long form, its low 7 bits count 1 to 4 length bytes, so 0x82 0x01 0x23 gives
    // 0x123. 0x80 and more than 4 bytes are rejected.
    if (at + 2 > limit) return std::nullopt;
    DerElement e;
    e.tag = d[at];
    uint64_t p = at + 1;
    const uint8_t first = d[p++];
    if (first < 0x80) {
        e.length = first;
    } else {
        const int bytes = first & 0x7F;
        if (bytes == 0 || bytes > 4 || p + uint64_t(bytes) > limit) return std::nullopt;
        for (int i = 0; i < bytes; ++i)
            e.length = e.length << 8 | d[p++];
    }
    e.content = p;
    // Written as length > limit - p so that a huge length cannot wrap when added to p.
    if (e.length > limit - p) return std::nullopt;
    return e;
}

} // namespace

// The returned positions are offsets into der, and each range covers a whole certificate element
// including its tag and length. Any layout other than the one described in the comments below
// yields an empty list.
std::vector<ByteRange> Pkcs7Certificates(const uint8_t* der, uint64_t size) {
    constexpr uint8_t kSequence = 0x30, kObjectId = 0x06, kContext0 = 0xA0, kSet = 0x31, kInteger = 0x02;
    std::vector<ByteRange> certificates;
    // ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT SignedData }
    const auto info = ReadDer(der, 0, size);
    if (!info || info->tag != kSequence) return certificates;
    const auto type = ReadDer(der, info->content, info->end());
    if (!type || type->tag != kObjectId) return certificates;
    const auto wrapper = ReadDer(der, type->end(), info->end());
    if (!wrapper || wrapper->tag != kContext0) return certificates;
    // SignedData ::= SEQUENCE { version INTEGER, digestAlgorithms SET,
    //   contentInfo SEQUENCE, certificates [0] IMPLICIT SET OF Certificate OPTIONAL, ... }
    const auto signedData = ReadDer(der, wrapper->content, wrapper->end());
    if (!signedData || signedData->tag != kSequence) return certificates;
    uint64_t at = signedData->content;
    // version, digestAlgorithms and the inner contentInfo are checked by tag only and then
    // skipped.
    for (uint8_t expected : {kInteger, kSet, kSequence}) {
        const auto e = ReadDer(der, at, signedData->end());
        if (!e || e->tag != expected) return certificates;
        at = e->end();
    }
    const auto list = ReadDer(der, at, signedData->end());
    // certificates is optional. When the next element is not [0], the result is empty.
    if (!list || list->tag != kContext0) return certificates;
    for (uint64_t p = list->content; p < list->end();) {
        const auto cert = ReadDer(der, p, list->end());
        // A malformed element drops every certificate found so far. Elements that are not
        // SEQUENCEs are stepped over.
        if (!cert) return {};
        if (cert->tag == kSequence) certificates.push_back({p, cert->end() - p});
        p = cert->end();
    }
    return certificates;
}

} // namespace vorlith
