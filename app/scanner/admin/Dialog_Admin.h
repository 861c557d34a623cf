#ifndef DIALOG_ADMIN_H
#define DIALOG_ADMIN_H

#include "AdminPassword.h"

#include <QDialog>

namespace Ui {
class Dialog_Admin;
}

// The administrator's sign-in: one password field, checked by the function
// the window hands in. A wrong password warns and keeps the dialog open with
// the text as it was; there is no limit on attempts. While the check runs
// (off the GUI thread) the dialog takes input: the password field is read
// only and Sign In is off, and closing the dialog ends it rejected whatever
// the check finds.
class Dialog_Admin : public QDialog
{
    Q_OBJECT

public:
    Dialog_Admin(AdminPassword::Check check, QWidget* parent = nullptr);
    ~Dialog_Admin() override;

    // The typed password; read it after exec() returned Accepted.
    QString getPassword() const;

    // Sign In and every other way of accepting go through the check.
    void accept() override;

private slots:
    void on_btn_signIn_clicked();
    void on_btn_cancel_clicked();
    void on_cbtn_showPassword_toggled(bool checked);
    void on_lineEdit_textChanged(const QString& text);

private:
    void setChecking(bool checking);

    Ui::Dialog_Admin* ui;
    AdminPassword::Check m_check;
    bool m_checking = false;
};

#endif // DIALOG_ADMIN_H
