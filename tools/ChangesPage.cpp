/*
 * Turns the byte ranges where two images differ into change rows named after the structures they
 * touch. DiffSummary decides whether the images are equal and writes the notes. ListChanges walks
 * each changed range, then any bytes that only the longer image has, through a Lister that names
 * each part by the ImageMap of the image after (and, for changed ranges, by the image before) and
 * hands each row to a callback. DiffImages joins the two steps, and DiffWithFile loads the file on
 * disk as the image before. ChangesModel shows the notes first and then the rows, as a
 * three-column table.
 */
#include "tools/ChangesPage.h"

#include "engine/Authenticode.h"
#include "engine/Diff.h"
#include "engine/Journal.h"
#include "kit/Format.h"
#include "kit/Page.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

namespace vorlith {

namespace {

// Field values longer than this are shown as their size only.
constexpr uint64_t kLongestValueShown = 16;

// Each byte becomes two hex digits, in file order.
QString Bytes(const uint8_t* p, uint64_t n) {
    QString s;
    for (uint64_t i = 0; i < n; ++i)
        s += Hex2(p[i]);
    return s;
}

// A field as its page shows it: little-endian numbers up to 8 bytes, longer
// fields byte by byte.
QString FieldValue(const DiffSide& side, uint64_t at, uint64_t length) {
    // The checks run in this order so that at + length cannot overflow: at is tested first, then
    // length against the bytes that remain.
    if (at > side.size || length > side.size - at) return NotAvailableText();
    const uint8_t* p = side.data + at;
    if (length <= 8) {
        quint64 v = 0;
        for (uint64_t i = 0; i < length; ++i)
            v |= quint64(p[i]) << (8 * i);
        return FormatValue(v, int(length));
    }
    // Fields longer than kLongestValueShown give an empty text, and add then leaves out the before
    // → after part.
    if (length > kLongestValueShown) return QString();
    return Bytes(p, length);
}

QString SizeText(uint64_t n) {
    return n == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(n);
}

class Lister {
  public:
    // A side without a PE keeps its default-constructed map.
    Lister(const DiffSide& a, const DiffSide& b, const std::function<void(const ChangeRow&)>& row)
        : m_a(a), m_b(b), m_row(row) {
        if (a.pe) m_mapA = ImageMap(*a.pe);
        if (b.pe) m_mapB = ImageMap(*b.pe);
    }

    // A range that differs in both images, named by the image after and, where
    // the one before names it otherwise, by that one too.
    void changed(uint64_t at, uint64_t length) {
        // Walks the parts of the image after that the range touches; the callback returns true to
        // go on.
        ForEachPart(m_mapB, at, length, [&](const RangePart& part) {
            // end is also held below the shorter image, so a data row never runs into bytes that
            // one side lacks.
            const uint64_t end = std::min(part.at + part.length, std::min(m_a.size, m_b.size));
            const uint64_t from = std::max(part.at, at);
            if (part.field) {
                // A field is listed whole, from its own start, even when the change covers only
                // some of its bytes: a 2-byte change at 102 inside a 4-byte field at 100 lists
                // offset 100, length 4.
                add(part.at, part.length, m_mapB, part, otherName(part, part.at, part.length), QString());
            } else {
                // Data parts run only as far as the change itself.
                const uint64_t stop = std::min(end, at + length);
                if (stop > from)
                    add(from, stop - from, m_mapB, part, otherName(part, from, stop - from), QString());
            }
            return true;
        });
    }

    // Bytes that only the longer image has.
    void extent(const DiffSide& side, const ImageMap& map, uint64_t at, const QString& how) {
        // Nothing is listed when the side ends at or before at.
        if (side.size <= at) return;
        ForEachPart(map, at, side.size - at, [&](const RangePart& part) {
            const uint64_t from = std::max(part.at, at);
            // Each row covers the part's bytes from at up to the end of this side.
            const uint64_t stop = std::min(part.at + part.length, side.size);
            if (stop > from) add(from, stop - from, map, part, QString(), how);
            return true;
        });
    }

    const ImageMap& mapA() const { return m_mapA; }
    const ImageMap& mapB() const { return m_mapB; }

  private:
    // Keeps the part it is given and returns false, where the walks in changed and extent return
    // true; the result is empty when no part is reported.
    static std::optional<RangePart> FirstPart(const ImageMap& map, uint64_t at, uint64_t length) {
        std::optional<RangePart> first;
        ForEachPart(map, at, length, [&](const RangePart& p) {
            first = p;
            return false;
        });
        return first;
    }

    // "Structure / Field", or the structure alone for data; remembered from
    // one call to the next, as a listing names field after field of one
    // structure.
    struct Names {
        const ImageRegion* region = nullptr;
        uint32_t structure = UINT32_MAX;
        const char* field = nullptr;
        QString structureText, text;
    };
    const QString& structureName(const ImageMap& map, uint32_t structure) {
        // Any map other than m_mapA uses the cache for the image after.
        Names& n = &map == &m_mapA ? m_namesA : m_namesB;
        if (n.structure != structure) {
            // A new structure clears region, so that RegionName rebuilds its text.
            n.structure = structure;
            n.structureText = QString::fromStdString(map.structureName(structure));
            n.region = nullptr;
        }
        // The returned reference points into the cache and changes on the next call for the same
        // map.
        return n.structureText;
    }
    const QString& RegionName(const ImageMap& map, const RangePart& part) {
        static const QString kNone;
        // Parts outside any region have no name.
        if (!part.region) return kNone;
        Names& n = &map == &m_mapA ? m_namesA : m_namesB;
        const QString& structure = structureName(map, part.region->structure);
        // The text is rebuilt only when the region or the field differs from the last call for
        // this map.
        if (n.region != part.region || n.field != part.field) {
            n.region = part.region;
            n.field = part.field;
            n.text = structure;
            if (part.field) n.text += QLatin1String(" / ") + QLatin1String(part.field);
        }
        return n.text;
    }

    // The name the image before gives a range that the image after names
    // by `after` (the part of it that starts the range), when it is another one.
    QString otherName(const RangePart& after, uint64_t at, uint64_t length) {
        // With no PE for the image before, there is no second name.
        if (!m_a.pe) return QString();
        const std::optional<RangePart> before = FirstPart(m_mapA, at, length);
        if (!before || !before->region) return QString();
        // Fields match when their pointers are equal or their texts are equal.
        const bool sameField = before->field == after.field ||
                               (before->field && after.field && std::strcmp(before->field, after.field) == 0);
        // The same field in structures that sameName treats as one needs no second name.
        if (after.region && sameField &&
            m_mapA.sameName(before->region->structure, m_mapB, after.region->structure))
            return QString();
        // a refers to the cache for the image before, which RegionName on m_mapB does not touch,
        // so a stays valid for the comparison.
        const QString& a = RegionName(m_mapA, *before);
        return a == RegionName(m_mapB, after) ? QString() : a;
    }

    void add(uint64_t at, uint64_t length, const ImageMap& map, const RangePart& part, const QString& before,
             const QString& extent) {
        // A field touched by two ranges is listed once.
        if (m_listed && m_lastAt == at && m_lastLength == length) return;
        // The check above compares only with the previous row, so it drops repeats from
        // consecutive ranges, such as changes at 10 and 12 inside one 4-byte field at 10.
        m_listed = true;
        m_lastAt = at;
        m_lastLength = length;
        ChangeRow row;
        row.at = at;
        row.length = length;
        row.extent = extent;
        if (part.region) {
            row.structure = structureName(map, part.region->structure);
            if (part.field) row.field = QLatin1String(part.field);
        }
        // Fields of changed ranges show both values; added or removed bytes and data blocks get a
        // size and an offset instead.
        if (!row.field.isEmpty() && extent.isEmpty()) {
            row.before = FieldValue(m_a, at, length);
            row.after = FieldValue(m_b, at, length);
            row.text = RegionName(map, part);
            // Both values are empty for a field longer than kLongestValueShown, so only its name
            // shows.
            if (!row.before.isEmpty())
                row.text += QLatin1String(": ") + row.before + QStringLiteral(" → ") + row.after;
        } else {
            // SizeText(4) gives "4 bytes", then " at " and the offset; the region's name comes
            // first when the part has one.
            const QString place = SizeText(length) + QLatin1String(" at ") + Hex8(at);
            row.text = part.region ? RegionName(map, part) + QLatin1String(", ") + place : place;
        }
        if (!extent.isEmpty()) row.text += QLatin1String(" (") + extent + QLatin1Char(')');
        if (!before.isEmpty()) row.text += QLatin1String(" (before: ") + before + QLatin1Char(')');
        // The row goes straight to the caller and is not kept here.
        m_row(row);
    }

    const DiffSide& m_a;
    const DiffSide& m_b;
    const std::function<void(const ChangeRow&)>& m_row;
    ImageMap m_mapA, m_mapB;
    Names m_namesA, m_namesB;
    bool m_listed = false;
    uint64_t m_lastAt = 0, m_lastLength = 0;
};

} // namespace

ChangeList DiffImages(const DiffSide& a, const DiffSide& b, size_t maxRanges) {
    // Finds at most maxRanges changed ranges first, then names them.
    return DiffImages(a, b, CompareBytes(a.data, a.size, b.data, b.size, maxRanges));
}

ChangeList DiffImages(const DiffSide& a, const DiffSide& b, const ByteDiff& diff) {
    ChangeList out = DiffSummary(a, b, diff);
    // Rows are listed only for unequal images, appended in the order that ListChanges makes them.
    if (!out.equal) ListChanges(a, b, diff, [&](const ChangeRow& row) { out.rows.append(row); });
    return out;
}

ChangeList DiffSummary(const DiffSide& a, const DiffSide& b, const ByteDiff& diff) {
    ChangeList out;
    // Equal needs both no changed range and the same size; an equal list has no notes.
    out.equal = diff.ranges.empty() && a.size == b.size;
    if (out.equal) return out;
    if (a.size != b.size) {
        // For sizes 1000 and 1200 (hex), delta is +512; a negative delta gets its minus sign from
        // arg, so no sign is added for it.
        const qint64 delta = qint64(b.size) - qint64(a.size);
        out.notes << QStringLiteral("Size: %1 → %2 (%3%4 bytes)")
                         .arg(Hex8(a.size), Hex8(b.size), delta > 0 ? QStringLiteral("+") : QString())
                         .arg(delta);
    }
    // Ranges beyond maxRanges are only counted here.
    if (diff.moreRanges)
        out.notes << QStringLiteral("%1 more changed ranges are not listed").arg(diff.moreRanges);
    return out;
}

void ListChanges(const DiffSide& a, const DiffSide& b, const ByteDiff& diff,
                 const std::function<void(const ChangeRow&)>& row) {
    Lister lister(a, b, row);
    for (const DiffRange& r : diff.ranges)
        lister.changed(r.at, r.length);
    // At most one of added and removed applies, because common is the shorter size.
    const uint64_t common = std::min(a.size, b.size);
    // Added bytes are named by the image after, and removed bytes by the image before.
    if (b.size > common) lister.extent(b, lister.mapB(), common, QStringLiteral("added"));
    if (a.size > common) lister.extent(a, lister.mapA(), common, QStringLiteral("removed"));
}

ChangeList DiffWithFile(const PeFile& pe, const QString& path, size_t maxRanges) {
    Result<ImageBuffer> loaded = LoadFile(QFile::encodeName(path).toStdString());
    // An unreadable file gives one note and no rows, marked unequal.
    if (!loaded) {
        ChangeList out;
        out.equal = false;
        out.notes << QStringLiteral("%1: %2").arg(ReasonText(loaded), path);
        return out;
    }
    ImageBuffer disk = std::move(*loaded);
    const uint8_t* data = disk.data();
    const uint64_t size = disk.size();
    PeFile old;
    // The comparison copy's journal is turned off before the buffer is attached.
    old.GetJournal().Disable();
    const bool isPe = old.Attach(std::move(disk));
    // A file that does not attach as a PE is still compared byte by byte, with no names for its
    // side.
    const DiffSide before{isPe ? old.GetBuffer() : data, size, isPe ? &old : nullptr};
    const DiffSide after{pe.GetBuffer(), pe.GetSize(), &pe};
    ChangeList out = DiffImages(before, after, maxRanges);
    // The signature note is prepended, so it comes before the size and range notes.
    if (EditsBreakSignature(pe)) out.notes.prepend(SignatureBrokenText());
    return out;
}

QString SignatureBrokenText() {
    return QStringLiteral("The changes touch bytes that the file's signature covers: the signature will no "
                          "longer be valid. Saving offers to remove it.");
}

// ChangesModel

ChangesModel::ChangesModel(QObject* parent) : QAbstractTableModel(parent) {}

// A full reset, since the number of rows changes with each list.
void ChangesModel::setChanges(ChangeList changes) {
    beginResetModel();
    m_changes = std::move(changes);
    endResetModel();
}

qint64 ChangesModel::offsetOfRow(int row) const {
    const int notes = int(m_changes.notes.size());
    // Note rows, and rows past the end, have no offset.
    if (row < notes || row - notes >= m_changes.rows.size()) return -1;
    return qint64(m_changes.rows[row - notes].at);
}

int ChangesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_changes.notes.size() + m_changes.rows.size());
}

int ChangesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant ChangesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    const int notes = int(m_changes.notes.size());
    // A note fills only the Change column.
    if (index.row() < notes) return index.column() == 2 ? m_changes.notes[index.row()] : QString();
    const ChangeRow& r = m_changes.rows[index.row() - notes];
    switch (index.column()) {
    case 0:
        return Hex8(r.at);
    case 1:
        return Hex8(r.length);
    default:
        return r.text;
    }
}

QVariant ChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const kTitles[] = {"Offset", "Size", "Change"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return QString::fromLatin1(kTitles[section]);
    // Other headers, such as the vertical section numbers, come from the base class.
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace vorlith
