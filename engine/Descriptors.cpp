#include "engine/Descriptors.h"

#include <cstring>

namespace vorlith {

#define B FT_BYTE
#define W FT_WORD
#define D FT_DWORD
#define Q FT_QWORD
#define END                                                                                                  \
    { FT_END, nullptr }

const FieldDesc DosHeaderDesc[] = {{W, "e_magic"},   {W, "e_cblp"},     {W, "e_cp"},       {W, "e_crlc"},
                                   {W, "e_cparhdr"}, {W, "e_minalloc"}, {W, "e_maxalloc"}, {W, "e_ss"},
                                   {W, "e_sp"},      {W, "e_csum"},     {W, "e_ip"},       {W, "e_cs"},
                                   {W, "e_lfarlc"},  {W, "e_ovno"},     {W, "e_res"},      {W, ""},
                                   {W, ""},          {W, ""},           {W, "e_oemid"},    {W, "e_oeminfo"},
                                   {W, "e_res2"},    {W, ""},           {W, ""},           {W, ""},
                                   {W, ""},          {W, ""},           {W, ""},           {W, ""},
                                   {W, ""},          {W, ""},           {D, "e_lfanew"},   END};

const FieldDesc NtSignatureDesc[] = {{D, "Signature"}, END};

const FieldDesc FileHeaderDesc[] = {
    {W, "Machine"},         {W, "NumberOfSections"},     {D, "TimeDateStamp"},   {D, "PointerToSymbolTable"},
    {D, "NumberOfSymbols"}, {W, "SizeOfOptionalHeader"}, {W, "Characteristics"}, END};

const FieldDesc OptionalHeader32Desc[] = {{W, "Magic"},
                                          {B, "MajorLinkerVersion"},
                                          {B, "MinorLinkerVersion"},
                                          {D, "SizeOfCode"},
                                          {D, "SizeOfInitializedData"},
                                          {D, "SizeOfUninitializedData"},
                                          {D, "AddressOfEntryPoint"},
                                          {D, "BaseOfCode"},
                                          {D, "BaseOfData"},
                                          {D, "ImageBase"},
                                          {D, "SectionAlignment"},
                                          {D, "FileAlignment"},
                                          {W, "MajorOperatingSystemVersion"},
                                          {W, "MinorOperatingSystemVersion"},
                                          {W, "MajorImageVersion"},
                                          {W, "MinorImageVersion"},
                                          {W, "MajorSubsystemVersion"},
                                          {W, "MinorSubsystemVersion"},
                                          {D, "Win32VersionValue"},
                                          {D, "SizeOfImage"},
                                          {D, "SizeOfHeaders"},
                                          {D, "CheckSum"},
                                          {W, "Subsystem"},
                                          {W, "DllCharacteristics"},
                                          {D, "SizeOfStackReserve"},
                                          {D, "SizeOfStackCommit"},
                                          {D, "SizeOfHeapReserve"},
                                          {D, "SizeOfHeapCommit"},
                                          {D, "LoaderFlags"},
                                          {D, "NumberOfRvaAndSizes"},
                                          END};

const FieldDesc OptionalHeader64Desc[] = {{W, "Magic"},
                                          {B, "MajorLinkerVersion"},
                                          {B, "MinorLinkerVersion"},
                                          {D, "SizeOfCode"},
                                          {D, "SizeOfInitializedData"},
                                          {D, "SizeOfUninitializedData"},
                                          {D, "AddressOfEntryPoint"},
                                          {D, "BaseOfCode"},
                                          {Q, "ImageBase"},
                                          {D, "SectionAlignment"},
                                          {D, "FileAlignment"},
                                          {W, "MajorOperatingSystemVersion"},
                                          {W, "MinorOperatingSystemVersion"},
                                          {W, "MajorImageVersion"},
                                          {W, "MinorImageVersion"},
                                          {W, "MajorSubsystemVersion"},
                                          {W, "MinorSubsystemVersion"},
                                          {D, "Win32VersionValue"},
                                          {D, "SizeOfImage"},
                                          {D, "SizeOfHeaders"},
                                          {D, "CheckSum"},
                                          {W, "Subsystem"},
                                          {W, "DllCharacteristics"},
                                          {Q, "SizeOfStackReserve"},
                                          {Q, "SizeOfStackCommit"},
                                          {Q, "SizeOfHeapReserve"},
                                          {Q, "SizeOfHeapCommit"},
                                          {D, "LoaderFlags"},
                                          {D, "NumberOfRvaAndSizes"},
                                          END};

const FieldDesc DataDirectoriesDesc[] = {{D, "Export Directory RVA"},
                                         {D, "Export Directory Size"},
                                         {D, "Import Directory RVA"},
                                         {D, "Import Directory Size"},
                                         {D, "Resource Directory RVA"},
                                         {D, "Resource Directory Size"},
                                         {D, "Exception Directory RVA"},
                                         {D, "Exception Directory Size"},
                                         {D, "Security Directory RVA"},
                                         {D, "Security Directory Size"},
                                         {D, "Relocation Directory RVA"},
                                         {D, "Relocation Directory Size"},
                                         {D, "Debug Directory RVA"},
                                         {D, "Debug Directory Size"},
                                         {D, "Architecture Directory RVA"},
                                         {D, "Architecture Directory Size"},
                                         {D, "Reserved"},
                                         {D, "Reserved"},
                                         {D, "TLS Directory RVA"},
                                         {D, "TLS Directory Size"},
                                         {D, "Configuration Directory RVA"},
                                         {D, "Configuration Directory Size"},
                                         {D, "Bound Import Directory RVA"},
                                         {D, "Bound Import Directory Size"},
                                         {D, "Import Address Table Directory RVA"},
                                         {D, "Import Address Table Directory Size"},
                                         {D, "Delay Import Directory RVA "},
                                         {D, "Delay Import Directory Size"},
                                         {D, ".NET MetaData Directory RVA"},
                                         {D, ".NET MetaData Directory Size"},
                                         END};

const FieldDesc SectionHeaderDesc[] = {{FT_BYTES_BASE + 8, "Name"},
                                       {D, "VirtualSize"},
                                       {D, "VirtualAddress"},
                                       {D, "SizeOfRawData"},
                                       {D, "PointerToRawData"},
                                       {D, "PointerToRelocations"},
                                       {D, "PointerToLinenumbers"},
                                       {W, "NumberOfRelocations"},
                                       {W, "NumberOfLinenumbers"},
                                       {D, "Characteristics"},
                                       END};

const FieldDesc ExportDirectoryDesc[] = {{D, "Characteristics"},
                                         {D, "TimeDateStamp"},
                                         {W, "MajorVersion"},
                                         {W, "MinorVersion"},
                                         {D, "Name"},
                                         {D, "Base"},
                                         {D, "NumberOfFunctions"},
                                         {D, "NumberOfNames"},
                                         {D, "AddressOfFunctions"},
                                         {D, "AddressOfNames"},
                                         {D, "AddressOfNameOrdinals"},
                                         END};

const FieldDesc ImportDescriptorDesc[] = {{D, "OriginalFirstThunk"}, {D, "TimeDateStamp"},
                                          {D, "ForwarderChain"},     {D, "Name"},
                                          {D, "FirstThunk"},         END};

const FieldDesc ResourceDirectoryDesc[] = {{D, "Characteristics"},
                                           {D, "TimeDateStamp"},
                                           {W, "MajorVersion"},
                                           {W, "MinorVersion"},
                                           {W, "NumberOfNamedEntries"},
                                           {W, "NumberOfIdEntries"},
                                           END};

const FieldDesc ResourceDirectoryEntryDesc[] = {{D, "Name"}, {D, "OffsetToData"}, END};

const FieldDesc ResourceDataEntryDesc[] = {
    {D, "OffsetToData"}, {D, "Size"}, {D, "CodePage"}, {D, "Reserved"}, END};

#undef B
#undef W
#undef D
#undef Q
#undef END

int GetFieldCount(StructDesc d) {
    int n = 0;
    if (d)
        while (d[n].type != FT_END)
            ++n;
    return n;
}

int GetFieldIndex(StructDesc d, const char* name) {
    if (!d || !name) return -1;
    for (int i = 0; d[i].type != FT_END; ++i)
        if (std::strcmp(d[i].name, name) == 0) return i;
    return -1;
}

} // namespace vorlith
