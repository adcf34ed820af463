// Names from the file never reach a terminal or a script raw: every command
// that prints names gives valid UTF-8, control characters escaped, JSON that
// parses, and rows that a name cannot break or add to.
#include "kit/Format.h"
#include "logic/CliSupport.h"
#include "support/ImageBuilder.h"
#include "support/ResourceImages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <string>
#include <vector>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Every C0 control (NUL too: resource names are counted), DEL and every C1
// control.
std::u16string AllControls() {
    std::u16string s = u"c";
    for (char16_t u = 0; u < 0x20; ++u)
        s += u;
    for (char16_t u = 0x7F; u <= 0x9F; ++u)
        s += u;
    return s;
}

// UTF-16 units without their other half: inside, first, last.
std::u16string LoneSurrogates() {
    std::u16string s = u"s";
    s += char16_t(0xD800);
    s += u"b";
    s += char16_t(0xDC00);
    s += u"\U0001F600"; // a proper pair stays
    s += char16_t(0xDBFF);
    return s;
}

// A name that would add a row of its own and set the terminal's title.
const char16_t kInjection[] = u"\nINJECTED\tcell\x1b]0;title\x07\u00e9";

// One section named with an escape sequence and bytes that are not UTF-8,
// holding RCDATA resources named as above.
std::vector<uint8_t> HostileNamesImage() {
    const std::vector<ResourcePlan> plans = {{ResId(10), ResId(AllControls()), 0x409, {1, 2, 3, 4}},
                                             {ResId(10), ResId(LoneSurrogates()), 0x409, {5, 6, 7, 8}},
                                             {ResId(10), ResId(kInjection), 0x409, {9, 10, 11, 12}}};
    const std::vector<uint8_t> section = BuildResourceSection(plans, kRsrcRva).bytes;
    const uint32_t size = (uint32_t(section.size()) + 0x1FF) & ~0x1FFu;
    ImageBuilder b;
    b.addSection("\x1b[2J\xC3\x9B\n", kRsrcRva, size, kRsrcOffset, size, 0x40000040, section);
    b.setDirectory(2, kRsrcRva, uint32_t(section.size()));
    b.optional("SizeOfImage", kRsrcRva + size);
    return b.build();
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
bool IsUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned c = *p++;
        if (c < 0x80) continue;
        int more = 0;
        char32_t u = 0, least = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1, u = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, u = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, u = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < more) return false;
        for (int k = 0; k < more; ++k, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            u = u << 6 | (*p & 0x3F);
        }
        if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    }
    return true;
}

// What may not appear in any output: a control character other than the
// line and cell separators, raw or as a UTF-8 C1 code.
QString FirstControl(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u <= 0x9F))
            return QStringLiteral("U+%1").arg(int(u), 4, 16, QLatin1Char('0'));
    }
    return QString();
}

TEST(HostileNames, EveryCommandPrintsThemEscaped) {
    QTemporaryDir dir;
    const QString path = dir.filePath("names.exe");
    std::vector<uint8_t> image = HostileNamesImage();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    f.close();
    // A copy whose last byte, in the section's padding, differs: for diff.
    image.back() ^= 0xFF;
    const QString other = dir.filePath("other.exe");
    QFile g(other);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    g.close();

    const struct {
        QStringList args;
        bool json;
    } commands[] = {
        {{"dump", path}, false},
        {{"dump", path, "--json"}, true},
        {{"dump", path, "--all-rows", "--node", "Section Headers [x]"}, false},
        {{"resources", path, "list"}, false},
        {{"resources", path, "extract", dir.filePath("out")}, false},
        {{"hashes", path}, false},
        {{"hashes", path, "--json"}, true},
        {{"diff", path, other}, false},
        {{"diff", path, other, "--json"}, true},
        {{"section", path, "rebuild-image-size", "-o", dir.filePath("rebuilt.exe")}, false},
        {{"map", path}, false},
        {{"map", path, "--json"}, true},
        {{"strings", path}, false},
        {{"anomalies", path}, false},
        {{"anomalies", path, "--json"}, true},
        {{"disasm", path, "--rva", "2000", "--count", "4"}, false},
    };
    for (const auto& c : commands) {
        const std::string what = c.args.join(' ').toStdString();
        const CliRun r = RunCli(c.args);
        ASSERT_GE(r.exitCode, 0) << what;
        EXPECT_LE(r.exitCode, 1) << what << "\n" << r.err.toStdString();
        ASSERT_FALSE(r.outBytes.isEmpty()) << what;
        EXPECT_TRUE(IsUtf8(r.outBytes)) << what;
        EXPECT_EQ(FirstControl(r.out), QString()) << what;
        EXPECT_EQ(FirstControl(r.err), QString()) << what;
        for (const QString& line : r.out.split('\n'))
            EXPECT_FALSE(line.trimmed().startsWith("INJECTED")) << what;
        if (c.json) {
            QJsonParseError error{};
            QJsonDocument::fromJson(r.outBytes, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError)
                << what << ": " << error.errorString().toStdString();
        }
    }
    // The names are shown, escaped, not dropped.
    const CliRun list = RunCli({"resources", path, "list"});
    EXPECT_TRUE(list.out.contains(QStringLiteral("\\nINJECTED\\tcell\\x1b]0;title\\x07\u00e9")))
        << list.out.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("s\\ud800b\\udc00\U0001F600\\udbff")))
        << list.out.toStdString();
    const CliRun sections = RunCli({"dump", path, "--node", "Section Headers [x]"});
    EXPECT_TRUE(sections.out.contains(QStringLiteral("\\x1b[2J\u00c3\\x9b\\n")))
        << sections.out.toStdString();
}

TEST(ShownText, EscapesControlsAndLoneSurrogatesOnly) {
    const struct {
        QString text, shown;
    } cases[] = {
        {QStringLiteral("plain .text"), QStringLiteral("plain .text")},
        {QStringLiteral("C:\\path\\a.pdb"), QStringLiteral("C:\\path\\a.pdb")},
        {QStringLiteral("a\nb\rc\td"), QStringLiteral("a\\nb\\rc\\td")},
        {QString(QChar(0)) + QChar(0x1B) + QChar(0x7F) + QChar(0x85) + QChar(0x9F),
         QStringLiteral("\\x00\\x1b\\x7f\\x85\\x9f")},
        {QStringLiteral("\u00e9\u00a0\u20ac"), QStringLiteral("\u00e9\u00a0\u20ac")},
        {QString(QChar(0xD800)) + "x", QStringLiteral("\\ud800x")},
        {"x" + QString(QChar(0xDFFF)), QStringLiteral("x\\udfff")},
        {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownText(c.text), c.shown) << c.text.toStdString();
}

} // namespace
