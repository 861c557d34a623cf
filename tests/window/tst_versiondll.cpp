// The run-time binding of the version library, against small fake libraries
// built beside this test, and the crash report that goes through it.
#include "VersionDll.h"
#include "ZtCrashReport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Progress callback with the signature HttpDownload takes; it ignores its arguments and returns 0,
// and its address also appears in the expected log line of the HttpDownload row.
int32_t noProgress(uint64_t, uint64_t, ZtPointer)
{
    return 0;
}

} // namespace

using Forwarder = std::function<ZtResult(VersionDll&)>;
// Lets a std::function be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Forwarder)

class TestVersionDll : public QObject
{
    Q_OBJECT

private:
    // Holds home, config, state, tmp and the call log; TMPDIR points at its tmp folder so crash
    // dumps can be counted there.
    QTemporaryDir m_sandbox;
    // Path given to the fake libraries through FAKE_VERSION_LOG; calls() reads back what they
    // wrote there.
    QString m_log;

    // One entry per non-empty line; a missing file, as after clearCalls with nothing logged, gives
    // an empty list instead of a failure.
    QStringList calls() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Removing the file means the next calls() sees only later calls.
    void clearCalls() { QFile::remove(m_log); }

    // Only plain files count, so a leftover crash dump shows up in the size checked by
    // crashReport.
    QStringList tmpFiles() const { return QDir(m_sandbox.filePath("tmp")).entryList(QDir::Files); }

private slots:
    // All variables are set before any VersionDll exists; home and tmp are created here because
    // temporary files need an existing folder.
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        qputenv("HOME", m_sandbox.filePath("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_sandbox.filePath("config").toUtf8());
        qputenv("XDG_STATE_HOME", m_sandbox.filePath("state").toUtf8());
        qputenv("TMPDIR", m_sandbox.filePath("tmp").toUtf8());
        QDir().mkpath(m_sandbox.filePath("home"));
        QDir().mkpath(m_sandbox.filePath("tmp"));
        m_log = m_sandbox.filePath("calls.log");
        qputenv("FAKE_VERSION_LOG", m_log.toUtf8());
    }

    // Runs before every test function and data row, so each starts with an empty log.
    void init() { clearCalls(); }

    // Four ways binding fails: no file, a file that is not a library (this source), a library
    // missing the last entry point, and one whose manager creation gives none; only the last gets
    // as far as calling CreateMgr.
    void unboundLibraries_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("managerCreated");
        QTest::newRow("no file") << m_sandbox.filePath("absent/libKvVersion.so") << false;
        QTest::newRow("not a library") << QStringLiteral(__FILE__) << false;
        QTest::newRow("last entry point missing") << QStringLiteral(FAKE_NO_LOGOUT) << false;
        QTest::newRow("no manager") << QStringLiteral(FAKE_NULL_MGR) << true;
    }

    // Whatever is missing, the binding stays unbound and every forwarder,
    // the device and user posts included, answers 1 without reaching the library.
    void unboundLibraries()
    {
        QFETCH(QString, path);
        QFETCH(bool, managerCreated);
        VersionDll dll(path.toStdString());
        QVERIFY(!dll.IsValid());
        // Only the row whose library lacks a manager logs CreateMgr; the others fail before any
        // call into the library.
        QCOMPARE(calls(), managerCreated ? QStringList{"CreateMgr"} : QStringList{});

        ZtServerConfig config{};
        int32_t cmp = 0;
        char buf[16];
        // Null lists and callbacks are passed freely because nothing reaches the library while
        // unbound.
        QCOMPARE(dll.GetServerConfig(&config), 1u);
        QCOMPARE(dll.GetVersionList("Scanner", nullptr, nullptr), 1u);
        QCOMPARE(dll.HttpDownload("http://x", "/tmp/x", noProgress, nullptr), 1u);
        QCOMPARE(dll.ReleaseVersionList(nullptr, 1), 1u);
        QCOMPARE(dll.GetCurrVersion("Scanner", buf, sizeof(buf)), 1u);
        QCOMPARE(dll.CompareVersion("1", "2", &cmp), 1u);
        QCOMPARE(dll.PostCrashInfo("Scanner", "crash", "/f", "0x0"), 1u);
        QCOMPARE(dll.PostUserFeedback("Scanner", "feedback", "c", "m"), 1u);
        QCOMPARE(dll.PostDeviceOpenInfo("d", "s", "", "f"), 1u);
        QCOMPARE(dll.PostDeviceCloseInfo("d", "s", "", "f"), 1u);
        QCOMPARE(dll.PostDeviceScanCountInfo("d", "s", "", "f", 3), 1u);
        QCOMPARE(dll.PostDeviceClearRollerInfo("d", "s", "", "f"), 1u);
        QCOMPARE(dll.PostDeviceHistroyCountInfo("d", "s", "", "f", 3), 1u);
        QCOMPARE(dll.PostDeviceRollerCountInfo("d", "s", "", "f", 3), 1u);
        QCOMPARE(dll.PostUserOpenInfo("Scanner"), 1u);
        QCOMPARE(dll.PostUserCloseInfo("Scanner"), 1u);
        QCOMPARE(dll.PostUserLoginInfo("Scanner"), 1u);
        QCOMPARE(dll.PostUserLogoutInfo("Scanner"), 1u);
        // The log still holds at most the CreateMgr line, so no forwarder called into the library.
        QCOMPARE(calls().size(), managerCreated ? 1 : 0);
        // Free on a binding that never bound returns 1, as a second Free does in lifecycle.
        QCOMPARE(dll.Free(), 1);
    }

    // The library is looked up beside the executable however long its path
    // is, and never in the working folder: a library planted there is not
    // loaded (its manager would log "CreateMgr").
    void plantedLibraryIgnored_data()
    {
        // The 300-byte row checks that a long executable path still finds the library beside it.
        QTest::addColumn<int>("folderLength");
        QTest::newRow("short path") << 40;
        QTest::newRow("path of 300 bytes") << 300;
    }
    void plantedLibraryIgnored()
    {
        QFETCH(int, folderLength);
        // Adds '/' plus at most 60 'e' until the path is at least folderLength long; the last step
        // can overshoot by one, e.g. 290 characters plus "/" and 10 'e' gives 301.
        QString folder = m_sandbox.filePath("exe");
        while (folder.size() < folderLength)
            folder += "/" + QString(std::min(60, folderLength - int(folder.size())), QLatin1Char('e'));
        QVERIFY(QDir().mkpath(folder));
        const QString probe = folder + "/versiondll_probe";
        // QFile::copy does not overwrite an existing file, so copies left by an earlier row or run
        // are removed first.
        QFile::remove(probe);
        QVERIFY(QFile::copy(QStringLiteral(VERSIONDLL_PROBE), probe));
        // Adds owner execute permission so the copy can be started.
        QVERIFY(QFile::setPermissions(probe, QFile::permissions(probe) | QFileDevice::ExeOwner));
        const QString cwd = m_sandbox.filePath("planted");
        QVERIFY(QDir().mkpath(cwd));
        QFile::remove(cwd + "/libKvVersion.so");
        QVERIFY(QFile::copy(QStringLiteral(FAKE_FULL), cwd + "/libKvVersion.so"));

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The copy finds the build's own libraries through this; the version
        // library is looked up by the program itself.
        env.insert("LD_LIBRARY_PATH", QStringLiteral(KV_BIN_DIR));
        run.setProcessEnvironment(env);
        // The working folder is where the planted library sits.
        run.setWorkingDirectory(cwd);
        run.start(probe, QStringList());
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        // Exit code 1 and an empty log mean the planted copy in the working folder was not loaded.
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(calls(), QStringList{});

        // Beside the executable it is found, at any length.
        QVERIFY(QFile::copy(QStringLiteral(FAKE_FULL), folder + "/libKvVersion.so"));
        run.start(probe, QStringList());
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(calls().contains("CreateMgr"));
    }

    // The targets are static so their addresses stay valid when the captureless lambdas run later
    // in forwarders(); the expected lines print the same addresses with %p. Each row expects its
    // own result, 101 to 118, so a forwarder wired to another entry point returns the wrong
    // number.
    void forwarders_data()
    {
        QTest::addColumn<Forwarder>("call");
        QTest::addColumn<ZtResult>("result");
        QTest::addColumn<QString>("line");

        static ZtServerConfig config;
        static ZtVersionInfo* list;
        static uint32_t count;
        static char buffer[32];
        static int32_t cmp;
        static int param;
        // Prints an address with %p so the expected lines hold the exact pointers the calls pass.
        const auto p = [](const void* v) { return QString::asprintf("%p", v); };

        QTest::newRow("GetServerConfig")
            << Forwarder([](VersionDll& d) { return d.GetServerConfig(&config); })
            << 101u << "GetServerConfig|mgr|" + p(&config);
        QTest::newRow("PostUserFeedback")
            << Forwarder(
                   [](VersionDll& d) { return d.PostUserFeedback("Scanner", "feedback", "它坏了", "me@x"); })
            << 102u << QStringLiteral("PostUserFeedback|mgr|Scanner|feedback|它坏了|me@x");
        // The last field tells whether the named file exists; "/no/file" gives "missing", while
        // crashReport expects "exists".
        QTest::newRow("PostCrashInfo")
            << Forwarder(
                   [](VersionDll& d) { return d.PostCrashInfo("Scanner", "crash", "/no/file", "0x1"); })
            << 103u << "PostCrashInfo|mgr|Scanner|crash|/no/file|0x1|missing";
        QTest::newRow("PostDeviceOpenInfo")
            << Forwarder(
                   [](VersionDll& d) { return d.PostDeviceOpenInfo("dev", "SN1", "", "FW2"); })
            << 104u << "PostDeviceOpenInfo|mgr|dev|SN1||FW2";
        QTest::newRow("PostDeviceCloseInfo")
            << Forwarder(
                   [](VersionDll& d) { return d.PostDeviceCloseInfo("dev", "SN1", "t", "FW2"); })
            << 105u << "PostDeviceCloseInfo|mgr|dev|SN1|t|FW2";
        QTest::newRow("PostDeviceScanCountInfo")
            << Forwarder(
                   [](VersionDll& d) { return d.PostDeviceScanCountInfo("dev", "SN1", "", "FW2", 17); })
            << 106u << "PostDeviceScanCountInfo|mgr|dev|SN1||FW2|17";
        QTest::newRow("PostDeviceClearRollerInfo")
            << Forwarder(
                   [](VersionDll& d) { return d.PostDeviceClearRollerInfo("dev", "SN1", "", "FW2"); })
            << 107u << "PostDeviceClearRollerInfo|mgr|dev|SN1||FW2";
        QTest::newRow("PostDeviceHistroyCountInfo")
            << Forwarder(
                   [](VersionDll& d) { return d.PostDeviceHistroyCountInfo("dev", "SN1", "", "FW2", 12345); })
            << 108u << "PostDeviceHistroyCountInfo|mgr|dev|SN1||FW2|12345";
        QTest::newRow("PostDeviceRollerCountInfo")
            << Forwarder(
                   [](VersionDll& d) { return d.PostDeviceRollerCountInfo("dev", "SN1", "", "FW2", 9); })
            << 109u << "PostDeviceRollerCountInfo|mgr|dev|SN1||FW2|9";
        QTest::newRow("PostUserOpenInfo")
            << Forwarder([](VersionDll& d) { return d.PostUserOpenInfo("Scanner"); })
            << 110u << "PostUserOpenInfo|mgr|Scanner";
        QTest::newRow("PostUserCloseInfo")
            << Forwarder([](VersionDll& d) { return d.PostUserCloseInfo("Scanner"); })
            << 111u << "PostUserCloseInfo|mgr|Scanner";
        QTest::newRow("PostUserLoginInfo")
            << Forwarder([](VersionDll& d) { return d.PostUserLoginInfo("Scanner"); })
            << 112u << "PostUserLoginInfo|mgr|Scanner";
        QTest::newRow("PostUserLogoutInfo")
            << Forwarder([](VersionDll& d) { return d.PostUserLogoutInfo("Scanner"); })
            << 113u << "PostUserLogoutInfo|mgr|Scanner";
        QTest::newRow("GetVersionList")
            << Forwarder(
                   [](VersionDll& d) { return d.GetVersionList("Scanner", &list, &count); })
            << 114u << "GetVersionList|mgr|Scanner|" + p(&list) + "|" + p(&count);
        QTest::newRow("ReleaseVersionList without manager")
            << Forwarder([](VersionDll& d) {
                   // The address of param is passed as the list and expected back, as a pointer,
                   // in the log with the count 4; no manager is passed.
                   return d.ReleaseVersionList(reinterpret_cast<ZtVersionInfo*>(&param), 4);
               })
            << 115u << "ReleaseVersionList|" + p(&param) + "|4";
        QTest::newRow("HttpDownload")
            << Forwarder(
                   [](VersionDll& d) { return d.HttpDownload("http://h/p.deb", "/s/p.deb", noProgress, &param); })
            << 116u
            << "HttpDownload|mgr|http://h/p.deb|/s/p.deb|" + p(reinterpret_cast<void*>(&noProgress)) + "|"
                   + p(&param);
        // sizeof(buffer) is 32, the last field of the expected line.
        QTest::newRow("GetCurrVersion without manager")
            << Forwarder(
                   [](VersionDll& d) { return d.GetCurrVersion("Scanner", buffer, sizeof(buffer)); })
            << 117u << "GetCurrVersion|Scanner|" + p(buffer) + "|32";
        QTest::newRow("CompareVersion without manager")
            << Forwarder(
                   [](VersionDll& d) { return d.CompareVersion("1.2.3", "1.10", &cmp); })
            << 118u << "CompareVersion|1.2.3|1.10|" + p(&cmp);
    }

    // Each forwarder reaches its own entry point, with the manager first
    // where the library wants it and the arguments in order, and hands the
    // library's result back unchanged.
    void forwarders()
    {
        QFETCH(Forwarder, call);
        QFETCH(ZtResult, result);
        QFETCH(QString, line);
        // A fresh binding for each row; clearCalls then drops its CreateMgr line so the log holds
        // only the forwarded call.
        VersionDll dll(FAKE_FULL);
        QVERIFY(dll.IsValid());
        clearCalls();
        QCOMPARE(call(dll), result);
        QCOMPARE(calls(), QStringList{line});
    }

    // Load on a bound binding returns 1 and creates no second manager; the first Free returns 0
    // and destroys the manager, a second returns 1; calls after Free return 1 and log nothing;
    // Load binds again with a new manager.
    void lifecycle()
    {
        {
            VersionDll dll(FAKE_FULL);
            QVERIFY(dll.IsValid());
            QCOMPARE(dll.Load(), 1); // bound already: nothing happens
            QCOMPARE(calls(), QStringList{"CreateMgr"});
            QCOMPARE(dll.Free(), 0);
            QVERIFY(!dll.IsValid());
            QCOMPARE(dll.Free(), 1);
            QCOMPARE(dll.PostUserOpenInfo("Scanner"), 1u);
            QCOMPARE(calls(), (QStringList{"CreateMgr", "DestroyMgr|mgr"}));
            QCOMPARE(dll.Load(), 0); // binds again
            QVERIFY(dll.IsValid());
        }
        // the destructor frees the manager of the second binding
        QCOMPARE(calls(), (QStringList{"CreateMgr", "DestroyMgr|mgr", "CreateMgr", "DestroyMgr|mgr"}));
    }

    // A library that does not come back from creating its manager does not
    // hold the application: the binding gives up and the late manager is
    // destroyed by the helper that created it.
    void slowManagerIsAbandoned()
    {
        // The 1500 ms delay is far past the 50 ms limit passed to the constructor, so binding
        // gives up; the variable is unset right after, so later bindings create their manager at
        // once.
        qputenv("FAKE_VERSION_CREATE_DELAY_MS", "1500");
        {
            VersionDll dll(FAKE_FULL, 50);
            qunsetenv("FAKE_VERSION_CREATE_DELAY_MS");
            QVERIFY(!dll.IsValid());
            QCOMPARE(dll.PostUserOpenInfo("Scanner"), 1u);
        }
        // Waits up to 20 seconds for the late manager to be created and then destroyed after the
        // binding is gone.
        QTRY_COMPARE_WITH_TIMEOUT(calls(), (QStringList{"CreateMgr", "DestroyMgr|mgr"}), 20000);
    }

    // Addresses are printed as "0x" and 16 zero-padded lowercase hex digits, null included.
    void crashAddressText_data()
    {
        QTest::addColumn<quintptr>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << quintptr(0) << "0x0000000000000000";
        QTest::newRow("small") << quintptr(0x1f) << "0x000000000000001f";
        QTest::newRow("high") << quintptr(0x7ffd1234abcdULL) << "0x00007ffd1234abcd";
    }

    void crashAddressText()
    {
        QFETCH(quintptr, address);
        QFETCH(QString, text);
        // 64 bytes hold the 18 characters and the terminating zero with room to spare.
        char buf[64];
        ZtCrashReport::formatAddress(reinterpret_cast<void*>(address), buf, sizeof(buf));
        QCOMPARE(QString::fromLatin1(buf), text);
    }

    // postResult is handed to the fake library through FAKE_VERSION_CRASH_RESULT. A refused post
    // still gives Sent and deletes the dump; with no binding nothing is posted and no file is
    // left; a failed name gives NoFile and a failed dump NoDump, neither posting; a failed delete
    // still gives Sent and leaves one file.
    void crashReport_data()
    {
        QTest::addColumn<QString>("library");    // empty: no binding
        QTest::addColumn<int>("failingStep");    // 0 none, 1 temporary name, 2 dump, 3 delete
        QTest::addColumn<QByteArray>("postResult");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("posted");
        QTest::addColumn<int>("filesLeft");

        QTest::newRow("sent") << QString(FAKE_FULL) << 0 << QByteArray("0") << int(ZtCrashReport::Sent) << true << 0;
        QTest::newRow("server refuses") << QString(FAKE_FULL) << 0 << QByteArray("1") << int(ZtCrashReport::Sent)
                                        << true << 0;
        QTest::newRow("no binding") << QString() << 0 << QByteArray("0") << int(ZtCrashReport::Sent) << false << 0;
        QTest::newRow("no temporary file") << QString(FAKE_FULL) << 1 << QByteArray("0")
                                           << int(ZtCrashReport::NoFile) << false << 0;
        QTest::newRow("dump fails") << QString(FAKE_FULL) << 2 << QByteArray("0") << int(ZtCrashReport::NoDump)
                                    << false << 0;
        QTest::newRow("delete fails") << QString(FAKE_FULL) << 3 << QByteArray("0") << int(ZtCrashReport::Sent)
                                      << true << 1;
    }

    // Dump, post, delete: a written dump is sent while it exists and is gone
    // afterwards; a failed step sends nothing and leaves nothing behind.
    void crashReport()
    {
        QFETCH(QString, library);
        QFETCH(int, failingStep);
        QFETCH(QByteArray, postResult);
        QFETCH(int, outcome);
        QFETCH(bool, posted);
        QFETCH(int, filesLeft);

        // Empties tmp first so filesLeft counts only the dump of this row.
        for (const QString& f : tmpFiles())
            QFile::remove(m_sandbox.filePath("tmp/" + f));
        qputenv("FAKE_VERSION_CRASH_RESULT", postResult);
        // Left null when the row names no library, so report gets no binding.
        std::unique_ptr<VersionDll> dll;
        if (!library.isEmpty()) {
            dll.reset(new VersionDll(library.toStdString()));
            QVERIFY(dll->IsValid());
        }
        clearCalls();

        // Steps keeps its default members except the one replaced; each replacement returns
        // ZT_RESULT_IO, and the name step also leaves an empty string in its buffer.
        ZtCrashReport::Steps steps;
        if (failingStep == 1)
            steps.tmpFileName = [](const char*, char* buf, uint32_t) -> ZtResult {
                buf[0] = '\0';
                return ZT_RESULT_IO;
            };
        if (failingStep == 2)
            steps.makeCrashFile = [](const char*) -> ZtResult { return ZT_RESULT_IO; };
        if (failingStep == 3)
            steps.deleteFile = [](const char*) -> ZtResult { return ZT_RESULT_IO; };

        // 0xdead is the crash address, expected in the log as "0x000000000000dead".
        const int got = ZtCrashReport::report(dll.get(), reinterpret_cast<void*>(0xdead), steps);
        QCOMPARE(got, outcome);
        const QStringList lines = calls();
        if (posted) {
            QCOMPARE(lines.size(), 1);
            // A posted line splits into 7 fields: entry point, manager, "Scanner", "crash", dump
            // path, address and "exists"; the path must lie in the tmp folder from TMPDIR and end
            // in ".dmp", and "exists" shows the dump was still on disk when it was posted.
            const QStringList parts = lines.first().split('|');
            QCOMPARE(parts.size(), 7);
            QCOMPARE(parts.mid(0, 4), (QStringList{"PostCrashInfo", "mgr", "Scanner", "crash"}));
            QVERIFY2(parts[4].startsWith(m_sandbox.filePath("tmp/")) && parts[4].endsWith(".dmp"),
                     qPrintable(parts[4]));
            QCOMPARE(parts[5], QStringLiteral("0x000000000000dead"));
            QCOMPARE(parts[6], QStringLiteral("exists"));
        } else {
            QCOMPARE(lines, QStringList{});
        }
        QCOMPARE(tmpFiles().size(), filesLeft);
        // Unset so later rows and tests do not inherit this row's post result.
        qunsetenv("FAKE_VERSION_CRASH_RESULT");
    }
};

// A QCoreApplication is enough: these tests show no widgets.
QTEST_GUILESS_MAIN(TestVersionDll)
#include "tst_versiondll.moc"
