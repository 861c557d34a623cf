#include "Dialog_Feedback.h"

#include "ZtPrompt.h"
#include "ui_Dialog_Feedback.h"

#include <QApplication>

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
    ui->lineEdit->setMinimumWidth(hintWidth + 2 * ui->lineEdit->fontMetrics().averageCharWidth() + 12);
}

Dialog_Feedback::~Dialog_Feedback()
{
    delete ui;
}

void Dialog_Feedback::on_pbtn_submit_clicked()
{
    const QString comments = ui->textEdit->toPlainText();
    const QString contact = ui->lineEdit->text();
    if (ui->textEdit->document()->isEmpty()) {
        ZtPrompt::critical(this, tr("error"), tr("Comments and suggestions cannot be empty."), QMessageBox::Ok);
        return;
    }
    if (contact.isEmpty()) {
        ZtPrompt::critical(this, tr("error"), tr("The contact information column cannot be empty."),
                           QMessageBox::Ok);
        return;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ZtResult rc = m_dll ? m_dll->PostUserFeedback("Scanner", "feedback", comments.toUtf8().constData(),
                                                        contact.toUtf8().constData())
                              : ZtResult(1);
    QApplication::restoreOverrideCursor();
    if (rc == 0)
        ZtPrompt::information(this, tr("tip"), tr("submit succeed."), QMessageBox::Ok);
    else
        ZtPrompt::critical(this, tr("error"), tr("submit failed."), QMessageBox::Ok);
    close();
}

void Dialog_Feedback::on_pbtn_cancel_clicked()
{
    close();
}
