#ifndef DIALOG_FEEDBACK_H
#define DIALOG_FEEDBACK_H

#include "ZtVersionClient.h"

#include <QDialog>

namespace Ui {
class Dialog_Feedback;
}

// Sends the user's comments and contact to the update server as one
// feedback record and says whether it was accepted. Sent, the form closes;
// not sent (no update service set up, no answer, a certificate not trusted,
// a request that could not be made, refused), it says why and
// stays open with what was typed, to be sent again or cancelled. Both fields
// are required. The request is bounded by the version library's time-outs and
// runs off the GUI thread while the dialog takes input; until its answer has
// come, submit and cancel are off and the dialog does not close (what was
// sent cannot be called back, and its answer is shown).
class Dialog_Feedback : public QDialog
{
    Q_OBJECT

public:
    Dialog_Feedback(ZtVersionClient* dll, QWidget* parent = nullptr);
    ~Dialog_Feedback() override;

    void reject() override;

private slots:
    void on_pbtn_submit_clicked();
    void on_pbtn_cancel_clicked();

private:
    void setSending(bool sending);

    Ui::Dialog_Feedback* ui;
    ZtVersionClient* m_dll;
    bool m_sending = false;
};

#endif // DIALOG_FEEDBACK_H
