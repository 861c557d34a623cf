// The installation window: a waiting animation while a worker thread checks
// and installs the package; it closes itself when the worker is done.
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

    // The install result; read after the window has closed.
    bool isInstallSuccess() const { return m_installSuccess; }

    static void ThreadFunc(ZtThread thread, ZtPointer param);
    // Checks that the package is the verified one, then installs it.
    static bool Upgrade(const std::string& pkgPath, const PackageCheck& check);

signals:
    void closeWnd();

protected:
    // The window stays while the worker runs: a close from the window
    // manager must not end the wait and report an install that is still
    // going on as failed.
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::MainWindow* ui;
    std::string m_appName;
    std::string m_pkgPath;
    PackageCheck m_check;
    ZtThread m_thread = nullptr;
    bool m_installSuccess = false;
    std::atomic<bool> m_done { false };
};

#endif // UPGRADE_MAINWINDOW_H
