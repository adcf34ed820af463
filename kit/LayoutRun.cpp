/*
 * Holds the leave to drop a signature and the note about what a layout operation did, for one
 * image. A command wired by attach asks consentQuestion and calls allowSignatureDrop on agreement.
 * options is read before the run and done after it, so a one-time leave is spent by a single run.
 */
#include "kit/LayoutRun.h"

#include "engine/Directories.h"
#include "kit/Format.h"

#include <QStringList>

namespace vorlith {

QString LayoutReportText(const LayoutReport& r) {
    QStringList lines;
    // Each part adds a line only when the report shows it happened; an empty report gives an empty
    // text.
    if (r.madeRoom())
        lines << QStringLiteral("The header area had no room for another section header: SizeOfHeaders grew "
                                "from %1 to %2 and the data behind the headers moved down with it.")
                     .arg(FormatValue(r.oldSizeOfHeaders, 4), FormatValue(r.newSizeOfHeaders, 4));
    if (r.movedSize)
        lines << QStringLiteral("%1 bytes of file data moved from offset %2 to %3, with the file offsets "
                                "that point into them.")
                     .arg(FormatValue(r.movedSize, 4), FormatValue(r.movedFrom, 4), FormatValue(r.movedTo, 4));
    if (r.importSection >= 0)
        lines << (r.addedSection
                      ? QStringLiteral("The new import data is in a new section, number %1.").arg(r.importSection)
                      : QStringLiteral("The new import data is in the free space at the end of section %1.")
                            .arg(r.importSection));
    if (r.signatureDropped) lines << QStringLiteral("The signature was dropped.");
    return lines.join(QLatin1Char('\n'));
}

void LayoutRun::allowSignatureDrop(bool always) {
    if (always)
        m_always = true;
    else
        m_once = true;
}

QString LayoutRun::consentQuestion() const {
    // Empty means no question: leave was given for every run, or the image has no certificate
    // table.
    if (m_always || !GetCertificateTable(m_pe)) return QString();
    return QStringLiteral("The file is signed, and this command changes data its signature covers: the "
                          "signature would no longer be valid.\n\nDrop the signature and go on?");
}

LayoutOptions LayoutRun::options() {
    LayoutOptions o;
    o.dropSignature = m_always || m_once;
    // Cleared here so the next operation asks again.
    m_once = false;
    return o;
}

void LayoutRun::done(const Status& status, const LayoutReport& report) {
    // A failed run leaves no note.
    m_note = status ? LayoutReportText(report) : QString();
}

void LayoutRun::attach(PageCommand& command) {
    command.consent = [this] { return consentQuestion(); };
    command.agree = [this] { allowSignatureDrop(); };
    command.note = [this] { return note(); };
}

} // namespace vorlith
