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
        path, pageIndex, false, [receive](ZtImgView::Prepared page, int) { receive(std::move(page)); },
        std::move(decode));
}

void ZtPageLoader::loadCounted(const std::string& path, int pageIndex, CountedReceiver receive, Decoder decode)
{
    start(path, pageIndex, true, std::move(receive), std::move(decode));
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

void ZtPageLoader::start(const std::string& path, int pageIndex, bool counted, CountedReceiver receive,
                         Decoder decode)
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
    QThreadPool::globalInstance()->start(QRunnable::create([path, pageIndex, counted, decode, receive, link, ticket]() {
        if (link->latest.load() != ticket)
            return; // superseded before it began
        int pages = -1;
        ZtImage image = nullptr;
        {
            // (The pool thread goes on to other work: the question goes
            // with the decode.)
            Request request{&link->latest, ticket};
            ZtLoadWanted wanted(&Request::stillWanted, &request);
            image = decode(path, pageIndex, counted ? &pages : nullptr);
        }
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
                [link, ticket, receive, page, pages, failure]() {
                    // On the owner's thread: the loader may be gone, or
                    // another page asked for since.
                    if (!link->owner || link->latest.load() != ticket)
                        return;
                    link->pending = 0;
                    link->failure = failure;
                    receive(page, pages);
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

QString ZtPageLoader::failureText(const ZtImgFmtFailure& failure)
{
    switch (failure.cause) {
    case ZT_IMGFMT_CAUSE_CPU_LIMIT: return tr("stopped at the CPU-time limit (%1 s)").arg(limitText(failure.limit));
    case ZT_IMGFMT_CAUSE_MEMORY_LIMIT: return tr("stopped at the memory limit (%1 MB)").arg(limitText(failure.limit));
    case ZT_IMGFMT_CAUSE_NO_ANSWER: return tr("stopped: no answer in %1 s").arg(limitText(failure.limit));
    case ZT_IMGFMT_CAUSE_PROCESS_ENDED: return tr("the drawing process ended unexpectedly");
    case ZT_IMGFMT_CAUSE_IMAGE_CLAIM: return tr("the file is damaged: an image claims more than its data holds");
    case ZT_IMGFMT_CAUSE_MESSAGE_LIMIT: return tr("stopped at the message limit (%1 KiB)").arg(limitText(failure.limit));
    default: break;
    }
    switch (failure.result) {
    case ZT_RESULT_OK: return QString();
    case ZT_RESULT_CORRUPT: return tr("the file is damaged");
    case ZT_RESULT_TOO_LARGE: return tr("the page is too large");
    case ZT_RESULT_UNSUPPORTED: return tr("the file is of a kind this program cannot read");
    case ZT_RESULT_IO: return tr("the file cannot be read");
    case ZT_RESULT_NOT_FOUND: return tr("the file is not found");
    case ZT_RESULT_ACCESS_DENIED: return tr("access to the file is denied");
    case ZT_RESULT_NO_MEMORY: return tr("not enough memory");
    default: return failureCause(failure.result, 0);
    }
}
