#ifndef IMGFMTTESTSUPPORT_H
#define IMGFMTTESTSUPPORT_H

// Helpers shared by the image format tests: work run in a child process of
// its own and its peak memory, images owned by a pointer, their facts, how
// far a page read back is from the page written, and whole files read and
// written.

#include "FileContents.h"
#include "ZtImgFmt.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using kvtest::readAll;
using kvtest::writeAll;

namespace {

// Points the program's settings and log folders into `dir`, so the library's
// log lines land where the test can read them and nothing touches the user's.
inline void usePrivateHome(const QTemporaryDir& dir)
{
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    qputenv("XDG_STATE_HOME", dir.filePath("state").toUtf8());
}

// Sets an environment variable for the life of the object, and puts back
// what it was: the library reads ZT_IMGFMT_PDF_LIMITS at each request, its
// drawing process what it inherits when it starts.
class EnvSetting {
public:
    EnvSetting(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvSetting()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// Peak resident memory of the process so far, in MiB.
inline long peakMiB()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// The highest peak of the process's children, in MiB, once every one has
// ended: in a forked child (which starts with none), that of the library's
// PDF drawing processes, which are made to end when their document closes
// and waited for in the background. Call it with every document closed.
inline long childrenPeakMiB()
{
    while (wait(nullptr) > 0 || errno == EINTR) {
    }
    struct rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_maxrss / 1024;
}

// Runs `work` in a forked child process and hands back the plain record it
// returns, or `failed` when the child never reported. A forked child starts
// with its peak memory at what it shares with the test, so a cost measured
// there is the work's own, whatever ran before it; and what the work holds
// on to never raises the test's own peak. A child that has not reported
// within `seconds` is ended, and the case fails saying so, instead of
// hanging the test.
template <typename Record, typename Work>
inline Record inChild(Work work, Record failed, int seconds = 150)
{
    int fds[2];
    if (pipe(fds) != 0)
        return failed;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return failed;
    }
    if (pid == 0) {
        close(fds[0]);
        const Record r = work();
        const bool sent = write(fds[1], &r, sizeof r) == ssize_t(sizeof r);
        _exit(sent ? 0 : 1); // nothing of the test's own runs in the child
    }
    close(fds[1]);
    Record r = failed;
    struct pollfd ready = {fds[0], POLLIN, 0};
    int polled = 0;
    while ((polled = poll(&ready, 1, seconds * 1000)) < 0 && errno == EINTR) {
    }
    if (polled == 1) {
        if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r))
            r = failed;
    } else {
        kill(pid, SIGKILL);
        QTest::qFail(qPrintable(QStringLiteral("the work in a child process did not end within %1 s").arg(seconds)),
                     __FILE__, __LINE__);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

struct ImageDeleter {
    void operator()(ZtImageObj* p) const { ZtBase_DestroyImage(p); }
};
using ImagePtr = std::unique_ptr<ZtImageObj, ImageDeleter>;

inline ZtImageInfo infoOf(ZtImage img)
{
    ZtImageInfo info{};
    ZtBase_GetImageInfo(img, &info);
    return info;
}

// Whether the escape stand-in, loaded into a drawing process, said in `log`
// that Landlock was in force (or, unless `landlock`, away); false, and what
// it said, when it said otherwise or nothing.
inline bool boundsAsSaid(const QString& log, bool landlock, QString* said)
{
    const QString expected = landlock ? "bounds: Landlock in force (" : "bounds: Landlock away";
    if (log.contains(expected))
        return true;
    const int at = log.indexOf("bounds: ");
    *said = "wanted \"" + expected + "\", the process said: " +
            (at < 0 ? QString("nothing of its bounds") : log.mid(at, log.indexOf('\n', at) - at));
    return false;
}

// The pixels of `img` darker than paper white (0 for no image): how much a
// page drawn in a child of a test was inked.
inline long inkOf(ZtImage img)
{
    ZtImage grey = nullptr;
    if (!img || ZtBase_CloneImage(img, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &grey) != ZT_RESULT_OK)
        return 0;
    ImagePtr holder(grey);
    const ZtImageInfo info = infoOf(grey);
    ZtByte* data = nullptr;
    ZtBase_GetImageData(grey, &data);
    long ink = 0;
    for (uint32_t y = 0; y < info.height; ++y)
        for (uint32_t x = 0; x < info.width; ++x)
            ink += data[size_t(y) * info.widthStep + x] < 250;
    return ink;
}

// Mean and largest absolute difference per sample between `got` and `want`
// converted to got's type.
inline void compare(ZtImage want, ZtImage got, double* mean, int* maxDiff)
{
    const ZtImageInfo gi = infoOf(got);
    ZtImage conv = nullptr;
    QCOMPARE(ZtBase_CloneImage(want, gi.type, ZT_IMAGE_ORIGIN_TOP, &conv), ZT_RESULT_OK);
    ImagePtr holder(conv);
    const ZtImageInfo wi = infoOf(conv);
    QCOMPARE(wi.width, gi.width);
    QCOMPARE(wi.height, gi.height);
    ZtByte* a = nullptr;
    ZtByte* b = nullptr;
    ZtBase_GetImageData(conv, &a);
    ZtBase_GetImageData(got, &b);
    uint64_t sum = 0, n = 0;
    int worst = 0;
    for (uint32_t y = 0; y < gi.height; ++y) {
        const ZtByte* ra = a + size_t(y) * wi.widthStep;
        const ZtByte* rb = b + size_t(y) * gi.widthStep;
        if (gi.type == ZT_IMAGE_TYPE_BW) {
            for (uint32_t x = 0; x < gi.width; ++x) {
                const bool pa = ra[x / 8] & (0x80 >> (x % 8)), pb = rb[x / 8] & (0x80 >> (x % 8));
                const int d = pa == pb ? 0 : 255;
                sum += uint64_t(d);
                worst = std::max(worst, d);
                ++n;
            }
            continue;
        }
        const uint32_t bytes = gi.type == ZT_IMAGE_TYPE_GRAY ? gi.width : gi.width * (gi.type == ZT_IMAGE_TYPE_RGB ? 3 : 4);
        for (uint32_t i = 0; i < bytes; ++i) {
            const int d = std::abs(int(ra[i]) - int(rb[i]));
            sum += uint64_t(d);
            worst = std::max(worst, d);
            ++n;
        }
    }
    *mean = n ? double(sum) / double(n) : 0.0;
    *maxDiff = worst;
}

} // namespace

#endif // IMGFMTTESTSUPPORT_H
