/*
 * Divides the file's bytes into regions (headers, sections, directories, certificate table,
 * overlay) and pairs them with per-region entropy and a block entropy profile. The results are
 * offered as a grid, as boxes scaled to the file size, as a text description of one offset, and as
 * an SVG drawing. Every public accessor calls ensure(), which computes everything once. refresh()
 * clears the cache and the ImageMap so they are rebuilt. describe() creates the ImageMap on first
 * use.
 */
#include "triage/FileMapPage.h"

#include "engine/Diff.h"
#include "kit/Format.h"
#include "kit/LongWork.h"

#include <algorithm>

namespace vorlith {

namespace {

// The titles are in the order of columns 0 to 5 of the cell lambda below.
const char* const kTitles[] = {"Region", "Kind", "Offset", "Size", "In Memory Only", "Entropy"};

// Code stands out from data; neighbouring sections alternate shades.
QString ColorOf(const MapRegion& r, int sectionNumber) {
    // Sections take one of two blues by their number among sections, so neighbours alternate. The
    // strings are used as SVG fill colours.
    switch (r.kind) {
    case MapRegionKind::Headers:
        return QStringLiteral("#9e9e9e");
    case MapRegionKind::Section:
        return sectionNumber % 2 ? QStringLiteral("#7ba3d9") : QStringLiteral("#4f81bd");
    case MapRegionKind::Directory:
        return QStringLiteral("#f2c14e");
    case MapRegionKind::Certificate:
        return QStringLiteral("#5baf6a");
    case MapRegionKind::Overlay:
        return QStringLiteral("#8e6bb8");
    }
    // Reached only for a kind value outside the enum.
    return QStringLiteral("#ffffff");
}

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

} // namespace

FileMapPage::FileMapPage(PeFile& pe, QObject* parent) : Page(parent), m_pe(pe) {
    QStringList titles;
    for (const char* t : kTitles)
        titles << QString::fromLatin1(t);
    // The grid starts empty; ensure() gives it its row count.
    m_grid = new LazyGrid(
        titles,
        [this](int row, int column) -> QString {
            const MapRegion& r = m_regions[size_t(row)];
            switch (column) {
            case 0:
                return QString::fromStdString(r.name);
            case 1:
                return KindName(r.kind);
            case 2:
                return Hex8(r.at);
            case 3:
                return Hex8(r.length);
            case 4:
                // The in-memory-only size applies only to sections; other kinds leave the cell
                // blank.
                return r.kind == MapRegionKind::Section ? Hex8(r.memoryOnly) : QString();
            default: {
                const double e = m_entropy[size_t(row)];
                // A negative value marks a region with no entropy computed, so the cell stays
                // blank.
                return e < 0 ? QString() : EntropyText(e);
            }
            }
        },
        this);
}

FileMapPage::~FileMapPage() = default;

QString FileMapPage::KindName(MapRegionKind kind) {
    switch (kind) {
    case MapRegionKind::Headers:
        return QStringLiteral("headers");
    case MapRegionKind::Section:
        return QStringLiteral("section");
    case MapRegionKind::Directory:
        return QStringLiteral("directory");
    case MapRegionKind::Certificate:
        return QStringLiteral("certificate table");
    case MapRegionKind::Overlay:
        return QStringLiteral("overlay");
    }
    return QString();
}

void FileMapPage::refresh() {
    m_ready = false;
    m_fields.reset();
    ensure();
}

void FileMapPage::ensure() {
    if (m_ready) return;
    // The flag is set before the work, so any call to ensure made while it runs returns at once.
    m_ready = true;
    m_regions = MapFileLayout(m_pe);
    const std::shared_ptr<const EntropyIndex> index = EntropyIndexOf(m_pe);
    // Every region starts at -1. Only regions with nonzero length get a value, and only when an
    // entropy index exists.
    m_entropy.assign(m_regions.size(), -1);
    // Reset here so no profile from an earlier pass remains when there is no index.
    m_profile = EntropyProfile();
    if (index) {
        for (size_t k = 0; k < m_regions.size(); ++k)
            if (m_regions[k].length)
                m_entropy[k] = index->entropy(m_pe, m_regions[k].at, m_regions[k].length);
        m_profile = MakeEntropyProfile(m_pe, *index);
    }
    // The row count is reset only after the regions and entropy are in place.
    m_grid->reset(int(m_regions.size()));
}

QList<QAbstractItemModel*> FileMapPage::grids() {
    ensure();
    return {m_grid};
}

LazyGrid* FileMapPage::model() {
    ensure();
    return m_grid;
}

const std::vector<MapRegion>& FileMapPage::regions() {
    ensure();
    return m_regions;
}

const EntropyProfile& FileMapPage::profile() {
    ensure();
    return m_profile;
}

double FileMapPage::regionEntropy(int k) {
    ensure();
    // An index out of range gives -1, the same as a region without entropy.
    return k >= 0 && size_t(k) < m_entropy.size() ? m_entropy[size_t(k)] : -1;
}

QVector<MapBox> FileMapPage::boxes() {
    ensure();
    QVector<MapBox> out;
    // Clamping to at least 1 keeps the division below finite for an empty file.
    const double size = std::max<double>(1, double(m_pe.GetSize()));
    int sections = 0;
    for (size_t k = 0; k < m_regions.size(); ++k) {
        const MapRegion& r = m_regions[k];
        MapBox b;
        // Positions are fractions of the file: at 0x400, length 0x200 in a 0x1000-byte file gives
        // 0.25 to 0.375.
        b.x0 = double(r.at) / size;
        b.x1 = double(r.at + r.length) / size;
        b.kind = r.kind;
        // Directories go on the second row, every other kind on the first.
        b.row = r.kind == MapRegionKind::Directory ? 1 : 0;
        // rawShare is the raw part of a section's full size: length 0x200 with 0x600 in memory
        // only gives 0.25.
        if (r.kind == MapRegionKind::Section && r.length + r.memoryOnly > 0)
            b.rawShare = double(r.length) / double(r.length + r.memoryOnly);
        b.label = QString::fromStdString(r.name);
        // The counter advances only on sections, so the alternation counts sections, not regions.
        b.color = ColorOf(r, r.kind == MapRegionKind::Section ? sections++ : 0);
        b.region = int(k);
        out.push_back(b);
    }
    return out;
}

QString FileMapPage::describe(quint64 offset) {
    ensure();
    // Offsets at or past the end of the file give an empty string.
    if (offset >= m_pe.GetSize()) return QString();
    if (!m_fields) m_fields = std::make_unique<ImageMap>(m_pe);
    QStringList parts;
    // A one-byte range at the offset; its first part names the structure, and the field when there
    // is one.
    const std::vector<RangePart> at = DescribeRange(*m_fields, offset, 1);
    if (!at.empty() && at[0].region) {
        const QString structure = QString::fromStdString(m_fields->structureName(at[0].region->structure));
        parts << (at[0].field ? QStringLiteral("%1 / %2").arg(structure, QString::fromLatin1(at[0].field))
                              : structure);
    }
    // The innermost directory, then the band region, where no field names it.
    const MapRegion* directory = nullptr;
    const MapRegion* band = nullptr;
    for (const MapRegion& r : m_regions) {
        // Writing the test as offset - r.at >= r.length avoids overflowing r.at + r.length, and
        // zero-length regions never match.
        if (offset < r.at || offset - r.at >= r.length) continue;
        if (r.kind == MapRegionKind::Directory) {
            // The smallest containing directory wins; on a tie the first one found stays.
            if (!directory || r.length < directory->length) directory = &r;
        } else if (!band || r.length < band->length) {
            band = &r;
        }
    }
    if (directory) parts << QString::fromStdString(directory->name);
    // The band region is named only when neither a field nor a directory was.
    if (parts.isEmpty() && band) parts << QString::fromStdString(band->name);
    // The offset is always appended last, and the parts are joined with ", ".
    parts << QStringLiteral("offset %1").arg(Hex8(offset));
    return parts.join(QStringLiteral(", "));
}

QString FileMapPage::svg(int width, int height) {
    ensure();
    const double w = width, h = height;
    // For h = 200 the band runs from 4 to 74, and the curve starts at 90 with a height of 106,
    // ending 4 above the bottom.
    const double bandTop = 4, bandHeight = h * 0.35;
    const double curveTop = bandTop + bandHeight + h * 0.08, curveHeight = h - curveTop - 4;
    QString out;
    out +=
        QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">\n")
            .arg(width)
            .arg(height);
    out += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n")
               .arg(width)
               .arg(height);
    for (const MapBox& b : boxes()) {
        // At least half a unit wide, so tiny regions still show.
        const double x = b.x0 * w, bw = std::max(0.5, (b.x1 - b.x0) * w);
        // Second-row boxes are 40% of the band's height and start 55% of the way down it.
        const double y = b.row == 0 ? bandTop : bandTop + bandHeight * 0.55;
        const double bh = b.row == 0 ? bandHeight : bandHeight * 0.4;
        const QString title = QStringLiteral("<title>%1</title>").arg(Escaped(b.label));
        // Only first-row boxes with rawShare below 1 are split into two rectangles.
        if (b.row == 0 && b.rawShare < 1) {
            // The raw part above, the share in memory only drawn paler below.
            out += QStringLiteral(
                       "<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\" stroke=\"#333333\" "
                       "stroke-width=\"0.5\">%6</rect>\n")
                       .arg(x)
                       .arg(y)
                       .arg(bw)
                       .arg(bh * b.rawShare)
                       .arg(b.color, title);
            out += QStringLiteral(
                       "<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\" fill-opacity=\"0.35\" "
                       "stroke=\"#333333\" stroke-width=\"0.5\" stroke-dasharray=\"2,2\">%6</rect>\n")
                       .arg(x)
                       .arg(y + bh * b.rawShare)
                       .arg(bw)
                       .arg(bh * (1 - b.rawShare))
                       .arg(b.color, title);
        } else {
            out += QStringLiteral(
                       "<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\" stroke=\"#333333\" "
                       "stroke-width=\"0.5\">%6</rect>\n")
                       .arg(x)
                       .arg(y)
                       .arg(bw)
                       .arg(bh)
                       .arg(b.color, title);
        }
        // Labels go only on first-row boxes wider than 40, all at the same baseline.
        if (b.row == 0 && bw > 40)
            out += QStringLiteral(
                       "<text x=\"%1\" y=\"%2\" font-family=\"sans-serif\" font-size=\"10\">%3</text>\n")
                       .arg(x + 3)
                       .arg(bandTop + 12)
                       .arg(Escaped(b.label));
    }
    // The curve: 0 to 8 bits per byte, with the line above which data looks packed.
    out +=
        QStringLiteral("<rect x=\"0\" y=\"%1\" width=\"%2\" height=\"%3\" fill=\"none\" stroke=\"#999999\" "
                       "stroke-width=\"0.5\"/>\n")
            .arg(curveTop)
            .arg(w)
            .arg(curveHeight);
    // Entropy maps linearly: 8 bits per byte at curveTop, 0 at the bottom of the curve box.
    const double threshold = curveTop + curveHeight * (1 - kPackedEntropy / 8);
    out += QStringLiteral(
               "<line x1=\"0\" y1=\"%1\" x2=\"%2\" y2=\"%1\" stroke=\"#c0392b\" stroke-width=\"0.75\" "
               "stroke-dasharray=\"4,3\"><title>%3 bits/byte</title></line>\n")
               .arg(threshold)
               .arg(w)
               .arg(kPackedEntropy);
    const double size = std::max<double>(1, double(m_pe.GetSize()));
    QStringList points;
    // Each block gives two points at the same height, so the polyline steps. With blockSize 256,
    // block 3 spans 768 to 1024, and the last block is cut at the file size.
    for (size_t i = 0; i < m_profile.values.size(); ++i) {
        const double start = double(i * m_profile.blockSize);
        const double end = std::min(size, double((i + 1) * m_profile.blockSize));
        const double y = curveTop + curveHeight * (1 - m_profile.values[i] / 8);
        // Coordinates are written with two decimals.
        points << QStringLiteral("%1,%2").arg(start / size * w, 0, 'f', 2).arg(y, 0, 'f', 2);
        points << QStringLiteral("%1,%2").arg(end / size * w, 0, 'f', 2).arg(y, 0, 'f', 2);
    }
    out += QStringLiteral("<polyline fill=\"none\" stroke=\"#1f4e79\" stroke-width=\"1\" points=\"%1\"/>\n")
               .arg(points.join(QLatin1Char(' ')));
    out += QStringLiteral("</svg>\n");
    return out;
}

std::unique_ptr<Page> MakeFileMapPage(const PageSource& source) {
    return std::make_unique<FileMapPage>(source.pe);
}

} // namespace vorlith
