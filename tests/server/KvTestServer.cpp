#include "KvTestServer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Only stores the folder; nothing is written or started until start or setConfig.
KvTestServer::KvTestServer(const QString& folder) : m_folder(folder) {}

// Kills a still-running server so no child outlives the test object.
KvTestServer::~KvTestServer() { stop(); }

bool KvTestServer::start() {
    // Rewrites the current config, which is an empty object if never set, so the file exists
    // before the server reads it.
    setConfig(m_config);
    // The system's interpreter (setup installs it); wrappers found earlier
    // on PATH can take seconds to start.
    const QString system = QStringLiteral("/usr/bin/python3");
    m_process.setProgram(QFile::exists(system) ? system : QStringLiteral("python3"));
    // Port 0 lets the server pick a free port, which it then reports on stdout.
    QStringList args{QStringLiteral(KV_TEST_SERVER_SCRIPT), QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--config"), m_folder + QStringLiteral("/server-config.json"),
                     QStringLiteral("--record"), m_folder + QStringLiteral("/server-requests.jsonl")};
    // TLS arguments are added only when a certificate was set before this start.
    if (!m_tlsCertificate.isEmpty())
        args << QStringLiteral("--tls-cert") << m_tlsCertificate << QStringLiteral("--tls-key") << m_tlsKey;
    m_process.setArguments(args);
    // stderr goes straight to the test's stderr, so stdout carries only the port line read below.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        qWarning() << "stand-in server did not start:" << m_process.errorString();
        return false;
    }
    QByteArray line;
    // readLine can return a partial chunk, so reading repeats until a newline arrives; each wait
    // lasts up to 15 s.
    while (!line.endsWith('\n')) {
        if (!m_process.waitForReadyRead(15000)) {
            qWarning() << "stand-in server did not report its port";
            return false;
        }
        line += m_process.readLine();
    }
    if (!line.startsWith("PORT ")) {
        qWarning() << "stand-in server said" << line;
        return false;
    }
    // For "PORT 40123\n", mid(5) gives "40123\n", which trims to 40123. Text that is not a number
    // yields 0, and start then returns false.
    m_port = static_cast<quint16>(line.mid(5).trimmed().toUInt());
    return m_port != 0;
}

void KvTestServer::stop() {
    // This is a no-op when the server is not running, so calling it again, or from the destructor
    // after an earlier stop, is harmless.
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

QString KvTestServer::url() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tlsCertificate.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(m_port);
}

void KvTestServer::setTls(const QString& certificate, const QString& key) {
    m_tlsCertificate = certificate;
    m_tlsKey = key;
}

// Writes server.ext, then runs three openssl steps inside the folder. Each step may take up to 30
// s, and the first failure logs its merged output and returns false. Both certificates last two
// days.
bool KvTestServer::makeTestCertificates(const QString& folder) {
    QFile ext(folder + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    ext.close();
    // Elliptic-curve keys: made at once, unlike RSA ones.
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order is required: the third step signs server.csr from step two with ca.pem and ca.key
    // from step one, adding the extensions in server.ext.
    const QList<QStringList> steps{
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                        QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=KivoraScan test authority"),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req")} + key +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                        QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
        QStringList{QStringLiteral("x509"),        QStringLiteral("-req"),       QStringLiteral("-in"),
                    QStringLiteral("server.csr"),  QStringLiteral("-CA"),        QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"),      QStringLiteral("ca.key"),     QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-out"),        QStringLiteral("server.pem"), QStringLiteral("-days"),
                    QStringLiteral("2"),           QStringLiteral("-extfile"),   QStringLiteral("server.ext")}};
    for (const QStringList& step : steps) {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), step);
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            qWarning() << "openssl" << step.first() << "failed:" << openssl.readAll();
            return false;
        }
    }
    return true;
}

bool KvTestServer::useTestCertificates(const QString& folder) {
    if (!makeTestCertificates(folder)) return false;
    // Both paths are joined to the folder, so the server gets absolute file names when the folder
    // itself is absolute.
    setTls(QDir(folder).filePath(QStringLiteral("server.pem")), QDir(folder).filePath(QStringLiteral("server.key")));
    return true;
}

// m_config changes even when the file cannot be opened. QSaveFile writes a temporary file and
// renames it on commit, so the server never reads a half-written config.
void KvTestServer::setConfig(const QJsonObject& config) {
    m_config = config;
    QSaveFile file(m_folder + QStringLiteral("/server-config.json"));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(config).toJson());
    file.commit();
}

void KvTestServer::setRoute(const QString& path, const QJsonObject& route) {
    // Works on a copy: a missing "routes" becomes an empty object, the path's entry is replaced,
    // and all other routes stay as they were.
    QJsonObject config = m_config;
    QJsonObject routes = config.value(QStringLiteral("routes")).toObject();
    routes.insert(path, route);
    config.insert(QStringLiteral("routes"), routes);
    setConfig(config);
}

void KvTestServer::setSilent(bool silent) {
    QJsonObject config = m_config;
    config.insert(QStringLiteral("silent"), silent);
    setConfig(config);
}

// Splitting on '\n' leaves either an empty element or a partly written line at the end, and that
// element is skipped. For example, "a\nb\nc" gives a and b. A line that is not JSON becomes an
// empty object.
QList<QJsonObject> KvTestServer::requests() const {
    QList<QJsonObject> list;
    QFile file(m_folder + QStringLiteral("/server-requests.jsonl"));
    // Before the server records anything the file may not exist, which gives an empty list.
    if (!file.open(QIODevice::ReadOnly)) return list;
    // Only whole lines: the server may be writing the next one.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i)
        list.append(QJsonDocument::fromJson(lines[i]).object());
    return list;
}

void KvTestServer::clearRequests() {
    QFile file(m_folder + QStringLiteral("/server-requests.jsonl"));
    // Truncation happens on open; if the file cannot be opened, the old requests remain.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.close();
}

quint16 KvTestServer::unusedPort() {
    // A free port, kept bound and not listening while the program runs: a
    // connection there is refused, and no program run beside this one (a
    // server asking for any free port) can take it meanwhile.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the kernel assigns the port on bind, and getsockname reads it back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    quint16 port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    // On success the descriptor stays open, so the port stays bound; 0 means no port could be
    // reserved.
    if (port == 0) close(fd); // (else held until the program ends)
    return port;
}

// Headers are recorded as [name, value] pairs. The name is matched regardless of case, the first
// match wins, and an absent header gives an empty string.
QString KvTestServer::header(const QJsonObject& request, const QString& name) {
    for (const QJsonValue& pair : request.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray nv = pair.toArray();
        if (nv.at(0).toString().compare(name, Qt::CaseInsensitive) == 0) return nv.at(1).toString();
    }
    return QString();
}

// Keys come back in recorded order, with duplicates kept.
QStringList KvTestServer::jsonKeys(const QJsonObject& request) {
    QStringList keys;
    for (const QJsonValue& pair : request.value(QStringLiteral("json_pairs")).toArray())
        keys << pair.toArray().at(0).toString();
    return keys;
}

// Names match exactly, including case, and the first pair wins. Undefined marks an absent key,
// distinct from a key whose value is JSON null.
QJsonValue KvTestServer::jsonValue(const QJsonObject& request, const QString& name) {
    for (const QJsonValue& pair : request.value(QStringLiteral("json_pairs")).toArray()) {
        const QJsonArray nv = pair.toArray();
        if (nv.at(0).toString() == name) return nv.at(1);
    }
    return QJsonValue(QJsonValue::Undefined);
}
