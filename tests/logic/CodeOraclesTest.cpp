// The code pages held against independent readers:
// - the Disassembly listing from the entry point, each TLS callback and each
//   export against objdump (binutils-mingw-w64 for x86 and x86-64, Debian's
//   multi-target binutils for ARM64) and llvm-objdump (ARM Thumb-2, which no
//   GNU objdump of Debian reads as PE): address, length and mnemonic;
// - the names of import address table found against pefile and against the
//   import page;
// - the IL of every method against monodis (mono-utils): offsets, opcodes
//   and the names tokens resolve to, on the .NET fixtures, mono's
//   Microsoft.CSharp.dll and, with VORLITH_LONG_ORACLES set, mscorlib.
// A reader that is not installed skips its part with a message.
#include "code/CodeText.h"
#include "code/DisassemblyPage.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/IlCode.h"
#include "engine/MetaNames.h"
#include "engine/PeFormat.h"
#include "imports/ImportDirPage.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

using namespace vorlith;

namespace {

QString Fixture(const QString& name) {
    return QStringLiteral(VORLITH_FIXTURES "/bin/") + name;
}

bool Load(const QString& path, PeFile& pe) {
    Result<ImageBuffer> loaded = LoadFile(path.toStdString());
    return loaded && pe.Attach(std::move(*loaded));
}

QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// --- objdump ---------------------------------------------------------------------------

struct Decoded {
    quint64 address;
    int length;
    QString mnemonic;
};

// Words objdump writes in front of a mnemonic that are prefixes of its
// operands (segment overrides, operand size), not part of the mnemonic
// Capstone gives: "cs nop" is Capstone's "nop".
const QStringList kOperandPrefixes = {"cs", "ds",     "ss",     "es",  "fs",
                                      "gs", "data16", "addr32", "bnd", "notrack"};
// Prefixes both spell as part of the mnemonic: "rep stosd", "lock cmpxchg".
const QStringList kMnemonicPrefixes = {"rep", "repz", "repe", "repnz", "repne", "lock"};

QString MnemonicOf(const QString& text) {
    QStringList kept;
    for (const QString& word : text.simplified().split(QLatin1Char(' '))) {
        if (kOperandPrefixes.contains(word)) continue;
        kept << word;
        if (!kMnemonicPrefixes.contains(word)) break;
    }
    return kept.join(QLatin1Char(' '));
}

// Instruction lines of objdump and llvm-objdump: the address, the bytes (GNU:
// pairs, or one 8-digit word on ARM64; a long x86 instruction goes on with
// lines of bytes only) and the text.
QList<Decoded> ParseObjdump(const QString& listing) {
    static const QRegularExpression line(
        QStringLiteral("^\\s*([0-9a-f]+):\\s+((?:[0-9a-f]{2} )+|[0-9a-f]{8} )\\s*(?:\\t\\s*(\\S.*))?$"));
    QList<Decoded> rows;
    for (const QString& l : listing.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l + QLatin1Char(' '));
        if (!m.hasMatch()) continue;
        int length = 0;
        for (const QString& group : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            length += int(group.size()) / 2;
        const QString text = m.captured(3).trimmed();
        if (text.isEmpty()) {
            if (!rows.isEmpty()) rows.last().length += length;
            continue;
        }
        rows.append({m.captured(1).toULongLong(nullptr, 16), length,
                     MnemonicOf(text.section(QLatin1Char('\t'), 0, 0))});
    }
    return rows;
}

// Where the two spell one instruction differently (ours first):
// - x86 66 90: Capstone "nop", objdump "xchg ax,ax";
// - ARM64 movz/movn: GNU writes the "mov" alias;
// - ARM64 condition codes: Capstone "b.hs"/"b.lo", GNU "b.cs"/"b.cc" (same codes).
bool SameMnemonic(const QString& ours, const QString& theirs) {
    static const QMultiMap<QString, QString> kSpellings = {
        {"nop", "xchg"}, {"movz", "mov"}, {"movn", "mov"}, {"b.hs", "b.cs"}, {"b.lo", "b.cc"},
    };
    return ours == theirs || kSpellings.contains(ours, theirs);
}

// Whether `rva` lies in a section marked as code or executable.
bool IsCodeSection(const PeFile& pe, uint32_t rva) {
    const uint16_t section = GetSectionOfRva(pe, rva);
    uint64_t characteristics = 0;
    return section != kNoSection &&
           ReadValue(pe, GetSectionTable(pe) + uint64_t(kSectionHeaderSize) * section, SectionHeaderDesc,
                     "Characteristics", characteristics) &&
           (characteristics & (0x20 | 0x20000000)) != 0;
}

struct ObjdumpCase {
    const char* file;
    const char* tool;
    QStringList args;
    const char* needs; // a target the tool must list in -i, or null
};

void PrintTo(const ObjdumpCase& c, std::ostream* os) {
    *os << c.file;
}

class ObjdumpTest : public ::testing::TestWithParam<ObjdumpCase> {};

} // namespace

TEST_P(ObjdumpTest, ListingAgreesFromEveryStart) {
    const ObjdumpCase& c = GetParam();
    const QString tool = QStandardPaths::findExecutable(QLatin1String(c.tool));
    if (tool.isEmpty()) GTEST_SKIP() << c.tool << " is not installed (scripts/deps.sh installs it)";
    if (c.needs && !RunTool(tool, {QStringLiteral("-i")}).contains(QLatin1String(c.needs)))
        GTEST_SKIP() << c.tool << " does not read " << c.needs << " (Debian package binutils-multiarch does)";
    PeFile pe;
    ASSERT_TRUE(Load(Fixture(QLatin1String(c.file)), pe));
    DisassemblyPage page(pe);
    ASSERT_FALSE(page.startPoints().empty());
    uint64_t base = 0;
    ReadValue(pe, GetOptionalHeader(pe), GetOptionalHeaderDesc(pe), "ImageBase", base);
    int compared = 0;
    for (int k = 0; k < int(page.startPoints().size()); ++k) {
        // objdump decodes the code sections only; an export of data is listed all the same.
        if (!IsCodeSection(pe, page.startPoints()[size_t(k)].rva)) continue;
        ASSERT_TRUE(page.showStart(k));
        SCOPED_TRACE(page.startText().toStdString());
        DisassemblyModel& listing = *page.listing();
        const uint64_t start = listing.instruction(0)->va;
        QStringList args = c.args;
        args << QStringLiteral("-d") << QStringLiteral("--start-address=0x%1").arg(start, 0, 16)
             << QStringLiteral("--stop-address=0x%1").arg(start + 0x300, 0, 16)
             << Fixture(QLatin1String(c.file));
        const QList<Decoded> theirs = ParseObjdump(RunTool(tool, args));
        ASSERT_FALSE(theirs.isEmpty());
        QHash<quint64, Decoded> byAddress;
        for (const Decoded& d : theirs)
            byAddress.insert(d.address, d);
        // Up to 64 rows. Past bytes we show as data (a table branch's table,
        // which objdump decodes as instructions) the two may part ways; the
        // comparison ends where they do.
        bool afterData = false;
        for (int r = 0; r < 64 && r < listing.rowCount(); ++r) {
            const NativeInstruction& ins = *listing.instruction(r);
            if (ins.data) {
                afterData = true;
                continue;
            }
            if (!byAddress.contains(ins.va)) {
                ASSERT_TRUE(afterData) << "objdump has no instruction at " << std::hex << ins.va;
                break;
            }
            const Decoded& d = byAddress.value(ins.va);
            ASSERT_EQ(int(ins.size), d.length) << "at " << std::hex << ins.va;
            EXPECT_TRUE(SameMnemonic(QString::fromStdString(ins.mnemonic), d.mnemonic))
                << std::hex << ins.va << ": " << ins.mnemonic << " / " << d.mnemonic.toStdString();
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ObjdumpTest,
    ::testing::Values(
        // mingw gcc and GNU ld
        ObjdumpCase{"hello32.exe", "i686-w64-mingw32-objdump", {"-M", "intel"}, nullptr},
        ObjdumpCase{"hello64.exe", "x86_64-w64-mingw32-objdump", {"-M", "intel"}, nullptr},
        ObjdumpCase{"lib32.dll", "i686-w64-mingw32-objdump", {"-M", "intel"}, nullptr},
        ObjdumpCase{"lib64.dll", "x86_64-w64-mingw32-objdump", {"-M", "intel"}, nullptr},
        ObjdumpCase{"expdll32.dll", "i686-w64-mingw32-objdump", {"-M", "intel"}, nullptr},
        ObjdumpCase{"expdll64.dll", "x86_64-w64-mingw32-objdump", {"-M", "intel"}, nullptr},
        ObjdumpCase{"impexe64.exe", "x86_64-w64-mingw32-objdump", {"-M", "intel"}, nullptr},
        // clang and lld
        ObjdumpCase{"dirs32.exe", "i686-w64-mingw32-objdump", {"-M", "intel"}, nullptr},
        ObjdumpCase{"dirs64.exe", "x86_64-w64-mingw32-objdump", {"-M", "intel"}, nullptr},
        ObjdumpCase{"code-arm64.exe", "objdump", {}, "pei-aarch64-little"},
        ObjdumpCase{"code-thumb.exe",
                    "llvm-objdump",
                    {"--triple=thumbv7a-pc-windows-msvc", "--mattr=+neon,+vfp3"},
                    nullptr}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (ch == '.' || ch == '-') ch = '_';
        return name;
    });

// --- import address table names -----------------------------------------------------------

namespace {

QString Python() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

// pefile's found: RVA -> "module!name".
QMap<quint32, QString> PefileSlots(const QString& path) {
    QMap<quint32, QString> found;
    const QString out =
        RunTool(Python(), {QStringLiteral(VORLITH_FIXTURES "/../support/pefile_iat.py"), path});
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        found.insert(line.section(QLatin1Char(' '), 0, 0).toUInt(nullptr, 16),
                     line.section(QLatin1Char(' '), 1));
    return found;
}

// The import page's found: each descriptor's FirstThunk plus k entries, named
// by its module and the Name (or "Ordinal: N") cell of thunk row k.
QMap<quint32, QString> ImportPageSlots(PeFile& pe) {
    QMap<quint32, QString> found;
    if (!HasImportDirectory(pe)) return found;
    ImportDirPage page(pe);
    const QList<GridText> grids = page.dump();
    const GridText& descriptors = grids[0];
    const bool pe64 = IsPe64(pe);
    // Row 0 titles, 1 offsets, 2 types; then one thunk grid per descriptor.
    for (int i = 3; i < descriptors.size(); ++i) {
        const QString module = descriptors[i][ImportDescriptorModel::ColModuleName];
        const quint32 ft = descriptors[i][ImportDescriptorModel::ColFt].toUInt(nullptr, 16);
        const GridText& thunks = grids[i - 2];
        for (int k = 3; k < thunks.size(); ++k) {
            QString name = thunks[k][ThunkModel::ColName];
            if (name.startsWith(QLatin1String("Ordinal: ")))
                name = QStringLiteral("#%1").arg(name.mid(9).toUInt(nullptr, 16));
            found.insert(ft + quint32(k - 3) * (pe64 ? 8 : 4), module + QLatin1Char('!') + name);
        }
    }
    return found;
}

} // namespace

TEST(DisassemblyNames, ImportSlotsAgreeWithPefileAndTheImportPage) {
    const char* const files[] = {"hello32.exe", "hello64.exe", "impexe32.exe",   "impexe64.exe",
                                 "dirs32.exe",  "dirs64.exe",  "code-arm64.exe", "code-thumb.exe"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const QString path = Fixture(QLatin1String(file));
        PeFile pe;
        ASSERT_TRUE(Load(path, pe));
        const QMap<quint32, QString> pefile = PefileSlots(path);
        ASSERT_FALSE(pefile.isEmpty()) << "pefile (python3-pefile) gave no found";
        const QMap<quint32, QString> importPage = ImportPageSlots(pe);
        const AddressNames names(pe);
        // Every slot pefile lists, named alike by both.
        for (auto it = pefile.begin(); it != pefile.end(); ++it) {
            const QString ours = AddressNameText(names.nameOf(it.key()));
            EXPECT_EQ(ours, it.value()) << std::hex << it.key();
            if (importPage.contains(it.key())) {
                EXPECT_EQ(ours, importPage.value(it.key())) << std::hex << it.key();
            }
        }
        EXPECT_EQ(names.importSlots(), size_t(pefile.size()));

        // And the listing names them where the code reads them: every target
        // of the code section that is a slot.
        DisassemblyPage page(pe);
        ASSERT_TRUE(page.showStart(0));
        DisassemblyModel& listing = *page.listing();
        const uint16_t section = GetSectionOfRva(pe, listing.startRva());
        ASSERT_NE(section, kNoSection);
        ASSERT_TRUE(page.goToRva(listing.startRva() & ~0xFFFu)); // the section's first page
        listing.fetchUpTo(20000);
        int named = 0;
        for (int r = 0; r < listing.rowCount(); ++r) {
            const std::optional<uint32_t> target = listing.targetRva(r);
            if (!target || !pefile.contains(*target)) continue;
            const QString shown = listing.dumpText(r, DisassemblyModel::ColOperands) +
                                  listing.dumpText(r, DisassemblyModel::ColTarget);
            EXPECT_TRUE(shown.contains(pefile.value(*target))) << shown.toStdString();
            ++named;
        }
        EXPECT_GT(named, 0);
    }
}

// --- IL against monodis ---------------------------------------------------------------------

namespace {

// A method's instructions as monodis prints them: offset, opcode, operand
// text (a switch's targets gathered from its following lines).
struct MonoInstruction {
    quint32 offset;
    QString opcode, operand;
};

// Every method body of monodis's listing by its RVA.
QHash<quint32, QList<MonoInstruction>> ParseMonodis(const QString& listing) {
    QHash<quint32, QList<MonoInstruction>> methods;
    static const QRegularExpression begins(QStringLiteral("// Method begins at RVA 0x([0-9a-f]+)"));
    static const QRegularExpression instruction(QStringLiteral("^\\s*IL_([0-9a-f]{4}):\\s+(\\S+)\\s?(.*)$"));
    QList<MonoInstruction>* current = nullptr;
    QList<MonoInstruction> ignored;
    bool inSwitch = false;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch b = begins.match(line);
        if (b.hasMatch()) {
            const quint32 rva = b.captured(1).toUInt(nullptr, 16);
            // Methods without a body say RVA 0; a body shared by two methods is listed twice.
            current = rva && !methods.contains(rva) ? &methods[rva] : &ignored;
            current->clear();
            continue;
        }
        if (!current) continue;
        if (inSwitch) {
            current->last().operand += line.trimmed();
            inSwitch = !line.trimmed().endsWith(QLatin1Char(')'));
            continue;
        }
        const QRegularExpressionMatch m = instruction.match(line);
        if (m.hasMatch()) {
            current->append({m.captured(1).toUInt(nullptr, 16), m.captured(2), m.captured(3).trimmed()});
            inSwitch = m.captured(2) == QLatin1String("switch") &&
                       !m.captured(3).trimmed().endsWith(QLatin1Char(')'));
        } else if (line.contains(QLatin1String("} // end of method"))) {
            current = nullptr;
        }
    }
    return methods;
}

// The ILAsm keywords of the built-in types, and the types they stand for.
const QHash<QString, QString>& Keywords() {
    static const QHash<QString, QString> k = {
        {"bool", "System.Boolean"},      {"char", "System.Char"},
        {"int8", "System.SByte"},        {"unsigned int8", "System.Byte"},
        {"int16", "System.Int16"},       {"unsigned int16", "System.UInt16"},
        {"int32", "System.Int32"},       {"unsigned int32", "System.UInt32"},
        {"int64", "System.Int64"},       {"unsigned int64", "System.UInt64"},
        {"float32", "System.Single"},    {"float64", "System.Double"},
        {"string", "System.String"},     {"object", "System.Object"},
        {"native int", "System.IntPtr"}, {"native unsigned int", "System.UIntPtr"},
        {"void", "System.Void"},         {"typedref", "System.TypedReference"},
    };
    return k;
}

// Quotes dropped; the angle brackets inside quoted names kept apart from
// generic arguments.
QString Unquote(const QString& text) {
    QString out;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        out += quoted && c == QLatin1Char('<') ? QChar(1) : quoted && c == QLatin1Char('>') ? QChar(2) : c;
    }
    return out;
}

QString WithoutGenericArguments(const QString& text) {
    QString out;
    int depth = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>'))
            --depth;
        else if (depth == 0)
            out += c;
    }
    return out;
}

// A type as both are compared: no "class"/"valuetype", no [assembly] scope,
// no generic arguments, generic parameters by kind only ("!0" and "!T" are
// both "!"), built-in types by their System names.
QString NormalType(QString t) {
    t = t.trimmed();
    for (const char* keyword : {"class ", "valuetype "})
        if (t.startsWith(QLatin1String(keyword))) t = t.mid(int(strlen(keyword)));
    static const QRegularExpression scope(QStringLiteral("\\[[^\\]\\s]*[A-Za-z][^\\]]*\\]"));
    static const QRegularExpression parameter(QStringLiteral("(!!?)[A-Za-z_0-9]+"));
    t = WithoutGenericArguments(t.remove(scope)).replace(parameter, QStringLiteral("\\1"));
    return Keywords().value(t, t);
}

// "Type::Name" of a member operand, monodis's form: "instance void class
// [mscorlib]System.Collections.Generic.List`1<int32>::Add(!0)".
QString NormalMember(const QString& operandText) {
    const QString op = Unquote(operandText);
    int depth = 0, colons = -1;
    for (int i = 0; i + 1 < op.size(); ++i) {
        const QChar c = op[i];
        if (c == QLatin1Char('<') || c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char('>') || c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(':') && op[i + 1] == QLatin1Char(':'))
            colons = i;
    }
    if (colons < 0) return NormalType(op);
    const QString left = op.left(colons), right = op.mid(colons + 2);
    // The type is the last word of the left side, brackets counted; a
    // built-in type may take two or three words.
    int start = 0;
    depth = 0;
    for (int i = int(left.size()) - 1; i >= 0; --i) {
        const QChar c = left[i];
        if (c == QLatin1Char('>') || c == QLatin1Char(']'))
            ++depth;
        else if (c == QLatin1Char('<') || c == QLatin1Char('['))
            --depth;
        else if (c == QLatin1Char(' ') && depth == 0) {
            start = i + 1;
            break;
        }
    }
    QString type = left.mid(start);
    for (const QString& keyword : Keywords().keys())
        if (keyword.contains(QLatin1Char(' ')) && left.endsWith(keyword) && keyword.size() > type.size())
            type = keyword;
    QString name = right;
    for (int i = 0; i < right.size(); ++i)
        if (right[i] == QLatin1Char('(') || right[i] == QLatin1Char('<')) {
            name = right.left(i);
            break;
        }
    return NormalType(type) + QStringLiteral("::") + name.trimmed();
}

// Ours, from the operand the page shows.
QString NormalOurs(const QString& operandText) {
    const QString op = Unquote(operandText);
    int depth = 0, colons = -1;
    for (int i = 0; i + 1 < op.size(); ++i) {
        if (op[i] == QLatin1Char('<'))
            ++depth;
        else if (op[i] == QLatin1Char('>'))
            --depth;
        else if (depth == 0 && op[i] == QLatin1Char(':') && op[i + 1] == QLatin1Char(':'))
            colons = i;
    }
    if (colons < 0) return NormalType(op);
    return NormalType(op.left(colons)) + QStringLiteral("::") + WithoutGenericArguments(op.mid(colons + 2));
}

QString NormalMonodis(const QString& opcode, const QString& operand) {
    if (opcode == QLatin1String("ldtoken")) {
        for (const char* kind : {"field ", "method "})
            if (operand.startsWith(QLatin1String(kind))) return NormalMember(operand.mid(int(strlen(kind))));
        return NormalType(Unquote(operand));
    }
    return NormalMember(operand);
}

// The file of Debian's mono package `package` ending in `ending`, found
// through the package manager; empty when it is not installed.
QString MonoFile(const char* package, const char* ending) {
    for (const QString& line :
         RunTool(QStringLiteral("dpkg"), {QStringLiteral("-L"), QLatin1String(package)}).split('\n'))
        if (line.endsWith(QLatin1String(ending))) return line;
    return QString();
}

// The fixtures and a framework assembly of mono (generics, lambdas, exception
// handlers: monodis reads it in a fraction of a second); mscorlib as well
// when VORLITH_LONG_ORACLES is set, since monodis alone takes some 10 s on it.
QStringList MonoAssemblies() {
    QStringList files = {Fixture(QStringLiteral("shapes.exe")), Fixture(QStringLiteral("generics.dll"))};
    const QString csharp = MonoFile("libmono-microsoft-csharp4.0-cil", "/4.5/Microsoft.CSharp.dll");
    if (csharp.isEmpty())
        std::cout << "Microsoft.CSharp.dll of Debian's libmono-microsoft-csharp4.0-cil is not installed; not "
                     "compared\n";
    else
        files << csharp;
    if (qEnvironmentVariableIsSet("VORLITH_LONG_ORACLES")) {
        const QString corlib = MonoFile("libmono-corlib4.5-dll", "/4.5/mscorlib.dll");
        if (corlib.isEmpty())
            std::cout << "mscorlib of Debian's libmono-corlib4.5-dll is not installed; not compared\n";
        else
            files << corlib;
    }
    return files;
}

} // namespace

TEST(IlOracle, MonodisAgreesOnEveryMethod) {
    const QString monodis = QStandardPaths::findExecutable(QStringLiteral("monodis"));
    if (monodis.isEmpty()) GTEST_SKIP() << "monodis (Debian package mono-utils) is not installed";
    const QStringList files = MonoAssemblies();
    int tokens = 0, strings = 0;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        PeFile pe;
        ASSERT_TRUE(Load(file, pe));
        const MetadataNames names(pe);
        const QHash<quint32, QList<MonoInstruction>> theirs = ParseMonodis(RunTool(monodis, {file}));
        ASSERT_FALSE(theirs.isEmpty());
        QSet<quint32> compared;
        for (uint32_t r = 1; r <= names.methodCount(); ++r) {
            const uint32_t rva = names.methodRva(r);
            if (!rva || !theirs.contains(rva)) continue;
            SCOPED_TRACE(names.methodFullName(r));
            const MethodBody body = ReadMethodBody(pe, rva);
            EXPECT_EQ(body.error, "");
            const QList<MonoInstruction>& mono = theirs[rva];
            ASSERT_EQ(body.instructions.size(), size_t(mono.size()));
            compared.insert(rva);
            for (int k = 0; k < mono.size(); ++k) {
                const IlInstruction& ins = body.instructions[size_t(k)];
                ASSERT_EQ(ins.offset, mono[k].offset);
                ASSERT_EQ(QLatin1String(ins.opcode->name), mono[k].opcode) << "at " << std::hex << ins.offset;
                const IlOperand kind = ins.opcode->operand;
                const QString ours = IlOperandText(ins, names);
                if (kind == IlOperand::Method || kind == IlOperand::Field || kind == IlOperand::Type ||
                    kind == IlOperand::Tok) {
                    EXPECT_EQ(NormalOurs(ours), NormalMonodis(mono[k].opcode, mono[k].operand))
                        << ours.toStdString() << " / " << mono[k].operand.toStdString();
                    ++tokens;
                } else if (kind == IlOperand::String && mono[k].operand.startsWith(QLatin1Char('"'))) {
                    // (monodis writes strings it does not print as text as "bytearray (...)".)
                    EXPECT_EQ(ours, mono[k].operand);
                    ++strings;
                } else if (kind == IlOperand::ShortBrTarget || kind == IlOperand::BrTarget) {
                    EXPECT_EQ(ours, mono[k].operand);
                }
            }
        }
        EXPECT_EQ(compared.size(), theirs.size());
    }
    EXPECT_GT(tokens, 0);
    EXPECT_GT(strings, 0);
}
