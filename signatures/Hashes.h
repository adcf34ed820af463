// The hashes analysts pivot on, of one image: file digests and ssdeep,
// imphash (and the same over delay-load imports), the Rich header hash,
// authentihashes, and per section and per resource digests.
#pragma once

#include "engine/PeFile.h"

#include <QList>
#include <QString>
#include <functional>

namespace vorlith {

struct SectionHashes {
    QString name;
    quint64 offset = 0, size = 0; // the raw data hashed (cut at the end of the file)
    QString md5, sha256;          // empty when not hashed
    double entropy = 0;
    // False when the sections' raw data adds up to more than the file can
    // hold many times over (headers naming the same bytes again and again).
    bool hashed = true;
};

struct ResourceHashes {
    QString path; // "TYPE/NAME/LANGUAGE"
    quint64 offset = 0, size = 0;
    QString sha256;     // empty when not hashed
    bool hashed = true; // as for sections
};

struct HashReport {
    QString md5, sha1, sha256, ssdeep;
    double entropy = 0;
    // Empty when pefile's would be empty (no import with a name or ordinal).
    QString imphash, delayImphash, richHash;
    QString authentihashSha1, authentihashSha256;
    QList<SectionHashes> sections;
    QList<ResourceHashes> resources;
    // Why the digests could not be made (the crypto module is missing); empty
    // when they were.
    QString error;
};

// Every byte of the file is read once by each of a few workers running side
// by side (ssdeep; the file's digests; the authentihash, sections and
// entropy). `progress`, when given, is told the share done, 0 to 1, from
// one of them.
HashReport ComputeHashes(const PeFile& pe, const std::function<void(double)>& progress = {});

} // namespace vorlith
