#ifndef ZTPAGEROAD_H
#define ZTPAGEROAD_H

// The road a scanned page travels from the scanner driver's thread to the
// page list:
//
//   driver thread   submitPage(): the page (already copied out of the
//                   driver's buffer) enters a bounded hand-off; while as many
//                   pages as the road holds are on their way, the call waits,
//                   so the scanner delivers more slowly instead of memory
//                   growing. No page is ever dropped while the road is open.
//   store workers   a small pool takes the pages in scan order, stores each
//                   one (the store function the window gives: cache file or
//                   batch file) and makes from the page in memory what the
//                   window shows: the thumbnail and the view's copy with its
//                   reduced copies. With ordered storing on, the store
//                   function runs for one page at a time, in scan order.
//   GUI thread      takeReady() hands back the finished pages, always in
//                   scan order and without gaps; the signal ready() says that
//                   there may be some (several finished pages share one).
//
// A page that cannot be stored halts the road: the pages after it are not
// stored (they come back marked notStored), and stopped() tells the window,
// which stops the scan, so that the sheets not yet fed stay in the feeder.
// The next run (startRun) lifts the halt.
//
// The scan's own events (working message, end of scan) and the device's
// (errors such as a paper jam, arrival, removal) travel the same road as
// markers, so the window sees each only after the pages delivered before it.
//
// A page counts against the bound from submitPage() until the GUI thread has
// taken it. No lock is held while a signal is emitted or a page is stored.
//
// Page images made by newPageImage() lie over pixel buffers the road reuses:
// a buffer goes back to the road when its page is freed (by the road or by
// the view that showed it), so a long scan neither allocates nor faults in
// fresh memory for every page.

#include "ZtBase.h"
#include "ZtImgView.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Why a page could not be written, as the failing call left it; the window
// turns it into the text the user reads.
struct ZtSaveFailure {
    ZtResult result = ZT_RESULT_OK; // the library's result; ZT_RESULT_IO for a failing system call
    int error = 0;                  // errno the failing call left; 0 when none is known
    QString path;                   // the file it was for, or the folder that could not be made
    bool folder = false;            // `path` is a folder that could not be made
    int lostWithFile = 0;           // pages before it in the unfinished multi-page file, lost with it
    // A multi-page writer learns of a page's fate after it took the page:
    // the page whose bytes could not be written (0: the page this failure
    // came with), and the pages after it that the writer had taken, lost
    // with it (scanned, not saved).
    int page = 0;
    std::vector<int> lostAfter;

    bool failed() const { return result != ZT_RESULT_OK; }

    // Runs `write`, a write of a page to `path`, and keeps what it left: the
    // writers leave errno as their failing call set it. errno is the calling
    // thread's own, so this runs on the thread that writes.
    static ZtSaveFailure attempt(const QString& path, const std::function<ZtResult()>& write)
    {
        ZtSaveFailure failure;
        failure.path = path;
        errno = 0;
        failure.result = write();
        failure.error = errno;
        return failure;
    }
    // The folder `path` could not be made, for the reason errno holds now.
    static ZtSaveFailure ofFolder(const QString& path)
    {
        ZtSaveFailure failure;
        failure.result = ZT_RESULT_IO;
        failure.error = errno;
        failure.path = path;
        failure.folder = true;
        return failure;
    }
};

// One page, or one scan event, on its way.
struct ZtRoadItem {
    // Working, Finished: the scan's events; DeviceError (text), DeviceArrived
    // (text the name, status 1 when it can be opened), DeviceRemoved (text
    // the name): the driver's device events, in their place among the pages.
    enum Kind { Page, Working, Finished, DeviceError, DeviceArrived, DeviceRemoved };
    // What the store function did with a page.
    enum Route { Nothing = 0, ListPage = 1, BatchFiles = 2 };

    Kind kind = Page;
    quint64 seq = 0;
    int number = 0;   // a page's number in its run (from 1), in the order the driver delivered it
    qint64 bytes = 0; // the page's pixels, while it counts against the road's budget
    int status = 0;  // page status; the scan's status for Finished
    QString text;    // the driver's message of Working and Finished

    // Set by the store function.
    Route route = Nothing;
    bool counted = true;                     // counts as a scanned page
    std::vector<ZtSaveFailure> saveFailures; // writes that failed: reported to the user with their causes
    QString pageFile;      // the file written with this page alone (its thumbnail and view copy are made)
    QStringList listFiles; // batch files to list, in order

    // This page could not be stored: reported with its cause (the last of
    // saveFailures), not counted; the road halts and the scan stops at it.
    // Every way a page store fails ends here.
    void storeFailed(const ZtSaveFailure& failure)
    {
        saveFailures.push_back(failure);
        counted = false;
        stopsScan = true;
    }
    bool stopsScan = false; // storeFailed: the scan stops at this page
    bool notStored = false; // a page after one that stopped the scan: not stored, not counted

    // Made from the page in memory for pageFile.
    QImage thumbnail;
    int thumbnailSize = 0; // the cell size it was made for
    int width = 0;         // the page's own size
    int height = 0;
    ZtImgView::Prepared view;
};

class ZtPageRoad : public QObject
{
    Q_OBJECT

public:
    // Stores one page on a worker thread; `page` stays owned by the road.
    using StoreFunc = std::function<void(ZtImage page, ZtRoadItem& item)>;

    // `capacity`: pages on their way at most (at least 1); `byteBudget`: the
    // pixels of the pages on their way at most (0: no limit; a single page
    // larger than it still passes when the road is empty); `workers`: store
    // threads (at least 1).
    ZtPageRoad(int capacity, qint64 byteBudget, int workers, QObject* parent = nullptr);
    // Shuts down without waiting for pages still queued.
    ~ZtPageRoad() override;

    ZtPageRoad(const ZtPageRoad&) = delete;
    ZtPageRoad& operator=(const ZtPageRoad&) = delete;

    // GUI thread, before pages arrive. `ordered`: one page at a time in scan
    // order (files numbered in scan order), else pages are stored in parallel.
    void setStore(StoreFunc store, bool ordered);
    // Changes only the ordering, for the pages submitted from now on.
    void setOrdered(bool ordered);
    // GUI thread, with the road idle, before a scan starts (or continues):
    // pages are numbered from 1 again and a halt is lifted.
    void startRun();
    // Whether a page of this run could not be stored (any thread).
    bool isHalted() const { return m_halted.load(std::memory_order_acquire); }
    // Cell size of the thumbnails made on the road (any thread).
    void setThumbnailSize(int size) { m_thumbnailSize.store(size); }

    // The driver's thread: an image of exactly `info` (top-down, the
    // library's row step) over a reused buffer, for a page that is then
    // filled and submitted. Null when no buffer can be had.
    ZtImage newPageImage(const ZtImageInfo& info);
    // Has a store worker free the buffers kept for reuse (e.g. when a scan
    // is over).
    void releaseSpareBuffers();

    // The driver's thread (never the GUI thread, which empties the road):
    // takes `page`. Waits while the road is full; false (the page destroyed)
    // once the road was shut down.
    bool submitPage(ZtImage page, int status);
    // A scan event, queued behind the pages submitted before it.
    void submitMarker(ZtRoadItem::Kind kind, const QString& text, int status);

    // GUI thread: the finished items, in scan order, that no earlier item is
    // still missing for. Nothing once the road was shut down.
    std::vector<ZtRoadItem> takeReady();

    // Items submitted and not yet taken.
    int pending() const;
    // Pages discarded because the road was shut down before they were taken.
    int discarded() const;
    // Waits until every submitted item is finished (ready to be taken), at
    // most `ms`; true when they are.
    bool waitFinished(int ms);

    // Closes the road: pages submitted from now on, and a submitter waiting
    // for room, are discarded; pages already queued are still stored for at
    // most `ms`, the rest discarded; the workers are joined (each ends the
    // page it is storing). Finished pages not taken are discarded.
    void shutdown(int ms);
    bool isShut() const;

signals:
    // Emitted from a worker thread: finished items may be ready to take.
    void ready();
    // Emitted from a worker thread when the first page of a run could not
    // be stored: the road halted.
    void stopped();

private:
    void workerLoop();
    void passTurn(quint64 seq);
    // What keeps a page image's pixel buffer: freed after the image.
    using Lease = std::shared_ptr<void>;
    class Buffers;

    void prepareForWindow(ZtRoadItem& item, ZtImage& page, Lease& lease);
    static void discard(ZtImage page, Lease& lease);

    struct Queued {
        ZtRoadItem item;
        ZtImage page = nullptr;
        Lease lease;
        qint64 bytes = 0;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_room;     // a page left the road, or it closed
    std::condition_variable m_work;     // a page was queued, or the road stops
    std::condition_variable m_turn;     // the ordered turn moved
    std::condition_variable m_finished; // an item finished
    std::deque<Queued> m_queue;
    std::map<quint64, ZtRoadItem> m_done;
    std::set<quint64> m_passed; // seqs that skip the ordered turn, not reached yet
    quint64 m_nextSeq = 0;
    quint64 m_nextOut = 0;
    quint64 m_orderTurn = 0;
    int m_pagesOnRoad = 0;
    int m_itemsOnRoad = 0;
    int m_busy = 0;
    int m_discarded = 0;
    int m_capacity = 1;
    qint64 m_byteBudget = 0;
    qint64 m_bytesOnRoad = 0;
    bool m_closed = false;
    bool m_draining = false;
    bool m_stopping = false;
    bool m_freeSpares = false; // a worker is to free the spare buffers
    StoreFunc m_store;
    bool m_ordered = false;
    std::atomic<int> m_thumbnailSize{120};
    std::atomic<bool> m_signalled{false};
    std::atomic<bool> m_halted{false}; // written under m_mutex
    int m_runPages = 0;                // pages submitted in this run
    std::vector<std::thread> m_workers;
    std::shared_ptr<Buffers> m_buffers;
    std::map<ZtImage, Lease> m_leases; // made by newPageImage, not yet submitted
};

#endif // ZTPAGEROAD_H
