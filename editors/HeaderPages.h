// The header pages: DOS header, NT headers, file header, optional header and
// data directories, each one structure in a field grid; and the file
// information page of the root node.
#pragma once

#include "kit/FieldPage.h"
#include "kit/PageCommand.h"

namespace vorlith {

std::unique_ptr<FieldPage> CreateDosHeaderPage(PeFile& pe);
std::unique_ptr<FieldPage> CreateNtHeadersPage(PeFile& pe);
std::unique_ptr<FieldPage> CreateFileHeaderPage(PeFile& pe);
std::unique_ptr<FieldPage> CreateOptionalHeaderPage(PeFile& pe);
std::unique_ptr<FieldPage> CreateDataDirsPage(PeFile& pe);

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

// The page registry's makers.
std::unique_ptr<Page> MakeFileInfoPage(const PageSource& source);
std::unique_ptr<Page> MakeDosHeaderPage(const PageSource& source);
std::unique_ptr<Page> MakeNtHeadersPage(const PageSource& source);
std::unique_ptr<Page> MakeFileHeaderPage(const PageSource& source);
std::unique_ptr<Page> MakeOptionalHeaderPage(const PageSource& source);
std::unique_ptr<Page> MakeDataDirsPage(const PageSource& source);

} // namespace vorlith
