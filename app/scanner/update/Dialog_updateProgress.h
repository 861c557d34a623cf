#ifndef DIALOG_UPDATEPROGRESS_H
#define DIALOG_UPDATEPROGRESS_H

#include "ZtBase.h"
#include "ZtVersionClient.h"

#include <QDialog>
#include <QString>

#include <atomic>

namespace Ui {
class Dialog_updateProgress;
}

// Downloads one update package on a worker thread, started by the
// constructor, with a progress bar and a stop button. The stop button,
// closing the window, Escape and destruction all raise the stop flag; the
// worker sees it at its next progress call, so the transfer ends soon and
// the destructor, which joins the worker, never waits long. A failed or
// stopped download leaves no file at the save path. After a completed
// download the worker also computes the file's MD5, off the GUI thread.
//
// exec() returns Accepted when the worker ended by itself (check
// downloaded() and downloadedMd5()), Rejected when the user stopped it.
class Dialog_updateProgress : public QDialog
{
    Q_OBJECT

public:
    Dialog_updateProgress(ZtVersionClient* dll, const QString& url, const QString& savePath,
                          QWidget* parent = nullptr);
    ~Dialog_updateProgress() override;

    // Read after finish(): whether the transfer completed, the MD5 of the
    // file then written (lower-case; empty when it could not be read), and
    // the version library's result (why it failed).
    bool downloaded() const { return m_downloaded; }
    QString downloadedMd5() const { return m_md5; }
    ZtResult downloadResult() const { return m_result; }

    // Percent of `now` in `total` (0 while the size is unknown), 0 to 100.
    static int percent(uint64_t total, uint64_t now);

    // Escape rejects without a close event: it stops the download as well.
    void reject() override;

signals:
    void updateProgress(int value);
    void finish();

private slots:
    void on_updateProgress(int value);
    void on_finish();
    void on_pushButton_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static void ThreadFunc(ZtThread thread, ZtPointer param);
    static int HttpDownloadThreadFunc(uint64_t total, uint64_t now, void* param);

    Ui::Dialog_updateProgress* ui;
    ZtVersionClient* m_dll;
    QString m_url;
    QString m_savePath;
    std::atomic<bool> m_stop{false};
    ZtThread m_thread = nullptr;
    // Written by the worker before it emits finish().
    bool m_downloaded = false;
    QString m_md5;
    ZtResult m_result = 1;
};

#endif // DIALOG_UPDATEPROGRESS_H
