// Compiled by the FieldNames.* tests, never linked. With no REJECT_ macro
// every form below must compile; each REJECT_ macro adds one misuse that the
// build must refuse (the test names the diagnostic it expects). The source
// names a field by its key; a label that differs from the key is no name.
#include "engine/Fields.h"
#include "engine/Headers.h"

namespace vorlith {

// A helper that takes the name of one descriptor's field.
bool WriteSection(PeFile& pe, uint64_t k, FieldNameOf<SectionHeaderDesc> name, uint64_t v) {
    return WriteArrayValue(pe, GetSectionTable(pe), k, SectionHeaderDesc, name, v);
}

// A table of names kept for a descriptor known at run time.
struct PlannedRow {
    FieldName field;
    int width;
};

bool UseNames(PeFile& pe, StructDesc chosen, const char* typed) {
    uint8_t bytes[8] = {};
    uint64_t v = 0;
    const PlannedRow rows[] = {{"Machine", 2}, {"Magic", 2}};
    bool ok = ReadValue(pe, 0, FileHeaderDesc, "NumberOfSections", v);
    ok = ok && WriteValue(pe, 0, DataDirectoriesDesc, "DelayImportRva", 0);
    ok = ok && WriteValue(pe, 0, DataDirectoriesDesc, "GlobalPtrSize", 0);
    ok = ok && ReadArrayValue(pe, 0, 1, SectionHeaderDesc, "VirtualSize", v);
    ok = ok && WriteArrayValue(pe, 0, 1, ImportDescriptorDesc, "OriginalFirstThunk", 0);
    ok = ok && ReadFieldByName(pe, 0, bytes, MetaDataRootDesc, "NumberOfStreams");
    ok = ok && WriteFieldByName(pe, 0, bytes, CliHeaderDesc, "MetaDataRva");
    ok = ok && ReadArrayFieldByName(pe, 0, bytes, 1, StreamHeaderDesc, "Offset");
    ok = ok && WriteArrayFieldByName(pe, 0, bytes, 1, TablesHeaderDesc, "MaskValid");
    ok = ok && ReadValue(pe, 0, GetOptionalHeaderDesc(pe), "BaseOfData", v);
    ok = ok && ReadValue(pe, 0, chosen, rows[0].field, v);
    ok = ok && ReadValue(pe, 0, chosen, "NumberOfSections", v);
    ok = ok && ReadValue(pe, 0, chosen, FieldName::FromRuntime(typed), v);
    ok = ok && ReadValue(pe, 0, FileHeaderDesc, FieldName::FromRuntime(typed), v);
    ok = ok && WriteSection(pe, 0, "Characteristics", 0);
    static_assert(GetFieldIndex(DosHeaderDesc, "e_lfanew") == 30);

#ifdef REJECT_MisspeltName
    ok = ok && ReadValue(pe, 0, FileHeaderDesc, "NumberOfSectons", v);
#endif
#ifdef REJECT_NameOfAnotherDescriptor
    ok = ok && ReadValue(pe, 0, FileHeaderDesc, "VirtualSize", v);
#endif
#ifdef REJECT_LabelInsteadOfKey
    ok = ok && WriteValue(pe, 0, DataDirectoriesDesc, "Delay Import Directory RVA ", 0);
#endif
#ifdef REJECT_RepeatedLabel
    ok = ok && WriteValue(pe, 0, DataDirectoriesDesc, "Reserved", 0);
#endif
#ifdef REJECT_ArrayValue
    ok = ok && ReadArrayValue(pe, 0, 1, SectionHeaderDesc, "NumberOfSections", v);
#endif
#ifdef REJECT_WriteArrayValue
    ok = ok && WriteArrayValue(pe, 0, 1, ImportDescriptorDesc, "OriginalFirstThunks", 0);
#endif
#ifdef REJECT_ReadFieldByName
    ok = ok && ReadFieldByName(pe, 0, bytes, MetaDataRootDesc, "NumberOfStream");
#endif
#ifdef REJECT_WriteFieldByName
    ok = ok && WriteFieldByName(pe, 0, bytes, CliHeaderDesc, "MetaDataRVA");
#endif
#ifdef REJECT_ReadArrayFieldByName
    ok = ok && ReadArrayFieldByName(pe, 0, bytes, 1, StreamHeaderDesc, "Offest");
#endif
#ifdef REJECT_WriteArrayFieldByName
    ok = ok && WriteArrayFieldByName(pe, 0, bytes, 1, TablesHeaderDesc, "HeapOffsetSize");
#endif
#ifdef REJECT_OptionalHeaderChoice
    ok = ok && ReadValue(pe, 0, GetOptionalHeaderDesc(pe), "BaseOfDate", v);
#endif
#ifdef REJECT_FieldIndex
    ok = ok && GetFieldIndex(DosHeaderDesc, "e_lfanw") >= 0;
#endif
#ifdef REJECT_HelperParameter
    ok = ok && WriteSection(pe, 0, "Characterstics", 0);
#endif
#ifdef REJECT_RunTimeDescriptor
    ok = ok && ReadValue(pe, 0, chosen, "NumberOfSectons", v);
#endif
#ifdef REJECT_TableOfNames
    const PlannedRow misspelt[] = {{"Machne", 2}};
    ok = ok && misspelt[0].width == 2;
#endif
#ifdef REJECT_RunTimeNameUnmarked
    ok = ok && ReadValue(pe, 0, FileHeaderDesc, typed, v);
#endif
    return ok;
}

// Tables whose keys break the rule do not build.
#ifdef REJECT_KeyUsedTwice
inline constexpr FieldDesc kTwice[] = {{FT_DWORD, "Reserved"}, {FT_DWORD, "Reserved"}, {FT_END, nullptr}};
inline constexpr Descriptor<kTwice> TwiceDesc{};
#endif
#ifdef REJECT_KeyNotAnIdentifier
inline constexpr FieldDesc kBlank[] = {{FT_DWORD, "Some RVA"}, {FT_END, nullptr}};
inline constexpr Descriptor<kBlank> BlankDesc{};
#endif
#ifdef REJECT_LabelsWithoutKeys
inline constexpr FieldDesc kUnnamed[] = {{FT_WORD, "e_res"}, {FT_WORD, ""}, {FT_END, nullptr}};
inline constexpr Descriptor<kUnnamed> UnnamedDesc{};
#endif

} // namespace vorlith
