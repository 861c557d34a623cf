#include "Dialog_Admin.h"
#include "ui_Dialog_Admin.h"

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
    if (AdminPassword::checkOffGuiThread(m_check, ui->lineEdit->text(), this)) {
        done(QDialog::Accepted);
        return;
    }
    ZtPrompt::warning(this, tr("Warning"), tr("Password incorrect. Please try again."), QMessageBox::Ok);
}

void Dialog_Admin::on_btn_signIn_clicked()
{
    accept();
}

void Dialog_Admin::on_btn_cancel_clicked()
{
    done(QDialog::Rejected);
}

void Dialog_Admin::on_cbtn_showPassword_toggled(bool checked)
{
    ui->lineEdit->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

void Dialog_Admin::on_lineEdit_textChanged(const QString& text)
{
    ui->btn_signIn->setEnabled(!text.isEmpty());
}
