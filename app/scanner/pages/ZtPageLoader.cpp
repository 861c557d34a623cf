#include "ZtPageLoader.h"

#include "Dialog_ExportImageFile.h"
#include "ZtLoadWanted.h"
#include "ZtUIGlobal.h"

#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <mutex>

struct ZtPageLoader::Link {
    std::mutex mutex;
    QObject* owner = nullptr;       // null once the loader is gone
    std::atomic<quint64> latest{0}; // the newest request's number (moved on by cancel and stop too)
    quint64 pending = 0;            // the request on its way, 0 when none is (owner's thread only)
    ZtImgFmtFailure failure{ZT_RESULT_OK, ZT_IMGFMT_CAUSE_NONE, 0}; // of the page being delivered (likewise)
};

ZtPageLoader::ZtPageLoader(QObject* owner) : m_link(std::make_shared<Link>())
{
    m_link->owner = owner;
}

ZtPageLoader::~ZtPageLoader()
{
    stop();
}

void ZtPageLoader::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->owner = nullptr;
        m_link->pending = 0;
    }
    // A page being drawn for it is no longer wanted.
    ++m_link->latest;
}

void ZtPageLoader::cancel()
{
    ++m_link->latest;
    m_link->pending = 0;
}

bool ZtPageLoader::pending() const
{
    return m_link->pending != 0;
}

ZtImgFmtFailure ZtPageLoader::failure() const
{
    return m_link->failure;
}

void ZtPageLoader::load(const std::string& path, int pageIndex, Receiver receive, Decoder decode)
{
    start(
        path, pageIndex, false, Count::Never, ZtKeptPdf::FileKey(),
        [receive](ZtImgView::Prepared page, const FileSeen&) { receive(std::move(page)); }, std::move(decode));
}

void ZtPageLoader::loadChecked(const std::string& path, int pageIndex, const ZtKeptPdf::FileKey* counted,
                               CheckedReceiver receive, Decoder decode)
{
    start(path, pageIndex, false, counted ? Count::IfChanged : Count::Always,
          counted ? *counted : ZtKeptPdf::FileKey(), std::move(receive), std::move(decode));
}

void ZtPageLoader::loadLastChecked(const std::string& path, int countedLast, const ZtKeptPdf::FileKey* counted,
                                   CheckedReceiver receive, Decoder decode)
{
    start(path, countedLast, true, counted ? Count::IfChanged : Count::Always,
          counted ? *counted : ZtKeptPdf::FileKey(), std::move(receive), std::move(decode));
}

bool ZtPageLoader::CountedKey::take(const FileSeen& seen, int& count, bool& uncounted)
{
    // Counted again with a key known: the file is no longer as it was.
    const bool changed = !uncounted && m_known;
    if (seen.pageCount > 0 || uncounted)
        count = seen.pageCount;
    if (seen.pageCount > 0) {
        m_key = seen.look.key;
        m_known = seen.look.found;
    } else {
        // A key no file has: the next load counts again, and finds the
        // file changed once it opens.
        m_key = ZtKeptPdf::FileKey();
        m_known = count > 0;
    }
    m_look = seen.look;
    m_looked = true;
    m_unopened = seen.pageCount <= 0;
    uncounted = false;
    return changed;
}

void ZtPageLoader::CountedKey::written(const std::string& path)
{
    if (!m_looked)
        return;
    m_look = ZtFileLook::now(path);
    m_key = m_look.key;
    m_known = m_look.found;
    m_unopened = false;
}

namespace {

// A request's decode, asked while the library waits for a PDF page's
// drawing: wanted while no later request, cancel() or stop() came.
struct Request {
    const std::atomic<quint64>* latest;
    quint64 ticket;

    static int stillWanted(void* self)
    {
        const Request* r = static_cast<const Request*>(self);
        return r->latest->load() == r->ticket ? 1 : 0;
    }
};

} // namespace

void ZtPageLoader::start(const std::string& path, int pageIndex, bool last, Count count,
                         const ZtKeptPdf::FileKey& counted, CheckedReceiver receive, Decoder decode)
{
    {
        // Stopped: nothing would be delivered, so nothing is decoded.
        std::lock_guard<std::mutex> lock(m_link->mutex);
        if (!m_link->owner)
            return;
    }
    if (!decode)
        decode = &Dialog_ExportImageFile::loadPage;
    const quint64 ticket = ++m_link->latest;
    m_link->pending = ticket;
    const std::shared_ptr<Link> link = m_link;
    QThreadPool::globalInstance()->start(QRunnable::create([path, pageIndex, last, count, counted, decode, receive,
                                                            link, ticket]() {
        if (link->latest.load() != ticket)
            return; // superseded before it began
        // The key is taken before the file is read: a change made while it
        // is read leaves a key that the next load finds changed.
        FileSeen seen;
        bool counting = count == Count::Always;
        if (count != Count::Never) {
            seen.look = ZtFileLook::now(path);
            if (count == Count::IfChanged)
                counting = !seen.look.found || seen.look.key != counted;
        }
        int pages = -1;
        ZtImage image = nullptr;
        {
            // (The pool thread goes on to other work: the question goes
            // with the decode.)
            Request request{&link->latest, ticket};
            ZtLoadWanted wanted(&Request::stillWanted, &request);
            // The last page of a file counted anew is the one this count
            // finds: the reader that counts it reads it.
            image = decode(path, last && counting ? kLastPage : pageIndex, counting ? &pages : nullptr);
        }
        seen.pageCount = counting ? pages : -1;
        seen.pageIndex = last && counting && pages > 0 ? pages - 1 : pageIndex;
        // Read on the thread that decoded, before anything else asks the
        // library.
        ZtImgFmtFailure failure{ZT_RESULT_OK, ZT_IMGFMT_CAUSE_NONE, 0};
        if (!image)
            ZtImgFmt_GetThreadFailure(&failure);
        ZtImgView::Prepared page = ZtImgView::prepareToShow(image);
        std::lock_guard<std::mutex> lock(link->mutex);
        if (QObject* owner = link->owner)
            QMetaObject::invokeMethod(
                owner,
                [link, ticket, receive, page, seen, failure]() {
                    // On the owner's thread: the loader may be gone, or
                    // another page asked for since.
                    if (!link->owner || link->latest.load() != ticket)
                        return;
                    link->pending = 0;
                    link->failure = failure;
                    receive(page, seen);
                    link->failure = ZtImgFmtFailure{ZT_RESULT_OK, ZT_IMGFMT_CAUSE_NONE, 0};
                },
                Qt::QueuedConnection);
    }));
}

// ---------------------------------------------------------------- texts

namespace {

// A limit as the library's log writes it: whole numbers without decimals.
QString limitText(double value)
{
    QString shown = QString::number(value, 'f', 2);
    while (shown.contains(QLatin1Char('.')) && (shown.endsWith(QLatin1Char('0')) || shown.endsWith(QLatin1Char('.'))))
        shown.chop(1);
    return shown;
}

// Why a page was refused, where the image-format library told more than its
// result; %1 is the limit passed, for the causes that have one. A new cause
// is one more row.
const ZtCodeText kCauseTexts[] = {
    {ZT_IMGFMT_CAUSE_CPU_LIMIT, QT_TRANSLATE_NOOP("ZtPageLoader", "stopped at the CPU-time limit (%1 s)")},
    {ZT_IMGFMT_CAUSE_MEMORY_LIMIT, QT_TRANSLATE_NOOP("ZtPageLoader", "stopped at the memory limit (%1 MB)")},
    {ZT_IMGFMT_CAUSE_NO_ANSWER, QT_TRANSLATE_NOOP("ZtPageLoader", "stopped: no answer in %1 s")},
    {ZT_IMGFMT_CAUSE_PROCESS_ENDED, QT_TRANSLATE_NOOP("ZtPageLoader", "the drawing process ended unexpectedly")},
    {ZT_IMGFMT_CAUSE_IMAGE_CLAIM,
     QT_TRANSLATE_NOOP("ZtPageLoader", "the file is damaged: an image claims more than its data holds")},
    {ZT_IMGFMT_CAUSE_MESSAGE_LIMIT, QT_TRANSLATE_NOOP("ZtPageLoader", "stopped at the message limit (%1 KiB)")},
};

// The results a page's reading gives, told of the page's file; any other
// result is told as every message tells it (failureCause).
const ZtCodeText kReadResultTexts[] = {
    {ZT_RESULT_CORRUPT, QT_TRANSLATE_NOOP("ZtPageLoader", "the file is damaged")},
    {ZT_RESULT_TOO_LARGE, QT_TRANSLATE_NOOP("ZtPageLoader", "the page is too large")},
    {ZT_RESULT_UNSUPPORTED, QT_TRANSLATE_NOOP("ZtPageLoader", "the file is of a kind this program cannot read")},
    {ZT_RESULT_IO, QT_TRANSLATE_NOOP("ZtPageLoader", "the file cannot be read")},
    {ZT_RESULT_NOT_FOUND, QT_TRANSLATE_NOOP("ZtPageLoader", "the file is not found")},
    {ZT_RESULT_ACCESS_DENIED, QT_TRANSLATE_NOOP("ZtPageLoader", "access to the file is denied")},
    {ZT_RESULT_NO_MEMORY, QT_TRANSLATE_NOOP("ZtPageLoader", "not enough memory")},
};

} // namespace

QString ZtPageLoader::drawingText(int pageIndex)
{
    return tr("Page %1 is being drawn...").arg(pageIndex + 1);
}

QString ZtPageLoader::notShownText(int pageIndex, const ZtImgFmtFailure& failure)
{
    const QString cause = failureText(failure);
    return cause.isEmpty() ? tr("Page %1 could not be shown").arg(pageIndex + 1)
                           : tr("Page %1 could not be shown: %2").arg(pageIndex + 1).arg(cause);
}

QString ZtPageLoader::missingPageText(int pageIndex, int pageCount)
{
    return tr("Page %1 does not exist: the file has %2 pages now").arg(pageIndex + 1).arg(pageCount);
}

void ZtPageLoader::logNotShown(int pageIndex, const ZtImgFmtFailure& failure)
{
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "page %d could not be shown: %s (cause %d)", pageIndex + 1,
                     failureCauseForLog(failure.result, 0).c_str(), int(failure.cause));
}

QString ZtPageLoader::failureText(const ZtImgFmtFailure& failure)
{
    if (const char* cause = textOfCode(kCauseTexts, failure.cause)) {
        const QString text = QCoreApplication::translate("ZtPageLoader", cause);
        return text.contains(QLatin1String("%1")) ? text.arg(limitText(failure.limit)) : text;
    }
    if (failure.result == ZT_RESULT_OK)
        return QString();
    if (const char* result = textOfCode(kReadResultTexts, failure.result))
        return QCoreApplication::translate("ZtPageLoader", result);
    return failureCause(failure.result, 0);
}
