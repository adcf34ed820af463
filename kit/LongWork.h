// Work that can take long on a big file: reading and writing files,
// searching, rebuilding an image. The window installs a runner that keeps
// it painted and shows progress meanwhile; without one (the command line,
// the page logic's tests) the work runs where it is called.
#pragma once

#include "engine/FileMap.h"
#include "engine/PeFile.h"
#include "engine/Status.h"

#include <QString>
#include <functional>
#include <memory>

namespace vorlith {

using LongWorkRunner = std::function<void(const QString& label, const std::function<void()>& work)>;

// Installs `runner`; an empty one restores running in place.
void SetLongWorkRunner(LongWorkRunner runner);

// Runs `work`, which may run on another thread: it must only read what the
// window's views read meanwhile, and write only what nobody else looks at.
void RunLongWork(const QString& label, const std::function<void()>& work);

// The image's entropy index (engine/FileMap.h): the one kept, or a new one
// made as long work ("Computing entropy").
std::shared_ptr<const EntropyIndex> EntropyIndexOf(const PeFile& pe);

// Runs a layout operation as long work. When it runs elsewhere, it works on a
// copy of the image and the result replaces the image here, so that views
// reading `pe` meanwhile never see it half changed.
Status RunLongLayoutOperation(PeFile& pe, const QString& label, const std::function<Status(PeFile&)>& operation);

} // namespace vorlith
