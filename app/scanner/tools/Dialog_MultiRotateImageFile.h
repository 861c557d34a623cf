#ifndef DIALOG_MULTIROTATEIMAGEFILE_H
#define DIALOG_MULTIROTATEIMAGEFILE_H

// Turns page files on a worker thread started by the constructor, one file
// after the other, and shows the progress with a stop button. Only files that
// hold one image page are turned; multi-page files and PDF and OFD documents
// are left alone, as are files that cannot be read or written.

#include "ZtBase.h"
#include "ZtImgFmt.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace Ui {
class Dialog_MultiRotateImageFile;
}

class Dialog_MultiRotateImageFile : public QDialog
{
    Q_OBJECT

public:
    // JPEG quality of a turned JPEG page: high enough that four turns leave
    // no visible loss.
    static const uint32_t kJpegQuality = 95;

    // rotation: 0 a quarter turn left, 1 a half turn, 2 a quarter turn right.
    Dialog_MultiRotateImageFile(const QStringList& files, int rotation, QWidget* parent = nullptr);
    ~Dialog_MultiRotateImageFile() override;

    // Turns one file in place (0: rotated and rewritten). A file that is not
    // one image page, cannot be read, turned or written stays as it was.
    static ZtResult rotateFile(const QString& file, int rotation);

    // Files rewritten so far (read after finish()).
    int rotatedCount() const { return m_rotated; }
    bool finished() const { return m_finished; }

    // Called on the worker's thread before each file; lets tests act at a
    // known point of a batch.
    static void setFileStartHook(std::function<void(Dialog_MultiRotateImageFile*, int)> hook);
    // Asks the worker to stop after the file in progress; does not wait.
    void requestStop();

signals:
    // A file was rewritten (on the GUI thread).
    void refreshImageFile(const QString& fileName);
    // From the worker.
    void updateProgress(int value);
    void updateImageFile(QString fileName);
    void finish();

public slots:
    void reject() override;

private slots:
    void on_updateProgress(int value);
    void on_updateImageFile(QString fileName);
    void on_finish();
    void on_pushButton_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The worker starts when the dialog is shown, so whoever made the dialog
    // has connected to its signals before the first file is reported.
    void showEvent(QShowEvent* event) override;

private:
    static void ThreadFunc(ZtThread thread, ZtPointer param);
    void joinWorker();

    Ui::Dialog_MultiRotateImageFile* ui;
    QStringList m_files;
    int m_rotation;
    std::atomic<bool> m_stop{false};
    ZtThread m_thread = nullptr;
    bool m_workerStarted = false;
    std::atomic<int> m_rotated{0};
    bool m_finished = false;
};

#endif // DIALOG_MULTIROTATEIMAGEFILE_H
