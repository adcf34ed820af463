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

const FieldDesc BaseRelocationDesc[] = {{D, "VirtualAddress"}, {D, "SizeOfBlock"}, END};

// Pointer-size fields follow the image: 4 bytes in PE32, 8 in PE32+.
const FieldDesc TlsDirectoryDesc[] = {{FT_PTR, "StartAddressOfRawData"},
                                      {FT_PTR, "EndAddressOfRawData"},
                                      {FT_PTR, "AddressOfIndex"},
                                      {FT_PTR, "AddressOfCallBacks"},
                                      {D, "SizeOfZeroFill"},
                                      {D, "Characteristics"},
                                      END};

const FieldDesc DebugDirectoryDesc[] = {{D, "Characteristics"},
                                        {D, "TimeDateStamp"},
                                        {W, "MajorVersion"},
                                        {W, "MinorVersion"},
                                        {D, "Type"},
                                        {D, "SizeOfData"},
                                        {D, "AddressOfRawData"},
                                        {D, "PointerToRawData"},
                                        END};

const FieldDesc CodeViewRsdsDesc[] = {
    {D, "CvSignature"}, {FT_BYTES_BASE + 16, "Signature"}, {D, "Age"}, {FT_SZANSI, "PdbFileName"}, END};

const FieldDesc CodeViewNb10Desc[] = {
    {D, "CvSignature"}, {D, "Offset"}, {D, "Signature"}, {D, "Age"}, {FT_SZANSI, "PdbFileName"}, END};

#define LOAD_CONFIG_FIELDS(P, FIRST, SECOND)                                                                 \
    {D, "Size"}, {D, "TimeDateStamp"}, {W, "MajorVersion"}, {W, "MinorVersion"}, {D, "GlobalFlagsClear"},    \
        {D, "GlobalFlagsSet"}, {D, "CriticalSectionDefaultTimeout"}, {P, "DeCommitFreeBlockThreshold"},      \
        {P, "DeCommitTotalFreeThreshold"}, {P, "LockPrefixTable"}, {P, "MaximumAllocationSize"},             \
        {P, "VirtualMemoryThreshold"}, FIRST, SECOND, {W, "CSDVersion"}, {W, "DependentLoadFlags"},          \
        {P, "EditList"}, {P, "SecurityCookie"}, {P, "SEHandlerTable"}, {P, "SEHandlerCount"},                \
        {P, "GuardCFCheckFunctionPointer"}, {P, "GuardCFDispatchFunctionPointer"},                           \
        {P, "GuardCFFunctionTable"}, {P, "GuardCFFunctionCount"}, {D, "GuardFlags"},                         \
        {W, "CodeIntegrityFlags"}, {W, "CodeIntegrityCatalog"}, {D, "CodeIntegrityCatalogOffset"},           \
        {D, "CodeIntegrityReserved"}, {P, "GuardAddressTakenIatEntryTable"},                                 \
        {P, "GuardAddressTakenIatEntryCount"}, {P, "GuardLongJumpTargetTable"},                              \
        {P, "GuardLongJumpTargetCount"}, {P, "DynamicValueRelocTable"}, {P, "CHPEMetadataPointer"},          \
        {P, "GuardRFFailureRoutine"}, {P, "GuardRFFailureRoutineFunctionPointer"},                           \
        {D, "DynamicValueRelocTableOffset"}, {W, "DynamicValueRelocTableSection"}, {W, "Reserved2"},         \
        {P, "GuardRFVerifyStackPointerFunctionPointer"}, {D, "HotPatchTableOffset"}, {D, "Reserved3"},       \
        {P, "EnclaveConfigurationPointer"}, {P, "VolatileMetadataPointer"}, {P, "GuardEHContinuationTable"}, \
        {P, "GuardEHContinuationCount"}, {P, "GuardXFGCheckFunctionPointer"},                                \
        {P, "GuardXFGDispatchFunctionPointer"}, {P, "GuardXFGTableDispatchFunctionPointer"},                 \
        {P, "CastGuardOsDeterminedFailureMode"}, {P, "GuardMemcpyFunctionPointer"}, END

// The two layouts differ in width and in the order of ProcessHeapFlags and
// ProcessAffinityMask.
const FieldDesc LoadConfig32Desc[] = {
    LOAD_CONFIG_FIELDS(D, (FieldDesc{D, "ProcessHeapFlags"}), (FieldDesc{D, "ProcessAffinityMask"}))};
const FieldDesc LoadConfig64Desc[] = {
    LOAD_CONFIG_FIELDS(Q, (FieldDesc{Q, "ProcessAffinityMask"}), (FieldDesc{D, "ProcessHeapFlags"}))};
#undef LOAD_CONFIG_FIELDS

const FieldDesc DelayImportDescriptorDesc[] = {{D, "Attributes"},
                                               {D, "DllNameRVA"},
                                               {D, "ModuleHandleRVA"},
                                               {D, "ImportAddressTableRVA"},
                                               {D, "ImportNameTableRVA"},
                                               {D, "BoundImportAddressTableRVA"},
                                               {D, "UnloadInformationTableRVA"},
                                               {D, "TimeDateStamp"},
                                               END};

const FieldDesc BoundImportDescriptorDesc[] = {
    {D, "TimeDateStamp"}, {W, "OffsetModuleName"}, {W, "NumberOfModuleForwarderRefs"}, END};

const FieldDesc BoundForwarderRefDesc[] = {
    {D, "TimeDateStamp"}, {W, "OffsetModuleName"}, {W, "Reserved"}, END};

const FieldDesc RuntimeFunctionDesc[] = {
    {D, "BeginAddress"}, {D, "EndAddress"}, {D, "UnwindInfoAddress"}, END};

const FieldDesc UnwindInfoDesc[] = {
    {B, "VersionAndFlags"}, {B, "SizeOfProlog"}, {B, "CountOfCodes"}, {B, "FrameRegisterAndOffset"}, END};

const FieldDesc WinCertificateDesc[] = {{D, "dwLength"}, {W, "wRevision"}, {W, "wCertificateType"}, END};

const FieldDesc RichEntryDesc[] = {{D, "CompId"}, {D, "Count"}, END};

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
