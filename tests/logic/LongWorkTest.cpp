// Long work handed to a runner: the rebuilder's steps and the section page's
// additions give the same image whether they run in place or on another
// thread, and a step that fails there changes nothing.
#include "editors/SectionHeaderPage.h"
#include "engine/Journal.h"
#include "kit/LongWork.h"
#include "logic/PageSupport.h"
#include "tools/RebuilderPage.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <thread>

using namespace vorlith;
using namespace vorlith::test;

namespace {

// Runs every piece of work on a thread of its own, as the window does, and
// notes what it was called.
class ThreadRunner {
  public:
    // Installs a runner that notes each label and runs the work on a new thread, joining it before
    // returning, so callers still find the work finished when the call returns.
    ThreadRunner() {
        SetLongWorkRunner([this](const QString& label, const std::function<void()>& work) {
            labels << label;
            std::thread(work).join();
        });
    }
    // Clearing the runner returns later work to running in place; otherwise later tests would call
    // a lambda that points at this destroyed object.
    ~ThreadRunner() { SetLongWorkRunner({}); }
    QStringList labels;
};

// Copies the whole current buffer, so images can be compared byte for byte after the page and
// runner are gone.
std::vector<uint8_t> Bytes(const PeFile& pe) {
    return std::vector<uint8_t>(pe.GetBuffer(), pe.GetBuffer() + pe.GetSize());
}

struct Outcome {
    QStringList lines;
    std::vector<uint8_t> bytes;
    bool modified = false;
};

// Runs the rebuilder with relocations removed, realignment at alignment index 0 and a rebuilt
// header, either in place or through a ThreadRunner made before the page.
Outcome Rebuild(const char* fixture, bool onThread) {
    std::unique_ptr<ThreadRunner> runner;
    if (onThread) runner = std::make_unique<ThreadRunner>();
    PeFile pe;
    EXPECT_TRUE(AttachBytes(pe, FixtureBytes(QLatin1String(fixture))));
    RebuilderPage page(pe);
    page.removeReloc = true;
    page.realign = true;
    page.alignmentIndex = 0;
    page.rebuildHeader = true;
    Outcome o;
    o.lines = page.rebuild();
    o.bytes = Bytes(pe);
    o.modified = pe.IsModified();
    // On the thread path, no label would mean the rebuild never went through the runner, and the
    // comparison in the test would prove nothing.
    if (runner) {
        EXPECT_FALSE(runner->labels.isEmpty());
    }
    return o;
}

} // namespace

TEST(LongWork, RebuilderGivesTheSameImageOnAnotherThread) {
    for (const char* fixture : {"layout-hello32.exe", "layout-hello64.exe", "lib64.dll"}) {
        const Outcome inPlace = Rebuild(fixture, false);
        const Outcome elsewhere = Rebuild(fixture, true);
        // The log lines, the bytes and the modified flag must all match, so the thread path can
        // differ in none of them.
        EXPECT_EQ(elsewhere.lines, inPlace.lines) << fixture;
        EXPECT_EQ(elsewhere.bytes, inPlace.bytes) << fixture;
        EXPECT_EQ(elsewhere.modified, inPlace.modified) << fixture;
    }
}

TEST(LongWork, AddedSectionIsTheSameOnAnotherThread) {
    auto add = [](bool onThread) {
        std::unique_ptr<ThreadRunner> runner;
        if (onThread) runner = std::make_unique<ThreadRunner>();
        PeFile pe;
        EXPECT_TRUE(AttachBytes(pe, FixtureBytes(QStringLiteral("hello64.exe"))));
        SectionHeaderPage page(pe);
        QString why;
        EXPECT_TRUE(page.addSection(QStringLiteral("3000"), &why)) << why.toStdString();
        EXPECT_TRUE(pe.IsModified());
        return Bytes(pe);
    };
    // Each call loads the fixture afresh, so any difference in bytes comes only from where the
    // addition ran.
    EXPECT_EQ(add(true), add(false));
}

TEST(LongWork, FailedOperationElsewhereChangesNothing) {
    ThreadRunner runner;
    PeFile pe;
    const std::vector<uint8_t> before = FixtureBytes(QStringLiteral("hello64.exe"));
    ASSERT_TRUE(AttachBytes(pe, before));
    // The work changes the PeFile it is handed and then reports failure; the checks below require
    // pe to keep its original bytes and stay unmodified.
    const Status st = RunLongLayoutOperation(pe, QStringLiteral("Failing..."), [](PeFile& copy) {
        EXPECT_TRUE(copy.FillBuffer(0x200, 0xCC, 0x10)); // a change the failure must not let through
        return Status::Failed("refused on purpose");
    });
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message(), "refused on purpose");
    EXPECT_EQ(Bytes(pe), before);
    EXPECT_FALSE(pe.IsModified());
    // Exactly one label shows the failing work still went through the runner.
    EXPECT_EQ(runner.labels, QStringList{QStringLiteral("Failing...")});
}

namespace {

TEST(LongWork, WorkOnAnotherThreadIsOneStepToUndo) {
    ThreadRunner runner;
    PeFile pe;
    const std::vector<uint8_t> before = FixtureBytes(QStringLiteral("layout-hello64.exe"));
    ASSERT_TRUE(AttachBytes(pe, before));
    RebuilderPage page(pe);
    page.removeReloc = true;
    page.realign = true;
    page.rebuildHeader = true;
    page.rebuild();
    const std::vector<uint8_t> after = Bytes(pe);
    ASSERT_NE(after, before);
    // The threaded rebuild must be a single journal entry named Rebuild: one Undo restores the
    // original bytes and clears the modified flag, and Redo brings the rebuilt bytes back.
    EXPECT_EQ(pe.GetJournal().UndoCount(), 1u);
    EXPECT_EQ(pe.GetJournal().UndoName(), "Rebuild");
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(Bytes(pe), before);
    EXPECT_FALSE(pe.IsModified());
    ASSERT_TRUE(pe.Redo());
    EXPECT_EQ(Bytes(pe), after);
}

} // namespace
