// The installation window: a waiting animation while a worker thread checks
// and installs the package; its text says when the install waits for another
// program that holds the package system's lock. It closes itself when the
// worker is done. The
// worker starts with start(), so that whoever waits for closeWnd() can
// connect first: a check that fails at once must not end before anyone
// listens.
#ifndef UPGRADE_MAINWINDOW_H
#define UPGRADE_MAINWINDOW_H

#include <QMainWindow>

#include <atomic>
#include <string>

#include "UpgradeSystem.h"
#include "ZtBase.h"

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(const std::string& appName, const std::string& pkgPath, const PackageCheck& check,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Starts the worker (once); closeWnd() follows when it is done.
    void start();

    // The install result; read after the window has closed.
    bool isInstallSuccess() const { return m_installSuccess; }
    // Why the install failed: one line of plain text (empty on success).
    QString failureReason() const { return m_failureReason; }

    static void ThreadFunc(ZtThread thread, ZtPointer param);
    // Checks that the package is the verified one, then installs it. Empty
    // on success, else the reason it was not installed. `progress` hears
    // what the install step says while it runs.
    static QString Upgrade(const std::string& pkgPath, const PackageCheck& check,
                           const InstallProgress& progress = nullptr);

signals:
    void closeWnd();
    // From the worker: the install waits for another program's lock
    // (`program`, process `pid`, either maybe empty), or goes on.
    void installWaiting(bool waitingForLock, const QString& program, const QString& pid);

protected:
    // The window stays while the worker runs: a close from the window
    // manager must not end the wait and report an install that is still
    // going on as failed.
    void closeEvent(QCloseEvent* event) override;

private:
    void showWaiting(bool waitingForLock, const QString& program, const QString& pid);

    Ui::MainWindow* ui;
    std::string m_appName;
    std::string m_pkgPath;
    PackageCheck m_check;
    ZtThread m_thread = nullptr;
    bool m_installSuccess = false;
    QString m_failureReason;
    bool m_started = false;
    std::atomic<bool> m_done { false };
};

#endif // UPGRADE_MAINWINDOW_H
