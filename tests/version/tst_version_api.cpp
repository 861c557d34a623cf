// The version library without a server: its exported symbols, argument
// checks, version comparison and the installed version read from the
// package tool.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <functional>

#include "KvTestServer.h"
#include "VersionTestEnv.h"
#include "ZtVersion.h"

using MgrCall = std::function<ZtResult(ZtVersionMgr)>;
// Registers the callable type so QFETCH can carry one library call per row of nullHandle's data
// table.
Q_DECLARE_METATYPE(MgrCall)

class TestVersionApi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void exportedSymbols();
    void compareVersion_data();
    void compareVersion();
    void nullHandle_data();
    void nullHandle();
    void invalidArguments();
    void withoutServer_data();
    void withoutServer();
    void installedVersion_data();
    void installedVersion();
    void currVersionBuffer();

private:
    // Set up only once for all slots. Tests that depend on the settings file or on the fake tool
    // rewrite them before their calls.
    VersionTestEnv m_env;
};

// Every later slot relies on the environment variables set here. If this verification fails,
// QtTest skips the remaining test functions.
void TestVersionApi::initTestCase() { QVERIFY(m_env.init()); }

void TestVersionApi::exportedSymbols() {
    // The library is looked for beside the test executable, not on the library search path.
    const QString library = QCoreApplication::applicationDirPath() + QStringLiteral("/libKvVersion.so");
    QVERIFY(QFile::exists(library));
    QProcess nm;
    // -D reads the dynamic symbol table and --defined-only drops undefined imports, so only
    // symbols the library itself provides are listed.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), library});
    QVERIFY(nm.waitForFinished(30000));
    QCOMPARE(nm.exitCode(), 0);
    QStringList exported;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Defined symbols print as address, type and name. After whitespace is simplified, keeping
        // only three-field lines skips blank lines and any other shape.
        if (fields.size() == 3) exported << QString::fromLatin1(fields[2]);
    }
    exported.sort();
    QStringList expected = {
        "ZtVersion_CreateMgr",
        "ZtVersion_DestroyMgr",
        "ZtVersion_GetServerConfig",
        "ZtVersion_PostInstallInfo",
        "ZtVersion_PostUninstallInfo",
        "ZtVersion_PostCrashInfo",
        "ZtVersion_PostUserFeedback",
        "ZtVersion_PostDeviceOpenInfo",
        "ZtVersion_PostDeviceCloseInfo",
        "ZtVersion_PostDeviceScanCountInfo",
        "ZtVersion_PostDeviceClearRollerInfo",
        "ZtVersion_PostDeviceHistroyCountInfo",
        "ZtVersion_PostDeviceRollerCountInfo",
        "ZtVersion_PostDevicePaperJamInfo",
        "ZtVersion_PostUserOpenInfo",
        "ZtVersion_PostUserCloseInfo",
        "ZtVersion_PostUserLoginInfo",
        "ZtVersion_PostUserLogoutInfo",
        "ZtVersion_GetVersionList",
        "ZtVersion_HttpDownload",
        "ZtVersion_ReleaseVersionList",
        "ZtVersion_GetCurrVersion",
        "ZtVersion_CompareVersion",
    };
    // Both lists are sorted, so order does not matter, but any extra or missing export still fails
    // the comparison.
    expected.sort();
    QCOMPARE(exported, expected);
    // Pins the size of the exported struct, so any change to its layout breaks this test.
    QCOMPARE(sizeof(ZtVersionInfo), size_t(48));
}

void TestVersionApi::compareVersion_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("equal") << QByteArray("1.2.3") << QByteArray("1.2.3") << 0;
    QTest::newRow("numeric, not textual") << QByteArray("1.10") << QByteArray("1.9") << 1;
    QTest::newRow("first part decides") << QByteArray("2.0") << QByteArray("10.0") << -1;
    QTest::newRow("more parts is higher") << QByteArray("1.2") << QByteArray("1.2.0") << -1;
    QTest::newRow("fewer parts, first higher") << QByteArray("1.3") << QByteArray("1.2.9") << 1;
    QTest::newRow("trailing letters ignored") << QByteArray("1.2a") << QByteArray("1.2") << 0;
    QTest::newRow("empty against zero") << QByteArray("") << QByteArray("0") << 0;
    QTest::newRow("leading letter reads as zero") << QByteArray("a5") << QByteArray("1") << -1;
    QTest::newRow("empty part kept") << QByteArray("1..2") << QByteArray("1.0") << 1;
    QTest::newRow("trailing dot adds a part") << QByteArray("1.") << QByteArray("1") << 1;
    QTest::newRow("leading blanks and sign") << QByteArray(" -1") << QByteArray("0") << -1;
    // The oversized first part is expected to rank below 1 rather than above it, and the call must
    // return normally.
    QTest::newRow("huge part does not crash") << QByteArray("99999999999999999999.1") << QByteArray("1.1")
                                             << -1;
}

void TestVersionApi::compareVersion() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, expected);
    // 99 lies outside -1..1, so a call that left result unset would fail the comparison.
    int32_t result = 99;
    QCOMPARE(ZtVersion_CompareVersion(a.constData(), b.constData(), &result), ZT_VERSION_OK);
    QCOMPARE(int(result), expected);
    // Skipped only when the two strings are identical, where swapping them proves nothing. Equal
    // results from different text, such as 1.2a against 1.2, are still checked both ways.
    if (expected != 0 || a != b) {
        // The reverse comparison gives the opposite answer.
        QCOMPARE(ZtVersion_CompareVersion(b.constData(), a.constData(), &result), ZT_VERSION_OK);
        // Antisymmetry: for example, 1.10 against 1.9 gives 1 and the swapped call must give -1.
        QCOMPARE(int(result), -expected);
    }
}

void TestVersionApi::nullHandle_data() {
    QTest::addColumn<MgrCall>("call");
    ZtServerConfig config;
    // Static, so the capture-less lambda below can still refer to them when nullHandle runs after
    // this data function has returned.
    static ZtVersionInfo* list = nullptr;
    static uint32_t count = 0;
    // DestroyMgr already has the call's signature and needs no lambda wrapper.
    QTest::newRow("DestroyMgr") << MgrCall(ZtVersion_DestroyMgr);
    QTest::newRow("GetServerConfig") << MgrCall([&config](ZtVersionMgr m) { return ZtVersion_GetServerConfig(m, &config); });
    QTest::newRow("PostInstallInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostInstallInfo(m, "Scanner", "d"); });
    QTest::newRow("PostUninstallInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUninstallInfo(m, "Scanner", "d"); });
    QTest::newRow("PostCrashInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostCrashInfo(m, "Scanner", "d", "/x", "0x1"); });
    QTest::newRow("PostUserFeedback") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUserFeedback(m, "Scanner", "d", "c", "e"); });
    QTest::newRow("PostDeviceOpenInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostDeviceOpenInfo(m, "n", "sn", "", "fw"); });
    QTest::newRow("PostDeviceCloseInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostDeviceCloseInfo(m, "n", "sn", "", "fw"); });
    QTest::newRow("PostDeviceScanCountInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostDeviceScanCountInfo(m, "n", "sn", "", "fw", 1); });
    QTest::newRow("PostDeviceClearRollerInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostDeviceClearRollerInfo(m, "n", "sn", "", "fw"); });
    QTest::newRow("PostDeviceHistroyCountInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostDeviceHistroyCountInfo(m, "n", "sn", "", "fw", 1); });
    QTest::newRow("PostDeviceRollerCountInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostDeviceRollerCountInfo(m, "n", "sn", "", "fw", 1); });
    QTest::newRow("PostDevicePaperJamInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostDevicePaperJamInfo(m, "n", "sn", "", "fw"); });
    QTest::newRow("PostUserOpenInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUserOpenInfo(m, "Scanner"); });
    QTest::newRow("PostUserCloseInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUserCloseInfo(m, "Scanner"); });
    QTest::newRow("PostUserLoginInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUserLoginInfo(m, "Scanner"); });
    QTest::newRow("PostUserLogoutInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUserLogoutInfo(m, "Scanner"); });
    QTest::newRow("GetVersionList") << MgrCall([](ZtVersionMgr m) { return ZtVersion_GetVersionList(m, "Scanner", &list, &count); });
    // Port 1 on the loopback address is given, but the null handle is expected to be refused
    // before any transfer.
    QTest::newRow("HttpDownload") << MgrCall([](ZtVersionMgr m) { return ZtVersion_HttpDownload(m, "http://127.0.0.1:1/", "/tmp/none", nullptr, nullptr); });
}

void TestVersionApi::nullHandle() {
    QFETCH(MgrCall, call);
    // Each row passes a null handle and must get INVALID_ARG, whatever its other arguments are.
    QCOMPARE(call(nullptr), ZT_VERSION_INVALID_ARG);
}

void TestVersionApi::invalidArguments() {
    // No server is configured: creation is quick and every switch is off.
    m_env.writeInstallIni("");
    // A null out-pointer is refused even before any manager exists.
    QCOMPARE(ZtVersion_CreateMgr(nullptr), ZT_VERSION_INVALID_ARG);
    ZtVersionMgr mgr = nullptr;
    // The empty settings file from above means this manager has no server.
    QCOMPARE(ZtVersion_CreateMgr(&mgr), ZT_VERSION_OK);
    QVERIFY(mgr);
    ZtVersionInfo* list = nullptr;
    uint32_t count = 0;
    ZtVersionInfo entry{};
    char buffer[16] = "unchanged";
    int32_t result = 0;
    QCOMPARE(ZtVersion_GetServerConfig(mgr, nullptr), ZT_VERSION_INVALID_ARG);
    QCOMPARE(ZtVersion_GetVersionList(mgr, "Scanner", nullptr, &count), ZT_VERSION_INVALID_ARG);
    QCOMPARE(ZtVersion_GetVersionList(mgr, "Scanner", &list, nullptr), ZT_VERSION_INVALID_ARG);
    QCOMPARE(ZtVersion_GetVersionList(mgr, nullptr, &list, &count), ZT_VERSION_INVALID_ARG);
    // Both a null list and a zero count are refused when releasing.
    QCOMPARE(ZtVersion_ReleaseVersionList(nullptr, 1), ZT_VERSION_INVALID_ARG);
    QCOMPARE(ZtVersion_ReleaseVersionList(&entry, 0), ZT_VERSION_INVALID_ARG);
    QCOMPARE(ZtVersion_GetCurrVersion("Scanner", nullptr, 16), ZT_VERSION_INVALID_ARG);
    // A zero length is refused, and the next check confirms the buffer was not written.
    QCOMPARE(ZtVersion_GetCurrVersion("Scanner", buffer, 0), ZT_VERSION_INVALID_ARG);
    QCOMPARE(QByteArray(buffer), QByteArray("unchanged"));
    // A null result pointer or a null version string is refused rather than read.
    QCOMPARE(ZtVersion_CompareVersion("1", "2", nullptr), ZT_VERSION_INVALID_ARG);
    QCOMPARE(ZtVersion_CompareVersion(nullptr, "2", &result), ZT_VERSION_INVALID_ARG);
    // Both a missing address and a missing target path are refused before any transfer starts.
    QCOMPARE(ZtVersion_HttpDownload(mgr, nullptr, "/tmp/x", nullptr, nullptr), ZT_VERSION_INVALID_ARG);
    QCOMPARE(ZtVersion_HttpDownload(mgr, "http://127.0.0.1:1/", nullptr, nullptr, nullptr),
             ZT_VERSION_INVALID_ARG);
    // With every switch off, null device fields are expected to give NOT_REPORTED, not
    // INVALID_ARG.
    QCOMPARE(ZtVersion_PostDevicePaperJamInfo(mgr, nullptr, nullptr, nullptr, nullptr), ZT_VERSION_NOT_REPORTED);
    // None of the refused GetVersionList calls wrote to list.
    QCOMPARE(list, static_cast<ZtVersionInfo*>(nullptr));
    QCOMPARE(ZtVersion_DestroyMgr(mgr), ZT_VERSION_OK);
}

void TestVersionApi::withoutServer_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<uint>("requestResult"); // of the records and the version list
    QTest::addColumn<uint>("feedbackResult");
    // "Not set up" is told apart from "not reachable", and that from "not made".
    QTest::newRow("no server configured") << QByteArray("") << ZT_VERSION_NO_SERVER << ZT_VERSION_NO_SERVER;
    // unusedPort supplies a port with nothing listening. Records and lists then return FAIL, while
    // feedback reports UNREACHABLE.
    QTest::newRow("nothing listening")
        << QByteArray("[version]\nserver=127.0.0.1:") + QByteArray::number(KvTestServer::unusedPort())
        << ZT_VERSION_FAIL << ZT_VERSION_UNREACHABLE;
    // The address uses a scheme the transfer refuses, so feedback reports NOT_SENT. The other
    // requests still give FAIL.
    QTest::newRow("an address libcurl cannot use")
        << QByteArray("[version]\nserver=ftp://127.0.0.1:") + QByteArray::number(KvTestServer::unusedPort())
        << ZT_VERSION_FAIL << ZT_VERSION_NOT_SENT;
}

void TestVersionApi::withoutServer() {
    QFETCH(QByteArray, ini);
    QFETCH(uint, requestResult);
    QFETCH(uint, feedbackResult);
    m_env.writeInstallIni(ini);
    ZtVersionMgr mgr = nullptr;
    QCOMPARE(ZtVersion_CreateMgr(&mgr), ZT_VERSION_OK);
    QVERIFY(mgr);
    // 7 in every switch proves that the call really overwrote each one with 0.
    ZtServerConfig config{7, 7, 7};
    QCOMPARE(ZtVersion_GetServerConfig(mgr, &config), ZT_VERSION_OK);
    QCOMPARE(config.collapse_switch, 0u);
    QCOMPARE(config.report_switch, 0u);
    QCOMPARE(config.device_info_switch, 0u);
    // Everything the switches gate is refused; records and lists fail.
    QCOMPARE(ZtVersion_PostDeviceOpenInfo(mgr, "n", "SN1", "", "fw"), ZT_VERSION_FAIL);
    QCOMPARE(ZtVersion_PostUserOpenInfo(mgr, "Scanner"), ZT_VERSION_FAIL);
    QCOMPARE(ZtVersion_PostCrashInfo(mgr, "Scanner", "crash", "/nonexistent", "0x1"), ZT_VERSION_FAIL);
    // Unlike the switch-gated calls above, these results change with the row. With no server
    // configured they give NO_SERVER rather than FAIL.
    QCOMPARE(ZtVersion_PostInstallInfo(mgr, "Scanner", "d"), requestResult);
    QCOMPARE(ZtVersion_PostUninstallInfo(mgr, "Scanner", "d"), requestResult);
    // The feedback record tells "no answer" from "refused", and says why.
    QCOMPARE(ZtVersion_PostUserFeedback(mgr, "Scanner", "d", "c", "e"), feedbackResult);
    // Non-null markers in both outputs. The checks after the call prove that a failed list request
    // leaves list and count as they were.
    ZtVersionInfo* list = reinterpret_cast<ZtVersionInfo*>(0x1);
    uint32_t count = 42;
    QCOMPARE(ZtVersion_GetVersionList(mgr, "Scanner", &list, &count), requestResult);
    QCOMPARE(list, reinterpret_cast<ZtVersionInfo*>(0x1));
    QCOMPARE(count, 42u);
    QCOMPARE(ZtVersion_DestroyMgr(mgr), ZT_VERSION_OK);
}

void TestVersionApi::installedVersion_data() {
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<QByteArray>("issue");
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("ini"); // the installation settings
    // The header block that dpkg -l prints before its package rows. The rows below it carry the
    // version.
    const QByteArray head =
        "Desired=Unknown/Install/Remove/Purge/Hold\n"
        "| Status=Not/Inst/Conf-files/Unpacked/halF-conf/Half-inst/trig-aWait/Trig-pend\n"
        "|/ Err?=(none)/Reinst-required (Status,Err: uppercase=bad)\n"
        "||/ Name            Version      Architecture Description\n"
        "+++-===============-============-============-=================\n";
    const QByteArray debian = "Debian GNU/Linux 12 \\n \\l\n";
    const QStringList plainArgs = {"-l", "--", "scanner-driver-kivora"};
    // The revision after the hyphen is dropped: 1.2.3-4 gives 1.2.3.
    QTest::newRow("revision left out") << QByteArray("Scanner") << debian
                                       << head + "ii  scanner-driver-kivora 1.2.3-4 amd64 Scanner\n"
                                       << QByteArray("1.2.3") << plainArgs << QByteArray();
    // The :amd64 qualifier on the name does not stop the match.
    QTest::newRow("architecture qualifier") << QByteArray("Scanner") << debian
                                            << head + "ii  scanner-driver-kivora:amd64 1.2.3-4 amd64 Scanner\n"
                                            << QByteArray("1.2.3") << plainArgs << QByteArray();
    // The epoch before the colon is dropped too: 2:4.5.6-1 gives 4.5.6.
    QTest::newRow("epoch") << QByteArray("Scanner") << debian
                           << head + "ii  scanner-driver-kivora:amd64 2:4.5.6-1 amd64 Scanner\n"
                           << QByteArray("4.5.6") << plainArgs << QByteArray();
    // A longer name that begins with the wanted package comes first and must not be taken for it.
    QTest::newRow("longer name listed first")
        << QByteArray("Scanner") << debian
        << head + "ii  scanner-driver-kivora-extra 9.9 amd64 X\nii  scanner-driver-kivora 3.1 amd64 S\n"
        << QByteArray("3.1") << plainArgs << QByteArray();
    QTest::newRow("only configuration left") << QByteArray("Scanner") << debian
                                             << head + "rc  scanner-driver-kivora 1.2.3-4 amd64 Scanner\n"
                                             << QByteArray("0.0.0.0") << plainArgs << QByteArray();
    // A null listing makes the script exit with status 1 and print nothing. The result is still OK
    // with 0.0.0.0.
    QTest::newRow("not installed") << QByteArray("Scanner") << debian << QByteArray() << QByteArray("0.0.0.0")
                                   << plainArgs << QByteArray();
    // The lower-case name is not recognised, so dpkg is never run and no arguments are recorded.
    QTest::newRow("other application name") << QByteArray("scanner") << debian
                                            << head + "ii  scanner-driver-kivora 1.2.3 amd64 S\n"
                                            << QByteArray("0.0.0.0") << QStringList() << QByteArray();
    // When /etc/issue names this other system, a different package name is queried.
    QTest::newRow("Arvelin system") << QByteArray("Scanner") << QByteArray("Arvelin OS 3\n")
                                    << head + "ii  scanner-driver-kivora-arvelin 7.0.1 amd64 S\n"
                                    << QByteArray("7.0.1")
                                    << QStringList{"-l", "--", "scanner-driver-kivora-arvelin"} << QByteArray();
    // The settings value is surrounded by spaces and must be queried trimmed.
    QTest::newRow("Arvelin system, name in the settings")
        << QByteArray("Scanner") << QByteArray("Arvelin OS 3\n") << head + "ii  kv-arvelin-local 7.0.2 amd64 S\n"
        << QByteArray("7.0.2") << QStringList{"-l", "--", "kv-arvelin-local"}
        << QByteArray("[version]\narvelin_package = kv-arvelin-local \n");
    // The settings name takes effect only on that other system. Here the default package is still
    // queried.
    QTest::newRow("another system, Arvelin name in the settings")
        << QByteArray("Scanner") << debian << head + "ii  scanner-driver-kivora 3.1 amd64 S\n" << QByteArray("3.1")
        << plainArgs << QByteArray("[version]\narvelin_package=kv-arvelin-local\n");
}

void TestVersionApi::installedVersion() {
    QFETCH(QByteArray, app);
    QFETCH(QByteArray, issue);
    QFETCH(QByteArray, listing);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, ini);
    m_env.writeInstallIni(ini);
    // An empty interface map: only the issue file matters for this test.
    m_env.setMachine({}, issue);
    m_env.setDpkgOutput(listing);
    // Cleared so that dpkgArgs shows only this call's arguments, or none when dpkg is not run.
    m_env.clearDpkgArgs();
    char buffer[64];
    QCOMPARE(ZtVersion_GetCurrVersion(app.constData(), buffer, sizeof buffer), ZT_VERSION_OK);
    QCOMPARE(QByteArray(buffer), expected);
    QCOMPARE(m_env.dpkgArgs(), args);
}

void TestVersionApi::currVersionBuffer() {
    m_env.writeInstallIni("");
    m_env.setMachine({}, "Debian\n");
    // A bare package row without the header is enough for the version to be found.
    m_env.setDpkgOutput("ii  scanner-driver-kivora 10.2.3 amd64 S\n");
    char buffer[16];
    // The 'x' fill lets the checks below see whether a failed call wrote anything.
    memset(buffer, 'x', sizeof buffer);
    // "10.2.3" needs 7 bytes with its zero.
    QCOMPARE(ZtVersion_GetCurrVersion("Scanner", buffer, 6), ZT_VERSION_FAIL);
    // A buffer that is too small is not partly filled: all six bytes are still 'x'.
    QCOMPARE(QByteArray(buffer, 6), QByteArray(6, 'x'));
    // Exactly 7 bytes suffice: six characters plus the terminating zero.
    QCOMPARE(ZtVersion_GetCurrVersion("Scanner", buffer, 7), ZT_VERSION_OK);
    QCOMPARE(QByteArray(buffer), QByteArray("10.2.3"));
}

QTEST_GUILESS_MAIN(TestVersionApi)
#include "tst_version_api.moc"
