// The header pages: DOS header, NT headers, file header, optional header and
// data directories, each one structure in a field grid; and the file
// information page of the root node.
#pragma once

#include "kit/FieldPage.h"

namespace vorlith {

FieldPage* CreateDosHeaderPage(PeFile& pe, QObject* parent = nullptr);
FieldPage* CreateNtHeadersPage(PeFile& pe, QObject* parent = nullptr);
FieldPage* CreateFileHeaderPage(PeFile& pe, QObject* parent = nullptr);
FieldPage* CreateOptionalHeaderPage(PeFile& pe, QObject* parent = nullptr);
FieldPage* CreateDataDirsPage(PeFile& pe, QObject* parent = nullptr);

// "Portable Executable 32/64[ .NET Assembly]".
QString FileKindText(const PeFile& pe);

// The root page: two read-only facts, the file's path and its kind.
class FileInfoPage : public Page {
    Q_OBJECT
  public:
    FileInfoPage(const QString& path, const QString& kind, QObject* parent = nullptr);
    QList<QAbstractItemModel*> grids() override { return {&m_model}; }
    TextTableModel* model() { return &m_model; }

  private:
    TextTableModel m_model;
};

} // namespace vorlith
