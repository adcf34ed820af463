// Field keys over every page of real and synthetic images: a page lists each
// key once, and every key it lists reaches its field through setField.
#include "PageSupport.h"
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "support/OtherDirectoryImages.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <memory>

using namespace vorlith;
using namespace vorlith::test;

namespace {

struct Image {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Image> Images() {
    std::vector<uint8_t> rich = DataImage().setLfanew(0x100).build();
    AddRichHeader(rich, {{0x10000, 1}});
    return {{"dirs32.exe", FixtureBytes("dirs32.exe")},
            {"dirs64.exe", FixtureBytes("dirs64.exe")},
            {"lib64.dll", FixtureBytes("lib64.dll")},
            {"shapes.exe", FixtureBytes("shapes.exe")},
            {"signed32.exe", FixtureBytes("signed32.exe")},
            {"resources32.exe", FixtureBytes("resources32.exe")},
            {"bound.exe", BuildBoundImports({{"KERNEL32.dll", 1, {{"NTDLL.DLL", 2}}}})},
            {"rich.exe", rich}};
}

// A key is an identifier, with "[K]" for an item of a list and a prefix for
// what the page holds many of ("TypeDef[3].", "0.", "#Strings.").
bool KeyLooksRight(const QString& key) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d+\\.|[A-Za-z]+\\[\\d+\\]\\.|#?[^.]*\\.)?[A-Za-z_][A-Za-z0-9_]*(\\[\\d+\\])?$"));
    return form.match(key).hasMatch();
}

TEST(FieldKeys, UniquePerPageAndEachReachesItsField) {
    int listed = 0;
    for (const Image& image : Images()) {
        PeFile pe;
        ASSERT_TRUE(AttachBytes(pe, image.bytes)) << image.name;
        for (const Node& node : BuildNodeTree(pe, image.name)) {
            SCOPED_TRACE(std::string(image.name) + " / " + node.caption.toStdString());
            std::unique_ptr<Page> page = CreatePage(node, pe, QStringLiteral("/x/a.exe"));
            if (!page) continue;
            QList<FieldEntry> fields;
            page->listFields([&](const FieldEntry& f) { fields << f; });
            QSet<QString> keys;
            for (const FieldEntry& f : fields) {
                EXPECT_FALSE(keys.contains(f.key)) << f.key.toStdString();
                keys.insert(f.key);
                EXPECT_TRUE(KeyLooksRight(f.key)) << f.key.toStdString();
            }
            // Typing a field's shown value back is found and changes
            // nothing; a field that cannot take it says why, never that
            // there is no such field.
            const std::vector<uint8_t> before(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
            for (const FieldEntry& f : fields) {
                QString why;
                if (!page->setField(f.key, f.value, &why)) {
                    EXPECT_FALSE(why.contains(QStringLiteral("no field"))) << f.key.toStdString();
                    EXPECT_FALSE(why.contains(QStringLiteral("expected"))) << f.key.toStdString();
                    EXPECT_FALSE(why.contains(QStringLiteral("labels"))) << f.key.toStdString();
                }
            }
            EXPECT_EQ(std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()), before);
            listed += int(fields.size());
        }
    }
    EXPECT_GT(listed, 1000);
}

} // namespace
