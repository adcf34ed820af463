// Field names as the source writes them, checked when the program is built.
// A by-name access names its field by its key (see Descriptors.h) with a
// string literal; the literal is looked up in the descriptor's table at
// compile time, so a misspelt key, or a label that is not the key, is a
// compile error instead of a read that fails at run time:
//
//   ReadValue(pe, p, FileHeaderDesc, "NumberOfSections", v);   // checked in FileHeaderDesc
//   ReadValue(pe, p, someStructDesc, "NumberOfSections", v);   // checked in every descriptor
//   ReadValue(pe, p, d, FieldName::FromRuntime(typed), v);     // looked up when it runs
#pragma once

#include "engine/Descriptors.h"
#include "engine/Metadata.h"

#include <concepts>
#include <type_traits>

namespace vorlith {

// Never defined: a name that fails its check calls one of these while the
// program is built, and the compiler reports that call.
void FieldNameNotInDescriptor();
void FieldNameNotInAnyDescriptor();

// A descriptor whose fields are known when the program is built.
template <class D>
concept CheckedDescriptor = std::convertible_to<const D&, StructDesc> && requires(const char* name) {
    { D::HasField(name) } -> std::same_as<bool>;
};

// A field name of descriptor type D, from a string literal.
template <CheckedDescriptor D> class FieldNameIn {
  public:
    consteval FieldNameIn(const char* name) : m_name(name) {
        if (!D::HasField(name)) FieldNameNotInDescriptor();
    }
    constexpr const char* str() const { return m_name; }

  private:
    const char* m_name;
};

// The name parameter of a helper that reads or writes fields of one
// descriptor: bool WriteSection(PeFile&, uint64_t k, FieldNameOf<SectionHeaderDesc> name, ...).
template <const auto& Desc> using FieldNameOf = FieldNameIn<std::remove_cvref_t<decltype(Desc)>>;

// In the by-name functions D is deduced from the descriptor argument alone.
template <class D> using FieldNameFor = std::type_identity_t<FieldNameIn<D>>;

// Every descriptor of the system.
inline constexpr StructDesc kAllDescriptors[] = {DosHeaderDesc,
                                                 NtSignatureDesc,
                                                 FileHeaderDesc,
                                                 OptionalHeader32Desc,
                                                 OptionalHeader64Desc,
                                                 DataDirectoriesDesc,
                                                 SectionHeaderDesc,
                                                 ExportDirectoryDesc,
                                                 ImportDescriptorDesc,
                                                 ResourceDirectoryDesc,
                                                 ResourceDirectoryEntryDesc,
                                                 ResourceDataEntryDesc,
                                                 CliHeaderDesc,
                                                 MetaDataRootDesc,
                                                 StreamHeaderDesc,
                                                 TablesHeaderDesc,
                                                 BaseRelocationDesc,
                                                 TlsDirectoryDesc,
                                                 DebugDirectoryDesc,
                                                 CodeViewRsdsDesc,
                                                 CodeViewNb10Desc,
                                                 LoadConfig32Desc,
                                                 LoadConfig64Desc,
                                                 DelayImportDescriptorDesc,
                                                 BoundImportDescriptorDesc,
                                                 BoundForwarderRefDesc,
                                                 RuntimeFunctionDesc,
                                                 UnwindInfoDesc,
                                                 WinCertificateDesc,
                                                 RichEntryDesc};

constexpr bool IsFieldOfAnyDescriptor(const char* name) {
    for (StructDesc d : kAllDescriptors)
        if (FindField(d, name) >= 0) return true;
    // Every metadata table slot has its descriptor.
    for (const MetaTable& t : MetaTableDesc)
        if (FindField(t.desc, name) >= 0) return true;
    return false;
}

// A field name for a descriptor that is only known at run time. A string
// literal must name a field of some descriptor; a name that arrives at run
// time comes in through FromRuntime. Either is looked up when used, and the
// access fails cleanly for a name the descriptor does not have.
class FieldName {
  public:
    consteval FieldName(const char* name) : m_name(name) {
        if (!IsFieldOfAnyDescriptor(name)) FieldNameNotInAnyDescriptor();
    }
    template <class D> explicit constexpr FieldName(FieldNameIn<D> name) : m_name(name.str()) {}
    static constexpr FieldName FromRuntime(const char* name) { return FieldName(name, Unchecked{}); }

    constexpr const char* str() const { return m_name; }

  private:
    struct Unchecked {};
    constexpr FieldName(const char* name, Unchecked) : m_name(name) {}
    const char* m_name;
};

// Index of the first field with this name, -1 if none.
int GetFieldIndex(StructDesc d, FieldName name);
template <CheckedDescriptor D> constexpr int GetFieldIndex(const D& d, FieldNameFor<D> name) {
    return FindField(d, name.str());
}

} // namespace vorlith
