#include "ZtOffGuiThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <thread>

void ZtOffGuiThread::run(const std::function<void()>& job)
{
    QEventLoop loop;
    std::thread worker([&] {
        job();
        // Queued: delivered once the loop runs, even when the job was quick.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

void ZtOffGuiThread::runBusy(const std::function<void()>& job, Qt::CursorShape shape)
{
    QApplication::setOverrideCursor(shape);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    run(job);
}
