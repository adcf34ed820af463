#include "editors/HeaderPages.h"

#include "engine/Headers.h"

namespace vorlith {

namespace {
StructDesc Fixed(StructDesc d) {
    return d;
}
} // namespace

FieldPage* CreateDosHeaderPage(PeFile& pe, QObject* parent) {
    return new FieldPage(new FieldGridModel(
                             pe, [] { return Fixed(DosHeaderDesc); }, 0, false),
                         {}, parent);
}

FieldPage* CreateNtHeadersPage(PeFile& pe, QObject* parent) {
    return new FieldPage(new FieldGridModel(
                             pe, [] { return Fixed(NtSignatureDesc); }, GetNtHeaders(pe), false),
                         {}, parent);
}

FieldPage* CreateFileHeaderPage(PeFile& pe, QObject* parent) {
    std::vector<DialogRow> rows = {
        {DialogRow::Option, "Machine", MachineNames, "Set Machine", "Unknown"},
        {DialogRow::Flags, "Characteristics", FileCharacteristicsFlags, "Characteristics", ""},
    };
    auto* model = new FieldGridModel(
        pe, [] { return Fixed(FileHeaderDesc); }, GetFileHeader(pe), true, rows);
    return new FieldPage(model, {120, -1, -1, -1, 110}, parent);
}

FieldPage* CreateOptionalHeaderPage(PeFile& pe, QObject* parent) {
    std::vector<DialogRow> rows = {
        {DialogRow::Option, "Magic", MagicNames, "Set Magic", "Unknown"},
        {DialogRow::Option, "Subsystem", SubsystemNames, "Set Subsystem", ""},
        {DialogRow::Flags, "DllCharacteristics", DllCharacteristicsFlags, "DllCharacteristics", ""},
    };
    PeFile* p = &pe;
    auto* model = new FieldGridModel(
        pe, [p] { return GetOptionalHeaderDesc(*p); }, GetOptionalHeader(pe), true, rows);
    QVector<int> widths = {160, -1, -1, IsPe64(pe) ? 120 : -1, 110};
    return new FieldPage(model, widths, parent);
}

FieldPage* CreateDataDirsPage(PeFile& pe, QObject* parent) {
    return new FieldPage(new FieldGridModel(
                             pe, [] { return Fixed(DataDirectoriesDesc); }, GetDataDirectories(pe), false),
                         {185}, parent);
}

QString FileKindText(const PeFile& pe) {
    QString text =
        IsPe64(pe) ? QStringLiteral("Portable Executable 64") : QStringLiteral("Portable Executable 32");
    if (HasDotNetDirectory(pe)) text += QStringLiteral(" .NET Assembly");
    return text;
}

FileInfoPage::FileInfoPage(const QString& path, const QString& kind, QObject* parent)
    : Page(parent), m_model({QStringLiteral("Property"), QStringLiteral("Value")},
                            {{QStringLiteral("FileName"), path}, {QStringLiteral("FileType"), kind}}) {}

} // namespace vorlith
