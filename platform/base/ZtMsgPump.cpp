// Message pumps: a queue of ZtMsg records handled one at a time on the
// thread that runs the pump.
#include "ZtBaseInternal.h"

#include <condition_variable>
#include <deque>
#include <mutex>

struct ZtMsgPumpObj {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<ZtMsg> queue;
    bool exiting = false;
    bool running = false;
};

extern "C" {

ZTBASE_API ZtResult ZtBase_CreateMsgPump(ZtMsgPump* pump)
{
    ZT_GUARD_BEGIN
    if (!pump)
        return ZT_RESULT_INVALID_ARG;
    *pump = nullptr;
    *pump = new ZtMsgPumpObj;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_RunMsgPump(ZtMsgPump pump, ZtMsgPumpFunc func, ZtPointer param)
{
    ZT_GUARD_BEGIN
    if (!pump || !func)
        return ZT_RESULT_INVALID_ARG;
    std::unique_lock<std::mutex> lock(pump->mutex);
    if (pump->running)
        return ZT_RESULT_BAD_STATE;
    pump->running = true;
    for (;;) {
        pump->cond.wait(lock, [pump] { return !pump->queue.empty() || pump->exiting; });
        if (pump->queue.empty())
            break; // exiting, and everything posted before the exit was delivered
        ZtMsg msg = pump->queue.front();
        pump->queue.pop_front();
        lock.unlock();
        try {
            func(pump, &msg, param);
        } catch (...) {
            // The handler's exception stays with this message; the pump goes on.
        }
        lock.lock();
    }
    pump->running = false;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_PostPumpMessage(ZtMsgPump pump, const ZtMsg* msg)
{
    ZT_GUARD_BEGIN
    if (!pump || !msg)
        return ZT_RESULT_INVALID_ARG;
    {
        std::lock_guard<std::mutex> lock(pump->mutex);
        if (pump->exiting)
            return ZT_RESULT_BAD_STATE;
        pump->queue.push_back(*msg); // may throw bad_alloc: not queued, NO_MEMORY
    }
    pump->cond.notify_one();
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_ExitMsgPump(ZtMsgPump pump)
{
    ZT_GUARD_BEGIN
    if (!pump)
        return ZT_RESULT_INVALID_ARG;
    {
        std::lock_guard<std::mutex> lock(pump->mutex);
        pump->exiting = true;
    }
    pump->cond.notify_all();
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_DestroyMsgPump(ZtMsgPump pump)
{
    delete pump;
    return ZT_RESULT_OK;
}

} // extern "C"
