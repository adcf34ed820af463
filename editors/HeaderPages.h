// The header pages: DOS header, NT headers, file header, optional header and
// data directories, each one structure in a field grid; and the file
// information page of the root node.
#pragma once

#include "kit/FieldPage.h"
#include "kit/PageCommand.h"

namespace vorlith {

FieldPage* CreateDosHeaderPage(PeFile& pe, QObject* parent = nullptr);
FieldPage* CreateNtHeadersPage(PeFile& pe, QObject* parent = nullptr);
FieldPage* CreateFileHeaderPage(PeFile& pe, QObject* parent = nullptr);
FieldPage* CreateOptionalHeaderPage(PeFile& pe, QObject* parent = nullptr);
FieldPage* CreateDataDirsPage(PeFile& pe, QObject* parent = nullptr);

// "Portable Executable 32/64[ .NET Assembly]".
QString FileKindText(const PeFile& pe);

// The root page: read-only facts, the file's path and its kind and, given
// the image, its stored and computed checksums and its overlay.
class FileInfoPage : public Page {
    Q_OBJECT
  public:
    FileInfoPage(const QString& path, const QString& kind, QObject* parent = nullptr);
    FileInfoPage(PeFile& pe, const QString& path, const QString& kind, QObject* parent = nullptr);
    QList<QAbstractItemModel*> grids() override { return {&m_model}; }
    TextTableModel* model() { return &m_model; }

    // The overlay's start and size, when the image has one.
    std::optional<std::pair<Pos, uint64_t>> overlay() const;
    // Writes the computed checksum into the optional header.
    bool writeComputedChecksum(QString* why);
    bool dumpOverlay(const QString& path, QString* why) const;
    bool hasImage() const { return m_pe != nullptr; }
    PeFile* image() const { return m_pe; }

    static constexpr const char* kWriteChecksum = "Write Computed CheckSum";
    static constexpr const char* kOpenOverlay = "Open Overlay in Hex Editor";
    // The commands of the context menu: with an image, writing the computed
    // checksum and, when there is an overlay, opening it.
    QList<PageCommand> contextCommands();

  signals:
    // "Open Overlay in Hex Editor" was chosen: the widget shows the overlay.
    void overlayRequested();

  private:
    void fill();

    PeFile* m_pe = nullptr;
    QString m_path, m_kind;
    TextTableModel m_model;
};

} // namespace vorlith
