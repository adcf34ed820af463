// Names of what a metadata token stands for: types (with their namespaces,
// enclosing types and generic arguments), members as "Type::Name", user
// strings and the methods of the Method table. Table layouts and heap ranges
// are measured once, when the object is made, so that naming every token of
// a large assembly stays a few reads each; names of types are kept once made.
// The object reads the image it was made for: make a new one after an edit.
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlith {

// Token kinds: the top byte of a token.
constexpr uint32_t kTokenTypeRef = 0x01000000;
constexpr uint32_t kTokenTypeDef = 0x02000000;
constexpr uint32_t kTokenField = 0x04000000;
constexpr uint32_t kTokenMethodDef = 0x06000000;
constexpr uint32_t kTokenMemberRef = 0x0A000000;
constexpr uint32_t kTokenStandAloneSig = 0x11000000;
constexpr uint32_t kTokenModuleRef = 0x1A000000;
constexpr uint32_t kTokenTypeSpec = 0x1B000000;
constexpr uint32_t kTokenMethodSpec = 0x2B000000;
constexpr uint32_t kTokenString = 0x70000000;

inline uint32_t TokenKind(uint32_t token) {
    return token & 0xFF000000;
}
inline uint32_t TokenRow(uint32_t token) {
    return token & 0x00FFFFFF;
}

class MetadataNames {
  public:
    explicit MetadataNames(const PeFile& pe);

    // Whether the tables could be read at all.
    bool valid() const { return m_valid; }
    // Rows of table t that lie whole in the file.
    uint32_t rowCount(int table) const;

    // The name of a TypeDef, TypeRef or TypeSpec token: "System.Console",
    // "Outer/Inner", "System.Collections.Generic.List`1<int32>"; nullopt for a
    // token of another kind or a row that is not there. Names that hold
    // characters an identifier cannot are quoted as IL quotes them:
    // "Program::'<Main>b__0'".
    std::optional<std::string> typeName(uint32_t token) const;
    // "Type::Name" of a MethodDef, Field, MemberRef or MethodSpec token (a
    // method instantiation with its arguments: "Type::Name<int32>").
    std::optional<std::string> memberName(uint32_t token) const;
    // Either of the two, or a module reference's name; nullopt when the token
    // names nothing the file holds.
    std::optional<std::string> tokenName(uint32_t token) const;
    // What a stand-alone signature (0x11 token) holds: the local variables'
    // types ("int32, System.String") or "method" for a call site's signature.
    std::optional<std::string> signatureText(uint32_t token) const;
    // The user string of a 0x70 token (UTF-16, without the trailing flag byte).
    std::optional<std::u16string> userString(uint32_t token) const;

    // The Method table (rows counted from 1).
    uint32_t methodCount() const { return rowCount(6); }
    uint32_t methodRva(uint32_t row) const;
    std::string methodName(uint32_t row) const;
    // The TypeDef row that lists the method, 0 when none does.
    uint32_t methodOwner(uint32_t row) const;
    // "Type::Name" of Method row `row`.
    std::string methodFullName(uint32_t row) const;
    // Row of the first method named `fullName` ("Type::Name"), 0 when none.
    uint32_t findMethod(const std::string& fullName) const;

  private:
    struct Column {
        uint32_t offset = 0, size = 0;
    };
    struct Table {
        Pos start = kNowhere;
        uint32_t rows = 0; // those that lie whole in the file
        uint32_t rowSize = 0;
        std::vector<Column> columns;
    };
    struct Heap {
        Pos start = kNowhere;
        uint64_t size = 0;
    };

    uint32_t cell(int table, uint32_t row, int column) const;
    std::string heapString(uint32_t index) const;
    bool blob(uint32_t index, const uint8_t*& data, uint32_t& size) const;
    std::string typeDefName(uint32_t row, int depth) const;
    std::string typeRefName(uint32_t row, int depth) const;
    std::string typeSpecName(uint32_t row, int depth) const;
    std::string typeDefOrRefName(uint32_t coded, int depth) const;
    std::string sigType(const uint8_t*& p, const uint8_t* end, int depth) const;
    std::string genericArguments(const uint8_t* p, const uint8_t* end, int depth) const;
    // The TypeDef row whose list column `column` (FieldList, MethodList)
    // covers row `row` of its target table.
    uint32_t listOwner(int column, int pointerTable, uint32_t row) const;
    std::optional<std::string> typeOfToken(uint32_t token, int depth) const;
    std::string memberRefParent(uint32_t coded) const;

    const PeFile& m_pe;
    bool m_valid = false;
    Table m_tables[45];
    Heap m_strings, m_blob, m_us;
    // Names made so far (an empty optional: not made yet).
    mutable std::vector<std::optional<std::string>> m_typeDefNames, m_typeRefNames, m_typeSpecNames;
    // Enclosing TypeDef row of each nested TypeDef (0: not nested), read once.
    mutable std::vector<uint32_t> m_enclosing;
    mutable bool m_enclosingRead = false;
    // The list column of each TypeDef row, read once per column.
    mutable std::vector<uint32_t> m_lists[2];
    mutable bool m_listsRead[2] = {false, false};
    // With a pointer table the owners are worked out row by row, once.
    mutable std::vector<uint32_t> m_owners[2];
};

} // namespace vorlith
