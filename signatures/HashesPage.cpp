#include "signatures/HashesPage.h"

#include "kit/Format.h"
#include "kit/LongWork.h"

namespace vorlith {

namespace {

QString Entropy(double bits) {
    return QString::number(bits, 'f', 4);
}

QString OrNone(const QString& s, const QString& none) {
    return s.isEmpty() ? none : s;
}

} // namespace

HashesPage::HashesPage(PeFile& pe, QObject* parent) : Page(parent) {
    RunLongWork(QStringLiteral("Computing hashes..."), [this, &pe] { m_report = ComputeHashes(pe); });
    const HashReport& r = m_report;
    const QString notComputed = NotAvailableText();
    QList<QStringList> file = {
        {QStringLiteral("MD5"), OrNone(r.md5, notComputed)},
        {QStringLiteral("SHA-1"), OrNone(r.sha1, notComputed)},
        {QStringLiteral("SHA-256"), OrNone(r.sha256, notComputed)},
        {QStringLiteral("ssdeep"), OrNone(r.ssdeep, notComputed)},
        {QStringLiteral("Entropy"), Entropy(r.entropy)},
        {QStringLiteral("Imphash"), OrNone(r.imphash, QStringLiteral("(no imports)"))},
        {QStringLiteral("Imphash (Delay Imports)"), OrNone(r.delayImphash, QStringLiteral("(no delay imports)"))},
        {QStringLiteral("Rich Header Hash"), OrNone(r.richHash, QStringLiteral("(no Rich header)"))},
        {QStringLiteral("Authentihash SHA-1"), OrNone(r.authentihashSha1, notComputed)},
        {QStringLiteral("Authentihash SHA-256"), OrNone(r.authentihashSha256, notComputed)},
    };
    if (!r.error.isEmpty()) m_notes << QStringLiteral("The digests cannot be computed: %1").arg(r.error);
    m_file = new TextTableModel({QStringLiteral("Hash"), QStringLiteral("Value")}, file, this);

    QList<QStringList> sections;
    bool skipped = false;
    for (const SectionHashes& s : r.sections) {
        skipped = skipped || !s.hashed;
        sections.append({s.name, Hex8(s.offset), Hex8(s.size), OrNone(s.md5, notComputed),
                         OrNone(s.sha256, notComputed), s.hashed ? Entropy(s.entropy) : notComputed});
    }
    m_sections = new TextTableModel({QStringLiteral("Section"), QStringLiteral("Offset"), QStringLiteral("Size"),
                                     QStringLiteral("MD5"), QStringLiteral("SHA-256"), QStringLiteral("Entropy")},
                                    sections, this);
    QList<QStringList> resources;
    for (const ResourceHashes& res : r.resources) {
        skipped = skipped || (!res.hashed && res.offset != kNowhere);
        const bool placed = res.offset != kNowhere;
        resources.append({res.path, placed ? Hex8(res.offset) : notComputed, placed ? Hex8(res.size) : notComputed,
                          OrNone(res.sha256, notComputed)});
    }
    m_resources = new TextTableModel({QStringLiteral("Resource"), QStringLiteral("Offset"), QStringLiteral("Size"),
                                      QStringLiteral("SHA-256")},
                                     resources, this);
    if (skipped)
        m_notes << QStringLiteral("Raw data named again and again adds up to more than the file holds many times "
                                  "over; the rest is not hashed.");
}

} // namespace vorlith
