#ifndef ZTOFFGUITHREAD_H
#define ZTOFFGUITHREAD_H

// Long work that must not freeze the window: the job runs on a worker thread
// while the GUI thread goes on painting and handling timers but takes no user
// input; the call returns when the job has ended.

#include <functional>

namespace ZtOffGuiThread {

void run(const std::function<void()>& job);

} // namespace ZtOffGuiThread

#endif // ZTOFFGUITHREAD_H
