// The program's PDF drawing processes as a whole (PdfChild.h is one
// document's): the one thread that starts them all, the fixed number of
// places each road has, the owner of each process, and the question a
// thread's loads ask to know whether they are still wanted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

#include "ZtImgFmt.h"

namespace ztimg {

// How often a waiting load looks at its drawing process and asks whether
// it is still wanted.
constexpr std::chrono::milliseconds kWatchTick{25};

// Runs `job` on the thread that starts every drawing process and lives as
// long as the program (a process dies with the thread that started it); on
// the calling thread when no such thread can be had.
int runOnSpawningThread(const std::function<int()>& job);

// The fields of /proc/<pid>/stat after the process's name (which may hold
// anything, a ')' too), read into `text` of `size` bytes; null when the
// process is gone or the line is not what the kernel writes.
const char* procStatFields(pid_t pid, char* text, size_t size);

// The process's CPU seconds and resident bytes so far, from /proc; false
// when it is gone.
bool usageOf(pid_t pid, double* cpu, uint64_t* resident);

// One drawing process, from its start to its reaping, and its place among
// its road's ZT_IMGFMT_PDF_*_PROCESSES, program-wide. It alone starts,
// kills and reaps the process, closes the library's ends of its socket and
// message pipe, and frees the place, once the process has been reaped: a
// process made to end keeps its place until it has ended, so the live
// processes never pass the total. A place is busy while a request is on its
// way and idle between. When a road's places are all taken, the places
// choose the process idle longest (of another document) and ask its owner
// to end it; when every one is busy, a new process waits for one to become
// idle.
//
// The document that started it holds it; it uses its id and descriptors
// only between enter() and leave() (or after an end of its own), never
// once the places have ended it.
class PdfProcess {
public:
    // A busy place for a new process on `road`, of `most` there: OK, or
    // CANCELLED when the load stopped being wanted (asked before anything,
    // and while it waits).
    static ZtResult take(int road, unsigned most, std::shared_ptr<PdfProcess>* out);
    ~PdfProcess();
    PdfProcess(const PdfProcess&) = delete;
    PdfProcess& operator=(const PdfProcess&) = delete;

    // Starts the process with `spawn` on the spawning thread (0 or an
    // errno, the process's id in `pid`), the library's ends of its socket
    // and message pipe now this object's (closed here whatever the
    // outcome). 0, or the spawn's errno (the place is then free).
    int start(const std::function<int(pid_t* pid)>& spawn, int socket, int messages);

    pid_t pid() const { return m_pid; }
    int socket() const { return m_socket; }
    int messages() const { return m_messages; }
    // The message pipe is at its end.
    void closeMessages();
    // Whether it has said hello (a process that ends before that never
    // started).
    bool greeted() const { return m_greeted; }
    void setGreeted() { m_greeted = true; }

    // A request begins: true when the process still holds its place, now
    // busy; false when it was ended to make room meanwhile (or belongs to
    // the program this one was forked from).
    bool enter();
    // The request has ended: the place is idle.
    void leave();

    // Reaps the process if it has ended on its own (while idle): true, and
    // its status; the place is then free.
    bool endedOnItsOwn(int* status);
    // Kills the process (one that ended keeps its own status), reaps it
    // here and frees its place: its wait status (0 when there was none).
    // `running`, when given, tells whether the process was running on, not
    // ending on its own, when it was killed (its status is then the kill's).
    // The descriptors stay open, for what is left in the pipe.
    int reap(bool* running = nullptr);
    // Kills the process and closes its descriptors now; it is reaped, and
    // its place freed, off the caller's path: the system takes its memory
    // back while the caller goes on.
    void end();

private:
    friend unsigned drawingProcessesEnding();
    struct Places;
    PdfProcess(int road) : m_road(road) {}
    // Under the places' lock: kills the process and closes its
    // descriptors; the place is kept until the process is reaped.
    void endLocked();
    // Waits for the process that endLocked() killed, then frees its place.
    static void reapAndFree(const std::shared_ptr<PdfProcess>& process);
    // The process has been waited for: its place is free.
    void reaped();
    void closeDescriptors();

    const int m_road;
    pid_t m_library = -1; // the program that started it (a forked child's copy is not its owner)
    pid_t m_pid = -1;
    int m_socket = -1;
    int m_messages = -1;
    bool m_greeted = false;
    // Under the places' lock:
    enum class State { Placed, Running, Ending, Gone } m_state = State::Placed;
    bool m_busy = true;
    uint64_t m_lastUse = 0;
};

} // namespace ztimg
