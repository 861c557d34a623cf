/*
 * Runs one HTTP download on a base-library thread and reports to the GUI through two queued
 * signals emitted by the worker, updateProgress and finish. The atomic m_stop is the only channel
 * from the GUI to the worker: the progress callback returns 1 to abort when it is set, and the MD5
 * pass checks it too. The worker writes the result fields before emitting finish, and on_finish
 * accepts only if nobody stopped.
 */
#include "Dialog_updateProgress.h"

#include "ZtUpdateCheck.h"
#include "ui_Dialog_updateProgress.h"

#include <QCloseEvent>
#include <QFile>

#include <string>

Dialog_updateProgress::Dialog_updateProgress(ZtVersionClient* dll, const QString& url, const QString& savePath,
                                             QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_updateProgress), m_dll(dll), m_url(url), m_savePath(savePath)
{
    ui->setupUi(this);
    setWindowTitle(tr("Dialog"));
    ui->progressBar->setValue(0);
    // Queued, so the slots run in the dialog's thread even though the worker emits the signals.
    connect(this, &Dialog_updateProgress::updateProgress, this, &Dialog_updateProgress::on_updateProgress,
            Qt::QueuedConnection);
    connect(this, &Dialog_updateProgress::finish, this, &Dialog_updateProgress::on_finish, Qt::QueuedConnection);
    m_stop = false;
    if (ZtBase_OpenThread(&Dialog_updateProgress::ThreadFunc, this, &m_thread) != ZT_RESULT_OK || !m_thread) {
        m_thread = nullptr;
        // Without a worker, finish is still delivered once an event loop runs, so exec accepts
        // with downloaded() false.
        QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    }
}

Dialog_updateProgress::~Dialog_updateProgress()
{
    m_stop = true;
    if (m_thread) {
        // Stop is raised first, so the worker's next progress call aborts and this join returns
        // soon.
        ZtBase_CloseThread(m_thread);
        m_thread = nullptr;
    }
    delete ui;
}

int Dialog_updateProgress::percent(uint64_t total, uint64_t now)
{
    if (total == 0)
        return 0;
    if (now >= total)
        return 100;
    // Truncates: 50 of 200 gives 25 and 199 of 200 gives 99; 100 comes only once now reaches
    // total.
    return int(double(now) / double(total) * 100.0);
}

void Dialog_updateProgress::ThreadFunc(ZtThread thread, ZtPointer param)
{
    Q_UNUSED(thread);
    auto* self = static_cast<Dialog_updateProgress*>(param);
    const std::string url = self->m_url.toUtf8().toStdString();
    const std::string path = self->m_savePath.toUtf8().toStdString();
    const ZtResult rc = self->m_dll ? self->m_dll->HttpDownload(url.c_str(), path.c_str(),
                                                                &Dialog_updateProgress::HttpDownloadThreadFunc, self)
                                    : ZtResult(1);
    self->m_result = rc;
    if (rc != 0 || self->m_stop) {
        QFile::remove(QString::fromUtf8(path.c_str()));
    } else {
        self->m_md5 = ZtUpdateCheck::fileMd5(self->m_savePath, &self->m_stop);
        self->m_downloaded = true;
    }
    emit self->finish();
}

int Dialog_updateProgress::HttpDownloadThreadFunc(uint64_t total, uint64_t now, void* param)
{
    auto* self = static_cast<Dialog_updateProgress*>(param);
    if (self->m_stop)
        return 1;
    // An unknown total sends no update, so the bar keeps its last value.
    if (total == 0)
        return 0;
    emit self->updateProgress(percent(total, now));
    return 0;
}

void Dialog_updateProgress::on_updateProgress(int value)
{
    ui->progressBar->setValue(value);
}

void Dialog_updateProgress::on_finish()
{
    if (!m_stop)
        accept();
}

void Dialog_updateProgress::on_pushButton_clicked()
{
    close();
}

void Dialog_updateProgress::closeEvent(QCloseEvent* event)
{
    m_stop = true;
    QDialog::closeEvent(event);
}

void Dialog_updateProgress::reject()
{
    m_stop = true;
    QDialog::reject();
}
