#ifndef DIALOG_PASSWORDCHANGE_H
#define DIALOG_PASSWORDCHANGE_H

#include "AdminPassword.h"

#include <QDialog>

class QLineEdit;
class QRegExpValidator;

namespace Ui {
class Dialog_PasswordChange;
}

// Asks for the old administrator password, a new one and its confirmation.
// The old one is checked by the function the window hands in, so the dialog
// never holds the current password; OK is accepted only when that check
// passes and the two new entries agree. The dialog stores nothing: the window
// takes the new password from getNewPassword() and stores it. While the old
// password is checked (off the GUI thread) the dialog takes input: the old
// password's field is read only and OK is off, and closing the dialog ends it
// rejected whatever the check finds.
class Dialog_PasswordChange : public QDialog
{
    Q_OBJECT

public:
    Dialog_PasswordChange(AdminPassword::Check checkOld, QWidget* parent = nullptr);
    ~Dialog_PasswordChange() override;

    // The accepted new password; empty unless exec() returned Accepted.
    QString getNewPassword() const { return m_newPassword; }

    // OK and every other way of accepting go through the checks.
    void accept() override;
    // Clears the new password a run before may have accepted.
    void reject() override;

private slots:
    void on_cbtn_showPassword_toggled(bool checked);
    void on_lineEdit_oldPassword_textChanged(const QString& text);
    void on_lineEdit_newPassword_textChanged(const QString& text);
    void on_lineEdit_confirmPassword_textChanged(const QString& text);
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_lineEdit_oldPassword_inputRejected();
    void on_lineEdit_newPassword_inputRejected();
    void on_lineEdit_confirmPassword_inputRejected();

private:
    void showRulesTip(QLineEdit* field);
    void setChecking(bool checking);

    Ui::Dialog_PasswordChange* ui;
    AdminPassword::Check m_checkOld;
    QString m_newPassword;
    QList<QLineEdit*> m_fields; // old, new, confirmation
    QRegExpValidator* m_validator;
    bool m_okByRule = false; // what the OK rule gave last
    bool m_checking = false;
};

#endif // DIALOG_PASSWORDCHANGE_H
