#ifndef ZTOFFGUITHREAD_H
#define ZTOFFGUITHREAD_H

// Long work that must not freeze the window: the job runs on a worker thread
// while the GUI thread goes on painting and handling timers but takes no user
// input; the call returns when the job has ended.

#include <Qt>

#include <functional>

namespace ZtOffGuiThread {

void run(const std::function<void()>& job);

// run() under the application's override cursor `shape`, restored when the
// job has ended.
void runBusy(const std::function<void()>& job, Qt::CursorShape shape = Qt::WaitCursor);

} // namespace ZtOffGuiThread

#endif // ZTOFFGUITHREAD_H
