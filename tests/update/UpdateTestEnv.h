#ifndef UPDATETESTENV_H
#define UPDATETESTENV_H

// The update tests' sandbox: HOME and the XDG folders, the installation
// settings naming the stand-in server (http, or https with a test
// authority), a fake package tool telling the
// installed version, the stand-in server itself, the real version library
// bound the way the window binds it, and a prompt answerer that records every
// message and lets a test run each dialog.

#include "DebPackage.h"
#include "KvTestServer.h"
#include "VersionDll.h"
#include "VersionTestEnv.h"
#include "ZtPrompt.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <functional>
#include <memory>

class UpdateTestEnv
{
public:
    // The library bound as the window binds it, but waiting longer for its
    // manager than the window's own guard: on a loaded machine, under the
    // sanitizers, asking a server for its switches may take seconds, and
    // these tests are not about that guard.
    static std::unique_ptr<VersionDll> bindLibrary()
    {
        return std::make_unique<VersionDll>(KV_VERSION_LIBRARY, 60000);
    }

    ~UpdateTestEnv()
    {
        ZtPrompt::setAnswerer({});
        qunsetenv("KIVORA_VERSION_TEST_CA");
        qunsetenv("KIVORA_VERSION_TEST_MIN_BOUND_MS");
    }

    // The tests' build of the library waits as long as a starved machine
    // needs for a TLS handshake: tests over https are about what the
    // handshake ends with, not about the library's time bounds.
    static void waitForHandshakes() { qputenv("KIVORA_VERSION_TEST_MIN_BOUND_MS", "60000"); }

    // Starts the server; `allowHttp` goes to the installation settings.
    bool init(bool allowHttp = true)
    {
        if (!env.init())
            return false;
        server = std::make_unique<KvTestServer>(env.path("server"));
        QDir().mkpath(env.path("server"));
        if (!server->start())
            return false;
        setAllowHttp(allowHttp);
        setInstalled("1.2.0.0");
        dll = bindLibrary();
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            if (r.kind == ZtPrompt::Kind::Dialog) {
                prompts << "dialog|" + QString::fromLatin1(r.dialog->metaObject()->className());
                a.dialogResult = onDialog ? onDialog(r.dialog) : QDialog::Rejected;
                return a;
            }
            prompts << kindName(r.kind) + "|" + r.title + "|" + r.text;
            a.button = answer;
            return a;
        });
        return dll->IsValid();
    }

    void setAllowHttp(bool allowHttp)
    {
        m_allowHttp = allowHttp;
        env.writeInstallIni("[version]\nserver=" + server->url().toUtf8()
                            + (allowHttp ? "\nallow_http_updates=1\n" : "\n"));
    }

    // The server speaks https from now on, with a certificate of a test
    // authority that the tests' build of the version library is told about.
    bool useTls()
    {
        server->stop();
        if (!server->useTestCertificates(env.path("server")) || !server->start())
            return false;
        qputenv("KIVORA_VERSION_TEST_CA", env.path("server/ca.pem").toUtf8());
        waitForHandshakes();
        setAllowHttp(m_allowHttp);
        // A handle reads the server's address when it is made.
        dll = bindLibrary();
        return dll->IsValid();
    }

    // A real Debian package `name` at `version` with `payloadBytes` of
    // content, not compressed (so its size follows the payload).
    QByteArray makeDeb(const QByteArray& name, const QByteArray& version, int payloadBytes = 60000)
    {
        const QString out = env.path("deb-out.deb");
        const QByteArray payload = QByteArray("kivora update payload\n").repeated(payloadBytes / 22 + 1).left(payloadBytes);
        if (!kvtest::makeDeb(out, name, version, "var/tmp/kivora-test/payload", payload, "none"))
            return QByteArray();
        QFile deb(out);
        return deb.open(QIODevice::ReadOnly) ? deb.readAll() : QByteArray();
    }

    void setInstalled(const QString& version)
    {
        env.setDpkgOutput("ii  scanner-driver-kivora " + version.toUtf8() + " amd64 Kivora scanner\n");
    }

    static QJsonObject entry(const QString& version, const QString& url, const QString& md5, qint64 size,
                             const QString& desc = QString(), const QString& bug = QString())
    {
        return QJsonObject{{"v", version}, {"desc", desc}, {"bug", bug}, {"full", url},
                           {"size", QString::number(size)}, {"md5", md5}};
    }

    void setVersions(const QJsonArray& entries)
    {
        server->setRoute("/api/ver", QJsonObject{{"json", QJsonObject{{"code", 1}, {"data", entries}}}});
    }

    // A package file served at /files/<name>; `route` adds to the route
    // (stall_after, status, ...). Returns its address.
    QString servePackage(const QString& name, const QByteArray& content, QJsonObject route = QJsonObject())
    {
        const QString path = env.path("packages/" + name);
        QDir().mkpath(env.path("packages"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
        f.close();
        route.insert("file", path);
        server->setRoute("/files/" + name, route);
        return server->url() + "/files/" + name;
    }

    static QString md5(const QByteArray& content)
    {
        return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    }

    // Requests the server received for `path`.
    int requestsFor(const QString& path) const
    {
        int n = 0;
        for (const QJsonObject& r : server->requests())
            if (r.value("path").toString() == path)
                ++n;
        return n;
    }

    // A stand-in upgrade runner in `folder` that writes its arguments, each
    // ended by a NUL, to "<folder>/args" (whole, by a rename).
    static bool installRunner(const QString& folder)
    {
        QFile f(folder + "/KvUpgradeApp");
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("#!/bin/sh\nout=\"$(dirname \"$0\")/args\"\n"
                "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
        f.close();
        return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The arguments the stand-in runner in `folder` received (empty: not started).
    static QStringList runnerArgs(const QString& folder)
    {
        QFile f(folder + "/args");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList args;
        for (const QByteArray& a : f.readAll().split('\0'))
            args << QString::fromUtf8(a);
        args.removeLast(); // after the last NUL
        return args;
    }

    static QString kindName(ZtPrompt::Kind kind)
    {
        switch (kind) {
        case ZtPrompt::Kind::Information: return "information";
        case ZtPrompt::Kind::Question: return "question";
        case ZtPrompt::Kind::Warning: return "warning";
        case ZtPrompt::Kind::Critical: return "critical";
        default: return "other";
        }
    }

    VersionTestEnv env;
    std::unique_ptr<KvTestServer> server;
    std::unique_ptr<VersionDll> dll;
    QStringList prompts; // "kind|title|text", or "dialog|<class>"
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    std::function<int(QDialog*)> onDialog;

private:
    bool m_allowHttp = true;
};

#endif // UPDATETESTENV_H
