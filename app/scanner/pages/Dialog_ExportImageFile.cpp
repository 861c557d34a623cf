#include "Dialog_ExportImageFile.h"

#include "ZtKeptPdf.h"
#include "ZtPageAhead.h"
#include "ZtLoadWanted.h"
#include "ZtPrompt.h"
#include "ZtUIGlobal.h"
#include "ui_Dialog_ExportImageFile.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    : Dialog_ExportImageFile(savePath, saveName, saveExt, isSaveAsMulti, jpegQuality, tiffCompressionBW,
                             tiffCompression, tiffQuality, isOcr, files, std::move(writePage), PageWriterFactory(),
                             parent)
{
}

Dialog_ExportImageFile::Dialog_ExportImageFile(const QString& savePath, const QString& saveName,
                                               const QString& saveExt, bool isSaveAsMulti, int jpegQuality,
                                               int tiffCompressionBW, int tiffCompression, int tiffQuality,
                                               bool isOcr, const QStringList& files, PageWriterFactory newWriter,
                                               QWidget* parent)
    : Dialog_ExportImageFile(savePath, saveName, saveExt, isSaveAsMulti, jpegQuality, tiffCompressionBW,
                             tiffCompression, tiffQuality, isOcr, files, PageWriter(), std::move(newWriter), parent)
{
}

Dialog_ExportImageFile::Dialog_ExportImageFile(const QString& savePath, const QString& saveName,
                                               const QString& saveExt, bool isSaveAsMulti, int jpegQuality,
                                               int tiffCompressionBW, int tiffCompression, int tiffQuality,
                                               bool isOcr, const QStringList& files, PageWriter writePage,
                                               PageWriterFactory newWriter, QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_ExportImageFile), m_savePath(savePath), m_saveName(saveName),
      m_saveExt(saveExt), m_isSaveAsMulti(isSaveAsMulti), m_jpegQuality(jpegQuality),
      m_tiffCompressionBW(tiffCompressionBW), m_tiffCompression(tiffCompression), m_tiffQuality(tiffQuality),
      m_isOcr(isOcr), m_files(files), m_writePage(std::move(writePage)), m_newWriter(std::move(newWriter))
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
    return ZtPageAhead::pageCount(getStdString(file));
}

ZtImage Dialog_ExportImageFile::loadPage(const std::string& path, int index, int* pageCount)
{
    return loadKeptPage(path, index, pageCount, nullptr);
}

ZtImage Dialog_ExportImageFile::loadKeptPage(const std::string& path, int index, int* pageCount, ZtKeptPdf* kept)
{
    ZtImage image = nullptr;
    uint32_t count = 0;
    // The last page is the one the count finds.
    int lastCount = 0;
    if (index < 0 && !pageCount)
        pageCount = &lastCount;
    if (pageCount)
        *pageCount = 0;
    const auto wanted = [index, pageCount]() { return index >= 0 ? index : *pageCount - 1; };
    ZtKeptPdf::FileKey key;
    if (kept && !ZtKeptPdf::keyOf(path, &key))
        kept = nullptr; // (it will not open either)
    ZtPdfReader pdf = kept ? kept->take(path, key) : nullptr;
    const ZtResult opened = pdf ? ZT_RESULT_OK : ZtImgFmt_OpenPdfReader(path.c_str(), &pdf);
    if (opened == ZT_RESULT_OK && pdf) {
        if (pageCount && ZtImgFmt_GetPdfPageCount(pdf, &count) == ZT_RESULT_OK)
            *pageCount = ZtPageAhead::clampedCount(count);
        const float scale = 200.0f / 72.0f;
        // The page carries 200 dpi, or less for a page too large to render
        // at 200 dpi: the scale it was rendered at, so its size stays true.
        if (wanted() >= 0)
            ZtImgFmt_LoadImageFromPdfReader(pdf, static_cast<uint32_t>(wanted()), scale, scale, ZT_IMAGE_TYPE_KEEP,
                                            ZT_IMAGE_ORIGIN_TOP, &image);
        // A reader whose drawing was ended for a page nobody wanted any
        // more stays usable: the next page starts a new process.
        if (kept)
            kept->giveBack(pdf, path, key);
        else
            ZtImgFmt_ClosePdfReader(pdf);
        return image;
    }
    // A PDF that did not open as damaged (or stopped at its limits) would
    // only be read through again by the general reader, at the same cost,
    // and fail again.
    if (opened == ZT_RESULT_CORRUPT)
        return nullptr;
    ZtImgFmtReader reader = nullptr;
    if (ZtImgFmt_OpenImageReader(path.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &reader) == ZT_RESULT_OK && reader) {
        if (pageCount && ZtImgFmt_GetImagePageCount(reader, &count) == ZT_RESULT_OK)
            *pageCount = ZtPageAhead::clampedCount(count);
        if (wanted() >= 0)
            ZtImgFmt_LoadImageFromReader(reader, static_cast<uint32_t>(wanted()), nullptr, ZT_IMAGE_TYPE_KEEP,
                                         ZT_IMAGE_ORIGIN_TOP, &image);
        ZtImgFmt_CloseImageReader(reader);
    }
    return image;
}

// ------------------------------------------------------------ writer threads

// The writer threads of an export of one file per page with OCR. The worker
// walks the pages and hands them over one at a time, waiting until a writer
// has taken each: a page read is either being handed over or being written,
// never queued behind others, so memory holds one page beyond those being
// written. Writers start as pages find every writer busy, up to the limit,
// and each makes its page writer on its own thread. A page taken after a
// stop request is dropped, so the pages written are always the export's
// first ones. Only the worker reports progress, so its values arrive in
// order.
class Dialog_ExportImageFile::WriterPool
{
public:
    WriterPool(Dialog_ExportImageFile* owner, int maxWriters)
        : m_owner(owner), m_maxWriters(std::max(1, maxWriters)), m_unwritten(size_t(owner->m_files.size()), 0)
    {
    }
    ~WriterPool() { finish(); }

    // The worker starts file `file`: every page of the files before it has
    // been handed over.
    void fileStarted(int file)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_file = file;
        showProgress(guard);
    }

    // Takes `image` (it becomes null) to be written to `target`; returns when
    // a writer has taken it.
    void add(ZtImage& image, std::string target)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_waiting.push_back(Page{image, std::move(target), m_file, m_added++});
        image = nullptr;
        ++m_unwritten[size_t(m_file)];
        ++m_inFlight;
        if (m_idle == 0 && int(m_threads.size()) < m_maxWriters) {
            ZtThread thread = nullptr;
            if (ZtBase_OpenThread(&WriterPool::threadMain, this, &thread) == ZT_RESULT_OK)
                m_threads.push_back(thread);
        }
        m_changed.notify_all();
        if (m_threads.empty()) {
            // No writer thread could start: write the page here.
            if (!m_ownWriter) {
                guard.unlock();
                m_ownWriter = makeWriter();
                guard.lock();
            }
            writeNext(m_ownWriter, guard);
        }
        waitAndShowProgress(guard, [this] { return m_waiting.empty(); });
    }

    // No more pages: waits until every page is written and the writers
    // (with what they loaded) are gone.
    void finish()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_ended)
            return;
        m_ended = true;
        m_file = int(m_unwritten.size());
        m_changed.notify_all();
        waitAndShowProgress(guard, [this] { return m_inFlight == 0; });
        guard.unlock();
        for (ZtThread thread : m_threads)
            ZtBase_CloseThread(thread);
        m_threads.clear();
        m_ownWriter = PageWriter();
    }

private:
    struct Page {
        ZtImage image;
        std::string target;
        int file;
        int order; // the page's place in the export
    };

    static void threadMain(ZtThread, ZtPointer param) { static_cast<WriterPool*>(param)->writerLoop(); }

    // A writer that cannot be made (empty) fails its pages; its thread still
    // takes them, so the worker never waits for a writer that is gone.
    PageWriter makeWriter()
    {
        try {
            return m_owner->m_newWriter();
        } catch (...) {
            return PageWriter();
        }
    }

    void writerLoop()
    {
        const PageWriter write = makeWriter();
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            ++m_idle;
            m_changed.wait(guard, [this] { return !m_waiting.empty() || m_ended; });
            --m_idle;
            if (m_waiting.empty())
                return;
            writeNext(write, guard);
        }
    }

    // Takes the waiting page and writes it with `write` (the lock is free
    // meanwhile), or drops it when a stop was requested before it was taken.
    void writeNext(const PageWriter& write, std::unique_lock<std::mutex>& guard)
    {
        Page page = std::move(m_waiting.front());
        m_waiting.pop_front();
        const bool stopped = m_owner->m_stop;
        m_changed.notify_all();
        guard.unlock();
        if (stopped) {
            m_owner->m_stopped = true;
        } else {
            const ZtImgFmtSaveInfo info = m_owner->saveInfoFor(page.image);
            int result = ZT_RESULT_FAIL;
            errno = 0;
            try {
                if (write)
                    result = write(page.image, &info, m_owner->m_isOcr, page.target.c_str());
            } catch (...) {
            }
            const int error = errno;
            if (result == ZT_RESULT_OK) {
                ++m_owner->m_pagesWritten;
                ++m_owner->m_filesWritten;
            } else {
                m_owner->noteWriteFailure(page.target, result, error, page.order);
                ++m_owner->m_failures;
            }
        }
        ZtBase_DestroyImage(page.image);
        guard.lock();
        --m_unwritten[size_t(page.file)];
        --m_inFlight;
        m_changed.notify_all();
    }

    // Worker only: waits until `done`, showing the progress as pages finish.
    void waitAndShowProgress(std::unique_lock<std::mutex>& guard, const std::function<bool()>& done)
    {
        for (;;) {
            showProgress(guard);
            if (done())
                return;
            m_changed.wait(guard);
        }
    }

    // Worker only: shows the first file whose pages are not all written yet
    // (the bar never shows the end, as before).
    void showProgress(std::unique_lock<std::mutex>& guard)
    {
        for (;;) {
            while (m_done < m_file && m_unwritten[size_t(m_done)] == 0)
                ++m_done;
            if (m_done == m_shown || m_done >= int(m_unwritten.size()))
                return;
            m_shown = m_done;
            guard.unlock();
            emit m_owner->updateProgress(m_shown);
            guard.lock();
        }
    }

    Dialog_ExportImageFile* const m_owner;
    const int m_maxWriters;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Page> m_waiting;   // the page being handed over (at most one)
    std::vector<int> m_unwritten; // per file: pages handed over, not yet written or dropped
    int m_inFlight = 0;           // all of them
    std::vector<ZtThread> m_threads;
    PageWriter m_ownWriter;       // the worker's own, when no writer thread starts
    int m_idle = 0;               // writers waiting for a page
    int m_file = 0;               // the file being walked
    int m_added = 0;              // pages handed over so far
    int m_done = 0;               // files before it are all written
    int m_shown = -1;             // the progress last shown
    bool m_ended = false;         // no more pages come (finish() was called)
};

int Dialog_ExportImageFile::ocrWriterCount(int cores, qint64 availableBytes)
{
    // Half of what is free now, so the rest of the desktop keeps its room.
    const qint64 allowed = std::min(kOcrMemoryBudget, availableBytes / 2);
    return std::max(1, std::min(cores, int(allowed / kOcrWriterBytes)));
}

int Dialog_ExportImageFile::ocrWriterCount()
{
    qint64 available = kOcrMemoryBudget * 2;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:")) {
                available = line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
                break;
            }
        }
    }
    return ocrWriterCount(QThread::idealThreadCount(), available);
}

void Dialog_ExportImageFile::ThreadFunc(ZtThread thread, ZtPointer param)
{
    Q_UNUSED(thread);
    auto* self = static_cast<Dialog_ExportImageFile*>(param);
    // A stop ends the PDF page being drawn for the export at once.
    ZtLoadWanted wanted(&self->m_stop);
    if (self->m_isSaveAsMulti)
        self->runMulti();
    else
        self->runSingle();
    emit self->finish();
}

// Reports the start of file i to the dialog and to a test's hook.
void Dialog_ExportImageFile::fileStarted(int i)
{
    if (m_writers)
        m_writers->fileStarted(i);
    else
        emit updateProgress(i);
    std::function<void(Dialog_ExportImageFile*, int)> hook;
    {
        QMutexLocker lock(&g_hookLock);
        hook = g_fileStartHook;
    }
    if (hook)
        hook(this, i);
}

// Hands every page of the source files, in order, to `use`, which may keep
// it by taking it (setting it to null); a page left there is freed.
// Unreadable files and pages count as failures; a stop request ends the walk
// between pages and marks the export stopped.
void Dialog_ExportImageFile::forEachPage(const std::function<void(ZtImage&)>& use)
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
                if (m_stop) {
                    // The stop ended the page's drawing: it was not
                    // written because the export stopped.
                    m_stopped = true;
                    break;
                }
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
    errno = 0;
    const ZtResult opened = ZtImgFmt_OpenImageWriter(target.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &writer);
    if (opened != ZT_RESULT_OK || !writer) {
        noteWriteFailure(target, opened != ZT_RESULT_OK ? opened : ZT_RESULT_FAIL, errno);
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
    ahead.setWanted(&ZtLoadWanted::untilSet, &m_stop);

    int appended = 0;
    int started = -1;
    bool writeFailed = false;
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
        int error = 0;
        if (item.kind == ZtPageAhead::Item::KeptFile) {
            errno = 0;
            result = ZtImgFmt_SaveFileToWriter(writer, item.path.c_str(), 0, &keptInfo, nullptr);
            error = errno;
        } else if (item.kind == ZtPageAhead::Item::Page) {
            // The writer takes the decoded page over: no copy of it on this
            // thread, which every page would wait for.
            const ZtImgFmtSaveInfo info = saveInfoFor(item.image);
            errno = 0;
            result = ZtImgFmt_TakeImageToWriter(writer, item.image, &info);
            error = errno;
        }
        if (result == ZT_RESULT_OK) {
            ++appended;
        } else if (item.kind == ZtPageAhead::Item::Unreadable) {
            // A page that could not be read is counted, but no write failed.
            ++m_failures;
        } else {
            // The file takes no page after one whose bytes could not be
            // written (a full disk): the pages before it are kept. The writer
            // may have taken this page, or met an earlier one's failure now.
            noteWriteFailure(target, result, error);
            writeFailed = true;
            ++appended;
            break;
        }
    }
    if (m_stop && !ahead.atEnd())
        m_stopped = true;
    if (writeFailed) {
        // The pages after the failed one are not exported (counted, not read).
        m_failures += std::max(0, ZtPageAhead::pageCount(getStdString(m_files.at(item.file))) - item.page - 1);
        for (int i = item.file + 1; i < m_files.size(); ++i)
            m_failures += std::max(1, ZtPageAhead::pageCount(getStdString(m_files.at(i))));
    }
    // The file is finished with its whole pages (a page that failed, in
    // this call or coded in the background, and what follows it are cut
    // off) and appears only then; a close that keeps none leaves no file.
    // A failure already told is not told again by the close.
    errno = 0;
    uint32_t kept = 0;
    const ZtResult closed = ZtImgFmt_CloseImageWriterWhole(writer, &kept);
    const int whole = std::min(appended, int(kept));
    m_pagesWritten = whole;
    m_filesWritten = whole > 0 ? 1 : 0;
    m_failures += appended - whole;
    if (!writeFailed && appended > whole)
        noteWriteFailure(target, closed != ZT_RESULT_OK ? closed : ZT_RESULT_IO, errno);
}

void Dialog_ExportImageFile::runSingle()
{
    if (m_newWriter && m_isOcr) {
        runSingleOnWriters(ocrWriterCount());
        return;
    }
    const PageWriter writePage = m_writePage ? m_writePage : m_newWriter();
    int counter = 1;
    bool onePage = false;
    if (m_files.size() == 1)
        onePage = pageCount(m_files.first()) == 1;
    forEachPage([&](ZtImage image) {
        const QString name = onePage ? m_saveName : numberedName(m_saveName, counter);
        ++counter;
        const std::string target = getStdString(m_savePath + name + m_saveExt);
        const ZtImgFmtSaveInfo info = saveInfoFor(image);
        errno = 0;
        const int result = writePage(image, &info, m_isOcr, target.c_str());
        if (result == ZT_RESULT_OK) {
            ++m_pagesWritten;
            ++m_filesWritten;
        } else {
            noteWriteFailure(target, result, errno);
            ++m_failures;
        }
    });
}

void Dialog_ExportImageFile::runSingleOnWriters(int writers)
{
    int counter = 1;
    bool onePage = false;
    if (m_files.size() == 1)
        onePage = pageCount(m_files.first()) == 1;
    WriterPool pool(this, writers);
    m_writers = &pool;
    forEachPage([&](ZtImage& image) {
        const QString name = onePage ? m_saveName : numberedName(m_saveName, counter);
        ++counter;
        pool.add(image, getStdString(m_savePath + name + m_saveExt));
    });
    pool.finish();
    m_writers = nullptr;
}

void Dialog_ExportImageFile::noteWriteFailure(const std::string& path, int result, int error, int order)
{
    WriteFailure failure;
    failure.path = QString::fromUtf8(path.c_str());
    failure.order = order;
    failure.cause = failureCause(ZtResult(result), error);
    // The file is named, as the message on screen names it: the log is
    // where a user looks for which pages of a long export did not make it.
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "a page could not be exported to %s: %s", path.c_str(),
                     failureCauseForLog(ZtResult(result), error).c_str());
    std::lock_guard<std::mutex> guard(m_failureLock);
    m_writeFailures.push_back(std::move(failure));
}

std::vector<Dialog_ExportImageFile::WriteFailure> Dialog_ExportImageFile::writeFailures() const
{
    std::vector<WriteFailure> failures;
    {
        std::lock_guard<std::mutex> guard(m_failureLock);
        failures = m_writeFailures;
    }
    // Writer threads finish pages out of order; the user is told of them in
    // the order of the pages.
    std::stable_sort(failures.begin(), failures.end(),
                     [](const WriteFailure& a, const WriteFailure& b) { return a.order < b.order; });
    return failures;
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

QString Dialog_ExportImageFile::writeFailureLines() const
{
    // One line per cause, naming the first file it struck and how many
    // other files it struck (a multi-page file is one file, however many of
    // its pages failed).
    struct Group {
        QString cause;
        QString first;
        QSet<QString> files;
    };
    QList<Group> groups;
    for (const WriteFailure& failure : writeFailures()) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.cause == failure.cause; });
        if (group == groups.end()) {
            groups.append(Group{failure.cause, failure.path, {}});
            group = groups.end() - 1;
        }
        group->files.insert(failure.path);
    }
    QString lines;
    for (const Group& group : groups) {
        const QString first = QDir::toNativeSeparators(group.first);
        const int others = group.files.size() - 1;
        lines += QLatin1Char('\n');
        lines += others > 0 ? tr("cannot write %1 and %2 more files: %3").arg(first).arg(others).arg(group.cause)
                            : tr("cannot write %1: %2").arg(first, group.cause);
    }
    return lines;
}

QString Dialog_ExportImageFile::finalMessage(bool* ok) const
{
    const int pages = m_pagesWritten;
    const int files = m_filesWritten;
    *ok = false;
    const QString causes = writeFailureLines();
    if (pages == 0)
        return (m_stopped ? tr("export stopped") + QLatin1Char('\n') + tr("export failed: no page was written")
                          : tr("export failed: no page was written"))
               + causes;
    const QString counts = tr("pages written: %1, files written: %2").arg(pages).arg(files);
    if (m_stopped)
        return tr("export stopped") + QLatin1Char('\n') + counts + causes;
    if (m_failures > 0)
        return tr("export incomplete") + QLatin1Char('\n') + counts + QLatin1Char('\n')
               + tr("pages not exported: %1").arg(int(m_failures)) + causes;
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
