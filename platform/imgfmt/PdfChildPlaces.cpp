#include "PdfChildPlaces.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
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

    // A child made by fork() has no spawning thread (and no processes of
    // its own yet): it starts its own when it first needs one.
    static void forking() { instance().m_lock.lock(); }
    static void forked() { instance().m_lock.unlock(); }
    static void forkedChild()
    {
        Spawner& s = instance();
        s.m_started = false;
        s.m_jobs.clear();
        s.m_lock.unlock();
    }

    // `job` run on the spawning thread; here when no thread can be had.
    int run(const std::function<int()>& job)
    {
        std::packaged_task<int()> task(job);
        std::future<int> done = task.get_future();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_started) {
                try {
                    std::thread([this] { loop(); }).detach();
                    m_started = true;
                } catch (const std::system_error&) {
                }
            }
            if (m_started)
                m_jobs.push_back(std::move(task));
        }
        if (task.valid())
            task();
        else
            m_wake.notify_one();
        return done.get();
    }

private:
    Spawner() { pthread_atfork(&Spawner::forking, &Spawner::forked, &Spawner::forkedChild); }

    void loop()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return !m_jobs.empty(); });
            std::packaged_task<int()> task = std::move(m_jobs.front());
            m_jobs.pop_front();
            guard.unlock();
            task();
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<int()>> m_jobs;
    bool m_started = false;
};

// The program's places for drawing processes, a fixed number for each road.
// A document holds a place from its process's start until the process is
// gone; the place is busy while a request is on its way and idle between.
// A document that needs a place when all are taken ends the process that
// has been idle longest (its document starts a new one when it next needs
// one) or, when every one is busy, waits for one to become idle. A process
// that was made to end keeps its place, with no owner, until it has ended
// and given its memory back: the total holds at every moment.
class Places {
public:
    static Places& instance()
    {
        static Places* const places = new Places;
        return *places;
    }

    // The request of `owner` (which holds a place) begins: true when its
    // place is still held, now busy; false when its process was ended to
    // make room meanwhile.
    bool enter(const PdfChild* owner)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Place* p = find(owner);
        if (p)
            p->busy = true;
        return p;
    }
    // Its request has ended.
    void leave(const PdfChild* owner)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (Place* p = find(owner)) {
            p->busy = false;
            p->lastUse = ++m_clock;
        }
        m_freed.notify_all();
    }
    // A place for a new process of `owner` on `road`, busy: OK, or
    // CANCELLED when the load stopped being wanted while it waited.
    ZtResult take(const PdfChild* owner, int road, unsigned most)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            unsigned taken = 0;
            bool ending = false;
            Place* idlest = nullptr;
            for (Place& p : m_places) {
                if (p.road != road)
                    continue;
                ++taken;
                ending = ending || !p.owner;
                if (!p.busy && (!idlest || p.lastUse < idlest->lastUse))
                    idlest = &p;
            }
            if (taken < most) {
                m_places.push_back(Place{owner, road, -1, true, ++m_clock});
                return ZT_RESULT_OK;
            }
            // (One ending already makes room: no other is ended meanwhile.)
            if (idlest && !ending) {
                // Its owner finds the place gone at its next request, and
                // reaps the process; the place is free once it has ended.
                if (idlest->pid > 0) {
                    kill(idlest->pid, SIGKILL);
                    idlest->owner = nullptr;
                    idlest->busy = true;
                    if (freeWhenEnded(idlest->pid))
                        continue;
                }
                m_places.erase(m_places.begin() + (idlest - m_places.data()));
                continue;
            }
            if (!loadStillWanted())
                return ZT_RESULT_CANCELLED;
            m_freed.wait_for(guard, kWatchTick);
        }
    }
    void started(const PdfChild* owner, pid_t pid)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (Place* p = find(owner))
            p->pid = pid;
    }
    // `owner` gives up its place: free now when its process is gone or
    // never started; held until `ending` (a process made to end) is gone.
    void give(const PdfChild* owner, pid_t ending)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (Place* p = find(owner)) {
            if (ending > 0) {
                p->owner = nullptr;
                p->pid = ending;
                p->busy = true;
            } else {
                m_places.erase(m_places.begin() + (p - m_places.data()));
            }
        }
        m_freed.notify_all();
    }
    // The process `pid`, made to end, has ended: its place is free.
    void gone(pid_t pid)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto p = m_places.begin(); p != m_places.end(); ++p) {
            if (!p->owner && p->pid == pid) {
                m_places.erase(p);
                break;
            }
        }
        m_freed.notify_all();
    }

private:
    Places() { pthread_atfork(&Places::forking, &Places::forked, &Places::forkedChild); }
    // A child made by fork() holds none of its parent's processes.
    static void forking() { instance().m_lock.lock(); }
    static void forked() { instance().m_lock.unlock(); }
    static void forkedChild()
    {
        Places& p = instance();
        p.m_places.clear();
        p.m_lock.unlock();
    }

    // Frees the place of `pid`, a process of another document made to end,
    // once it has ended; its owner reaps it. False when no thread can wait.
    static bool freeWhenEnded(pid_t pid)
    {
        try {
            std::thread([pid] {
                siginfo_t info{};
                while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
                }
                instance().gone(pid);
            }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    struct Place {
        const PdfChild* owner; // none once its process was made to end
        int road;
        pid_t pid;
        bool busy;
        uint64_t lastUse;
    };
    Place* find(const PdfChild* owner)
    {
        for (Place& p : m_places)
            if (p.owner == owner)
                return &p;
        return nullptr;
    }

    std::mutex m_lock;
    std::condition_variable m_freed;
    std::vector<Place> m_places;
    uint64_t m_clock = 0;
};

} // namespace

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

bool enterPlace(const PdfChild* owner)
{
    return Places::instance().enter(owner);
}

void leavePlace(const PdfChild* owner)
{
    Places::instance().leave(owner);
}

ZtResult takePlace(const PdfChild* owner, int road, unsigned most)
{
    return Places::instance().take(owner, road, most);
}

void placeStarted(const PdfChild* owner, pid_t pid)
{
    Places::instance().started(owner, pid);
}

void givePlace(const PdfChild* owner, pid_t ending)
{
    Places::instance().give(owner, ending);
}

void placeGone(pid_t pid)
{
    Places::instance().gone(pid);
}

} // namespace ztimg
