// Ingest speed of the page list: the virtual scanner feeds A4 colour pages
// as fast as the window takes them. Prints pages and megapixels per second
// from the start to the last page stored and listed, wall and CPU time, how
// the window answered during the scan, and memory (peak after 100 pages and
// at the end, which should be the same). Then, for comparison, SANE's own
// test backend drawing its colour picture at the same resolution over the
// largest area it allows, written as the same number of JPEG pages through
// scanimage, and the ratio ours/scanimage of the time per page and per
// megapixel (lower is better).
//
// The window's answer is measured two ways: the longest gap between ticks of
// a 5 ms timer on the GUI thread, and the longest time from posting a probe
// (every 20 ms, from another thread) until the GUI thread has handled it and
// a pointer move over the page view, as a user's event would be.
//
// Usage: bench_scan_ingest [pages] [dpi]   (defaults 60 and 300)
//        bench_scan_ingest --respond [pages]   600-dpi scan (default 10
//          pages), the window's answer only, no comparison
//        bench_scan_ingest --startup [runs]   start-up to a shown window
//          with no update server against one that accepts the connection
//          and never answers (default 5 runs of each, medians compared)
// Runs offscreen in a temporary home; the comparison needs scanimage.

#include "BenchClock.h"
#include "MainWindow.h"
#include "ZtImgThumb.h"
#include "ZtPrompt.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}

long peakKiB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

using bench::processCpu;

double childrenCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return bench::cpuOf(usage);
}

// One side's figures.
struct Run {
    int pages = 0;
    double seconds = 0;
    double cpu = 0;
    double megapixels = 0; // of one page
};
Run g_ours;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A probe event carries the time it was posted.
class ProbeEvent : public QEvent
{
public:
    static QEvent::Type kind()
    {
        static const int type = QEvent::registerEventType();
        return QEvent::Type(type);
    }
    explicit ProbeEvent(qint64 posted) : QEvent(kind()), posted(posted) {}
    const qint64 posted;
};

// Posts a probe to the GUI thread every 20 ms from its own thread; on the GUI
// thread each probe moves the pointer over `target`, and the time from
// posting to the end of that move is an answer time.
class Prober : public QObject
{
public:
    explicit Prober(QWidget* target) : m_target(target) {}
    ~Prober() override { stop(); }

    void start()
    {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stop) {
                QCoreApplication::postEvent(this, new ProbeEvent(nowMs()));
                ++m_posted;
                m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
            }
        });
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 longest() const { return m_longest; }
    int answered() const { return m_answered; }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != ProbeEvent::kind())
            return QObject::event(e);
        const QPointF at(m_target->width() / 2 + (m_answered % 7), m_target->height() / 2);
        QMouseEvent move(QEvent::MouseMove, at, m_target->mapToGlobal(at.toPoint()), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(m_target, &move);
        m_longest = std::max(m_longest, nowMs() - static_cast<ProbeEvent*>(e)->posted);
        ++m_answered;
        return true;
    }

private:
    QWidget* m_target;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_posted = 0;
    qint64 m_longest = 0;
    int m_answered = 0;
};

} // namespace

// Named like the window's test friend: it sets the resolution through the
// held device and reads the list directly.
class TestScan
{
public:
    static int run(int pages, int dpi, const QString& home);
    static int startupChild();
};

// The start-up child: builds and shows the main window, and says "shown"
// on its first paint.
int TestScan::startupChild()
{
    struct FirstPaint : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                // Leaves at once: closing is not what is measured, and a
                // version binding still waiting for a silent server would
                // only hold the exit up.
                _exit(0);
            }
            return QObject::eventFilter(watched, event);
        }
    } watch;
    auto* w = new MainWindow;
    w->m_confirmClose = false;
    w->installEventFilter(&watch);
    w->show();
    return QCoreApplication::exec();
}

int TestScan::run(int pages, int dpi, const QString& home)
{
    auto w = std::make_unique<MainWindow>();
    w->m_confirmClose = false;
    w->show();
    QElapsedTimer wait;
    wait.start();
    while (!w->m_saneDev.is_online() && wait.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!w->m_saneDev.is_online()) {
        std::fprintf(stderr, "the virtual scanner did not arrive\n");
        return 1;
    }
    SANE_Handle handle = w->m_saneDev.handle();
    SANE_Int count = 0;
    sane_kvsane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_kvsane_get_option_descriptor(handle, i);
        if (d && d->title && std::strcmp(d->title, "分辨率") == 0) {
            SANE_Word value = dpi;
            sane_kvsane_control_option(handle, i, SANE_ACTION_SET_VALUE, &value, nullptr);
        }
    }

    // The GUI thread's longest stall: gaps between ticks of a 5 ms timer.
    qint64 longestGap = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, tick.restart());
    });

    Prober prober(w->m_view);

    long earlyKiB = -1, earlyPeakKiB = -1, halfKiB = -1, halfPeakKiB = -1;
    QElapsedTimer clock;
    const double cpu0 = processCpu();
    clock.start();
    tick.start();
    probe.start();
    prober.start();
    w->ui->act_acquire->trigger();
    int listed = 0;
    // The window's own event loop, looked at every 20 ms: a loop that polled
    // for events would burn a core and count it as ours.
    QEventLoop loop;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        w->m_thumb->getItemCount(&listed);
        if (earlyKiB < 0 && listed >= std::min(100, pages)) {
            earlyKiB = residentKiB();
            earlyPeakKiB = peakKiB();
        }
        if (halfKiB < 0 && listed >= pages / 2) {
            halfKiB = residentKiB();
            halfPeakKiB = peakKiB();
        }
        if ((!w->m_isScanning && listed >= pages) || clock.elapsed() >= 1800000)
            loop.quit();
    });
    look.start();
    loop.exec();
    look.stop();
    const qint64 elapsed = clock.elapsed();
    const double cpu = processCpu() - cpu0;
    probe.stop();
    prober.stop();
    QCoreApplication::sendPostedEvents(&prober);
    const long lateKiB = residentKiB();
    double megapixels = 0;
    QString first;
    if (listed > 0 && w->m_thumb->getItemFileName(0, first) == 0) {
        const QSize size = QImageReader(first).size();
        megapixels = size.width() * double(size.height()) / 1e6;
    }
    g_ours = Run{listed, elapsed / 1000.0, cpu, megapixels};
    std::printf("KivoraScan page list: %d of %d pages (A4, %d dpi, colour, %.1f MP each)\n", listed, pages, dpi,
                megapixels);
    std::printf("  %.2f s wall, %.2f s CPU: %.2f pages/s, %.1f MP/s\n", elapsed / 1000.0, cpu,
                elapsed ? listed * 1000.0 / elapsed : 0.0, elapsed ? listed * megapixels * 1000.0 / elapsed : 0.0);
    std::printf("  longest GUI-thread stall: %lld ms (gaps of a 5 ms timer; target <= 100)\n",
                static_cast<long long>(longestGap));
    std::printf("  longest answer to a probe posted every 20 ms, with a pointer move over the view: %lld ms "
                "(%d probes; target <= 100)\n",
                static_cast<long long>(prober.longest()), prober.answered());
    std::printf("  memory after %d pages: resident %ld MB, peak %ld MB; after %d: resident %ld MB, peak %ld MB; "
                "after %d: resident %ld MB, peak %ld MB (target: peak <= 600, no growth)\n",
                std::min(100, pages), earlyKiB / 1024, earlyPeakKiB / 1024, pages / 2, halfKiB / 1024,
                halfPeakKiB / 1024, listed, lateKiB / 1024, peakKiB() / 1024);
    Q_UNUSED(home);
    return listed == pages ? 0 : 1;
}

namespace {

// A local update server that accepts every connection and never answers.
class SilentServer
{
public:
    SilentServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_socket, 16) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            std::vector<int> held;
            while (!m_stop.load()) {
                pollfd listening = {m_socket, POLLIN, 0};
                if (::poll(&listening, 1, 100) > 0) {
                    const int client = ::accept(m_socket, nullptr, nullptr);
                    if (client >= 0)
                        held.push_back(client); // read nothing, answer nothing
                }
            }
            for (int client : held)
                ::close(client);
        });
    }
    ~SilentServer()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Start-up to a shown window, the same child started with no update server
// and with a silent one, in turns.
int runStartup(int runs, const QString& self)
{
    SilentServer server;
    if (server.port() == 0) {
        std::fprintf(stderr, "no local listener could be opened\n");
        return 1;
    }
    std::vector<double> wall[2], cpu[2];
    int failed = 0;
    for (int i = 0; i < 2 * runs; ++i) {
        const int side = i % 2; // 0: no server, 1: silent server
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KIVORA_INSTALL_INI"));
        if (side == 1)
            env.insert(QStringLiteral("KIVORA_VERSION_SERVER"), QStringLiteral("127.0.0.1:%1").arg(server.port()));
        else
            env.remove(QStringLiteral("KIVORA_VERSION_SERVER"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setStandardErrorFile(QProcess::nullDevice());
        const double cpu0 = childrenCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        child.start(self, {QStringLiteral("--startup-child")});
        QByteArray said;
        while (!said.contains("shown") && clock.elapsed() < 30000 && child.state() != QProcess::NotRunning) {
            child.waitForReadyRead(100);
            said += child.readAllStandardOutput();
        }
        const double seconds = clock.elapsed() / 1000.0;
        if (!child.waitForFinished(10000)) {
            child.kill();
            child.waitForFinished();
        }
        if (!said.contains("shown")) {
            ++failed;
            continue;
        }
        wall[side].push_back(seconds);
        cpu[side].push_back(childrenCpuSeconds() - cpu0);
    }
    const double without = median(wall[0]), silent = median(wall[1]);
    std::printf("Start-up to a shown window, median of %d runs each (wall, CPU of the process):\n", runs);
    std::printf("  no update server:            %.3f s wall, %.3f s CPU\n", without, median(cpu[0]));
    std::printf("  silent update server:        %.3f s wall, %.3f s CPU (accepts, never answers)\n", silent,
                median(cpu[1]));
    if (without > 0)
        std::printf("silent/none: wall %.2f, CPU %.2f   (target <= 1.5)\n", silent / without,
                    median(cpu[0]) > 0 ? median(cpu[1]) / median(cpu[0]) : 0.0);
    if (failed)
        std::printf("  %d start(s) showed no window\n", failed);
    return failed ? 1 : 0;
}

} // namespace

static void runScanimage(int pages, int dpi, const QString& root)
{
    const QString scanimage = QStandardPaths::findExecutable(QStringLiteral("scanimage"));
    if (scanimage.isEmpty()) {
        std::printf("scanimage: not installed, no comparison (bash scripts/setup.sh --bench)\n");
        return;
    }
    // SANE's test backend only, through a config folder of our own.
    const QString conf = root + QStringLiteral("/sane.d");
    QDir().mkpath(conf);
    QFile dll(conf + QStringLiteral("/dll.conf"));
    dll.open(QIODevice::WriteOnly);
    dll.write("test\n");
    dll.close();
    const QString out = root + QStringLiteral("/scanimage");
    QDir().mkpath(out);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SANE_CONFIG_DIR"), conf);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(out);
    const double cpu0 = childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    // Its area ends at 200 mm: the largest it allows is asked for, and the
    // figures are compared per megapixel as well.
    process.start(scanimage, {QStringLiteral("-d"), QStringLiteral("test:0"), QStringLiteral("--mode"),
                              QStringLiteral("Color"), QStringLiteral("--resolution"), QString::number(dpi),
                              QStringLiteral("--test-picture"), QStringLiteral("Color pattern"),
                              QStringLiteral("-l"), QStringLiteral("0"), QStringLiteral("-t"), QStringLiteral("0"),
                              QStringLiteral("-x"), QStringLiteral("210"), QStringLiteral("-y"), QStringLiteral("297"),
                              QStringLiteral("--format=jpeg"), QStringLiteral("--batch=p%d.jpg"),
                              QStringLiteral("--batch-count=%1").arg(pages)});
    if (!process.waitForFinished(1800000)) {
        process.kill();
        process.waitForFinished();
    }
    const double seconds = clock.elapsed() / 1000.0;
    const double cpu = childrenCpuSeconds() - cpu0;
    const QStringList written = QDir(out).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    double megapixels = 0;
    if (!written.isEmpty()) {
        const QSize size = QImageReader(out + QLatin1Char('/') + written.first()).size();
        megapixels = size.width() * double(size.height()) / 1e6;
    }
    const int n = written.size();
    std::printf("scanimage, test backend \"Color pattern\": %d of %d JPEG pages (%d dpi, %.1f MP each)\n", n, pages,
                dpi, megapixels);
    std::printf("  %.2f s wall, %.2f s CPU: %.2f pages/s, %.1f MP/s\n", seconds, cpu, seconds > 0 ? n / seconds : 0.0,
                seconds > 0 ? n * megapixels / seconds : 0.0);
    if (n > 0 && g_ours.pages > 0 && g_ours.megapixels > 0) {
        const double oursPage = g_ours.seconds / g_ours.pages, refPage = seconds / n;
        const double oursCpuPage = g_ours.cpu / g_ours.pages, refCpuPage = cpu / n;
        std::printf("ours/scanimage, time per page:      wall %.2f, CPU %.2f   (pages/s ratio %.2f, target >= 0.35)\n",
                    oursPage / refPage, oursCpuPage / refCpuPage, refPage / oursPage);
        std::printf("ours/scanimage, time per megapixel: wall %.2f, CPU %.2f\n",
                    oursPage / g_ours.megapixels / (refPage / megapixels),
                    oursCpuPage / g_ours.megapixels / (refCpuPage / megapixels));
    }
}

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--startup-child") {
        QApplication app(argc, argv);
        ZtPrompt::setAnswerer([](const ZtPrompt::Request&) { return ZtPrompt::Answer(); });
        return TestScan::startupChild();
    }
    const bool respond = mode == "--respond", startup = mode == "--startup";
    const int first = respond || startup ? 2 : 1;
    const int count = argc > first ? std::max(1, std::atoi(argv[first])) : (respond ? 10 : startup ? 5 : 60);
    const int pages = startup ? 1 : count;
    const int dpi = respond ? 600 : (!startup && argc > 2) ? std::max(50, std::atoi(argv[2])) : 300;
    QTemporaryDir root;
    for (const char* sub : {"home", "state", "config", "tmp"})
        QDir().mkpath(root.filePath(sub));
    qputenv("HOME", root.filePath("home").toUtf8());
    qputenv("XDG_STATE_HOME", root.filePath("state").toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
    qputenv("TMPDIR", root.filePath("tmp").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QFile script(root.filePath("scanner.script"));
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("[device]\nname = Kivora KV-B1 - A\narrive = 0\nfeeder = %1\nppm = 0\n")
                     .arg(pages)
                     .toUtf8());
    script.close();
    qputenv("KVSANE_SCRIPT", root.filePath("scanner.script").toUtf8());

    if (startup) {
        QCoreApplication app(argc, argv);
        return runStartup(count, QCoreApplication::applicationFilePath());
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ZtPrompt::setAnswerer([](const ZtPrompt::Request&) { return ZtPrompt::Answer(); });
    const int status = TestScan::run(pages, dpi, root.path());
    if (!respond)
        runScanimage(pages, dpi, root.path());
    return status;
}
