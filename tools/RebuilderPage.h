// The rebuilder page: which layout operations to run, in a fixed order, and
// the result list that reports each step.
#pragma once

#include "engine/PeFile.h"
#include "kit/Page.h"

#include <QStringList>

namespace vorlith {

class RebuilderPage : public Page {
    Q_OBJECT
  public:
    explicit RebuilderPage(PeFile& pe, QObject* parent = nullptr);

    // Items of the alignment list, and the file alignment of a list position
    // (any position outside the list gives 512).
    static QStringList alignmentItems();
    static uint32_t alignmentForIndex(int index);

    // The options as the page opens: only "Rebuild PE Header" checked.
    bool removeReloc = false;
    bool realign = false;
    int alignmentIndex = 0;
    bool rebuildHeader = true;
    // The alignment list is enabled exactly while "Realign File" is checked.
    bool alignmentListEnabled() const { return realign; }

    // "Rebuild": runs the checked steps (remove the relocation section,
    // realign, rebuild the header, in that order, each whatever the earlier
    // ones gave) and returns the result lines, which the list then shows.
    QStringList rebuild();
    QStringList results() const { return m_model.stringList(); }
    // True when the last "Rebuild" ran steps and every one succeeded.
    bool allSucceeded() const { return m_allSucceeded; }
    // Why the steps of the last "Rebuild" failed: one line per failed step,
    // its failure line and the reason ("Cannot realign PE: ..."). A failed
    // step leaves the image as the earlier steps left it.
    QStringList failures() const { return m_failures; }

    QList<QAbstractItemModel*> grids() override { return {&m_model}; }

  private:
    // The result list as a one-column table titled "Result:".
    class ResultModel : public QAbstractTableModel {
      public:
        int rowCount(const QModelIndex& parent = QModelIndex()) const override;
        int columnCount(const QModelIndex& parent = QModelIndex()) const override;
        QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
        QVariant headerData(int section, Qt::Orientation orientation,
                            int role = Qt::DisplayRole) const override;
        void setStringList(const QStringList& lines);
        QStringList stringList() const { return m_lines; }

      private:
        QStringList m_lines;
    };

    PeFile& m_pe;
    ResultModel m_model;
    bool m_allSucceeded = false;
    QStringList m_failures;
};

// The page registry's maker.
std::unique_ptr<Page> MakeRebuilderPage(const PageSource& source);

} // namespace vorlith
