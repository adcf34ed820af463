#!/usr/bin/env python3
"""Prints the PE format's constants as pefile, an independent reader, knows
them, one a line: "<name> <decimal value>", the name being the one the engine
gives the constant. Data directory slots come from pefile's slot table,
record sizes from its structure formats, the rest from its named values."""
import pefile

SLOTS = {
    "kDirExport": "IMAGE_DIRECTORY_ENTRY_EXPORT",
    "kDirImport": "IMAGE_DIRECTORY_ENTRY_IMPORT",
    "kDirResource": "IMAGE_DIRECTORY_ENTRY_RESOURCE",
    "kDirException": "IMAGE_DIRECTORY_ENTRY_EXCEPTION",
    "kDirSecurity": "IMAGE_DIRECTORY_ENTRY_SECURITY",
    "kDirRelocation": "IMAGE_DIRECTORY_ENTRY_BASERELOC",
    "kDirDebug": "IMAGE_DIRECTORY_ENTRY_DEBUG",
    "kDirArchitecture": "IMAGE_DIRECTORY_ENTRY_COPYRIGHT",
    "kDirGlobalPtr": "IMAGE_DIRECTORY_ENTRY_GLOBALPTR",
    "kDirTls": "IMAGE_DIRECTORY_ENTRY_TLS",
    "kDirLoadConfig": "IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG",
    "kDirBoundImport": "IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT",
    "kDirIat": "IMAGE_DIRECTORY_ENTRY_IAT",
    "kDirDelayImport": "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT",
    "kDirDotNet": "IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR",
    "kDirReserved": "IMAGE_DIRECTORY_ENTRY_RESERVED",
}

SIZES = {
    "kDosHeaderSize": "__IMAGE_DOS_HEADER_format__",
    "kNtSignatureSize": "__IMAGE_NT_HEADERS_format__",
    "kFileHeaderSize": "__IMAGE_FILE_HEADER_format__",
    "kOptionalHeader32Size": "__IMAGE_OPTIONAL_HEADER_format__",
    "kOptionalHeader64Size": "__IMAGE_OPTIONAL_HEADER64_format__",
    "kDataDirectorySize": "__IMAGE_DATA_DIRECTORY_format__",
    "kSectionHeaderSize": "__IMAGE_SECTION_HEADER_format__",
    "kImportDescriptorSize": "__IMAGE_IMPORT_DESCRIPTOR_format__",
    "kRelocationBlockHeaderSize": "__IMAGE_BASE_RELOCATION_format__",
    "kRelocationEntrySize": "__IMAGE_BASE_RELOCATION_ENTRY_format__",
    "kDebugEntrySize": "__IMAGE_DEBUG_DIRECTORY_format__",
    "kDelayDescriptorSize": "__IMAGE_DELAY_IMPORT_DESCRIPTOR_format__",
    "kBoundImportRecordSize": "__IMAGE_BOUND_IMPORT_DESCRIPTOR_format__",
    "kRuntimeFunctionSize": "__RUNTIME_FUNCTION_format__",
    "kResourceDirectorySize": "__IMAGE_RESOURCE_DIRECTORY_format__",
    "kResourceEntrySize": "__IMAGE_RESOURCE_DIRECTORY_ENTRY_format__",
    "kResourceDataEntrySize": "__IMAGE_RESOURCE_DATA_ENTRY_format__",
}


def field_offset(fmt, name):
    """Offset of a field in a pefile structure format."""
    offset = 0
    for item in fmt[1]:
        code, *names = item.split(",")
        if name in names:
            return offset
        offset += pefile.Structure(("x", (item,))).sizeof()
    raise KeyError(name)


for ours, theirs in SLOTS.items():
    print(ours, pefile.DIRECTORY_ENTRY[theirs])
for ours, theirs in SIZES.items():
    print(ours, pefile.Structure(getattr(pefile.PE, theirs)).sizeof())
print("kLfanewOffset", field_offset(pefile.PE.__IMAGE_DOS_HEADER_format__, "e_lfanew"))
print("kSectionNameSize", field_offset(pefile.PE.__IMAGE_SECTION_HEADER_format__, "Misc"))
print("kDosSignature", pefile.IMAGE_DOS_SIGNATURE)
print("kNtSignature", pefile.IMAGE_NT_SIGNATURE)
print("kPe32Magic", pefile.OPTIONAL_HEADER_MAGIC_PE)
print("kPe64Magic", pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS)
print("kFileIsDll", pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"])
