#include "PdfChildPlaces.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ImgFmtInternal.h"

namespace ztimg {

namespace {

// What the calling thread's loads ask (ZtImgFmt_SetThreadWanted).
struct Wanted {
    ZtImgFmtWanted wanted = nullptr;
    void* user = nullptr;
};
thread_local Wanted t_wanted;

// The drawing processes are started from one thread that lives as long as
// the program: the system ends a process whose parent thread ends (its
// parent-death signal), so a process started from a short-lived worker
// would die with that worker.
class Spawner {
public:
    static Spawner& instance()
    {
        // (Never destroyed: its thread runs until the program ends.)
        static Spawner* const spawner = new Spawner;
        return *spawner;
    }

    // `job` run on the spawning thread; here when no thread can be had.
    int run(const std::function<int()>& job)
    {
        State& s = *m_state;
        std::packaged_task<int()> task(job);
        std::future<int> done = task.get_future();
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (!s.started) {
                try {
                    std::thread([&s] { loop(s); }).detach();
                    s.started = true;
                } catch (const std::system_error&) {
                }
            }
            if (s.started)
                s.jobs.push_back(std::move(task));
        }
        if (task.valid())
            task();
        else
            s.wake.notify_one();
        return done.get();
    }

private:
    // What the spawning thread shares with the threads that give it jobs.
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::packaged_task<int()>> jobs;
        bool started = false;
    };

    Spawner() { pthread_atfork(&Spawner::forking, &Spawner::forked, &Spawner::forkedChild); }

    // A child made by fork() has no spawning thread (and no processes of
    // its own yet): it starts its own when it first needs one, with a lock,
    // a condition and jobs of its own. The parent's, copied as they were
    // (the lock held, the condition with its parent's waiter on it), are
    // left untouched: used, they would wait for threads the child does not
    // have.
    static void forking() { instance().m_state->lock.lock(); }
    static void forked() { instance().m_state->lock.unlock(); }
    static void forkedChild() { instance().m_state = new State; }

    static void loop(State& s)
    {
        std::unique_lock<std::mutex> guard(s.lock);
        for (;;) {
            s.wake.wait(guard, [&s] { return !s.jobs.empty(); });
            std::packaged_task<int()> task = std::move(s.jobs.front());
            s.jobs.pop_front();
            guard.unlock();
            task();
            guard.lock();
        }
    }

    State* m_state = new State; // (never freed: see forkedChild)
};

// Whether the process `pid` runs on: neither ended nor ending. A process
// that ends marks itself as exiting before it closes its descriptors, so
// one seen to close its socket and not marked so closed it itself.
bool runningOn(pid_t pid)
{
    char text[1024];
    const char* p = procStatFields(pid, text, sizeof text);
    char state = 0;
    unsigned long flags = 0;
    if (!p || std::sscanf(p, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2)
        return false;
    constexpr unsigned long kExiting = 0x4; // the kernel's PF_EXITING
    return state != 'Z' && state != 'X' && state != 'x' && !(flags & kExiting);
}

} // namespace

const char* procStatFields(pid_t pid, char* text, size_t size)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "re");
    if (!f || size == 0) {
        if (f)
            std::fclose(f);
        return nullptr;
    }
    const size_t n = std::fread(text, 1, size - 1, f);
    std::fclose(f);
    text[n] = 0;
    const char* p = std::strrchr(text, ')');
    return p ? p + 1 : nullptr;
}

bool usageOf(pid_t pid, double* cpu, uint64_t* resident)
{
    char text[1024];
    const char* p = procStatFields(pid, text, sizeof text);
    unsigned long long utime = 0, stime = 0;
    if (!p || std::sscanf(p, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return false;
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    *cpu = double(utime + stime) / ticks;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    unsigned long long size = 0, pages = 0;
    const int got = std::fscanf(f, "%llu %llu", &size, &pages);
    std::fclose(f);
    if (got != 2)
        return false;
    static const uint64_t pageSize = uint64_t(sysconf(_SC_PAGESIZE));
    *resident = pages * pageSize;
    return true;
}

// The places of every road, program-wide: the processes that hold one,
// started or still starting, running or made to end and not yet reaped.
struct PdfProcess::Places {
    struct State {
        std::mutex lock;
        std::condition_variable freed;
        std::vector<std::shared_ptr<PdfProcess>> held;
        uint64_t clock = 0;
    };

    static Places& instance()
    {
        static Places* const places = new Places;
        return *places;
    }

    State& state() { return *m_state; }

    // Under the lock: `process`'s place is free.
    void free(PdfProcess* process)
    {
        process->m_state = PdfProcess::State::Gone;
        State& s = *m_state;
        const auto at = std::find_if(s.held.begin(), s.held.end(), [&](const auto& p) { return p.get() == process; });
        std::shared_ptr<PdfProcess> last; // (destroyed after the erase)
        if (at != s.held.end()) {
            last = std::move(*at);
            s.held.erase(at);
        }
        s.freed.notify_all();
    }
    std::shared_ptr<PdfProcess> held(PdfProcess* process)
    {
        for (const auto& p : m_state->held)
            if (p.get() == process)
                return p;
        return nullptr;
    }

private:
    Places() { pthread_atfork(&Places::forking, &Places::forked, &Places::forkedChild); }
    // A child made by fork() holds none of its parent's processes, and gets
    // a lock and a condition of its own (as the spawning thread's).
    static void forking() { instance().m_state->lock.lock(); }
    static void forked() { instance().m_state->lock.unlock(); }
    static void forkedChild() { instance().m_state = new State; }

    State* m_state = new State; // (never freed: see forkedChild)
};

ZtResult PdfProcess::take(int road, unsigned most, std::shared_ptr<PdfProcess>* out)
{
    if (!loadStillWanted())
        return ZT_RESULT_CANCELLED;
    Places& places = Places::instance();
    Places::State& s = places.state();
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        unsigned taken = 0;
        bool ending = false;
        PdfProcess* idlest = nullptr;
        for (const auto& p : s.held) {
            if (p->m_road != road)
                continue;
            ++taken;
            ending = ending || p->m_state == State::Ending;
            if (p->m_state == State::Running && !p->m_busy && (!idlest || p->m_lastUse < idlest->m_lastUse))
                idlest = p.get();
        }
        if (taken < most) {
            std::shared_ptr<PdfProcess> p(new PdfProcess(road));
            p->m_library = getpid();
            p->m_lastUse = ++s.clock;
            s.held.push_back(p);
            *out = std::move(p);
            return ZT_RESULT_OK;
        }
        // (One ending already makes room: no other is ended meanwhile.)
        if (idlest && !ending) {
            // Its owner ends it; its document finds it gone at its next
            // request and starts another.
            idlest->endLocked();
            const std::shared_ptr<PdfProcess> ended = places.held(idlest);
            guard.unlock();
            reapAndFree(ended);
            guard.lock();
            continue;
        }
        if (!loadStillWanted())
            return ZT_RESULT_CANCELLED;
        s.freed.wait_for(guard, kWatchTick);
    }
}

PdfProcess::~PdfProcess()
{
    // (Its owner ended it; a process still running here is ended now.)
    if (m_state == State::Running && m_pid > 0 && m_library == getpid()) {
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    closeDescriptors();
}

void PdfProcess::closeDescriptors()
{
    if (m_socket >= 0)
        close(m_socket);
    if (m_messages >= 0)
        close(m_messages);
    m_socket = m_messages = -1;
}

void PdfProcess::closeMessages()
{
    if (m_messages >= 0)
        close(m_messages);
    m_messages = -1;
}

int PdfProcess::start(const std::function<int(pid_t*)>& spawn, int socket, int messages)
{
    m_socket = socket;
    m_messages = messages;
    pid_t pid = -1;
    const int e = runOnSpawningThread([&] { return spawn(&pid); });
    Places& places = Places::instance();
    std::lock_guard<std::mutex> guard(places.state().lock);
    if (e != 0 || pid <= 0) {
        closeDescriptors();
        places.free(this);
        return e != 0 ? e : ECHILD;
    }
    m_pid = pid;
    m_state = State::Running;
    return 0;
}

bool PdfProcess::enter()
{
    std::lock_guard<std::mutex> guard(Places::instance().state().lock);
    if (m_state != State::Running || m_library != getpid())
        return false;
    m_busy = true;
    return true;
}

void PdfProcess::leave()
{
    Places::State& s = Places::instance().state();
    std::lock_guard<std::mutex> guard(s.lock);
    m_busy = false;
    m_lastUse = ++s.clock;
    s.freed.notify_all();
}

bool PdfProcess::endedOnItsOwn(int* status)
{
    if (m_pid <= 0 || m_library != getpid() || waitpid(m_pid, status, WNOHANG) != m_pid)
        return false;
    reaped();
    return true;
}

int PdfProcess::reap(bool* running)
{
    int status = 0;
    if (running)
        *running = false;
    if (m_pid > 0 && m_library == getpid()) {
        if (running)
            *running = runningOn(m_pid);
        kill(m_pid, SIGKILL); // (one that ended keeps its own status)
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    reaped();
    return status;
}

void PdfProcess::reaped()
{
    Places& places = Places::instance();
    std::lock_guard<std::mutex> guard(places.state().lock);
    m_pid = -1;
    places.free(this);
}

void PdfProcess::end()
{
    Places& places = Places::instance();
    std::shared_ptr<PdfProcess> self;
    {
        std::lock_guard<std::mutex> guard(places.state().lock);
        if (m_state != State::Running || m_library != getpid()) {
            // Never started, already reaped, already ending, or another
            // program's: only the descriptors are this one's.
            closeDescriptors();
            if (m_state == State::Placed)
                places.free(this);
            return;
        }
        endLocked();
        self = places.held(this);
    }
    reapAndFree(self);
}

void PdfProcess::endLocked()
{
    if (m_pid > 0 && m_library == getpid())
        kill(m_pid, SIGKILL);
    closeDescriptors();
    m_state = State::Ending;
}

void PdfProcess::reapAndFree(const std::shared_ptr<PdfProcess>& process)
{
    if (!process)
        return;
    const auto reap = [process] {
        const pid_t pid = process->m_pid;
        if (pid > 0 && process->m_library == getpid())
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        process->reaped();
    };
    // Waited for on a thread of its own (here when no thread can be had).
    try {
        std::thread(reap).detach();
    } catch (const std::system_error&) {
        reap();
    }
}

unsigned drawingProcessesEnding()
{
    PdfProcess::Places::State& s = PdfProcess::Places::instance().state();
    std::lock_guard<std::mutex> guard(s.lock);
    unsigned ending = 0;
    for (const auto& p : s.held)
        ending += p->m_state == PdfProcess::State::Ending;
    return ending;
}

// Whether the calling thread's load is still wanted.
bool loadStillWanted()
{
    const Wanted& w = t_wanted;
    return !w.wanted || w.wanted(w.user) != 0;
}

void setLoadWanted(ZtImgFmtWanted wanted, void* user)
{
    t_wanted = Wanted{wanted, user};
}

int runOnSpawningThread(const std::function<int()>& job)
{
    return Spawner::instance().run(job);
}

} // namespace ztimg
