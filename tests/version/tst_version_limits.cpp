// What the version library accepts from a server, and how much: compressed
// answers to every kind of request, the length of version lists and answers,
// downloads bounded by the announced size and the installation's cap, a
// download from a silent server, the log of answers, and the package tool run
// without our descriptors.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "KvTestServer.h"
#include "VersionTestEnv.h"
#include "ZtVersion.h"

using MgrCall = std::function<ZtResult(ZtVersionMgr, const QString& folder)>;
Q_DECLARE_METATYPE(MgrCall)

namespace {

// A success body with code 1, reused for routes whose answer content does not matter.
const QJsonObject kOk{{"code", 1}};

QJsonObject gzipRoute(const QJsonObject& json) { return QJsonObject{{"gzip", true}, {"json", json}}; }

// A version list answer with success code 1 and the given entries as its data.
QJsonObject versionList(const QJsonArray& entries) {
    return QJsonObject{{"json", QJsonObject{{"code", 1}, {"data", entries}}}};
}

// Every line of the library's log files under the test's state folder.
QStringList logLines() {
    QStringList lines;
    QDirIterator it(QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")), {"*.log"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // Files that cannot be opened are skipped without failing the search.
        if (f.open(QIODevice::ReadOnly)) lines += QString::fromUtf8(f.readAll()).split('\n');
    }
    return lines;
}

}  // namespace

class TestVersionLimits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void compressedAnswers_data();
    void compressedAnswers();
    void versionListCapped();
    void downloadBounded_data();
    void downloadBounded();
    void silentDownloadGivesUp();
    void answerLoggedInPart();
    void packageToolGetsNoDescriptors();

private:
    QList<QJsonObject> requestsAfterSettings() const;

    VersionTestEnv m_env;
    QScopedPointer<KvTestServer> m_server;
    ZtVersionMgr m_mgr = nullptr;
    QByteArray m_package;
};

void TestVersionLimits::initTestCase() {
    QVERIFY(m_env.init());
    m_env.setDpkgOutput("ii  scanner-driver-kivora 2.5.1 amd64 Scanner\n");
    m_package.resize(1536 * 1024);  // more than a cap of 1 MiB
    // A fixed pattern, so the size and content checks after a download can compare byte for byte.
    for (int i = 0; i < m_package.size(); ++i) m_package[i] = char((i * 31) >> 2);
    QFile f(m_env.path("package.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(m_package);
}

void TestVersionLimits::init() {
    // A fresh server per case: a silent connection of one case stays open.
    m_server.reset(new KvTestServer(m_env.path(QString())));
    // An empty configuration, so no route from an earlier case is present when the server starts.
    m_server->setConfig(QJsonObject());
    QVERIFY(m_server->start());
    m_server->clearRequests();
    // Points the settings at this case's server. Cases that need other settings overwrite the file
    // afterwards.
    m_env.setServer(m_server->url());
}

void TestVersionLimits::cleanup() {
    if (m_mgr) ZtVersion_DestroyMgr(m_mgr);
    // Reset to null, so the next case's cleanup does not destroy the same manager twice.
    m_mgr = nullptr;
    m_server.reset();
}

QList<QJsonObject> TestVersionLimits::requestsAfterSettings() const {
    QList<QJsonObject> list = m_server->requests();
    // Only the first request is checked, and it is dropped only when it went to the settings path.
    if (!list.isEmpty() && list.first().value("path").toString() == "/api/ver/setting") list.removeFirst();
    return list;
}

void TestVersionLimits::compressedAnswers_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<MgrCall>("call");
    // Each row names the endpoint that its call must reach, checked through the server's request
    // log.
    QTest::newRow("install record") << "/api/recode" << MgrCall([](ZtVersionMgr m, const QString&) {
        return ZtVersion_PostInstallInfo(m, "Scanner", "1.0");
    });
    QTest::newRow("uninstall record") << "/api/recode" << MgrCall([](ZtVersionMgr m, const QString&) {
        return ZtVersion_PostUninstallInfo(m, "Scanner", "1.0");
    });
    QTest::newRow("feedback") << "/api/recode" << MgrCall([](ZtVersionMgr m, const QString&) {
        return ZtVersion_PostUserFeedback(m, "Scanner", "d", "it works", "me@example.org");
    });
    // The dump is written into the folder the test passes in, so the upload has a real file to
    // send.
    QTest::newRow("crash upload") << "/api/coollapse/upload" << MgrCall([](ZtVersionMgr m, const QString& dir) {
        const QString dump = dir + "/crash.dmp";
        QFile f(dump);
        if (f.open(QIODevice::WriteOnly)) f.write("trace");
        f.close();
        return ZtVersion_PostCrashInfo(m, "Scanner", "crash", dump.toUtf8().constData(), "0x1");
    });
    QTest::newRow("version list") << "/api/ver" << MgrCall([](ZtVersionMgr m, const QString&) {
        ZtVersionInfo* list = nullptr;
        uint32_t count = 0;
        const ZtResult r = ZtVersion_GetVersionList(m, "Scanner", &list, &count);
        // Released only on success. On failure no list was handed out.
        if (r == ZT_VERSION_OK) ZtVersion_ReleaseVersionList(list, count);
        return r;
    });
}

void TestVersionLimits::compressedAnswers() {
    QFETCH(QString, path);
    QFETCH(MgrCall, call);
    // Every answer of the server comes gzip-coded.
    m_server->setConfig(QJsonObject{
        {"routes",
         QJsonObject{{"/api/ver/setting",
                      gzipRoute(QJsonObject{
                          {"code", 1}, {"data", QJsonObject{{"collapse_switch", 1}, {"report_switch", 0}}}})},
                     {"/api/recode", gzipRoute(kOk)},
                     {"/api/coollapse/upload",
                      gzipRoute(QJsonObject{{"code", 1}, {"data", QJsonObject{{"url", "http://s/c.dmp"}}}})},
                     {"/api/ver", gzipRoute(QJsonObject{{"code", 1}, {"data", QJsonArray{QJsonObject{{"v", "2"}}}}})}}}});
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    ZtServerConfig config{};
    QCOMPARE(ZtVersion_GetServerConfig(m_mgr, &config), ZT_VERSION_OK);
    QCOMPARE(config.collapse_switch, 1u);  // the compressed settings answer was read
    // The sandbox root is the folder for any file a row writes.
    QCOMPARE(call(m_mgr, m_env.path(QString())), ZT_VERSION_OK);
    const QList<QJsonObject> requests = m_server->requests();
    QVERIFY(!requests.isEmpty());
    bool seen = false;
    for (const QJsonObject& request : requests) {
        seen = seen || request.value("path").toString() == path;
        // Checked on every request, the settings request included, so each kind of request must
        // offer both codings.
        const QString encodings = KvTestServer::header(request, "Accept-Encoding");
        QVERIFY2(encodings.contains("gzip") && encodings.contains("deflate"),
                 qPrintable(request.value("path").toString() + ": " + encodings));
    }
    // Confirms that the row's call reached its own endpoint, not only the settings one.
    QVERIFY(seen);
}

void TestVersionLimits::versionListCapped() {
    QJsonArray entries;
    // 5000 entries, more than the 4096 the list keeps.
    for (int i = 0; i < 5000; ++i) entries.append(QJsonObject{{"v", QString("1.0.%1").arg(i)}});
    m_server->setRoute("/api/ver", versionList(entries));
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    ZtVersionInfo* list = nullptr;
    uint32_t count = 0;
    QCOMPARE(ZtVersion_GetVersionList(m_mgr, "Scanner", &list, &count), ZT_VERSION_OK);
    // The first entries, in the server's order; the rest is dropped.
    QCOMPARE(count, 4096u);
    QCOMPARE(QByteArray(list[0].version), QByteArray("1.0.0"));
    // 4096 entries cover 1.0.0 through 1.0.4095, so the first one dropped is 1.0.4096.
    QCOMPARE(QByteArray(list[4095].version), QByteArray("1.0.4095"));
    QCOMPARE(ZtVersion_ReleaseVersionList(list, count), ZT_VERSION_OK);

    // An answer of a few MiB is not read at all, whatever it holds.
    QByteArray big = "{\"code\":1,\"data\":[";
    while (big.size() < 3 * 1024 * 1024) big += "{},";
    big += "{\"v\":\"1\"}]}";
    QFile f(m_env.path("big-answer.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(big);
    f.close();
    m_server->setRoute("/api/ver", QJsonObject{{"file", f.fileName()}});
    // The same manager is reused, so the failure comes from the answer alone.
    QCOMPARE(ZtVersion_GetVersionList(m_mgr, "Scanner", &list, &count), ZT_VERSION_FAIL);
}

void TestVersionLimits::downloadBounded_data() {
    QTest::addColumn<QJsonObject>("route");
    QTest::addColumn<qint64>("announced");  // -1: the address is not in the list
    QTest::addColumn<QByteArray>("capMb");  // [version] max_download_mb, empty: not set
    QTest::addColumn<uint>("result");
    const QJsonObject plain{{"file", m_env.path("package.bin")}};
    // Without a length up front: only counting what arrives can stop it.
    QJsonArray pieces;
    // Eight pieces of 32 KiB make 256 KiB, twice the 128 KiB announced in the row that uses them.
    for (int i = 0; i < 8; ++i) pieces.append(QString(32 * 1024, QChar('a' + i)));
    const QJsonObject chunked{{"chunks", pieces}};
    // Equal to the package size, so an announcement of size - 1 is short by exactly one byte.
    const qint64 size = 1536 * 1024;
    const uint ok = ZT_VERSION_OK;
    QTest::newRow("announced size") << plain << size << QByteArray() << ok;
    QTest::newRow("announced size, compressed")
        << QJsonObject{{"file", m_env.path("package.bin")}, {"gzip", true}} << size << QByteArray() << ok;
    // One byte fewer announced than sent: 1572863 against the 1572864 that arrive.
    QTest::newRow("longer than announced") << plain << size - 1 << QByteArray() << ZT_VERSION_SIZE_DIFFERS;
    QTest::newRow("longer than announced, no length")
        << chunked << qint64(128 * 1024) << QByteArray() << ZT_VERSION_SIZE_DIFFERS;
    // 0 writes no size field into the entry, so nothing is announced.
    QTest::newRow("size not announced") << plain << qint64(0) << QByteArray() << ok;
    // -1 puts the address with ?other into the list, so the download address matches no entry.
    QTest::newRow("not in the list") << plain << qint64(-1) << QByteArray() << ok;
    // A cap of 1 means 1 MiB. The 1.5 MiB package exceeds it even without an announced size.
    QTest::newRow("over the installation's cap") << plain << qint64(-1) << QByteArray("1") << ZT_VERSION_TOO_LARGE;
    QTest::newRow("announced, but over the cap") << plain << size << QByteArray("1") << ZT_VERSION_TOO_LARGE;
    QTest::newRow("under the installation's cap") << plain << size << QByteArray("2") << ok;
    // -1 is not used as a cap. The row expects the default limit, which the 1.5 MiB package fits
    // within.
    QTest::newRow("unreadable cap: the default") << plain << qint64(-1) << QByteArray("-1") << ok;
}

void TestVersionLimits::downloadBounded() {
    QFETCH(QJsonObject, route);
    QFETCH(qint64, announced);
    QFETCH(QByteArray, capMb);
    QFETCH(uint, result);
    const bool complete = result == ZT_VERSION_OK;
    m_server->setRoute("/pkg.deb", route);
    const QString url = m_server->url() + "/pkg.deb";
    QJsonObject entry{{"v", "3.0"}, {"full", announced < 0 ? url + "?other" : url}};
    if (announced > 0) entry.insert("size", QString::number(announced));
    m_server->setRoute("/api/ver", versionList(QJsonArray{entry}));
    // Rewritten per row, so the cap line appears only when the row gives one.
    m_env.writeInstallIni("[version]\nserver=" + m_server->url().toUtf8() + "\n" +
                          (capMb.isEmpty() ? QByteArray() : "max_download_mb=" + capMb + "\n"));
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    ZtVersionInfo* list = nullptr;
    uint32_t count = 0;
    // The list is fetched before the download. The size results in the rows depend on the entry it
    // returns.
    QCOMPARE(ZtVersion_GetVersionList(m_mgr, "Scanner", &list, &count), ZT_VERSION_OK);
    ZtVersion_ReleaseVersionList(list, count);
    const QString target = m_env.path("bounded.deb");
    // Removed first, so the existence check below reflects only this call.
    QFile::remove(target);
    const ZtResult r =
        ZtVersion_HttpDownload(m_mgr, url.toUtf8().constData(), target.toUtf8().constData(), nullptr, nullptr);
    QCOMPARE(r, result);
    // A failed or refused download leaves no file behind.
    QCOMPARE(QFile::exists(target), complete);
    if (complete && route.contains("file")) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == m_package);  // decoded when it came compressed
    }
}

void TestVersionLimits::silentDownloadGivesUp() {
    // The server accepts the connection and never answers (it would keep
    // still for two minutes); nothing aborts from outside.
    m_server->setRoute("/silent.deb", QJsonObject{{"silent", true}});
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    const QString target = m_env.path("silent.deb");
    QElapsedTimer timer;
    timer.start();
    // No progress callback, so only the library's own stall handling can end the transfer.
    QCOMPARE(ZtVersion_HttpDownload(m_mgr, (m_server->url() + "/silent.deb").toUtf8().constData(),
                                    target.toUtf8().constData(), nullptr, nullptr),
             ZT_VERSION_STALLED);
    // Ten seconds without data end it; the bound only tells that from the
    // server's two minutes and from a longer stall limit.
    QVERIFY2(timer.elapsed() < 14000, qPrintable(QString::number(timer.elapsed())));
    // The partial target is removed after the stall as well.
    QVERIFY(!QFile::exists(target));
}

void TestVersionLimits::answerLoggedInPart() {
    // 200 KiB of padding, far beyond the 5000-character bound checked below.
    const QString pad(200 * 1024, QChar('p'));
    m_server->setRoute("/api/recode", QJsonObject{{"json", QJsonObject{{"code", 1}, {"pad", pad}}}});
    QCOMPARE(ZtVersion_CreateMgr(&m_mgr), ZT_VERSION_OK);
    QCOMPARE(ZtVersion_PostUserFeedback(m_mgr, "Scanner", "d", "logged", "me"), ZT_VERSION_OK);
    QString line;
    for (const QString& l : logLines())
        if (l.contains("str_json=") && l.contains("ppp")) line = l;
    QVERIFY2(!line.isEmpty(), "the answer was not logged");
    // The head of the answer, a mark that it goes on, and no more.
    QVERIFY(line.contains("str_json={\"code\""));
    QVERIFY(line.endsWith("[...]"));
    QVERIFY2(line.size() < 5000, qPrintable(QString::number(line.size())));
}

void TestVersionLimits::packageToolGetsNoDescriptors() {
    // A descriptor the calling program left open across exec.
    const QString marker = m_env.path("leak-marker");
    const int fd = ::open(marker.toUtf8().constData(), O_CREAT | O_WRONLY, 0600);
    // Above 2, so it is not one of the three standard streams.
    QVERIFY(fd > 2);
    // The stand-in package tool lists its open descriptors, then the listing.
    const QString dpkg = m_env.path("bin/dpkg");
    const QString fds = m_env.path("dpkg-fds");
    QFile script(dpkg);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // $$ is the shell's own process, so /proc/$$/fd lists what the fake dpkg inherited, with each
    // entry's target path. The echo line then supplies the listing.
    script.write("#!/bin/sh\nls -l /proc/$$/fd > '" + fds.toUtf8() +
                 "'\necho 'ii  scanner-driver-kivora 4.2 amd64 S'\n");
    script.close();
    char buffer[32];
    const ZtResult r = ZtVersion_GetCurrVersion("Scanner", buffer, sizeof buffer);
    ::close(fd);
    QCOMPARE(r, ZT_VERSION_OK);
    QCOMPARE(QByteArray(buffer), QByteArray("4.2"));
    QFile listing(fds);
    QVERIFY(listing.open(QIODevice::ReadOnly));
    const QByteArray open = listing.readAll();
    // An empty listing would mean the script never ran, so emptiness fails as well.
    QVERIFY2(!open.isEmpty() && !open.contains("leak-marker"), open.constData());
    QVERIFY(m_env.init());  // the usual stand-in package tool again
}

QTEST_GUILESS_MAIN(TestVersionLimits)
#include "tst_version_limits.moc"
