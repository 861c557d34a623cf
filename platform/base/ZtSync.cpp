// Threads, events and locks.
#include "ZtBaseInternal.h"

#include <chrono>
#include <condition_variable>
#include <cxxabi.h>
#include <mutex>
#include <pthread.h>

// The handle of a started thread. tid is filled in by pthread_create. func and param go to
// threadMain, which also passes this object as the function's first argument. The object lives
// until ZtBase_CloseThread joins the thread and deletes it.
struct ZtThreadObj {
    pthread_t tid;
    ZtThreadFunc func;
    ZtPointer param;
};

// set is the signalled state and is read or changed only under mutex. manualReset decides two
// things: whether a successful wait clears set, and whether SetEvent wakes every waiter or one.
struct ZtEventObj {
    std::mutex mutex;
    std::condition_variable cond;
    bool manualReset = false;
    bool set = false;
};

struct ZtLockObj {
    std::mutex mutex;
};

namespace {

// Entry point given to pthread_create. arg is the ZtThreadObj, which stays alive until the thread
// is joined.
void* threadMain(void* arg)
{
    auto* t = static_cast<ZtThreadObj*>(arg);
    // A crash on this thread (even a stack overflow) still reaches the crash hook.
    ztbase::ensureAltSignalStack();
    try {
        t->func(t, t->param);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // An exception escaping the caller's function ends only the thread.
    }
    return nullptr;
}

} // namespace

extern "C" {

ZTBASE_API ZtResult ZtBase_OpenThread(ZtThreadFunc func, ZtPointer param, ZtThread* thread)
{
    ZT_GUARD_BEGIN
    if (!thread)
        return ZT_RESULT_INVALID_ARG;
    *thread = nullptr;
    if (!func)
        return ZT_RESULT_INVALID_ARG;
    auto* t = new ZtThreadObj{pthread_t(), func, param};
    // The handle is in place before the function runs, so the function may
    // read it through the caller's field.
    *thread = t;
    // On failure the caller's handle is cleared before the object is deleted, so the caller never
    // holds freed memory.
    if (pthread_create(&t->tid, nullptr, threadMain, t) != 0) {
        *thread = nullptr;
        delete t;
        return ZT_RESULT_FAIL;
    }
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_CloseThread(ZtThread thread)
{
    if (!thread)
        return ZT_RESULT_OK;
    // A thread cannot join itself. The handle stays valid, so another thread can close it later.
    if (pthread_equal(thread->tid, pthread_self()))
        return ZT_RESULT_BAD_STATE;
    // Blocks until func returns. If the join fails, the object is kept rather than deleted.
    if (pthread_join(thread->tid, nullptr) != 0)
        return ZT_RESULT_FAIL;
    delete thread;
    return ZT_RESULT_OK;
}

ZTBASE_API ZtResult ZtBase_CreateEvent(uint32_t manualReset, uint32_t initialState, ZtEvent* event)
{
    ZT_GUARD_BEGIN
    if (!event)
        return ZT_RESULT_INVALID_ARG;
    *event = nullptr;
    auto* e = new ZtEventObj;
    e->manualReset = manualReset != 0;
    e->set = initialState != 0;
    *event = e;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_SetEvent(ZtEvent event)
{
    ZT_GUARD_BEGIN
    if (!event)
        return ZT_RESULT_INVALID_ARG;
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->set = true;
    }
    // A manual-reset event stays set, so every waiter may pass. With auto-reset the first waiter
    // clears set again, so waking one is enough.
    if (event->manualReset)
        event->cond.notify_all();
    else
        event->cond.notify_one();
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_ResetEvent(ZtEvent event)
{
    ZT_GUARD_BEGIN
    if (!event)
        return ZT_RESULT_INVALID_ARG;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->set = false;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_WaitEvent(ZtEvent event)
{
    ZT_GUARD_BEGIN
    if (!event)
        return ZT_RESULT_INVALID_ARG;
    std::unique_lock<std::mutex> lock(event->mutex);
    // The predicate covers spurious wakeups and an event that was set before the wait began.
    event->cond.wait(lock, [event] { return event->set; });
    // Auto-reset: the waiter that passes consumes the signal, so each SetEvent lets exactly one
    // wait through.
    if (!event->manualReset)
        event->set = false;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_WaitEventTimeout(ZtEvent event, uint32_t milliseconds)
{
    ZT_GUARD_BEGIN
    if (!event)
        return ZT_RESULT_INVALID_ARG;
    std::unique_lock<std::mutex> lock(event->mutex);
    // wait_for returns the predicate's value when time runs out. With 0 ms an event already set
    // still returns OK, and an unset one returns TIMEOUT at once.
    if (!event->cond.wait_for(lock, std::chrono::milliseconds(milliseconds), [event] { return event->set; }))
        return ZT_RESULT_TIMEOUT;
    if (!event->manualReset)
        event->set = false;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_DestroyEvent(ZtEvent event)
{
    delete event;
    return ZT_RESULT_OK;
}

ZTBASE_API ZtResult ZtBase_CreateLock(ZtLock* lock)
{
    ZT_GUARD_BEGIN
    if (!lock)
        return ZT_RESULT_INVALID_ARG;
    *lock = nullptr;
    *lock = new ZtLockObj;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_EnterLock(ZtLock lock)
{
    ZT_GUARD_BEGIN
    if (!lock)
        return ZT_RESULT_INVALID_ARG;
    // std::mutex is not recursive. The same thread must not enter twice, and only the thread that
    // entered may leave.
    lock->mutex.lock();
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_LeaveLock(ZtLock lock)
{
    ZT_GUARD_BEGIN
    if (!lock)
        return ZT_RESULT_INVALID_ARG;
    lock->mutex.unlock();
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_DestroyLock(ZtLock lock)
{
    delete lock;
    return ZT_RESULT_OK;
}

} // extern "C"
