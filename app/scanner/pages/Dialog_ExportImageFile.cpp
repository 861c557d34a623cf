#include "Dialog_ExportImageFile.h"

#include "ZtPageAhead.h"
#include "ZtPrompt.h"
#include "ZtUIGlobal.h"
#include "ui_Dialog_ExportImageFile.h"

#include <QCloseEvent>
#include <QMutex>

#include <string>
#include <utility>

namespace {

QMutex g_hookLock;
std::function<void(Dialog_ExportImageFile*, int)> g_fileStartHook;

// The numbered name of the page-th exported page ("scan001", ... "scan1000").
QString numberedName(const QString& base, int counter)
{
    return base + QStringLiteral("%1").arg(counter, 3, 10, QLatin1Char('0'));
}

} // namespace

Dialog_ExportImageFile::Dialog_ExportImageFile(const QString& savePath, const QString& saveName,
                                               const QString& saveExt, bool isSaveAsMulti, int jpegQuality,
                                               int tiffCompressionBW, int tiffCompression, int tiffQuality,
                                               bool isOcr, const QStringList& files, PageWriter writePage,
                                               QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_ExportImageFile), m_savePath(savePath), m_saveName(saveName),
      m_saveExt(saveExt), m_isSaveAsMulti(isSaveAsMulti), m_jpegQuality(jpegQuality),
      m_tiffCompressionBW(tiffCompressionBW), m_tiffCompression(tiffCompression), m_tiffQuality(tiffQuality),
      m_isOcr(isOcr), m_files(files), m_writePage(std::move(writePage))
{
    ui->setupUi(this);
    setWindowTitle(tr("Dialog"));
    ui->progressBar->setRange(0, m_files.size());
    ui->progressBar->setValue(0);
    connect(this, &Dialog_ExportImageFile::updateProgress, this, &Dialog_ExportImageFile::on_updateProgress,
            Qt::QueuedConnection);
    connect(this, &Dialog_ExportImageFile::finish, this, &Dialog_ExportImageFile::on_finish, Qt::QueuedConnection);
    m_stop = false;
    if (ZtBase_OpenThread(&Dialog_ExportImageFile::ThreadFunc, this, &m_thread) != ZT_RESULT_OK) {
        m_thread = nullptr;
        QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    }
}

Dialog_ExportImageFile::~Dialog_ExportImageFile()
{
    joinWorker();
    delete ui;
}

void Dialog_ExportImageFile::setFileStartHook(std::function<void(Dialog_ExportImageFile*, int)> hook)
{
    QMutexLocker lock(&g_hookLock);
    g_fileStartHook = std::move(hook);
}

uint32_t Dialog_ExportImageFile::tiffCompressionFor(uint32_t imageType, int tiffCompressionBW, int tiffCompression)
{
    if (imageType == ZT_IMAGE_TYPE_BW) {
        if (tiffCompressionBW == 1)
            return ZT_IMGFMT_TIFF_COMPRESSION_LZW;
        if (tiffCompressionBW == 2)
            return ZT_IMGFMT_TIFF_COMPRESSION_G4;
        return ZT_IMGFMT_TIFF_COMPRESSION_NONE;
    }
    if (tiffCompression == 1)
        return ZT_IMGFMT_TIFF_COMPRESSION_LZW;
    if (tiffCompression == 2)
        return ZT_IMGFMT_TIFF_COMPRESSION_JPEG;
    return ZT_IMGFMT_TIFF_COMPRESSION_NONE;
}

ZtImgFmtSaveInfo Dialog_ExportImageFile::makeSaveInfo(ZtImage image, int jpegQuality, int tiffCompressionBW,
                                                      int tiffCompression, int tiffQuality)
{
    ZtImageInfo info = {};
    ZtBase_GetImageInfo(image, &info);
    return makeSaveInfoForType(info.type, jpegQuality, tiffCompressionBW, tiffCompression, tiffQuality);
}

ZtImgFmtSaveInfo Dialog_ExportImageFile::makeSaveInfoForType(uint32_t imageType, int jpegQuality,
                                                             int tiffCompressionBW, int tiffCompression,
                                                             int tiffQuality)
{
    ZtImgFmtSaveInfo save = {};
    save.jpegQuality = static_cast<uint32_t>(qBound(0, jpegQuality, 100));
    save.tiffCompression = tiffCompressionFor(imageType, tiffCompressionBW, tiffCompression);
    save.tiffJpegQuality = static_cast<uint32_t>(qBound(0, tiffQuality, 100));
    return save;
}

QStringList Dialog_ExportImageFile::targetNames(const QString& savePath, const QString& saveName,
                                                const QString& saveExt, bool isSaveAsMulti,
                                                const QList<int>& pageCounts)
{
    if (isSaveAsMulti)
        return {savePath + saveName + saveExt};
    QStringList names;
    if (pageCounts.size() == 1 && pageCounts.first() == 1)
        return {savePath + saveName + saveExt};
    int counter = 1;
    for (int count : pageCounts)
        for (int p = 0; p < count; ++p)
            names.append(savePath + numberedName(saveName, counter++) + saveExt);
    return names;
}

int Dialog_ExportImageFile::pageCount(const QString& file)
{
    const std::string path = getStdString(file);
    ZtImgFmtReader reader = nullptr;
    if (ZtImgFmt_OpenImageReader(path.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &reader) != ZT_RESULT_OK || !reader)
        return 0;
    uint32_t count = 0;
    ZtImgFmt_GetImagePageCount(reader, &count);
    ZtImgFmt_CloseImageReader(reader);
    return static_cast<int>(count);
}

ZtImage Dialog_ExportImageFile::loadPage(const std::string& path, int index)
{
    ZtImage image = nullptr;
    ZtPdfReader pdf = nullptr;
    if (ZtImgFmt_OpenPdfReader(path.c_str(), &pdf) == ZT_RESULT_OK && pdf) {
        const float scale = 200.0f / 72.0f;
        // The page carries 200 dpi, or less for a page too large to render
        // at 200 dpi: the scale it was rendered at, so its size stays true.
        ZtImgFmt_LoadImageFromPdfReader(pdf, static_cast<uint32_t>(index), scale, scale, ZT_IMAGE_TYPE_KEEP,
                                        ZT_IMAGE_ORIGIN_TOP, &image);
        ZtImgFmt_ClosePdfReader(pdf);
        return image;
    }
    ZtImgFmtReader reader = nullptr;
    if (ZtImgFmt_OpenImageReader(path.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &reader) == ZT_RESULT_OK && reader) {
        ZtImgFmt_LoadImageFromReader(reader, static_cast<uint32_t>(index), nullptr, ZT_IMAGE_TYPE_KEEP,
                                     ZT_IMAGE_ORIGIN_TOP, &image);
        ZtImgFmt_CloseImageReader(reader);
    }
    return image;
}

void Dialog_ExportImageFile::ThreadFunc(ZtThread thread, ZtPointer param)
{
    Q_UNUSED(thread);
    auto* self = static_cast<Dialog_ExportImageFile*>(param);
    if (self->m_isSaveAsMulti)
        self->runMulti();
    else
        self->runSingle();
    emit self->finish();
}

// Reports the start of file i to the dialog and to a test's hook.
void Dialog_ExportImageFile::fileStarted(int i)
{
    emit updateProgress(i);
    std::function<void(Dialog_ExportImageFile*, int)> hook;
    {
        QMutexLocker lock(&g_hookLock);
        hook = g_fileStartHook;
    }
    if (hook)
        hook(this, i);
}

// Hands every page of the source files, in order, to `use`, which must not
// keep it. Unreadable files and pages count as failures; a stop request ends
// the walk between pages and marks the export stopped.
void Dialog_ExportImageFile::forEachPage(const std::function<void(ZtImage)>& use)
{
    int i = 0;
    for (; i < m_files.size() && !m_stop; ++i) {
        fileStarted(i);
        const std::string path = getStdString(m_files.at(i));
        ZtImgFmtReader reader = nullptr;
        if (ZtImgFmt_OpenImageReader(path.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &reader) != ZT_RESULT_OK || !reader) {
            ++m_failures;
            continue;
        }
        uint32_t count = 0;
        ZtImgFmt_GetImagePageCount(reader, &count);
        uint32_t p = 0;
        for (; p < count && !m_stop; ++p) {
            ZtImage image = nullptr;
            if (ZtImgFmt_LoadImageFromReader(reader, p, nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &image)
                    != ZT_RESULT_OK
                || !image) {
                ++m_failures;
                continue;
            }
            use(image);
            ZtBase_DestroyImage(image);
        }
        if (p < count)
            m_stopped = true;
        ZtImgFmt_CloseImageReader(reader);
    }
    if (i < m_files.size())
        m_stopped = true;
}

ZtImgFmtSaveInfo Dialog_ExportImageFile::saveInfoFor(ZtImage image) const
{
    return makeSaveInfo(image, m_jpegQuality, m_tiffCompressionBW, m_tiffCompression, m_tiffQuality);
}

void Dialog_ExportImageFile::runMulti()
{
    const std::string target = getStdString(m_savePath + m_saveName + m_saveExt);
    ZtImgFmtWriter writer = nullptr;
    if (ZtImgFmt_OpenImageWriter(target.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &writer) != ZT_RESULT_OK || !writer) {
        m_failures = m_files.size();
        return;
    }
    // PDF and OFD take a JPEG page file's bytes as they are when coding it
    // again would change nothing; every other page is decoded ahead on other
    // cores while the writer codes the pages before it.
    uint32_t format = ZT_IMGFMT_TYPE_UNKNOWN;
    ZtImgFmt_GetImgFmtTypeFromFileName(target.c_str(), &format);
    const uint32_t keepFmt = (format == ZT_IMGFMT_TYPE_PDF || format == ZT_IMGFMT_TYPE_OFD) ? format : 0;
    // A kept file is a grey or colour page: its record is theirs.
    const ZtImgFmtSaveInfo keptInfo = makeSaveInfoForType(ZT_IMAGE_TYPE_RGB, m_jpegQuality, m_tiffCompressionBW,
                                                          m_tiffCompression, m_tiffQuality);
    std::vector<std::string> paths;
    paths.reserve(size_t(m_files.size()));
    for (const QString& file : m_files)
        paths.push_back(getStdString(file));
    ZtPageAhead ahead(std::move(paths), keepFmt, keptInfo);

    int appended = 0;
    int started = -1;
    ZtPageAhead::Item item;
    while (!m_stop && ahead.next(&item)) {
        if (item.file != started) {
            started = item.file;
            fileStarted(started);
        }
        if (m_stop) {
            // Stopped at a file's start: its page is not written.
            ZtBase_DestroyImage(item.image);
            m_stopped = true;
            break;
        }
        ZtResult result = ZT_RESULT_FAIL;
        if (item.kind == ZtPageAhead::Item::KeptFile) {
            result = ZtImgFmt_SaveFileToWriter(writer, item.path.c_str(), 0, &keptInfo, nullptr);
        } else if (item.kind == ZtPageAhead::Item::Page) {
            // The writer takes the decoded page over: no copy of it on this
            // thread, which every page would wait for.
            const ZtImgFmtSaveInfo info = saveInfoFor(item.image);
            result = ZtImgFmt_TakeImageToWriter(writer, item.image, &info);
        }
        if (result == ZT_RESULT_OK)
            ++appended;
        else
            ++m_failures;
    }
    if (m_stop && !ahead.atEnd())
        m_stopped = true;
    // The file appears (complete) only when the writer closes cleanly; a
    // failed close leaves no file, so none of its pages count as written.
    if (ZtImgFmt_CloseImageWriter(writer) == ZT_RESULT_OK && appended > 0) {
        m_pagesWritten = appended;
        m_filesWritten = 1;
    } else if (appended > 0) {
        m_failures += appended;
    }
}

void Dialog_ExportImageFile::runSingle()
{
    int counter = 1;
    bool onePage = false;
    if (m_files.size() == 1)
        onePage = pageCount(m_files.first()) == 1;
    forEachPage([&](ZtImage image) {
        const QString name = onePage ? m_saveName : numberedName(m_saveName, counter);
        ++counter;
        const std::string target = getStdString(m_savePath + name + m_saveExt);
        const ZtImgFmtSaveInfo info = saveInfoFor(image);
        if (m_writePage(image, &info, m_isOcr, target.c_str()) == ZT_RESULT_OK) {
            ++m_pagesWritten;
            ++m_filesWritten;
        } else {
            ++m_failures;
        }
    });
}

void Dialog_ExportImageFile::joinWorker()
{
    if (!m_thread)
        return;
    m_stop = true;
    ZtBase_CloseThread(m_thread);
    m_thread = nullptr;
}

void Dialog_ExportImageFile::on_updateProgress(int value)
{
    ui->progressBar->setValue(value);
}

QString Dialog_ExportImageFile::finalMessage(bool* ok) const
{
    const int pages = m_pagesWritten;
    const int files = m_filesWritten;
    *ok = false;
    if (pages == 0)
        return m_stopped ? tr("export stopped") + QLatin1Char('\n') + tr("export failed: no page was written")
                         : tr("export failed: no page was written");
    const QString counts = tr("pages written: %1, files written: %2").arg(pages).arg(files);
    if (m_stopped)
        return tr("export stopped") + QLatin1Char('\n') + counts;
    if (m_failures > 0)
        return tr("export incomplete") + QLatin1Char('\n') + counts + QLatin1Char('\n')
               + tr("pages not exported: %1").arg(int(m_failures));
    *ok = true;
    return tr("export succeed") + QLatin1Char('\n') + counts;
}

void Dialog_ExportImageFile::on_finish()
{
    // The worker has emitted its last signal; wait for it to return so the
    // counters are final.
    joinWorker();
    bool ok = false;
    const QString text = finalMessage(&ok);
    close();
    if (ok)
        ZtPrompt::information(this, tr("tip"), text, QMessageBox::Ok);
    else if (m_pagesWritten > 0 || m_stopped)
        ZtPrompt::warning(this, tr("tip"), text, QMessageBox::Ok);
    else
        ZtPrompt::critical(this, tr("tip"), text, QMessageBox::Ok);
}

void Dialog_ExportImageFile::on_pushButton_clicked()
{
    joinWorker();
}

void Dialog_ExportImageFile::closeEvent(QCloseEvent* event)
{
    joinWorker();
    QDialog::closeEvent(event);
}
