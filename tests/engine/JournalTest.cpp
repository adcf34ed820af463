// The edit journal: every kind of edit undone and redone byte for byte, the
// grouping of writes into steps, the modified flag and the history limit.
#include "engine/Journal.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "engine/Imports.h"
#include "engine/Layout.h"
#include "support/DirectoryImages.h"
#include "support/SectionImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace vorlith;

namespace {

// Copies the current buffer, for exact comparison against earlier states.
std::vector<uint8_t> Bytes(const PeFile& pe) {
    return {pe.GetBuffer(), pe.GetBuffer() + pe.GetSize()};
}

void Load(PeFile& pe, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size())));
}

// Three sections, the last holding the relocations, and a wrong image size.
std::vector<uint8_t> ThreeSections(bool pe64) {
    sectiontest::Image im;
    im.pe64 = pe64;
    im.sections = {{".text", 0x180, 0x1000, 0x200, 0x400},
                   {".data", 0x200, 0x2000, 0x200, 0x600},
                   {".reloc", 0x10, 0x3000, 0x200, 0x800}};
    // Directory 5 is the base relocation table, placed at .reloc's RVA. The wrong SizeOfImage
    // gives RebuildImageSize something to change.
    im.directoryRva[5] = 0x3000;
    im.directorySize[5] = 0x10;
    im.sizeOfImage = 0x9999;
    return sectiontest::Build(im);
}

test::BuiltImports BuiltThreeModules(bool pe64) {
    return test::BuildImports({{"A.dll", {{"a1", 1}}}, {"B.dll", {{"b1", 2}}}, {"C.dll", {{"c1", 3}}}}, pe64);
}

std::vector<uint8_t> Imports(bool pe64) {
    return BuiltThreeModules(pe64).image;
}

// Builds the image again only to learn where A.dll's name lies. This needs BuildImports to produce
// the same layout on every call.
Pos ModuleName(bool pe64) {
    return BuiltThreeModules(pe64).moduleNames[0];
}

struct EditCase {
    std::string name;
    // The image is built per flavour, so one case covers both PE32 and PE32+.
    std::function<std::vector<uint8_t>(bool pe64)> image;
    std::function<bool(PeFile&)> edit;
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const EditCase& c) {
    return os << c.name;
}

const std::vector<EditCase>& EditCases() {
    // A function-local static builds the table once, and it outlives the references that ValuesIn
    // takes.
    static const std::vector<EditCase> cases = {
        {"FieldWrite", ThreeSections,
         [](PeFile& pe) {
             return WriteValue(pe, GetFileHeader(pe), FileHeaderDesc, "TimeDateStamp", 0x12345678);
         }},
        {"Fill", ThreeSections, [](PeFile& pe) { return pe.FillBuffer(0x400, 0xAB, 0x100); }},
        {"BlockMovedOntoItself", ThreeSections,
         [](PeFile& pe) { return pe.WriteBuffer(0x400, pe.GetBuffer() + 0x500, 0x300); }},
        {"NameInPlace", Imports,
         [](PeFile& pe) {
             const Pos name = ModuleName(IsPe64(pe));
             // Z.dll is written over A.dll within the room the old name already has.
             return WriteNameInPlace(pe, name, u"Z.dll", GetNameRoom(pe, name, kNameRoomCap)).has_value();
         }},
        {"TypingRun", ThreeSections,
         [](PeFile& pe) {
             bool ok = true;
             for (uint64_t i = 0; i < 8; ++i) {
                 // Each byte is its own step, given merge key 1 + i. setNextMergeKey(2 + i) is the
                 // key the following byte brings, so the eight writes chain into one.
                 EditStep s(pe, "Typing", 1 + i);
                 const uint8_t b = uint8_t(0xC0 + i);
                 ok = ok && pe.WriteBuffer(0x410 + i, &b, 1);
                 s.setNextMergeKey(2 + i);
             }
             return ok;
         }},
        {"DeleteImportDescriptor", Imports, [](PeFile& pe) { return DeleteImportDescriptor(pe, 0); }},
        {"SwapImportDescriptors", Imports, [](PeFile& pe) { return SwapImportDescriptors(pe, 0, 2); }},
        {"RebuildImageSize", ThreeSections, [](PeFile& pe) { return RebuildImageSize(pe).ok(); }},
        {"RebuildPeHeader", ThreeSections, [](PeFile& pe) { return RebuildPeHeader(pe).ok(); }},
        {"RealignFile", ThreeSections, [](PeFile& pe) { return RealignFile(pe, 0x1000).ok(); }},
        {"AddSectionHeader", ThreeSections, [](PeFile& pe) { return AddSectionHeader(pe).ok(); }},
        {"AddSection", ThreeSections, [](PeFile& pe) { return AddSection(pe, 0x300).ok(); }},
        {"DeleteSectionHeader", ThreeSections, [](PeFile& pe) { return DeleteSectionHeader(pe, 1).ok(); }},
        {"DeleteSectionInTheMiddle", ThreeSections, [](PeFile& pe) { return DeleteSection(pe, 1).ok(); }},
        {"DeleteLastSection", ThreeSections, [](PeFile& pe) { return DeleteSection(pe, 2).ok(); }},
        {"RemoveRelocSection", ThreeSections, [](PeFile& pe) { return RemoveRelocSection(pe).ok(); }},
        {"SeveralCommandsInOneStep", ThreeSections,
         [](PeFile& pe) {
             // Three commands inside one step must be undone and redone together.
             return RemoveRelocSection(pe).ok() && RealignFile(pe, 0x200).ok() && RebuildPeHeader(pe).ok();
         }},
    };
    return cases;
}

class EveryEdit : public ::testing::TestWithParam<std::tuple<EditCase, bool>> {};

TEST_P(EveryEdit, IsUndoneAndRedoneByteForByte) {
    const auto& [c, pe64] = GetParam();
    PeFile pe;
    Load(pe, c.image(pe64));
    const std::vector<uint8_t> before = Bytes(pe);
    {
        EditStep step(pe, c.name);
        // The step closes before the checks, so they see exactly one finished step.
        ASSERT_TRUE(c.edit(pe));
    }
    const std::vector<uint8_t> after = Bytes(pe);
    // An edit that changed nothing would make the undo and redo checks pass without proving
    // anything.
    ASSERT_NE(after, before);
    EXPECT_TRUE(pe.IsModified());
    EXPECT_EQ(pe.GetJournal().UndoCount(), 1u);
    EXPECT_EQ(pe.GetJournal().UndoName(), c.name);
    // A second round shows that a redone step can be undone again with the same exact bytes.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(pe.Undo());
        EXPECT_EQ(Bytes(pe), before) << "round " << round;
        EXPECT_FALSE(pe.IsModified());
        // The opening state is the start of the history, so there is nothing further to undo.
        EXPECT_FALSE(pe.Undo()) << "undo reached past the open";
        ASSERT_TRUE(pe.Redo());
        EXPECT_EQ(Bytes(pe), after) << "round " << round;
        EXPECT_TRUE(pe.IsModified());
        EXPECT_FALSE(pe.Redo());
    }
}

// Names each instance after its case and flavour, such as FieldWrite_Pe64.
INSTANTIATE_TEST_SUITE_P(Table, EveryEdit,
                         ::testing::Combine(::testing::ValuesIn(EditCases()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) ? "_Pe64" : "_Pe32");
                         });

TEST(Journal, FailedLayoutOperationLeavesNothingToUndo) {
    PeFile pe;
    Load(pe, ThreeSections(false));
    {
        EditStep step(pe, "Delete Section");
        // Index 7 is out of range for three sections and alignment 0 is refused. A step that made
        // no write leaves no history behind.
        EXPECT_FALSE(DeleteSection(pe, 7).ok());
        EXPECT_FALSE(RealignFile(pe, 0).ok());
    }
    EXPECT_FALSE(pe.GetJournal().CanUndo());
    EXPECT_FALSE(pe.IsModified());
}

TEST(Journal, WritesOutsideAStepAreStepsOfTheirOwnAndStepsNest) {
    PeFile pe;
    Load(pe, ThreeSections(false));
    // Each write outside a step becomes its own step named "Edit".
    ASSERT_TRUE(pe.FillBuffer(0x400, 1, 4));
    ASSERT_TRUE(pe.FillBuffer(0x404, 2, 4));
    {
        EditStep outer(pe, "Outer");
        // The inner step joins the outer one: three steps in all, the last named "Outer".
        EditStep inner(pe, "Inner");
        ASSERT_TRUE(pe.FillBuffer(0x408, 3, 4));
    }
    const Journal& j = pe.GetJournal();
    EXPECT_EQ(j.UndoCount(), 3u);
    EXPECT_EQ(j.UndoName(), "Outer");
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(j.UndoName(), "Edit");
}

TEST(Journal, TypingIsOneStepUntilTheCaretJumpsOrAnotherCommandComes) {
    PeFile pe;
    Load(pe, ThreeSections(false));
    const std::vector<uint8_t> opened = Bytes(pe);
    // The key for position `at` is at + 1, and the key handed to the next step is at + 2. Typing
    // at 0x400 asks for 0x402, which typing at 0x401 brings, so the two merge.
    auto type = [&](Pos at, uint8_t b) {
        EditStep s(pe, "Typing", at + 1);
        ASSERT_TRUE(pe.WriteBuffer(at, &b, 1));
        s.setNextMergeKey(at + 2);
    };
    const Journal& j = pe.GetJournal();
    type(0x400, 1);
    type(0x401, 2);
    type(0x402, 3);
    EXPECT_EQ(j.UndoCount(), 1u);
    // 0x500 brings key 0x501, not the expected 0x403, so a new step starts.
    type(0x500, 4); // the caret jumped
    EXPECT_EQ(j.UndoCount(), 2u);
    ASSERT_TRUE(pe.FillBuffer(0x600, 9, 1)); // another command
    // This key (0x502) matches what the previous typing asked for, but the fill in between ends
    // the merge.
    type(0x501, 5);
    EXPECT_EQ(j.UndoCount(), 4u);
    // A save also ends merging, even though 0x502 brings the expected key 0x503.
    pe.SetModified(false); // a save
    type(0x502, 6);
    EXPECT_EQ(j.UndoCount(), 5u);
    // Undoing everything, including the merged runs, returns to the opened bytes.
    while (pe.Undo()) {
    }
    EXPECT_EQ(Bytes(pe), opened);
}

TEST(Journal, ModifiedFlagFollowsTheHistoryAcrossSaves) {
    PeFile pe;
    Load(pe, ThreeSections(false));
    EXPECT_FALSE(pe.IsModified());
    ASSERT_TRUE(pe.FillBuffer(0x400, 1, 1));
    EXPECT_TRUE(pe.IsModified());
    pe.SetModified(false); // saved here
    EXPECT_FALSE(pe.IsModified());
    ASSERT_TRUE(pe.FillBuffer(0x401, 2, 1));
    EXPECT_TRUE(pe.IsModified());
    ASSERT_TRUE(pe.Undo());
    EXPECT_FALSE(pe.IsModified()) << "back at the saved state";
    ASSERT_TRUE(pe.Undo());
    EXPECT_TRUE(pe.IsModified()) << "before the saved state";
    ASSERT_TRUE(pe.Redo());
    EXPECT_FALSE(pe.IsModified());
    // A new edit after an undo drops the redo steps, the saved state with them.
    ASSERT_TRUE(pe.Undo());
    ASSERT_TRUE(pe.FillBuffer(0x402, 3, 1));
    ASSERT_TRUE(pe.Undo());
    EXPECT_TRUE(pe.IsModified());
    // The saved state is out of reach after the new edit: either Redo fails or the state it
    // reaches counts as modified.
    EXPECT_FALSE(pe.Redo() && !pe.IsModified());
}

TEST(Journal, HistoryLimitDropsTheOldestStepsAndSaysSo) {
    PeFile pe;
    Load(pe, ThreeSections(false));
    Journal& j = pe.GetJournal();
    // Each 0x200-byte fill needs room in a 4096-byte history, so twenty of them force the oldest
    // steps out.
    j.SetLimit(4096);
    std::vector<std::vector<uint8_t>> states{Bytes(pe)};
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pe.FillBuffer(0x400 + 16 * i, uint8_t(i + 1), 0x200));
        states.push_back(Bytes(pe));
    }
    EXPECT_LE(j.HistoryBytes(), j.Limit());
    EXPECT_GT(j.DroppedSteps(), 0u);
    // Every one of the 20 steps is either still undoable or counted as dropped.
    EXPECT_EQ(j.UndoCount() + j.DroppedSteps(), 20u);
    size_t state = states.size() - 1;
    while (pe.Undo())
        EXPECT_EQ(Bytes(pe), states[--state]);
    // Undo stops at the state reached after the dropped steps.
    EXPECT_EQ(state, j.DroppedSteps());
    EXPECT_TRUE(pe.IsModified()) << "the open state is out of reach";

    // A step larger than the whole history cannot be undone, nor anything before it.
    ASSERT_TRUE(pe.Redo());
    // Half the file is less than the realign step needs, so that step clears the whole history,
    // undo and redo alike.
    j.SetLimit(pe.GetSize() / 2);
    const uint64_t dropped = j.DroppedSteps();
    ASSERT_TRUE(RealignFile(pe, 0x1000).ok());
    EXPECT_FALSE(j.CanUndo());
    EXPECT_FALSE(j.CanRedo());
    EXPECT_GT(j.DroppedSteps(), dropped);
    EXPECT_EQ(j.HistoryBytes(), 0u);
    EXPECT_TRUE(pe.IsModified());
}

TEST(Journal, ChangedSinceSavedHoldsEveryChangeOrSaysItCannot) {
    PeFile pe;
    Load(pe, ThreeSections(false));
    Journal& j = pe.GetJournal();
    std::vector<Journal::Range> ranges;
    // Reduces ranges to (position, size) pairs so they can be compared against a literal.
    const auto pairs = [&ranges] {
        std::vector<std::pair<Pos, uint64_t>> out;
        for (const Journal::Range& r : ranges)
            out.emplace_back(r.at, r.size);
        return out;
    };
    ASSERT_TRUE(j.ChangedSinceSaved(ranges));
    EXPECT_TRUE(ranges.empty());
    ASSERT_TRUE(pe.FillBuffer(0x400, 1, 0x10));
    {
        EditStep step(pe, "Two");
        ASSERT_TRUE(pe.FillBuffer(0x600, 2, 4));
        ASSERT_TRUE(pe.FillBuffer(0x700, 3, 1));
    }
    ASSERT_TRUE(pe.FillBuffer(0x800, 4, 8));
    // The undone 0x800 fill is no longer reported as a change.
    ASSERT_TRUE(pe.Undo()); // what was taken back is as saved again
    ASSERT_TRUE(j.ChangedSinceSaved(ranges));
    // Each write of the "Two" step is listed as a range of its own.
    EXPECT_EQ(pairs(), (std::vector<std::pair<Pos, uint64_t>>{{0x400, 0x10}, {0x600, 4}, {0x700, 1}}));

    // A resized image says so; a history that lost its oldest steps cannot say.
    ASSERT_TRUE(RealignFile(pe, 0x1000).ok());
    ASSERT_TRUE(j.ChangedSinceSaved(ranges));
    // A range with size kNowhere stands for the change in the image's size.
    EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(),
                            [](const Journal::Range& r) { return r.size == kNowhere; }));
    PeFile trimmed;
    Load(trimmed, ThreeSections(false));
    // Two 0xC0-byte fills total 0x180, more than the 0x100 limit, so the first one is dropped and
    // the changes can no longer be listed.
    trimmed.GetJournal().SetLimit(0x100);
    ASSERT_TRUE(trimmed.FillBuffer(0x400, 1, 0xC0));
    ASSERT_TRUE(trimmed.FillBuffer(0x500, 1, 0xC0));
    EXPECT_FALSE(trimmed.GetJournal().ChangedSinceSaved(ranges));
}

TEST(Journal, ShortenedImageIsHandedOverAtItsNewSize) {
    // A scratch file produces a shortened buffer, which Detach hands over to pe.
    PeFile scratch;
    Load(scratch, ThreeSections(false));
    const uint32_t size = scratch.GetSize();
    ASSERT_TRUE(DeleteSection(scratch, 2).ok());
    const uint32_t shortened = scratch.GetSize();
    ASSERT_LT(shortened, size);
    PeFile pe;
    Load(pe, ThreeSections(false));
    // ReplaceBuffer is itself an undoable step, and undoing it restores the old size.
    ASSERT_TRUE(pe.ReplaceBuffer(scratch.Detach()));
    EXPECT_EQ(pe.GetSize(), shortened);
    ASSERT_TRUE(pe.Undo());
    EXPECT_EQ(pe.GetSize(), size);
}

TEST(Journal, ListenerHearsStepsUndoRedoAndSaves) {
    PeFile pe;
    Load(pe, ThreeSections(false));
    int calls = 0;
    // Counts notifications: one per finished step, undo, redo and save.
    pe.GetJournal().SetListener([&] { ++calls; });
    {
        EditStep step(pe, "Two writes");
        ASSERT_TRUE(pe.FillBuffer(0x400, 1, 1));
        ASSERT_TRUE(pe.FillBuffer(0x401, 1, 1));
        EXPECT_EQ(calls, 0) << "not before the step ends";
    }
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(pe.Undo());
    ASSERT_TRUE(pe.Redo());
    pe.SetModified(false);
    // The ended step, the undo, the redo and the save make 4 calls.
    EXPECT_EQ(calls, 4);
}

} // namespace
