// One JSON record of a file for `vorlith-cli scan`: what a triage pipeline
// keeps of each file, made from the same engine reads, hashes and checks as
// the pages and the other commands.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace vorlith {

class PeFile;

// The record's fields, in the order they appear. "path" is always there;
// "error" appears when the file could not be read or is no PE image.
const QStringList& ScanFieldNames();

struct ScanSettings {
    // Fields to fill, a subset of ScanFieldNames(); empty for all of them.
    QStringList fields;
    // Files at most this large are read whole; larger ones are mapped, so
    // that a worker never holds more than this much of a file in its own
    // memory (the rest stays in the page cache).
    qint64 readWholeLimit = qint64(64) << 20;
    bool wants(const QString& field) const { return fields.isEmpty() || fields.contains(field); }
};

// Opens `path`, fills the record and closes the file again. Never fails: a
// file that cannot be read or is no PE image gives a record with "error"
// and its reason (and whatever could be said of it: its size, "format":
// "not PE"). `pe`, when given, receives the opened image for callers that
// add pages to the record; it is left detached on error.
QJsonObject ScanFile(const QString& path, const ScanSettings& settings, PeFile* pe = nullptr);

// The record of an image already open (fills everything but "path" and
// "size").
void FillScanRecord(const PeFile& pe, const ScanSettings& settings, QJsonObject& record);

} // namespace vorlith
