// The main window's update and feedback commands. The update road itself
// (version list, upgrade dialog, download, checks, starting the runner) is
// ZtUpdater's; the window only says whether it may close for the update and
// then closes without its closing question. While the command runs (the
// version list and the package checks wait off the GUI thread, the window
// keeps painting and taking input) it cannot be started a second time; a
// window closed meanwhile ends it.
#include "MainWindow.h"

#include "Dialog_Feedback.h"
#include "VersionDll.h"
#include "ZtPrompt.h"
#include "ZtUpdater.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>

void MainWindow::on_actionact_update_triggered()
{
    if (m_busy & BusyUpdate)
        return;
    BusyScope busy(this, BusyUpdate);
    ZtUpdater::Hooks hooks;
    hooks.mayClose = [this]() { return mayCloseForUpdate(); };
    hooks.close = [this]() { closeForUpdate(); };
    hooks.closed = [this]() { return m_closed; };
    ZtUpdater updater(m_versionDll, this, hooks);
    if (!m_runnerFolder.isEmpty())
        updater.setRunnerFolder(m_runnerFolder);
    updater.run();
}

void MainWindow::on_act_feedback_triggered()
{
    Dialog_Feedback dialog(m_versionDll, this);
    ZtPrompt::execDialog(&dialog);
}

bool MainWindow::mayCloseForUpdate()
{
    if (m_isScanning) {
        ZtPrompt::warning(this, tr("Warning"), tr("Device is Running!\nPlease finish scanning first."),
                          QMessageBox::Ok);
        return false;
    }
    const bool unsaved = hasCachedPage() || m_isModified || !m_wrongImgDialogs.empty();
    if (!unsaved)
        return true;
    return ZtPrompt::question(this, tr("Question"),
                              tr("There are pictures that have not been saved.\nThe program closes for the update "
                                 "and they are lost. Install the update anyway?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void MainWindow::closeForUpdate()
{
    m_confirmClose = false;
    close();
}
