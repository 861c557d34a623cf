// The version library against the stand-in update server: what every call
// puts on the wire, how answers are read, how the server's switches gate the
// reports, the crash upload and the machine identity in records.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

#include <sys/utsname.h>

#include <functional>

#include "KvTestServer.h"
#include "VersionTestEnv.h"
#include "ZtVersion.h"

using MgrCall = std::function<ZtResult(ZtVersionMgr)>;
// Registering the std::function type lets QTest::addColumn and QFETCH carry a call against the
// handle as a data column, so each wireFormat row names the library function it exercises.
Q_DECLARE_METATYPE(MgrCall)
using Interfaces = QMap<QString, QByteArray>;
// Interfaces maps each interface name to the bytes handed to VersionTestEnv::setMachine for it,
// and registering the map lets machineIdentity_data pass a whole set of interfaces as one row.
Q_DECLARE_METATYPE(Interfaces)

namespace {

// route wraps a value under the "json" key, the answer form the tests give KvTestServer::setRoute
// for a JSON body; route({"code":1}) gives {"json":{"code":1}}.
QJsonObject route(const QJsonValue& json) { return QJsonObject{{"json", json}}; }

// Builds the settings answer with code 1 and the switches in the order collapse, report, device,
// the same order the switches column of settingsAnswer_data uses; settingsRoute(0, 1, 1) turns off
// only the crash switch.
QJsonObject settingsRoute(int collapse, int report, int device) {
    return route(QJsonObject{{"code", 1},
                             {"data", QJsonObject{{"collapse_switch", collapse},
                                                  {"report_switch", report},
                                                  {"device_info_switch", device}}}});
}

// The expected cpu value is the machine field of uname, read the same way here, so the comparisons
// hold on whatever architecture the tests run on.
QString machineArch() {
    utsname names;
    uname(&names);
    return QString::fromLatin1(names.machine);
}

// QByteArray::toHex gives lower-case digits; machineIdentity compares localid with the digest of
// all expected MAC texts joined with no separator.
QString md5Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Compared as a whole ordered list with the body's keys, so an added, missing or reordered member
// in a device report fails wireFormat.
const QStringList kDeviceKeys = {"name", "sn", "type", "fw", "start", "close", "scan", "clean", "count", "pages"};
// The key list expected for the usage reports sent to /api/behaviors.
const QStringList kUsageKeys = {"mac", "localid", "v", "sys", "cpu", "oem", "app_name",
                                "power_on", "power_off", "login", "logout"};
// The key list of every /api/recode record; feedback appends contact and content, a crash record
// appends crashaddress and crash_data.
const QStringList kRecordKeys = {"type", "mac", "localid", "v", "desc", "sys", "cpu", "oem", "app"};

}  // namespace

class TestVersionWire : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void wireFormat_data();
    void wireFormat();
    void settingsAnswer_data();
    void settingsAnswer();
    void versionListAnswer_data();
    void versionListAnswer();
    void versionListEntries();
    void queryValuesEncoded();
    void serverAddress_data();
    void serverAddress();
    void switchGating_data();
    void switchGating();
    void crashUpload_data();
    void crashUpload();
    void machineIdentity_data();
    void machineIdentity();
    void queuedReportsSentAtDestroy();

private:
    // Stores the new handle in m_mgr so cleanup releases it, and returns null on failure so
    // QVERIFY(createMgr()) ends the case.
    ZtVersionMgr createMgr();
    // Drops the request that handle creation makes, so cases count only the traffic their own
    // calls cause.
    QList<QJsonObject> requestsAfterSettings() const;

    VersionTestEnv m_env;
    QScopedPointer<KvTestServer> m_server;
    // Null between cases; a case that calls ZtVersion_DestroyMgr itself must reset this, or
    // cleanup would destroy the handle a second time.
    ZtVersionMgr m_mgr = nullptr;
};

void TestVersionWire::initTestCase() {
    QVERIFY(m_env.init());
    // The tests expect the reported version "v" to be 2.5.1, so the epoch "1:" and the revision
    // "-3" of this package line do not reach the wire.
    m_env.setDpkgOutput("ii  scanner-driver-kivora:amd64 1:2.5.1-3 amd64 Scanner\n");
    m_server.reset(new KvTestServer(m_env.path(QString())));
    // Started once; routes and recorded requests are reset per case in init instead of restarting
    // the server.
    QVERIFY(m_server->start());
}

// Runs after the last case's cleanup, so no handle is still talking to the server when it goes.
void TestVersionWire::cleanupTestCase() { m_server.reset(); }

void TestVersionWire::init() {
    // Each case starts from the stand-in's default answers and no requests.
    m_server->setConfig(QJsonObject());
    m_server->clearRequests();
    // Reset each case because serverAddress writes other addresses into the configuration.
    m_env.setServer(m_server->url());
    // queryValuesEncoded and machineIdentity replace the machine, so the default is restored; its
    // issue line yields sys "Debian", the first word.
    m_env.setMachine({{"eth0", "00:1a:2b:3c:4d:5e\n"}}, "Debian GNU/Linux 12 \\n \\l\n");
}

void TestVersionWire::cleanup() {
    if (m_mgr) ZtVersion_DestroyMgr(m_mgr);
    m_mgr = nullptr;
}

ZtVersionMgr TestVersionWire::createMgr() {
    m_mgr = nullptr;
    if (ZtVersion_CreateMgr(&m_mgr) != ZT_VERSION_OK) return nullptr;
    return m_mgr;
}

// The requests after the settings request that creation makes.
QList<QJsonObject> TestVersionWire::requestsAfterSettings() const {
    QList<QJsonObject> list = m_server->requests();
    // Only a first request on the settings path is removed; if creation's request is missing or
    // comes later, the list is returned unchanged and the counts in the cases show it.
    if (!list.isEmpty() && list.first().value("path").toString() == "/api/ver/setting") list.removeFirst();
    return list;
}

// Each row pairs one library call with the method, path, exact key list and a subset of values the
// server must see.
void TestVersionWire::wireFormat_data() {
    QTest::addColumn<MgrCall>("call");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QJsonObject>("values");

    // Each device call sets only its own field: counters not given stay 0, and count and pages are
    // -1 unless the call carries them, as with the scan call below giving scan 7.
    auto device = [](int start, int close, int scan, int clean, int count, int pages) {
        return QJsonObject{{"name", "KV-S100"}, {"sn", "SN0042"}, {"type", ""}, {"fw", "FW1.0"},
                           {"start", start},    {"close", close},  {"scan", scan}, {"clean", clean},
                           {"count", count},    {"pages", pages}};
    };
    // Exactly one of the four usage flags is 1 per call, the flag matching the function.
    auto usage = [](int on, int off, int login, int logout) {
        return QJsonObject{{"app_name", "Scanner"}, {"oem", "Kivora"}, {"sys", "Debian"},
                           {"v", "2.5.1"},          {"power_on", on},  {"power_off", off},
                           {"login", login},        {"logout", logout}};
    };
    QTest::newRow("PostDeviceOpenInfo")
        << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostDeviceOpenInfo(m, "KV-S100", "SN0042", "", "FW1.0"); })
        << "POST" << "/api/bhs" << kDeviceKeys << device(1, 0, 0, 0, -1, -1);
    QTest::newRow("PostDeviceCloseInfo")
        << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostDeviceCloseInfo(m, "KV-S100", "SN0042", "", "FW1.0"); })
        << "POST" << "/api/bhs" << kDeviceKeys << device(0, 1, 0, 0, -1, -1);
    QTest::newRow("PostDeviceScanCountInfo")
        << MgrCall([](ZtVersionMgr m) {
               return ZtVersion_PostDeviceScanCountInfo(m, "KV-S100", "SN0042", "", "FW1.0", 7);
           })
        << "POST" << "/api/bhs" << kDeviceKeys << device(0, 0, 7, 0, -1, -1);
    QTest::newRow("PostDeviceClearRollerInfo")
        << MgrCall([](ZtVersionMgr m) {
               return ZtVersion_PostDeviceClearRollerInfo(m, "KV-S100", "SN0042", "", "FW1.0");
           })
        << "POST" << "/api/bhs" << kDeviceKeys << device(0, 0, 0, 1, -1, -1);
    // The history count lands in pages (120000), while the roller count in the next row lands in
    // count (3300).
    QTest::newRow("PostDeviceHistroyCountInfo")
        << MgrCall([](ZtVersionMgr m) {
               return ZtVersion_PostDeviceHistroyCountInfo(m, "KV-S100", "SN0042", "", "FW1.0", 120000);
           })
        << "POST" << "/api/bhs" << kDeviceKeys << device(0, 0, 0, 0, -1, 120000);
    QTest::newRow("PostDeviceRollerCountInfo")
        << MgrCall([](ZtVersionMgr m) {
               return ZtVersion_PostDeviceRollerCountInfo(m, "KV-S100", "SN0042", "", "FW1.0", 3300);
           })
        << "POST" << "/api/bhs" << kDeviceKeys << device(0, 0, 0, 0, 3300, -1);
    QTest::newRow("PostUserOpenInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUserOpenInfo(m, "Scanner"); })
                                      << "POST" << "/api/behaviors" << kUsageKeys << usage(1, 0, 0, 0);
    QTest::newRow("PostUserCloseInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUserCloseInfo(m, "Scanner"); })
                                       << "POST" << "/api/behaviors" << kUsageKeys << usage(0, 1, 0, 0);
    QTest::newRow("PostUserLoginInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUserLoginInfo(m, "Scanner"); })
                                       << "POST" << "/api/behaviors" << kUsageKeys << usage(0, 0, 1, 0);
    QTest::newRow("PostUserLogoutInfo") << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUserLogoutInfo(m, "Scanner"); })
                                        << "POST" << "/api/behaviors" << kUsageKeys << usage(0, 0, 0, 1);
    // Members every record row expects besides type and desc; mac, localid and cpu are checked in
    // machineIdentity instead.
    const QJsonObject common{{"sys", "Debian"}, {"oem", "Kivora"}, {"app", "Scanner"}, {"v", "2.5.1"}};
    QJsonObject install = common;
    // Record types as the rows expect them: install 1, uninstall 2, feedback 4; crashUpload
    // expects 3 for a crash.
    install.insert("type", 1);
    install.insert("desc", "installed");
    QTest::newRow("PostInstallInfo")
        << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostInstallInfo(m, "Scanner", "installed"); }) << "POST"
        << "/api/recode" << kRecordKeys << install;
    QJsonObject uninstall = common;
    uninstall.insert("type", 2);
    uninstall.insert("desc", "removed");
    QTest::newRow("PostUninstallInfo")
        << MgrCall([](ZtVersionMgr m) { return ZtVersion_PostUninstallInfo(m, "Scanner", "removed"); }) << "POST"
        << "/api/recode" << kRecordKeys << uninstall;
    QJsonObject feedback = common;
    feedback.insert("type", 4);
    feedback.insert("desc", "feedback");
    // Mixes non-ASCII text, quotes and a newline, so both UTF-8 and JSON escaping of the content
    // must survive the round trip.
    feedback.insert("content", QString::fromUtf8("扫描很慢 \"quoted\"\nsecond line"));
    feedback.insert("contact", "user@example.org");
    QTest::newRow("PostUserFeedback")
        << MgrCall([](ZtVersionMgr m) {
               return ZtVersion_PostUserFeedback(m, "Scanner", "feedback", "扫描很慢 \"quoted\"\nsecond line",
                                                 "user@example.org");
           })
        << "POST" << "/api/recode" << (kRecordKeys + QStringList{"contact", "content"}) << feedback;
    // A GET carries no body, so keys and values stay empty and only the headers are checked; the
    // list is released only when one was returned.
    QTest::newRow("GetVersionList") << MgrCall([](ZtVersionMgr m) {
        ZtVersionInfo* list = nullptr;
        uint32_t count = 0;
        const ZtResult r = ZtVersion_GetVersionList(m, "Scanner", &list, &count);
        if (r == ZT_VERSION_OK) ZtVersion_ReleaseVersionList(list, count);
        return r;
    }) << "GET" << "/api/ver" << QStringList() << QJsonObject();
}

void TestVersionWire::wireFormat() {
    QFETCH(MgrCall, call);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QStringList, keys);
    QFETCH(QJsonObject, values);

    // All switches on, so no report in the table is held back by the server's settings.
    m_server->setRoute("/api/ver/setting", settingsRoute(1, 1, 1));
    QVERIFY(createMgr());
    // Creation's settings request must be the first and only request before the call under test.
    QTRY_COMPARE(m_server->requests().size(), 1);
    const QJsonObject settings = m_server->requests().first();
    QCOMPARE(settings.value("method").toString(), QString("GET"));
    QCOMPARE(settings.value("path").toString(), QString("/api/ver/setting"));

    // Reports may be queued and sent later, hence the wait of up to 15 seconds below rather than
    // an immediate count.
    QCOMPARE(call(m_mgr), ZT_VERSION_OK);
    // Queued reports arrive a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(requestsAfterSettings().size(), 1, 15000);
    const QJsonObject request = requestsAfterSettings().first();
    QCOMPARE(request.value("method").toString(), method);
    QCOMPARE(request.value("path").toString(), path);
    if (method == "GET") {
        QCOMPARE(KvTestServer::header(request, "Accept-Language"), QString("zh-CN,zh;q=0.8"));
        QCOMPARE(KvTestServer::header(request, "Connection"), QString("keep-alive"));
        // Only encodings the library decodes are advertised.
        const QString encodings = KvTestServer::header(request, "Accept-Encoding");
        QVERIFY2(encodings.contains("gzip") && !encodings.contains("sdch"), qPrintable(encodings));
        QCOMPARE(request.value("body").toString(), QString());
    } else {
        QCOMPARE(KvTestServer::header(request, "Content-Type"), QString("application/json;charset=UTF-8"));
        QCOMPARE(KvTestServer::jsonKeys(request), keys);
        // Only the listed values are compared; other members such as mac or localid vary with the
        // machine.
        for (auto it = values.begin(); it != values.end(); ++it)
            QCOMPARE(KvTestServer::jsonValue(request, it.key()), it.value());
        // The JSON library's indented form.
        QVERIFY(request.value("body").toString().contains("\n\t"));
    }
    // An empty result is expected for both methods, so no Expect header may be sent with a POST
    // body.
    QCOMPARE(KvTestServer::header(request, "Expect"), QString());
}

// Unlike the version list, the settings rows expect switches to be read from data whatever code
// says, even code 0 or code as text.
void TestVersionWire::settingsAnswer_data() {
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QList<uint>>("switches");  // collapse, report, device
    QTest::newRow("all on") << settingsRoute(1, 1, 1) << QList<uint>{1, 1, 1};
    QTest::newRow("code 0 still sets switches")
        << route(QJsonObject{{"code", 0}, {"data", QJsonObject{{"report_switch", 1}}}}) << QList<uint>{0, 1, 0};
    QTest::newRow("code as text still sets switches")
        << route(QJsonObject{{"code", "1"}, {"data", QJsonObject{{"device_info_switch", 1}}}})
        << QList<uint>{0, 0, 1};
    // "Report_Switch" does not count as report_switch, and collapse 2 is passed through as 2, not
    // reduced to 1.
    QTest::newRow("names are case-sensitive")
        << route(QJsonObject{{"code", 1}, {"data", QJsonObject{{"Report_Switch", 1}, {"collapse_switch", 2}}}})
        << QList<uint>{2, 0, 0};
    QTest::newRow("data not an object") << route(QJsonObject{{"code", 1}, {"data", QJsonArray{1, 1, 1}}})
                                        << QList<uint>{0, 0, 0};
    QTest::newRow("not JSON") << QJsonObject{{"text", "<html>busy</html>"}} << QList<uint>{0, 0, 0};
    // An HTTP status of 500 does not stop the body from being read; the switches come from its
    // JSON.
    QTest::newRow("error status, body decides")
        << QJsonObject{{"status", 500}, {"json", settingsRoute(1, 0, 1).value("json")}} << QList<uint>{1, 0, 1};
    // The JSON is split mid-name across three chunks, so the library must join the whole body
    // before parsing.
    QTest::newRow("chunks split inside a token")
        << QJsonObject{{"chunks", QJsonArray{"{\"code\":1,\"data\":{\"report_sw", "itch\":1,\"device_info_",
                                             "switch\":1}}"}}}
        << QList<uint>{0, 1, 1};
    QTest::newRow("compressed answer")
        << QJsonObject{{"gzip", true}, {"json", settingsRoute(1, 1, 0).value("json")}} << QList<uint>{1, 1, 0};
}

// The config is filled with 9s first, so a field the library failed to write would show as 9
// instead of the expected 0.
void TestVersionWire::settingsAnswer() {
    QFETCH(QJsonObject, answer);
    QFETCH(QList<uint>, switches);
    m_server->setRoute("/api/ver/setting", answer);
    QVERIFY(createMgr());
    ZtServerConfig config{9, 9, 9};
    QCOMPARE(ZtVersion_GetServerConfig(m_mgr, &config), ZT_VERSION_OK);
    QCOMPARE((QList<uint>{config.collapse_switch, config.report_switch, config.device_info_switch}), switches);
}

// Here only the number 1 as code is accepted: 0, 2, the text "1" and a missing code all fail, and
// an empty list gives ZT_VERSION_NOT_FOUND.
void TestVersionWire::versionListAnswer_data() {
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<uint>("result");
    QTest::addColumn<QStringList>("versions");
    const QJsonArray two{QJsonObject{{"v", "2.0.0"}}, QJsonObject{{"v", "1.9.0"}}};
    QTest::newRow("code 1") << route(QJsonObject{{"code", 1}, {"data", two}}) << ZT_VERSION_OK
                            << QStringList{"2.0.0", "1.9.0"};
    QTest::newRow("code 0") << route(QJsonObject{{"code", 0}, {"data", two}}) << ZT_VERSION_FAIL << QStringList();
    QTest::newRow("code as text") << route(QJsonObject{{"code", "1"}, {"data", two}}) << ZT_VERSION_FAIL
                                  << QStringList();
    QTest::newRow("code 2") << route(QJsonObject{{"code", 2}, {"data", two}}) << ZT_VERSION_FAIL << QStringList();
    QTest::newRow("no code") << route(QJsonObject{{"data", two}}) << ZT_VERSION_FAIL << QStringList();
    QTest::newRow("empty list") << route(QJsonObject{{"code", 1}, {"data", QJsonArray()}}) << ZT_VERSION_NOT_FOUND
                                << QStringList();
    QTest::newRow("data not a list") << route(QJsonObject{{"code", 1}, {"data", QJsonObject{{"v", "1"}}}})
                                     << ZT_VERSION_FAIL << QStringList();
    QTest::newRow("not JSON") << QJsonObject{{"text", "Service Unavailable"}, {"status", 503}} << ZT_VERSION_FAIL
                              << QStringList();
    QTest::newRow("error status, body decides")
        << QJsonObject{{"status", 404}, {"json", QJsonObject{{"code", 1}, {"data", two}}}} << ZT_VERSION_OK
        << QStringList{"2.0.0", "1.9.0"};
    QTest::newRow("chunks split inside a token")
        << QJsonObject{{"chunks", QJsonArray{"{\"code\":1,\"data\":[{\"v\":\"3.", "1.4\"}]}"}}} << ZT_VERSION_OK
        << QStringList{"3.1.4"};
    QTest::newRow("compressed answer")
        << QJsonObject{{"gzip", true}, {"json", QJsonObject{{"code", 1}, {"data", two}}}} << ZT_VERSION_OK
        << QStringList{"2.0.0", "1.9.0"};
    // A valid answer, but larger than any answer the library reads.
    const QString huge = m_env.path("huge-answer.json");
    QFile f(huge);
    if (f.open(QIODevice::WriteOnly))
        f.write("{\"code\":1,\"data\":[{\"v\":\"1\"}],\"pad\":\"" + QByteArray(17 << 20, 'x') + "\"}");
    f.close();
    QTest::newRow("answer too large") << QJsonObject{{"file", huge}} << ZT_VERSION_FAIL << QStringList();
}

void TestVersionWire::versionListAnswer() {
    QFETCH(QJsonObject, answer);
    QFETCH(uint, result);
    QFETCH(QStringList, versions);
    m_server->setRoute("/api/ver", answer);
    QVERIFY(createMgr());
    // Sentinel outputs, 0x10 and 77, show that on any failure the library leaves both outputs
    // untouched.
    ZtVersionInfo* list = reinterpret_cast<ZtVersionInfo*>(0x10);
    uint32_t count = 77;
    QCOMPARE(ZtVersion_GetVersionList(m_mgr, "Scanner", &list, &count), result);
    if (result != ZT_VERSION_OK) {
        QCOMPARE(list, reinterpret_cast<ZtVersionInfo*>(0x10));
        QCOMPARE(count, 77u);
        return;
    }
    QStringList got;
    for (uint32_t i = 0; i < count; ++i) got << QString::fromUtf8(list[i].version);
    QCOMPARE(ZtVersion_ReleaseVersionList(list, count), ZT_VERSION_OK);
    QCOMPARE(got, versions);
}

// Six array elements, including one that is not an object, must yield six entries; malformed
// entries become empty rather than being dropped.
void TestVersionWire::versionListEntries() {
    const QJsonArray data{
        QJsonObject{{"v", "2.1.0"}, {"desc", "新功能"}, {"bug", "fixes"}, {"full", "http://h/p.deb"},
                    {"size", "1234"}, {"md5", "0123456789abcdef0123456789abcdef"}, {"extra", "ignored"}},
        QJsonObject{},
        QJsonObject{{"v", 3}, {"size", 1234}, {"md5", QJsonValue::Null}},
        QJsonObject{{"size", "987654321012abc"}},
        QJsonObject{{"size", "-5"}},
        "not an object",
    };
    m_server->setRoute("/api/ver", route(QJsonObject{{"code", 1}, {"data", data}}));
    QVERIFY(createMgr());
    ZtVersionInfo* list = nullptr;
    uint32_t count = 0;
    QCOMPARE(ZtVersion_GetVersionList(m_mgr, "Scanner", &list, &count), ZT_VERSION_OK);
    QCOMPARE(count, 6u);
    QCOMPARE(QString::fromUtf8(list[0].version), QString("2.1.0"));
    QCOMPARE(QString::fromUtf8(list[0].desc), QString("新功能"));
    QCOMPARE(QString::fromUtf8(list[0].bug), QString("fixes"));
    QCOMPARE(QString::fromUtf8(list[0].url), QString("http://h/p.deb"));
    QCOMPARE(list[0].size, quint64(1234));
    QCOMPARE(QString::fromUtf8(list[0].md5), QString("0123456789abcdef0123456789abcdef"));
    // Entries without members, or with members that are not texts, are empty.
    for (uint32_t i = 1; i < count; ++i) {
        // Text members are expected to be non-null empty strings, so callers can read them without
        // null checks.
        for (const char* text : {list[i].version, list[i].desc, list[i].bug, list[i].url, list[i].md5}) {
            QVERIFY(text);
            QCOMPARE(text[0], '\0');
        }
    }
    QCOMPARE(list[1].size, quint64(0));
    QCOMPARE(list[2].size, quint64(0));
    // A size text is read up to its first non-digit: "987654321012abc" gives 987654321012, while
    // the number 1234 in entry 2 and the text "-5" in entry 4 both give 0.
    QCOMPARE(list[3].size, quint64(987654321012));
    QCOMPARE(list[4].size, quint64(0));
    QCOMPARE(ZtVersion_ReleaseVersionList(list, count), ZT_VERSION_OK);
}

void TestVersionWire::queryValuesEncoded() {
    // sys takes only the first word of the issue line, so "My OS&x=1 rest" gives "My" and the
    // "&x=1" never reaches the query.
    m_env.setMachine({}, "My OS&x=1 rest\n");
    QVERIFY(createMgr());
    // Clearing after creation drops the settings request, leaving the list request as the only
    // one.
    m_server->clearRequests();
    ZtVersionInfo* list = nullptr;
    uint32_t count = 0;
    // Spaces, "&", "#" and "?" in the app name must be percent-encoded, so the query still has
    // exactly four items in the order app, oem, cpu, sys.
    const QByteArray app = "Scan ner&oem=evil#?";
    QCOMPARE(ZtVersion_GetVersionList(m_mgr, app.constData(), &list, &count), ZT_VERSION_OK);
    ZtVersion_ReleaseVersionList(list, count);
    QCOMPARE(m_server->requests().size(), 1);
    const QJsonObject request = m_server->requests().first();
    QUrlQuery query(request.value("query").toString());
    QCOMPARE(query.queryItems().size(), 4);
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<QPair<QString, QString>>{{"app", QString::fromUtf8(app)},
                                             {"oem", "Kivora"},
                                             {"cpu", machineArch()},
                                             {"sys", "My"}}));
}

// In ini "%1" becomes the live server's port and "%2" a port with nothing listening; env is the
// KIVORA_VERSION_SERVER value.
void TestVersionWire::serverAddress_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("env");
    QTest::addColumn<bool>("reached");
    QTest::newRow("full address") << "http://127.0.0.1:%1" << QString() << true;
    QTest::newRow("without scheme") << "127.0.0.1:%1" << QString() << true;
    QTest::newRow("trailing separator") << "http://127.0.0.1:%1/" << QString() << true;
    // The configuration points at the closed port and the environment at the live one, so reaching
    // the server shows the environment takes precedence.
    QTest::newRow("environment first") << "127.0.0.1:%2" << "http://127.0.0.1:%1" << true;
    QTest::newRow("other scheme refused") << "ftp://127.0.0.1:%1" << QString() << false;
    QTest::newRow("nothing configured") << QString() << QString() << false;
}

void TestVersionWire::serverAddress() {
    QFETCH(QString, ini);
    QFETCH(QString, env);
    QFETCH(bool, reached);
    const QString port = QString::number(m_server->port());
    const QString closed = QString::number(KvTestServer::unusedPort());
    m_env.setServer(QString(ini).replace("%1", port).replace("%2", closed));
    // env is a local copy from QFETCH, so replacing in it leaves the row data unchanged.
    if (!env.isEmpty()) qputenv("KIVORA_VERSION_SERVER", env.replace("%1", port).toUtf8());
    QVERIFY(createMgr());
    // Unset right after creation so the variable cannot redirect later cases.
    qunsetenv("KIVORA_VERSION_SERVER");
    ZtServerConfig config{};
    ZtVersion_GetServerConfig(m_mgr, &config);
    QCOMPARE(m_server->requests().size(), reached ? 1 : 0);
    QCOMPARE(config.report_switch, reached ? 1u : 0u);  // the stand-in's default switches are on
}

// A crash call produces two requests, the file upload and then the /api/recode record, while
// device and usage reports produce one each.
void TestVersionWire::switchGating_data() {
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<uint>("device");
    QTest::addColumn<uint>("usage");
    QTest::addColumn<uint>("crash");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("all off") << settingsRoute(0, 0, 0) << ZT_VERSION_FAIL << ZT_VERSION_FAIL << ZT_VERSION_FAIL
                             << QStringList();
    QTest::newRow("device only") << settingsRoute(0, 0, 1) << ZT_VERSION_OK << ZT_VERSION_FAIL << ZT_VERSION_FAIL
                                 << QStringList{"/api/bhs"};
    QTest::newRow("usage only") << settingsRoute(0, 1, 0) << ZT_VERSION_FAIL << ZT_VERSION_OK << ZT_VERSION_FAIL
                                << QStringList{"/api/behaviors"};
    QTest::newRow("crash only") << settingsRoute(1, 0, 0) << ZT_VERSION_FAIL << ZT_VERSION_FAIL << ZT_VERSION_OK
                                << QStringList{"/api/coollapse/upload", "/api/recode"};
}

void TestVersionWire::switchGating() {
    QFETCH(QJsonObject, settings);
    QFETCH(uint, device);
    QFETCH(uint, usage);
    QFETCH(uint, crash);
    QFETCH(QStringList, paths);
    m_server->setRoute("/api/ver/setting", settings);
    QVERIFY(createMgr());
    const QString dump = m_env.path("crash.dmp");
    QFile f(dump);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("backtrace\n");
    f.close();

    QCOMPARE(ZtVersion_PostUserOpenInfo(m_mgr, "Scanner"), usage);
    QCOMPARE(ZtVersion_PostCrashInfo(m_mgr, "Scanner", "crash", dump.toUtf8().constData(), "0x1234"), crash);
    // An empty or missing serial number is never queued, a paper jam never sent.
    QCOMPARE(ZtVersion_PostDeviceOpenInfo(m_mgr, "KV", "", "", "fw"), ZT_VERSION_FAIL);
    QCOMPARE(ZtVersion_PostDeviceOpenInfo(m_mgr, "KV", nullptr, "", "fw"), ZT_VERSION_FAIL);
    // The paper jam call answers ZT_VERSION_NOT_REPORTED in every row, whatever the switches say.
    QCOMPARE(ZtVersion_PostDevicePaperJamInfo(m_mgr, "KV", "SN1", "", "fw"), ZT_VERSION_NOT_REPORTED);
    QCOMPARE(ZtVersion_PostDeviceOpenInfo(m_mgr, "KV", "SN1", "", "fw"), device);
    // Destroying sends what is queued, so the traffic is complete afterwards.
    QCOMPARE(ZtVersion_DestroyMgr(m_mgr), ZT_VERSION_OK);
    m_mgr = nullptr;
    QStringList got;
    for (const QJsonObject& r : requestsAfterSettings()) got << r.value("path").toString();
    // Both lists are sorted because direct crash calls and queued reports can reach the server in
    // either order; only the set of paths is checked.
    got.sort();
    paths.sort();
    QCOMPARE(got, paths);
}

// crashData is the crash_data value the record must carry: the url from the upload answer's data,
// or an empty text when the answer has none.
void TestVersionWire::crashUpload_data() {
    QTest::addColumn<QJsonObject>("uploadAnswer");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<uint>("result");
    QTest::addColumn<QString>("crashData");
    QTest::newRow("stored") << route(QJsonObject{{"code", 1}, {"data", QJsonObject{{"url", "http://s/c/1.dmp"}}}})
                            << true << ZT_VERSION_OK << "http://s/c/1.dmp";
    QTest::newRow("stored without address") << route(QJsonObject{{"code", 1}}) << true << ZT_VERSION_OK << "";
    QTest::newRow("upload refused") << route(QJsonObject{{"code", 0}, {"data", QJsonObject{{"url", "x"}}}})
                                    << true << ZT_VERSION_FAIL << QString();
    QTest::newRow("upload answer not JSON") << QJsonObject{{"text", "oops"}} << true << ZT_VERSION_FAIL << QString();
    QTest::newRow("crash file missing") << route(QJsonObject{{"code", 1}}) << false << ZT_VERSION_FAIL << QString();
}

void TestVersionWire::crashUpload() {
    QFETCH(QJsonObject, uploadAnswer);
    QFETCH(bool, fileExists);
    QFETCH(uint, result);
    QFETCH(QString, crashData);
    m_server->setRoute("/api/ver/setting", settingsRoute(1, 0, 0));
    m_server->setRoute("/api/coollapse/upload", uploadAnswer);
    QVERIFY(createMgr());
    const QString dump = m_env.path("upload-me.dmp");
    // Removed first so a file left by an earlier row cannot make the "crash file missing" row find
    // one.
    QFile::remove(dump);
    if (fileExists) {
        QFile f(dump);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The explicit length 18 (10 bytes "signal 11\n", 1 NUL, 6 "binary", 1 byte 0xff) is
        // needed because the literal holds a NUL and would otherwise end there.
        f.write(QByteArray("signal 11\n\0binary\xff", 18));
        f.close();
    }
    // Drops creation's settings request so requests.first() is the upload.
    m_server->clearRequests();
    const ZtResult got =
        ZtVersion_PostCrashInfo(m_mgr, "Scanner", "crash", dump.toUtf8().constData(), "0x00007f00deadbeef");
    QCOMPARE(got, result);
    const QList<QJsonObject> requests = m_server->requests();
    if (!fileExists) {
        // With no file there may be an upload attempt or nothing at all, but no crash record.
        QVERIFY(requests.isEmpty() || requests.first().value("path") == "/api/coollapse/upload");
        for (const QJsonObject& r : requests) QVERIFY(r.value("path") != "/api/recode");
        return;
    }
    QVERIFY(!requests.isEmpty());
    const QJsonObject upload = requests.first();
    QCOMPARE(upload.value("method").toString(), QString("POST"));
    QCOMPARE(upload.value("path").toString(), QString("/api/coollapse/upload"));
    const QJsonArray form = upload.value("form").toArray();
    QCOMPARE(form.size(), 2);
    QCOMPARE(form[0].toObject().value("name").toString(), QString("file"));
    QCOMPARE(form[0].toObject().value("filename").toString(), QString("upload-me.dmp"));
    QVERIFY(form[0].toObject().value("content").toString().startsWith("signal 11\n"));
    QCOMPARE(form[1].toObject().value("name").toString(), QString("submit"));
    QCOMPARE(form[1].toObject().value("content").toString(), QString("Submit"));
    if (result != ZT_VERSION_OK) {
        // A refused or unreadable upload answer must stop the record from being sent.
        QCOMPARE(requests.size(), 1);  // no record after a failed upload
        return;
    }
    QCOMPARE(requests.size(), 2);
    const QJsonObject record = requests[1];
    QCOMPARE(record.value("path").toString(), QString("/api/recode"));
    QCOMPARE(KvTestServer::jsonKeys(record), kRecordKeys + QStringList({"crashaddress", "crash_data"}));
    QCOMPARE(KvTestServer::jsonValue(record, "type").toInt(), 3);
    QCOMPARE(KvTestServer::jsonValue(record, "crashaddress").toString(), QString("0x00007f00deadbeef"));
    QCOMPARE(KvTestServer::jsonValue(record, "crash_data").toString(), crashData);
    QVERIFY(QFile::exists(dump));  // only read, never removed
}

// macs lists the expected addresses greatest first: mac must be the first, and localid the digest
// of all of them joined.
void TestVersionWire::machineIdentity_data() {
    QTest::addColumn<Interfaces>("interfaces");
    QTest::addColumn<QByteArray>("issue");
    QTest::addColumn<QStringList>("macs");  // sorted, greatest first
    QTest::addColumn<QString>("sys");
    // docker0 is left out while the all-zero loopback address is kept as the only entry.
    QTest::newRow("loopback and containers only")
        << Interfaces{{"lo", "00:00:00:00:00:00\n"}, {"docker0", "02:42:ac:11:00:02\n"}}
        << QByteArray("Debian GNU/Linux 12 \\n \\l\n") << QStringList{"00-00-00-00-00-00"} << "Debian";
    // sit0 and ip6tnl0 carry addresses of other than six bytes and are skipped; the rest sort
    // descending, wlan0 before eth0 before lo0.
    QTest::newRow("tunnels skipped, lo0 kept")
        << Interfaces{{"sit0", "00:00:00:00\n"},
                                     {"ip6tnl0", "00:00:00:00:00:00:00:00\n"},
                                     {"lo0", "00:00:00:00:00:01\n"},
                                     {"eth0", "00:1a:2b:3c:4d:5e\n"},
                                     {"wlan0", "a4:bb:cc:dd:ee:ff\n"}}
        << QByteArray("Ubuntu 22.04 LTS\n") << QStringList{"a4-bb-cc-dd-ee-ff", "00-1a-2b-3c-4d-5e", "00-00-00-00-00-01"}
        << "Ubuntu";
    // eth0 gets a null array and eth1 an empty text, the row's missing and empty files; eth2 has
    // no trailing newline and is still read, and an empty issue gives sys "".
    QTest::newRow("missing and empty address files")
        << Interfaces{{"eth0", QByteArray()}, {"eth1", ""}, {"eth2", "00:11:22:33:44:55"}}
        << QByteArray("") << QStringList{"00-11-22-33-44-55"} << "";
    // A null issue array stands for no issue file, for which the row expects sys "Linux".
    QTest::newRow("no /etc/issue") << Interfaces{{"eth0", "00:1a:2b:3c:4d:5e\n"}} << QByteArray()
                                   << QStringList{"00-1a-2b-3c-4d-5e"} << "Linux";
}

void TestVersionWire::machineIdentity() {
    QFETCH(Interfaces, interfaces);
    QFETCH(QByteArray, issue);
    QFETCH(QStringList, macs);
    QFETCH(QString, sys);
    m_env.setMachine(interfaces, issue);
    QVERIFY(createMgr());
    m_server->clearRequests();
    QCOMPARE(ZtVersion_PostInstallInfo(m_mgr, "Scanner", "d"), ZT_VERSION_OK);
    // value(0) gives an empty object when no request arrived, so the comparisons fail instead of
    // reading past the list.
    const QJsonObject record = m_server->requests().value(0);
    QCOMPARE(KvTestServer::jsonValue(record, "mac").toString(), macs.first());
    QCOMPARE(KvTestServer::jsonValue(record, "localid").toString(), md5Hex(macs.join(QString()).toUtf8()));
    QCOMPARE(KvTestServer::jsonValue(record, "sys").toString(), sys);
    QCOMPARE(KvTestServer::jsonValue(record, "cpu").toString(), machineArch());
}

void TestVersionWire::queuedReportsSentAtDestroy() {
    m_server->setRoute("/api/ver/setting", settingsRoute(0, 1, 1));
    QVERIFY(createMgr());
    // Five scan counts 1 to 5, each queued with ZT_VERSION_OK before anything needs to be sent.
    for (uint32_t i = 1; i <= 5; ++i)
        QCOMPARE(ZtVersion_PostDeviceScanCountInfo(m_mgr, "KV", "SN9", "", "fw", i), ZT_VERSION_OK);
    QCOMPARE(ZtVersion_PostUserCloseInfo(m_mgr, "Scanner"), ZT_VERSION_OK);
    QCOMPARE(ZtVersion_DestroyMgr(m_mgr), ZT_VERSION_OK);
    m_mgr = nullptr;
    // Every report reached the server, in the order queued, before the destroy returned.
    const QList<QJsonObject> sent = requestsAfterSettings();
    QCOMPARE(sent.size(), 6);
    // Order checked by the scan field: the i-th request must carry i + 1.
    for (int i = 0; i < 5; ++i) QCOMPARE(KvTestServer::jsonValue(sent[i], "scan").toInt(), i + 1);
    // The usage report queued last must also be sent last, after all five device reports.
    QCOMPARE(sent[5].value("path").toString(), QString("/api/behaviors"));
}

QTEST_GUILESS_MAIN(TestVersionWire)
#include "tst_version_wire.moc"
