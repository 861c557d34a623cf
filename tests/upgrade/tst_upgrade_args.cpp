// The runner's command line: which values each argument sets, which mode
// they select, and what the program does in each mode as a separate process
// (records reach the stand-in server; nothing else leaves a trace).
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "KvTestServer.h"
#include "UpgradeArgs.h"
#include "UpgradeTestEnv.h"

// Checks UpgradeArgs::parse in three ways: values() compares the seven string fields it fills from
// "-key=value" arguments, mode() compares the Mode it derives from them, and program() and
// callerIgnoresSigchld() start the built runner KV_UPGRADE_APP as a child process and judge it by
// its traces. program() points the runner at a KvTestServer through the ini written by
// UpgradeTestEnv, then counts what reached the server; callerIgnoresSigchld() starts it through
// python3 so that it inherits an ignored SIGCHLD. Each process test builds its own UpgradeTestEnv
// and needs init() to succeed before using its paths. Registering Mode here is what lets
// mode_data() use it as a QTest column type.
Q_DECLARE_METATYPE(UpgradeArgs::Mode)

namespace {

// 32 hexadecimal digits in both cases, so the upgrade rows of mode_data() pass the MD5 check and
// capitals are shown to be accepted; the failing rows use 16 digits or end in 'g'.
const char kMd5[] = "-md5=0123456789abcdef0123456789ABCDEF";

// parse takes std::strings; toStdString encodes each as UTF-8 and the order of the arguments is
// kept, which matters because a later value overrides an earlier one.
std::vector<std::string> toStd(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

} // namespace

class TestUpgradeArgs : public QObject
{
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void mode_data();
    void mode();
    void program_data();
    void program();
    void callerIgnoresSigchld();
};

void TestUpgradeArgs::values_data()
{
    QTest::addColumn<QStringList>("args");
    // Order of the got list built in values(); an empty string means the field was not set or was
    // set to nothing.
    QTest::addColumn<QStringList>("expected"); // type, appName, desc, pkgPath, md5, size, version
    QTest::newRow("all values")
        << QStringList { "-type=upgrade", "-appName=Scanner", "-desc=d", "-pkgpath=/p.deb", "-md5=ab", "-size=12",
                         "-version=1.2" }
        << QStringList { "upgrade", "Scanner", "d", "/p.deb", "ab", "12", "1.2" };
    // The second "-appName=" replaces the first, so "Scanner" ends up in the field.
    QTest::newRow("later value wins") << QStringList { "-appName=", "-appName=Scanner" }
                                      << QStringList { "", "Scanner", "", "", "", "", "" };
    // An empty value also overrides: "-desc=x" then "-desc=" leaves desc empty.
    QTest::newRow("empty value") << QStringList { "-desc=x", "-desc=" } << QStringList { "", "", "", "", "", "", "" };
    // A key matches only with one dash at position 0 and in its exact case; "--type", a leading
    // blank, no dash and "-Type" all set nothing.
    QTest::newRow("prefix only at the start")
        << QStringList { "--type=upgrade", " -appName=A", "type=upgrade", "-Type=upgrade" }
        << QStringList { "", "", "", "", "", "", "" };
    // The value is everything after the first '=', with blanks, quotes, "$(...)" and later '='
    // signs kept as they are.
    QTest::newRow("blank, quotes and equals kept")
        << QStringList { "-pkgpath=/a b/'x\" $(y)=z.deb" }
        << QStringList { "", "", "", "/a b/'x\" $(y)=z.deb", "", "", "" };
    // A value is never parsed again, so a value that looks like "-type=..." sets desc only.
    QTest::newRow("value naming another key") << QStringList { "-desc=-type=upgrade" }
                                              << QStringList { "", "", "-type=upgrade", "", "", "", "" };
    QTest::newRow("unknown arguments ignored") << QStringList { "-x=1", "upgrade", "" }
                                               << QStringList { "", "", "", "", "", "", "" };
}

void TestUpgradeArgs::values()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    const UpgradeArgs a = UpgradeArgs::parse(toStd(args));
    const QStringList got { QString::fromStdString(a.type),    QString::fromStdString(a.appName),
                            QString::fromStdString(a.desc),    QString::fromStdString(a.pkgPath),
                            QString::fromStdString(a.md5),     QString::fromStdString(a.size),
                            QString::fromStdString(a.version) };
    QCOMPARE(got, expected);
}

void TestUpgradeArgs::mode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<UpgradeArgs::Mode>("mode");
    using M = UpgradeArgs::Mode;
    const QStringList upgrade { "-type=upgrade", "-appName=Scanner", "-pkgpath=/home/u/.config/KivoraScan/2.0.deb",
                                kMd5, "-size=1024", "-version=2.0" };
    // Drops the arguments starting with prefix, so each row built with it lacks exactly one of the
    // fields an upgrade needs.
    auto without = [&](const QString& prefix) {
        QStringList l;
        for (const QString& a : upgrade)
            if (!a.startsWith(prefix))
                l << a;
        return l;
    };
    QTest::newRow("install record") << QStringList { "-type=postinstallinfo", "-appName=Scanner" } << M::PostInstallInfo;
    QTest::newRow("uninstall record") << QStringList { "-appName=Scanner", "-type=postuninstallinfo", "-desc=1.0" }
                                      << M::PostUninstallInfo;
    QTest::newRow("record without a name") << QStringList { "-type=postinstallinfo", "-appName=" } << M::None;
    QTest::newRow("unknown type") << QStringList { "-type=postinstallinfoX", "-appName=Scanner" } << M::None;
    QTest::newRow("no type") << QStringList { "-appName=Scanner" } << M::None;
    QTest::newRow("upgrade") << upgrade << M::Upgrade;
    // The appended argument wins over the earlier "-appName=Scanner", so an upgrade is not tied to
    // the name Scanner; the rows below override one field the same way.
    QTest::newRow("upgrade, other application") << (QStringList(upgrade) << "-appName=Other") << M::Upgrade;
    QTest::newRow("upgrade without package") << without("-pkgpath=") << M::None;
    QTest::newRow("upgrade without name") << without("-appName=") << M::None;
    QTest::newRow("upgrade without MD5") << without("-md5=") << M::None;
    QTest::newRow("upgrade without size") << without("-size=") << M::None;
    QTest::newRow("upgrade without version") << without("-version=") << M::None;
    QTest::newRow("relative package path") << (QStringList(upgrade) << "-pkgpath=2.0.deb") << M::None;
    QTest::newRow("package path like an option") << (QStringList(upgrade) << "-pkgpath=--force-all") << M::None;
    QTest::newRow("MD5 too short") << (QStringList(upgrade) << "-md5=0123456789abcdef") << M::None;
    QTest::newRow("MD5 not hexadecimal") << (QStringList(upgrade) << "-md5=0123456789abcdef0123456789abcdeg")
                                         << M::None;
    QTest::newRow("size not a number") << (QStringList(upgrade) << "-size=12k") << M::None;
    QTest::newRow("size negative") << (QStringList(upgrade) << "-size=-5") << M::None;
    // The size must be a positive decimal number; 20 nines also exceed the largest signed 64-bit
    // value (19 digits), so the last row is refused too.
    QTest::newRow("size zero") << (QStringList(upgrade) << "-size=0") << M::None;
    QTest::newRow("size too large") << (QStringList(upgrade) << "-size=99999999999999999999") << M::None;
}

void TestUpgradeArgs::mode()
{
    QFETCH(QStringList, args);
    QFETCH(UpgradeArgs::Mode, mode);
    QCOMPARE(UpgradeArgs::parse(toStd(args)).mode(), mode);
}

void TestUpgradeArgs::program_data()
{
    QTest::addColumn<QStringList>("args");
    // The rows use 1 for the install record and 2 for the uninstall record.
    QTest::addColumn<int>("recordType"); // 0: nothing reaches the server
    QTest::addColumn<QString>("desc");
    // The empty "-appName=" comes first and is overridden, so the record still carries "Scanner".
    QTest::newRow("install record") << QStringList { "-type=postinstallinfo", "-appName=", "-appName=Scanner",
                                                     "-desc=2.0.1" }
                                    << 1 << "2.0.1";
    QTest::newRow("uninstall record without description")
        << QStringList { "-type=postuninstallinfo", "-appName=Scanner" } << 2 << "";
    QTest::newRow("unknown type") << QStringList { "-type=postinstallinfoX", "-appName=Scanner" } << 0 << "";
    QTest::newRow("upgrade without package") << QStringList { "-type=upgrade", "-appName=Scanner" } << 0 << "";
    QTest::newRow("upgrade refused without MD5, size, version")
        << QStringList { "-type=upgrade", "-appName=Scanner", "-pkgpath=/tmp/x.deb" } << 0 << "";
}

void TestUpgradeArgs::program()
{
    QFETCH(QStringList, args);
    QFETCH(int, recordType);
    QFETCH(QString, desc);
    UpgradeTestEnv env;
    QVERIFY(env.init());
    // The server keeps its files inside the test environment's folder.
    KvTestServer server(env.path(QString()));
    QVERIFY(server.start());
    // Written before the runner starts, so the runner sends its records to this server.
    env.writeIni("[version]\nserver=" + server.url().toUtf8() + "\n");
    // Only requests made from here on are counted.
    server.clearRequests();

    QProcess runner;
    runner.start(QStringLiteral(KV_UPGRADE_APP), args);
    // One minute for the runner to end by itself; none of these rows may wait for input.
    QVERIFY(runner.waitForFinished(60000));
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);
    // "<not run>" shows that the privilege agent was never started, in any row.
    QCOMPARE(env.pkexecArgs(), QStringList { "<not run>" });
    QList<QJsonObject> records;
    // Only requests to /api/recode are records; a run that sends a record may also send other
    // requests.
    for (const QJsonObject& r : server.requests())
        if (r.value("path").toString() == "/api/recode")
            records << r;
    if (recordType == 0) {
        // Nothing at all: not even the settings request of a handle.
        QCOMPARE(server.requests().size(), 0);
        return;
    }
    QCOMPARE(records.size(), 1);
    QCOMPARE(KvTestServer::jsonValue(records[0], "type").toInt(), recordType);
    QCOMPARE(KvTestServer::jsonValue(records[0], "app").toString(), QString("Scanner"));
    QCOMPARE(KvTestServer::jsonValue(records[0], "desc").toString(), desc);
}

void TestUpgradeArgs::callerIgnoresSigchld()
{
    // An ignored SIGCHLD survives exec, and makes the kernel reap children
    // before their exit status is read. The runner reads the exit status of
    // the package reader and of the privilege agent: a valid package must
    // still pass its check and reach the agent.
    UpgradeTestEnv env;
    QVERIFY(env.init());
    const QString package = env.path("2.0.0.deb");
    QVERIFY(env.makeDeb(package, "scanner-driver-kivora", "1:2.0.0-1"));
    const PackageCheck check = UpgradeTestEnv::checkOf(package, "2.0.0");
    // The agent notes its arguments and ends as if the password was not
    // given; the runner then waits in its message box until it is ended.
    qputenv("FAKE_PKEXEC_EXIT", "126");
    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    runner.setProcessEnvironment(environment);
    // python3 sets SIGCHLD to ignored, then execv replaces itself with the runner (argv[1]) and
    // hands it the remaining arguments unchanged.
    runner.start("python3", { "-c",
                              "import os, signal, sys\nsignal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
                              "os.execv(sys.argv[1], sys.argv[1:])\n",
                              KV_UPGRADE_APP, "-type=upgrade", "-appName=Other", "-pkgpath=" + package,
                              "-md5=" + check.md5, "-size=" + QString::number(check.size), "-version=2.0.0" });
    QVERIFY(runner.waitForStarted());
    // Until the agent ran, or the runner refused the package (in its log).
    const QDir logs(env.path("state/KvUpgradeApp/log"));
    // Ends the wait early when any log file holds "[ERROR]", so a refused package fails at the
    // compare below instead of after the whole timeout.
    const auto refused = [&logs] {
        for (const QString& name : logs.entryList(QDir::Files)) {
            QFile f(logs.filePath(name));
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("[ERROR]"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(env.path("pkexec-args")) || refused(), 60000);
    // The agent ended with 126, so the runner stays in its message box and must be killed.
    runner.kill();
    runner.waitForFinished();
    // Removed so that the fake exit status does not reach processes started later from this test
    // process.
    qunsetenv("FAKE_PKEXEC_EXIT");
    // The version handed on is the one read from the package ("1:2.0.0-1"), not the offered
    // "2.0.0", and the size comes before the MD5.
    QCOMPARE(env.pkexecArgs(), (QStringList { env.inst("KvInstallPackage"), "-pkgpath=" + package,
                                              "-size=" + QString::number(check.size), "-md5=" + check.md5,
                                              "-version=1:2.0.0-1" }));
}

// The test process itself has no GUI; the runner it starts gets the offscreen platform through its
// environment.
QTEST_GUILESS_MAIN(TestUpgradeArgs)
#include "tst_upgrade_args.moc"
