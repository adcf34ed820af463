// What the pages' layout commands share: the leave to drop a signature that
// an operation on a signed image needs, and what an operation did besides
// what was asked, told afterwards.
#pragma once

#include "engine/Layout.h"
#include "engine/PeFile.h"
#include "kit/PageCommand.h"

#include <QString>

namespace vorlith {

// The result lines of a report: room made in the header area, data moved,
// the signature dropped, where new import data went.
QString LayoutReportText(const LayoutReport& report);

class LayoutRun {
  public:
    explicit LayoutRun(const PeFile& pe) : m_pe(pe) {}

    // Leave to drop the signature: for the next operation only (the window
    // asks before each), or for every one (the command line's option).
    void allowSignatureDrop(bool always = false);
    // The question a command asks first: a text for a signed image, else empty.
    QString consentQuestion() const;
    // The options of an operation about to run; a leave for one run is used up.
    LayoutOptions options();
    // After an operation: what it did to tell, kept until the next one.
    void done(const Status& status, const LayoutReport& report);
    QString note() const { return m_note; }

    // A command that runs a layout operation asks this run's question and
    // tells its note.
    void attach(PageCommand& command);

  private:
    const PeFile& m_pe;
    bool m_once = false, m_always = false;
    QString m_note;
};

} // namespace vorlith
