// The page road on its own: a producer thread stands in for the driver's
// callback, the test thread for the GUI thread that takes finished pages.
#include "ZtPageRoad.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A small grey page whose width tells which page it is.
ZtImage numberedPage(int number)
{
    const uint32_t w = 16 + uint32_t(number), h = 8;
    ZtImage page = nullptr;
    ZtBase_CreateImage(w, h, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &page);
    return page;
}

int numberOf(ZtImage page)
{
    ZtImageInfo info = {};
    ZtBase_GetImageInfo(page, &info);
    return int(info.width) - 16;
}

// Lets store calls through one at a time when the test says so.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

} // namespace

class TestPageRoad : public QObject
{
    Q_OBJECT

private slots:
    // A consumer that does not take anything stops the producer at the
    // road's capacity; nothing is dropped or reordered, with one worker or
    // several, stored in parallel or in scan order; the end-of-scan marker
    // comes after every page submitted before it.
    void orderAndBackPressure_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("ordered");
        QTest::newRow("one worker, room for one") << 1 << 1 << 12 << false;
        QTest::newRow("four workers in parallel") << 4 << 3 << 40 << false;
        QTest::newRow("three workers, stored in scan order") << 3 << 4 << 40 << true;
    }
    void orderAndBackPressure()
    {
        QFETCH(int, workers);
        QFETCH(int, capacity);
        QFETCH(int, pages);
        QFETCH(bool, ordered);

        ZtPageRoad road(capacity, 0, workers);
        std::mutex storedMutex;
        std::vector<int> storeOrder;
        std::atomic<int> storing{0};
        std::atomic<int> mostAtOnce{0};
        road.setStore(
            [&](ZtImage page, ZtRoadItem& item) {
                const int now = ++storing;
                mostAtOnce.store(std::max(mostAtOnce.load(), now));
                // Uneven work, so that parallel stores finish out of order.
                // (Slept, not yielded: on a loaded machine each yield may
                // wait out every other task's turn.)
                std::this_thread::sleep_for(std::chrono::microseconds((numberOf(page) % 5) * 200));
                {
                    std::lock_guard<std::mutex> lock(storedMutex);
                    storeOrder.push_back(numberOf(page));
                }
                item.route = ZtRoadItem::ListPage;
                item.text = QString::number(numberOf(page));
                --storing;
            },
            ordered);

        std::atomic<int> submitted{0};
        std::thread producer([&] {
            road.submitMarker(ZtRoadItem::Working, QStringLiteral("start"), 0);
            for (int i = 0; i < pages; ++i) {
                if (road.submitPage(numberedPage(i), i % 3))
                    ++submitted;
            }
            road.submitMarker(ZtRoadItem::Finished, QStringLiteral("end"), 0);
        });

        // Nothing taken: the producer stops with the road full.
        QTRY_COMPARE(submitted.load(), capacity);
        QVERIFY(road.waitFinished(30000));
        QCOMPARE(road.pending(), capacity + 1); // the pages and the working marker
        QCOMPARE(submitted.load(), capacity);

        std::vector<ZtRoadItem> got;
        while (got.empty() || got.back().kind != ZtRoadItem::Finished) {
            QVERIFY(road.pending() <= capacity + 2);
            std::vector<ZtRoadItem> ready = road.takeReady();
            for (ZtRoadItem& item : ready)
                got.push_back(std::move(item));
            if (ready.empty())
                road.waitFinished(30000);
        }
        producer.join();

        QCOMPARE(int(got.size()), pages + 2);
        QCOMPARE(got.front().kind, ZtRoadItem::Working);
        for (int i = 0; i < pages; ++i) {
            const ZtRoadItem& item = got[size_t(i) + 1];
            QCOMPARE(item.kind, ZtRoadItem::Page);
            QCOMPARE(item.text, QString::number(i));
            QCOMPARE(item.status, i % 3);
        }
        QCOMPARE(road.pending(), 0);
        QCOMPARE(road.discarded(), 0);
        if (ordered) {
            QCOMPARE(mostAtOnce.load(), 1);
            for (int i = 0; i < pages; ++i)
                QCOMPARE(storeOrder[size_t(i)], i);
        }
        QCOMPARE(int(storeOrder.size()), pages);
    }

    // The road also holds at most its byte budget of pixels; a page larger
    // than the whole budget still passes when the road is empty.
    void byteBudget()
    {
        auto page = [](uint32_t side) {
            ZtImage p = nullptr;
            ZtBase_CreateImage(side, side, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &p);
            return p;
        };
        ZtPageRoad road(10, 25000, 2); // two 100 x 100 grey pages, not three
        std::atomic<int> submitted{0};
        std::thread producer([&] {
            if (road.submitPage(page(200), 0)) // 40000 bytes, alone
                ++submitted;
            for (int i = 0; i < 4; ++i) {
                if (road.submitPage(page(100), 0))
                    ++submitted;
            }
        });
        QTRY_COMPARE(road.pending(), 1);
        QVERIFY(road.waitFinished(30000));
        QTRY_COMPARE(submitted.load(), 1); // counted after submitPage returns, on the producer thread
        QCOMPARE(int(road.takeReady().size()), 1);
        QTRY_COMPARE(submitted.load(), 3);
        QVERIFY(road.waitFinished(30000));
        QCOMPARE(road.pending(), 2);
        int taken = 0;
        while (taken < 4) {
            taken += int(road.takeReady().size());
            road.waitFinished(30000);
        }
        producer.join();
        QCOMPARE(submitted.load(), 5);
    }

    // The ready signal comes from a worker thread and reaches the taker's
    // thread, at least once for pages finished since the last take.
    void readySignalReachesTaker()
    {
        ZtPageRoad road(2, 0, 2);
        // Where the signal is emitted is seen at the emission; where it
        // arrives, by a receiver of this (the taker's) thread, as the window
        // receives it.
        QThread* const taker = QThread::currentThread();
        std::atomic<bool> emittedElsewhere{false};
        connect(
            &road, &ZtPageRoad::ready, &road,
            [&] {
                if (QThread::currentThread() != taker)
                    emittedElsewhere = true;
            },
            Qt::DirectConnection);
        QObject receiver;
        QList<QThread*> arrivedOn;
        connect(&road, &ZtPageRoad::ready, &receiver, [&] { arrivedOn << QThread::currentThread(); });
        QVERIFY(road.submitPage(numberedPage(1), 0));
        QTRY_VERIFY(!arrivedOn.isEmpty());
        QVERIFY(emittedElsewhere);
        for (QThread* thread : arrivedOn)
            QCOMPARE(thread, taker);
        QCOMPARE(int(road.takeReady().size()), 1);
    }

    // Pages made by the road lie over buffers it reuses: a buffer comes back
    // when its page is freed, by the road or by the view copy that holds it,
    // never while the page is still held; a view copy that outlives the road
    // keeps its pixels. Sizes the library would not make are refused.
    void reusedPageBuffers()
    {
        auto road = std::make_unique<ZtPageRoad>(4, 0, 1);
        road->setStore(
            [](ZtImage, ZtRoadItem& item) {
                if (item.status == 0)
                    item.pageFile = QStringLiteral("page.jpg"); // shown: the view copy keeps the page
            },
            false);
        const ZtImageInfo info = {40, 30, ZT_IMAGE_TYPE_RGB, ZtBase_GetImageWidthStep(40, ZT_IMAGE_TYPE_RGB),
                                  ZT_IMAGE_ORIGIN_TOP};
        auto pass = [&](int status, ZtByte fill, ZtByte** pixels) -> ZtRoadItem {
            ZtImage page = road->newPageImage(info);
            if (!page || ZtBase_GetImageData(page, pixels) != ZT_RESULT_OK)
                return ZtRoadItem();
            std::memset(*pixels, fill, size_t(info.widthStep) * info.height);
            road->submitPage(page, status);
            std::vector<ZtRoadItem> items;
            if (!QTest::qWaitFor([&] { return (items = road->takeReady()).size() == 1; }))
                return ZtRoadItem();
            return std::move(items.front());
        };

        ZtByte* first = nullptr;
        ZtRoadItem held = pass(0, 0x11, &first);
        QVERIFY(first && held.view.isValid());
        ZtByte* second = nullptr;
        ZtRoadItem dropped = pass(1, 0x22, &second); // abnormal: no view copy, freed by the road
        QVERIFY(!dropped.view.isValid());
        QVERIFY(second != first);
        ZtByte* third = nullptr;
        ZtRoadItem again = pass(0, 0x33, &third);
        QCOMPARE(third, second); // the freed buffer, not the held one
        QCOMPARE(held.view.paint.pixelColor(5, 5), QColor(0x11, 0x11, 0x11));

        held = ZtRoadItem(); // the view lets the first page go
        ZtByte* fourth = nullptr;
        ZtRoadItem last = pass(0, 0x44, &fourth);
        QCOMPARE(fourth, first);

        road.reset();
        QCOMPARE(last.view.paint.pixelColor(39, 29), QColor(0x44, 0x44, 0x44));
        QCOMPARE(again.view.paint.pixelColor(0, 0), QColor(0x33, 0x33, 0x33));

        ZtPageRoad other(1, 0, 1);
        ZtImageInfo odd = info;
        odd.widthStep += 4;
        QVERIFY(!other.newPageImage(odd));
        odd = info;
        odd.width = 0;
        QVERIFY(!other.newPageImage(odd));
    }

    // The first page that cannot be stored halts the road: no page after it
    // is stored (each comes back not stored and not counted), the window is
    // told once, and the next run stores and numbers pages afresh. Stored in
    // parallel, the pages being stored beside it when it fails still are:
    // they are held until the halt, so the pages after them are taken only
    // once it is set.
    void haltAtFirstPageNotStored_data()
    {
        QTest::addColumn<bool>("ordered");
        QTest::newRow("in scan order") << true;
        QTest::newRow("in parallel") << false;
    }
    void haltAtFirstPageNotStored()
    {
        QFETCH(bool, ordered);
        ZtPageRoad road(12, 0, 3);
        Gate gate;
        std::mutex mutex;
        std::vector<int> stored;
        road.setStore(
            [&](ZtImage page, ZtRoadItem& item) {
                if (!ordered && item.number < 3)
                    gate.wait();
                if (item.number == 3) {
                    ZtSaveFailure failure;
                    failure.result = ZT_RESULT_IO;
                    item.storeFailed(failure);
                    return;
                }
                std::lock_guard<std::mutex> lock(mutex);
                stored.push_back(numberOf(page));
            },
            ordered);
        std::atomic<int> stops{0};
        connect(&road, &ZtPageRoad::stopped, this, [&] {
            ++stops;
            gate.release();
        }, Qt::DirectConnection);
        for (int i = 1; i <= 8; ++i)
            QVERIFY(road.submitPage(numberedPage(i), 0));
        QVERIFY(road.waitFinished(20000));
        QVERIFY(road.isHalted());
        const std::vector<ZtRoadItem> items = road.takeReady();
        QCOMPARE(int(items.size()), 8);
        for (int i = 0; i < 8; ++i) {
            const ZtRoadItem& item = items[size_t(i)];
            QCOMPARE(item.number, i + 1);
            QCOMPARE(item.stopsScan, i == 2);
            QCOMPARE(item.notStored, i > 2);
            QCOMPARE(item.counted, i < 2);
        }
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, std::vector<int>({1, 2}));
        QCOMPARE(stops.load(), 1);

        road.startRun();
        QVERIFY(!road.isHalted());
        QVERIFY(road.submitPage(numberedPage(9), 0));
        QVERIFY(road.waitFinished(20000));
        const std::vector<ZtRoadItem> next = road.takeReady();
        QCOMPARE(int(next.size()), 1);
        QCOMPARE(next[0].number, 1);
        QVERIFY(next[0].counted && !next[0].notStored);
        QCOMPARE(int(stored.size()), 3);
        QCOMPARE(stops.load(), 1);
    }

    // Shutting down with pages in flight: the page being stored is finished,
    // the rest and a submitter waiting for room are released and their pages
    // freed; nothing is handed out afterwards.
    void shutdownWithPagesInFlight()
    {
        ZtPageRoad road(2, 0, 1);
        Gate gate;
        std::atomic<int> stored{0};
        std::atomic<bool> storing{false};
        road.setStore(
            [&](ZtImage, ZtRoadItem&) {
                storing = true;
                gate.wait();
                ++stored;
            },
            false);

        std::atomic<int> refused{0};
        std::thread producer([&] {
            for (int i = 0; i < 4; ++i) {
                if (!road.submitPage(numberedPage(i), 0))
                    ++refused;
            }
        });
        // (The worker may take its page a while after the count says two: a
        // loaded machine must not shut the road before it has.)
        QTRY_VERIFY(storing.load());
        QTRY_COMPARE(road.pending(), 2); // one being stored, one queued, the third waiting

        std::thread closer([&] { road.shutdown(0); });
        QTRY_VERIFY(road.isShut());
        gate.release();
        closer.join();
        producer.join();

        QCOMPARE(stored.load(), 1);
        QCOMPARE(refused.load(), 2);
        QCOMPARE(road.discarded(), 4); // the stored page not taken, the queued one, the two refused
        QCOMPARE(road.pending(), 0);
        QVERIFY(road.takeReady().empty());
        QVERIFY(!road.submitPage(numberedPage(9), 0));
    }
};

QTEST_MAIN(TestPageRoad)
#include "tst_page_road.moc"
