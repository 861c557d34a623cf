// The binding to the version library, made off the GUI thread: creating its
// manager asks the update server, which may be slow or silent. The window
// shows at once without update and feedback; when the binding is ready the
// start is reported, the commands appear if the library is there, and the
// device already open is reported. A binding that never comes leaves them
// out.
#include "MainWindow.h"

#include "VersionDll.h"
#include "ui_mainwindow.h"

#include <QAction>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

const char kVersionAppName[] = "Scanner";

} // namespace

// Lets the thread that binds the library hand it to the window only while the
// window exists; otherwise the thread frees it.
struct MainWindow::VersionLink {
    std::mutex mutex;
    MainWindow* window = nullptr;
};

void MainWindow::startVersionBinding()
{
    ui->actionact_update->setVisible(false);
    ui->act_feedback->setVisible(false);

    m_versionLink = std::make_shared<VersionLink>();
    m_versionLink->window = this;
    const std::shared_ptr<VersionLink> link = m_versionLink;
    try {
        std::thread([link]() {
            // Whoever drops the hand-off last frees a binding nobody took:
            // the window may be destroyed with the call still queued.
            auto handoff = std::make_shared<std::unique_ptr<VersionDll>>(new VersionDll);
            std::lock_guard<std::mutex> lock(link->mutex);
            if (MainWindow* window = link->window) {
                QMetaObject::invokeMethod(
                    window, [window, handoff]() { window->adoptVersionBinding(handoff->release()); },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (...) {
        // No thread: the window runs without the library.
    }
}

void MainWindow::stopVersionBinding()
{
    if (!m_versionLink)
        return;
    std::lock_guard<std::mutex> lock(m_versionLink->mutex);
    m_versionLink->window = nullptr;
}

void MainWindow::adoptVersionBinding(VersionDll* dll)
{
    if (m_versionDll) { // only one binding per window
        delete dll;
        return;
    }
    m_versionDll = dll;
    if (!m_versionDll->IsValid())
        return;
    ui->actionact_update->setVisible(true);
    ui->act_feedback->setVisible(true);
    m_versionDll->PostUserOpenInfo(kVersionAppName);
    // A device opened before the binding came is reported now.
    if (!m_devName.isEmpty() && m_saneDev.handle()) {
        const std::string name = m_devName.toUtf8().toStdString();
        const std::string serial = m_devSerial.toUtf8().toStdString();
        const std::string firmware = m_devFirmware.toUtf8().toStdString();
        m_versionDll->PostDeviceOpenInfo(name.c_str(), serial.c_str(), "", firmware.c_str());
    }
}
