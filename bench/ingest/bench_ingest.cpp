// Ingest speed of the page list: the virtual scanner feeds A4 300-dpi colour
// pages as fast as the window takes them. Prints pages per second from the
// start to the last page stored and listed, the longest time the GUI thread
// was blocked, and memory (peak, and resident size early and late in the
// batch, which should not grow with its length). Then, for comparison, SANE's
// own test backend writing the same number of JPEG pages through scanimage.
//
// Usage: bench_scan_ingest [pages]   (default 60; runs offscreen in a
// temporary home; needs scanimage for the comparison line)
#include "MainWindow.h"
#include "ZtImgThumb.h"
#include "ZtPrompt.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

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

} // namespace

// Named like the window's test friend: it sets the resolution through the
// held device and reads the list directly.
class TestScan
{
public:
    static int run(int pages, const QString& home);
};

int TestScan::run(int pages, const QString& home)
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
            SANE_Word dpi = 300;
            sane_kvsane_control_option(handle, i, SANE_ACTION_SET_VALUE, &dpi, nullptr);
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

    long earlyKiB = -1;
    QElapsedTimer clock;
    clock.start();
    tick.start();
    probe.start();
    w->ui->act_acquire->trigger();
    int listed = 0;
    while ((w->m_isScanning || listed < pages) && clock.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        w->m_thumb->getItemCount(&listed);
        if (earlyKiB < 0 && listed >= std::min(10, pages))
            earlyKiB = residentKiB();
    }
    const qint64 elapsed = clock.elapsed();
    probe.stop();
    const long lateKiB = residentKiB();
    std::printf("KivoraScan page list: %d of %d pages (A4, 300 dpi, colour) in %.2f s: %.2f pages/s\n", listed,
                pages, elapsed / 1000.0, elapsed ? listed * 1000.0 / elapsed : 0.0);
    std::printf("  longest GUI-thread stall: %lld ms\n", static_cast<long long>(longestGap));
    std::printf("  resident memory after 10 pages: %ld KiB, after the last: %ld KiB; peak %ld KiB\n", earlyKiB,
                lateKiB, peakKiB());
    Q_UNUSED(home);
    return listed == pages ? 0 : 1;
}

static void runScanimage(int pages, const QString& root)
{
    const QString scanimage = QStandardPaths::findExecutable(QStringLiteral("scanimage"));
    if (scanimage.isEmpty()) {
        std::printf("scanimage: not installed, no comparison\n");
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
    QElapsedTimer clock;
    clock.start();
    process.start(scanimage, {QStringLiteral("-d"), QStringLiteral("test:0"), QStringLiteral("--mode"),
                              QStringLiteral("Color"), QStringLiteral("--resolution"), QStringLiteral("300"),
                              QStringLiteral("-x"), QStringLiteral("210"), QStringLiteral("-y"), QStringLiteral("297"),
                              QStringLiteral("--format=jpeg"), QStringLiteral("--batch=p%d.jpg"),
                              QStringLiteral("--batch-count=%1").arg(pages)});
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
    }
    const qint64 elapsed = clock.elapsed();
    const int written = QDir(out).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
    std::printf("scanimage (test backend): %d of %d JPEG pages in %.2f s: %.2f pages/s\n", written, pages,
                elapsed / 1000.0, elapsed ? written * 1000.0 / elapsed : 0.0);
}

int main(int argc, char** argv)
{
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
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
    const int status = TestScan::run(pages, root.path());
    runScanimage(pages, root.path());
    return status;
}
