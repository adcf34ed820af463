// The "Anomalies" page: what is odd about the image, one row per finding with
// its severity, the check, the structure and offset it is about, the values
// found and why it matters.
#pragma once

#include "engine/Anomalies.h"
#include "kit/Page.h"
#include "triage/LazyGrid.h"

#include <optional>
#include <vector>

namespace vorlith {

class AnomaliesPage : public Page {
    Q_OBJECT
  public:
    enum Column { SeverityColumn, CheckColumn, StructureColumn, OffsetColumn, DetailColumn, WhyColumn };

    // `now` (seconds since 1970) is what timestamps are compared with; the
    // current time when not given.
    explicit AnomaliesPage(PeFile& pe, QObject* parent = nullptr, std::optional<qint64> now = std::nullopt);
    QList<QAbstractItemModel*> grids() override { return {m_grid}; }
    LazyGrid* model() { return m_grid; }
    const std::vector<Anomaly>& anomalies() const { return m_found; }
    // Where a row's finding lies in the file; nullopt for none.
    std::optional<quint64> offsetOfRow(int row) const;
    QString cellText(const Anomaly& a, int column) const;

  private:
    PeFile& m_pe;
    std::vector<Anomaly> m_found;
    LazyGrid* m_grid;
};

// The page registry's maker.
std::unique_ptr<Page> MakeAnomaliesPage(const PageSource& source);

} // namespace vorlith
