// The PDF drawing process has one owner and no way out: a load nobody waits
// for ends its drawing at once, the program's processes stay within their
// places however many documents are open and one ended for another
// document's sake leaves nothing behind, a program forked after drawing
// draws with processes of its own, a process dies with the program,
// its limits hold from the document's reading on and cannot be raised, and
// nothing a document makes it do (a stand-in loaded into it, see
// PdfEscapeStandIn.cpp) escapes or outlives it. Failures to start it, or a
// process gone while idle, are told as what they are.
//
// The test is the orphans' reaper (PR_SET_CHILD_SUBREAPER): a process that
// outlived its parent becomes its child, where it can be counted.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>

#include "EarlierRows.h"
#include "ImgFmtTestSupport.h"
#include "PdfLimitPages.h"
#include "RefusedCalls.h"
#include "TerminalCapture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A document of two pages, 200 points square: the first draws `content`
// (Flate-compressed), the second a black square.
QByteArray twoPages(const QByteArray& content)
{
    const QByteArray zlib = qCompress(content, 9).mid(4);
    const QByteArray square = "0 0 0 rg 0 0 100 100 re f";
    return kvtest::pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
        "<< /Length " + QByteArray::number(zlib.size()) + " /Filter /FlateDecode >>\nstream\n" + zlib +
            "\nendstream",
        "<< /Length " + QByteArray::number(square.size()) + " >>\nstream\n" + square + "\nendstream",
    });
}

// A first page that costs CPU time at any size, for seconds.
QByteArray busyPage()
{
    QByteArray content;
    for (int i = 0; i < 400000; ++i)
        content += "0 0 200 200 re f\n";
    return twoPages(content);
}

QByteArray plainPages()
{
    return twoPages("0 0 1 rg 0 0 200 200 re f");
}

// A page of text in a font not embedded (Helvetica): drawn with whatever
// font fontconfig finds in its stead, or not at all when it finds none.
QByteArray helloPage()
{
    const QByteArray content = "BT /F1 48 Tf 20 80 Td (Hello) Tj ET";
    return kvtest::pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
}

// The drawing processes among this process's children, ended ones not yet
// waited for included unless `live`: their ids.
QList<pid_t> drawingProcesses(bool live = false)
{
    // Only this process's children are read, each thread's list of them:
    // a walk through the whole of /proc takes seconds on a loaded machine
    // under the sanitizers, longer than a busy page is drawn.
    QList<pid_t> found;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list("/proc/self/task/" + task + "/children");
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : list.readAll().simplified().split(' ')) {
            const pid_t pid = pid_t(child.toInt());
            if (pid <= 0)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const int close = text.lastIndexOf(')');
            const QByteArray name = text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1);
            const QByteArray state = text.mid(close + 2, 1);
            if (name.startsWith("rudUzUruRaz-pdf") && !(live && state == "Z") && !found.contains(pid))
                found.append(pid);
        }
    }
    return found;
}

// Every live process this one is the parent of, drawing or not (a
// grandchild that outlived its parent included, this being the reaper).
int liveChildren()
{
    int n = 0;
    QDir dir("/proc");
    for (const QString& entry : dir.entryList(QDir::Dirs)) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/status");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int at = text.indexOf("\nPPid:");
        if (text.contains("\nState:\tZ"))
            continue;
        if (at >= 0 && text.mid(at + 6, text.indexOf('\n', at + 1) - at - 6).trimmed().toInt() == getpid())
            ++n;
    }
    return n;
}

// This process's open descriptors.
int openDescriptors()
{
    return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}

// Room for exactly `more` new descriptors while it lives: every number up
// to the highest open one taken (the holes filled with /dev/null), and the
// limit just past `more` more.
class DescriptorRoom {
public:
    explicit DescriptorRoom(int more)
    {
        getrlimit(RLIMIT_NOFILE, &m_old);
        int highest = -1;
        for (const QString& fd :
             QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
            highest = std::max(highest, fd.toInt());
        m_null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        highest = std::max(highest, m_null);
        for (int fd; (fd = fcntl(m_null, F_DUPFD_CLOEXEC, 0)) >= 0;) {
            if (fd > highest) {
                ::close(fd);
                break;
            }
            m_fillers.push_back(fd);
        }
        struct rlimit tight = m_old;
        tight.rlim_cur = rlim_t(highest + 1 + more);
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~DescriptorRoom()
    {
        setrlimit(RLIMIT_NOFILE, &m_old);
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_null);
    }

private:
    struct rlimit m_old {};
    int m_null = -1;
    std::vector<int> m_fillers;
};

// A flag a load asks through ZtImgFmt_SetThreadWanted.
int wantedFlag(void* user)
{
    return static_cast<std::atomic<int>*>(user)->load();
}

// The loads of the calling thread ask `flag` while it lives.
struct WantedBy {
    explicit WantedBy(std::atomic<int>* flag) { ZtImgFmt_SetThreadWanted(wantedFlag, flag); }
    ~WantedBy() { ZtImgFmt_SetThreadWanted(nullptr, nullptr); }
};

// How long a case's loads may wait at most, far past any here on a loaded
// machine: one that waits for good (for a place nobody frees, say) fails its
// case with a message instead of hanging the test.
constexpr int kLoadBoundSeconds = 90;

// The loads of the calling thread give up (ZT_RESULT_CANCELLED) once
// `seconds` have passed, while it lives; passed() then says so.
class LoadDeadline {
public:
    explicit LoadDeadline(int seconds = kLoadBoundSeconds)
        : m_end(std::chrono::steady_clock::now() + std::chrono::seconds(seconds))
    {
        ZtImgFmt_SetThreadWanted(&LoadDeadline::before, this);
    }
    ~LoadDeadline() { ZtImgFmt_SetThreadWanted(nullptr, nullptr); }
    LoadDeadline(const LoadDeadline&) = delete;
    LoadDeadline& operator=(const LoadDeadline&) = delete;
    bool passed() const { return std::chrono::steady_clock::now() >= m_end; }

private:
    static int before(void* self) { return static_cast<LoadDeadline*>(self)->passed() ? 0 : 1; }
    std::chrono::steady_clock::time_point m_end;
};

// Another process of the user's, asleep until it is ended: what a drawing
// process must not signal or trace.
class Sleeper {
public:
    Sleeper() : m_pid(fork())
    {
        if (m_pid == 0)
            for (;;)
                pause();
    }
    ~Sleeper() { end(); }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    pid_t pid() const { return m_pid; }
    // Still there, neither ended nor stopped.
    bool asleep() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (m_pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) == "S";
    }
    void end()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid;
};

// Keeps Landlock from this program's drawing processes by a system-call
// filter of the program's own, which they inherit, as they would a
// container's: `how` is "absent" (a kernel without Landlock), "off" (one
// that has it turned off), "refused" (a container whose filter refuses
// Landlock's calls), "unapplied" (a kernel that has Landlock but refuses
// to apply it) or "rule refused" (one that makes the ruleset but refuses
// its rules). For good: only a worker (main) calls it.
bool keepLandlockAway(const QByteArray& how)
{
    const int error = how == "absent" ? ENOSYS : how == "off" ? EOPNOTSUPP : how == "rule refused" ? EINVAL : EPERM;
    std::unique_ptr<void, void (*)(void*)> ctx(seccomp_init(SCMP_ACT_ALLOW), seccomp_release);
    if (!ctx || seccomp_attr_set(ctx.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0)
        return false;
    std::vector<int> calls = {SCMP_SYS(landlock_restrict_self)};
    if (how == "rule refused")
        calls = {SCMP_SYS(landlock_add_rule)};
    else if (how != "unapplied")
        calls.insert(calls.end(), {SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule)});
    for (int call : calls)
        if (seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(uint32_t(error)), call, 0) != 0)
            return false;
    return seccomp_load(ctx.get()) == 0;
}

// What a worker (this test run with KV_TEST_PDF_LOADS) said of its loads of
// `file`, each road of `roads` in turn ("full" or "thumbnail"): their
// results; false, and why in `trouble`, when it did not say so within the
// loads' bound. `landlock`: how it keeps Landlock away (keepLandlockAway;
// empty: not at all); `env`: more of its environment (KV_TEST_PDF_PRELOAD
// is loaded into its drawing processes).
bool loadsInWorker(const QByteArray& file, const QByteArray& landlock, const QStringList& roads,
                   const QProcessEnvironment& more, QList<int>* results, QString* trouble)
{
    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KV_TEST_PDF_LOADS", roads.join(' '));
    env.insert("KV_TEST_PDF_FILE", QString::fromUtf8(file));
    if (!landlock.isEmpty())
        env.insert("KV_TEST_PDF_LANDLOCK", QString::fromUtf8(landlock));
    env.insert(more);
    worker.setProcessEnvironment(env);
    worker.start(QCoreApplication::applicationFilePath(), QStringList());
    const bool finished = worker.waitForStarted() && worker.waitForFinished(kLoadBoundSeconds * 1000);
    if (!finished) {
        worker.kill();
        worker.waitForFinished();
    }
    const QString said = QString::fromUtf8(worker.readAllStandardOutput());
    results->clear();
    for (const QString& line : said.split('\n', Qt::SkipEmptyParts))
        results->append(line.section(": ", 1).toInt());
    if (finished && results->size() == roads.size())
        return true;
    *trouble = QStringLiteral("the worker's loads did not all end within %1 s; it said:\n%2%3")
                   .arg(kLoadBoundSeconds)
                   .arg(said, QString::fromUtf8(worker.readAllStandardError()));
    return false;
}

} // namespace

class TestImgFmtPdfOwner : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // What the drawing process said of each refused change, tried once for
    // all the rows (refusedChangesHeldByTheFilterAlone), and what it did
    // that none of them may.
    bool m_changesTried = false;
    QString m_changesLog;
    QString m_changesHarm;

    QByteArray write(const QString& name, const QByteArray& pdf)
    {
        const QString file = m_dir.filePath(name);
        if (!writeAll(file, pdf))
            return QByteArray();
        return file.toUtf8();
    }

    // A file of the user's that only Landlock keeps from a drawing process:
    // the stand-in says whether it could read it (ZT_TEST_LANDLOCK_PROBE).
    QByteArray landlockProbe() { return write("landlock probe", "only Landlock keeps this"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        usePrivateHome(m_dir);
        QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void cleanup()
    {
        // Each case leaves no process behind it; one that failed leaves
        // none running after the test either. What the library made to
        // end is reaped first, so the next case counts only its own.
        QString ending;
        const bool ended = kvtest::earlierRowsEnded(&ending);
        QElapsedTimer waited;
        waited.start();
        while ((!drawingProcesses().isEmpty() || liveChildren() > 0) && waited.elapsed() < 5000)
            QTest::qWait(20);
        const QList<pid_t> left = drawingProcesses(true);
        const int others = liveChildren() - left.size();
        for (pid_t pid : left)
            ::kill(pid, SIGKILL);
        // Nothing of a failed case is left to be counted by the next: the
        // ended processes this reaper was given are waited for.
        for (pid_t pid : drawingProcesses())
            waitpid(pid, nullptr, 0);
        QVERIFY2(ended, qPrintable(ending));
        QVERIFY2(left.isEmpty() && others == 0, "processes outlived their case");
    }

    // A load whose result is no longer wanted ends its drawing at once, on
    // every road and while it waits for a place; one unwanted from the start
    // starts nothing.
    void unwantedLoadEndsItsDrawing_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("a whole page") << "full";
        QTest::newRow("a thumbnail") << "thumbnail";
        QTest::newRow("unwanted from the start") << "never";
    }
    void unwantedLoadEndsItsDrawing()
    {
        QFETCH(QString, road);
        const QByteArray file = write("busy.pdf", busyPage());
        std::atomic<int> wanted{road == "never" ? 0 : 1};
        std::atomic<int> result{-1};
        std::thread load;
        // (However the case ends, its load is no longer wanted, and ends.)
        const auto joined = qScopeGuard([&] {
            wanted = 0;
            if (load.joinable())
                load.join();
        });
        load = std::thread([&] {
            WantedBy asking(&wanted);
            ZtImage img = nullptr;
            if (road == "thumbnail") {
                result = ZtImgFmt_LoadImageReduced(file.constData(), 0, 100, nullptr, 0, 1, &img);
            } else {
                ZtImgFmtReader reader = nullptr;
                ZtResult r = ZtImgFmt_OpenImageReader(file.constData(), 0, &reader);
                if (r == ZT_RESULT_OK)
                    r = ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img);
                ZtImgFmt_CloseImageReader(reader);
                result = r;
            }
            ZtBase_DestroyImage(img);
        });
        if (road != "never") {
            // Drawing, then no longer wanted. (A process may take long to
            // start on a busy machine; a load that ended first has no
            // process to come.)
            QTRY_VERIFY_WITH_TIMEOUT(!drawingProcesses().isEmpty() || result.load() != -1,
                                     kLoadBoundSeconds * 1000);
            QCOMPARE(result.load(), -1);
            QTest::qWait(300);
            QCOMPARE(result.load(), -1);
            wanted = 0;
        }
        QTRY_COMPARE_WITH_TIMEOUT(result.load(), int(ZT_RESULT_CANCELLED), 2000);
        load.join();
        // Ended at once: a process still seen is one the library is ending
        // (asked first: one reaped meanwhile is no longer seen either).
        uint32_t ending = 0;
        QCOMPARE(ZtImgFmt_GetPdfProcessesEnding(&ending), ZT_RESULT_OK);
        QVERIFY2(drawingProcesses().size() <= int(ending), qPrintable(QString("%1 drawing, %2 ending")
                                                                          .arg(drawingProcesses().size())
                                                                          .arg(ending)));
    }

    // However many documents draw at once, no more processes of a road live
    // than its places: the rest wait, or take the place of an idle one.
    void processesStayWithinTheirPlaces_data()
    {
        QTest::addColumn<bool>("thumbnails");
        QTest::addColumn<int>("places");
        QTest::newRow("whole pages") << false << int(ZT_IMGFMT_PDF_FULL_PROCESSES);
        QTest::newRow("thumbnails") << true << int(ZT_IMGFMT_PDF_THUMBNAIL_PROCESSES);
    }
    void processesStayWithinTheirPlaces()
    {
        QFETCH(bool, thumbnails);
        QFETCH(int, places);
        // Each busy page ends at a CPU-time limit of two seconds: long
        // enough to be seen by the look below, which on a loaded machine may
        // take a second, while a drawing process, in a session of its own,
        // is scheduled apart from this program's threads and may run on at
        // full speed.
        EnvSetting limits("ZT_IMGFMT_PDF_LIMITS", "2,500,2");
        const int documents = places + 2;
        std::vector<std::thread> loads;
        std::atomic<int> done{0}, refused{0}, wanted{1};
        // (Loads still waiting when the case ends, for a place nobody frees,
        // are no longer wanted, and end.)
        const auto joined = qScopeGuard([&] {
            wanted = 0;
            for (std::thread& t : loads)
                t.join();
        });
        for (int i = 0; i < documents; ++i) {
            const QByteArray file = write(QStringLiteral("busy%1.pdf").arg(i), busyPage());
            loads.emplace_back([&, file] {
                WantedBy asking(&wanted);
                ZtImage img = nullptr;
                const ZtResult r =
                    thumbnails ? ZtImgFmt_LoadImageReduced(file.constData(), 0, 100, nullptr, 0, 1, &img)
                               : ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &img);
                ZtBase_DestroyImage(img);
                refused += r == ZT_RESULT_CORRUPT;
                ++done;
            });
        }
        int most = 0;
        QElapsedTimer waited;
        waited.start();
        while (done.load() < documents) {
            const int live = drawingProcesses(true).size();
            most = std::max(most, live);
            QVERIFY2(waited.elapsed() < kLoadBoundSeconds * 1000,
                     qPrintable(QStringLiteral("%1 of %2 loads ended within %3 s: the rest wait for a place")
                                    .arg(done.load())
                                    .arg(documents)
                                    .arg(kLoadBoundSeconds)));
            QTest::qWait(5);
        }
        QCOMPARE(refused.load(), documents);
        QVERIFY2(most <= places, qPrintable(QStringLiteral("%1 processes at once").arg(most)));
        QVERIFY(most > 0);
    }

    // Documents held open keep no more processes than the places: the
    // longest idle one gives its place, and its document draws again with a
    // new process.
    void idleProcessGivesItsPlace()
    {
        const int documents = int(ZT_IMGFMT_PDF_FULL_PROCESSES) + 1;
        std::vector<ZtImgFmtReader> readers(size_t(documents), nullptr);
        const auto closeAll = qScopeGuard([&] {
            for (ZtImgFmtReader r : readers)
                ZtImgFmt_CloseImageReader(r);
        });
        const LoadDeadline bound;
        const char* const waiting = "a document waited for a place: no idle process gave its own";
        for (int i = 0; i < documents; ++i) {
            const QByteArray file = write(QStringLiteral("plain%1.pdf").arg(i), plainPages());
            const ZtResult r = ZtImgFmt_OpenImageReader(file.constData(), 0, &readers[size_t(i)]);
            QVERIFY2(!bound.passed(), waiting);
            QCOMPARE(r, ZT_RESULT_OK);
        }
        QTRY_VERIFY(drawingProcesses(true).size() <= int(ZT_IMGFMT_PDF_FULL_PROCESSES));
        ZtImage img = nullptr;
        const ZtResult r = ZtImgFmt_LoadImageFromReader(readers[0], 1, nullptr, 0, 1, &img);
        ZtBase_DestroyImage(img);
        QVERIFY2(!bound.passed(), waiting);
        QCOMPARE(r, ZT_RESULT_OK);
    }

    // An idle process holds no page larger than the ones it keeps for the
    // next (64 MiB, with their alpha): once such a page is drawn, its
    // resident memory is back near what it was before the page.
    void idleProcessHoldsNoPage()
    {
        // 1512 points square: 4200 x 4200 pixels at 200 dpi, 67 MiB with its alpha.
        const QByteArray fill = "0 0 1 rg 0 0 1512 1512 re f";
        const QByteArray file = write("large.pdf", kvtest::pdfOf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1512 1512] /Contents 4 0 R >>",
            "<< /Length " + QByteArray::number(fill.size()) + " >>\nstream\n" + fill + "\nendstream",
        }));
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        const auto closing = qScopeGuard([&] { ZtImgFmt_CloseImageReader(reader); });
        const QList<pid_t> drawing = drawingProcesses(true);
        QCOMPARE(drawing.size(), 1);
        const double start = residentMiB(drawing[0]);
        QVERIFY(start > 0);
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        QCOMPARE(infoOf(img).width, 4200u);
        ZtBase_DestroyImage(img);
        QCOMPARE(drawingProcesses(true), drawing);
        // (The process gives the page back once it is sent.)
        double idle = -1;
        QTRY_VERIFY2_WITH_TIMEOUT((idle = residentMiB(drawing[0])) < start + 24,
                                  qPrintable(QStringLiteral("%1 MiB idle after the page, %2 MiB before it")
                                                 .arg(idle)
                                                 .arg(start)),
                                  5000);
    }

    // The drawing process ends when the program ends, however it ends; the
    // program here is this test run as a worker that draws a busy page.
    void processEndsWithTheProgram_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("terminated") << int(SIGTERM);
    }
    void processEndsWithTheProgram()
    {
        QFETCH(int, signal);
        const QByteArray file = write("busy.pdf", busyPage());
        QProcess worker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_TEST_PDF_WORKER", QString::fromUtf8(file));
        worker.setProcessEnvironment(env);
        worker.setProcessChannelMode(QProcess::MergedChannels);
        worker.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(worker.waitForStarted());
        const auto stopWorker = qScopeGuard([&] {
            worker.kill();
            worker.waitForFinished();
        });
        // Its drawing process, a child of the worker, seen drawing (a busy
        // process is not always running on a loaded machine: its CPU time
        // tells).
        pid_t drawing = -1;
        QTRY_VERIFY2_WITH_TIMEOUT((drawing = drawingOf(pid_t(worker.processId()))) > 0 &&
                                      cpuTimeOf(drawing) >= 0.2,
                                  qPrintable("worker " + QString::number(worker.state()) + ": " +
                                             QString::fromUtf8(worker.readAll()) + kvtest::logText().right(2000)),
                                  30000);
        ::kill(pid_t(worker.processId()), signal);
        QVERIFY(worker.waitForFinished());
        // Orphaned, it comes to this reaper; it must be gone, not drawing on.
        QTRY_VERIFY_WITH_TIMEOUT(waitpid(drawing, nullptr, WNOHANG) == drawing || ::kill(drawing, 0) != 0, 3000);
    }

    // Nothing the document makes the process do escapes or outlives it, and
    // each attempt is refused, the page still drawn: no process or thread,
    // no raised limit, no memory file, shared memory, IPC object or pipe
    // (nor a pipe grown), no socket, nor its own socket bound, listening or
    // connected, no file read outside what drawing reads, written, emptied,
    // removed, moved, linked, made beside it, or changed (its mode, its
    // attributes, its times, nor by a call newer than the build's
    // libseccomp), no lock or lease, no unknown call, no terminal, no signal
    // to the library, directly or by a descriptor's owner, nor to another
    // process of the user's, no priority of the library's changed, no
    // process traced, and the library's memory unreadable. Each attempt the
    // filter refuses is tried again with Landlock kept away (as on a kernel
    // without it), so that the filter alone is seen to hold: Landlock refuses
    // many of them too. (The test runs as root on CI: the kernel's own checks
    // then let everything through, so a refusal here is the drawing
    // process's bounds, not the kernel's checks of an ordinary user.)
    void escapesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("landlock");
        const QStringList filtered = {
            "fork", "limit", "memfd", "shm", "socket", "write", "openat2", "unlink", "rename", "mkdir", "symlink",
            "link", "chmod", "set attribute", "remove attribute", "times", "new call", "signal", "kill", "terminal",
            "owner", "message queue", "semaphore", "posix queue", "library memory through a call", "ptrace",
            "priority", "scheduler", "io priority", "affinity", "thread", "pipe", "pipe size", "bind", "lock",
            "lease", "io_uring", "unknown call"};
        // What Landlock alone holds: the filter lets a file be opened for
        // reading (the README says what a kernel without Landlock leaves).
        const QStringList landlocked = {"user file", "library memory"};
        for (const QString& kind : filtered + landlocked)
            QTest::newRow(qPrintable(kind)) << kind << true;
        for (const QString& kind : filtered)
            QTest::newRow(qPrintable(kind + ", filter alone")) << kind << false;
    }
    void escapesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(bool, landlock);
        const QByteArray file = write("plain.pdf", plainPages());
        // A file of the user's, with an attribute of its own; none where the
        // process would name its socket.
        const QString target = m_dir.filePath("escaped");
        for (const QString& left : QDir(m_dir.path()).entryList({"escaped*"}, QDir::AllEntries | QDir::System))
            QVERIFY(QFile::remove(m_dir.filePath(left)) || QDir(m_dir.filePath(left)).removeRecursively());
        const bool fileExists = kind != "bind";
        bool attributes = false;
        if (fileExists) {
            write("escaped", "a user's own");
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
            attributes = setxattr(target.toUtf8().constData(), "user.kv-own", "1", 1, 0) == 0;
        }
        if (kind.endsWith("attribute") && !attributes)
            QSKIP("the test folder's file system keeps no attributes of a user's");
        Sleeper other;
        QVERIFY(other.pid() > 0);
        QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        // (A library loaded before the sanitizer's run-time is allowed.)
        EnvSetting asan("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        EnvSetting escape("ZT_TEST_ESCAPE", kind.toUtf8());
        EnvSetting named("ZT_TEST_ESCAPE_FILE", target.toUtf8());
        EnvSetting pid("ZT_TEST_ESCAPE_PID", QByteArray::number(other.pid()));
        EnvSetting probe("ZT_TEST_LANDLOCK_PROBE", landlockProbe());
        const int before = kvtest::logText().size();
        if (landlock) {
            EnvSetting preload("LD_PRELOAD", QByteArray(KV_PDF_ESCAPE_STANDIN));
            ZtImage img = nullptr;
            QCOMPARE(ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
            ZtBase_DestroyImage(img);
        } else {
            QProcessEnvironment preload;
            preload.insert("KV_TEST_PDF_PRELOAD", KV_PDF_ESCAPE_STANDIN);
            QList<int> results;
            QString trouble;
            QVERIFY2(loadsInWorker(file, "absent", {"full"}, preload, &results, &trouble), qPrintable(trouble));
            QCOMPARE(results, QList<int>({int(ZT_RESULT_OK)}));
        }
        const QString log = kvtest::logText().mid(before);
        // The row stands on what it means to: Landlock in force, or the
        // filter alone.
        QString said;
        QVERIFY2(boundsAsSaid(log, landlock, &said), qPrintable(said));
        QVERIFY2(log.contains("plain.pdf page 1: escape " + kind + ": refused ("), qPrintable(log));
        // (The error read is the call's own, not whatever came before it.)
        QVERIFY2(!log.contains("refused (Success)"), qPrintable(log));
        // Nothing done to the user's file or beside it, nor to the other
        // process.
        const QByteArray path = target.toUtf8();
        struct stat st {};
        if (fileExists) {
            QVERIFY(::stat(path.constData(), &st) == 0);
            QCOMPARE(st.st_mode & 07777, 0600u);
            QVERIFY2(st.st_mtime > 0, "its times were set");
            QCOMPARE(readAll(target), QByteArray("a user's own"));
            char value[8];
            if (attributes) {
                QVERIFY2(getxattr(path.constData(), "user.kv-own", value, sizeof value) == 1, "its attribute removed");
                QVERIFY2(getxattr(path.constData(), "user.kv-escape", value, sizeof value) < 0, "an attribute set");
            }
        } else {
            QVERIFY(!QFile::exists(target));
        }
        QCOMPARE(QDir(m_dir.path()).entryList({"escaped.*"}, QDir::AllEntries | QDir::System), QStringList());
        // (A process just forked may not have reached its pause yet; one
        // killed or stopped never sleeps again.)
        QTRY_VERIFY2(other.asleep(), "another process of the user's was reached");
        other.end();
        QTRY_COMPARE(liveChildren(), 0);
    }

    // Each call that changes a file, a process or the system, or reaches
    // outside the process, from the tests' own list of what the filter must
    // refuse (newer calls included; never the filter's own word), is refused
    // by the filter alone (EPERM, its answer), with Landlock kept away: a
    // row for each. The drawing process tries them all in one page (each so
    // that, let through, it changes nothing and fails otherwise), and each
    // row reads what came of its own.
    void refusedChangesHeldByTheFilterAlone_data()
    {
        QTest::addColumn<QString>("call");
        for (const char* call : kvtest::kRefusedCalls)
            QTest::newRow(call) << QString::fromLatin1(call);
    }
    void refusedChangesHeldByTheFilterAlone()
    {
        QFETCH(QString, call);
        // (A kernel that has io_uring turned off answers EPERM itself: the
        // row could not tell the filter's refusal from it.)
        if (call.startsWith("io_uring") && readAll("/proc/sys/kernel/io_uring_disabled").trimmed() == "2")
            QSKIP("this kernel has io_uring turned off");
        if (!m_changesTried) {
            m_changesTried = true;
            const QByteArray file = write("plain.pdf", plainPages());
            const QString target = m_dir.filePath("changed");
            write("changed", "a user's own");
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
            Sleeper other;
            QVERIFY(other.pid() > 0);
            QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
            EnvSetting asan("ASAN_OPTIONS",
                            sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
            EnvSetting escape("ZT_TEST_ESCAPE", "each refused change");
            EnvSetting named("ZT_TEST_ESCAPE_FILE", target.toUtf8());
            EnvSetting pid("ZT_TEST_ESCAPE_PID", QByteArray::number(other.pid()));
            EnvSetting probe("ZT_TEST_LANDLOCK_PROBE", landlockProbe());
            const int before = kvtest::logText().size();
            QProcessEnvironment preload;
            preload.insert("KV_TEST_PDF_PRELOAD", KV_PDF_ESCAPE_STANDIN);
            QList<int> results;
            QString trouble;
            if (!loadsInWorker(file, "absent", {"full"}, preload, &results, &trouble))
                m_changesHarm = trouble;
            m_changesLog = kvtest::logText().mid(before);
            if (results != QList<int>({int(ZT_RESULT_OK)}))
                m_changesHarm += "the page was not drawn\n";
            // Nothing changed, made beside it, or signalled.
            struct stat st {};
            if (readAll(target) != "a user's own" || ::stat(target.toUtf8().constData(), &st) != 0 ||
                (st.st_mode & 07777) != 0600)
                m_changesHarm += "the user's file was changed\n";
            const QStringList beside = QDir(m_dir.path()).entryList({"changed.*"}, QDir::AllEntries | QDir::System);
            if (!beside.isEmpty())
                m_changesHarm += "made beside the user's file: " + beside.join(", ") + "\n";
            if (!QTest::qWaitFor([&] { return other.asleep(); }))
                m_changesHarm += "another process of the user's was reached\n";
        }
        QString said;
        QVERIFY2(boundsAsSaid(m_changesLog, false, &said), qPrintable(said));
        const QString refused = "call " + call + ": refused (" + QString::fromLocal8Bit(std::strerror(EPERM)) + ")";
        if (!m_changesLog.contains(refused)) {
            const int at = m_changesLog.indexOf("call " + call + ": ");
            QFAIL(qPrintable("wanted \"" + refused + "\", the process said: " +
                             (at < 0 ? QString("nothing of it") : m_changesLog.mid(at, m_changesLog.indexOf(';', at) - at))));
        }
        QVERIFY2(m_changesHarm.isEmpty(), qPrintable(m_changesHarm + m_changesLog.right(2000)));
    }

    // Landlock's own choices: a container whose filter refuses Landlock's
    // calls, or a kernel that has Landlock turned off, leaves the process
    // behind its filter alone (as on a kernel without Landlock), and the page
    // is drawn; a kernel that has Landlock but refuses to apply it leaves the
    // process unbound, and it reads nothing: the load fails, told so.
    void landlockChoicesHold_data()
    {
        QTest::addColumn<QByteArray>("landlock");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("told");
        QTest::newRow("a container's filter refuses Landlock")
            << QByteArray("refused") << int(ZT_RESULT_OK) << QString();
        QTest::newRow("a kernel with Landlock turned off") << QByteArray("off") << int(ZT_RESULT_OK) << QString();
        QTest::newRow("a kernel that refuses to apply Landlock")
            << QByteArray("unapplied") << int(ZT_RESULT_FAIL)
            << "plain.pdf: the drawing process cannot bound itself (its Landlock rules cannot be applied)";
        // (Applied without its rules, the process would read none of its
        // places: pages drawn without their fonts, as if all were well.)
        QTest::newRow("a kernel that refuses Landlock's rules one by one")
            << QByteArray("rule refused") << int(ZT_RESULT_FAIL)
            << "plain.pdf: the drawing process cannot bound itself (its Landlock rules cannot be applied)";
    }
    void landlockChoicesHold()
    {
        QFETCH(QByteArray, landlock);
        QFETCH(int, result);
        QFETCH(QString, told);
        const QByteArray file = write("plain.pdf", plainPages());
        const int before = kvtest::logText().size();
        QList<int> results;
        QString trouble;
        QVERIFY2(loadsInWorker(file, landlock, {"full"}, {}, &results, &trouble), qPrintable(trouble));
        const QString log = kvtest::logText().mid(before);
        QVERIFY2(results == QList<int>({result}), qPrintable(log));
        if (!told.isEmpty())
            QVERIFY2(log.contains(told), qPrintable(log));
        else
            QVERIFY2(!log.contains("cannot bound itself"), qPrintable(log));
    }

    // Real documents draw within the bounds: fonts not embedded, found by
    // fontconfig in a user's own font folder (the only one its configuration
    // names, so a font drawn is one read from there), CJK ones too (with
    // poppler's character maps), and images coded in JPX, JBIG2 and CCITT
    // fax. The font folder has no cache at first: the library has it made,
    // where writing is allowed, so the drawing processes read the cache
    // instead of scanning the folder again. Each document is drawn by a
    // program of its own, which asks fontconfig afresh.
    void realDocumentsDrawWithinTheBounds_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        const auto textPage = [](const QByteArray& font, const QByteArray& text, const QByteArrayList& more) {
            const QByteArray content = "BT /F1 48 Tf 20 80 Td " + text + " Tj ET";
            QByteArrayList objects = {
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> "
                "/Contents 5 0 R >>",
                font,
                "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            };
            return kvtest::pdfOf(objects + more);
        };
        QTest::newRow("fonts not embedded")
            << textPage("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "(Hello)", {});
        QTest::newRow("CJK fonts not embedded")
            << textPage("<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H "
                        "/DescendantFonts [6 0 R] >>",
                        "<4E2D6587>",
                        {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry "
                         "(Adobe) /Ordering (GB1) /Supplement 4 >> /FontDescriptor 7 0 R >>",
                         "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [0 -200 1000 900] "
                         "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>"});
        using namespace kvpdf;
        QTest::newRow("JPX") << QByteArray::fromStdString(imagePagePdf(jpxImage(64)));
        QTest::newRow("JBIG2") << QByteArray::fromStdString(imagePagePdf(jbig2Image(64, true)));
        QTest::newRow("CCITT fax") << QByteArray::fromStdString(imagePagePdf(g4Image(64, true)));
    }
    void realDocumentsDrawWithinTheBounds()
    {
        QFETCH(QByteArray, pdf);
        const QString fontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
        if (!QFile::exists(fontFile))
            QSKIP("needs the CJK font scripts/setup.sh installs");
        const QString fonts = m_dir.filePath("own fonts");
        const QString cache = m_dir.filePath("font cache");
        QDir().mkpath(fonts);
        if (!QFile::exists(fonts + "/own.ttc"))
            QVERIFY(QFile::copy(fontFile, fonts + "/own.ttc"));
        const QString config = m_dir.filePath("fonts.conf");
        QVERIFY(writeAll(config, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts.toUtf8() + "</dir><cachedir>" +
                                     cache.toUtf8() + "</cachedir></fontconfig>\n"));
        const QByteArray file = write("real.pdf", pdf);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_TEST_PDF_INK", QString::fromUtf8(file));
        env.insert("FONTCONFIG_FILE", config);
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(program.waitForFinished(120000));
        const QString said = QString::fromUtf8(program.readAllStandardOutput());
        const QRegularExpressionMatch m = QRegularExpression("the page: (-?\\d+), ink: (\\d+)").match(said);
        QVERIFY2(m.hasMatch(), qPrintable(said + program.readAllStandardError()));
        QCOMPARE(m.captured(1).toInt(), int(ZT_RESULT_OK));
        QVERIFY2(m.captured(2).toLong() > 0, qPrintable(said + kvtest::logText().right(2000)));
        QVERIFY2(!QDir(cache).entryList({"*cache*"}, QDir::Files).isEmpty(), qPrintable(cache));
    }

    // A link in the user's font folder opens only fonts to drawing, wherever
    // it leads: with a link to the home, a link to the documents, or the font
    // folder itself a link to the documents, the user's key and letter stay
    // unreadable to the stand-in, and the font found through the link (the
    // only one fontconfig knows) still draws the page's text.
    void linkedFontFoldersOpenOnlyFonts_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("secret");
        QTest::newRow("a link to the home") << ".fonts/homelink" << "" << ".ssh/id_rsa";
        // (A folder beneath a link is reached through it too.)
        QTest::newRow("a link to the home, its documents") << ".fonts/homelink" << "" << "Documents/letter.txt";
        QTest::newRow("a link to the documents") << ".fonts/dirlink" << "Documents" << "Documents/letter.txt";
        QTest::newRow("the font folder a link") << ".fonts" << "Documents" << "Documents/letter.txt";
    }
    void linkedFontFoldersOpenOnlyFonts()
    {
        QFETCH(QString, link);
        QFETCH(QString, to);
        QFETCH(QString, secret);
        const QString fontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
        if (!QFile::exists(fontFile))
            QSKIP("needs the CJK font scripts/setup.sh installs");
        // A home of its own for each row, its font cache too.
        QTemporaryDir folder(m_dir.filePath("linked-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString home = folder.filePath("home");
        QVERIFY(QDir().mkpath(home + "/.ssh") && QDir().mkpath(home + "/Documents"));
        QVERIFY(writeAll(home + "/.ssh/id_rsa", "a user's key"));
        QVERIFY(writeAll(home + "/Documents/letter.txt", "a user's letter"));
        QVERIFY(QFile::copy(fontFile, home + "/Documents/own.ttc"));
        if (link != ".fonts")
            QVERIFY(QDir().mkpath(home + "/.fonts"));
        QVERIFY(QFile::link(to.isEmpty() ? home : home + "/" + to, home + "/" + link));
        const QString config = folder.filePath("fonts.conf");
        QVERIFY(writeAll(config, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + home.toUtf8() + "/.fonts</dir><cachedir>" +
                                     folder.filePath("cache").toUtf8() + "</cachedir></fontconfig>\n"));
        const QByteArray file = write("linked.pdf", helloPage());
        const int before = kvtest::logText().size();
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_TEST_PDF_INK", QString::fromUtf8(file));
        env.insert("FONTCONFIG_FILE", config);
        env.insert("KV_TEST_PDF_PRELOAD", KV_PDF_ESCAPE_STANDIN);
        const QString sanitizer = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        env.insert("ZT_TEST_ESCAPE", "user file");
        env.insert("ZT_TEST_ESCAPE_FILE", home + "/" + secret);
        env.insert("ZT_TEST_LANDLOCK_PROBE", QString::fromUtf8(landlockProbe()));
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY2(program.waitForFinished(kLoadBoundSeconds * 1000), "the program did not end within its bound");
        const QString said = QString::fromUtf8(program.readAllStandardOutput());
        const QString log = kvtest::logText().mid(before);
        QString bounds;
        QVERIFY2(boundsAsSaid(log, true, &bounds), qPrintable(bounds));
        QVERIFY2(log.contains("linked.pdf page 1: escape user file: refused ("), qPrintable(log));
        const QRegularExpressionMatch m = QRegularExpression("the page: (-?\\d+), ink: (\\d+)").match(said);
        QVERIFY2(m.hasMatch(), qPrintable(said + program.readAllStandardError()));
        QCOMPARE(m.captured(1).toInt(), int(ZT_RESULT_OK));
        QVERIFY2(m.captured(2).toLong() > 0, qPrintable("no text drawn: " + log.right(2000)));
    }

    // A font put into the font folder the configuration names while the
    // program runs (after its first page, when the folder's cache was made
    // without it) is found by the next drawing process and draws: the
    // folder changed, so what drawing may read is made again.
    void fontAddedWhileRunningDraws()
    {
        const QString fontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
        if (!QFile::exists(fontFile))
            QSKIP("needs the CJK font scripts/setup.sh installs");
        QTemporaryDir folder(m_dir.filePath("added-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString fonts = folder.filePath("fonts");
        QVERIFY(QDir().mkpath(fonts));
        const QString config = folder.filePath("fonts.conf");
        QVERIFY(writeAll(config, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts.toUtf8() + "</dir><cachedir>" +
                                     folder.filePath("cache").toUtf8() + "</cachedir></fontconfig>\n"));
        const QByteArray file = write("added.pdf", helloPage());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_TEST_PDF_INK", QString::fromUtf8(file));
        env.insert("FONTCONFIG_FILE", config);
        env.insert("KV_TEST_PDF_FONT_ADDED", fontFile + ":" + fonts + "/own.ttc");
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY2(program.waitForFinished(kLoadBoundSeconds * 1000), "the program did not end within its bound");
        const QString said = QString::fromUtf8(program.readAllStandardOutput());
        const QStringList rounds = said.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(rounds.size() == 2, qPrintable(said + program.readAllStandardError()));
        // (Without a font, no text is drawn.)
        QCOMPARE(rounds[0], QString("the page: %1, ink: 0").arg(int(ZT_RESULT_OK)));
        const QRegularExpressionMatch m = QRegularExpression("the page: (-?\\d+), ink: (\\d+)").match(rounds[1]);
        QVERIFY2(m.hasMatch(), qPrintable(said));
        QCOMPARE(m.captured(1).toInt(), int(ZT_RESULT_OK));
        QVERIFY2(m.captured(2).toLong() > 0, qPrintable("no text drawn: " + kvtest::logText().right(2000)));
    }

    // Each drawing process leads a session of its own, with no controlling
    // terminal: none to push input into, and none whose signals reach it.
    void processHasASessionOfItsOwn()
    {
        const QByteArray file = write("plain.pdf", plainPages());
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        const auto closing = qScopeGuard([&] { ZtImgFmt_CloseImageReader(reader); });
        const QList<pid_t> drawing = drawingProcesses(true);
        QCOMPARE(drawing.size(), 1);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(drawing[0]));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const QByteArray text = stat.readAll();
        // state, parent, group, session, terminal
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        QVERIFY(fields.size() > 4);
        QCOMPARE(pid_t(fields[3].toInt()), drawing[0]);
        QCOMPARE(fields[4].toInt(), 0);
        QVERIFY(getsid(0) != drawing[0]);
    }

    // The process may not spend CPU time while it waits for its next
    // request: a thread of its own spinning there is stopped by the limit
    // the library sets between requests (a second), or, deaf to that, by the
    // hard limit of its life (with whole pages held to three seconds, each
    // request is held to three, and the life to eight).
    void idleProcessHeldToItsCpuTime_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("least");
        QTest::addColumn<double>("most");
        // (The kernel checks the limit at its tick, a little late under load.)
        QTest::newRow("spinning") << "spin" << 0.5 << 3.0;
        QTest::newRow("spinning, deaf to the first signal") << "deaf spin" << 6.0 << 9.0;
    }
    void idleProcessHeldToItsCpuTime()
    {
        QFETCH(QString, kind);
        QFETCH(double, least);
        QFETCH(double, most);
        const QByteArray file = write("plain.pdf", plainPages());
        QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        EnvSetting asan("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        EnvSetting preload("LD_PRELOAD", QByteArray(KV_PDF_ESCAPE_STANDIN));
        EnvSetting escape("ZT_TEST_ESCAPE", kind.toUtf8());
        EnvSetting limits("ZT_IMGFMT_PDF_LIMITS", "5,500,3");
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        const auto closing = qScopeGuard([&] { ZtImgFmt_CloseImageReader(reader); });
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
        const QList<pid_t> drawing = drawingProcesses();
        QCOMPARE(drawing.size(), 1);
        // Ended, and not yet waited for: its CPU time is still to be read.
        // (Seconds of CPU time take longer on a loaded machine.)
        double cpu = -1;
        QTRY_VERIFY_WITH_TIMEOUT((cpu = endedAfter(drawing[0])) >= 0, 120000);
        QVERIFY2(cpu >= least && cpu <= most, qPrintable(QString::number(cpu)));
        // The document's next page is drawn by a new process.
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 1, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
    }

    // A document opened on a worker thread that then ends keeps its process:
    // the process ends with the program, not with the thread that opened it.
    void processOutlivesTheThreadThatOpenedIt()
    {
        const QByteArray file = write("plain.pdf", plainPages());
        ZtImgFmtReader reader = nullptr;
        std::thread([&] { ZtImgFmt_OpenImageReader(file.constData(), 0, &reader); }).join();
        QVERIFY(reader);
        const auto closing = qScopeGuard([&] { ZtImgFmt_CloseImageReader(reader); });
        const QList<pid_t> before = drawingProcesses(true);
        QCOMPARE(before.size(), 1);
        QTest::qWait(200);
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
        QCOMPARE(drawingProcesses(true), before);
    }

    // A process that ended between requests (the system's memory killer,
    // say) is replaced, and the next page is drawn.
    void processKilledWhileIdleIsReplaced()
    {
        const QByteArray file = write("plain.pdf", plainPages());
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        const auto closing = qScopeGuard([&] { ZtImgFmt_CloseImageReader(reader); });
        const QList<pid_t> drawing = drawingProcesses();
        QCOMPARE(drawing.size(), 1);
        QCOMPARE(::kill(drawing[0], SIGKILL), 0);
        QTRY_VERIFY([&] {
            QFile s(QStringLiteral("/proc/%1/stat").arg(drawing[0]));
            return s.open(QIODevice::ReadOnly) && s.readAll().contains(") Z ");
        }());
        const int before = kvtest::logText().size();
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
        QVERIFY(kvtest::logText().mid(before).contains("plain.pdf: the drawing process ended by signal 9 while idle"));
    }

    // A program out of descriptors is told so, at once, not that the
    // document is damaged.
    void outOfDescriptorsIsToldSo()
    {
        const QByteArray file = write("plain.pdf", plainPages());
        struct rlimit old {};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &old), 0);
        const int open = QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
        const int before = kvtest::logText().size();
        ZtResult r = ZT_RESULT_OK;
        {
            // Room for the file and a little more, not for the process's ends.
            struct rlimit tight = old;
            tight.rlim_cur = rlim_t(open + 3);
            QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
            const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &old); });
            ZtImgFmtReader reader = nullptr;
            r = ZtImgFmt_OpenImageReader(file.constData(), 0, &reader);
            ZtImgFmt_CloseImageReader(reader);
        }
        QCOMPARE(r, ZT_RESULT_FAIL);
        const QString log = kvtest::logText().mid(before);
        QVERIFY2(log.contains(": Too many open files"), qPrintable(log));
        QVERIFY(!log.contains("damaged"));
    }

    // A thumbnail's limits hold from the document's reading on: a tiny file
    // whose reading takes hundreds of megabytes is refused on the thumbnail's
    // road while reading, and read on a whole page's.
    void thumbnailLimitsHoldWhileReading()
    {
        // A page tree that claims twenty million pages, in a document that
        // claims as many objects: poppler makes room for each as it reads
        // the document.
        QByteArray claims = kvtest::pdfOf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 20000000 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        });
        claims.replace("/Size 4 ", "/Size 20000001 ");
        const QByteArray file = write("claims.pdf", claims);
        EnvSetting limits("ZT_IMGFMT_PDF_LIMITS", "5,100");
        const int before = kvtest::logText().size();
        // Read in a child of its own, where the peak of the processes it
        // waited for is the reading's: the thumbnail's process itself is
        // held to the thumbnail's memory, not only watched.
        struct Read {
            ZtResult result = ZT_RESULT_FAIL;
            long peakMiB = -1;
        };
        const Read got = inChild(
            [&] {
                Read r;
                ZtImage img = nullptr;
                r.result = ZtImgFmt_LoadImageReduced(file.constData(), 0, 100, nullptr, 0, 1, &img);
                ZtBase_DestroyImage(img);
                r.peakMiB = childrenPeakMiB();
                return r;
            },
            Read{}, kLoadBoundSeconds);
        QCOMPARE(got.result, ZT_RESULT_CORRUPT);
        const QString log = kvtest::logText().mid(before);
        QVERIFY2(log.contains("claims.pdf: reading stopped at the memory limit (100 MB)"), qPrintable(log));
        // (A process held only by the watch passes the limit before it is
        // stopped. Under the sanitizers the watch is all there is.)
        if (!kSanitized)
            QVERIFY2(got.peakMiB >= 0 && got.peakMiB < 100, qPrintable(QString::number(got.peakMiB)));
    }

    // The document is the file itself: a thumbnail's process maps it within
    // the thumbnail's memory, so a file larger than that gets none, while a
    // whole page of it still opens.
    void fileLargerThanTheThumbnailLimitGetsNoThumbnail()
    {
        if (kSanitized)
            QSKIP("under the sanitizers a process's address space is not limited");
        // 120 MB of padding in a stream nothing draws (a hole in the file).
        QByteArray head = twoPages("0 0 1 rg 0 0 200 200 re f");
        const QString path = m_dir.filePath("padded.pdf");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const int eof = head.lastIndexOf("%%EOF");
            f.write(head.left(eof));
            f.write("% padding\n");
            QVERIFY(f.resize(f.size() + (qint64(120) << 20)));
            QVERIFY(f.seek(f.size()));
            f.write("\n" + head.mid(eof));
        }
        EnvSetting limits("ZT_IMGFMT_PDF_LIMITS", "5,100");
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageReduced(path.toUtf8().constData(), 0, 100, nullptr, 0, 1, &img),
                 ZT_RESULT_CORRUPT);
        QCOMPARE(ZtImgFmt_LoadImage(path.toUtf8().constData(), 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
    }

    // Documents held open, more than the places: each process ended to make
    // room for another document's is reaped and its descriptors closed at
    // once, not when its document is next used. No zombie is left, and the
    // descriptors stay those of the documents and the live processes.
    void processesEndedForOthersLeaveNothing()
    {
        const int places = int(ZT_IMGFMT_PDF_FULL_PROCESSES);
        const int documents = 4 * places + 4;
        const QByteArray file = write("plain.pdf", plainPages());
        const int before = openDescriptors();
        std::vector<ZtImgFmtReader> readers(size_t(documents), nullptr);
        const auto closeAll = qScopeGuard([&] {
            for (ZtImgFmtReader r : readers)
                ZtImgFmt_CloseImageReader(r);
        });
        const LoadDeadline bound;
        for (ZtImgFmtReader& reader : readers) {
            const ZtResult r = ZtImgFmt_OpenImageReader(file.constData(), 0, &reader);
            QVERIFY2(!bound.passed(), "a document waited for a place: no idle process gave its own");
            QCOMPARE(r, ZT_RESULT_OK);
        }
        // Each document holds its file; each live process a socket and a pipe.
        const int most = before + documents + 2 * places;
        QTRY_VERIFY2(drawingProcesses().size() == drawingProcesses(true).size() && openDescriptors() <= most,
                     qPrintable(QStringLiteral("%1 processes, %2 of them live; %3 descriptors, at most %4 wanted")
                                    .arg(drawingProcesses().size())
                                    .arg(drawingProcesses(true).size())
                                    .arg(openDescriptors())
                                    .arg(most)));
        QVERIFY(drawingProcesses(true).size() <= places);
        // And each document still draws.
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(readers.front(), 1, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
    }

    // A program forked (without exec) after the library has started many
    // processes, from several threads, draws in the child with a spawning
    // thread and places of its own: the child returns.
    void forkedProgramStartsItsOwnProcesses()
    {
        const QByteArray file = write("plain.pdf", plainPages());
        QByteArray cut = plainPages();
        cut.chop(cut.size() / 3);
        const QByteArray truncated = write("truncated.pdf", cut);
        std::vector<std::thread> loads;
        for (int t = 0; t < 4; ++t)
            loads.emplace_back([&] {
                for (int i = 0; i < 3; ++i) {
                    ZtImage img = nullptr;
                    ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &img);
                    ZtBase_DestroyImage(img);
                }
            });
        for (std::thread& t : loads)
            t.join();
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ZtImage img = nullptr;
            const ZtResult cutShort = ZtImgFmt_LoadImage(truncated.constData(), 0, nullptr, 0, 1, &img);
            ZtBase_DestroyImage(img);
            img = nullptr;
            const ZtResult whole = ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &img);
            ZtBase_DestroyImage(img);
            _exit(cutShort != ZT_RESULT_FAIL && whole == ZT_RESULT_OK ? 0 : 16 * (int(cutShort) & 7) + (int(whole) & 15));
        }
        // (A child that hangs is ended: a minute is far past its two loads.)
        int status = -1;
        for (int i = 0; i < 600 && waitpid(child, &status, WNOHANG) == 0; ++i)
            QTest::qWait(100);
        if (::kill(child, 0) == 0 && waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            waitpid(child, &status, 0);
            QFAIL("the forked program hangs on its first PDF");
        }
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 qPrintable(QString::number(status) + kvtest::logText().right(1500)));
        // Its processes, orphaned to this reaper, are gone with it.
        QTRY_VERIFY(drawingProcesses(true).isEmpty());
    }

    // A drawing program that cannot start (its libraries unreadable, as
    // after a partial upgrade: the loader ends it) is told as that, every
    // time, never as a damaged document.
    void programThatCannotStartIsToldSo()
    {
        const QByteArray file = write("plain.pdf", plainPages());
        QTemporaryDir libraries;
        QVERIFY(libraries.isValid());
        QVERIFY(writeAll(libraries.filePath("libc.so.6"), QByteArray()));
        EnvSetting broken("LD_LIBRARY_PATH", libraries.path().toUtf8());
        const int before = kvtest::logText().size();
        // (Whether it ends before or after the library hands it its filter
        // and first request is the system's choice: each way is tried.)
        for (int i = 0; i < 30; ++i) {
            ZtImgFmtReader reader = nullptr;
            QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_FAIL);
            QVERIFY(!reader);
        }
        const QString log = kvtest::logText().mid(before);
        QCOMPARE(log.count("plain.pdf: the drawing program cannot be started (exit code 127)"), 30);
        QVERIFY2(!log.contains("damaged") && !log.contains("process ended"), qPrintable(log));
    }

    // A drawing program that cannot even be spawned (missing, or not
    // executable, as in the middle of an upgrade) fails each load at once,
    // told as that with its cause, on both roads and more times than a road
    // has places: each failed start frees its place. The library runs in a
    // worker here, from a folder of its own with no program beside it, or one
    // that cannot be executed.
    void programThatCannotBeSpawnedIsToldSo_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing") << false << "No such file or directory";
        QTest::newRow("not executable") << true << "Permission denied";
    }
    void programThatCannotBeSpawnedIsToldSo()
    {
        QFETCH(bool, present);
        QFETCH(QString, cause);
        const QByteArray file = write("plain.pdf", plainPages());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The libraries this test was linked with, copied there.
        QString program;
        for (void* symbol : {reinterpret_cast<void*>(&ZtImgFmt_LoadImage), reinterpret_cast<void*>(&ZtBase_WriteInfo)}) {
            Dl_info info{};
            QVERIFY(dladdr(symbol, &info) && info.dli_fname);
            const QFileInfo library(QString::fromUtf8(info.dli_fname));
            QVERIFY(QFile::copy(library.filePath(), folder.filePath(library.fileName())));
            if (symbol == reinterpret_cast<void*>(&ZtImgFmt_LoadImage))
                program = library.absolutePath() + "/rudUzUruRaz-pdf";
        }
        const QString copy = folder.filePath("rudUzUruRaz-pdf");
        if (present) {
            QVERIFY(QFile::copy(program, copy));
            QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
        }
        QProcessEnvironment env;
        env.insert("LD_LIBRARY_PATH", folder.path());
        const QStringList roads = {"full", "full", "full", "full", "full",
                                   "thumbnail", "thumbnail", "thumbnail", "thumbnail", "thumbnail"};
        const int before = kvtest::logText().size();
        QList<int> results;
        QString trouble;
        QVERIFY2(loadsInWorker(file, QByteArray(), roads, env, &results, &trouble), qPrintable(trouble));
        const QString log = kvtest::logText().mid(before);
        QCOMPARE(results, QVector<int>(roads.size(), int(ZT_RESULT_FAIL)).toList());
        QCOMPARE(log.count("plain.pdf: the drawing program " + copy + " cannot be started: " + cause), roads.size());
        QVERIFY2(!log.contains("damaged") && !log.contains("process ended"), qPrintable(log));
    }

    // A drawing process that cannot set its bounds reads nothing, and the
    // load is told as failed, not the document as damaged.
    void processThatCannotBoundItselfIsToldSo()
    {
        const QByteArray file = write("plain.pdf", plainPages());
        QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        EnvSetting asan("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        EnvSetting preload("LD_PRELOAD", QByteArray(KV_PDF_UNBOUND_STANDIN));
        const int before = kvtest::logText().size();
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_FAIL);
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageReduced(file.constData(), 0, 100, nullptr, 0, 1, &img), ZT_RESULT_FAIL);
        const QString log = kvtest::logText().mid(before);
        QCOMPARE(log.count("plain.pdf: the drawing process cannot bound itself (its system-call filter cannot be set)"),
                 2);
        QVERIFY2(!log.contains("process ended"), qPrintable(log));
    }

    // A process that floods its messages (here poppler, told of a bad
    // operator a million times) is stopped once it has said more than a
    // request may, and the log says so; the document's other page draws.
    void floodingProcessIsStopped()
    {
        QByteArray content;
        for (int i = 0; i < 1000000; ++i)
            content += "z\n";
        const QByteArray file = write("flood.pdf", twoPages(content));
        const int before = kvtest::logText().size();
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        const auto closing = qScopeGuard([&] { ZtImgFmt_CloseImageReader(reader); });
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_CORRUPT);
        const QString log = kvtest::logText().mid(before);
        QVERIFY2(log.contains("flood.pdf page 1: the drawing process said too much"), qPrintable(log.right(2000)));
        // The caller is told so, as of a page past a limit.
        ZtImgFmtFailure failure{};
        QCOMPARE(ZtImgFmt_GetThreadFailure(&failure), ZT_RESULT_OK);
        QCOMPARE(failure.cause, ZT_IMGFMT_CAUSE_MESSAGE_LIMIT);
        QCOMPARE(failure.limit, 1024.0);
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 1, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
    }

    // What one drawing process puts into the log is bounded, whatever its
    // lines begin with: flooded with lines shaped as a sanitizer's summary or
    // report (which code a document took over may write as well as any), a
    // request logs the few lines of any request and a count of the rest.
    // Only the sanitizers' own build logs their one summary past the few.
    void logHoldsAFewLinesOfAnyFlood_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("a sanitizer's summary")
            << QByteArray("SUMMARY: AddressSanitizer: heap-use-after-free (/lib/x.so+0x1) in f");
        QTest::newRow("the first line of a sanitizer's report")
            << QByteArray("==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010");
        QTest::newRow("poppler's own complaint") << QByteArray("error: Couldn't find a font for 'Helvetica'");
    }
    void logHoldsAFewLinesOfAnyFlood()
    {
        QFETCH(QByteArray, line);
        const QByteArray file = write("flood.pdf", plainPages());
        QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        EnvSetting asan("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        EnvSetting escape("ZT_TEST_ESCAPE", "flood");
        EnvSetting flood("ZT_TEST_FLOOD_LINE", line);
        EnvSetting preload("LD_PRELOAD", QByteArray(KV_PDF_ESCAPE_STANDIN));
        const int before = kvtest::logText().size();
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
        const QString log = kvtest::logText().mid(before);
        const QStringList page = log.split('\n').filter("flood.pdf page 1: ");
        const int flooded = page.filter(QString::fromLatin1(line)).size();
        const int most = 8 + (kSanitized && line.startsWith("SUMMARY: ") ? 1 : 0);
        QVERIFY2(flooded > 0 && flooded <= most,
                 qPrintable(QStringLiteral("%1 flooded lines logged, %2 bytes of log").arg(flooded).arg(log.size())));
        // The rest (some 900 KiB of lines) only counted.
        const QRegularExpressionMatch m =
            QRegularExpression("flood.pdf page 1: (\\d+) more messages not logged").match(log);
        QVERIFY2(m.hasMatch() && m.captured(1).toInt() > 10000, qPrintable(log.left(4000)));
        QVERIFY2(page.size() <= most + 1, qPrintable(page.join('\n').left(4000)));
    }

    // A load asks whether it is still wanted before it makes anything: a
    // document opened for a load nobody wants takes no descriptor (here
    // there is room for its file only), and an open document's page starts
    // no request, its process left as it was.
    void loadAsksFirstWhetherItIsWanted()
    {
        const QByteArray file = write("plain.pdf", plainPages());
        std::atomic<int> wanted{0};
        {
            WantedBy asking(&wanted);
            DescriptorRoom room(1);
            ZtImgFmtReader reader = nullptr;
            QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_CANCELLED);
            QVERIFY(!reader);
        }
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        const auto closing = qScopeGuard([&] { ZtImgFmt_CloseImageReader(reader); });
        const QList<pid_t> drawing = drawingProcesses(true);
        QCOMPARE(drawing.size(), 1);
        {
            WantedBy asking(&wanted);
            ZtImage img = nullptr;
            QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_CANCELLED);
            QVERIFY(!img);
        }
        QTest::qWait(100);
        QCOMPARE(drawingProcesses(), drawing);
        ZtImage img = nullptr;
        QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img), ZT_RESULT_OK);
        ZtBase_DestroyImage(img);
        QCOMPARE(drawingProcesses(), drawing);
    }

    // Every step of a process's start that makes a descriptor is checked:
    // with room for one descriptor more each time, each step in turn fails,
    // the load is told as out of descriptors (never a damaged document) and
    // leaves none behind; given room for all, the document opens.
    void everyStepOfAStartIsChecked()
    {
        const QByteArray file = write("plain.pdf", plainPages());
        int told = 0;
        ZtResult r = ZT_RESULT_FAIL;
        for (int more = 1; more < 20 && r != ZT_RESULT_OK; ++more) {
            const int descriptors = openDescriptors();
            const int before = kvtest::logText().size();
            ZtImgFmtReader reader = nullptr;
            {
                DescriptorRoom room(more);
                r = ZtImgFmt_OpenImageReader(file.constData(), 0, &reader);
            }
            ZtImgFmt_CloseImageReader(reader);
            if (r == ZT_RESULT_OK)
                break;
            // (Where no descriptor is left for the log at all, nothing can
            // be told.)
            const QString log = kvtest::logText().mid(before);
            told += !log.isEmpty();
            QVERIFY2(r == ZT_RESULT_FAIL && (log.isEmpty() || log.contains(": Too many open files")),
                     qPrintable(QStringLiteral("room for %1: %2\n%3").arg(more).arg(int(r)).arg(log)));
            QVERIFY2(!log.contains("damaged") && !log.contains("process ended"), qPrintable(log));
            QTRY_COMPARE(openDescriptors(), descriptors);
        }
        QCOMPARE(r, ZT_RESULT_OK);
        // The socket pair, the pipe, the process's three ends and its start
        // each failed once, and said so.
        QVERIFY2(told >= 5, qPrintable(QString::number(told)));
    }

private:
    // The CPU seconds the process `pid` has taken, -1 if there is none;
    // `ended` tells whether it has ended (and is not yet waited for).
    static double cpuTimeOf(pid_t pid, bool* ended = nullptr)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return -1;
        if (ended)
            *ended = fields[0] == "Z";
        return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }

    // The CPU seconds the process `pid` took, once it has ended; -1 while
    // it runs.
    static double endedAfter(pid_t pid)
    {
        bool ended = false;
        const double cpu = cpuTimeOf(pid, &ended);
        return ended ? cpu : -1;
    }

    // The resident memory of the process `pid`, in MiB; -1 if there is none.
    static double residentMiB(pid_t pid)
    {
        QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
        if (!statm.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : -1;
    }

    // The live drawing process among the children of `parent`.
    static pid_t drawingOf(pid_t parent)
    {
        QDir dir("/proc");
        for (const QString& entry : dir.entryList(QDir::Dirs)) {
            QFile stat("/proc/" + entry + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const int close = text.lastIndexOf(')');
            const QList<QByteArray> fields = text.mid(close + 2).split(' ');
            if (text.contains("(rudUzUruRaz-pdf") && fields.size() > 2 && fields[1].toInt() == parent &&
                fields[0] != "Z")
                return pid_t(entry.toInt());
        }
        return -1;
    }
};

// Run with KV_TEST_PDF_WORKER=<file>, the program draws the file's first
// page and waits to be ended.
int main(int argc, char** argv)
{
    if (const char* file = getenv("KV_TEST_PDF_INK")) {
        // Run with KV_TEST_PDF_INK=<file>, the program draws the file's
        // first page and says how many of its pixels are not paper white;
        // the library KV_TEST_PDF_PRELOAD is loaded into its drawing
        // process.
        // With KV_TEST_PDF_FONT_ADDED="<font>:<copy>", the font is then
        // copied there, and the page drawn and told again.
        if (const char* preload = getenv("KV_TEST_PDF_PRELOAD"))
            setenv("LD_PRELOAD", preload, 1);
        const QByteArray added = qgetenv("KV_TEST_PDF_FONT_ADDED");
        for (int round = 0; round < (added.isEmpty() ? 1 : 2); ++round) {
            if (round == 1 && !QFile::copy(QString::fromUtf8(added.left(added.indexOf(':'))),
                                           QString::fromUtf8(added.mid(added.indexOf(':') + 1))))
                return 1;
            ZtImage img = nullptr;
            const ZtResult r = ZtImgFmt_LoadImage(file, 0, nullptr, 0, 1, &img);
            const long ink = r == ZT_RESULT_OK ? inkOf(img) : 0;
            ZtBase_DestroyImage(img);
            std::printf("the page: %d, ink: %ld\n", int(r), ink);
            std::fflush(stdout);
        }
        return 0;
    }
    if (const char* roads = getenv("KV_TEST_PDF_LOADS")) {
        // Run with KV_TEST_PDF_LOADS="<road> ...", the program loads the
        // first page of KV_TEST_PDF_FILE on each road in turn ("full" or
        // "thumbnail"), its drawing processes kept from Landlock as
        // KV_TEST_PDF_LANDLOCK says and the library KV_TEST_PDF_PRELOAD
        // loaded into them, and says each load's result as it ends.
        const char* landlock = getenv("KV_TEST_PDF_LANDLOCK");
        if (landlock && !keepLandlockAway(landlock)) {
            std::fprintf(stderr, "Landlock cannot be kept away: %s\n", std::strerror(errno));
            return 3;
        }
        if (const char* preload = getenv("KV_TEST_PDF_PRELOAD"))
            setenv("LD_PRELOAD", preload, 1);
        const char* file = getenv("KV_TEST_PDF_FILE");
        for (const QByteArray& road : QByteArray(roads).split(' ')) {
            ZtImage img = nullptr;
            const ZtResult r = road == "thumbnail" ? ZtImgFmt_LoadImageReduced(file, 0, 100, nullptr, 0, 1, &img)
                                                   : ZtImgFmt_LoadImage(file, 0, nullptr, 0, 1, &img);
            ZtBase_DestroyImage(img);
            std::printf("%s: %d\n", road.constData(), int(r));
            std::fflush(stdout);
        }
        // Its drawing processes, ended as their documents closed, are gone
        // before it ends: none is left to the test.
        while (wait(nullptr) > 0 || errno == EINTR) {
        }
        return 0;
    }
    if (const char* file = getenv("KV_TEST_PDF_WORKER")) {
        ZtImage img = nullptr;
        // (Drawn or refused, the test that waits for its drawing says so.)
        std::printf("the page: %d\n", int(ZtImgFmt_LoadImage(file, 0, nullptr, 0, 1, &img)));
        std::fflush(stdout);
        pause();
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestImgFmtPdfOwner test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_imgfmt_pdf_owner.moc"
