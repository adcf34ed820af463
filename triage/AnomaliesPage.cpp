/*
 * Finds the image's anomalies once, at construction, against a fixed "now". They are shown through
 * a LazyGrid that formats each cell on demand from the stored findings. offsetOfRow maps a row
 * back to its file offset.
 */
#include "triage/AnomaliesPage.h"

#include "kit/Format.h"

#include <QDateTime>

namespace vorlith {

namespace {
const char* const kTitles[] = {"Severity", "Check", "Structure", "Offset", "Detail", "Why"};
} // namespace

AnomaliesPage::AnomaliesPage(PeFile& pe, QObject* parent, std::optional<qint64> now)
    : Page(parent), m_pe(pe) {
    // Later changes to the file or the clock are not reflected; the findings stay as computed
    // here.
    m_found = FindAnomalies(pe, now.value_or(QDateTime::currentSecsSinceEpoch()));
    QStringList titles;
    for (const char* t : kTitles)
        titles << QString::fromLatin1(t);
    m_grid = new LazyGrid(
        titles, [this](int row, int column) { return cellText(m_found[size_t(row)], column); }, this);
    m_grid->reset(int(m_found.size()));
}

QString AnomaliesPage::cellText(const Anomaly& a, int column) const {
    const AnomalyCheckInfo& info = GetAnomalyCheck(a.check);
    switch (column) {
    case SeverityColumn:
        return QString::fromLatin1(AnomalySeverityName(info.severity));
    case CheckColumn:
        return QString::fromLatin1(info.title);
    case StructureColumn:
        return QString::fromStdString(a.structure);
    case OffsetColumn:
        return PositionText(a.offset);
    case DetailColumn:
        return QString::fromStdString(a.detail);
    // WhyColumn, and any column outside the enum, show the check's "why" text.
    default:
        return QString::fromLatin1(info.why);
    }
}

std::optional<quint64> AnomaliesPage::offsetOfRow(int row) const {
    // Rows out of range, and findings whose offset is kNowhere, give nullopt.
    if (row < 0 || size_t(row) >= m_found.size() || m_found[size_t(row)].offset == kNowhere)
        return std::nullopt;
    return m_found[size_t(row)].offset;
}

std::unique_ptr<Page> MakeAnomaliesPage(const PageSource& source) {
    return std::make_unique<AnomaliesPage>(source.pe);
}

} // namespace vorlith
