// The "File Map" page: the file drawn as a band of its structures in
// proportion (headers, sections with the part they have only in memory, the
// data directories inside them, the certificate table, the overlay), the
// entropy curve under it, and the regions as a grid with their entropy. The
// picture's geometry is made here, so the window and `vorlith-cli map --svg`
// draw the same.
#pragma once

#include "engine/FileMap.h"
#include "kit/Page.h"
#include "triage/LazyGrid.h"

#include <QVector>
#include <memory>
#include <vector>

namespace vorlith {

class ImageMap;

// One box of the picture, in fractions of the file's length.
struct MapBox {
    double x0 = 0, x1 = 0;
    // 0: the band; 1: a data directory, drawn inside the band.
    int row = 0;
    MapRegionKind kind = MapRegionKind::Headers;
    // Sections: the raw part's share of the box; the rest stands for the
    // bytes it has only in memory. 1 for everything else.
    double rawShare = 1;
    QString label;
    QString color;   // "#rrggbb"
    int region = -1; // index into regions()
};

class FileMapPage : public Page {
    Q_OBJECT
  public:
    explicit FileMapPage(PeFile& pe, QObject* parent = nullptr);
    ~FileMapPage() override;
    QList<QAbstractItemModel*> grids() override;
    bool readsWholeFile() const override { return true; }
    LazyGrid* model();

    // Reads the layout and the entropy anew (after an edit). The entropy is
    // made once per image state, as long work.
    void refresh();
    const std::vector<MapRegion>& regions();
    const EntropyProfile& profile();
    // A region's entropy; negative for a region without file bytes.
    double regionEntropy(int k);
    quint64 fileSize() const { return m_pe.GetSize(); }
    QVector<MapBox> boxes();
    // What lies at a file offset, as the hover names it: the field or block
    // of data ("File Header / NumberOfSections", "Section .text raw data"),
    // the directory around it, and the offset.
    QString describe(quint64 offset);
    // The picture as SVG, `width` by `height` units.
    QString svg(int width, int height);
    // The kind's name in the grid and in JSON: "headers", "section", ...
    static QString KindName(MapRegionKind kind);

  private:
    void ensure();
    PeFile& m_pe;
    bool m_ready = false;
    std::vector<MapRegion> m_regions;
    std::vector<double> m_entropy;
    EntropyProfile m_profile;
    std::unique_ptr<ImageMap> m_fields; // for describe(), made when first asked
    LazyGrid* m_grid;
};

// The page registry's maker.
std::unique_ptr<Page> MakeFileMapPage(const PageSource& source);

} // namespace vorlith
