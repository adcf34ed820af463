#include "tools/ChangesPage.h"

#include "engine/Authenticode.h"
#include "engine/Diff.h"
#include "engine/Journal.h"
#include "kit/Format.h"
#include "kit/Page.h"

#include <QFile>
#include <algorithm>

namespace vorlith {

namespace {

// Field values longer than this are shown as their size only.
constexpr uint64_t kLongestValueShown = 16;

QString Bytes(const uint8_t* p, uint64_t n) {
    QString s;
    for (uint64_t i = 0; i < n; ++i)
        s += Hex2(p[i]);
    return s;
}

// A field as its page shows it: little-endian numbers up to 8 bytes, longer
// fields byte by byte.
QString FieldValue(const DiffSide& side, uint64_t at, uint64_t length) {
    if (at > side.size || length > side.size - at) return NotAvailableText();
    const uint8_t* p = side.data + at;
    if (length <= 8) {
        quint64 v = 0;
        for (uint64_t i = 0; i < length; ++i)
            v |= quint64(p[i]) << (8 * i);
        return FormatValue(v, int(length));
    }
    if (length > kLongestValueShown) return QString();
    return Bytes(p, length);
}

QString SizeText(uint64_t n) {
    return n == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(n);
}

QString RegionName(const ImageRegion* r) {
    if (!r) return QString();
    QString s = QString::fromStdString(r->structure);
    if (!r->field.empty()) s += QStringLiteral(" / ") + QString::fromStdString(r->field);
    return s;
}

class Lister {
  public:
    Lister(const DiffSide& a, const DiffSide& b, ChangeList& out) : m_a(a), m_b(b), m_out(out) {
        if (a.pe) m_mapA = MapImage(*a.pe);
        if (b.pe) m_mapB = MapImage(*b.pe);
    }

    // A range that differs in both images, named by the image after and, where
    // the one before names it otherwise, by that one too.
    void changed(uint64_t at, uint64_t length) {
        const std::vector<RangePart> parts = DescribeRange(m_mapB, at, length);
        for (const RangePart& part : parts) {
            const uint64_t end = std::min(part.at + part.length, std::min(m_a.size, m_b.size));
            const uint64_t from = std::max(part.at, at);
            if (part.region && !part.region->field.empty()) {
                add(part.at, part.length, part.region, otherName(part.at, part.length), QString());
            } else {
                // Data parts run only as far as the change itself.
                const uint64_t stop = std::min(end, at + length);
                if (stop > from) add(from, stop - from, part.region, otherName(from, stop - from), QString());
            }
        }
    }

    // Bytes that only the longer image has.
    void extent(const DiffSide& side, const std::vector<ImageRegion>& map, uint64_t at, const QString& how) {
        if (side.size <= at) return;
        for (const RangePart& part : DescribeRange(map, at, side.size - at)) {
            const uint64_t from = std::max(part.at, at);
            const uint64_t stop = std::min(part.at + part.length, side.size);
            if (stop > from) add(from, stop - from, part.region, QString(), how);
        }
    }

    const std::vector<ImageRegion>& mapA() const { return m_mapA; }
    const std::vector<ImageRegion>& mapB() const { return m_mapB; }

  private:
    // The name the image before gives a range, when it is another one.
    QString otherName(uint64_t at, uint64_t length) const {
        if (!m_a.pe) return QString();
        const std::vector<RangePart> before = DescribeRange(m_mapA, at, length);
        if (before.empty() || !before.front().region) return QString();
        const std::vector<RangePart> after = DescribeRange(m_mapB, at, length);
        const QString a = RegionName(before.front().region);
        const QString b = after.empty() ? QString() : RegionName(after.front().region);
        return a == b ? QString() : a;
    }

    void add(uint64_t at, uint64_t length, const ImageRegion* region, const QString& before,
             const QString& extent) {
        if (!m_out.rows.isEmpty()) {
            const ChangeRow& last = m_out.rows.back();
            if (last.at == at && last.length == length) return; // a field touched by two ranges
        }
        ChangeRow row;
        row.at = at;
        row.length = length;
        row.extent = extent;
        if (region) {
            row.structure = QString::fromStdString(region->structure);
            row.field = QString::fromStdString(region->field);
        }
        const QString place = QStringLiteral("%1 at %2").arg(SizeText(length), Hex8(at));
        if (!row.field.isEmpty() && extent.isEmpty()) {
            row.before = FieldValue(m_a, at, length);
            row.after = FieldValue(m_b, at, length);
            row.text = RegionName(region);
            if (!row.before.isEmpty()) row.text += QStringLiteral(": %1 → %2").arg(row.before, row.after);
        } else if (region) {
            row.text = QStringLiteral("%1, %2").arg(RegionName(region), place);
        } else {
            row.text = place;
        }
        if (!extent.isEmpty()) row.text += QStringLiteral(" (%1)").arg(extent);
        if (!before.isEmpty()) row.text += QStringLiteral(" (before: %1)").arg(before);
        m_out.rows.append(row);
    }

    const DiffSide& m_a;
    const DiffSide& m_b;
    ChangeList& m_out;
    std::vector<ImageRegion> m_mapA, m_mapB;
};

} // namespace

ChangeList DiffImages(const DiffSide& a, const DiffSide& b, size_t maxRanges) {
    return DiffImages(a, b, CompareBytes(a.data, a.size, b.data, b.size, maxRanges));
}

ChangeList DiffImages(const DiffSide& a, const DiffSide& b, const ByteDiff& diff) {
    ChangeList out;
    out.equal = diff.ranges.empty() && a.size == b.size;
    if (out.equal) return out;
    if (a.size != b.size) {
        const qint64 delta = qint64(b.size) - qint64(a.size);
        out.notes << QStringLiteral("Size: %1 → %2 (%3%4 bytes)")
                         .arg(Hex8(a.size), Hex8(b.size), delta > 0 ? QStringLiteral("+") : QString())
                         .arg(delta);
    }
    Lister lister(a, b, out);
    for (const DiffRange& r : diff.ranges)
        lister.changed(r.at, r.length);
    const uint64_t common = std::min(a.size, b.size);
    if (b.size > common) lister.extent(b, lister.mapB(), common, QStringLiteral("added"));
    if (a.size > common) lister.extent(a, lister.mapA(), common, QStringLiteral("removed"));
    if (diff.moreRanges)
        out.notes << QStringLiteral("%1 more changed ranges are not listed").arg(diff.moreRanges);
    return out;
}

ChangeList DiffWithFile(const PeFile& pe, const QString& path, size_t maxRanges) {
    Result<ImageBuffer> loaded = LoadFile(QFile::encodeName(path).toStdString());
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
    old.GetJournal().Disable();
    const bool isPe = old.Attach(std::move(disk));
    const DiffSide before{isPe ? old.GetBuffer() : data, size, isPe ? &old : nullptr};
    const DiffSide after{pe.GetBuffer(), pe.GetSize(), &pe};
    ChangeList out = DiffImages(before, after, maxRanges);
    if (EditsBreakSignature(pe)) out.notes.prepend(SignatureBrokenText());
    return out;
}

QString SignatureBrokenText() {
    return QStringLiteral("The changes touch bytes that the file's signature covers: the signature will no "
                          "longer be valid. Saving offers to remove it.");
}

// ChangesModel

ChangesModel::ChangesModel(QObject* parent) : QAbstractTableModel(parent) {}

void ChangesModel::setChanges(ChangeList changes) {
    beginResetModel();
    m_changes = std::move(changes);
    endResetModel();
}

qint64 ChangesModel::offsetOfRow(int row) const {
    const int notes = int(m_changes.notes.size());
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
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace vorlith
