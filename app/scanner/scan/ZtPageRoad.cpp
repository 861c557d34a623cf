#include "ZtPageRoad.h"

#include "ZtImgThumb.h"

#include <algorithm>
#include <chrono>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Spare buffers kept for reuse at most, in bytes, when the road has no byte
// budget; else twice its budget. Spares are only buffers not in use, and a
// buffer is made only when no spare fits, so keeping them adds nothing to
// the peak of a scan (the most pages alive at once): it spares the pages
// that follow a burst of freed ones fresh memory, and the GUI thread, which
// frees the pages it showed, the unmapping.
constexpr size_t kSpareBufferBytes = 160u * 1024u * 1024u;

// How much the store workers yield to other threads (a nice value).
constexpr int kWorkerNice = 5;

// A page buffer is mapped on its own and asks for large pages: a fresh A4
// page then faults in a few dozen times instead of thousands, and the
// copy, the encoding and the reductions that read it whole miss the TLB
// less. Where large pages are off this is plain anonymous memory.
unsigned char* mapBuffer(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<unsigned char*>(p);
}

void unmapBuffer(unsigned char* buffer, size_t bytes)
{
    if (buffer)
        munmap(buffer, bytes);
}

} // namespace

// Pixel buffers for page images. A buffer lent out comes back when its lease
// ends; it is kept for the next page of the same size while the spares stay
// within their bound, else freed. A lease that ends after the road is gone
// frees its buffer.
class ZtPageRoad::Buffers : public std::enable_shared_from_this<Buffers>
{
public:
    explicit Buffers(size_t spareBytes) : m_spareLimit(spareBytes) {}

    Lease lend(size_t bytes)
    {
        unsigned char* buffer = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_spare.begin(); it != m_spare.end(); ++it) {
                if (it->second == bytes) {
                    buffer = it->first;
                    m_spareBytes -= bytes;
                    m_spare.erase(it);
                    break;
                }
            }
        }
        if (!buffer)
            buffer = mapBuffer(bytes);
        if (!buffer)
            return nullptr;
        const std::weak_ptr<Buffers> home = weak_from_this();
        try {
            return Lease(buffer, [home, bytes](void* p) {
                auto* b = static_cast<unsigned char*>(p);
                if (const std::shared_ptr<Buffers> buffers = home.lock())
                    buffers->giveBack(b, bytes);
                else
                    unmapBuffer(b, bytes);
            });
        } catch (...) {
            unmapBuffer(buffer, bytes);
            return nullptr;
        }
    }

    void releaseSpare()
    {
        std::vector<std::pair<unsigned char*, size_t>> spare;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            spare.swap(m_spare);
            m_spareBytes = 0;
        }
        for (const auto& b : spare)
            unmapBuffer(b.first, b.second);
    }

    ~Buffers() { releaseSpare(); }

private:
    void giveBack(unsigned char* buffer, size_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_spareBytes + bytes <= m_spareLimit) {
                try {
                    m_spare.emplace_back(buffer, bytes);
                    m_spareBytes += bytes;
                    return;
                } catch (...) {
                }
            }
        }
        unmapBuffer(buffer, bytes);
    }

    const size_t m_spareLimit;
    std::mutex m_mutex;
    std::vector<std::pair<unsigned char*, size_t>> m_spare;
    size_t m_spareBytes = 0;
};

ZtPageRoad::ZtPageRoad(int capacity, qint64 byteBudget, int workers, QObject* parent)
    : QObject(parent), m_capacity(std::max(1, capacity)), m_byteBudget(std::max<qint64>(0, byteBudget)),
      m_buffers(std::make_shared<Buffers>(m_byteBudget > 0 ? 2 * size_t(m_byteBudget) : kSpareBufferBytes))
{
    const int count = std::max(1, workers);
    for (int i = 0; i < count; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

ZtPageRoad::~ZtPageRoad()
{
    shutdown(0);
}

void ZtPageRoad::setStore(StoreFunc store, bool ordered)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_store = std::move(store);
    m_ordered = ordered;
}

void ZtPageRoad::setOrdered(bool ordered)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ordered = ordered;
}

void ZtPageRoad::startRun()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_runPages = 0;
    m_halted.store(false, std::memory_order_release);
}

ZtImage ZtPageRoad::newPageImage(const ZtImageInfo& info)
{
    const uint32_t step = ZtBase_GetImageWidthStep(info.width, info.type);
    if (info.width == 0 || info.height == 0 || info.width > ZT_IMAGE_MAX_SIDE || info.height > ZT_IMAGE_MAX_SIDE ||
        step == 0 || info.widthStep != step || info.origin != ZT_IMAGE_ORIGIN_TOP)
        return nullptr;
    Lease lease = m_buffers->lend(size_t(step) * info.height);
    ZtImage image = nullptr;
    if (!lease || ZtBase_CreateImageWithData(lease.get(), &info, &image) != ZT_RESULT_OK || !image)
        return nullptr;
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_leases[image] = std::move(lease);
    } catch (...) {
        ZtBase_DestroyImage(image);
        return nullptr;
    }
    return image;
}

void ZtPageRoad::releaseSpareBuffers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return; // the buffers go with the road
        m_freeSpares = true;
    }
    m_work.notify_one();
}

void ZtPageRoad::discard(ZtImage page, Lease& lease)
{
    if (page)
        ZtBase_DestroyImage(page);
    lease.reset(); // the buffer outlives its image
}

bool ZtPageRoad::submitPage(ZtImage page, int status)
{
    if (!page)
        return false;
    ZtImageInfo info = {};
    ZtBase_GetImageInfo(page, &info);
    const qint64 bytes = qint64(info.widthStep) * info.height;
    Lease lease;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto leased = m_leases.find(page);
        if (leased != m_leases.end()) {
            lease = std::move(leased->second);
            m_leases.erase(leased);
        }
        // Back-pressure: the driver's thread waits here, as a scanner whose
        // buffer is full would.
        m_room.wait(lock, [&] {
            return m_closed || m_pagesOnRoad == 0 ||
                   (m_pagesOnRoad < m_capacity && (m_byteBudget == 0 || m_bytesOnRoad + bytes <= m_byteBudget));
        });
        if (!m_closed) {
            Queued queued;
            queued.item.kind = ZtRoadItem::Page;
            queued.item.seq = m_nextSeq++;
            queued.item.number = ++m_runPages;
            queued.item.status = status;
            queued.item.bytes = bytes;
            queued.page = page;
            queued.lease = std::move(lease);
            m_queue.push_back(std::move(queued));
            ++m_pagesOnRoad;
            m_bytesOnRoad += bytes;
            ++m_itemsOnRoad;
            page = nullptr;
        } else {
            ++m_discarded;
        }
    }
    if (page) {
        discard(page, lease);
        return false;
    }
    m_work.notify_one();
    return true;
}

void ZtPageRoad::submitMarker(ZtRoadItem::Kind kind, const QString& text, int status)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return;
        Queued queued;
        queued.item.kind = kind;
        queued.item.seq = m_nextSeq++;
        queued.item.text = text;
        queued.item.status = status;
        queued.item.counted = false;
        m_queue.push_back(std::move(queued));
        ++m_itemsOnRoad;
    }
    m_work.notify_one();
}

// Under m_mutex. Items that need no turn pass it at once when it is theirs,
// or are remembered and passed when the turn reaches them.
void ZtPageRoad::passTurn(quint64 seq)
{
    if (seq != m_orderTurn) {
        m_passed.insert(seq);
        return;
    }
    ++m_orderTurn;
    for (auto it = m_passed.begin(); it != m_passed.end() && *it == m_orderTurn; it = m_passed.erase(it))
        ++m_orderTurn;
    m_turn.notify_all();
}

void ZtPageRoad::workerLoop()
{
    // Storing yields to the GUI thread when the machine is busy: the window
    // answers first, the road's back-pressure slows the scanner instead.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWorkerNice);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stopping || !m_queue.empty() || m_freeSpares; });
        if (m_stopping)
            return;
        if (m_freeSpares) {
            // Unmapping large buffers takes a while: never on the GUI thread.
            m_freeSpares = false;
            lock.unlock();
            m_buffers->releaseSpare();
            lock.lock();
            continue;
        }
        Queued queued = std::move(m_queue.front());
        m_queue.pop_front();
        const bool ordered = m_ordered && queued.item.kind == ZtRoadItem::Page;
        const StoreFunc store = m_store;
        if (!ordered)
            passTurn(queued.item.seq);
        ++m_busy;
        lock.unlock();

        if (queued.item.kind == ZtRoadItem::Page) {
            // Once a page could not be stored, the pages after it are not:
            // the scan stops at that page. In scan order, the turn tells
            // (the halt is set before the failed page passes it); else a
            // page taken after the halt.
            bool halted = false;
            try {
                if (ordered) {
                    std::unique_lock<std::mutex> turn(m_mutex);
                    m_turn.wait(turn, [&] { return m_orderTurn == queued.item.seq; });
                    halted = m_halted.load(std::memory_order_relaxed);
                } else {
                    halted = m_halted.load(std::memory_order_acquire);
                }
                if (halted) {
                    queued.item.counted = false;
                    queued.item.notStored = true;
                } else if (store) {
                    store(queued.page, queued.item);
                }
            } catch (...) {
                queued.item.route = ZtRoadItem::Nothing;
                ZtSaveFailure failure;
                failure.result = ZT_RESULT_FAIL;
                queued.item.storeFailed(failure);
            }
            bool first = false;
            if (ordered || queued.item.stopsScan) {
                std::lock_guard<std::mutex> turn(m_mutex);
                if (queued.item.stopsScan && !m_halted.load(std::memory_order_relaxed)) {
                    m_halted.store(true, std::memory_order_release);
                    first = true;
                }
                if (ordered)
                    passTurn(queued.item.seq);
            }
            if (first)
                emit stopped();
            try {
                prepareForWindow(queued.item, queued.page, queued.lease);
            } catch (...) {
                // Without its copies the page is shown from its file.
                queued.item.thumbnail = QImage();
            }
            discard(queued.page, queued.lease);
            queued.page = nullptr;
        }

        lock.lock();
        --m_busy;
        m_done.emplace(queued.item.seq, std::move(queued.item));
        m_finished.notify_all();
        lock.unlock();
        if (!m_signalled.exchange(true))
            emit ready();
        lock.lock();
    }
}

void ZtPageRoad::prepareForWindow(ZtRoadItem& item, ZtImage& page, Lease& lease)
{
    if (item.pageFile.isEmpty() || item.status != 0 || !page)
        return;
    ZtImageInfo info = {};
    if (ZtBase_GetImageInfo(page, &info) != 0)
        return;
    const int size = m_thumbnailSize.load();
    std::unique_ptr<QImage> thumbnail(ZtImgThumb::createItemImage(page, size));
    if (thumbnail) {
        item.thumbnail = *thumbnail;
        item.thumbnailSize = size;
        item.width = int(info.width);
        item.height = int(info.height);
    }
    // The view takes the page itself (and its buffer): no copy, no second
    // decode.
    item.view = ZtImgView::prepare(page, std::move(lease));
    page = nullptr;
}

std::vector<ZtRoadItem> ZtPageRoad::takeReady()
{
    std::vector<ZtRoadItem> out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled.store(false);
        if (m_stopping)
            return out;
        for (auto it = m_done.find(m_nextOut); it != m_done.end(); it = m_done.find(m_nextOut)) {
            if (it->second.kind == ZtRoadItem::Page) {
                --m_pagesOnRoad;
                m_bytesOnRoad -= it->second.bytes;
            }
            --m_itemsOnRoad;
            out.push_back(std::move(it->second));
            m_done.erase(it);
            ++m_nextOut;
        }
    }
    if (!out.empty())
        m_room.notify_all();
    return out;
}

int ZtPageRoad::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_itemsOnRoad;
}

int ZtPageRoad::discarded() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_discarded;
}

bool ZtPageRoad::waitFinished(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_finished.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)),
                               [this] { return m_stopping || int(m_done.size()) == m_itemsOnRoad; });
}

bool ZtPageRoad::isShut() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

void ZtPageRoad::shutdown(int ms)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_closed = true;
        m_room.notify_all();
        // Pages already on their way are stored while time allows.
        m_finished.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)),
                            [this] { return m_queue.empty() && m_busy == 0; });
        m_stopping = true;
    }
    m_work.notify_all();
    m_turn.notify_all();
    for (std::thread& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
    m_workers.clear();

    std::deque<Queued> queued;
    std::map<quint64, ZtRoadItem> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queued.swap(m_queue);
        done.swap(m_done);
        m_discarded += int(queued.size());
        for (const auto& entry : done) {
            if (entry.second.kind == ZtRoadItem::Page)
                ++m_discarded;
        }
        m_pagesOnRoad = 0;
        m_bytesOnRoad = 0;
        m_itemsOnRoad = 0;
    }
    for (Queued& q : queued)
        discard(q.page, q.lease);
    // `done` goes out of scope here: the view copies free their pages.
}
