// diff: what differs between two files, named by the structures it touches,
// as the window's Changes panel lists it. Exit 0 when equal, 1 when they
// differ, 2 on bad usage or a file that cannot be read.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "engine/Journal.h"
#include "kit/Format.h"
#include "kit/Page.h"
#include "tools/ChangesPage.h"

#include <CLI/CLI.hpp>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorlith::cli {

namespace {

// One file, mapped rather than read, and attached when it is a PE image.
struct Side {
    ImageBuffer buffer;
    PeFile pe;
    DiffSide side;
};

bool OpenSide(const QString& path, Side& s) {
    Result<ImageBuffer> mapped = MapFile(QFile::encodeName(path).toStdString());
    if (!mapped) {
        err() << ReasonText(mapped) << ": " << path << Qt::endl;
        return false;
    }
    s.buffer = std::move(*mapped);
    const uint8_t* data = s.buffer.data();
    const uint64_t size = s.buffer.size();
    s.pe.GetJournal().Disable();
    const bool isPe = s.pe.Attach(std::move(s.buffer));
    s.side = DiffSide{data, size, isPe ? &s.pe : nullptr};
    return true;
}

// A JSON string as QJsonDocument writes it: quotes, backslashes and control
// characters escaped (\b \f \n \r \t, else \u00xx), lone surrogates as \udxxx,
// everything else as it is (the stream encodes it in UTF-8).
void AppendJsonString(QString& out, const QString& s) {
    static const char kHex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\b':
            out += QLatin1String("\\b");
            continue;
        case u'\f':
            out += QLatin1String("\\f");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
        if (u < 0x20 || (QChar::isSurrogate(u) && !pair)) {
            out += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(kHex[(u >> shift) & 0xF]);
        } else if (pair) {
            out += s.at(i);
            out += s.at(++i);
        } else {
            out += QChar(u);
        }
    }
    out += QLatin1Char('"');
}

// The JSON document of a diff, written as the rows come: the same text as
// QJsonDocument makes of the whole ("changes" first, as keys are sorted), one
// row in memory at a time.
class JsonChanges {
  public:
    void row(const ChangeRow& r) {
        // Two levels in: the top-level object, its "changes" array; keys in
        // order, as QJsonObject keeps them.
        m_text.clear();
        m_text +=
            m_rows++ ? QLatin1String(",\n        {\n") : QLatin1String("{\n    \"changes\": [\n        {\n");
        bool first = true;
        auto key = [&](const char* name) {
            m_text += first ? QLatin1String("            \"") : QLatin1String(",\n            \"");
            first = false;
            m_text += QLatin1String(name);
            m_text += QLatin1String("\": ");
        };
        auto text = [&](const char* name, const QString& value) {
            if (value.isEmpty()) return;
            key(name);
            AppendJsonString(m_text, ShownText(value));
        };
        text("after", r.after);
        text("before", r.before);
        text("extent", r.extent);
        text("field", r.field);
        key("offset");
        AppendJsonString(m_text, Hex8(r.at));
        key("size");
        m_text += QString::number(r.length);
        text("structure", r.structure);
        key("text");
        AppendJsonString(m_text, ShownText(r.text));
        m_text += QLatin1String("\n        }");
        out() << m_text;
    }

    void finish(const ChangeList& changes, uint64_t sizeA, uint64_t sizeB) {
        QJsonObject o;
        o[QStringLiteral("equal")] = changes.equal;
        o[QStringLiteral("sizeA")] = double(sizeA);
        o[QStringLiteral("sizeB")] = double(sizeB);
        QJsonArray notes;
        for (const QString& note : changes.notes)
            notes.append(ShownText(note));
        o[QStringLiteral("notes")] = notes;
        if (m_rows == 0) {
            o[QStringLiteral("changes")] = QJsonArray();
            out() << QJsonDocument(o).toJson(QJsonDocument::Indented);
            return;
        }
        const QByteArray rest = QJsonDocument(o).toJson(QJsonDocument::Indented);
        out() << "\n    ],\n" << rest.mid(2); // behind "{\n"
    }

  private:
    quint64 m_rows = 0;
    QString m_text;
};

struct DiffArgs {
    std::string a, b;
    bool json = false;
};

int RunDiff(const DiffArgs& given) {
    const bool json = given.json;
    const QStringList args{Arg(given.a), Arg(given.b)};
    Side a, b;
    if (!OpenSide(args[0], a) || !OpenSide(args[1], b)) return kExitUsage;
    // The bytes are compared by reading both files; the mappings serve only
    // the few pages that name the changes.
    ByteDiff diff;
    uint64_t sizeA = 0, sizeB = 0;
    if (!CompareFiles(QFile::encodeName(args[0]).toStdString(), QFile::encodeName(args[1]).toStdString(),
                      10000, diff, sizeA, sizeB) ||
        sizeA != a.side.size || sizeB != b.side.size) {
        err() << "Cannot read the files: " << args[0] << ", " << args[1] << Qt::endl;
        return kExitUsage;
    }
    // Rows are printed as they are made: a listing of every field of a large
    // image is never held whole.
    const ChangeList changes = DiffSummary(a.side, b.side, diff);
    if (!json) {
        for (const QString& note : changes.notes)
            out() << ShownText(note) << '\n';
        if (!changes.equal)
            ListChanges(a.side, b.side, diff, [](const ChangeRow& r) { out() << ShownText(r.text) << '\n'; });
        return changes.equal ? kExitOk : kExitFailed;
    }
    JsonChanges writer;
    if (!changes.equal) ListChanges(a.side, b.side, diff, [&](const ChangeRow& r) { writer.row(r); });
    writer.finish(changes, a.side.size, b.side.size);
    return changes.equal ? kExitOk : kExitFailed;
}

} // namespace

void DeclareDiff(CommandLine& line, CLI::App& c) {
    auto a = std::make_shared<DiffArgs>();
    c.description(
        "Lists what differs between two files as the window's Changes panel does: the size difference, "
        "then each changed range named by the structure it lies in (header fields whole, with both "
        "values; section data and unknown bytes as size and offset). Files that are not PE images are "
        "compared byte for byte.");
    c.footer("Exit status: 0 the files are equal, 1 they differ, 2 bad usage or a file that cannot be read.");
    AddFile(line, c, "A", a->a);
    AddFile(line, c, "B", a->b);
    c.add_flag("--json", a->json, "one JSON object {equal, sizeA, sizeB, notes, changes}");
    line.setAction(c, [a] { return RunDiff(*a); });
}

} // namespace vorlith::cli
