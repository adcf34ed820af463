// The window's runner of long work: the work runs on a thread of its own
// while a busy cursor shows and the window keeps painting; after a moment a
// progress dialog names what is going on. Input waits until it is done.
#pragma once

#include <QString>
#include <functional>

namespace vorlith {

// Installs the runner for the application (see SetLongWorkRunner).
void InstallLongWorkDialog();

// The runner itself.
void RunWithProgressDialog(const QString& label, const std::function<void()>& work);

// How long work runs before the dialog shows, in milliseconds (500 unless a
// test sets another).
void SetLongWorkDialogDelay(int milliseconds);

} // namespace vorlith
