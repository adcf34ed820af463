/*
 * Builds the Hashes page from one ComputeHashes run, made on the first call to grids, dumpNotes or
 * report. The results are shown in three models: a fixed two-column table of file-wide hashes, and
 * two LazyTextModel grids for sections and resources. Those grids format each cell only when it is
 * asked for, through callbacks that read m_report. Notes hold the module error and whether the
 * budget left data unhashed.
 */
#include "signatures/HashesPage.h"

#include "kit/Format.h"
#include "kit/LongWork.h"

namespace vorlith {

namespace {

QString OrNone(const QString& s, const QString& none) {
    return s.isEmpty() ? none : s;
}

} // namespace

LazyTextModel::LazyTextModel(QStringList titles, int rows, Cell cell, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)), m_rows(rows), m_cell(std::move(cell)) {}

int LazyTextModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : m_rows;
}

int LazyTextModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant LazyTextModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    return dumpText(index.row(), index.column());
}

QVariant LazyTextModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // value() gives an empty title for a column past the list.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return m_titles.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString LazyTextModel::dumpText(int row, int column) const {
    // The bounds check keeps the callback to valid rows and columns, also when dumpText is called
    // directly.
    if (row < 0 || row >= m_rows || column < 0 || column >= m_titles.size()) return QString();
    return m_cell(row, column);
}

HashesPage::HashesPage(PeFile& pe, QObject* parent) : Page(parent), m_pe(pe) {}

QList<QAbstractItemModel*> HashesPage::grids() {
    compute();
    return {m_file, m_sections, m_resources};
}

QStringList HashesPage::dumpNotes() {
    compute();
    return m_notes;
}

const HashReport& HashesPage::report() {
    compute();
    return m_report;
}

void HashesPage::compute() {
    // The flag is set before the long work, so a call made while it runs returns at once instead
    // of starting it again.
    if (m_computed) return;
    m_computed = true;
    RunLongWork(QStringLiteral("Computing hashes..."), [this] { m_report = ComputeHashes(m_pe); });
    const HashReport& r = m_report;
    // Missing digests show as not available, while the format hashes name why they are empty.
    const QString notComputed = NotAvailableText();
    QList<QStringList> file = {
        {QStringLiteral("MD5"), OrNone(r.md5, notComputed)},
        {QStringLiteral("SHA-1"), OrNone(r.sha1, notComputed)},
        {QStringLiteral("SHA-256"), OrNone(r.sha256, notComputed)},
        {QStringLiteral("ssdeep"), OrNone(r.ssdeep, notComputed)},
        {QStringLiteral("Entropy"), EntropyText(r.entropy)},
        {QStringLiteral("Imphash"), OrNone(r.imphash, QStringLiteral("(no imports)"))},
        {QStringLiteral("Imphash (Delay Imports)"),
         OrNone(r.delayImphash, QStringLiteral("(no delay imports)"))},
        {QStringLiteral("Rich Header Hash"), OrNone(r.richHash, QStringLiteral("(no Rich header)"))},
        {QStringLiteral("Authentihash SHA-1"), OrNone(r.authentihashSha1, notComputed)},
        {QStringLiteral("Authentihash SHA-256"), OrNone(r.authentihashSha256, notComputed)},
    };
    if (!r.error.isEmpty()) m_notes << QStringLiteral("The digests cannot be computed: %1").arg(r.error);
    m_file = new TextTableModel({QStringLiteral("Hash"), QStringLiteral("Value")}, file, this);

    // Resources without a placement were never eligible, so only placed ones that were left out
    // count as skipped.
    bool skipped = false;
    for (const SectionHashes& s : r.sections)
        skipped = skipped || !s.hashed;
    for (const ResourceHashes& res : r.resources)
        skipped = skipped || (!res.hashed && res.offset != kNowhere);
    m_sections = new LazyTextModel(
        {QStringLiteral("Section"), QStringLiteral("Offset"), QStringLiteral("Size"), QStringLiteral("MD5"),
         QStringLiteral("SHA-256"), QStringLiteral("Entropy")},
        int(r.sections.size()),
        [this](int row, int column) {
            const SectionHashes& s = m_report.sections[row];
            switch (column) {
            case 0:
                return s.name;
            case 1:
                return Hex8(s.offset);
            case 2:
                return Hex8(s.size);
            case 3:
                return OrNone(s.md5, NotAvailableText());
            case 4:
                return OrNone(s.sha256, NotAvailableText());
            default:
                // An unhashed section's entropy is still 0, so it is shown as not available rather
                // than as zero.
                return s.hashed ? EntropyText(s.entropy) : NotAvailableText();
            }
        },
        this);
    m_resources = new LazyTextModel(
        {QStringLiteral("Resource"), QStringLiteral("Offset"), QStringLiteral("Size"),
         QStringLiteral("SHA-256")},
        int(r.resources.size()),
        [this](int row, int column) {
            const ResourceHashes& res = m_report.resources[row];
            const bool placed = res.offset != kNowhere;
            switch (column) {
            case 0:
                return res.path;
            case 1:
                return placed ? Hex8(res.offset) : NotAvailableText();
            case 2:
                return placed ? Hex8(res.size) : NotAvailableText();
            default:
                return OrNone(res.sha256, NotAvailableText());
            }
        },
        this);
    // Appended after any module error, so that note comes first.
    if (skipped)
        m_notes << QStringLiteral(
            "Raw data named again and again adds up to more than the file holds many times "
            "over; the rest is not hashed.");
}

std::unique_ptr<Page> MakeHashesPage(const PageSource& source) {
    return std::make_unique<HashesPage>(source.pe);
}

} // namespace vorlith
