// A sandbox for the runner's tests: an installation folder of its own named
// by the installation settings, the stand-in privilege agent first on PATH
// (it records its arguments and runs the tests' build of the install step
// with a work folder of the sandbox and the stand-in package tool apt-get,
// which records what it was given), and small Debian packages built on the
// spot.
#ifndef UPGRADETESTENV_H
#define UPGRADETESTENV_H

#include "DebPackage.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include "UpgradeSystem.h"

class UpgradeTestEnv
{
public:
    bool init()
    {
        if (!m_dir.isValid())
            return false;
        for (const char* name : { "home", "config", "state", "empty", "work" })
            QDir().mkpath(path(QLatin1String(name)));
        // "empty" stands for a PATH without the agent: only what dpkg-deb runs.
        for (const char* tool : { "tar", "rm" })
            QFile::link(QStringLiteral("/bin/") + QLatin1String(tool), path(QStringLiteral("empty/") + tool));
        qputenv("HOME", path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_STATE_HOME", path("state").toUtf8());
        qputenv("KIVORA_INSTALL_INI", path("install.ini").toUtf8());
        qputenv("FAKE_PKEXEC_ARGS", path("pkexec-args").toUtf8());
        qputenv("FAKE_APT_LOG", path("apt-args").toUtf8());
        qputenv("KV_STANDIN_STEP", KV_INSTALL_STEP_TEST);
        qputenv("KV_STANDIN_WORK", path("work").toUtf8());
        for (const char* knob : { "FAKE_PKEXEC_GATE", "FAKE_PKEXEC_EXIT", "FAKE_PKEXEC_WATCH", "FAKE_PKEXEC_SWAP",
                                  "FAKE_APT_EXIT", "FAKE_APT_START", "FAKE_APT_AVAILABLE", "FAKE_APT_LOCK",
                                  "FAKE_APT_POSTINST", "FAKE_APT_POSTINST_SAYS", "FAKE_APT_NOTHING",
                                  "FAKE_APT_POST_INVOKE", "FAKE_APT_LOCK_GIVEUP", "FAKE_PKEXEC_REFUSE", "KV_STANDIN_INSTALLED",
                                  "KIVORA_STEP_SYSROOT", "FAKE_APT_POST_INVOKE_LEAVES", "FAKE_APT_PRE_INVOKE_LINES",
                                  "FAKE_APT_DUPLICATE_SOURCES", "FAKE_APT_REMOVES", "FAKE_APT_CONFLICT",
                                  "FAKE_APT_POST_INVOKE_WRITES", "FAKE_APT_PRE_INVOKE_FAILS", "FAKE_APT_FETCH_FAILS",
                                  "FAKE_APT_CONFIG", "KIVORA_STEP_NO_PROCESS_HANDLE" })
            qunsetenv(knob);
        if (m_path.isEmpty())
            m_path = qgetenv("PATH");
        // The stand-in agent first on PATH; it runs the tests' build of the
        // install step with the stand-in package tool.
        qputenv("PATH", QByteArray(KV_STANDIN_AGENT_DIR) + ":" + m_path);
        return useInstallFolder(QStringLiteral("inst"));
    }

    // The installation folder (made when missing), named by the settings,
    // with a launcher script that leaves "launched" beside itself.
    bool useInstallFolder(const QString& name)
    {
        m_inst = name;
        QDir().mkpath(path(name));
        writeIni(QByteArray());
        return write(path(name + "/KivoraScan.sh"), "#!/bin/sh\necho launched > \"$(dirname \"$0\")/launched\"\n",
                     true);
    }
    QString inst(const QString& relative = QString()) const
    {
        return path(m_inst) + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }

    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // The installation settings: our installation folder and `more` lines.
    void writeIni(const QByteArray& more)
    {
        write(path("install.ini"), "[install]\nfolder=" + inst().toUtf8() + "/\n" + more, false);
    }

    // The arguments the stand-in agent (or package tool) received, or
    // "<not run>" when it did not run.
    QStringList pkexecArgs() const { return argsIn(path("pkexec-args")); }
    QStringList aptArgs() const { return argsIn(path("apt-args")); }
    // The MD5 of the package the stand-in package tool received.
    QString aptMd5() const
    {
        QFile f(path("apt-args.md5"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
    }
    // The package tool installed the install step's own copy in its private
    // work folder (the package with this MD5 byte for byte), never the file
    // in the user's folder, also over the same version, with missing
    // dependencies from the configured sources, no removals, a bounded wait
    // for another program's lock (what is left of five minutes: at least
    // `leastWait` seconds, by default all of it but the time since the
    // test's case began, which a loaded machine may stretch), its status
    // lines on descriptor 3, the maintainer scripts on dpkg's own terminal,
    // local configuration kept, no questions, and at the level of output
    // the step reads whatever the system's configuration says. Failures are QtTest
    // failures of the caller.
    void verifyAptSawPrivateCopy(const QString& md5, int leastWait = -1) const
    {
        if (leastWait < 0)
            leastWait = 300 - int((m_since.elapsed() + 999) / 1000);
        const QStringList args = aptArgs();
        QCOMPARE(args.size(), kAptArgs);
        QStringList expected { "install", "-y", "--reinstall", "--no-remove", "--allow-downgrades", "-o",
                               "DPkg::Lock::Timeout=300", "-o", "APT::Status-Fd=3", "-o", "Dpkg::Use-Pty=1", "-o",
                               "quiet=1", "-o", "Dpkg::Options::=--force-confdef", "-o",
                               "Dpkg::Options::=--force-confold" };
        const int wait = args[6].startsWith("DPkg::Lock::Timeout=") ? args[6].mid(20).toInt() : -1;
        QVERIFY2(wait >= leastWait && wait <= 300, qPrintable(args[6]));
        expected[6] = args[6];
        QCOMPARE(args.mid(0, kAptArgs - 1), expected);
        QVERIFY2(args.last().startsWith(path("work/root/install-")), qPrintable(args.last()));
        QCOMPARE(aptMd5(), md5);
    }
    // How many arguments the package tool gets.
    static constexpr int kAptArgs = 18;

    // What the stand-in package system holds of the suite's package before
    // the install: "<dpkg status word> <version>", or nothing.
    bool setPackageState(const QByteArray& state) const
    {
        const QString file = path("work/dpkg-status");
        QFile::remove(file);
        return state.isEmpty()
               || (QDir().mkpath(path("work")) && write(file, "scanner-driver-kivora " + state + "\n", false));
    }
    static QStringList argsIn(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QStringList { QStringLiteral("<not run>") };
        QStringList args;
        for (const QByteArray& a : f.readAll().split('\0'))
            args << QString::fromUtf8(a);
        args.removeLast();
        return args;
    }
    // Called as each case begins.
    void clearPkexecArgs()
    {
        m_since.start();
        for (const char* suffix : { "", ".pid", ".watch" })
            QFile::remove(path("pkexec-args") + QLatin1String(suffix));
        for (const char* suffix : { "", ".pid", ".md5", ".env", ".cwd", ".umask", ".fds", ".signals", ".left", ".writing" })
            QFile::remove(path("apt-args") + QLatin1String(suffix));
        QFile::remove(inst("launched"));
    }

    // What the agent saw of the watched process: "alive", "gone" or "".
    QString watched() const
    {
        QFile f(path("pkexec-args.watch"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    // A Debian package with this name and version at `file` (that depends
    // on `depends`, a Depends field, when given).
    bool makeDeb(const QString& file, const QByteArray& package, const QByteArray& version,
                 const QByteArray& depends = QByteArray())
    {
        return kvtest::makeDeb(file, package, version, "opt/x/payload",
                               "payload of " + package + " " + version + "\n", "gzip", depends);
    }

    // A copy of a plain program under the installed application's name, to
    // stand in for the running application.
    QString standInApp() const
    {
        const QString app = inst("KivoraScan");
        if (!QFile::exists(app)) {
            QFile::copy("/bin/sleep", app);
            QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return app;
    }

    // What the application hands the runner for `file`: its MD5 (lower
    // case) and size, and the offered `version`.
    static PackageCheck checkOf(const QString& file, const QString& version)
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        PackageCheck check;
        check.md5 = QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
        check.size = quint64(f.size());
        check.version = version;
        return check;
    }

    static bool write(const QString& file, const QByteArray& data, bool executable)
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
            return false;
        f.close();
        if (executable)
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return true;
    }

    // The stand-in package's maintainer script fails, printing `says` (kept
    // in the file "says" of this environment) first; as long as the returned
    // guard lives.
    auto failingScriptSays(const QByteArray& says)
    {
        const bool written = write(path("says"), says, false);
        qputenv("FAKE_APT_POSTINST", "1");
        qputenv("FAKE_APT_POSTINST_SAYS_FILE", path("says").toUtf8());
        return std::make_pair(written, qScopeGuard([] {
                                  qunsetenv("FAKE_APT_POSTINST");
                                  qunsetenv("FAKE_APT_POSTINST_SAYS_FILE");
                              }));
    }

private:
    QTemporaryDir m_dir;
    QElapsedTimer m_since; // since the case began
    QByteArray m_path;
    QString m_inst;
};

#endif // UPGRADETESTENV_H
