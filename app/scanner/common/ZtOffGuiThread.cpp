#include "ZtOffGuiThread.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMetaObject>

#include <thread>

namespace {

void wait(const std::function<void()>& job, QEventLoop::ProcessEventsFlags flags, bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    // The busy cursor goes when the job ends, not when this call returns: a
    // command started meanwhile may keep the call waiting long after.
    bool busyShown = busy;
    auto ended = [&busyShown] {
        if (busyShown)
            QApplication::restoreOverrideCursor();
        busyShown = false;
    };
    QEventLoop loop;
    std::thread worker([&] {
        job();
        // Queued: delivered once a loop runs, even when the job was quick. A
        // loop that has stopped meanwhile (the program quits) drops it with
        // the loop.
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                ended();
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    loop.exec(flags);
    worker.join();
    ended();
}

} // namespace

void ZtOffGuiThread::runBusy(const std::function<void()>& job)
{
    wait(job, QEventLoop::AllEvents, true);
}

void ZtOffGuiThread::runHoldingInput(const std::function<void()>& job)
{
    wait(job, QEventLoop::ExcludeUserInputEvents, false);
}

bool ZtOffGuiThread::stillOpenAfter(QDialog* dialog, const std::function<void()>& wait)
{
    bool finished = false;
    const QMetaObject::Connection watch =
        QObject::connect(dialog, &QDialog::finished, dialog, [&finished] { finished = true; });
    wait();
    QObject::disconnect(watch);
    return !finished;
}
