// The texts of the code pages, spelled once for the window, the dump and the
// disasm and il commands: instruction bytes, names of addresses, IL operands
// and the cells of a method body.
#pragma once

#include "engine/IlCode.h"
#include "engine/MetaNames.h"
#include "engine/NativeCode.h"

#include <QString>
#include <QStringList>

namespace vorlith {

// Captions of the listing rows' commands.
QString FollowCaption();
QString ShowInHexEditorCaption();
QString EditBytesCaption();

// "48 83 EC 28".
QString BytesText(const uint8_t* bytes, uint32_t size);
// Bytes [p, p + n) of the image as BytesText; "N/A" when they are not in the file.
QString ImageBytesText(const PeFile& pe, Pos p, uint32_t n);

// "KERNEL32.dll!GetTickCount", "KERNEL32.dll!#12", "VorlithAdd", "#3",
// ".rdata+0x120"; empty for AddressName::None.
QString AddressNameText(const AddressName& name);

// A data row's operands: "0x12, 0x34".
QString DataBytesText(const NativeInstruction& ins);

// "IL_001a", as IL labels are written; a target before the code's start as "-0x0004".
QString IlLabel(int64_t offset);
// A user string as a literal: "\"text\"", with \" \\ \n \r \t \0 and \uXXXX
// for other control characters.
QString IlStringLiteral(const std::u16string& text);
// The operand of an IL instruction as the method body page shows it: tokens
// by name (`System.Console::WriteLine`, `"text"`), branch targets as labels,
// a switch's targets as "(IL_0008, IL_0010)", numbers in decimal; a token
// that names nothing as its hexadecimal value.
QString IlOperandText(const IlInstruction& ins, const MetadataNames& names);

// The cells of instruction k of a method body: label, RVA, file offset,
// bytes, opcode, operand.
enum IlColumn { IlColLabel, IlColRva, IlColOffset, IlColBytes, IlColOpcode, IlColOperand, IlColumnCount };
QStringList IlColumnTitles();
QString IlCellText(const PeFile& pe, const MethodBody& body, const MetadataNames& names, size_t k,
                   int column);

// The header of a method body as rows of (field, value, meaning).
QList<QStringList> MethodHeaderRows(const MethodBody& body, const MetadataNames& names);
QStringList MethodHeaderTitles();
// The exception-handling clauses as rows.
QList<QStringList> ClauseRows(const MethodBody& body, const MetadataNames& names);
QStringList ClauseTitles();
// "Tiny", "Fat".
QString MethodFormatText(const MethodBody& body);
// The names of the header's flag bits: "InitLocals, MoreSects".
QString MethodFlagsText(const MethodBody& body);
// Why decoding stopped, as a page note; empty when it did not.
QString MethodErrorText(const MethodBody& body);

} // namespace vorlith
