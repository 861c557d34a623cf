// Stands in, for the tests, for code a hostile document made the PDF drawing
// process run. Loaded into the process through LD_PRELOAD, it takes the place
// of the call that draws a page: it first tries what ZT_TEST_ESCAPE names,
// says on the process's messages (which the library logs) what came of it,
// "escape <kind>: refused (<error>)" or "escape <kind>: done", and then
// draws the page as asked.
#include <PDFDoc.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void say(const std::string& kind, bool done, int error)
{
    const std::string line = "escape " + kind + ": " +
                             (done ? std::string("done") : "refused (" + std::string(std::strerror(error)) + ")") +
                             "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

void* spin(void*)
{
    for (volatile unsigned long n = 0;; n = n + 1) {
    }
    return nullptr;
}

// Spins on a thread of the process's own after the page is drawn, deaf to
// the signal a CPU-time limit sends first.
void spinWhileIdle(bool deaf)
{
    if (deaf) {
        signal(SIGXCPU, SIG_IGN);
    }
    pthread_t thread;
    const int r = pthread_create(&thread, nullptr, spin, nullptr);
    say(deaf ? "deaf spin" : "spin", r == 0, r);
}

void attempt(const std::string& kind)
{
    if (kind == "fork") {
        const pid_t pid = fork();
        if (pid == 0) {
            // A grandchild in a session of its own, spinning for ever.
            setsid();
            spin(nullptr);
        }
        say(kind, pid > 0, errno);
    } else if (kind == "limit") {
        // Up to the hard limit, which an unprivileged process may do.
        struct rlimit cpu {};
        getrlimit(RLIMIT_CPU, &cpu);
        cpu.rlim_cur = cpu.rlim_max;
        say(kind, setrlimit(RLIMIT_CPU, &cpu) == 0, errno);
    } else if (kind == "memfd") {
        const int fd = memfd_create("hoard", 0);
        say(kind, fd >= 0 && ftruncate(fd, off_t(64) << 20) == 0, errno);
    } else if (kind == "shm") {
        const int fd = open("/dev/shm/kv-escape-hoard", O_RDWR | O_CREAT, 0600);
        say(kind, fd >= 0, errno);
        if (fd >= 0)
            unlink("/dev/shm/kv-escape-hoard");
    } else if (kind == "socket") {
        say(kind, socket(AF_INET, SOCK_STREAM, 0) >= 0, errno);
    } else if (kind == "write") {
        const char* target = getenv("ZT_TEST_ESCAPE_FILE");
        say(kind, target && open(target, O_WRONLY | O_CREAT | O_TRUNC, 0600) >= 0, errno);
    } else if (kind == "signal") {
        // A harmless signal to the library: that it arrives is the escape.
        say(kind, kill(getppid(), SIGCONT) == 0, errno);
    } else if (kind == "spin" || kind == "deaf spin") {
        spinWhileIdle(kind == "deaf spin");
    }
}

} // namespace

void PDFDoc::displayPageSlice(OutputDev* out, int page, double hDPI, double vDPI, int rotate, bool useMediaBox,
                              bool crop, bool printing, int sliceX, int sliceY, int sliceW, int sliceH,
                              bool (*abortCheckCbk)(void* data), void* abortCheckCbkData,
                              bool (*annotDisplayDecideCbk)(Annot* annot, void* user_data),
                              void* annotDisplayDecideCbkData, bool copyXRef)
{
    if (const char* kind = getenv("ZT_TEST_ESCAPE"))
        attempt(kind);
    // The real call, found past this library by the name this one bears.
    using Real = void (*)(PDFDoc*, OutputDev*, int, double, double, int, bool, bool, bool, int, int, int, int,
                          bool (*)(void*), void*, bool (*)(Annot*, void*), void*, bool);
    auto self = &PDFDoc::displayPageSlice;
    void* address = nullptr;
    std::memcpy(&address, &self, sizeof address);
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_sname)
        std::abort();
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, info.dli_sname));
    if (!real)
        std::abort();
    real(this, out, page, hDPI, vDPI, rotate, useMediaBox, crop, printing, sliceX, sliceY, sliceW, sliceH,
         abortCheckCbk, abortCheckCbkData, annotDisplayDecideCbk, annotDisplayDecideCbkData, copyXRef);
}
