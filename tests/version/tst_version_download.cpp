// Package downloads through the version library against the stand-in server:
// progress, aborting, failure statuses, refused addresses and unwritable paths.
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "KvTestServer.h"
#include "VersionTestEnv.h"
#include "ZtVersion.h"

namespace {

// Shared between a test and recordProgress through the callback's opaque parameter. It logs every
// call and says when to abort.
struct ProgressLog {
    QList<QPair<quint64, quint64>> calls;  // (total, now)
    int abortAtCall = -1;                  // abort on this call (0 = first)
    quint64 abortAfterBytes = 0;           // abort once this much arrived (0 = never)
};

// Returns 1 to abort the transfer and 0 to continue. With abortAtCall at 0 the first call already
// returns 1, because calls.size() is 1 once the first call is appended.
int32_t recordProgress(uint64_t total, uint64_t now, ZtPointer param) {
    auto* log = static_cast<ProgressLog*>(param);
    log->calls.append({total, now});
    if (log->abortAtCall >= 0 && log->calls.size() > log->abortAtCall) return 1;
    // A threshold of 1 aborts at the first call that reports any received data. 0 disables this
    // check.
    if (log->abortAfterBytes && now >= log->abortAfterBytes) return 1;
    return 0;
}

}  // namespace

class TestVersionDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void download_data();
    void download();
    void progressReported();

private:
    VersionTestEnv m_env;
    QScopedPointer<KvTestServer> m_server;
    QByteArray m_package;
    ZtVersionMgr m_mgr = nullptr;
};

void TestVersionDownload::initTestCase() {
    QVERIFY(m_env.init());
    m_server.reset(new KvTestServer(m_env.path(QString())));
    QVERIFY(m_server->start());
    // Large enough to arrive in many pieces.
    m_package.resize(3 * 1024 * 1024);
    // A fixed non-uniform pattern, so a wrong or shifted byte in the download fails the
    // comparison.
    for (int i = 0; i < m_package.size(); ++i) m_package[i] = char((unsigned(i) * 7919u) >> 3);
    QFile f(m_env.path("package.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(m_package);
    f.close();
    // The routes are one good file, a 404, a 500, and a 302 that points back to the good file. The
    // download rows use them.
    m_server->setConfig(QJsonObject{
        {"routes",
         QJsonObject{
             {"/ok.deb", QJsonObject{{"file", m_env.path("package.bin")}}},
             {"/missing.deb", QJsonObject{{"status", 404}, {"text", "<html>Not Found</html>"}}},
             {"/broken.deb", QJsonObject{{"status", 500}, {"text", "Internal error"}}},
             {"/moved.deb", QJsonObject{{"status", 302},
                                         {"headers", QJsonObject{{"Location", "/ok.deb"}}},
                                         {"text", "moved"}}},
         }}});
    // Written before the manager is created. This single manager serves every test in the class.
    m_env.setServer(m_server->url());
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
}

void TestVersionDownload::cleanupTestCase() {
    // Guarded because the manager stays null when creation failed in initTestCase.
    if (m_mgr) ZtVersion_DestroyMgr(m_mgr);
    m_server.reset();
}

void TestVersionDownload::download_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("target");  // relative to a fresh folder
    QTest::addColumn<int>("abortAtCall");
    QTest::addColumn<bool>("existingFile");
    QTest::addColumn<uint>("result");
    // %1, %2 and %3 are placeholders that download() replaces with the server address, the local
    // package path and an address where nothing listens.
    QTest::newRow("complete") << "%1/ok.deb" << "p.deb" << -1 << false << ZT_VERSION_OK;
    QTest::newRow("complete replaces an old file") << "%1/ok.deb" << "p.deb" << -1 << true << ZT_VERSION_OK;
    QTest::newRow("aborted at first call") << "%1/ok.deb" << "p.deb" << 0 << false << ZT_VERSION_FAIL;
    QTest::newRow("not found") << "%1/missing.deb" << "p.deb" << -1 << false << ZT_VERSION_HTTP_STATUS;
    QTest::newRow("server error") << "%1/broken.deb" << "p.deb" << -1 << false << ZT_VERSION_HTTP_STATUS;
    // Expected to end with HTTP_STATUS even though the redirect target exists, so the 302 itself
    // is reported.
    QTest::newRow("redirect not followed") << "%1/moved.deb" << "p.deb" << -1 << false << ZT_VERSION_HTTP_STATUS;
    QTest::newRow("local file address refused") << "file://%2" << "p.deb" << -1 << false << ZT_VERSION_NOT_SENT;
    QTest::newRow("other scheme refused") << "ftp://127.0.0.1/x.deb" << "p.deb" << -1 << false << ZT_VERSION_NOT_SENT;
    QTest::newRow("nothing listening") << "%3/ok.deb" << "p.deb" << -1 << false << ZT_VERSION_UNREACHABLE;
    // The no/such folders do not exist under the fresh folder, so writing the target fails.
    QTest::newRow("folder missing") << "%1/ok.deb" << "no/such/p.deb" << -1 << false << ZT_VERSION_WRITE_FAILED;
}

void TestVersionDownload::download() {
    QFETCH(QString, url);
    QFETCH(QString, target);
    QFETCH(int, abortAtCall);
    QFETCH(bool, existingFile);
    QFETCH(uint, result);
    // A fresh folder per row, so the listing below sees only what this download left behind.
    QTemporaryDir folder(m_env.path("dl-XXXXXX"));
    QVERIFY(folder.isValid());
    const QString path = folder.path() + "/" + target;
    if (existingFile) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older package");
    }
    url.replace("%1", m_server->url())
        .replace("%2", m_env.path("package.bin"))
        .replace("%3", QString("http://127.0.0.1:%1").arg(KvTestServer::unusedPort()));
    ProgressLog log;
    log.abortAtCall = abortAtCall;
    const ZtResult got = ZtVersion_HttpDownload(m_mgr, url.toUtf8().constData(), path.toUtf8().constData(),
                                                recordProgress, &log);
    QCOMPARE(got, result);
    // Hidden files count too, so a leftover temporary or partial file would appear here.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    if (result == ZT_VERSION_OK) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == m_package);
        QCOMPARE(left, QStringList{QFileInfo(path).fileName()});
    } else {
        // A failed download leaves nothing behind, not even a partial file;
        // a file that was there before stays as it was.
        QCOMPARE(left, existingFile ? QStringList{QFileInfo(path).fileName()} : QStringList());
    }
}

void TestVersionDownload::progressReported() {
    const QString path = m_env.path("progress.deb");
    ProgressLog log;
    // The query string must reach the server unchanged, as the request checks below confirm.
    const QByteArray url = (m_server->url() + "/ok.deb?v=2").toUtf8();
    // Earlier requests are cleared, so this download should be the only one recorded.
    m_server->clearRequests();
    QCOMPARE(ZtVersion_HttpDownload(m_mgr, url.constData(), path.toUtf8().constData(), recordProgress, &log),
             ZT_VERSION_OK);
    // A plain GET of the address as given, without the service's header lines.
    QCOMPARE(m_server->requests().size(), 1);
    const QJsonObject request = m_server->requests().first();
    QCOMPARE(request.value("method").toString(), QString("GET"));
    QCOMPARE(request.value("path").toString(), QString("/ok.deb"));
    QCOMPARE(request.value("query").toString(), QString("v=2"));
    QStringList headerNames;
    for (const QJsonValue& h : request.value("headers").toArray()) headerNames << h.toArray().at(0).toString();
    QCOMPARE(headerNames, (QStringList{"Host", "Accept", "Accept-Encoding"}));
    QVERIFY(!log.calls.isEmpty());
    quint64 previous = 0;
    for (const auto& call : log.calls) {
        QVERIFY(call.second >= previous);
        // The total is either 0, while still unknown, or the full package size.
        QVERIFY(call.first == 0 || call.first == quint64(m_package.size()));
        previous = call.second;
    }
    // The last call reports the whole package as both the total and the amount received.
    QCOMPARE(log.calls.last(), qMakePair(quint64(m_package.size()), quint64(m_package.size())));

    // Aborting midway fails and removes what had arrived.
    ProgressLog midway;
    // A threshold of 1 byte aborts as soon as any data is reported.
    midway.abortAfterBytes = 1;
    // Removed first, so the check after the call shows that the library deleted its partial file,
    // not that no file ever existed.
    QFile::remove(path);
    QCOMPARE(ZtVersion_HttpDownload(m_mgr, url.constData(), path.toUtf8().constData(), recordProgress, &midway),
             ZT_VERSION_FAIL);
    QVERIFY(!QFile::exists(path));

    // No callback: the transfer just runs.
    QCOMPARE(ZtVersion_HttpDownload(m_mgr, url.constData(), path.toUtf8().constData(), nullptr, nullptr),
             ZT_VERSION_OK);
    // Only the size is checked here; the contents were compared in download().
    QCOMPARE(QFileInfo(path).size(), qint64(m_package.size()));
}

QTEST_GUILESS_MAIN(TestVersionDownload)
#include "tst_version_download.moc"
