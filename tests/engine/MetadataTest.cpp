/*
 * Builds small .NET images from a DotNetImagePlan and checks that the metadata readers find the
 * same positions, sizes and counts that the builder reports. The readers cover the root, streams
 * and tables header; index widths and table addresses; coded-index decoding; the #Strings heap;
 * and 7-bit integers. Load attaches a byte vector to a PeFile, and Build goes from plan to image
 * to a loaded PeFile, returning the image so its recorded positions serve as expected values. The
 * MetadataDamage tests feed in cut, misdirected or oversized metadata and expect kNowhere, zero,
 * false or a position that reads fail at.
 */
#include "engine/Metadata.h"
#include "engine/Fields.h"
#include "engine/Headers.h"
#include "support/DotNetImageBuilder.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace vorlith;
using vorlith::test::BuildDotNetImage;
using vorlith::test::DotNetImage;
using vorlith::test::DotNetImagePlan;
using vorlith::test::LayStatedRows;
using vorlith::test::PointerTablesLayout;
using vorlith::test::StatedTable;

namespace {

// Wraps the bytes in an ImageBuffer made by ImageBuffer::Copy and returns whether Attach accepted
// them, so callers can edit or cut a vector before loading it.
bool Load(PeFile& pe, const std::vector<uint8_t>& bytes) {
    return pe.Attach(ImageBuffer::Copy(bytes.data(), bytes.size()));
}

// A failed attach is recorded with EXPECT rather than ASSERT, so the test still gets the image
// back and keeps going; its builder positions remain usable as expected values.
DotNetImage Build(const DotNetImagePlan& plan, PeFile& pe) {
    DotNetImage img = BuildDotNetImage(plan);
    EXPECT_TRUE(Load(pe, img.bytes));
    return img;
}


} // namespace

TEST(MetadataModel, LocatesRootStreamsAndTablesHeader) {
    PeFile pe;
    DotNetImagePlan plan;
    plan.rowCounts = {{kModuleTable, 1}};
    plan.rows.assign(10, 0);
    DotNetImage img = Build(plan, pe);
    EXPECT_EQ(GetCliHeader(pe), Pos(img.cliHeader));
    EXPECT_EQ(GetMetaDataRoot(pe), Pos(img.root));
    EXPECT_EQ(GetStreamHeaders(pe), Pos(img.streamHeaders));
    // The plan's default streams are the tables stream and #Strings, so the count is 2.
    EXPECT_EQ(GetNumberOfStreams(pe), uint16_t(2));
    EXPECT_EQ(GetTablesHeader(pe), Pos(img.tablesHeader));
    EXPECT_EQ(GetTablesData(pe), Pos(img.tablesData));
    // The first header, for "#~", takes 12 bytes: an 8-byte offset and size, then "#~\0" padded to
    // 4. The #Strings header therefore starts 12 bytes in.
    EXPECT_EQ(FindStream(pe, "#Strings"), Pos(img.streamHeaders + 12));
    EXPECT_EQ(FindStream(pe, "#strings"), kNowhere) << "names compare case-sensitively";
    // A name that is only a prefix of a real stream name must not match.
    EXPECT_EQ(FindStream(pe, "#"), kNowhere);
    // The default plan sets no resources entry in the CLI header, so there is nothing to locate.
    EXPECT_EQ(GetDotNetResources(pe), kNowhere);
    Pos start = 0;
    uint32_t size = 0;
    // start and size are out-parameters, filled only when the stream is found.
    ASSERT_TRUE(GetStreamRange(pe, "#Strings", start, size));
    EXPECT_EQ(start, Pos(img.strings));
    EXPECT_EQ(size, 4u);
    // The plan has no #Blob stream, so the lookup reports failure.
    EXPECT_FALSE(GetStreamRange(pe, "#Blob", start, size));
}

TEST(MetadataModel, DescriptorsHaveTheirSizes) {
    PeFile pe;
    DotNetImage img = Build(DotNetImagePlan{}, pe);
    // The CLI header has a fixed size of 72 bytes, and the tables header is 24 bytes.
    EXPECT_EQ(GetStructSize(pe, img.cliHeader, CliHeaderDesc), 72u);
    EXPECT_EQ(GetStructSize(pe, img.tablesHeader, TablesHeaderDesc), 24u);
    // "v4.0.30319" takes 12 bytes.
    EXPECT_EQ(GetStructSize(pe, img.root, MetaDataRootDesc), 32u);
    // A stream header is 8 bytes plus its name with terminator, padded to 4. For "#~\0" that is 8
    // + 4 = 12, and for "#Strings\0" (9 bytes, padded to 12) it is 8 + 12 = 20.
    EXPECT_EQ(GetStructSize(pe, img.streamHeaders, StreamHeaderDesc), 12u);      // "#~"
    EXPECT_EQ(GetStructSize(pe, img.streamHeaders + 12, StreamHeaderDesc), 20u); // "#Strings"
}

// For each listed table number, checks both its name and its column names in descriptor order.
TEST(MetadataModel, TableSlots) {
    struct Slot {
        int table;
        const char* name;
        std::vector<std::string> columns;
    };
    const Slot slots[] = {
        {0, "Module", {"Generation", "Name", "Mvid", "EncId", "EncBaseId"}},
        {3, "FieldPtr", {"Field"}},
        {5, "MethodPtr", {"Method"}},
        {7, "ParamPtr", {"Param"}},
        {19, "EventPtr", {"Event"}},
        {22, "PropertyPtr", {"Property"}},
        {30, "ENCLog", {"Token", "FuncCode"}},
        {31, "ENCMap", {"Token"}},
        {41, "NestedClass", {"NestedClass", "EnclosingClass"}},
        // No "Kind": the published layout of GenericParam has four columns.
        {42, "GenericParam", {"Number", "Flags", "Owner", "Name"}},
        {43, "MethodSpec", {"Method", "Signature"}},
        {44, "GenericParamConstraint", {"GenericParam", "Constraint"}},
    };
    for (const Slot& slot : slots) {
        EXPECT_STREQ(GetMetaTableName(slot.table), slot.name);
        std::vector<std::string> columns;
        // Walks a descriptor until FT_END. The null check keeps the loop empty if a table has no
        // descriptor.
        for (StructDesc d = GetMetaTableDesc(slot.table); d && d->type != FT_END; ++d)
            columns.push_back(d->name);
        EXPECT_EQ(columns, slot.columns) << slot.name;
    }
    EXPECT_EQ(LAST_META_TABLE, 44);
    // Numbers outside 0..LAST_META_TABLE give null names, whether too high or negative.
    EXPECT_EQ(GetMetaTableName(45), nullptr);
    EXPECT_EQ(GetMetaTableName(-1), nullptr);
    // Every slot below kMetaTableSlots must have both a name and a descriptor, so lookups by table
    // number never return null inside that range.
    for (int t = 0; t < kMetaTableSlots; ++t) {
        EXPECT_NE(GetMetaTableName(t), nullptr) << t;
        EXPECT_NE(GetMetaTableDesc(t), nullptr) << t;
    }
}

// bits is the tables header's HeapOffsetSizes byte; the other fields are the expected index widths
// for the string, GUID and blob heaps.
struct HeapCase {
    uint8_t bits;
    uint32_t strings, guid, blob;
};
class HeapWidths : public ::testing::TestWithParam<HeapCase> {};

TEST_P(HeapWidths, FollowHeapOffsetSizes) {
    PeFile pe;
    DotNetImagePlan plan;
    plan.heapOffsetSizes = GetParam().bits;
    Build(plan, pe);
    // Bit 0 widens string indexes, bit 1 GUID indexes and bit 2 blob indexes, from 2 bytes to 4.
    // For example, 0x02 gives widths 2, 4 and 2.
    EXPECT_EQ(GetStringIndexSize(pe), GetParam().strings);
    EXPECT_EQ(GetGuidIndexSize(pe), GetParam().guid);
    EXPECT_EQ(GetBlobIndexSize(pe), GetParam().blob);
    // The general field-size path must agree with the dedicated width getters for heap-index field
    // types.
    EXPECT_EQ(GetFieldSize(pe, 0, FT_STRING_INDEX), GetParam().strings);
    EXPECT_EQ(GetFieldSize(pe, 0, FT_GUID_INDEX), GetParam().guid);
    EXPECT_EQ(GetFieldSize(pe, 0, FT_BLOB_INDEX), GetParam().blob);
}

// 0xF8 sets only bits above bit 2, so all three widths stay at 2.
INSTANTIATE_TEST_SUITE_P(Bits, HeapWidths,
                         ::testing::Values(HeapCase{0x00, 2, 2, 2}, HeapCase{0x07, 4, 4, 4},
                                           HeapCase{0x01, 4, 2, 2}, HeapCase{0x02, 2, 4, 2},
                                           HeapCase{0x04, 2, 2, 4}, HeapCase{0xF8, 2, 2, 2}));

TEST(MetadataModel, WidthsWithoutTablesHeader) {
    PeFile pe;
    DotNetImagePlan plan;
    plan.withTablesStream = false;
    Build(plan, pe);
    EXPECT_EQ(GetTablesHeader(pe), kNowhere);
    // With no tables header there is no HeapOffsetSizes byte to read, so heap widths come back as
    // 0.
    EXPECT_EQ(GetStringIndexSize(pe), 0u);
    EXPECT_EQ(GetBlobIndexSize(pe), 0u);
    // Table and coded indexes still get 2 bytes, because every row count reads as 0 without a
    // tables header.
    EXPECT_EQ(GetFieldSize(pe, 0, kTypeDefTable), 2u);
    EXPECT_EQ(GetFieldSize(pe, 0, FT_HASCUSTOMATTRIBUTE), 2u);
    EXPECT_EQ(GetTableAddress(pe, 0), kNowhere);
    EXPECT_EQ(GetRowCount(pe, 0), 0u);
}

// Gives one table `rows` rows and expects `width` for a field of type `code`. A code that is
// itself a table number stands for a plain index into that table.
struct IndexWidthCase {
    int code;  // the field's type code
    int table; // the table given `rows`
    uint32_t rows;
    uint32_t width;
};
class IndexWidths : public ::testing::TestWithParam<IndexWidthCase> {};

TEST_P(IndexWidths, FollowRowCounts) {
    PeFile pe;
    DotNetImagePlan plan;
    plan.rowCounts = {{GetParam().table, GetParam().rows}};
    Build(plan, pe);
    EXPECT_EQ(GetRowCount(pe, GetParam().table), GetParam().rows);
    // A plain index widens to 4 bytes once its table reaches 0x10000 rows. A coded index reserves
    // tag bits, so it widens at 2^(16 - tagBits) rows in any table it can name.
    EXPECT_EQ(GetFieldSize(pe, 0, GetParam().code), GetParam().width);
}

// Thresholds traced: TypeDefOrRef has 2 tag bits, giving a limit of 0x4000; MemberRefParent has 3,
// giving 0x2000; HasCustomAttribute has 5, giving 0x800; HasFieldMarshal and TypeOrMethodDef have
// 1, giving 0x8000. Rows in a table the field cannot name never widen it, as with Module under
// CustomAttributeType, MemberRef under TypeOrMethodDef, and MethodPtr rows under a Method index.
INSTANTIATE_TEST_SUITE_P(
    Rules, IndexWidths,
    ::testing::Values(IndexWidthCase{kFieldTable, kFieldTable, 0xFFFF, 2},
                      IndexWidthCase{kFieldTable, kFieldTable, 0x10000, 4},
                      IndexWidthCase{kMethodTable, kFieldTable, 0x10000, 2},
                      IndexWidthCase{FT_TYPEDEFORREF, kTypeRefTable, 0x3FFF, 2},
                      IndexWidthCase{FT_TYPEDEFORREF, kTypeRefTable, 0x4000, 4},
                      IndexWidthCase{FT_TYPEDEFORREF, kTypeSpecTable, 0x4000, 4},
                      IndexWidthCase{FT_RESOLUTIONSCOPE, kAssemblyRefTable, 0x4000, 4},
                      IndexWidthCase{FT_MEMBERREFPARENT, kTypeSpecTable, 0x1FFF, 2},
                      IndexWidthCase{FT_MEMBERREFPARENT, kTypeSpecTable, 0x2000, 4},
                      IndexWidthCase{FT_HASCUSTOMATTRIBUTE, kManifestResourceTable, 0x7FF, 2},
                      IndexWidthCase{FT_HASCUSTOMATTRIBUTE, kManifestResourceTable, 0x800, 4},
                      IndexWidthCase{FT_CUSTOMATTRIBUTETYPE, kMemberRefTable, 0x2000, 4},
                      IndexWidthCase{FT_CUSTOMATTRIBUTETYPE, kModuleTable, 0x10000, 2},
                      IndexWidthCase{FT_HASFIELDMARSHAL, kParamTable, 0x7FFF, 2},
                      IndexWidthCase{FT_HASFIELDMARSHAL, kParamTable, 0x8000, 4},
                      IndexWidthCase{FT_IMPLEMENTATION, kExportedTypeTable, 0x4000, 4},
                      IndexWidthCase{FT_HASCUSTOMATTRIBUTE, kGenericParamTable, 0x7FF, 2},
                      IndexWidthCase{FT_HASCUSTOMATTRIBUTE, kGenericParamTable, 0x800, 4},
                      IndexWidthCase{FT_HASCUSTOMATTRIBUTE, kGenericParamConstraintTable, 0x800, 4},
                      IndexWidthCase{FT_HASCUSTOMATTRIBUTE, kMethodSpecTable, 0x800, 4},
                      IndexWidthCase{FT_GENERICPARAM_INDEX, kGenericParamTable, 0xFFFF, 2},
                      IndexWidthCase{FT_GENERICPARAM_INDEX, kGenericParamTable, 0x10000, 4},
                      IndexWidthCase{FT_TYPEORMETHODDEF, kTypeDefTable, 0x7FFF, 2},
                      IndexWidthCase{FT_TYPEORMETHODDEF, kTypeDefTable, 0x8000, 4},
                      IndexWidthCase{FT_TYPEORMETHODDEF, kMethodTable, 0x8000, 4},
                      IndexWidthCase{FT_TYPEORMETHODDEF, kMemberRefTable, 0x8000, 2},
                      IndexWidthCase{FT_METHODDEFORREF, kMethodSpecTable, 0x8000, 2},
                      IndexWidthCase{kMethodTable, kMethodPtrTable, 0x10000, 2},
                      IndexWidthCase{kFieldPtrTable, kFieldPtrTable, 0x10000, 4}));

TEST(MetadataModel, TypeRefOf0x4000RowsWidensEveryTypeDefRow) {
    // Runs just below and at the 0x4000 TypeRef limit, where ResolutionScope and Extends go from 2
    // to 4 bytes.
    for (uint32_t typeRefs : {0x3FFFu, 0x4000u}) {
        PeFile pe;
        DotNetImagePlan plan;
        plan.rowCounts = {{kModuleTable, 1}, {kTypeRefTable, typeRefs}, {kTypeDefTable, 2}};
        DotNetImage img = Build(plan, pe);
        const uint32_t scope = typeRefs < 0x4000 ? 2 : 4;
        // The Module row is 10 bytes (five 2-byte columns), and each TypeRef row is scope + 2 + 2.
        // For 0x3FFF TypeRefs, TypeDef starts at tablesData + 10 + 0x3FFF * 6.
        const Pos typeDefs = img.tablesData + 10 + uint64_t(typeRefs) * (scope + 4);
        EXPECT_EQ(GetTableAddress(pe, kTypeDefTable), typeDefs);
        // A TypeDef row is Flags (4), two 2-byte string indexes, FieldList and MethodList (2 each)
        // and Extends. Extends follows the same TypeRef count, so the row is 12 + scope.
        EXPECT_EQ(GetStructSize(pe, typeDefs, GetMetaTableDesc(kTypeDefTable)), 12u + scope);
    }
}

TEST(MetadataModel, TableAddressesFollowOneAnother) {
    PeFile pe;
    DotNetImagePlan plan;
    plan.rowCounts = {{kModuleTable, 1},      {kTypeRefTable, 2},
                      {kFieldPtrTable, 7},    {kFieldTable, 3},
                      {kNestedClassTable, 1}, {kGenericParamTable, 4},
                      {kMethodSpecTable, 2},  {kGenericParamConstraintTable, 1}};
    // Bit 0 makes string indexes 4 bytes, which enlarges every row with a Name column.
    plan.heapOffsetSizes = 0x01;
    DotNetImage img = Build(plan, pe);
    const Pos data = img.tablesData;
    EXPECT_EQ(GetTableAddress(pe, kModuleTable), data);
    // The Module row is 2 + 4 + 2 + 2 + 2 = 12. A TypeRef row is 2 + 4 + 4 = 10, a FieldPtr row is
    // 2, and a Field row is 2 + 4 + 2 = 8. Tables follow one another in table-number order, and
    // empty ones take no space.
    EXPECT_EQ(GetTableAddress(pe, kTypeRefTable), data + 12);
    EXPECT_EQ(GetTableAddress(pe, kFieldPtrTable), data + 12 + 2 * 10);
    EXPECT_EQ(GetTableAddress(pe, kFieldTable), data + 12 + 2 * 10 + 7 * 2);
    EXPECT_EQ(GetTableAddress(pe, kNestedClassTable), data + 12 + 2 * 10 + 7 * 2 + 3 * 8);
    // One NestedClass row takes 4 bytes. A GenericParam row is 2 + 2 + 2 + 4 = 10, and a
    // MethodSpec row is 2 + 2 = 4.
    EXPECT_EQ(GetTableAddress(pe, kGenericParamTable), data + 12 + 2 * 10 + 7 * 2 + 3 * 8 + 4);
    EXPECT_EQ(GetTableAddress(pe, kMethodSpecTable), data + 12 + 2 * 10 + 7 * 2 + 3 * 8 + 4 + 4 * 10);
    EXPECT_EQ(GetTableAddress(pe, kGenericParamConstraintTable),
              data + 12 + 2 * 10 + 7 * 2 + 3 * 8 + 4 + 4 * 10 + 2 * 4);
    // An empty table has no address even though its number falls between tables that have rows.
    EXPECT_EQ(GetTableAddress(pe, kTypeDefTable), kNowhere) << "no rows";
    EXPECT_EQ(GetTableAddress(pe, 45), kNowhere) << "no such table";
    EXPECT_EQ(GetRowCount(pe, kGenericParamTable), 4u);
    EXPECT_EQ(GetRowCount(pe, kFieldPtrTable), 7u);
    // GetRowCounts fills all kMaxTables slots, with zero for absent tables up to the last bit of
    // the valid mask.
    uint32_t counts[kMaxTables];
    ASSERT_TRUE(GetRowCounts(pe, counts));
    EXPECT_EQ(counts[kFieldTable], 3u);
    EXPECT_EQ(counts[kTypeDefTable], 0u);
    EXPECT_EQ(counts[63], 0u);
}

// Uncompressed metadata with rows in every pointer and edit-and-continue
// table: each table starts where the stated layouts put it.
class PointerTables : public ::testing::TestWithParam<uint8_t> {};

TEST_P(PointerTables, PlaceEveryLaterTable) {
    // Each heap-offset bit chooses a 2- or 4-byte width for the stated layouts. LayStatedRows
    // writes those rows into the plan and returns where each table's rows start within the tables
    // data.
    const uint8_t bits = GetParam();
    DotNetImagePlan plan;
    plan.tablesStreamName = "#-";
    plan.heapOffsetSizes = bits;
    const auto layout = PointerTablesLayout(bits & 1 ? 4 : 2, bits & 2 ? 4 : 2, bits & 4 ? 4 : 2);
    const auto offsets = LayStatedRows(plan, layout);
    PeFile pe;
    DotNetImage img = Build(plan, pe);
    for (const StatedTable& t : layout) {
        const Pos first = img.tablesData + offsets.at(t.table)[0];
        // Every table in the layout is checked at its first row for address, row size and count.
        // An error in any earlier table's row size would show as a wrong address here.
        EXPECT_EQ(GetTableAddress(pe, t.table), first) << GetMetaTableName(t.table);
        EXPECT_EQ(GetStructSize(pe, first, GetMetaTableDesc(t.table)), t.rowSize)
            << GetMetaTableName(t.table);
        EXPECT_EQ(GetRowCount(pe, t.table), t.count);
    }
}

// 0x05 mixes wide string and blob indexes with narrow GUID indexes.
INSTANTIATE_TEST_SUITE_P(HeapOffsetSizes, PointerTables, ::testing::Values(0x00, 0x07, 0x05));

struct DecodeCase {
    int code;
    uint32_t value;
    int table;
    uint32_t row;
};
class Decode : public ::testing::TestWithParam<DecodeCase> {};

// A coded value's low bits are the tag that picks the table, and the rest is the row. For
// FT_TYPEDEFORREF 0x0009, the tag is 9 & 3 = 1, which is TypeRef, and the row is 9 >> 2 = 2.
TEST_P(Decode, GivesTableAndRow) {
    CodedIndex c = DecodeCodedIndex(GetParam().code, GetParam().value);
    EXPECT_EQ(c.table, GetParam().table);
    EXPECT_EQ(c.row, GetParam().row);
}

// Tags that name no table, and field types that are not coded indexes, give kModuleTable or table
// 0 with no error, so these results alone cannot tell them from a real reference. For
// FT_HASFIELDMARSHAL 0xFFFFFFFF, the tag is 1 (Param) and the row is 0xFFFFFFFF >> 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Decode,
    ::testing::Values(DecodeCase{FT_CUSTOMATTRIBUTETYPE, 0x000B, kMemberRefTable, 1},
                      DecodeCase{FT_CUSTOMATTRIBUTETYPE, 0x000A, kMethodTable, 1},
                      DecodeCase{FT_CUSTOMATTRIBUTETYPE, 0x0009, kModuleTable, 1}, // tag 1 has no table
                      DecodeCase{FT_IMPLEMENTATION, 0x0006, kExportedTypeTable, 1},
                      DecodeCase{FT_MEMBERREFPARENT, 0x0008, kTypeDefTable, 1},
                      DecodeCase{FT_MEMBERREFPARENT, 0x000C, kTypeSpecTable, 1},
                      DecodeCase{FT_MEMBERREFPARENT, 0x000F, kModuleTable, 1},
                      DecodeCase{FT_TYPEDEFORREF, 0x0009, kTypeRefTable, 2},
                      DecodeCase{FT_TYPEDEFORREF, 0x0003, kModuleTable, 0},
                      DecodeCase{FT_RESOLUTIONSCOPE, 0x0007, kTypeRefTable, 1},
                      DecodeCase{FT_HASCUSTOMATTRIBUTE, (5u << 5) | 18, kManifestResourceTable, 5},
                      DecodeCase{FT_HASCUSTOMATTRIBUTE, 0x1F, kModuleTable, 0},
                      DecodeCase{FT_HASSEMANTICS, 0x0003, kPropertyTable, 1},
                      DecodeCase{FT_HASFIELDMARSHAL, 0xFFFFFFFF, kParamTable, 0x7FFFFFFF},
                      DecodeCase{FT_TYPEORMETHODDEF, 0x0002, kTypeDefTable, 1},
                      DecodeCase{FT_TYPEORMETHODDEF, 0x0007, kMethodTable, 3},
                      DecodeCase{FT_HASCUSTOMATTRIBUTE, (2u << 5) | 19, kGenericParamTable, 2},
                      DecodeCase{FT_HASCUSTOMATTRIBUTE, (2u << 5) | 20, kGenericParamConstraintTable, 2},
                      DecodeCase{FT_HASCUSTOMATTRIBUTE, (2u << 5) | 21, kMethodSpecTable, 2},
                      DecodeCase{FT_HASCUSTOMATTRIBUTE, (2u << 5) | 22, kModuleTable, 2},
                      DecodeCase{FT_METHODDEFORREF, 0x0005, kMemberRefTable, 2},
                      DecodeCase{FT_DWORD, 0x1234, 0, 0}, DecodeCase{kTypeDefTable, 0x1234, 0, 0}));

// Unlike DecodeCodedIndex, ResolveCodedIndex returns nothing for a tag with no table or a type
// that is not a coded index. On success it gives the same table and row.
TEST(MetadataModel, ResolveRefusesTagsWithoutATable) {
    EXPECT_FALSE(ResolveCodedIndex(FT_TYPEDEFORREF, 0x0007));        // tag 3
    EXPECT_FALSE(ResolveCodedIndex(FT_CUSTOMATTRIBUTETYPE, 0x0009)); // tag 1
    // In HasCustomAttribute, tag 22 is past the last table the tag can name, so row 1 with that
    // tag resolves to nothing.
    EXPECT_FALSE(ResolveCodedIndex(FT_HASCUSTOMATTRIBUTE, (1u << 5) | 22));
    EXPECT_FALSE(ResolveCodedIndex(FT_DWORD, 0));
    auto c = ResolveCodedIndex(FT_TYPEDEFORREF, 0x0009);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->table, kTypeRefTable);
    EXPECT_EQ(c->row, 2u);
}

TEST(MetadataModel, ListColumnsAndTheirPointerTables) {
    auto field = [](int table, const char* name) { return FindField(GetMetaTableDesc(table), name); };
    // Only the list columns that can go through a pointer table map to one: FieldList, MethodList,
    // ParamList, EventList and PropertyList.
    EXPECT_EQ(GetListPointerTable(kTypeDefTable, field(kTypeDefTable, "FieldList")), kFieldPtrTable);
    EXPECT_EQ(GetListPointerTable(kTypeDefTable, field(kTypeDefTable, "MethodList")), kMethodPtrTable);
    EXPECT_EQ(GetListPointerTable(kMethodTable, field(kMethodTable, "ParamList")), kParamPtrTable);
    EXPECT_EQ(GetListPointerTable(kEventMapTable, field(kEventMapTable, "EventList")), kEventPtrTable);
    EXPECT_EQ(GetListPointerTable(kPropertyMapTable, field(kPropertyMapTable, "PropertyList")),
              kPropertyPtrTable);
    // Other references to the same tables are direct.
    EXPECT_EQ(GetListPointerTable(kFieldRvaTable, field(kFieldRvaTable, "Field")), -1);
    EXPECT_EQ(GetListPointerTable(kTypeDefTable, field(kTypeDefTable, "Extends")), -1);
    EXPECT_EQ(GetListPointerTable(kEventMapTable, field(kEventMapTable, "Parent")), -1);
    // An unknown table with no field gives -1 rather than failing.
    EXPECT_EQ(GetListPointerTable(99, 0), -1);
}

TEST(MetadataModel, TablesStreamNamedMinus) {
    // Either name is accepted for the tables stream when it is the only one.
    for (const char* name : {"#-", "#~"}) {
        PeFile pe;
        DotNetImagePlan plan;
        plan.tablesStreamName = name;
        plan.rowCounts = {{kModuleTable, 1}};
        DotNetImage img = Build(plan, pe);
        EXPECT_EQ(GetTablesHeader(pe), Pos(img.tablesHeader)) << name;
        EXPECT_EQ(GetRowCount(pe, kModuleTable), 1u) << name;
    }
    // With both, "#~" wins wherever it stands.
    PeFile pe;
    DotNetImagePlan plan;
    plan.tablesStreamName = "#-";
    // "#-" names the plan's real tables stream, and "#~" is added later as a separate stream of 24
    // zero bytes.
    plan.extraStreams.push_back({"#~", std::vector<uint8_t>(24, 0)});
    Build(plan, pe);
    const Pos tilde = FindStream(pe, "#~");
    ASSERT_NE(tilde, kNowhere);
    // The tables header must be the data of the "#~" stream, not of "#-".
    EXPECT_EQ(GetTablesHeader(pe), GetStreamData(pe, tilde));
}

TEST(MetadataModel, StringsEntries) {
    PeFile pe;
    DotNetImagePlan plan;
    // The heap holds an empty string at offset 0, "Foo" at 1 and "Barbaz" at 5.
    plan.strings = std::string("\0Foo\0Barbaz\0", 12);
    Build(plan, pe);
    std::string s;
    EXPECT_TRUE(ReadStringsEntry(pe, 1, s, 260));
    EXPECT_EQ(s, "Foo");
    EXPECT_TRUE(ReadStringsEntry(pe, 5, s, 260));
    EXPECT_EQ(s, "Barbaz");
    // The limit counts the terminator, so a limit of 4 keeps 3 characters.
    EXPECT_TRUE(ReadStringsEntry(pe, 5, s, 4));
    EXPECT_EQ(s, "Bar");
    EXPECT_TRUE(ReadStringsEntry(pe, 0, s, 260));
    EXPECT_EQ(s, "");
    // An offset far past the 12-byte heap fails instead of reading elsewhere in the image.
    EXPECT_FALSE(ReadStringsEntry(pe, 0x7FFFFFF0, s, 260));

    PeFile none;
    // With no #Strings stream, every lookup fails.
    plan.withStrings = false;
    Build(plan, none);
    EXPECT_FALSE(ReadStringsEntry(none, 1, s, 260));
}

// Bytes to decode, whether decoding succeeds, and on success the value and the number of bytes
// used.
struct SevenBitCase {
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t value, used;
};
class SevenBit : public ::testing::TestWithParam<SevenBitCase> {};

TEST_P(SevenBit, Reads) {
    PeFile pe;
    DotNetImage img = Build(DotNetImagePlan{}, pe);
    // The bytes go at the very end of the image, so that a read past them fails.
    std::vector<uint8_t> bytes = img.bytes;
    // Appends the case's bytes after a complete image, so they start at the old image size and
    // anything after them is past the end of the buffer.
    bytes.insert(bytes.end(), GetParam().bytes.begin(), GetParam().bytes.end());
    PeFile with;
    ASSERT_TRUE(Load(with, bytes));
    // The 99s are sentinels; after a failed read they are not checked.
    uint32_t value = 99, used = 99;
    EXPECT_EQ(Read7BitInt(with, img.bytes.size(), value, used), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(value, GetParam().value);
        EXPECT_EQ(used, GetParam().used);
    }
}

// Seven bits per byte, low group first, with a high bit meaning another byte follows. For 0x96
// 0x01, that is 0x16 + (1 << 7) = 150. At most five bytes are read: a lone 0x80 runs off the end,
// and six bytes are too many.
INSTANTIATE_TEST_SUITE_P(Bytes, SevenBit,
                         ::testing::Values(SevenBitCase{{0x96, 0x01}, true, 150, 2},
                                           SevenBitCase{{0x7F}, true, 127, 1},
                                           SevenBitCase{{0x00, 0xFF}, true, 0, 1},
                                           SevenBitCase{{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 0xFFFFFFFF, 5},
                                           SevenBitCase{{0x80}, false, 0, 0}, SevenBitCase{{}, false, 0, 0},
                                           SevenBitCase{{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, false, 0, 0}));

TEST(MetadataModel, DotNetResources) {
    PeFile pe;
    DotNetImage img = BuildDotNetImage(DotNetImagePlan{});
    // Offset 24 of the CLI header is the resources RVA. An RVA 0x40 into the section maps to the
    // section's file offset plus 0x40.
    vorlith::test::WriteU32At(img.bytes, img.cliHeader + 24, vorlith::test::kSectionRva + 0x40);
    ASSERT_TRUE(Load(pe, img.bytes));
    EXPECT_EQ(GetDotNetResources(pe), Pos(vorlith::test::kSectionOffset + 0x40));
}

// Damaged and hostile metadata: every answer is "none" or a position that
// reads fail at, and nothing loops or allocates by a count from the file.
TEST(MetadataDamage, RootCutOffByTheEndOfTheFile) {
    DotNetImage img = BuildDotNetImage(DotNetImagePlan{});
    // The root's fixed part, with its 12-byte version string, ends with the 2-byte stream count at
    // 30..31, so the count reads only when at least 32 bytes remain. Even at 40 bytes the stream
    // headers are cut, so no stream is found.
    for (uint32_t keep : {0u, 4u, 17u, 30u, 31u, 40u}) {
        std::vector<uint8_t> bytes(img.bytes.begin(), img.bytes.begin() + img.root + keep);
        PeFile pe;
        ASSERT_TRUE(Load(pe, bytes));
        // The root position comes from the CLI header's RVA, so it is still reported when the
        // bytes there are gone.
        EXPECT_EQ(GetMetaDataRoot(pe), Pos(img.root));
        EXPECT_EQ(GetNumberOfStreams(pe).has_value(), keep >= 32) << keep;
        EXPECT_EQ(FindStream(pe, "#~"), kNowhere) << keep;
        EXPECT_EQ(GetTablesHeader(pe), kNowhere);
        EXPECT_EQ(GetStringIndexSize(pe), 0u);
        EXPECT_EQ(GetTableAddress(pe, 0), kNowhere);
        std::string s;
        EXPECT_FALSE(ReadStringsEntry(pe, 1, s, 260));
    }
}

TEST(MetadataDamage, MetaDataRvaInNoSection) {
    DotNetImage img = BuildDotNetImage(DotNetImagePlan{});
    // Offset 8 of the CLI header is the metadata RVA. 0x00F00000 falls in no section, so every
    // lookup built on the root must report none.
    vorlith::test::WriteU32At(img.bytes, img.cliHeader + 8, 0x00F00000);
    PeFile pe;
    ASSERT_TRUE(Load(pe, img.bytes));
    EXPECT_EQ(GetMetaDataRoot(pe), kNowhere);
    EXPECT_FALSE(GetNumberOfStreams(pe));
    EXPECT_EQ(GetTablesHeader(pe), kNowhere);
}

// In an image of 2 GiB or more, INVALID_OFFSET taken as a position is inside
// the buffer; here it leads to a whole metadata root. RVAs in no section must
// still lead nowhere. The buffer is an anonymous mapping: only the pages
// written take memory.
TEST(MetadataDamage, RvasInNoSectionOfAnImageAbove2GiB) {
    const auto big = vorlith::test::BuildLargeDotNetImageWithUnmappedMetadata();
    // The builder must put the decoy exactly at INVALID_OFFSET for the test to mean anything.
    ASSERT_EQ(big.decoyOffset, INVALID_OFFSET);
    ImageBuffer buffer = ImageBuffer::Allocate(big.size, true);
    ASSERT_NE(buffer.data(), nullptr);
    std::memcpy(buffer.data(), big.head.data(), big.head.size());
    std::memcpy(buffer.data() + big.decoyOffset, big.decoy.data(), big.decoy.size());
    PeFile pe;
    ASSERT_TRUE(pe.Attach(std::move(buffer)));
    uint32_t signature = 0;
    // Reading at INVALID_OFFSET succeeds here, which shows the kNowhere answers below come from
    // the RVA-to-offset check and not from a failed read.
    ASSERT_TRUE(pe.ReadU32(INVALID_OFFSET, signature));
    ASSERT_EQ(signature, 0x424A5342u) << "the decoy root is in place";

    EXPECT_EQ(RvaToOffset(pe, vorlith::test::kRvaInNoSection), INVALID_OFFSET);
    EXPECT_EQ(GetMetaDataRoot(pe), kNowhere);
    EXPECT_EQ(GetDotNetResources(pe), kNowhere);
    EXPECT_EQ(GetStreamHeaders(pe), kNowhere);
    EXPECT_FALSE(GetNumberOfStreams(pe));
    EXPECT_EQ(FindStream(pe, "#~"), kNowhere);
    EXPECT_EQ(GetTablesHeader(pe), kNowhere);
    EXPECT_EQ(GetRowCount(pe, kModuleTable), 0u);
    EXPECT_EQ(GetTableAddress(pe, kModuleTable), kNowhere);
    std::string s;
    EXPECT_FALSE(ReadStringsEntry(pe, 1, s, 260));
    // The output string must be left empty rather than filled from the decoy.
    EXPECT_EQ(s, "");
}

TEST(MetadataDamage, RowCountsInTheBillions) {
    PeFile pe;
    DotNetImagePlan plan;
    plan.rowCounts = {
        {kModuleTable, 0xFFFFFFFF}, {kTypeRefTable, 0xFFFFFFFF}, {kNestedClassTable, 0xFFFFFFFF}};
    DotNetImage img = Build(plan, pe);
    // The Module table's huge row count pushes ResolutionScope to 4 bytes.
    EXPECT_EQ(GetFieldSize(pe, 0, FT_RESOLUTIONSCOPE), 4u);
    const Pos nested = GetTableAddress(pe, kNestedClassTable);
    // Addresses are summed in 64 bits: each Module row is 10 bytes and each TypeRef row is 4 + 2 +
    // 2 = 8, giving a position far past the file.
    EXPECT_EQ(nested, img.tablesData + 0xFFFFFFFFull * 10 + 0xFFFFFFFFull * 8);
    uint8_t b[4];
    // A field read at that position must fail rather than wrap around into the buffer.
    EXPECT_FALSE(ReadField(pe, nested, b, GetMetaTableDesc(kNestedClassTable), 1));
}

TEST(MetadataDamage, StreamCount65535AndUnterminatedNames) {
    DotNetImage img = BuildDotNetImage(DotNetImagePlan{});
    // The 2-byte stream count sits just before the first stream header.
    const size_t countField = img.streamHeaders - 2;
    {
        std::vector<uint8_t> bytes = img.bytes;
        bytes[countField] = bytes[countField + 1] = 0xFF;
        PeFile pe;
        ASSERT_TRUE(Load(pe, bytes));
        EXPECT_EQ(GetNumberOfStreams(pe), uint16_t(0xFFFF));
        EXPECT_NE(FindStream(pe, "#Strings"), kNowhere);
        EXPECT_EQ(FindStream(pe, "#Blob"), kNowhere); // walks off the real headers and stops
    }
    {
        // The first name runs to the end of the image without a terminator.
        std::vector<uint8_t> bytes = img.bytes;
        // Filling from the first header's name onward also wipes every later header, including the
        // tables stream's, so the tables header and the blob width cannot be found.
        for (size_t i = img.streamHeaders + 8; i < bytes.size(); ++i)
            bytes[i] = 'A';
        PeFile pe;
        ASSERT_TRUE(Load(pe, bytes));
        std::string name;
        EXPECT_FALSE(ReadStreamName(pe, img.streamHeaders, name));
        EXPECT_EQ(GetNextStreamHeader(pe, img.streamHeaders), kNowhere);
        EXPECT_EQ(FindStream(pe, "#~"), kNowhere);
        EXPECT_EQ(GetBlobIndexSize(pe), 0u);
    }
    {
        // A name longer than 259 bytes ends the search.
        DotNetImagePlan plan;
        // The 300-byte name comes after the plan's own streams, so #Strings before it is still
        // found and #Blob after it is not.
        plan.extraStreams.push_back({std::string(300, 'x'), {}});
        plan.extraStreams.push_back({"#Blob", {}});
        PeFile pe;
        Build(plan, pe);
        EXPECT_NE(FindStream(pe, "#Strings"), kNowhere);
        EXPECT_EQ(FindStream(pe, "#Blob"), kNowhere);
    }
}
