// Threads, events, locks and message pumps of the base library.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ZtBase.h"

namespace {

// Shared between a test and recordingThread. go is an optional auto-reset event that the thread
// waits on first. The atomics carry what the thread saw back to the test, which reads them after
// CloseThread.
struct ThreadRecord {
    ZtEvent go = nullptr;
    std::atomic<bool> done{false};
    std::atomic<ZtThread> seenHandle{nullptr};
    std::atomic<ZtResult> selfClose{ZT_RESULT_OK};
    std::atomic<bool> tryCloseSelf{false};
};

// Records the handle it was given, waits for go if one exists, and optionally tries to close its
// own handle. It then sleeps 50 ms before setting done, so a close that returned early would still
// see done as false.
void recordingThread(ZtThread thread, ZtPointer param)
{
    auto* rec = static_cast<ThreadRecord*>(param);
    rec->seenHandle = thread;
    if (rec->go)
        ZtBase_WaitEvent(rec->go);
    if (rec->tryCloseSelf)
        rec->selfClose = ZtBase_CloseThread(thread);
    // Work that outlasts the caller's next step, so that a close which did
    // not wait would be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rec->done = true;
}

// value is a plain long guarded only by lock. Four countingThread instances each add 200000 to it.
struct Counter {
    ZtLock lock = nullptr;
    long value = 0;
};

void countingThread(ZtThread, ZtPointer param)
{
    auto* c = static_cast<Counter*>(param);
    for (int i = 0; i < 200000; ++i) {
        ZtBase_EnterLock(c->lock);
        // The read and the write are separate steps. Without exclusion, two threads could read the
        // same value and one increment would be lost, leaving the total below 800000.
        long v = c->value;
        c->value = v + 1;
        ZtBase_LeaveLock(c->lock);
    }
}

// State for the pump handler. ids keeps the delivery order, inHandler counts handler calls running
// at once, overlap records any concurrency, and nullMessage records a null message pointer. ids
// and delivered are written only by the handler and read by the test after the pump thread is
// joined.
struct PumpRecord {
    std::vector<uint32_t> ids;
    std::atomic<int> inHandler{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> nullMessage{false};
    int delivered = 0;
    ZtMsgPump pump = nullptr;
};

void pumpHandler(ZtMsgPump, ZtMsg* msg, ZtPointer param)
{
    auto* rec = static_cast<PumpRecord*>(param);
    if (!msg) {
        rec->nullMessage = true;
        return;
    }
    // fetch_add returns the previous count, so a non-zero value means another call was still
    // inside the handler.
    if (rec->inHandler.fetch_add(1) != 0)
        rec->overlap = true;
    rec->ids.push_back(msg->id);
    delete static_cast<int*>(msg->data); // the handler owns the data
    ++rec->delivered;
    // Every 97th message yields the thread, giving a concurrent delivery a chance to show up as
    // overlap.
    if (msg->id % 97 == 0)
        std::this_thread::yield();
    rec->inHandler.fetch_sub(1);
}

// Runs the pump on the thread until ExitMsgPump is called, using rec both as the pump source and
// as the handler's parameter.
void pumpThread(ZtThread, ZtPointer param)
{
    auto* rec = static_cast<PumpRecord*>(param);
    ZtBase_RunMsgPump(rec->pump, pumpHandler, rec);
}

} // namespace

class TestBaseSync : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void setBeforeTheWaiterStarts();
    void closeJoinsTheThread();
    void closeFromTheThreadItself();
    void lockExcludes();
    void pumpDeliversInOrderOneAtATime();
    void pumpExitBeforeRun();
    void refusedPostLeavesDataWithCaller();
    void nullHandles();
};

// Each row creates an event from manual and initial, runs the steps in order, and compares the
// wait outcomes. For example, in "auto, two sets are one" S and S are followed by a w that gets O
// and a second w that gets T.
void TestBaseSync::events_data()
{
    // Steps: S set, R reset, w wait without blocking. Results: O got it, T timed out.
    QTest::addColumn<uint32_t>("manual");
    QTest::addColumn<uint32_t>("initial");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("results");
    QTest::newRow("auto, never set") << 0u << 0u << "w" << "T";
    QTest::newRow("auto, set with nobody waiting stays pending") << 0u << 0u << "Sww" << "OT";
    QTest::newRow("auto, starts set") << 0u << 1u << "ww" << "OT";
    QTest::newRow("auto, two sets are one") << 0u << 0u << "SSww" << "OT";
    QTest::newRow("auto, reset clears a pending set") << 0u << 0u << "SRw" << "T";
    QTest::newRow("manual, stays set") << 1u << 0u << "Swww" << "OOO";
    QTest::newRow("manual, until reset") << 1u << 1u << "wRw" << "OT";
}

void TestBaseSync::events()
{
    QFETCH(uint32_t, manual);
    QFETCH(uint32_t, initial);
    QFETCH(QString, steps);
    QFETCH(QString, results);
    ZtEvent event = nullptr;
    QCOMPARE(ZtBase_CreateEvent(manual, initial, &event), ZT_RESULT_OK);
    QString got;
    // Only w appends to got, so results has one letter per wait. Each wait uses timeout 0 and
    // never blocks.
    for (QChar step : steps) {
        if (step == 'S')
            QCOMPARE(ZtBase_SetEvent(event), ZT_RESULT_OK);
        else if (step == 'R')
            QCOMPARE(ZtBase_ResetEvent(event), ZT_RESULT_OK);
        else
            got += ZtBase_WaitEventTimeout(event, 0) == ZT_RESULT_OK ? 'O' : 'T';
    }
    QCOMPARE(got, results);
    // A wait that blocks also takes a pending set.
    if (manual) {
        ZtBase_SetEvent(event);
        QCOMPARE(ZtBase_WaitEvent(event), ZT_RESULT_OK);
    }
    QCOMPARE(ZtBase_DestroyEvent(event), ZT_RESULT_OK);
}

// The auto-reset event is set before the thread exists. The set stays pending, so the thread's
// wait returns at once and CloseThread, which waits for the thread, can return.
void TestBaseSync::setBeforeTheWaiterStarts()
{
    ThreadRecord rec;
    QCOMPARE(ZtBase_CreateEvent(0, 0, &rec.go), ZT_RESULT_OK);
    ZtBase_SetEvent(rec.go); // nobody waits yet
    ZtThread thread = nullptr;
    QCOMPARE(ZtBase_OpenThread(recordingThread, &rec, &thread), ZT_RESULT_OK);
    QVERIFY(thread != nullptr);
    QCOMPARE(ZtBase_CloseThread(thread), ZT_RESULT_OK); // would hang if the set were lost
    QVERIFY(rec.done);
    // The handle passed to the thread function equals the one OpenThread returned.
    QCOMPARE(rec.seenHandle.load(), thread);
    ZtBase_DestroyEvent(rec.go);
}

// In each of three rounds, CloseThread must not return before the thread function finishes its 50
// ms sleep and sets done. Closing null is accepted. A null function is refused and clears the out
// handle.
void TestBaseSync::closeJoinsTheThread()
{
    for (int round = 0; round < 3; ++round) {
        ThreadRecord rec;
        ZtBase_CreateEvent(0, 0, &rec.go);
        ZtThread thread = nullptr;
        QCOMPARE(ZtBase_OpenThread(recordingThread, &rec, &thread), ZT_RESULT_OK);
        ZtBase_SetEvent(rec.go);
        QCOMPARE(ZtBase_CloseThread(thread), ZT_RESULT_OK);
        QVERIFY2(rec.done, "close returned before the thread function did");
        ZtBase_DestroyEvent(rec.go);
    }
    QCOMPARE(ZtBase_CloseThread(nullptr), ZT_RESULT_OK);
    ZtThread none = reinterpret_cast<ZtThread>(this);
    QCOMPARE(ZtBase_OpenThread(nullptr, nullptr, &none), ZT_RESULT_INVALID_ARG);
    QVERIFY(none == nullptr);
}

// The thread closes its own handle and gets BAD_STATE. The handle stays usable, and the test's
// later close joins the thread.
void TestBaseSync::closeFromTheThreadItself()
{
    ThreadRecord rec;
    rec.tryCloseSelf = true;
    ZtThread thread = nullptr;
    QCOMPARE(ZtBase_OpenThread(recordingThread, &rec, &thread), ZT_RESULT_OK);
    QCOMPARE(ZtBase_CloseThread(thread), ZT_RESULT_OK); // the handle stayed valid
    QCOMPARE(rec.selfClose.load(), ZT_RESULT_BAD_STATE);
    QVERIFY(rec.done);
}

// Four threads each add 200000 under one lock. Closing all of them joins them before the total is
// read, and the total must be exactly 800000.
void TestBaseSync::lockExcludes()
{
    Counter counter;
    QCOMPARE(ZtBase_CreateLock(&counter.lock), ZT_RESULT_OK);
    ZtThread threads[4] = {};
    for (ZtThread& t : threads)
        QCOMPARE(ZtBase_OpenThread(countingThread, &counter, &t), ZT_RESULT_OK);
    for (ZtThread t : threads)
        ZtBase_CloseThread(t);
    QCOMPARE(counter.value, 4L * 200000);
    QCOMPARE(ZtBase_DestroyLock(counter.lock), ZT_RESULT_OK);
}

// A pump thread runs while the test posts 5000 messages, each carrying a heap int that the handler
// deletes. After exit and join, ids must run from 0 to 4999 in order, with no overlapping calls
// and no null messages.
void TestBaseSync::pumpDeliversInOrderOneAtATime()
{
    PumpRecord rec;
    QCOMPARE(ZtBase_CreateMsgPump(&rec.pump), ZT_RESULT_OK);
    ZtThread thread = nullptr;
    QCOMPARE(ZtBase_OpenThread(pumpThread, &rec, &thread), ZT_RESULT_OK);
    const uint32_t count = 5000;
    for (uint32_t i = 0; i < count; ++i) {
        // msg lives only for this iteration, so the ordered ids checked later depend on the post
        // keeping the id and data values rather than the address of msg.
        ZtMsg msg{i, new int(int(i))};
        QCOMPARE(ZtBase_PostPumpMessage(rec.pump, &msg), ZT_RESULT_OK);
    }
    // Everything posted before the exit is delivered before the pump returns.
    QCOMPARE(ZtBase_ExitMsgPump(rec.pump), ZT_RESULT_OK);
    QCOMPARE(ZtBase_CloseThread(thread), ZT_RESULT_OK);
    QCOMPARE(rec.delivered, int(count));
    for (uint32_t i = 0; i < count; ++i)
        QCOMPARE(rec.ids[i], i);
    QVERIFY(!rec.overlap);
    QVERIFY(!rec.nullMessage);
    QCOMPARE(ZtBase_DestroyMsgPump(rec.pump), ZT_RESULT_OK);
}

// Exit is posted before the pump ever runs. RunMsgPump still delivers the three queued messages in
// order on the calling thread and then returns.
void TestBaseSync::pumpExitBeforeRun()
{
    PumpRecord rec;
    ZtBase_CreateMsgPump(&rec.pump);
    for (uint32_t i = 1; i <= 3; ++i) {
        ZtMsg msg{i, new int(0)};
        QCOMPARE(ZtBase_PostPumpMessage(rec.pump, &msg), ZT_RESULT_OK);
    }
    ZtBase_ExitMsgPump(rec.pump);
    QCOMPARE(ZtBase_RunMsgPump(rec.pump, pumpHandler, &rec), ZT_RESULT_OK); // drains, then returns
    QCOMPARE(rec.ids, (std::vector<uint32_t>{1, 2, 3}));
    ZtBase_DestroyMsgPump(rec.pump);
}

// After exit a post is refused and the data stay the caller's. The pump then runs and returns
// without delivering anything.
void TestBaseSync::refusedPostLeavesDataWithCaller()
{
    PumpRecord rec;
    ZtBase_CreateMsgPump(&rec.pump);
    ZtBase_ExitMsgPump(rec.pump);
    int* data = new int(7);
    ZtMsg msg{42, data};
    QVERIFY(ZtBase_PostPumpMessage(rec.pump, &msg) != ZT_RESULT_OK);
    ZtBase_RunMsgPump(rec.pump, pumpHandler, &rec);
    QVERIFY(rec.ids.empty()); // never delivered, so never freed by the handler
    QCOMPARE(*data, 7);
    delete data; // still the caller's
    // A null message pointer is refused even by a pump that has been told to exit.
    QCOMPARE(ZtBase_PostPumpMessage(rec.pump, nullptr), ZT_RESULT_INVALID_ARG);
    ZtBase_DestroyMsgPump(rec.pump);
}

// Every operation on a null handle returns INVALID_ARG, while destroying null returns OK. The
// result texts come from ZtBase_GetResultText.
void TestBaseSync::nullHandles()
{
    QCOMPARE(ZtBase_SetEvent(nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_WaitEvent(nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_EnterLock(nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_LeaveLock(nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_RunMsgPump(nullptr, pumpHandler, nullptr), ZT_RESULT_INVALID_ARG);
    ZtMsg msg{1, nullptr};
    QCOMPARE(ZtBase_PostPumpMessage(nullptr, &msg), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_ExitMsgPump(nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_DestroyEvent(nullptr), ZT_RESULT_OK);
    QCOMPARE(ZtBase_DestroyLock(nullptr), ZT_RESULT_OK);
    QCOMPARE(ZtBase_DestroyMsgPump(nullptr), ZT_RESULT_OK);
    QCOMPARE(ZtBase_CreateEvent(0, 0, nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(QString(ZtBase_GetResultText(ZT_RESULT_INVALID_ARG)), QStringLiteral("invalid argument"));
    // A code the library does not know maps to "unknown error".
    QCOMPARE(QString(ZtBase_GetResultText(9999)), QStringLiteral("unknown error"));
}

QTEST_GUILESS_MAIN(TestBaseSync)
#include "tst_base_sync.moc"
