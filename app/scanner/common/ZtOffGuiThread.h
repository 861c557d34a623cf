#ifndef ZTOFFGUITHREAD_H
#define ZTOFFGUITHREAD_H

// Work that must not freeze the window runs on a thread of its own while the
// GUI thread goes on painting, running timers and taking the user's input.
//
// The call returns when the job has ended, never before, so the job may use
// the caller's data by reference. Meanwhile the user may do whatever the
// windows offer, so the caller:
//  - keeps the command that waits, and whatever would conflict with it,
//    disabled for the wait (a window through its action rule, a dialog its
//    own buttons), so that no second wait of the same command starts inside
//    this one;
//  - checks afterwards that what it works on is still wanted: a dialog may
//    have been closed (stillOpenAfter() tells), the window may have closed
//    and the program be ending.
// A wait started inside another one (another command's) returns first: the
// outer caller goes on only after the inner command has ended.
//
// When the program quits during a wait (its last window closed), the event
// loop stops and the call waits for the job without handling events: every
// job must be bounded (a request's time-outs, a child process's time limit,
// work on one page), and the program then ends within that bound.

#include <functional>

class QDialog;

namespace ZtOffGuiThread {

// Runs `job` under the busy cursor (an arrow with a spinner: the window
// still takes input), from the start of the job to its end.
void runBusy(const std::function<void()>& job);

// Short work on data that the user's input could free or replace (the page in
// the view): the window goes on painting and running its timers, but input
// waits until the job has ended. Only for CPU work on data in memory whose
// cost is bounded by its size and stays well under a second.
void runHoldingInput(const std::function<void()>& job);

// For a dialog's command that waits (`wait` calls one of the above): runs
// `wait` and tells whether `dialog` is still open afterwards, false when it
// finished meanwhile, however it was closed (Escape, its close button, a
// button that rejects it). A dialog never shown is open until it finishes.
bool stillOpenAfter(QDialog* dialog, const std::function<void()>& wait);

} // namespace ZtOffGuiThread

#endif // ZTOFFGUITHREAD_H
