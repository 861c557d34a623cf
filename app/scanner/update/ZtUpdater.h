#ifndef ZTUPDATER_H
#define ZTUPDATER_H

#include "ZtUpdateCheck.h"
#include "ZtVersionClient.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The update command from the list of offered versions to the start of the
// upgrade runner: the upgrade dialog picks a version, the package is
// downloaded into the configuration folder unless a copy with the announced
// MD5 lies there already, a package that does not match is reported and
// deleted, a file that is not the suite's Debian package at the chosen
// version is refused with the reason (the runner would refuse it after the
// window had closed), and the runner is started from the installation folder
// (the running executable's folder) with the checked package. Before the runner
// starts, the window is asked whether it may close (it asks the user about
// unsaved pages); the window closes only once the runner runs, so a runner
// never waits for a window that stays open. What waits on the network, on
// dpkg-deb or on reading a whole package (the version list, the checks of a
// package) runs off the GUI thread under a busy cursor while the window keeps
// painting and taking input; the caller keeps its command disabled meanwhile.
// A window closed during such a wait ends the update there, quietly: nothing
// further is asked, downloaded or started.
class ZtUpdater
{
    Q_DECLARE_TR_FUNCTIONS(ZtUpdater)

public:
    struct Hooks {
        // Whether the window may close for the update; false ends the update.
        std::function<bool()> mayClose;
        // Closes the window without a further question.
        std::function<void()> close;
        // Whether the window has closed (the program is ending).
        std::function<bool()> closed;
    };

    enum class Outcome {
        NoList,          // the service answered and offers nothing: said so
        Unreachable,     // no list came back (no connection, error answer): said so
        NoService,       // the installation has no update server set up: said so
        Cancelled,       // the upgrade dialog was closed
        Refused,         // the chosen version cannot be installed safely: said why
        DownloadStopped, // the user stopped the download
        DownloadFailed,  // the transfer failed: said so, and why
        Mismatch,        // the package is not what the server announced: said so, file deleted
        NotThePackage,   // not the suite's package at the chosen version: said why, file deleted
        StayedOpen,      // the window may not close (the user kept unsaved pages)
        StartFailed,     // the runner could not be started: said so
        Started,         // the runner runs and the window was closed
        WindowClosed,    // the window closed while the update waited
    };

    ZtUpdater(ZtVersionClient* client, QWidget* parent, Hooks hooks);

    // Where the runner is started from (default: the executable's folder)
    // and where packages are kept (default: the configuration folder).
    void setRunnerFolder(const QString& folder) { m_runnerFolder = folder; }
    void setPackageFolder(const QString& folder) { m_packageFolder = folder; }

    Outcome run();

    // The runner's argument vector for an install of `packagePath` (absolute)
    // whose MD5 and size were checked.
    static QStringList runnerArguments(const QString& packagePath, const QString& version, const QString& md5,
                                       qint64 size);

private:
    Outcome fetchAndStart(const ZtUpdateCheck::Plan& plan);
    Outcome startRunner(const QString& packagePath, const ZtUpdateCheck::Plan& plan, const QString& md5);
    QString packageFolder() const;
    bool windowClosed() const { return m_hooks.closed && m_hooks.closed(); }

    ZtVersionClient* m_client;
    QWidget* m_parent;
    Hooks m_hooks;
    QString m_runnerFolder;
    QString m_packageFolder;
};

#endif // ZTUPDATER_H
