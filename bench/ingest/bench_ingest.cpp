// Ingest speed of the page list: the virtual scanner feeds A4 300-dpi colour
// pages as fast as the window takes them. Prints pages and megapixels per
// second from the start to the last page stored and listed, wall and CPU
// time, the longest time the GUI thread was blocked, and memory (peak after
// 100 pages and at the end, which should be the same). Then, for comparison,
// SANE's own test backend drawing its colour picture at the same resolution
// over the largest area it allows, written as the same number of JPEG pages
// through scanimage, and the ratio ours/scanimage of the time per page and
// per megapixel (lower is better).
//
// Usage: bench_scan_ingest [pages] [dpi]   (defaults 60 and 300; runs
// offscreen in a temporary home; needs scanimage for the comparison)
#include "MainWindow.h"
#include "ZtImgThumb.h"
#include "ZtPrompt.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <ctime>

#include <cstdio>
#include <cstring>
#include <memory>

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

double processCpuSeconds()
{
    timespec ts = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double childrenCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One side's figures.
struct Run {
    int pages = 0;
    double seconds = 0;
    double cpu = 0;
    double megapixels = 0; // of one page
};
Run g_ours;

} // namespace

// Named like the window's test friend: it sets the resolution through the
// held device and reads the list directly.
class TestScan
{
public:
    static int run(int pages, int dpi, const QString& home);
};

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

    long earlyKiB = -1, earlyPeakKiB = -1;
    QElapsedTimer clock;
    const double cpu0 = processCpuSeconds();
    clock.start();
    tick.start();
    probe.start();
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
        if ((!w->m_isScanning && listed >= pages) || clock.elapsed() >= 1800000)
            loop.quit();
    });
    look.start();
    loop.exec();
    look.stop();
    const qint64 elapsed = clock.elapsed();
    const double cpu = processCpuSeconds() - cpu0;
    probe.stop();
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
    std::printf("  longest GUI-thread stall: %lld ms\n", static_cast<long long>(longestGap));
    std::printf("  after %d pages: resident %ld MB, peak %ld MB; after %d: resident %ld MB, peak %ld MB\n",
                std::min(100, pages), earlyKiB / 1024, earlyPeakKiB / 1024, listed, lateKiB / 1024,
                peakKiB() / 1024);
    Q_UNUSED(home);
    return listed == pages ? 0 : 1;
}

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
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int dpi = argc > 2 ? std::max(50, std::atoi(argv[2])) : 300;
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

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ZtPrompt::setAnswerer([](const ZtPrompt::Request&) { return ZtPrompt::Answer(); });
    const int status = TestScan::run(pages, dpi, root.path());
    runScanimage(pages, dpi, root.path());
    return status;
}
