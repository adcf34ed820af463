// The generics tables (GenericParam, MethodSpec, GenericParamConstraint) of
// real assemblies, held against an independent reader: monodis (Debian's
// mono-utils) on the generics fixture and on framework assemblies of the
// installed mono packages. Skipped when monodis is not installed.
#include "dotnet/MetaTablesPage.h"
#include "engine/Metadata.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <climits>
#include <gtest/gtest.h>

using namespace vorlith;

namespace {

// Returns the program's standard output decoded as UTF-8. A null QString comes back instead when
// the program does not finish within 120 seconds, crashes or exits nonzero, so callers get an
// empty listing rather than an error.
QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Framework assemblies found through the package manager, never by path.
QStringList MonoAssemblies() {
    // Each pair is a Debian package and the file wanted from it. "dpkg -L" lists the package's
    // files, and the first listed path ending in "/" plus that name is kept. A package that is not
    // installed makes dpkg exit nonzero, Run returns an empty string, and the package adds no
    // path.
    const std::pair<const char*, const char*> wanted[] = {
        {"libmono-corlib4.5-dll", "mscorlib.dll"},
        {"libmono-system4.0-cil", "System.dll"},
        {"libmono-system-core4.0-cil", "System.Core.dll"},
        {"libmono-system-xml4.0-cil", "System.Xml.dll"},
    };
    QStringList found;
    for (const auto& [package, name] : wanted)
        for (const QString& line : Run(QStringLiteral("dpkg"), {QStringLiteral("-L"), QLatin1String(package)})
                                       .split(QLatin1Char('\n')))
            if (line.endsWith(QLatin1Char('/') + QLatin1String(name))) {
                found << line;
                // Stops at the first matching path, so each package adds at most one assembly.
                break;
            }
    return found;
}

// monodis heads each table with "Title (1..N)".
int RowsInHeading(const QString& listing) {
    // Has no multiline option, so the pattern can only match within the listing's first line. For
    // a heading such as "GenericParam Table (1..12)" it yields 12; a listing with no such heading,
    // such as the empty output of a failed run, yields -1.
    static const QRegularExpression heading(QStringLiteral("^[^\\n]*\\(1\\.\\.(\\d+)\\)"));
    const QRegularExpressionMatch m = heading.match(listing);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Grid cells hold hexadecimal text; a cell that does not parse gives 0 because the ok flag is not
// checked.
uint32_t Hex(const QString& cell) {
    return cell.toUInt(nullptr, 16);
}

// Checks one assembly at three levels. First the row count of each generics table against
// monodis's heading. Then every GenericParam row field by field. Then every GenericParamConstraint
// row.
void CompareWithMonodis(const QString& monodis, const QString& file) {
    SCOPED_TRACE(file.toStdString());
    PeFile pe;
    Result<ImageBuffer> loaded = LoadFile(file.toStdString());
    ASSERT_TRUE(loaded) << loaded.message();
    ASSERT_TRUE(pe.Attach(std::move(*loaded)));
    MDTablesPage page(pe);
    // Looks a table up by its metadata name in the page's table list; a table the image does not
    // have counts as 0 rows.
    auto rows = [&](const char* table) -> int {
        for (const MetaTableEntry& e : page.tree()->tables())
            if (QLatin1String(GetMetaTableName(e.table)) == QLatin1String(table)) return int(e.rowCount);
        return 0;
    };
    const QString params = Run(monodis, {QStringLiteral("--genericpar"), file});
    const QString specs = Run(monodis, {QStringLiteral("--methodspec"), file});
    const QString constraints = Run(monodis, {QStringLiteral("--parconst"), file});
    EXPECT_EQ(rows("GenericParam"), RowsInHeading(params));
    EXPECT_EQ(rows("MethodSpec"), RowsInHeading(specs));
    EXPECT_EQ(rows("GenericParamConstraint"), RowsInHeading(constraints));

    // Row by row: "k: number, flags=F, owner=O name" (number and flags in
    // decimal, the coded owner in hex) against the page's row grids.
    QStringList captions;
    QList<GridText> grids;
    // Fills grids with one GridText per GenericParam row. The loop below indexes it with monodis's
    // row number.
    ASSERT_TRUE(page.rowGrids(QStringLiteral("GenericParam"), 0, LLONG_MAX, captions, grids));
    static const QRegularExpression param(
        QStringLiteral("^(\\d+): (\\d+), flags=(\\d+), owner=([0-9a-f]+) (.*)$"),
        QRegularExpression::MultilineOption);
    int seen = 0;
    // seen counts the matched monodis lines. The check after the loop then catches monodis listing
    // more or fewer rows than the page.
    for (auto it = param.globalMatch(params); it.hasNext(); ++seen) {
        const QRegularExpressionMatch m = it.next();
        // monodis numbers rows from 1 and the grids from 0, so the line "3: ..." is checked
        // against grids[2].
        const int k = m.captured(1).toInt() - 1;
        ASSERT_TRUE(k >= 0 && k < grids.size()) << k;
        const GridText& g = grids[k];
        // Grid rows 1 to 4 are the row's fields, with the value in column 3 as hex. monodis prints
        // number and flags in decimal, so those captures parse in base 10: a flags cell "0010"
        // must meet "flags=16".
        EXPECT_EQ(Hex(g[1][3]), m.captured(2).toUInt()) << "Number of row " << k;
        EXPECT_EQ(Hex(g[2][3]), m.captured(3).toUInt()) << "Flags of row " << k;
        EXPECT_EQ(Hex(g[3][3]), m.captured(4).toUInt(nullptr, 16)) << "Owner of row " << k;
        // The name is compared as text from column 4 of the fourth field.
        EXPECT_EQ(g[4][4], m.captured(5)) << "Name of row " << k;
    }
    EXPECT_EQ(seen, grids.size());

    // "k: gen-par=G, Constraint=C", G in decimal, the coded C in hex.
    captions.clear();
    grids.clear();
    // With no constraint rows, the count check above has already covered the table, and the
    // row-by-row walk is left out.
    if (rows("GenericParamConstraint") == 0) return;
    ASSERT_TRUE(page.rowGrids(QStringLiteral("GenericParamConstraint"), 0, LLONG_MAX, captions, grids));
    static const QRegularExpression constraint(
        QStringLiteral("^(\\d+): gen-par=(\\d+), Constraint=([0-9a-f]+)$"),
        QRegularExpression::MultilineOption);
    seen = 0;
    for (auto it = constraint.globalMatch(constraints); it.hasNext(); ++seen) {
        const QRegularExpressionMatch m = it.next();
        const int k = m.captured(1).toInt() - 1;
        ASSERT_TRUE(k >= 0 && k < grids.size()) << k;
        // gen-par is decimal in monodis's listing, while the coded Constraint is hex in both
        // places.
        EXPECT_EQ(Hex(grids[k][1][3]), m.captured(2).toUInt()) << "GenericParam of row " << k;
        EXPECT_EQ(Hex(grids[k][2][3]), m.captured(3).toUInt(nullptr, 16)) << "Constraint of row " << k;
    }
    EXPECT_EQ(seen, grids.size());
}

} // namespace

// The generics fixture is compared as soon as monodis is found. Only the framework assemblies
// depend on installed mono packages, and their absence skips the test after the fixture has been
// checked.
TEST(Monodis, GenericsTablesAgree) {
    const QString monodis = QStandardPaths::findExecutable(QStringLiteral("monodis"));
    if (monodis.isEmpty()) GTEST_SKIP() << "monodis (Debian package mono-utils) is not installed";
    CompareWithMonodis(monodis, QStringLiteral(VORLITH_FIXTURES "/bin/generics.dll"));
    const QStringList assemblies = MonoAssemblies();
    if (assemblies.isEmpty()) GTEST_SKIP() << "no mono framework assemblies are installed";
    for (const QString& file : assemblies)
        CompareWithMonodis(monodis, file);
}
