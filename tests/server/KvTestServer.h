// Starts the stand-in update server (kv_update_server.py) on 127.0.0.1 with a
// free port for one test, tells it how to answer and reads back every request
// it received. The server's files live in the folder given to the constructor.
#ifndef KVTESTSERVER_H
#define KVTESTSERVER_H

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

class KvTestServer {
public:
    explicit KvTestServer(const QString& folder);
    ~KvTestServer();
    KvTestServer(const KvTestServer&) = delete;
    KvTestServer& operator=(const KvTestServer&) = delete;

    // Starts the server and waits until it listens; false (with a warning)
    // when it did not come up.
    bool start();
    void stop();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", or https after setTls.
    QString url() const;

    // Speak https with this certificate and key (PEM) from the next start.
    void setTls(const QString& certificate, const QString& key);
    // Makes a test certificate authority and a certificate for 127.0.0.1 and
    // localhost signed by it in `folder` (openssl): ca.pem, server.pem and
    // server.key. False (with a warning) when that failed.
    static bool makeTestCertificates(const QString& folder);
    // Makes the test certificates in `folder` and speaks https with its
    // server.pem and server.key from the next start; false when they could
    // not be made.
    bool useTestCertificates(const QString& folder);

    // The whole answer configuration (see kv_update_server.py), written
    // atomically; it counts from the next request on.
    void setConfig(const QJsonObject& config);
    QJsonObject config() const { return m_config; }
    // Replaces the answer of one path, keeping the others.
    void setRoute(const QString& path, const QJsonObject& route);
    // Every request is recorded and never answered.
    void setSilent(bool silent);

    // The requests received so far, in order (each a JSON object: method,
    // path, query, headers, body, body_b64, json_pairs, form).
    QList<QJsonObject> requests() const;
    // Forgets the requests received so far.
    void clearRequests();

    // A port on 127.0.0.1 on which nothing listens, nor will while this
    // program runs.
    static quint16 unusedPort();

    // Helpers for recorded requests.
    static QString header(const QJsonObject& request, const QString& name);
    static QStringList jsonKeys(const QJsonObject& request);
    static QJsonValue jsonValue(const QJsonObject& request, const QString& name);

private:
    QString m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    QJsonObject m_config;
    QString m_tlsCertificate;
    QString m_tlsKey;
};

#endif  // KVTESTSERVER_H
