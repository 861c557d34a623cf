// Searchable-PDF export benchmark: N A4 300-dpi colour pages of the virtual
// scanner, kept as the page cache keeps them (one JPEG per page), exported
// one file per page with text recognition on, through the export dialog's
// worker exactly as the main window starts it. Timed against
//
//   ocrmypdf -l eng+chi_sim --jobs <cores> -O0 --output-type pdf
//
// on the same JPEG pages gathered into one PDF (img2pdf, which passes them
// through unchanged; not timed). Figures: wall and CPU seconds, ours /
// ocrmypdf, and peak memory (ours: the process's peak resident set during the
// export; ocrmypdf: the largest sum of the resident sets of its process tree,
// sampled every 50 ms).
//
// Then, unless --no-check, each page once more through the one-page path
// (Save with OCR: a fresh manager for the page) into another folder, timed
// as well (it is how the export recognised pages before they ran on several
// threads), and pdftotext of every exported page compared with the one-page
// result.
//
// Usage: bench_ocr_export [pages (16)] [--runs R (1)] [--no-check] [--keep folder]
// With --runs the two sides take turns R times and the fastest run of each is
// compared.
// Runs offscreen in a temporary folder. Text recognition's own thread pool is
// limited to one thread, as the launcher does (OMP_THREAD_LIMIT=1 unless set).
// ocrmypdf, img2pdf and pdftotext come with scripts/setup.sh --bench.
#include "BenchClock.h"
#include "Dialog_ExportImageFile.h"
#include "KvSaneRender.h"
#include "MainWindow.h"
#include "ZtPrompt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using bench::now;
using bench::processCpu;

// Wall and CPU seconds of one side and its peak memory; wall < 0 when it did
// not run.
struct Timing {
    double wall = -1;
    double cpu = 0;
    double peakMb = 0;
};

long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Lets the process's peak resident set start again from what it holds now.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Resident kB of `root` and all its descendants, from /proc.
long treeRssKb(pid_t root)
{
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, long> rss;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
        FILE* f = std::fopen(path, "r");
        if (!f)
            continue;
        char buf[1024] = {0};
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = 0;
        // The parent is the second field after the command name (which may hold spaces).
        const char* close = std::strrchr(buf, ')');
        int ppid = 0;
        if (!close || std::sscanf(close + 2, "%*c %d", &ppid) != 1)
            continue;
        std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
        f = std::fopen(path, "r");
        if (!f)
            continue;
        long size = 0, resident = 0;
        const int got = std::fscanf(f, "%ld %ld", &size, &resident);
        std::fclose(f);
        if (got != 2)
            continue;
        parent[pid] = pid_t(ppid);
        rss[pid] = resident * (sysconf(_SC_PAGESIZE) / 1024);
    }
    closedir(proc);
    long total = 0;
    for (const auto& [pid, kb] : rss) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                total += kb;
                break;
            }
        }
    }
    return total;
}

// Runs a command (argument vector, no shell) with stdout and stderr into
// `log`; wall and CPU of it and every process it waited for, and the peak of
// its process tree's resident sets.
Timing runTool(const std::vector<std::string>& argv, const std::string& log, bool* ok,
               const std::vector<std::string>& dropEnv = {})
{
    Timing t;
    std::vector<std::string> envCopy;
    for (char** e = environ; *e; ++e) {
        bool drop = false;
        for (const std::string& name : dropEnv)
            drop = drop || std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
        if (!drop)
            envCopy.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : envCopy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const double start = now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    *ok = false;
    if (spawned != 0)
        return t;
    std::atomic<bool> done{false};
    long peakKb = 0;
    std::thread sampler([&] {
        while (!done) {
            peakKb = std::max(peakKb, treeRssKb(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    t.wall = now() - start;
    done = true;
    sampler.join();
    t.cpu = bench::cpuOf(usage);
    t.peakMb = peakKb / 1024.0;
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

bool onPath(const char* tool)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

// Page `number` of a scan of the virtual scanner: A4, colour, 300 dpi.
ZtImage scannedPage(int number)
{
    kvsane::PageLayout layout;
    layout.dpi = 300;
    layout.mode = kvsane::ColourMode::Colour;
    layout.device = "Kivora KV-V100";
    layout.serial = "KV0001";
    layout.pageNumber = number;
    layout.sheet = number;
    for (int i = 0; i < 768; ++i)
        layout.curve[i] = uint8_t(i & 0xFF);
    kvsane::Page page;
    std::string error;
    if (!kvsane::renderPage(layout, nullptr, &page, &error)) {
        std::fprintf(stderr, "render: %s\n", error.c_str());
        return nullptr;
    }
    const SANE_Parameters& p = page.params;
    ZtImageInfo info = {uint32_t(p.pixels_per_line), uint32_t(p.lines), ZT_IMAGE_TYPE_RGB,
                        uint32_t(p.bytes_per_line), ZT_IMAGE_ORIGIN_TOP};
    ZtImage image = nullptr;
    ZtBase_CreateImageFromData(page.data.data(), &info, nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &image);
    if (image)
        ZtBase_SetImageDpi(image, 300, 300);
    return image;
}

QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The export of `files` with OCR into `folder`, as the window starts it.
Timing exportWithOcr(const QStringList& files, const QString& folder, int* written)
{
    bool finished = false;
    ZtPrompt::setAnswerer([&finished](const ZtPrompt::Request& r) {
        std::printf("  export says: %s\n", qPrintable(QString(r.text).replace('\n', QStringLiteral("; "))));
        finished = true;
        ZtPrompt::Answer a;
        a.button = QMessageBox::Ok;
        return a;
    });
    resetPeak();
    Timing t;
    const double wall0 = now(), cpu0 = processCpu();
    {
        Dialog_ExportImageFile exporter(folder + QLatin1Char('/'), QStringLiteral("page"), QStringLiteral(".pdf"),
                                        false, 80, 2, 2, 80, true, files, &MainWindow::pageWriter);
        QEventLoop loop;
        QObject::connect(&exporter, &Dialog_ExportImageFile::finish, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        if (!finished)
            loop.exec();
        *written = exporter.pagesWritten();
    }
    t.wall = now() - wall0;
    t.cpu = processCpu() - cpu0;
    t.peakMb = statusKb("VmHWM:") / 1024.0;
    ZtPrompt::setAnswerer({});
    return t;
}

void printLine(const char* what, const Timing& t, const Timing& ref)
{
    if (t.wall < 0) {
        std::printf("%-44s not run\n", what);
        return;
    }
    std::printf("%-44s wall %7.2f s  cpu %7.2f s  peak %6.0f MB", what, t.wall, t.cpu, t.peakMb);
    if (ref.wall > 0 && &t != &ref)
        std::printf("   ours/ocrmypdf: wall %.2f  cpu %.2f", t.wall / ref.wall, t.cpu / ref.cpu);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Tesseract reads its thread limit when the program starts.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("re-exec");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int pages = 16;
    int runs = 1;
    bool check = true;
    QString keep;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--no-check"))
            check = false;
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
        else if (args[i].toInt() > 0)
            pages = args[i].toInt();
    }
    QTemporaryDir tmp;
    const QString work = keep.isEmpty() ? tmp.path() : keep;
    for (const char* sub : {"home", "in", "ours", "one", "tool"})
        QDir().mkpath(work + "/" + sub);
    qputenv("HOME", (work + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (work + "/home/.config").toUtf8());
    qputenv("XDG_STATE_HOME", (work + "/home/.local/state").toUtf8());

    const int cores = QThread::idealThreadCount();
    std::printf("searchable PDFs: %d A4 300-dpi colour pages of the virtual scanner, %d cores, OMP_THREAD_LIMIT=%s\n",
                pages, cores, std::getenv("OMP_THREAD_LIMIT"));
    QStringList files;
    for (int i = 1; i <= pages; ++i) {
        ZtImage page = scannedPage(i);
        const QString file = work + QStringLiteral("/in/page%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        // As the page cache keeps a colour page: JPEG with the writer's defaults.
        if (!page || ZtImgFmt_SaveImage(page, 0, nullptr, QFile::encodeName(file).constData()) != ZT_RESULT_OK) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        ZtBase_DestroyImage(page);
        files.append(file);
    }

    // The two sides take turns, `runs` times each; the fastest run of each
    // is compared (on a shared machine the slower ones show the load).
    bool toolReady = false;
    if (onPath("ocrmypdf") && onPath("img2pdf")) {
        std::vector<std::string> gather = {"img2pdf", "-o", (work + "/tool/in.pdf").toStdString()};
        for (const QString& f : files)
            gather.push_back(f.toStdString());
        runTool(gather, (work + "/tool/img2pdf.log").toStdString(), &toolReady);
    } else {
        std::printf("  ocrmypdf or img2pdf not installed (scripts/setup.sh --bench)\n");
    }
    Timing ours, tool;
    for (int run = 1; run <= runs; ++run) {
        int written = 0;
        const Timing mine = exportWithOcr(files, work + "/ours", &written);
        if (written != pages)
            std::printf("  ours wrote %d of %d pages\n", written, pages);
        Timing theirs;
        if (toolReady) {
            bool ok = false;
            theirs = runTool({"ocrmypdf", "-l", "eng+chi_sim", "--jobs", std::to_string(cores), "-O0",
                              "--output-type", "pdf", (work + "/tool/in.pdf").toStdString(),
                              (work + "/tool/out.pdf").toStdString()},
                             (work + "/tool/ocrmypdf.log").toStdString(), &ok, {"OMP_THREAD_LIMIT"});
            if (!ok) {
                std::printf("  ocrmypdf failed, see %s/tool/ocrmypdf.log\n", qPrintable(work));
                theirs.wall = -1;
            }
        }
        std::printf("  run %d: ours wall %.2f s cpu %.2f s peak %.0f MB; ocrmypdf wall %.2f s cpu %.2f s peak %.0f MB\n",
                    run, mine.wall, mine.cpu, mine.peakMb, theirs.wall, theirs.cpu, theirs.peakMb);
        if (ours.wall < 0 || mine.wall < ours.wall)
            ours = mine;
        if (theirs.wall > 0 && (tool.wall < 0 || theirs.wall < tool.wall))
            tool = theirs;
    }

    Timing one;
    int same = 0;
    if (check) {
        const double wall0 = now(), cpu0 = processCpu();
        resetPeak();
        for (int i = 0; i < pages; ++i) {
            ZtImage image = Dialog_ExportImageFile::loadPage(QFile::encodeName(files[i]).toStdString(), 0);
            const QString target = work + QStringLiteral("/one/page%1.pdf").arg(i + 1, 3, 10, QLatin1Char('0'));
            const ZtImgFmtSaveInfo info = Dialog_ExportImageFile::makeSaveInfo(image, 80, 2, 2, 80);
            MainWindow::saveImage(image, &info, true, QFile::encodeName(target).constData());
            ZtBase_DestroyImage(image);
        }
        one.wall = now() - wall0;
        one.cpu = processCpu() - cpu0;
        one.peakMb = statusKb("VmHWM:") / 1024.0;
        for (int i = 1; i <= pages; ++i) {
            const QString name = QStringLiteral("/page%1.pdf").arg(i, 3, 10, QLatin1Char('0'));
            const QString a = pdfText(work + "/ours" + name);
            const QString b = pdfText(work + "/one" + name);
            if (!a.trimmed().isEmpty() && a == b)
                ++same;
            else
                std::printf("  page %d: the text differs from the one-page path (%d and %d characters)\n", i,
                            int(a.size()), int(b.size()));
        }
    }

    std::printf("\n");
    printLine(runs > 1 ? "ours: export with OCR (fastest run)" : "ours: export with OCR", ours, tool);
    printLine("ours: one page at a time (Save's path)", one, tool);
    printLine(runs > 1 ? "ocrmypdf --jobs cores -O0 (fastest run)" : "ocrmypdf --jobs cores -O0 (one PDF)", tool, tool);
    if (check)
        std::printf("pdftotext of the exported pages equals the one-page path: %d of %d pages\n", same, pages);
    return 0;
}
