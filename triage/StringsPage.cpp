/*
 * Scans the file for strings once, on first demand, and keeps the found list plus an index list of
 * the filtered subset. The LazyGrid asks for cells by row; stringAt maps the row through that
 * subset to a FoundString, and cellText turns it into text. A new minimum length or encoding scans
 * again as long work. A new text, expression or tag filter only refilters, and both paths end by
 * resetting the grid's row count.
 */
#include "triage/StringsPage.h"

#include "engine/Headers.h"
#include "kit/Format.h"
#include "kit/LongWork.h"

namespace vorlith {

namespace {
const char* const kTitles[] = {"Offset", "RVA", "Encoding", "Structure", "Tags", "Text"};
} // namespace

StringsPage::StringsPage(PeFile& pe, QObject* parent) : Page(parent), m_pe(pe) {
    m_options.minLength = kDefaultMinLength;
    QStringList titles;
    for (const char* t : kTitles)
        titles << QString::fromLatin1(t);
    // LazyGrid calls this only for rows below the count that refilter gave it, which is
    // shownCount, so stringAt finds a string here.
    m_grid = new LazyGrid(
        titles, [this](int row, int column) { return cellText(*stringAt(row), column); }, this);
}

StringsPage::~StringsPage() = default;

QString StringsPage::EncodingName(StringEncoding encoding) {
    switch (encoding) {
    case StringEncoding::Ascii:
        return QStringLiteral("ASCII");
    case StringEncoding::Utf16:
        return QStringLiteral("UTF-16LE");
    case StringEncoding::UserString:
        return QStringLiteral("#US");
    case StringEncoding::MetadataName:
        return QStringLiteral("#Strings");
    }
    return QString();
}

QString StringsPage::TagsText(uint8_t tags) {
    QStringList names;
    for (int i = 0; i < kStringTagCount; ++i)
        if (tags & (1 << i)) names << QString::fromLatin1(StringTagNames[i]);
    return names.join(QStringLiteral(", "));
}

QString StringsPage::text(const FoundString& s, int maxChars) const {
    // A negative limit becomes 0, the default that refilter uses so that the filter matches the
    // full text rather than the cut grid text.
    return QString::fromStdString(StringText(m_pe, s, size_t(std::max(maxChars, 0))));
}

QString StringsPage::cellText(const FoundString& s, int column) {
    switch (column) {
    case OffsetColumn:
        return Hex8(s.at);
    case RvaColumn: {
        const uint32_t rva = rvaOf(s);
        return rva == INVALID_OFFSET ? QString() : Hex8(rva);
    }
    case EncodingColumn:
        return EncodingName(s.encoding);
    case StructureColumn:
        return QString::fromStdString(structureOf(s));
    case TagsColumn:
        return TagsText(s.tags);
    default:
        return text(s, kShownChars);
    }
}

uint32_t StringsPage::rvaOf(const FoundString& s) const {
    return OffsetToRva(m_pe, s.at);
}

const std::string& StringsPage::structureOf(const FoundString& s) {
    ensure();
    return m_locator->at(s.at);
}

void StringsPage::scan() {
    // Ascii drops UTF-16, Utf16 drops ASCII, and only All adds the .NET heaps; for example, Utf16
    // gives ascii false, utf16 true and dotnet false.
    m_options.ascii = m_choice != StringsEncodingChoice::Utf16;
    m_options.utf16 = m_choice != StringsEncodingChoice::Ascii;
    m_options.dotnet = m_choice == StringsEncodingChoice::All;
    RunLongWork(QString::fromLatin1(kScanWork), [this] {
        m_found = ScanStrings(m_pe, m_options);
        m_locator = std::make_unique<StructureLocator>(m_pe);
    });
    // Set before refilter, because refilter's shownCount calls ensure, which would otherwise start
    // scan again.
    m_scanned = true;
    refilter();
}

void StringsPage::ensure() {
    if (!m_scanned) scan();
}

QList<QAbstractItemModel*> StringsPage::grids() {
    ensure();
    return {m_grid};
}

LazyGrid* StringsPage::model() {
    ensure();
    return m_grid;
}

void StringsPage::setMinLength(int characters) {
    // Lengths below 1 become 1. An unchanged length after a scan does nothing, but before the
    // first scan any call scans.
    characters = std::max(characters, 1);
    if (m_scanned && uint32_t(characters) == m_options.minLength) return;
    m_options.minLength = uint32_t(characters);
    scan();
}

void StringsPage::setEncoding(StringsEncodingChoice choice) {
    if (m_scanned && choice == m_choice) return;
    m_choice = choice;
    scan();
}

bool StringsPage::setFilter(const QString& text, bool regularExpression, QString* why) {
    std::optional<QRegularExpression> expression;
    if (regularExpression && !text.isEmpty()) {
        expression.emplace(text);
        if (!expression->isValid()) {
            if (why)
                *why =
                    QStringLiteral("the regular expression is not valid: %1").arg(expression->errorString());
            return false;
        }
    }
    // In regex mode the plain text is cleared, and in plain mode expression stays empty, so at
    // most one of the two is active.
    m_text = regularExpression ? QString() : text;
    m_expression = std::move(expression);
    // Before the first scan the filter is only stored; scan's own refilter applies it.
    if (m_scanned) refilter();
    return true;
}

void StringsPage::setTagFilter(uint8_t tags) {
    m_tags = tags;
    if (m_scanned) refilter();
}

void StringsPage::refilter() {
    // With no filter at all, m_shown stays empty and rows map straight onto m_found, which saves
    // an index per string.
    m_filtered = !m_text.isEmpty() || m_expression || m_tags;
    m_shown.clear();
    if (m_filtered)
        for (size_t k = 0; k < m_found.size(); ++k) {
            const FoundString& s = m_found[k];
            // Every bit of m_tags must be present: with m_tags 0b011, a string tagged 0b001 is
            // skipped and one tagged 0b111 is kept.
            if ((s.tags & m_tags) != m_tags) continue;
            if (!m_text.isEmpty() || m_expression) {
                const QString t = text(s);
                if (m_expression ? !m_expression->match(t).hasMatch()
                                 : !t.contains(m_text, Qt::CaseInsensitive))
                    continue;
            }
            m_shown.push_back(uint32_t(k));
        }
    m_grid->reset(int(shownCount()));
}

qsizetype StringsPage::foundCount() {
    ensure();
    return qsizetype(m_found.size());
}

qsizetype StringsPage::shownCount() {
    ensure();
    // A grid holds at most INT_MAX rows; a file of 4 GiB cannot have more strings than that anyway.
    return qsizetype(m_filtered ? m_shown.size() : m_found.size());
}

const FoundString* StringsPage::stringAt(int row) {
    ensure();
    if (row < 0 || row >= shownCount()) return nullptr;
    return &m_found[m_filtered ? m_shown[size_t(row)] : size_t(row)];
}

std::optional<quint64> StringsPage::offsetOfRow(int row) {
    const FoundString* s = stringAt(row);
    if (!s) return std::nullopt;
    return s->at;
}

std::unique_ptr<Page> MakeStringsPage(const PageSource& source) {
    return std::make_unique<StringsPage>(source.pe);
}

} // namespace vorlith
