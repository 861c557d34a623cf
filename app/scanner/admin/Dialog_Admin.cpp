/*
 * Implements the sign-in dialog, which accepts only once the check handed to its constructor
 * passes. accept runs that check off the GUI thread through AdminPassword::checkOffGuiThread.
 * Meanwhile setChecking makes the field read-only and turns Sign In off, and m_checking drops
 * repeated accepts.
 */
#include "Dialog_Admin.h"
#include "ui_Dialog_Admin.h"

#include "ZtOffGuiThread.h"
#include "ZtPrompt.h"

Dialog_Admin::Dialog_Admin(AdminPassword::Check check, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint)
    , ui(new Ui::Dialog_Admin)
    , m_check(std::move(check))
{
    ui->setupUi(this);
}

Dialog_Admin::~Dialog_Admin()
{
    delete ui;
}

QString Dialog_Admin::getPassword() const
{
    return ui->lineEdit->text();
}

void Dialog_Admin::accept()
{
    if (m_checking) // Return pressed again while the check runs
        return;
    setChecking(true);
    const QString typed = ui->lineEdit->text();
    bool right = false;
    const bool open =
        ZtOffGuiThread::stillOpenAfter(this, [&] { right = AdminPassword::checkOffGuiThread(m_check, typed); });
    setChecking(false);
    // If the dialog was closed while the check ran, nothing more happens, whatever the answer.
    if (!open)
        return;
    if (right) {
        done(QDialog::Accepted);
        return;
    }
    // A wrong password leaves the text in place for another try.
    ZtPrompt::warning(this, tr("Warning"), tr("Password incorrect. Please try again."), QMessageBox::Ok);
}

// The text being checked stays as it is: it is what getPassword() gives.
void Dialog_Admin::setChecking(bool checking)
{
    m_checking = checking;
    ui->lineEdit->setReadOnly(checking);
    ui->btn_signIn->setEnabled(!checking && !ui->lineEdit->text().isEmpty());
}

void Dialog_Admin::on_btn_signIn_clicked()
{
    accept();
}

void Dialog_Admin::on_btn_cancel_clicked()
{
    reject();
}

void Dialog_Admin::on_cbtn_showPassword_toggled(bool checked)
{
    ui->lineEdit->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

void Dialog_Admin::on_lineEdit_textChanged(const QString& text)
{
    // Sign In stays off while the field is empty or a check is running.
    ui->btn_signIn->setEnabled(!m_checking && !text.isEmpty());
}
