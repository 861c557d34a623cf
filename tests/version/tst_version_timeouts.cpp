// A server that accepts connections and never answers must not hold the
// caller for long: creation (which the application does while starting),
// records, version lists, crash uploads, destroying a handle with reports
// still queued, and stalled downloads all give up within their bounds.
//
// The stand-in keeps a silent connection open for two minutes, so each limit
// below only tells a bounded wait from an unbounded one; it is no speed target.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QtTest>

#include "KvTestServer.h"
#include "VersionTestEnv.h"
#include "ZtVersion.h"

namespace {

QJsonObject settings(int collapse, int report, int device) {
    return QJsonObject{{"json", QJsonObject{{"code", 1},
                                            {"data", QJsonObject{{"collapse_switch", collapse},
                                                                 {"report_switch", report},
                                                                 {"device_info_switch", device}}}}}};
}

const QJsonObject kSilent{{"silent", true}};

int32_t abortAfterThreeCalls(uint64_t, uint64_t, ZtPointer param) {
    return ++*static_cast<int*>(param) >= 3 ? 1 : 0;
}

}  // namespace

class TestVersionTimeouts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void createOnSilentServer();
    void requestsOnSilentServer();
    void destroyWithReportsQueued();
    void stalledDownload();
    void silentDownloadAborted();

private:
    VersionTestEnv m_env;
    QScopedPointer<KvTestServer> m_server;
    ZtVersionMgr m_mgr = nullptr;
};

void TestVersionTimeouts::initTestCase() { QVERIFY(m_env.init()); }

void TestVersionTimeouts::init() {
    // A fresh server per case: silent connections of the last case stay open.
    m_server.reset(new KvTestServer(m_env.path(QString())));
    m_server->setConfig(QJsonObject());
    QVERIFY(m_server->start());
    m_server->clearRequests();
    m_env.setServer(m_server->url());
}

void TestVersionTimeouts::cleanup() {
    if (m_mgr) ZtVersion_DestroyMgr(m_mgr);
    m_mgr = nullptr;
    m_server.reset();
}

void TestVersionTimeouts::createOnSilentServer() {
    m_server->setSilent(true);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_server->requests().size(), 1);
    ZtServerConfig config{1, 1, 1};
    QCOMPARE(ZtVersion_GetServerConfig(m_mgr, &config), ZT_VERSION_OK);
    QCOMPARE(config.collapse_switch + config.report_switch + config.device_info_switch, 0u);
}

void TestVersionTimeouts::requestsOnSilentServer() {
    m_server->setConfig(QJsonObject{{"routes", QJsonObject{{"/api/ver/setting", settings(1, 0, 0)},
                                                           {"/api/recode", kSilent},
                                                           {"/api/ver", kSilent},
                                                           {"/api/coollapse/upload", kSilent}}}});
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    const QString dump = m_env.path("c.dmp");
    QFile f(dump);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("trace");
    f.close();
    ZtVersionInfo* list = nullptr;
    uint32_t count = 0;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ZtVersion_PostUserFeedback(m_mgr, "Scanner", "d", "slow", "me"), ZT_VERSION_UNREACHABLE); // no answer
    QCOMPARE(ZtVersion_GetVersionList(m_mgr, "Scanner", &list, &count), ZT_VERSION_FAIL);
    QCOMPARE(ZtVersion_PostCrashInfo(m_mgr, "Scanner", "crash", dump.toUtf8().constData(), "0x1"),
             ZT_VERSION_FAIL);
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_server->requests().size(), 4);  // settings, then one each
}

void TestVersionTimeouts::destroyWithReportsQueued() {
    m_server->setConfig(QJsonObject{{"routes", QJsonObject{{"/api/ver/setting", settings(0, 1, 1)},
                                                           {"/api/bhs", kSilent},
                                                           {"/api/behaviors", kSilent}}}});
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(ZtVersion_PostDeviceCloseInfo(m_mgr, "KV", "SN1", "", "fw"), ZT_VERSION_OK);
        QCOMPARE(ZtVersion_PostUserCloseInfo(m_mgr, "Scanner"), ZT_VERSION_OK);
    }
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ZtVersion_DestroyMgr(m_mgr), ZT_VERSION_OK);
    m_mgr = nullptr;
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    // Reports that could not be sent in time were dropped, not all tried one by one.
    QVERIFY(m_server->requests().size() < 41);
}

void TestVersionTimeouts::stalledDownload() {
    m_server->setRoute("/stall.deb", QJsonObject{{"text", QString(4096, 'x')}, {"stall_after", 100}});
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    const QString path = m_env.path("stalled.deb");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ZtVersion_HttpDownload(m_mgr, (m_server->url() + "/stall.deb").toUtf8().constData(),
                                    path.toUtf8().constData(), nullptr, nullptr),
             ZT_VERSION_STALLED);
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!QFile::exists(path));
}

void TestVersionTimeouts::silentDownloadAborted() {
    m_server->setRoute("/silent.deb", kSilent);
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    // The progress callback keeps being called while nothing arrives, so the
    // user's stop button works on a silent server too.
    int calls = 0;
    const QString path = m_env.path("silent.deb");
    QCOMPARE(ZtVersion_HttpDownload(m_mgr, (m_server->url() + "/silent.deb").toUtf8().constData(),
                                    path.toUtf8().constData(), abortAfterThreeCalls, &calls),
             ZT_VERSION_FAIL);
    QCOMPARE(calls, 3);
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestVersionTimeouts)
#include "tst_version_timeouts.moc"
