// The "Hashes" page: the file's digests and fuzzy hash, imphashes, the Rich
// header hash and authentihashes; then each section's and each resource's.
#pragma once

#include "kit/Page.h"
#include "signatures/Hashes.h"

namespace vorlith {

class HashesPage : public Page {
    Q_OBJECT
  public:
    explicit HashesPage(PeFile& pe, QObject* parent = nullptr);
    QList<QAbstractItemModel*> grids() override { return {m_file, m_sections, m_resources}; }
    QStringList dumpNotes() override { return m_notes; }
    const HashReport& report() const { return m_report; }
    TextTableModel* file() const { return m_file; }
    TextTableModel* sections() const { return m_sections; }
    TextTableModel* resources() const { return m_resources; }

  private:
    HashReport m_report;
    QStringList m_notes;
    TextTableModel* m_file;
    TextTableModel* m_sections;
    TextTableModel* m_resources;
};

} // namespace vorlith
