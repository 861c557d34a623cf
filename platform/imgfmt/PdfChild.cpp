#include "PdfChild.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "ImgFmtInternal.h"
#include "PdfChildFilter.h"
#include "PdfChildPlaces.h"
#include "PdfChildProtocol.h"

extern char** environ;

namespace ztimg {

using namespace pdfchild;

namespace {

constexpr const char* kHelperName = "rudUzUruRaz-pdf";
// How often a waiting request looks at the process's CPU time and memory,
// and asks whether its load is still wanted.
constexpr auto kTick = kWatchTick;
// A call logs this many of the process's messages, then counts the rest.
constexpr unsigned kLogged = 8;
// The most a process may say (its messages) while it serves one request:
// far past what a damaged document makes poppler say. One that says more
// is ended, so that a flood costs the library next to nothing.
constexpr uint64_t kMostSaid = uint64_t(1) << 20;

// The helper beside this library's own file, never one found through PATH.
std::string helperPath()
{
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&helperPath), &self) || !self.dli_fname)
        return std::string();
    std::string dir = self.dli_fname;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/" + kHelperName;
}

#ifdef ZT_PDF_CHILD_SANITIZED
// The sanitizer's report ended the process because an allocation could not
// be had: its summary names the kind. Any other report is a fault.
bool allocationFailed(const std::string& kind)
{
    for (const char* k : {"allocation-size-too-big", "out-of-memory", "rss-limit-exceeded", "calloc-overflow",
                          "reallocarray-overflow", "pvalloc-overflow"})
        if (kind == k)
            return true;
    return false;
}
#endif

// The program's environment with settings of the drawing process's own
// added to a variable's value (or the variable added), for a process held
// to `memoryMiB`.
std::vector<std::string> childEnvironment(uint64_t memoryMiB)
{
#ifdef ZT_PDF_CHILD_SANITIZED
    // A real page must fit the watch of resident memory under the
    // sanitizers too: a small quarantine and short allocation stacks,
    // whatever the program itself runs with. An allocation that cannot be
    // had, or that is larger than the whole limit, ends the process with a
    // report, as the normal build's allocator ends it.
    const std::string sanitizer = "quarantine_size_mb=16:malloc_context_size=4:fast_unwind_on_malloc=1:"
                                  "detect_leaks=0:abort_on_error=0:allocator_may_return_null=0:exitcode=" +
                                  std::to_string(kExitSanitizerReport) +
                                  ":max_allocation_size_mb=" + std::to_string(memoryMiB);
#else
    (void)memoryMiB; // (the process limits its own address space)
#endif
    const struct {
        const char* name;
        const char* settings;
    } own[] = {
        // A large page's bitmap faults in 2 MiB at a time where the system
        // does that on request.
        {"GLIBC_TUNABLES", "glibc.malloc.hugetlb=1"},
#ifdef ZT_PDF_CHILD_SANITIZED
        {"ASAN_OPTIONS", sanitizer.c_str()},
#endif
    };
    std::vector<std::string> env;
    bool found[sizeof own / sizeof own[0]] = {};
    for (char** e = environ; e && *e; ++e) {
        env.emplace_back(*e);
        for (size_t i = 0; i < sizeof own / sizeof own[0]; ++i) {
            const size_t n = std::strlen(own[i].name);
            if (env.back().compare(0, n, own[i].name) == 0 && env.back().size() > n && env.back()[n] == '=') {
                env.back() += std::string(":") + own[i].settings;
                found[i] = true;
            }
        }
    }
    for (size_t i = 0; i < sizeof own / sizeof own[0]; ++i)
        if (!found[i])
            env.push_back(std::string(own[i].name) + "=" + own[i].settings);
    return env;
}

// A number as the log shows it, whatever the program's locale: 5, 0.5,
// inf, nan.
std::string shown(double s)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, s).ptr;
    return std::string(text, end);
}

// How long a request may wait for its answer: far past any honest page.
// A process that uses no CPU time while it keeps the library waiting is
// stopped by this alone.
double wallSeconds(const PdfChild::Limits& limits)
{
    return 4 * limits.cpuSeconds + 10;
}

// Whether a process that ended with `status` could not bound itself: if
// so, logged as that, naming the bound it could not set, for `where`.
bool toldUnbound(const std::string& where, int status)
{
    const char* bound = nullptr;
    switch (WIFEXITED(status) ? WEXITSTATUS(status) : -1) {
    case kExitUnboundFilter: bound = "its system-call filter cannot be set"; break;
    case kExitUnboundLandlock: bound = "its Landlock rules cannot be applied"; break;
    case kExitUnboundFolders: bound = "the list of what it may read did not come whole"; break;
    default: return false;
    }
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "PDF %s: the drawing process cannot bound itself (%s)", where.c_str(), bound);
    return true;
}

// How a page's rows were had from where the process says they lie.
enum class Taken { Read, NotAllowed, Bad };

// The page's rows, `info`'s size, read out of the process's memory at the
// address its reply names: one copy, straight into the page. The rows lie
// there as they do in the page, each padded to the page's row length (the
// padding, whatever it holds there, is zeroed afterwards), so the whole
// page is one read. The reply only says where to read; what is read is the
// page's own size. NotAllowed where the system does not let this process
// read another's memory (the rows then come over the socket); Bad where the
// rows are not there, or not laid out as asked.
Taken readRowsWhereTheyLie(pid_t pid, const Reply& reply, ZtByte* pixels, const ZtImageInfo& info)
{
    const size_t rowBytes = size_t(info.width) * 3;
    if (info.height == 0 || reply.rowStride != info.widthStep)
        return Taken::Bad;
    const size_t span = size_t(info.widthStep) * (info.height - 1) + rowBytes;
    uint64_t end = 0;
    if (__builtin_add_overflow(reply.rowsAt, uint64_t(span), &end) || end > uint64_t(UINTPTR_MAX))
        return Taken::Bad;
    struct iovec local = {pixels, span};
    struct iovec remote = {reinterpret_cast<void*>(uintptr_t(reply.rowsAt)), span};
    const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got < 0 && (errno == EPERM || errno == EACCES || errno == ENOSYS || errno == ENOMEM))
        return Taken::NotAllowed;
    return got >= 0 && size_t(got) == span ? Taken::Read : Taken::Bad;
}



// Why `reply`, this request's, is no answer a process gives to `req`: a
// status the request cannot have (a page drawn is never locked; only a
// document is), or a document read whole with no page. Empty when it fits.
std::string unfitAnswer(const Request& req, const Reply& reply)
{
    const Status status = Status(reply.status);
    bool fits = false;
    const char* asked = "";
    switch (Op(req.op)) {
    case Op::Open:
        asked = "the document's reading";
        fits = status == Status::Ok || status == Status::Damaged || status == Status::Locked ||
               status == Status::OutOfMemory;
        if (fits && status == Status::Ok && reply.pages == 0)
            return "a document of 0 pages";
        break;
    case Op::Box:
        asked = "a page's box";
        fits = status == Status::Ok || status == Status::Damaged;
        break;
    case Op::Draw:
        asked = "a page's drawing";
        fits = status != Status::Locked;
        break;
    default: break;
    }
    if (fits)
        return std::string();
    const char* names[] = {"ok", "damaged", "locked", "image claim", "out of memory"};
    return std::string("the status \"") + names[reply.status] + "\", which " + asked + " cannot have";
}

// The CPU seconds a process may spend in all its life: two of its road's
// requests, and a little for rounding (the system counts whole seconds). A
// request that could pass it gets a new process; a process that spins while
// nobody watches it (between requests) ends there at the latest.
double cpuBudgetOf(const PdfChild::Limits& limits)
{
    return std::ceil(2 * limits.cpuSeconds) + 2;
}

unsigned placesOf(PdfChild::Road road)
{
    return road == PdfChild::Road::Thumbnail ? ZT_IMGFMT_PDF_THUMBNAIL_PROCESSES : ZT_IMGFMT_PDF_FULL_PROCESSES;
}

// Sets the process's CPU-time limit to `seconds` from its start, within
// its hard limit, which stays. (The process itself may not change it.)
void limitCpu(pid_t pid, double seconds, double hard)
{
    struct rlimit cpu {};
    cpu.rlim_max = rlim_t(hard);
    cpu.rlim_cur = rlim_t(std::min(hard, std::ceil(seconds)));
    prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
}

} // namespace


// What one request's wait has seen: the process's messages, logged as
// warnings naming the document and the page (the first few, then a count of
// the rest).
struct PdfChild::Call {
    Call(const std::string& document, int pageIndex) : name(document), page(pageIndex) {}
    const std::string& name;
    int page = -1;
    unsigned logged = 0;
    unsigned dropped = 0;
    std::string sanitizer; // the kind a sanitizer's report summed up
    bool summed = false;   // its summary was seen
    bool refusedAllocation = false; // a sanitizer's report began: an allocation could not be had

    std::string where() const { return name + (page >= 0 ? " page " + std::to_string(page + 1) : std::string()); }
    void log(const std::string& line)
    {
        // Every line counts towards the few logged, whatever it begins
        // with: what the process writes is the document's to choose.
        bool pastTheFew = false;
#ifdef ZT_PDF_CHILD_SANITIZED
        // Under the sanitizers, their summary is logged whatever came
        // before it, so that a fault they found stays in sight: once (the
        // run-time ends the process after its one report).
        const std::string summary = "SUMMARY: AddressSanitizer: ";
        if (line.compare(0, summary.size(), summary) == 0 && !summed) {
            sanitizer = line.substr(summary.size(), line.find(' ', summary.size()) - summary.size());
            summed = pastTheFew = true;
        }
        // Its first line already says so; the summary, its last, may not come
        // when the process is ended while it writes the report.
        if (line.compare(0, 2, "==") == 0 && line.find("AddressSanitizer: ") != std::string::npos)
            for (const char* refused : {"requested allocation size", "out of memory", "parameters overflow",
                                        "hard rss limit exhausted"})
                refusedAllocation = refusedAllocation || line.find(refused) != std::string::npos;
#endif
        if (logged >= kLogged && !pastTheFew) {
            ++dropped;
            return;
        }
        ++logged;
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: %s", where().c_str(), line.c_str());
    }
    ~Call()
    {
        if (dropped > 0)
            ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: %u more messages not logged", where().c_str(), dropped);
    }
};

PdfChild::PdfChild(std::string name) : m_name(std::move(name)) {}

PdfChild::~PdfChild()
{
    stop();
    if (m_document >= 0)
        close(m_document);
}

ZtResult PdfChild::open(const std::vector<uint8_t>& bytes, Road road, uint32_t* pages)
{
    // Nothing is made for a load nobody waits for any more.
    if (!loadStillWanted())
        return ZT_RESULT_CANCELLED;
    // Bytes held in memory only: a sealed memory file of them, which the
    // process reads, nobody changes, and a new process after a kill reads
    // again.
    const int fd = memfd_create("pdf-document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return ZT_RESULT_NO_MEMORY;
    ZtResult r = writeAll(fd, bytes.data(), bytes.size()) ? ZT_RESULT_OK : ZT_RESULT_NO_MEMORY;
    if (r == ZT_RESULT_OK && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        r = ZT_RESULT_FAIL;
    if (r == ZT_RESULT_OK) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        m_document = ::open(self, O_RDONLY | O_CLOEXEC);
        r = m_document < 0 ? ZT_RESULT_FAIL : ZT_RESULT_OK;
    }
    close(fd);
    m_documentBytes = bytes.size();
    return r == ZT_RESULT_OK ? openWith(road, pages) : r;
}

ZtResult PdfChild::openFile(int file, uint64_t size, Road road, uint32_t* pages)
{
    // The file itself, read-only: no copy of the document anywhere. A file
    // changed meanwhile is read as it now is (a new process that finds
    // another page count refuses it). Nothing is made for a load nobody
    // waits for any more.
    if (!loadStillWanted())
        return ZT_RESULT_CANCELLED;
    m_document = fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (m_document < 0) {
        const int err = errno;
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: cannot be read: %s", m_name.c_str(), std::strerror(err));
        return err == EMFILE || err == ENFILE ? ZT_RESULT_FAIL : ZT_RESULT_IO;
    }
    m_documentBytes = size;
    return openWith(road, pages);
}

// The document's first process, for `road`: the page count.
ZtResult PdfChild::openWith(Road road, uint32_t* pages)
{
    Call call(m_name, -1);
    const ZtResult r = acquire(road, call);
    if (r != ZT_RESULT_OK)
        return r;
    release();
    *pages = m_pages;
    return ZT_RESULT_OK;
}

// A live process of `road` for the next request, its place busy: the
// process that served the last one when it still lives, serves this road
// and has CPU time left for a request; otherwise a new one, started and
// made to read the document.
ZtResult PdfChild::acquire(Road road, Call& call)
{
    if (!loadStillWanted())
        return ZT_RESULT_CANCELLED;
    if (m_process) {
        const Limits limits = limitsOf(road);
        double cpu = 0;
        uint64_t resident = 0;
        int status = 0;
        // (Not kept: ended by the places, to make room for another.)
        const bool kept = m_process->enter();
        if (kept && m_process->endedOnItsOwn(&status)) {
            // Ended while idle (the system's memory killer, say): a new
            // process reads the document again, and this page is drawn.
            m_process.reset();
            if (WIFSIGNALED(status))
                ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO,
                                 "PDF %s: the drawing process ended by signal %d while idle; a new one is started",
                                 m_name.c_str(), WTERMSIG(status));
            else
                ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO,
                                 "PDF %s: the drawing process ended (exit code %d) while idle; a new one is started",
                                 m_name.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        const bool fit = kept && m_process && m_road == road && usageOf(m_process->pid(), &cpu, &resident) &&
                         cpu + limits.cpuSeconds + 1 <= m_cpuBudget;
        if (fit)
            return ZT_RESULT_OK;
        stop();
    }
    ZtResult r = PdfProcess::take(int(road), placesOf(road), &m_process);
    if (r != ZT_RESULT_OK)
        return r;
    if ((r = spawn(road, call)) != ZT_RESULT_OK)
        return r;
    return opened(road);
}

// The request is done: the process, if it still lives, waits idle, held to
// a second of CPU time until its next request.
void PdfChild::release()
{
    if (!m_process)
        return;
    double cpu = 0;
    uint64_t resident = 0;
    if (usageOf(m_process->pid(), &cpu, &resident))
        limitCpu(m_process->pid(), cpu + 1, m_cpuBudget);
    m_process->leave();
}

ZtResult PdfChild::spawn(Road road, Call& call)
{
    const std::string path = helperPath();
    // Every descriptor the start needs, each checked: a program out of
    // descriptors is told so, not that the document is damaged.
    int sv[2] = {-1, -1}, err[2] = {-1, -1};
    int childSock = -1, childErr = -1, childDoc = -1;
    const auto outOf = [&](int error) {
        for (int fd : {sv[0], sv[1], err[0], err[1], childSock, childErr, childDoc})
            if (fd >= 0)
                close(fd);
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "PDF %s: the drawing process cannot be started: %s",
                         call.where().c_str(), std::strerror(error));
        stop(); // (its place is free)
        return ZT_RESULT_FAIL;
    };
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return outOf(errno);
    // The process's ends, numbered above the ones they become, so that no
    // move overwrites another.
    if ((childSock = fcntl(sv[1], F_DUPFD_CLOEXEC, 10)) < 0 || (childErr = fcntl(err[1], F_DUPFD_CLOEXEC, 10)) < 0 ||
        (childDoc = fcntl(m_document, F_DUPFD_CLOEXEC, 10)) < 0)
        return outOf(errno);
    close(sv[1]);
    close(err[1]);
    sv[1] = err[1] = -1;

    const Limits limits = limitsOf(road);
    const double cpuBudget = cpuBudgetOf(limits);
    const std::string most = std::to_string(limits.memoryMiB << 20);
    const std::string cpu = std::to_string(uint64_t(cpuBudget));
    const std::string parent = std::to_string(getpid());
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(most.c_str()),
                               const_cast<char*>(cpu.c_str()), const_cast<char*>(parent.c_str()), nullptr};
    std::vector<std::string> env = childEnvironment(limits.memoryMiB);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    // (The library's ends are its owner's from here on.)
    const int ours = sv[0], messages = err[0];
    sv[0] = err[0] = -1;
    const int spawned = m_process->start([&](pid_t* pid) -> int {
        if (path.empty())
            return ENOENT;
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        int e = posix_spawn_file_actions_init(&actions);
        if (e != 0)
            return e;
        if ((e = posix_spawnattr_init(&attr)) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return e;
        }
        // Signals as a new program has them, whatever this one ignores or
        // blocks.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        for (int step = 0; e == 0 && step < 8; ++step) {
            switch (step) {
            case 0: e = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0); break;
            case 1: e = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0); break;
            case 2: e = posix_spawn_file_actions_adddup2(&actions, childErr, 2); break;
            case 3: e = posix_spawn_file_actions_adddup2(&actions, childDoc, kDocumentFd); break;
            case 4: e = posix_spawn_file_actions_adddup2(&actions, childSock, kSocketFd); break;
            case 5: e = posix_spawnattr_setsigdefault(&attr, &all); break;
            case 6: e = posix_spawnattr_setsigmask(&attr, &none); break;
            // A session of its own: no controlling terminal to reach.
            case 7:
                e = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
                break;
            }
        }
        if (e == 0)
            e = posix_spawn(pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        return e;
    }, ours, messages);
    close(childSock);
    close(childErr);
    close(childDoc);
    if (spawned != 0) {
        m_process.reset(); // (its place is free)
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "PDF %s: the drawing program %s cannot be started: %s",
                         call.where().c_str(), path.c_str(), std::strerror(spawned));
        return ZT_RESULT_FAIL;
    }
    m_road = road;
    m_cpuBudget = cpuBudget;
    m_partial.clear();
    // Its system-call filter and what it may read, made for it while it
    // starts, before its first request (the socket holds them whole). A
    // process that ended meanwhile never started.
    const std::vector<sock_filter> filter = systemCallFilterFor(m_process->pid());
    if (filter.empty()) {
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "PDF %s: the drawing process cannot be bounded (no system-call filter)",
                         call.where().c_str());
        stop();
        return ZT_RESULT_FAIL;
    }
    if (!sendBounds(m_process->socket(), filter))
        return notStarted(call);
    fcntl(m_process->socket(), F_SETFL, O_NONBLOCK);
    fcntl(m_process->messages(), F_SETFL, O_NONBLOCK);
    return ZT_RESULT_OK;
}

// The process ended before it said hello: the drawing program cannot run
// here (its libraries missing or unreadable, say), whatever the document.
ZtResult PdfChild::notStarted(Call& call)
{
    const int status = m_process->reap();
    readMessages(call, true);
    stop();
    if (toldUnbound(call.where(), status))
        return ZT_RESULT_FAIL;
    if (WIFSIGNALED(status))
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "PDF %s: the drawing program cannot be started (ended by signal %d)",
                         call.where().c_str(), WTERMSIG(status));
    else
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "PDF %s: the drawing program cannot be started (exit code %d)",
                         call.where().c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return ZT_RESULT_FAIL;
}

// The document parsed in a new process, under the limits of the road it was
// started for: the same page count as before.
ZtResult PdfChild::opened(Road road)
{
    Request req;
    req.op = uint32_t(Op::Open);
    req.documentBytes = m_documentBytes;
    Reply reply;
    const uint32_t known = m_pages;
    Call reading(m_name, -1);
    ZtResult r = talk(req, &reply, road, reading, nullptr);
    if (r != ZT_RESULT_OK)
        return r;
    if (reply.status == uint32_t(Status::Locked))
        r = ZT_RESULT_UNSUPPORTED;
    else if (reply.status == uint32_t(Status::OutOfMemory))
        r = ended(reading, Stop::Memory, limitsOf(road));
    else if (reply.status != uint32_t(Status::Ok))
        r = ZT_RESULT_CORRUPT;
    else if (known && reply.pages != known) {
        // (A new process reads the document again: one that counts other
        // pages than the first is not to be believed.)
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: %lu pages counted where %lu were before: refused",
                         reading.where().c_str(), static_cast<unsigned long>(reply.pages),
                         static_cast<unsigned long>(known));
        r = ZT_RESULT_CORRUPT;
    } else if (reply.pages > m_documentBytes) {
        // (Each page takes some of the document's bytes: a count past them
        // is no document's, and nothing to size a page list by.)
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING,
                         "PDF %s: %lu pages counted in a document of %llu bytes: refused as impossible",
                         reading.where().c_str(), static_cast<unsigned long>(reply.pages),
                         static_cast<unsigned long long>(m_documentBytes));
        r = ZT_RESULT_CORRUPT;
    }
    if (r != ZT_RESULT_OK) {
        stop();
        return r;
    }
    m_pages = reply.pages;
    return ZT_RESULT_OK;
}

// The process, if any, made to end by its owner; this document has none.
void PdfChild::stop()
{
    if (m_process)
        m_process->end();
    m_process.reset();
}

ZtResult PdfChild::box(uint32_t page, Road road, double* width, double* height, int* rotate)
{
    Call call(m_name, int(page));
    ZtResult r = acquire(road, call);
    if (r != ZT_RESULT_OK)
        return r;
    Request req;
    req.op = uint32_t(Op::Box);
    req.page = page;
    Reply reply;
    r = talk(req, &reply, road, call, nullptr);
    release();
    if (r != ZT_RESULT_OK)
        return r;
    if (reply.status != uint32_t(Status::Ok))
        return ZT_RESULT_CORRUPT;
    if (!std::isfinite(reply.boxWidth) || !std::isfinite(reply.boxHeight)) {
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: the page's box has no size (%s x %s points)",
                         call.where().c_str(), shown(reply.boxWidth).c_str(), shown(reply.boxHeight).c_str());
        return ZT_RESULT_CORRUPT;
    }
    *width = reply.boxWidth;
    *height = reply.boxHeight;
    *rotate = reply.rotate;
    return ZT_RESULT_OK;
}

ZtResult PdfChild::draw(uint32_t page, double xScale, double yScale, Road road, ZtImage image)
{
    ZtImageInfo info{};
    if (ZtBase_GetImageInfo(image, &info) != ZT_RESULT_OK || info.type != ZT_IMAGE_TYPE_RGB)
        return ZT_RESULT_INVALID_ARG;
    Call call(m_name, int(page));
    ZtResult r = acquire(road, call);
    if (r != ZT_RESULT_OK)
        return r;
    Request req;
    req.op = uint32_t(Op::Draw);
    req.page = page;
    req.xScale = xScale;
    req.yScale = yScale;
    req.width = info.width;
    req.height = info.height;
    Reply reply;
    r = talk(req, &reply, road, call, image);
    release();
    if (r != ZT_RESULT_OK)
        return r;
    switch (Status(reply.status)) {
    case Status::Ok: {
        // The rows are in; the padding after each (the page was made
        // unfilled) is zeroed here, where its memory is at hand, for a
        // writer that stores whole rows.
        ZtByte* pixels = nullptr;
        ZtBase_GetImageData(image, &pixels);
        const size_t rowBytes = size_t(info.width) * 3;
        if (pixels && rowBytes < info.widthStep)
            for (uint32_t y = 0; y < info.height; ++y)
                std::memset(pixels + size_t(y) * info.widthStep + rowBytes, 0, info.widthStep - rowBytes);
        return ZT_RESULT_OK;
    }
    case Status::ImageClaim:
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: an image claims more than its data holds",
                         call.where().c_str());
        noteFailureCause(ZT_IMGFMT_CAUSE_IMAGE_CLAIM);
        return ZT_RESULT_CORRUPT;
    case Status::OutOfMemory:
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: drawing stopped at the memory limit (%llu MB)",
                         call.where().c_str(), static_cast<unsigned long long>(limitsOf(road).memoryMiB));
        noteFailureCause(ZT_IMGFMT_CAUSE_MEMORY_LIMIT, double(limitsOf(road).memoryMiB));
        return ZT_RESULT_CORRUPT;
    default: return ZT_RESULT_CORRUPT;
    }
}

// The process's messages so far (all of them once it has answered: it
// writes them before its reply).
bool PdfChild::readMessages(Call& call, bool last)
{
    char buffer[4096];
    while (m_process && m_process->messages() >= 0) {
        if (m_said > kMostSaid)
            return false;
        const ssize_t got = read(m_process->messages(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0) {
            // Closed: not watched any more (a pipe at its end is always
            // ready, and the wait would spin).
            m_process->closeMessages();
        }
        if (got <= 0)
            break;
        m_said += uint64_t(got);
        m_partial.append(buffer, size_t(got));
        size_t at = 0;
        for (size_t nl; (nl = m_partial.find('\n', at)) != std::string::npos; at = nl + 1)
            if (nl > at)
                call.log(m_partial.substr(at, nl - at));
        m_partial.erase(0, at);
        // A line without end is not held forever.
        if (m_partial.size() > 4096) {
            call.log(m_partial);
            m_partial.clear();
        }
    }
    if (last && !m_partial.empty()) {
        call.log(m_partial);
        m_partial.clear();
    }
    return m_said <= kMostSaid;
}

// A request and its reply (and rows into `rows`), the process watched
// meanwhile. OK when a reply as asked came; otherwise the process is gone:
// CANCELLED when the load stopped being wanted, CORRUPT for the rest.
ZtResult PdfChild::talk(Request& req, Reply* reply, Road road, Call& call, ZtImage rows)
{
    const Limits limits = limitsOf(road);
    req.seq = ++m_seq;
    m_said = 0;

    const pid_t pid = m_process->pid();
    const int sock = m_process->socket();
    double cpuBefore = 0;
    uint64_t resident = 0;
    usageOf(pid, &cpuBefore, &resident);
    // The system holds the request to its CPU time too (in whole seconds;
    // the watch below is the finer one).
    limitCpu(pid, cpuBefore + limits.cpuSeconds, m_cpuBudget);
    const auto started = std::chrono::steady_clock::now();
    const auto wallLimit = std::chrono::duration<double>(wallSeconds(limits));
    auto lastLook = started;

    if (send(sock, &req, sizeof req, MSG_NOSIGNAL) != ssize_t(sizeof req))
        return m_process->greeted() ? ended(call, Stop::Closed, limits) : notStarted(call);

    // What arrives: the process's hello (before its first reply), the
    // reply, then for a drawn page its rows and trailer.
    enum class Part { Hello, Reply, Rows, Trailer, Done } part = m_process->greeted() ? Part::Reply : Part::Hello;
    size_t have = 0;
    Hello hello;
    Trailer trailer;
    ZtByte* pixels = nullptr;
    ZtImageInfo info{};
    if (rows) {
        ZtBase_GetImageData(rows, &pixels);
        ZtBase_GetImageInfo(rows, &info);
        // A large page faults in 2 MiB at a time where the system does that
        // on request, not 4 KiB.
        const uintptr_t huge = 2u << 20, from = (uintptr_t(pixels) + huge - 1) & ~(huge - 1);
        const uintptr_t to = (uintptr_t(pixels) + size_t(info.widthStep) * info.height) & ~(huge - 1);
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        // And faults in now, while the process draws, not when the rows
        // come: the wait is spent on it. Populating maps the memory; a
        // write to each page then makes it ready for the copy too (on a
        // virtual machine the first touch of a page through a new mapping
        // costs as much again). (A kernel without populating leaves it all
        // to the writes.)
        const uintptr_t small = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t first = (uintptr_t(pixels) + small - 1) & ~(small - 1);
        const uintptr_t last = (uintptr_t(pixels) + size_t(info.widthStep) * info.height) & ~(small - 1);
#ifdef MADV_POPULATE_WRITE
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
        for (uintptr_t at = first; at < last; at += small)
            *reinterpret_cast<volatile ZtByte*>(at) = 0;
    }
    // Anything but what was asked ends the process: whatever it sends next
    // is not to be trusted either.
    const auto refused = [&](const std::string& why = std::string()) {
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: the drawing process answered other than asked%s",
                         call.where().c_str(), why.empty() ? "" : (": " + why).c_str());
        stop();
        return ZT_RESULT_CORRUPT;
    };
    const size_t rowBytes = size_t(info.width) * 3;
    const uint64_t rowsBytes = uint64_t(rowBytes) * info.height;
    uint64_t rowsHave = 0;

    while (part != Part::Done) {
        struct pollfd fds[2] = {{sock, POLLIN, 0}, {m_process->messages(), POLLIN, 0}};
        const int ready = poll(fds, 2, int(kTick.count()));
        if (ready < 0 && errno != EINTR)
            return ended(call, Stop::None, limits);
        if (fds[1].revents && !readMessages(call, false))
            return ended(call, Stop::Flood, limits);
        if (ready > 0 && fds[0].revents) {
            ssize_t got = 0;
            if (part == Part::Hello) {
                got = recv(sock, reinterpret_cast<char*>(&hello) + have, sizeof hello - have, 0);
            } else if (part == Part::Reply) {
                got = recv(sock, reinterpret_cast<char*>(reply) + have, sizeof *reply - have, 0);
            } else if (part == Part::Trailer) {
                got = recv(sock, reinterpret_cast<char*>(&trailer) + have, sizeof trailer - have, 0);
            } else {
                // Straight into the page's rows, several rows a call.
                struct iovec iov[64];
                int n = 0;
                for (uint64_t at = rowsHave; at < rowsBytes && n < 64; ++n) {
                    const size_t y = size_t(at / rowBytes), x = size_t(at % rowBytes);
                    iov[n].iov_base = pixels + y * info.widthStep + x;
                    iov[n].iov_len = rowBytes - x;
                    at += rowBytes - x;
                }
                got = readv(sock, iov, n);
            }
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                return part == Part::Hello ? notStarted(call) : ended(call, Stop::Closed, limits);
            if (got > 0) {
                if (part == Part::Rows) {
                    rowsHave += uint64_t(got);
                    if (rowsHave == rowsBytes) {
                        part = Part::Trailer;
                        have = 0;
                    }
                } else {
                    have += size_t(got);
                }
            }
            if (part == Part::Hello && have == sizeof hello) {
                if (hello.magic != kHelloMagic)
                    return refused();
                m_process->setGreeted();
                part = Part::Reply;
                have = 0;
            } else if (part == Part::Reply && have == sizeof *reply) {
                // Only what was asked: this request's reply, of the asked
                // size and length, with a status a process may give to it.
                if (reply->magic == kReplyMagic && reply->status > uint32_t(kLastStatus))
                    return refused("a status the library does not know (" + std::to_string(reply->status) + ")");
                if (reply->magic == kReplyMagic && reply->seq == req.seq) {
                    const std::string unfit = unfitAnswer(req, *reply);
                    if (!unfit.empty())
                        return refused(unfit);
                }
                const bool drawn = Op(req.op) == Op::Draw && reply->status == uint32_t(Status::Ok);
                const bool asked = reply->magic == kReplyMagic && reply->seq == req.seq &&
                                   (!drawn || (rows && reply->width == info.width &&
                                               reply->height == info.height && reply->bytes == rowsBytes));
                if (!asked)
                    return refused();
                part = drawn ? Part::Rows : Part::Done;
                have = 0;
                if (drawn && reply->rowsAt != 0) {
                    const Taken taken = readRowsWhereTheyLie(pid, *reply, pixels, info);
                    if (taken == Taken::Bad)
                        return refused();
                    Request next = req;
                    next.op = uint32_t(taken == Taken::Read ? Op::Taken : Op::Send);
                    if (send(sock, &next, sizeof next, MSG_NOSIGNAL) != ssize_t(sizeof next))
                        return ended(call, Stop::Closed, limits);
                    if (taken == Taken::Read)
                        part = Part::Trailer;
                }
            } else if (part == Part::Trailer && have == sizeof trailer) {
                if (trailer.magic != kTrailerMagic || trailer.seq != req.seq)
                    return refused();
                part = Part::Done;
            }
        }
        // Every wake: nobody waits for this page any more.
        if (part != Part::Done && !loadStillWanted())
            return ended(call, Stop::Unwanted, limits);
        const auto now = std::chrono::steady_clock::now();
        if (part != Part::Done && now - lastLook >= kTick) {
            lastLook = now;
            double cpu = 0;
            if (usageOf(pid, &cpu, &resident)) {
                if (cpu - cpuBefore >= limits.cpuSeconds)
                    return ended(call, Stop::Cpu, limits);
                if (resident > (limits.memoryMiB << 20))
                    return ended(call, Stop::Memory, limits);
            }
            if (now - started > wallLimit)
                return ended(call, Stop::Wall, limits);
        }
    }
    if (!readMessages(call, false))
        return ended(call, Stop::Flood, limits);
    return ZT_RESULT_OK;
}

// The process is gone, or made to go: why, in the log; the request fails.
ZtResult PdfChild::ended(Call& call, Stop stop, const Limits& limits)
{
    if (stop == Stop::Unwanted) {
        // Nobody waits for the answer: the process goes at once, and the
        // system takes its memory back while the caller goes on.
        this->stop();
        return ZT_RESULT_CANCELLED;
    }
    // (One that ended keeps its own status.)
    bool running = false;
    const int status = m_process ? m_process->reap(&running) : 0;
    if (stop != Stop::Flood)
        readMessages(call, true);
    this->stop();
    // A process that closed its socket and was not ending: it was made to
    // end here, and its end (the library's kill) is not the cause.
    if (stop == Stop::Closed && !running)
        stop = Stop::None;
    if (stop == Stop::None) {
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
            stop = Stop::Cpu;
        // (By its exit status only: what a library printed before a crash
        // names no limit.)
        else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory)
            stop = Stop::Memory;
        else if (toldUnbound(call.where(), status))
            return ZT_RESULT_FAIL;
#ifdef ZT_PDF_CHILD_SANITIZED
        else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitSanitizerReport && allocationFailed(call.sanitizer))
            stop = Stop::Memory;
#endif
    }
#ifdef ZT_PDF_CHILD_SANITIZED
    // The memory limit stopped it, also when the watch ended it for the CPU
    // or wall time its report took (on a loaded machine).
    if (call.refusedAllocation)
        stop = Stop::Memory;
#endif
    const char* verb = call.page >= 0 ? "drawing" : "reading";
    const std::string where = call.where();
    switch (stop) {
    case Stop::Cpu:
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: %s stopped at the CPU-time limit (%s s)", where.c_str(), verb,
                         shown(limits.cpuSeconds).c_str());
        noteFailureCause(ZT_IMGFMT_CAUSE_CPU_LIMIT, limits.cpuSeconds);
        break;
    case Stop::Memory:
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: %s stopped at the memory limit (%llu MB)", where.c_str(),
                         verb, static_cast<unsigned long long>(limits.memoryMiB));
        noteFailureCause(ZT_IMGFMT_CAUSE_MEMORY_LIMIT, double(limits.memoryMiB));
        break;
    case Stop::Wall:
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: %s stopped: no answer in %s s", where.c_str(), verb,
                         shown(wallSeconds(limits)).c_str());
        noteFailureCause(ZT_IMGFMT_CAUSE_NO_ANSWER, wallSeconds(limits));
        break;
    case Stop::Flood:
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING,
                         "PDF %s: the drawing process said too much (over %llu KiB of messages for one request) "
                         "and was stopped",
                         where.c_str(), static_cast<unsigned long long>(kMostSaid >> 10));
        noteFailureCause(ZT_IMGFMT_CAUSE_MESSAGE_LIMIT, double(kMostSaid >> 10));
        break;
    case Stop::Closed:
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING,
                         "PDF %s: the drawing process closed its socket before its answer was whole, and was stopped",
                         where.c_str());
        noteFailureCause(ZT_IMGFMT_CAUSE_PROCESS_ENDED);
        break;
    case Stop::Unwanted: break;
    case Stop::None:
        if (WIFSIGNALED(status))
            ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: the drawing process ended by signal %d", where.c_str(),
                             WTERMSIG(status));
        else
            ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "PDF %s: the drawing process ended (exit code %d)", where.c_str(),
                             WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        noteFailureCause(ZT_IMGFMT_CAUSE_PROCESS_ENDED);
        break;
    }
    return ZT_RESULT_CORRUPT;
}

} // namespace ztimg
