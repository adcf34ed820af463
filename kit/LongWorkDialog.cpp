/*
 * Runs long work on a worker thread while the window's thread waits in a local event loop that
 * skips user input, so the window keeps painting. A single-shot timer creates a window-modal busy
 * dialog only if the work outlasts g_delay. g_running makes nested calls run in place instead of
 * starting a second thread. An exception thrown by the work is carried back and rethrown on the
 * caller's thread after the cursor and dialog are cleaned up.
 */
#include "kit/LongWorkDialog.h"

#include "kit/LongWork.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>

namespace vorlith {

namespace {

int g_delay = 500;
bool g_running = false;

} // namespace

void RunWithProgressDialog(const QString& label, const std::function<void()>& work) {
    // Work started from inside other work, or away from the window's thread,
    // simply runs.
    if (g_running || QThread::currentThread() != qApp->thread()) return work();
    g_running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);

    std::exception_ptr failure;
    // failure is captured by reference and read only after wait(), so the worker's write is
    // complete before it is checked.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    std::unique_ptr<QProgressDialog> dialog;
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, [&] {
        dialog = std::make_unique<QProgressDialog>(label, QString(), 0, 0, QApplication::activeWindow());
        dialog->setWindowTitle(QApplication::applicationName());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(0);
        dialog->show();
    });
    show.start(g_delay);
    thread->start();
    // Paint and timer events go on; clicks and keys wait for the result.
    if (!thread->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    show.stop();
    // The dialog is destroyed here, so a dialog the timer created never outlives the call.
    dialog.reset();
    QApplication::restoreOverrideCursor();
    g_running = false;
    if (failure) std::rethrow_exception(failure);
}

void InstallLongWorkDialog() {
    SetLongWorkRunner(RunWithProgressDialog);
}

void SetLongWorkDialogDelay(int milliseconds) {
    g_delay = milliseconds;
}

} // namespace vorlith
