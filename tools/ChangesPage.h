// What differs between two images, as a list of changes named by the
// structures they touch: the "Changes" panel of the window (the image against
// the file on disk) and `vorlith-cli diff` (two files).
#pragma once

#include "engine/Diff.h"
#include "engine/PeFile.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace vorlith {

// One image to compare: its bytes, and its PeFile when it is a PE image (so
// that its structures can be named).
struct DiffSide {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    const PeFile* pe = nullptr;
};

struct ChangeRow {
    quint64 at = 0;
    quint64 length = 0;
    QString structure;     // empty for bytes of no known structure
    QString field;         // empty for a block of data
    QString before, after; // field values; empty for data
    // In the second image only: "added" or "removed" for bytes beyond the
    // shorter image, else empty.
    QString extent;
    QString text; // the whole line as shown
};

struct ChangeList {
    QList<ChangeRow> rows;
    // Lines before the rows: the size difference, ranges not listed.
    QStringList notes;
    bool equal = true;
};

// The changes from `a` (before) to `b` (after). At most `maxRanges` changed
// ranges are named; the rest are counted in a note.
ChangeList DiffImages(const DiffSide& a, const DiffSide& b, size_t maxRanges = 10000);
// The same with the byte ranges already found (CompareFiles).
ChangeList DiffImages(const DiffSide& a, const DiffSide& b, const ByteDiff& diff);
// The same in two parts: whether the images are equal and the notes (the
// rows left empty), then each row handed to `row` as it is made instead of
// kept, so that a listing of every field of a large image takes no more
// memory than one row.
ChangeList DiffSummary(const DiffSide& a, const DiffSide& b, const ByteDiff& diff);
void ListChanges(const DiffSide& a, const DiffSide& b, const ByteDiff& diff,
                 const std::function<void(const ChangeRow&)>& row);

// The image against the file at `path` (what the image was when opened or
// saved): the file is before, the image after. A note says so when the file
// cannot be read, and the first note says so when the changes break the
// file's signature.
ChangeList DiffWithFile(const PeFile& pe, const QString& path, size_t maxRanges = 10000);
// That note.
QString SignatureBrokenText();

// The Changes list as a grid: Offset, Size, Change.
class ChangesModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit ChangesModel(QObject* parent = nullptr);
    void setChanges(ChangeList changes);
    const ChangeList& changes() const { return m_changes; }
    // The file offset a row stands for; -1 for none.
    qint64 offsetOfRow(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    ChangeList m_changes;
};

} // namespace vorlith
