// The format's constants against pefile, an independent reader: every data
// directory slot, record size and named value the engine keeps in one place
// has the value pefile gives it.
#include "engine/PeFormat.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

using namespace vorlith;

namespace {

// Each entry pairs a constant's own spelling with its value, so a constant renamed here goes
// missing from the script's output and fails the lookup below.
#define VORLITH_CONSTANT(name)                                                                               \
    { #name, uint64_t(name) }

// The table's length must equal the number of lines the script prints, so a constant added here
// needs a matching line in the script and the reverse.
const struct {
    const char* name;
    uint64_t value;
} kConstants[] = {
    VORLITH_CONSTANT(kDirExport),
    VORLITH_CONSTANT(kDirImport),
    VORLITH_CONSTANT(kDirResource),
    VORLITH_CONSTANT(kDirException),
    VORLITH_CONSTANT(kDirSecurity),
    VORLITH_CONSTANT(kDirRelocation),
    VORLITH_CONSTANT(kDirDebug),
    VORLITH_CONSTANT(kDirArchitecture),
    VORLITH_CONSTANT(kDirGlobalPtr),
    VORLITH_CONSTANT(kDirTls),
    VORLITH_CONSTANT(kDirLoadConfig),
    VORLITH_CONSTANT(kDirBoundImport),
    VORLITH_CONSTANT(kDirIat),
    VORLITH_CONSTANT(kDirDelayImport),
    VORLITH_CONSTANT(kDirDotNet),
    VORLITH_CONSTANT(kDirReserved),
    VORLITH_CONSTANT(kDosHeaderSize),
    VORLITH_CONSTANT(kNtSignatureSize),
    VORLITH_CONSTANT(kFileHeaderSize),
    VORLITH_CONSTANT(kOptionalHeader32Size),
    VORLITH_CONSTANT(kOptionalHeader64Size),
    VORLITH_CONSTANT(kDataDirectorySize),
    VORLITH_CONSTANT(kSectionHeaderSize),
    VORLITH_CONSTANT(kImportDescriptorSize),
    VORLITH_CONSTANT(kRelocationBlockHeaderSize),
    VORLITH_CONSTANT(kRelocationEntrySize),
    VORLITH_CONSTANT(kDebugEntrySize),
    VORLITH_CONSTANT(kDelayDescriptorSize),
    VORLITH_CONSTANT(kBoundImportRecordSize),
    VORLITH_CONSTANT(kRuntimeFunctionSize),
    VORLITH_CONSTANT(kResourceDirectorySize),
    VORLITH_CONSTANT(kResourceEntrySize),
    VORLITH_CONSTANT(kResourceDataEntrySize),
    VORLITH_CONSTANT(kLfanewOffset),
    VORLITH_CONSTANT(kSectionNameSize),
    VORLITH_CONSTANT(kDosSignature),
    VORLITH_CONSTANT(kNtSignature),
    VORLITH_CONSTANT(kPe32Magic),
    VORLITH_CONSTANT(kPe64Magic),
    VORLITH_CONSTANT(kFileIsDll),
};

#undef VORLITH_CONSTANT

// Debian's python3-pefile belongs to the system interpreter.
QString Python() {
    // Falls back to whatever python3 the search path finds when the fixed interpreter path does
    // not exist.
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : "python3";
}

} // namespace

TEST(FormatConstants, AgreeWithPefile) {
    QProcess p;
    p.start(Python(), {QStringLiteral(VORLITH_FIXTURES "/../support/pefile_constants.py")});
    // The script gets at most 60 seconds; a timeout fails the test before any output is read.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QMap<QString, uint64_t> theirs;
    for (const QString& line :
         QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        // Each line must be exactly "name value" with one space. toULongLong reads the value as
        // decimal, and any other form gives 0, which then fails the comparison.
        const QStringList parts = line.split(' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        theirs.insert(parts[0], parts[1].toULongLong());
    }
    // A name printed twice collapses into one map entry, so it also breaks this count check.
    ASSERT_EQ(theirs.size(), qsizetype(std::size(kConstants)));
    for (const auto& c : kConstants) {
        ASSERT_TRUE(theirs.contains(QLatin1String(c.name))) << c.name;
        EXPECT_EQ(theirs.value(QLatin1String(c.name)), c.value) << c.name;
    }
}
