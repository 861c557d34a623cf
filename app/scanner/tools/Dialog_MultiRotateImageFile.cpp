#include "Dialog_MultiRotateImageFile.h"

#include "ZtUIGlobal.h"
#include "ui_Dialog_MultiRotateImageFile.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPushButton>
#include <QShowEvent>

#include <string>

namespace {

QMutex g_hookLock;
std::function<void(Dialog_MultiRotateImageFile*, int)> g_fileStartHook;

// The page turned by `rotation` (a new image, or the page itself turned in
// place); null when it cannot be turned. The page is consumed either way.
ZtImage turned(ZtImage page, int rotation)
{
    if (rotation == 1) {
        if (ZtBase_ImageRotate180(page, page) == ZT_RESULT_OK)
            return page;
        ZtBase_DestroyImage(page);
        return nullptr;
    }
    ZtImageInfo info = {};
    ZtBase_GetImageInfo(page, &info);
    ZtImage dst = nullptr;
    ZtResult result = ZtBase_CreateImage(info.height, info.width, info.type, info.origin, &dst);
    if (result == ZT_RESULT_OK && dst)
        result = rotation == 0 ? ZtBase_ImageRotateLeft(page, dst) : ZtBase_ImageRotateRight(page, dst);
    ZtBase_DestroyImage(page);
    if (result != ZT_RESULT_OK) {
        ZtBase_DestroyImage(dst);
        return nullptr;
    }
    return dst; // the turn carries the resolution, its axes swapped
}

// The save options that keep what the file had: its TIFF compression (the
// writer falls back to LZW where it does not fit the page) and a JPEG quality
// that four turns do not visibly wear down.
ZtImgFmtSaveInfo saveInfoFor(const std::string& path, uint32_t format)
{
    ZtImgFmtSaveInfo info = {};
    info.jpegQuality = Dialog_MultiRotateImageFile::kJpegQuality;
    info.tiffJpegQuality = Dialog_MultiRotateImageFile::kJpegQuality;
    info.tiffCompression = ZT_IMGFMT_TIFF_COMPRESSION_LZW;
    if (format != ZT_IMGFMT_TYPE_TIFF)
        return info;
    ZtTiffReader tiff = nullptr;
    if (ZtImgFmt_OpenTiffReader(path.c_str(), &tiff) == ZT_RESULT_OK && tiff) {
        ZtTiffLoadInfo page = {};
        if (ZtImgFmt_LoadImageFromTiffReader(tiff, 0, &page, 0, ZT_IMAGE_ORIGIN_TOP, nullptr) == ZT_RESULT_OK
            && page.compression != 0)
            info.tiffCompression = page.compression;
        ZtImgFmt_CloseTiffReader(tiff);
    }
    return info;
}

} // namespace

Dialog_MultiRotateImageFile::Dialog_MultiRotateImageFile(const QStringList& files, int rotation, QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_MultiRotateImageFile), m_files(files), m_rotation(rotation)
{
    ui->setupUi(this);
    ui->progressBar->setRange(0, m_files.size());
    ui->progressBar->setValue(0);
    connect(this, &Dialog_MultiRotateImageFile::updateProgress, this, &Dialog_MultiRotateImageFile::on_updateProgress,
            Qt::QueuedConnection);
    connect(this, &Dialog_MultiRotateImageFile::updateImageFile, this,
            &Dialog_MultiRotateImageFile::on_updateImageFile, Qt::QueuedConnection);
    connect(this, &Dialog_MultiRotateImageFile::finish, this, &Dialog_MultiRotateImageFile::on_finish,
            Qt::QueuedConnection);
    m_stop = false;
}

void Dialog_MultiRotateImageFile::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_workerStarted)
        return;
    m_workerStarted = true;
    if (ZtBase_OpenThread(&Dialog_MultiRotateImageFile::ThreadFunc, this, &m_thread) != ZT_RESULT_OK || !m_thread) {
        m_thread = nullptr;
        QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    }
}

Dialog_MultiRotateImageFile::~Dialog_MultiRotateImageFile()
{
    m_stop = true;
    joinWorker();
    delete ui;
}

void Dialog_MultiRotateImageFile::setFileStartHook(std::function<void(Dialog_MultiRotateImageFile*, int)> hook)
{
    QMutexLocker lock(&g_hookLock);
    g_fileStartHook = std::move(hook);
}

ZtResult Dialog_MultiRotateImageFile::rotateFile(const QString& file, int rotation)
{
    if (rotation < 0 || rotation > 2)
        return ZT_RESULT_INVALID_ARG;
    const std::string path = getStdString(file);
    uint32_t format = ZT_IMGFMT_TYPE_UNKNOWN;
    if (ZtImgFmt_GetImgFmtTypeFromFileName(path.c_str(), &format) != ZT_RESULT_OK)
        return ZT_RESULT_UNSUPPORTED;
    // Documents keep their pages as they are: turning would render them to
    // pictures and drop their text and vector content.
    if (format == ZT_IMGFMT_TYPE_PDF || format == ZT_IMGFMT_TYPE_OFD)
        return ZT_RESULT_UNSUPPORTED;
    const QFileInfo info(file);
    if (!info.isFile() || !info.isWritable())
        return ZT_RESULT_IO;

    ZtImgFmtReader reader = nullptr;
    ZtResult result = ZtImgFmt_OpenImageReader(path.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &reader);
    if (result != ZT_RESULT_OK || !reader)
        return result != ZT_RESULT_OK ? result : ZT_RESULT_FAIL;
    uint32_t count = 0;
    ZtImgFmt_GetImagePageCount(reader, &count);
    ZtImage page = nullptr;
    if (count == 1)
        result = ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &page);
    ZtImgFmt_CloseImageReader(reader);
    if (count != 1)
        return ZT_RESULT_UNSUPPORTED;
    if (result != ZT_RESULT_OK || !page)
        return result != ZT_RESULT_OK ? result : ZT_RESULT_FAIL;

    const ZtImgFmtSaveInfo save = saveInfoFor(path, format);
    ZtImage out = turned(page, rotation);
    if (!out)
        return ZT_RESULT_FAIL;
    // The writer keeps the file's permissions and writes through a link.
    result = ZtImgFmt_SaveImage(out, ZT_IMGFMT_TYPE_UNKNOWN, &save, path.c_str());
    ZtBase_DestroyImage(out);
    return result;
}

void Dialog_MultiRotateImageFile::ThreadFunc(ZtThread thread, ZtPointer param)
{
    Q_UNUSED(thread);
    auto* self = static_cast<Dialog_MultiRotateImageFile*>(param);
    for (int i = 0; i < self->m_files.size() && !self->m_stop; ++i) {
        emit self->updateProgress(i);
        std::function<void(Dialog_MultiRotateImageFile*, int)> hook;
        {
            QMutexLocker lock(&g_hookLock);
            hook = g_fileStartHook;
        }
        if (hook)
            hook(self, i);
        const QString file = self->m_files.at(i);
        if (rotateFile(file, self->m_rotation) == ZT_RESULT_OK) {
            ++self->m_rotated;
            emit self->updateImageFile(file);
        }
    }
    emit self->finish();
}

void Dialog_MultiRotateImageFile::requestStop()
{
    m_stop = true;
}

void Dialog_MultiRotateImageFile::joinWorker()
{
    if (!m_thread)
        return;
    ZtBase_CloseThread(m_thread);
    m_thread = nullptr;
}

void Dialog_MultiRotateImageFile::on_updateProgress(int value)
{
    ui->progressBar->setValue(value);
}

void Dialog_MultiRotateImageFile::on_updateImageFile(QString fileName)
{
    emit refreshImageFile(fileName);
}

void Dialog_MultiRotateImageFile::on_finish()
{
    // Every signal the worker sent came before this one: the thread has
    // returned or is about to.
    joinWorker();
    m_finished = true;
    ui->progressBar->setValue(ui->progressBar->maximum());
    close();
}

// The stop button, Escape and the window's close button all ask the worker
// to stop after the file in progress; the dialog closes when it has, so the
// files turned before still reach the list.
void Dialog_MultiRotateImageFile::on_pushButton_clicked()
{
    requestStop();
    ui->pushButton->setEnabled(false);
}

void Dialog_MultiRotateImageFile::reject()
{
    if (m_finished) {
        QDialog::reject();
        return;
    }
    on_pushButton_clicked();
}

void Dialog_MultiRotateImageFile::closeEvent(QCloseEvent* event)
{
    if (m_finished) {
        QDialog::closeEvent(event);
        return;
    }
    on_pushButton_clicked();
    event->ignore();
}
