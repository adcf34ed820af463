/*
 * Turns decoded code into the strings the pages show: raw bytes as hex, address names, IL labels,
 * operands and string literals, and the rows of a method body's header, instructions and exception
 * clauses. Each function only reads its arguments. The IL functions take the operand kind from the
 * instruction's opcode and resolve tokens and user strings through MetadataNames, falling back to
 * hexadecimal when no name comes back. Titles and rows pair up: IlCellText's column numbers follow
 * IlColumnTitles, and each row of MethodHeaderRows or ClauseRows has as many cells as its titles
 * list.
 */
#include "code/CodeText.h"

#include "kit/Format.h"

#include <cstring>

namespace vorlith {

QString FollowCaption() {
    return QStringLiteral("Follow");
}
QString ShowInHexEditorCaption() {
    return QStringLiteral("Show in Hex Editor");
}
QString EditBytesCaption() {
    return QStringLiteral("Edit Bytes…");
}

QString BytesText(const uint8_t* bytes, uint32_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    // The string is built at its final length, full of spaces: three characters per byte, less the
    // trailing separator. Only the two digit positions of each byte are then overwritten, so
    // {0x48, 0x83} gives the 5 characters "48 83". Zero bytes give an empty string rather than a
    // length of -1.
    QString text(size ? int(size) * 3 - 1 : 0, QLatin1Char(' '));
    for (uint32_t i = 0; i < size; ++i) {
        text[int(i) * 3] = QLatin1Char(kDigits[bytes[i] >> 4]);
        text[int(i) * 3 + 1] = QLatin1Char(kDigits[bytes[i] & 0xF]);
    }
    return text;
}

QString ImageBytesText(const PeFile& pe, Pos p, uint32_t n) {
    // The whole range must lie in the buffer, so an instruction cut off at the file's end shows as
    // not available rather than as a partial list of bytes.
    if (!pe.IsInBuffer(p, n)) return NotAvailableText();
    return BytesText(pe.GetBuffer() + p, n);
}

QString AddressNameText(const AddressName& name) {
    switch (name.kind) {
    case AddressName::Import:
        return QString::fromStdString(name.module) + QLatin1Char('!') +
               (name.byOrdinal ? QStringLiteral("#%1").arg(name.ordinal)
                               : QString::fromStdString(name.symbol));
    case AddressName::Export:
        return name.byOrdinal ? QStringLiteral("#%1").arg(name.ordinal) : QString::fromStdString(name.symbol);
    case AddressName::Section:
        // The offset is printed in hex with no padding, so offset 0x120 in ".rdata" gives
        // ".rdata+0x120".
        return QString::fromStdString(name.section) + QStringLiteral("+0x%1").arg(name.offset, 0, 16);
    case AddressName::None:
        break;
    }
    return QString();
}

QString DataBytesText(const NativeInstruction& ins) {
    QStringList parts;
    for (uint32_t i = 0; i < ins.size; ++i)
        parts << QStringLiteral("0x%1").arg(ins.bytes[i], 2, 16, QLatin1Char('0'));
    return parts.join(QStringLiteral(", "));
}

QString IlLabel(int64_t offset) {
    // Negative offsets are targets before the code's start. They print as their magnitude after a
    // minus sign, so -4 gives "-0x0004" and 26 gives "IL_001a". Both forms use at least four
    // lowercase hex digits.
    if (offset < 0) return QStringLiteral("-0x%1").arg(quint64(-offset), 4, 16, QLatin1Char('0'));
    return QStringLiteral("IL_%1").arg(quint64(offset), 4, 16, QLatin1Char('0'));
}

QString IlStringLiteral(const std::u16string& text) {
    QString out;
    // Reserves room for each UTF-16 unit plus the two quotes; escapes grow the string beyond this.
    out.reserve(int(text.size()) + 2);
    out += QLatin1Char('"');
    for (char16_t c : text) {
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\0':
            out += QLatin1String("\\0");
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                out += QChar(c);
        }
    }
    out += QLatin1Char('"');
    return out;
}

namespace {

QString TokenText(uint32_t token, const MetadataNames& names) {
    if (auto name = names.tokenName(token)) return QString::fromStdString(*name);
    // A token with no name prints as eight hex digits, so 0x0A000012 gives "0x0a000012".
    return QStringLiteral("0x%1").arg(token, 8, 16, QLatin1Char('0'));
}

QString FloatText(double v) {
    // Seventeen significant digits round-trip any double. A float operand, once widened, shows its
    // exact value: 0.1f prints as 0.10000000149011612.
    return QString::number(v, 'g', 17);
}

} // namespace

QString IlOperandText(const IlInstruction& ins, const MetadataNames& names) {
    const IlOpcode* op = ins.opcode;
    // An instruction with no opcode entry has no operand text.
    if (!op) return QString();
    switch (op->operand) {
    case IlOperand::None:
        return QString();
    case IlOperand::ShortVar:
    case IlOperand::Var:
    case IlOperand::ShortI:
    case IlOperand::I:
    case IlOperand::I8:
        // All inline integer forms print as the signed decimal held in ins.operand.
        return QString::number(ins.operand);
    case IlOperand::ShortR: {
        // The operand holds raw IEEE bits. memcpy reinterprets the low 32 bits as a float without
        // breaking aliasing rules.
        const uint32_t bits = uint32_t(ins.operand);
        float f;
        std::memcpy(&f, &bits, 4);
        return FloatText(f);
    }
    case IlOperand::R: {
        const uint64_t bits = uint64_t(ins.operand);
        double d;
        std::memcpy(&d, &bits, 8);
        return FloatText(d);
    }
    case IlOperand::String: {
        if (auto s = names.userString(uint32_t(ins.operand))) return IlStringLiteral(*s);
        // A user-string token that does not resolve prints as hex instead of a quoted literal.
        return QStringLiteral("0x%1").arg(uint32_t(ins.operand), 8, 16, QLatin1Char('0'));
    }
    case IlOperand::Method:
    case IlOperand::Field:
    case IlOperand::Type:
    case IlOperand::Tok:
    case IlOperand::Sig:
        return TokenText(uint32_t(ins.operand), names);
    case IlOperand::ShortBrTarget:
    case IlOperand::BrTarget:
        // Branch operands already hold the target's offset, so they print as labels.
        return IlLabel(ins.operand);
    case IlOperand::Switch: {
        QStringList targets;
        for (int64_t t : ins.targets)
            targets << IlLabel(t);
        return QLatin1Char('(') + targets.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    }
    return QString();
}

QStringList IlColumnTitles() {
    return {QStringLiteral("IL"),    QStringLiteral("RVA"),    QStringLiteral("Offset"),
            QStringLiteral("Bytes"), QStringLiteral("Opcode"), QStringLiteral("Operand")};
}

QString IlCellText(const PeFile& pe, const MethodBody& body, const MetadataNames& names, size_t k,
                   int column) {
    // A row past the end gives an empty cell instead of indexing beyond the vector.
    if (k >= body.instructions.size()) return QString();
    const IlInstruction& ins = body.instructions[k];
    switch (column) {
    case IlColLabel:
        return IlLabel(ins.offset);
    case IlColRva:
        // body.rva is where the header starts, so an instruction's RVA adds the header size and
        // its offset. Widening to 64 bits keeps the sum from wrapping. For example, RVA 0x2050
        // with a 1-byte tiny header and offset 0x10 gives 0x2061.
        return Hex8(uint64_t(body.rva) + body.headerSize + ins.offset);
    case IlColOffset:
        // body.code is the file position of the first code byte.
        return PositionText(body.code + ins.offset);
    case IlColBytes:
        return ImageBytesText(pe, body.code + ins.offset, ins.size);
    case IlColOpcode:
        return QString::fromLatin1(ins.opcode->name);
    case IlColOperand:
        return IlOperandText(ins, names);
    default:
        return QString();
    }
}

QString MethodFormatText(const MethodBody& body) {
    // An unread header shows N/A, and MethodHeaderRows then stops after its Format row.
    if (!body.headerRead) return NotAvailableText();
    return body.fat ? QStringLiteral("Fat") : QStringLiteral("Tiny");
}

QString MethodFlagsText(const MethodBody& body) {
    // A tiny header names only its format. A fat header lists FatFormat, then MoreSects, then
    // InitLocals, each bit that is set.
    if (!body.fat) return QStringLiteral("TinyFormat");
    QStringList parts{QStringLiteral("FatFormat")};
    if (body.flags & kIlMoreSects) parts << QStringLiteral("MoreSects");
    if (body.flags & kIlInitLocals) parts << QStringLiteral("InitLocals");
    return parts.join(QStringLiteral(", "));
}

QStringList MethodHeaderTitles() {
    return {QStringLiteral("Member"), QStringLiteral("Offset"), QStringLiteral("Value"),
            QStringLiteral("Meaning")};
}

QList<QStringList> MethodHeaderRows(const MethodBody& body, const MetadataNames& names) {
    QList<QStringList> rows;
    const QString na = NotAvailableText();
    const Pos h = body.header;
    // Offsets are relative to the header's start. A header with no file position shows N/A in
    // every Offset cell.
    auto at = [&](uint64_t delta) { return h == kNowhere ? na : PositionText(h + delta); };
    rows << QStringList{QStringLiteral("Format"), at(0), MethodFormatText(body), QString()};
    if (!body.headerRead) return rows;
    // A tiny header is one byte, so its flags, size and code size all point at offset 0. A fat
    // header puts the size at 1, MaxStack at 2, CodeSize at 4 and LocalVarSigTok at 8.
    rows << QStringList{QStringLiteral("Flags"), at(0), FormatValue(body.flags, body.fat ? 2 : 1),
                        MethodFlagsText(body)};
    rows << QStringList{QStringLiteral("Size"), at(body.fat ? 1 : 0), FormatValue(body.headerSize, 1),
                        QStringLiteral("%1 bytes").arg(body.headerSize)};
    // A tiny header stores no MaxStack, so its Offset cell stays empty while body.maxStack is
    // still shown.
    rows << QStringList{QStringLiteral("MaxStack"), body.fat ? at(2) : QString(),
                        FormatValue(body.maxStack, 2), QString::number(body.maxStack)};
    rows << QStringList{QStringLiteral("CodeSize"), at(body.fat ? 4 : 0), Hex8(body.codeSize),
                        QStringLiteral("%1 bytes").arg(body.codeSize)};
    if (body.fat) {
        QString meaning;
        // Token 0 means no locals. Meaning also stays empty when the signature cannot be named.
        if (body.localVarSigTok != 0) {
            if (auto locals = names.signatureText(body.localVarSigTok))
                meaning = QString::fromStdString(*locals);
        }
        rows << QStringList{QStringLiteral("LocalVarSigTok"), at(8), Hex8(body.localVarSigTok), meaning};
    }
    return rows;
}

QStringList ClauseTitles() {
    return {QStringLiteral("Flags"),         QStringLiteral("TryOffset"),
            QStringLiteral("TryLength"),     QStringLiteral("HandlerOffset"),
            QStringLiteral("HandlerLength"), QStringLiteral("ClassToken/FilterOffset"),
            QStringLiteral("Meaning")};
}

QList<QStringList> ClauseRows(const MethodBody& body, const MetadataNames& names) {
    QList<QStringList> rows;
    for (const IlExceptionClause& c : body.clauses) {
        const QString kind = QString::fromLatin1(IlClauseKindName(c.flags));
        QString meaning = kind;
        // The low three bits choose the clause kind. Kind 0 adds the caught type's token name, and
        // kind 1 adds the filter's start as a label, such as "at IL_0020". Other kinds show their
        // name alone.
        if ((c.flags & 0x7) == 0)
            meaning += QLatin1Char(' ') + TokenText(c.classTokenOrFilter, names);
        else if ((c.flags & 0x7) == 1)
            meaning += QStringLiteral(" at ") + IlLabel(c.classTokenOrFilter);
        // Flags are shown 4 bytes wide for fat clauses and 2 for small ones.
        rows << QStringList{FormatValue(c.flags, c.fat ? 4 : 2),
                            IlLabel(c.tryOffset),
                            Hex8(c.tryLength),
                            IlLabel(c.handlerOffset),
                            Hex8(c.handlerLength),
                            Hex8(c.classTokenOrFilter),
                            meaning};
    }
    return rows;
}

QString MethodErrorText(const MethodBody& body) {
    // No error gives an empty string, so callers can drop the note.
    if (body.error.empty()) return QString();
    return QStringLiteral("Decoding stopped: %1.").arg(QString::fromStdString(body.error));
}

} // namespace vorlith
