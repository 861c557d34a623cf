/*
 * Collects comments and a contact and posts them through the version client as one feedback
 * record. Submit checks both fields, marks the dialog as sending, and runs the post through
 * ZtOffGuiThread::runBusy. It then closes on success, or shows a message chosen by the result code
 * and stays open. setSending and the reject override together keep the dialog from being
 * resubmitted or closed while the request is out.
 */
#include "Dialog_Feedback.h"

#include "ZtBase.h"
#include "ZtOffGuiThread.h"
#include "ZtPrompt.h"
#include "ZtUpdateCheck.h"
#include "ui_Dialog_Feedback.h"


Dialog_Feedback::Dialog_Feedback(ZtVersionClient* dll, QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_Feedback), m_dll(dll)
{
    ui->setupUi(this);
    setWindowTitle(tr("feedback"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    ui->textEdit->setAcceptRichText(false);
    ui->textEdit->setPlaceholderText(tr("Please leave your valuable comments and suggestions (required field)."));
    ui->lineEdit->setPlaceholderText(tr("Please leave your phone number, QQ or email address (required field)."));
    // The contact field shows its whole hint, in whatever language.
    const int hintWidth = ui->lineEdit->fontMetrics().horizontalAdvance(ui->lineEdit->placeholderText());
    // The width is the hint's rendered width plus two average characters and 12 pixels of slack
    // for the field's frame.
    ui->lineEdit->setMinimumWidth(hintWidth + 2 * ui->lineEdit->fontMetrics().averageCharWidth() + 12);
}

Dialog_Feedback::~Dialog_Feedback()
{
    delete ui;
}

void Dialog_Feedback::on_pbtn_submit_clicked()
{
    // While a post is out the dialog still takes input, so a second click can arrive here; it is
    // ignored.
    if (m_sending)
        return;
    const QString comments = ui->textEdit->toPlainText();
    const QString contact = ui->lineEdit->text();
    // The document test rejects only a truly empty box, so text of spaces alone passes; the
    // contact only has to be non-empty.
    if (ui->textEdit->document()->isEmpty()) {
        ZtPrompt::critical(this, tr("error"), tr("Comments and suggestions cannot be empty."), QMessageBox::Ok);
        return;
    }
    if (contact.isEmpty()) {
        ZtPrompt::critical(this, tr("error"), tr("The contact information column cannot be empty."),
                           QMessageBox::Ok);
        return;
    }

    // The request runs off the GUI thread; the dialog keeps taking input and
    // the form cannot be sent twice meanwhile.
    const QByteArray content = comments.toUtf8();
    const QByteArray address = contact.toUtf8();
    // Stays 1 when there is no version client, so that case goes to whichever failure branch
    // matches 1.
    ZtResult rc = 1;
    if (m_dll) {
        setSending(true);
        ZtOffGuiThread::runBusy(
            [&] { rc = m_dll->PostUserFeedback("Scanner", "feedback", content.constData(), address.constData()); });
        setSending(false);
    }
    if (rc == 0) {
        ZtPrompt::information(this, tr("tip"), tr("submit succeed."), QMessageBox::Ok);
        close();
        return;
    }
    // Not sent: the form keeps what was typed, to be sent again or cancelled.
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "feedback not sent (result %u)", unsigned(rc));
    if (rc == ZT_VERSION_NO_SERVER)
        ZtPrompt::information(this, tr("tip"),
                              tr("This installation has no update service set up, so feedback cannot be sent."),
                              QMessageBox::Ok);
    else if (rc == ZT_VERSION_UNREACHABLE)
        ZtPrompt::critical(this, tr("error"),
                           tr("submit failed.") + QLatin1Char('\n')
                               + tr("The update service did not answer. Check the network connection and submit "
                                    "again later."),
                           QMessageBox::Ok);
    else if (rc == ZT_VERSION_FAIL)
        ZtPrompt::critical(this, tr("error"),
                           tr("submit failed.") + QLatin1Char('\n')
                               + tr("The update service did not accept the feedback. You may submit it again or "
                                    "cancel."),
                           QMessageBox::Ok);
    else // no answer, for a reason a download would fail for too (an untrusted certificate, ...)
        ZtPrompt::critical(this, tr("error"),
                           tr("submit failed.") + QLatin1Char('\n') + ZtUpdateCheck::transferFailure(rc),
                           QMessageBox::Ok);
}

void Dialog_Feedback::on_pbtn_cancel_clicked()
{
    close();
}

// Refusing reject while sending covers Escape and also the window's close button, since QDialog's
// close event goes through reject.
void Dialog_Feedback::reject()
{
    if (!m_sending)
        QDialog::reject();
}

void Dialog_Feedback::setSending(bool sending)
{
    m_sending = sending;
    ui->pbtn_submit->setEnabled(!sending);
    ui->pbtn_cancel->setEnabled(!sending);
}
