// The version service over https: the server's certificate is checked (a
// local stand-in whose certificate a test authority signed, the authority
// given to the tests' build of the library), and nothing is read from a
// server whose certificate cannot be checked or that sends us elsewhere.
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "KvTestServer.h"
#include "TerminalCapture.h"
#include "VersionTestEnv.h"
#include "ZtVersion.h"

class TestVersionTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void versionList_data();
    void versionList();
    void download();
    void feedback();

private:
    VersionTestEnv m_env;
    std::unique_ptr<KvTestServer> m_server;
};

void TestVersionTls::initTestCase() {
    QVERIFY(m_env.init());
    // These tests are about what a handshake ends with: a starved machine
    // may take longer over it than the library's own connect bound.
    qputenv("KIVORA_VERSION_TEST_MIN_BOUND_MS", "60000");
    m_server = std::make_unique<KvTestServer>(m_env.path(QString()));
    QVERIFY(m_server->useTestCertificates(m_env.path(QString())));
    QVERIFY(m_server->start());
    QVERIFY(m_server->url().startsWith("https://127.0.0.1:"));
}

void TestVersionTls::versionList_data() {
    QTest::addColumn<QString>("authority"); // "test", "none" (the system's), "other"
    QTest::addColumn<QString>("host");      // how the address names the server
    QTest::addColumn<bool>("redirect");     // the list's address answers with a redirection
    QTest::addColumn<bool>("read");
    QTest::newRow("certificate checked against the test authority") << "test" << "127.0.0.1" << false << true;
    QTest::newRow("name in the certificate") << "test" << "localhost" << false << true;
    QTest::newRow("unknown authority") << "none" << "127.0.0.1" << false << false;
    QTest::newRow("another authority") << "other" << "127.0.0.1" << false << false;
    QTest::newRow("redirection not followed") << "test" << "127.0.0.1" << true << false;
}

void TestVersionTls::versionList() {
    QFETCH(QString, authority);
    QFETCH(QString, host);
    QFETCH(bool, redirect);
    QFETCH(bool, read);
    if (authority == "test") {
        qputenv("KIVORA_VERSION_TEST_CA", m_env.path("ca.pem").toUtf8());
    } else if (authority == "other") {
        QDir().mkpath(m_env.path("other"));
        QVERIFY(KvTestServer::makeTestCertificates(m_env.path("other")));
        qputenv("KIVORA_VERSION_TEST_CA", m_env.path("other/ca.pem").toUtf8());
    } else {
        qunsetenv("KIVORA_VERSION_TEST_CA");
    }
    const QJsonArray list{QJsonObject{{"v", "9.9.9"}, {"full", m_server->url() + "/files/p.deb"}, {"md5", "x"}}};
    m_server->setRoute("/api/ver", redirect ? QJsonObject{{"status", 302},
                                                          {"headers", QJsonObject{{"Location", "/elsewhere"}}},
                                                          {"json", QJsonObject{{"code", 0}}}}
                                            : QJsonObject{{"json", QJsonObject{{"code", 1}, {"data", list}}}});
    m_server->setRoute("/elsewhere", QJsonObject{{"json", QJsonObject{{"code", 1}, {"data", list}}}});
    m_env.setServer(QStringLiteral("https://%1:%2").arg(host).arg(m_server->port()));
    m_server->clearRequests();

    ZtVersionMgr mgr = nullptr;
    QCOMPARE(ZtVersion_CreateMgr(&mgr), ZT_VERSION_OK);
    ZtVersionInfo* versions = nullptr;
    uint32_t count = 0;
    kvtest::TerminalCapture capture;
    const ZtResult got = ZtVersion_GetVersionList(mgr, "Scanner", &versions, &count);
    const QStringList said = capture.finish();
    QCOMPARE(got, read ? ZT_VERSION_OK : ZT_VERSION_FAIL);
    // Refused for the certificate, not for a server too slow to answer.
    if (authority != "test")
        QVERIFY2(!said.isEmpty() && said.filter("SSL peer certificate").size() == said.size(), qPrintable(said.join('\n')));
    QCOMPARE(count, read ? 1u : 0u);
    if (versions) ZtVersion_ReleaseVersionList(versions, count);
    ZtVersion_DestroyMgr(mgr);
    int listed = 0, elsewhere = 0;
    for (const QJsonObject& r : m_server->requests()) {
        listed += r.value("path").toString() == "/api/ver";
        elsewhere += r.value("path").toString() == "/elsewhere";
    }
    // A certificate that cannot be checked ends the exchange before any request.
    QCOMPARE(listed, authority == "test" ? 1 : 0);
    QCOMPARE(elsewhere, 0);
    qunsetenv("KIVORA_VERSION_TEST_CA");
}

void TestVersionTls::download() {
    const QByteArray package = QByteArray("package over https\n").repeated(500);
    QFile file(m_env.path("p.deb"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(package);
    file.close();
    m_server->setRoute("/files/p.deb", QJsonObject{{"file", file.fileName()}});
    m_env.setServer(m_server->url());
    ZtVersionMgr mgr = nullptr;
    QCOMPARE(ZtVersion_CreateMgr(&mgr), ZT_VERSION_OK);
    const QByteArray url = (m_server->url() + "/files/p.deb").toUtf8();
    const QByteArray target = m_env.path("got.deb").toUtf8();
    QCOMPARE(ZtVersion_HttpDownload(mgr, url.constData(), target.constData(), nullptr, nullptr),
             ZT_VERSION_UNTRUSTED);
    QVERIFY(!QFile::exists(m_env.path("got.deb")));
    qputenv("KIVORA_VERSION_TEST_CA", m_env.path("ca.pem").toUtf8());
    QCOMPARE(ZtVersion_HttpDownload(mgr, url.constData(), target.constData(), nullptr, nullptr), ZT_VERSION_OK);
    qunsetenv("KIVORA_VERSION_TEST_CA");
    ZtVersion_DestroyMgr(mgr);
    QFile got(m_env.path("got.deb"));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.readAll(), package);
}

// A feedback record sent to a server whose certificate is not trusted says
// so, instead of that the server did not answer.
void TestVersionTls::feedback() {
    m_server->setRoute("/api/recode", QJsonObject{{"json", QJsonObject{{"code", 1}}}});
    m_env.setServer(m_server->url());
    ZtVersionMgr mgr = nullptr;
    QCOMPARE(ZtVersion_CreateMgr(&mgr), ZT_VERSION_OK);
    QCOMPARE(ZtVersion_PostUserFeedback(mgr, "Scanner", "d", "c", "e"), ZT_VERSION_UNTRUSTED);
    qputenv("KIVORA_VERSION_TEST_CA", m_env.path("ca.pem").toUtf8());
    QCOMPARE(ZtVersion_PostUserFeedback(mgr, "Scanner", "d", "c", "e"), ZT_VERSION_OK);
    qunsetenv("KIVORA_VERSION_TEST_CA");
    ZtVersion_DestroyMgr(mgr);
}

QTEST_GUILESS_MAIN(TestVersionTls)
#include "tst_version_tls.moc"
