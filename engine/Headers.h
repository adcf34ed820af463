// Header navigation, address translation and directory lookup. Every call
// re-reads the headers, except that the translations keep the section table
// sorted by address until an edit touches the headers: an edit takes effect
// at once either way.
#pragma once

#include "engine/Descriptors.h"
#include "engine/PeFile.h"
#include "engine/PeFormat.h"

#include <optional>
#include <string>

namespace vorlith {

// Result of RvaToOffset / OffsetToRva for an address in no section: a value
// to show, never a position to read at (kNowhere is that, engine/PeFile.h).
constexpr uint32_t INVALID_OFFSET = 0x7FFFFFFF;
constexpr uint16_t kNoSection = 0xFFFF;

Pos GetNtHeaders(const PeFile& pe);
Pos GetFileHeader(const PeFile& pe);
Pos GetOptionalHeader(const PeFile& pe);
bool IsPe64(const PeFile& pe);
// The optional header is PE32 or PE32+ as the image says; a field name used
// with it must be a field of one of the two.
using OptionalHeaderChoice = DescriptorChoice<OptionalHeader32Desc, OptionalHeader64Desc>;
OptionalHeaderChoice GetOptionalHeaderDesc(const PeFile& pe);
Pos GetSectionTable(const PeFile& pe);
Pos GetDataDirectories(const PeFile& pe);

// "NumberOfSections", or nullopt when unreadable.
std::optional<uint16_t> GetNumberOfSections(const PeFile& pe);
// The long name that a section name of the form "/N" stands for: the string
// at decimal offset N of the COFF string table (after the symbol table that
// the file header points to). nullopt for any other name, or when the table
// or the string is not wholly in the file.
std::optional<std::string> GetLongSectionName(const PeFile& pe, const std::string& stored);

uint32_t RvaToOffset(const PeFile& pe, uint32_t rva);
// RvaToOffset as a position to read through: kNowhere for INVALID_OFFSET.
// Every RVA that leads to a read goes through here.
Pos RvaToPos(const PeFile& pe, uint32_t rva);
uint32_t OffsetToRva(const PeFile& pe, uint32_t offset);
uint16_t GetSectionOfRva(const PeFile& pe, uint32_t rva);
bool IsRvaInImage(const PeFile& pe, uint32_t rva);
uint32_t VaToRva(const PeFile& pe, uint32_t va);
uint32_t VaToRva64(const PeFile& pe, uint64_t va);

// RVA of data directory i; 0 when it is 0 or cannot be read. A directory is
// present when its RVA is not 0, whether or not the RVA lies in a section.
uint32_t GetDataDirectoryRva(const PeFile& pe, int i);
// Position of the structure that data directory i points to; kNowhere when
// the directory is absent or its RVA lies in no section.
Pos GetDataDirectory(const PeFile& pe, int i);
bool HasExportDirectory(const PeFile& pe);
bool HasImportDirectory(const PeFile& pe);
bool HasResourceDirectory(const PeFile& pe);
bool HasDotNetDirectory(const PeFile& pe);

// The export directory's arrays; kNowhere when the directory cannot be read
// or the array's RVA is 0, lies in no section or translates to offset 0.
Pos GetExportFunctions(const PeFile& pe);
Pos GetExportNames(const PeFile& pe);
Pos GetExportNameOrdinals(const PeFile& pe);

} // namespace vorlith
