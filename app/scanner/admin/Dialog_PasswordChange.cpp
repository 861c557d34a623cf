/*
 * Collects the old, new and confirmation passwords in three masked fields, each limited to 20
 * characters and to the rule pattern's validator, and enables OK from their lengths. Accepting
 * runs the handed-in check of the old password off the GUI thread through ZtOffGuiThread. During
 * the check, setChecking makes the old field read only and holds OK off. After the check, the new
 * entries are compared and tested against the rules, and only then is the new password kept for
 * getNewPassword.
 */
#include "Dialog_PasswordChange.h"
#include "ui_Dialog_PasswordChange.h"

#include "ZtOffGuiThread.h"
#include "ZtPrompt.h"

#include <QRegExpValidator>
#include <QToolTip>

namespace {

const int kMinLength = 8;
const int kMaxLength = 20;

} // namespace

Dialog_PasswordChange::Dialog_PasswordChange(AdminPassword::Check checkOld, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_PasswordChange)
    , m_checkOld(std::move(checkOld))
    , m_validator(new QRegExpValidator(QRegExp(AdminPassword::rulePattern()), this))
{
    ui->setupUi(this);
    // The order of m_fields matches the placeholders below, index by index.
    m_fields = {ui->lineEdit_oldPassword, ui->lineEdit_newPassword, ui->lineEdit_confirmPassword};
    const QStringList placeholders = {tr("Type old password"), tr("Type new password"), tr("Retype new password")};
    for (int i = 0; i < m_fields.size(); ++i) {
        QLineEdit* field = m_fields.at(i);
        field->setPlaceholderText(placeholders.at(i));
        field->setEchoMode(QLineEdit::Password);
        field->setMaxLength(kMaxLength);
        field->setValidator(m_validator);
    }
}

Dialog_PasswordChange::~Dialog_PasswordChange()
{
    delete ui;
}

void Dialog_PasswordChange::on_cbtn_showPassword_toggled(bool checked)
{
    for (QLineEdit* field : qAsConst(m_fields))
        field->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::PasswordEchoOnEdit);
}

void Dialog_PasswordChange::on_lineEdit_oldPassword_textChanged(const QString& text)
{
    on_lineEdit_confirmPassword_textChanged(text);
}

void Dialog_PasswordChange::on_lineEdit_newPassword_textChanged(const QString& text)
{
    on_lineEdit_confirmPassword_textChanged(text);
}

// OK needs the field that changed last and both new entries at their
// minimum length.
void Dialog_PasswordChange::on_lineEdit_confirmPassword_textChanged(const QString& text)
{
    // OK needs the changed field's text and both new entries at 8 or more characters. New at 8
    // with confirm at 7 keeps OK off; both at 8 turn it on. The old password's length counts only
    // when it is the field being typed in.
    m_okByRule = text.size() >= kMinLength && ui->lineEdit_newPassword->text().size() >= kMinLength
                 && ui->lineEdit_confirmPassword->text().size() >= kMinLength;
    ui->btn_ok->setEnabled(m_okByRule && !m_checking);
}

void Dialog_PasswordChange::on_btn_ok_clicked()
{
    accept();
}

void Dialog_PasswordChange::accept()
{
    if (m_checking) // Return pressed again while the check runs
        return;
    setChecking(true);
    const QString typed = ui->lineEdit_oldPassword->text();
    bool oldRight = false;
    // The lambda writes oldRight by reference while the check runs. open is false when the dialog
    // was closed meanwhile, and then nothing more is read or shown.
    const bool open =
        ZtOffGuiThread::stillOpenAfter(this, [&] { oldRight = AdminPassword::checkOffGuiThread(m_checkOld, typed); });
    setChecking(false);
    if (!open)
        return;
    if (!oldRight) {
        ZtPrompt::warning(this, tr("Warning"), tr("Old password incorrect.\nPlease try again."), QMessageBox::Ok);
        return;
    }
    // This comparison comes only after the old password passed, so a wrong old password is
    // reported first.
    if (ui->lineEdit_newPassword->text() != ui->lineEdit_confirmPassword->text()) {
        ZtPrompt::warning(this, tr("Warning"),
                          tr("New password and confirm password are not matched.\nPlease make sure the two passwords "
                             "are the same."),
                          QMessageBox::Ok);
        return;
    }
    // Typing cannot break the rules, but text put in from elsewhere can.
    if (!AdminPassword::obeysRules(ui->lineEdit_newPassword->text())) {
        ZtPrompt::warning(this, tr("Warning"),
                          tr("Password only allowed to use numbers, English and special characters.\nPassword length "
                             "should between 8-20 charactors."),
                          QMessageBox::Ok);
        return;
    }
    // The new password is kept only once every check passed. done() is called directly, so this
    // override does not run again.
    m_newPassword = ui->lineEdit_newPassword->text();
    done(QDialog::Accepted);
}

void Dialog_PasswordChange::on_btn_cancel_clicked()
{
    reject();
}

void Dialog_PasswordChange::reject()
{
    m_newPassword.clear();
    QDialog::reject();
}

// The new entries may change meanwhile: they are read once the check is over.
void Dialog_PasswordChange::setChecking(bool checking)
{
    m_checking = checking;
    ui->lineEdit_oldPassword->setReadOnly(checking);
    // OK follows the last rule result, so ending a check restores OK as far as the typed lengths
    // allow.
    ui->btn_ok->setEnabled(m_okByRule && !checking);
}

void Dialog_PasswordChange::on_lineEdit_oldPassword_inputRejected()
{
    showRulesTip(ui->lineEdit_oldPassword);
}

void Dialog_PasswordChange::on_lineEdit_newPassword_inputRejected()
{
    showRulesTip(ui->lineEdit_newPassword);
}

void Dialog_PasswordChange::on_lineEdit_confirmPassword_inputRejected()
{
    showRulesTip(ui->lineEdit_confirmPassword);
}

void Dialog_PasswordChange::showRulesTip(QLineEdit* field)
{
    // The tip appears at the field's top-left corner on screen.
    QToolTip::showText(field->mapToGlobal(QPoint(0, 0)),
                       tr("Password only allowed to use numbers, English and special characters."), field);
}
