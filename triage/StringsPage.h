// The "Strings" page: ASCII and UTF-16LE strings and the .NET heaps'
// entries, each with its offset, RVA, encoding, the structure it lies in, its
// tags and its text; a filter (plain or regular expression) and a tag filter.
// The list keeps a few bytes per string and makes a row's cells when asked,
// so a file with millions of strings stays quick.
#pragma once

#include "engine/Strings.h"
#include "kit/Page.h"
#include "triage/LazyGrid.h"

#include <QRegularExpression>
#include <memory>
#include <optional>
#include <vector>

namespace vorlith {

enum class StringsEncodingChoice { Ascii, Utf16, All };

class StringsPage : public Page {
    Q_OBJECT
  public:
    static constexpr const char* kScanWork = "Looking for strings";
    static constexpr int kDefaultMinLength = 4;
    // Texts longer than this are cut in the grid (the filter sees them whole).
    static constexpr int kShownChars = 1024;
    enum Column { OffsetColumn, RvaColumn, EncodingColumn, StructureColumn, TagsColumn, TextColumn };

    explicit StringsPage(PeFile& pe, QObject* parent = nullptr);
    ~StringsPage() override;
    QList<QAbstractItemModel*> grids() override;
    bool readsWholeFile() const override { return true; }

    // The scan's settings; a change scans again (as long work).
    void setMinLength(int characters);
    int minLength() const { return m_options.minLength; }
    void setEncoding(StringsEncodingChoice choice);
    StringsEncodingChoice encoding() const { return m_choice; }

    // Keeps the strings whose text holds `text` (any case), or matches it as
    // a regular expression; and that carry every tag of `tags` (0: any).
    // False, with the reason, for a regular expression that does not compile
    // (the filter is then unchanged).
    bool setFilter(const QString& text, bool regularExpression, QString* why = nullptr);
    void setTagFilter(uint8_t tags);
    uint8_t tagFilter() const { return m_tags; }

    LazyGrid* model();
    // All strings found, and those shown.
    qsizetype foundCount();
    qsizetype shownCount();
    // The string shown in row `row`.
    const FoundString* stringAt(int row);
    // Where a row's string lies in the file; nullopt for no row.
    std::optional<quint64> offsetOfRow(int row);

    // Cell texts, also for the command line.
    static QString EncodingName(StringEncoding encoding);
    static QString TagsText(uint8_t tags);
    QString cellText(const FoundString& s, int column);
    // The RVA column's value (INVALID_OFFSET for none) and the structure
    // column's text, for a caller that prints millions of rows.
    uint32_t rvaOf(const FoundString& s) const;
    const std::string& structureOf(const FoundString& s);
    QString text(const FoundString& s, int maxChars = 0) const;

  private:
    void scan();
    void ensure();
    void refilter();

    PeFile& m_pe;
    StringScanOptions m_options;
    StringsEncodingChoice m_choice = StringsEncodingChoice::All;
    bool m_scanned = false;
    std::vector<FoundString> m_found;
    // Indexes into m_found of the strings shown; empty when all are (see m_filtered).
    std::vector<uint32_t> m_shown;
    bool m_filtered = false;
    QString m_text;
    std::optional<QRegularExpression> m_expression;
    uint8_t m_tags = 0;
    std::unique_ptr<StructureLocator> m_locator;
    LazyGrid* m_grid;
};

// The page registry's maker.
std::unique_ptr<Page> MakeStringsPage(const PageSource& source);

} // namespace vorlith
