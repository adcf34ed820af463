/*
 * Builds the header pages, each a FieldPage over one FieldGridModel of a structure description,
 * and the file information page, a read-only property table of path, kind and, with an image,
 * checksums, overlay and build summary. The file and optional header pages add dialog rows for
 * their option and flag fields. FileInfoPage::fill rebuilds the whole table, so it is run again
 * after the checksum is written. The Make functions adapt the creators to the page registry's
 * PageSource.
 */
#include "editors/HeaderPages.h"

#include "engine/Journal.h"

#include "engine/Directories.h"
#include "engine/Headers.h"
#include "engine/RichProducts.h"

namespace vorlith {

namespace {
// Takes and returns the description by value, so each model is handed its own copy of the shared
// global description.
StructDesc Fixed(StructDesc d) {
    return d;
}
} // namespace

std::unique_ptr<FieldPage> CreateDosHeaderPage(PeFile& pe) {
    return std::make_unique<FieldPage>(std::make_unique<FieldGridModel>(
                                           pe, [] { return Fixed(DosHeaderDesc); }, 0, false),
                                       QVector<int>{});
}

std::unique_ptr<FieldPage> CreateNtHeadersPage(PeFile& pe) {
    return std::make_unique<FieldPage>(
        std::make_unique<FieldGridModel>(
            pe, [] { return Fixed(NtSignatureDesc); }, GetNtHeaders(pe), false),
        QVector<int>{});
}

std::unique_ptr<FieldPage> CreateFileHeaderPage(PeFile& pe) {
    // Machine gets an option dialog and Characteristics a flag dialog; the other fields of the
    // file header have none.
    std::vector<DialogRow> rows = {
        {DialogRow::Option, "Machine", MachineNames, "Set Machine", "Unknown"},
        {DialogRow::Flags, "Characteristics", FileCharacteristicsFlags, "Characteristics", ""},
    };
    auto model = std::make_unique<FieldGridModel>(
        pe, [] { return Fixed(FileHeaderDesc); }, GetFileHeader(pe), true, rows);
    return std::make_unique<FieldPage>(std::move(model), QVector<int>{120, -1, -1, -1, 110});
}

std::unique_ptr<FieldPage> CreateOptionalHeaderPage(PeFile& pe) {
    std::vector<DialogRow> rows = {
        {DialogRow::Option, "Magic", MagicNames, "Set Magic", "Unknown"},
        {DialogRow::Option, "Subsystem", SubsystemNames, "Set Subsystem", ""},
        {DialogRow::Flags, "DllCharacteristics", DllCharacteristicsFlags, "DllCharacteristics", ""},
    };
    // The lambda keeps a pointer to the image, so the description is computed from the image each
    // time the model calls it rather than fixed when the page is made.
    PeFile* p = &pe;
    auto model = std::make_unique<FieldGridModel>(
        pe, [p] { return GetOptionalHeaderDesc(*p); }, GetOptionalHeader(pe), true, rows);
    // The fourth column is set to 120 pixels only for 64-bit images; otherwise it is left at its
    // default.
    QVector<int> widths = {160, -1, -1, IsPe64(pe) ? 120 : -1, 110};
    return std::make_unique<FieldPage>(std::move(model), widths);
}

std::unique_ptr<FieldPage> CreateDataDirsPage(PeFile& pe) {
    return std::make_unique<FieldPage>(
        std::make_unique<FieldGridModel>(
            pe, [] { return Fixed(DataDirectoriesDesc); }, GetDataDirectories(pe), false),
        QVector<int>{185});
}

QString FileKindText(const PeFile& pe) {
    QString text =
        IsPe64(pe) ? QStringLiteral("Portable Executable 64") : QStringLiteral("Portable Executable 32");
    if (HasDotNetDirectory(pe)) text += QStringLiteral(" .NET Assembly");
    return text;
}

FileInfoPage::FileInfoPage(const QString& path, const QString& kind, QObject* parent)
    : Page(parent), m_path(path), m_kind(kind),
      m_model({QStringLiteral("Property"), QStringLiteral("Value")}, {}) {
    fill();
}

FileInfoPage::FileInfoPage(PeFile& pe, const QString& path, const QString& kind, QObject* parent)
    : Page(parent), m_pe(&pe), m_path(path), m_kind(kind),
      m_model({QStringLiteral("Property"), QStringLiteral("Value")}, {}) {
    fill();
}

void FileInfoPage::fill() {
    QList<QStringList> rows = {{QStringLiteral("FileName"), m_path}, {QStringLiteral("FileType"), m_kind}};
    if (m_pe) {
        // stored stays 0 when the read fails; readable keeps that case apart from a real stored
        // zero in the rows below.
        uint32_t stored = 0;
        const bool readable = m_pe->ReadU32(GetChecksumField(*m_pe), stored);
        const uint32_t computed = ComputeChecksum(*m_pe);
        rows << QStringList{QStringLiteral("Stored CheckSum"), readable ? Hex8(stored) : NotAvailableText()};
        rows << QStringList{QStringLiteral("Computed CheckSum"), Hex8(computed)};
        // Overlay Size shows 0 without an overlay, while Overlay Offset shows the not-available
        // text.
        const auto o = overlay();
        rows << QStringList{QStringLiteral("Overlay Offset"), o ? Hex8(o->first) : NotAvailableText()};
        rows << QStringList{QStringLiteral("Overlay Size"), Hex8(o ? o->second : 0)};
        rows << QStringList{QStringLiteral("Built with"), QString::fromStdString(BuiltWithSummary(*m_pe))};
        // Only drivers and a few system files must carry the right sum; a
        // zero means none was stored.
        rows << QStringList{QStringLiteral("CheckSum Check"),
                            !readable            ? NotAvailableText()
                            : stored == computed ? QStringLiteral("matches the computed one")
                            : stored == 0        ? QStringLiteral("none stored (0)")
                                                 : QStringLiteral("differs from the computed one")};
    }
    // setRows replaces the whole table; in the check row above the equality test comes first, so a
    // stored zero with a computed zero counts as a match, not as none stored.
    m_model.setRows(rows);
}

// The overlay runs from GetOverlayStart to the end of the file; for a 0x1000-byte file whose
// overlay starts at 0xE00 this returns (0xE00, 0x200), the size taken in 64 bits.
std::optional<std::pair<Pos, uint64_t>> FileInfoPage::overlay() const {
    if (!m_pe) return std::nullopt;
    const Pos start = GetOverlayStart(*m_pe);
    if (start == kNowhere) return std::nullopt;
    return std::make_pair(start, uint64_t(m_pe->GetSize()) - start);
}

namespace {
// The undo step of writing the computed checksum.
const char* const kChecksumStep = "CheckSum";
} // namespace

bool FileInfoPage::writeComputedChecksum(QString* why) {
    // The step lives until the function returns, so the write falls inside the step named
    // CheckSum; with no image no step is made and the call fails.
    std::optional<EditStep> step;
    if (m_pe) step.emplace(*m_pe, kChecksumStep);
    if (!m_pe || !m_pe->WriteU32(GetChecksumField(*m_pe), ComputeChecksum(*m_pe))) {
        if (why) *why = QStringLiteral("the CheckSum field cannot be written");
        return false;
    }
    // Refilling makes the Stored CheckSum and CheckSum Check rows show the value just written.
    fill();
    return true;
}

QList<PageCommand> FileInfoPage::contextCommands() {
    PageCommand write;
    write.caption = QString::fromLatin1(kWriteChecksum);
    // Both commands capture this, so the page must outlive the list returned here.
    write.enabled = [this] { return hasImage(); };
    write.action = [this](const QString&, QString* why) { return writeComputedChecksum(why); };
    write.image = m_pe;
    write.step = kChecksumStep;
    PageCommand open;
    open.caption = QString::fromLatin1(kOpenOverlay);
    // Open is enabled only while an overlay exists; its action just emits overlayRequested and
    // always reports success, leaving the dialog to the widget.
    open.enabled = [this] { return overlay().has_value(); };
    open.action = [this](const QString&, QString*) {
        emit overlayRequested();
        return true;
    };
    return {write, open};
}

bool FileInfoPage::dumpOverlay(const QString& path, QString* why) const {
    const auto o = overlay();
    // When overlay() returns a range the image is present, since it returns nullopt without one,
    // so m_pe is non-null below.
    if (!o) {
        if (why) *why = QStringLiteral("the file has no overlay");
        return false;
    }
    return SaveImageRange(*m_pe, path, o->first, o->second, why);
}

std::unique_ptr<Page> MakeFileInfoPage(const PageSource& source) {
    // Pages from the registry always get the image, so they show the checksum, overlay and build
    // rows.
    return std::make_unique<FileInfoPage>(source.pe, source.filePath, FileKindText(source.pe));
}

std::unique_ptr<Page> MakeDosHeaderPage(const PageSource& source) {
    return CreateDosHeaderPage(source.pe);
}

std::unique_ptr<Page> MakeNtHeadersPage(const PageSource& source) {
    return CreateNtHeadersPage(source.pe);
}

std::unique_ptr<Page> MakeFileHeaderPage(const PageSource& source) {
    return CreateFileHeaderPage(source.pe);
}

std::unique_ptr<Page> MakeOptionalHeaderPage(const PageSource& source) {
    return CreateOptionalHeaderPage(source.pe);
}

std::unique_ptr<Page> MakeDataDirsPage(const PageSource& source) {
    return CreateDataDirsPage(source.pe);
}

} // namespace vorlith
