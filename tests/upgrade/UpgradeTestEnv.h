// A sandbox for the runner's tests: an installation folder of its own named
// by the installation settings, a stand-in privilege agent first on PATH that
// records its arguments, and small Debian packages built on the spot.
#ifndef UPGRADETESTENV_H
#define UPGRADETESTENV_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class UpgradeTestEnv
{
public:
    bool init()
    {
        if (!m_dir.isValid())
            return false;
        for (const char* name : { "home", "config", "state", "bin", "inst", "empty" })
            QDir().mkpath(path(QLatin1String(name)));
        qputenv("HOME", path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_STATE_HOME", path("state").toUtf8());
        qputenv("KIVORA_INSTALL_INI", path("install.ini").toUtf8());
        qputenv("FAKE_PKEXEC_ARGS", path("pkexec-args").toUtf8());
        qunsetenv("FAKE_PKEXEC_GATE");
        qunsetenv("FAKE_PKEXEC_EXIT");
        qunsetenv("FAKE_PKEXEC_START");
        qunsetenv("FAKE_PKEXEC_WATCH");
        if (m_path.isEmpty())
            m_path = qgetenv("PATH");
        qputenv("PATH", path("bin").toUtf8() + ":" + m_path);
        writeIni(QByteArray());
        // Arguments NUL-separated; optionally waits for a gate file, starts
        // a program in the background, and ends with a chosen status.
        return write(path("bin/pkexec"),
                     "#!/bin/sh\n"
                     "printf '%s\\0' \"$@\" > \"$FAKE_PKEXEC_ARGS\"\n"
                     "if [ -n \"$FAKE_PKEXEC_GATE\" ]; then\n"
                     "  while [ ! -e \"$FAKE_PKEXEC_GATE\" ]; do /bin/sleep 0.05; done\n"
                     "fi\n"
                     "if [ -n \"$FAKE_PKEXEC_WATCH\" ]; then\n"
                     "  if readlink \"/proc/$FAKE_PKEXEC_WATCH/exe\" >/dev/null 2>&1; then echo alive; else echo gone; fi"
                     " > \"$FAKE_PKEXEC_ARGS.watch\"\n"
                     "fi\n"
                     "if [ -n \"$FAKE_PKEXEC_START\" ]; then\n"
                     "  \"$FAKE_PKEXEC_START\" 60 </dev/null >/dev/null 2>&1 &\n"
                     "  echo $! > \"$FAKE_PKEXEC_ARGS.pid\"\n"
                     "fi\n"
                     "exit ${FAKE_PKEXEC_EXIT:-0}\n",
                     true)
            && write(path("inst/KivoraScan.sh"), "#!/bin/sh\necho launched > \"$(dirname \"$0\")/launched\"\n", true);
    }

    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // The installation settings: our installation folder and `more` lines.
    void writeIni(const QByteArray& more)
    {
        write(path("install.ini"), "[install]\nfolder=" + path("inst").toUtf8() + "/\n" + more, false);
    }

    // The arguments the stand-in agent received, or null when it did not run.
    QStringList pkexecArgs() const
    {
        QFile f(path("pkexec-args"));
        if (!f.open(QIODevice::ReadOnly))
            return QStringList { QStringLiteral("<not run>") };
        QStringList args;
        for (const QByteArray& a : f.readAll().split('\0'))
            args << QString::fromUtf8(a);
        args.removeLast();
        return args;
    }
    void clearPkexecArgs()
    {
        for (const char* suffix : { "", ".pid", ".watch" })
            QFile::remove(path("pkexec-args") + QLatin1String(suffix));
        QFile::remove(path("inst/launched"));
    }

    // What the agent saw of the watched process: "alive", "gone" or "".
    QString watched() const
    {
        QFile f(path("pkexec-args.watch"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    // A Debian package with this name and version at `file`.
    bool makeDeb(const QString& file, const QByteArray& package, const QByteArray& version)
    {
        QTemporaryDir root(path("debroot-XXXXXX"));
        QDir().mkpath(root.path() + "/DEBIAN");
        QDir().mkpath(root.path() + "/opt/x");
        write(root.path() + "/opt/x/payload", "payload of " + package + " " + version + "\n", false);
        write(root.path() + "/DEBIAN/control",
              "Package: " + package + "\nVersion: " + version
                  + "\nArchitecture: all\nMaintainer: Test <test@example.org>\nDescription: test package\n",
              false);
        QProcess build;
        build.start("/usr/bin/dpkg-deb", { "--root-owner-group", "-Zgzip", "--build", root.path(), file });
        return build.waitForFinished(60000) && build.exitCode() == 0;
    }

    // A copy of a plain program under the installed application's name, to
    // stand in for the running application.
    QString standInApp() const
    {
        const QString app = path("inst/KivoraScan");
        if (!QFile::exists(app)) {
            QFile::copy("/bin/sleep", app);
            QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return app;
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

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

#endif // UPGRADETESTENV_H
