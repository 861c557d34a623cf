// Administrator mode: sign-in and sign-out, the password record, the password
// change, and the log-manager and cache-cleaning commands.
#include "MainWindow.h"

#include "AdminPassword.h"
#include "Dialog_Admin.h"
#include "Dialog_ClrCache.h"
#include "Dialog_LogManager.h"
#include "Dialog_PasswordChange.h"
#include "VersionDll.h"
#include "ZtBase.h"
#include "ZtCfgFile.h"
#include "ZtPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

const char kAppName[] = "Scanner";

} // namespace

void MainWindow::initAdmin()
{
    m_passwordRecord = getCfgValue("login", "password", QString());
    m_isAdmin = false;
}

QString MainWindow::passwordDecrypt(const QString& stored)
{
    return AdminPassword::decodeOldForm(stored);
}

bool MainWindow::passwordCheck(const QString& typed) const
{
    return AdminPassword::check(m_passwordRecord, AdminPassword::installedDefault(), typed);
}

std::function<bool(const QString&)> MainWindow::passwordChecker() const
{
    // The check runs off the GUI thread: it works on copies, not on the window.
    const QString record = m_passwordRecord;
    const QString installed = AdminPassword::installedDefault();
    return [record, installed](const QString& typed) { return AdminPassword::check(record, installed, typed); };
}

bool MainWindow::storePassword(const QString& password)
{
    const QString record = AdminPassword::makeRecord(password);
    if (record.isEmpty())
        return false;
    // The record in use changes only with the stored one: a password that
    // did not reach the file would be gone at the next start.
    if (!saveCfgValue("login", "password", record))
        return false;
    m_passwordRecord = record;
    return true;
}

void MainWindow::on_act_signIn_triggered()
{
    if (m_isAdmin)
        return;
    // With no password at all no typed one can be right: say why, and where
    // the default is set.
    if (m_passwordRecord.isEmpty() && AdminPassword::installedDefault().isEmpty()) {
        reportNoPassword();
        return;
    }
    Dialog_Admin dialog(passwordChecker(), this);
    // A sign-in closed during its password check ends only when the check
    // does, maybe after another sign-in has succeeded meanwhile: only an
    // accepted one changes anything.
    if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted) {
        updateActionStatus();
        return;
    }
    m_isAdmin = true;
    // The old reversible record holds the password in the clear: the first
    // sign-in that proves the password replaces it.
    if (AdminPassword::isOldForm(m_passwordRecord))
        storePassword(dialog.getPassword());
    updateActionStatus();
    // The binding is made off the GUI thread and may not be there yet.
    if (m_versionDll)
        m_versionDll->PostUserLoginInfo(kAppName);
}

void MainWindow::reportNoPassword()
{
    const QString setting = AdminPassword::installedDefaultSetting();
    QString why; // empty: no default is set
    switch (setting.isEmpty() ? AdminPassword::RuleBreak::None : AdminPassword::ruleBreak(setting)) {
    case AdminPassword::RuleBreak::None:
        break;
    case AdminPassword::RuleBreak::Character:
        why = tr("it holds characters other than letters, digits and !@#%^&*()_");
        break;
    case AdminPassword::RuleBreak::TooShort:
        why = tr("it is shorter than 8 characters");
        break;
    case AdminPassword::RuleBreak::TooLong:
        why = tr("it is longer than 20 characters");
        break;
    }
    const QString settingsFile = AdminPassword::installSettingsFile();
    const QString where =
        tr("The default administrator password is set by the key default_password in the section [admin] of the "
           "installation settings file %1.")
            .arg(settingsFile.isEmpty() ? QStringLiteral("kivora-install.ini") : settingsFile);
    if (why.isEmpty()) {
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "sign-in: no administrator password is set up");
        ZtPrompt::warning(this, tr("Warning"),
                          tr("No administrator password is set up, so the administrator cannot sign in.") + '\n'
                              + where,
                          QMessageBox::Ok);
        return;
    }
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "sign-in: the installation's default administrator password breaks the "
                                         "password rules, and none was changed");
    ZtPrompt::warning(this, tr("Warning"),
                      tr("The installation's default administrator password cannot be used, so the administrator "
                         "cannot sign in: %1 (a password has 8 to 20 characters, each a letter, a digit or one of "
                         "!@#%^&*()_).")
                              .arg(why)
                          + '\n' + where,
                      QMessageBox::Ok);
}

void MainWindow::on_act_signOut_triggered()
{
    if (!m_isAdmin)
        return;
    if (!askYesNo(tr("Question"), tr("Sure to sign out administrator account?")))
        return;
    m_isAdmin = false;
    updateActionStatus();
    if (m_versionDll)
        m_versionDll->PostUserLogoutInfo(kAppName);
}

void MainWindow::on_act_passwordChange_triggered()
{
    if (!m_isAdmin)
        return;
    Dialog_PasswordChange dialog(passwordChecker(), this);
    if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
        return;
    if (!storePassword(dialog.getNewPassword()))
        ZtPrompt::warning(this, tr("Warning"), tr("The new password could not be stored."), QMessageBox::Ok);
}

void MainWindow::on_act_log_triggered()
{
    if (!m_isAdmin)
        return;
    Dialog_LogManager dialog(this);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    ZtPrompt::execDialog(&dialog);
}

void MainWindow::on_act_clrCache_triggered()
{
    if (!m_isAdmin)
        return;
    Dialog_ClrCache dialog(this);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    const QMetaObject::Connection link = connect(&dialog, &Dialog_ClrCache::clearCache, this, &MainWindow::on_clearCache);
    ZtPrompt::execDialog(&dialog);
    disconnect(link);
}
