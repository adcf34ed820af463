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
    const ChangeList changes = DiffImages(a.side, b.side, diff);
    if (json) {
        QJsonObject o;
        o[QStringLiteral("equal")] = changes.equal;
        o[QStringLiteral("sizeA")] = double(a.side.size);
        o[QStringLiteral("sizeB")] = double(b.side.size);
        QJsonArray notes;
        for (const QString& note : changes.notes)
            notes.append(ShownText(note));
        o[QStringLiteral("notes")] = notes;
        QJsonArray rows;
        for (const ChangeRow& r : changes.rows) {
            QJsonObject row;
            row[QStringLiteral("offset")] = Hex8(r.at);
            row[QStringLiteral("size")] = double(r.length);
            if (!r.structure.isEmpty()) row[QStringLiteral("structure")] = ShownText(r.structure);
            if (!r.field.isEmpty()) row[QStringLiteral("field")] = ShownText(r.field);
            if (!r.before.isEmpty()) row[QStringLiteral("before")] = r.before;
            if (!r.after.isEmpty()) row[QStringLiteral("after")] = r.after;
            if (!r.extent.isEmpty()) row[QStringLiteral("extent")] = r.extent;
            row[QStringLiteral("text")] = ShownText(r.text);
            rows.append(row);
        }
        o[QStringLiteral("changes")] = rows;
        out() << QJsonDocument(o).toJson(QJsonDocument::Indented);
    } else {
        for (const QString& note : changes.notes)
            out() << ShownText(note) << '\n';
        for (const ChangeRow& r : changes.rows)
            out() << ShownText(r.text) << '\n';
    }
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
