// The library that ships describes the machine it runs on and trusts only the
// system's certificate authorities: the fixture folder and the test
// authority that the tests' own build of the library reads are ignored.
#include <QJsonObject>
#include <QUrlQuery>
#include <QThread>
#include <QtTest>

#include "KvTestServer.h"
#include "TerminalCapture.h"
#include "VersionTestEnv.h"
#include "ZtVersion.h"

class TestVersionRelease : public QObject {
    Q_OBJECT

private slots:
    void fixtureMachineIgnored();
    void testAuthorityIgnored();
};

void TestVersionRelease::fixtureMachineIgnored() {
    VersionTestEnv env;
    QVERIFY(env.init());  // points KIVORA_VERSION_SYSROOT at a fixture folder
    env.setMachine({{"fx0", "fe:ed:fa:ce:00:01\n"}}, "FixtureOS 1\n");
    KvTestServer server(env.path(QString()));
    QVERIFY(server.start());
    env.setServer(server.url());
    ZtVersionMgr mgr = nullptr;
    QCOMPARE(ZtVersion_CreateMgr(&mgr), ZT_VERSION_OK);
    server.clearRequests();
    QCOMPARE(ZtVersion_PostInstallInfo(mgr, "Scanner", "1.0"), ZT_VERSION_OK);
    ZtVersion_DestroyMgr(mgr);
    QCOMPARE(server.requests().size(), 1);
    const QJsonObject request = server.requests().first();
    QVERIFY(!KvTestServer::jsonValue(request, "sys").toString().isEmpty());
    QVERIFY(KvTestServer::jsonValue(request, "sys").toString() != "FixtureOS");
    QVERIFY(KvTestServer::jsonValue(request, "mac").toString() != "fe-ed-fa-ce-00-01");
}

void TestVersionRelease::testAuthorityIgnored() {
    VersionTestEnv env;
    QVERIFY(env.init());
    KvTestServer server(env.path(QString()));
    QVERIFY(server.useTestCertificates(env.path(QString())));
    QVERIFY(server.start());
    env.setServer(server.url());
    qputenv("KIVORA_VERSION_TEST_CA", env.path("ca.pem").toUtf8());
    ZtVersionMgr mgr = nullptr;
    QCOMPARE(ZtVersion_CreateMgr(&mgr), ZT_VERSION_OK);
    ZtResult got = ZT_VERSION_OK;
    QStringList said;
    // The shipped library keeps its 2 s connect bound, which a starved test
    // machine can overrun while it loads the system's authorities: such a
    // try says nothing about the certificate, and another is made after a
    // pause (a few, so that a refusal for any other reason still fails).
    for (int attempt = 1; attempt <= 5; ++attempt) {
        ZtVersionInfo* list = nullptr;
        uint32_t count = 0;
        kvtest::TerminalCapture capture;
        got = ZtVersion_GetVersionList(mgr, "Scanner", &list, &count);
        said = capture.finish();
        if (list) ZtVersion_ReleaseVersionList(list, count);
        if (said.filter("Timeout was reached").isEmpty()) break;
        qWarning("attempt %d ran out of time before the handshake ended", attempt);
        QThread::sleep(2);
    }
    ZtVersion_DestroyMgr(mgr);
    qunsetenv("KIVORA_VERSION_TEST_CA");
    QCOMPARE(got, ZT_VERSION_FAIL);
    // Refused for the certificate, not for a server too slow to answer.
    QVERIFY2(!said.isEmpty() && said.filter("SSL peer certificate").size() == said.size(), qPrintable(said.join('\n')));
    QCOMPARE(server.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestVersionRelease)
#include "tst_version_release.moc"
