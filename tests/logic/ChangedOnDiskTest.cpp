// A mapped file shortened underneath: every page still reads (the lost bytes
// as zeros), and the command line says so and fails.
#include "PageSupport.h"
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

using namespace vorlith;
using namespace vorlith::test;

namespace {

TEST(ChangedOnDisk, ShortenedFileReadsEveryPageAndFailsTheCommand) {
    // A real image with many structures, made large enough to be mapped.
    for (const char* name : {"lib64.dll", "resources64.exe"}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(FixturePath(QString::fromLatin1(name)), path));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(qint64(kMapFromSize)));
        }
        const uint64_t changes = MappedFileChanges();
        {
            PeFile pe;
            ASSERT_TRUE(cli::OpenImage(path, pe));
            ASSERT_TRUE(pe.IsMapped());
            const NodeTree tree = BuildNodeTree(pe, QFileInfo(path).fileName());
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 0x200), 0);
            for (const Node& node : tree) {
                std::unique_ptr<Page> page(CreatePage(node, pe, path));
                if (page) page->dump();
            }
            EXPECT_TRUE(pe.ChangedOnDisk()) << name;
        }
        EXPECT_EQ(cli::CheckFilesUnchanged(cli::kExitOk, changes), cli::kExitFailed) << name;
        EXPECT_EQ(cli::CheckFilesUnchanged(cli::kExitOk, MappedFileChanges()), cli::kExitOk) << name;
    }
}

} // namespace
