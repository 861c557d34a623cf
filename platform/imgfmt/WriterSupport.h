// Pieces several page writers share: the single-page writer and the
// background coding queue.
#pragma once

#include <deque>
#include <future>
#include <memory>
#include <utility>

#include "ImgFmtInternal.h"

namespace ztimg {

// A format that holds one page, coded whole in memory and then written out;
// a second page is UNSUPPORTED.
using PageEncoder = ZtResult (*)(const PageView& page, const SaveOptions& options, std::vector<uint8_t>* out);
ZtResult openSinglePageWriter(const std::string& path, PageEncoder encode, std::unique_ptr<PageWriter>* out);

// Background coding of a writer's pages: each page is copied into a pooled
// buffer (the writer keeps no reference to the caller's image) and coded on
// another core; the results come back in page order.

// Copies a page into a buffer taken from the pool, for a background job.
ZtResult copyForJob(const PageView& page, BufferPool& pool, std::shared_ptr<OwnedPage>* copy);

// Coded is what one job gives back; it has a `pixels` member through which
// the job's page buffer returns to the pool.
template <typename Coded>
class PageQueue {
public:
    PageQueue() = default;
    PageQueue(const PageQueue&) = delete;
    PageQueue& operator=(const PageQueue&) = delete;
    ~PageQueue()
    {
        for (auto& f : m_pending)
            if (f.valid())
                f.wait();
    }

    // Every page coded on the calling thread from now on.
    void synchronous() { m_jobs = 1; }
    bool parallel() const { return m_jobs > 1; }
    bool empty() const { return m_pending.empty(); }
    // As many jobs in flight as may be: the oldest is to be taken first.
    bool full() const { return m_pending.size() >= m_jobs; }

    // Starts code(view) on a copy of the page.
    template <typename Code>
    ZtResult submit(const PageView& page, Code code)
    {
        std::shared_ptr<OwnedPage> copy;
        ZtResult r = copyForJob(page, m_pool, &copy);
        if (r != ZT_RESULT_OK)
            return r;
        m_pending.push_back(std::async(std::launch::async, [copy, code] {
            Coded c = code(copy->view);
            c.pixels = std::move(copy->pixels);
            return c;
        }));
        return ZT_RESULT_OK;
    }

    // Starts code(view) on a page the queue now owns (no copy); the page is
    // destroyed when its job is done.
    template <typename Code>
    ZtResult submitOwned(ZtImage image, Code code)
    {
        std::shared_ptr<ZtImageObj> owned(image, ZtBase_DestroyImage);
        PageView view;
        ZtResult r = viewOf(image, &view);
        if (r != ZT_RESULT_OK)
            return r;
        m_pending.push_back(std::async(std::launch::async, [owned, view, code] { return code(view); }));
        return ZT_RESULT_OK;
    }

    // Queues a result that needs no coding, behind the jobs before it.
    void submitReady(Coded coded)
    {
        std::promise<Coded> done;
        done.set_value(std::move(coded));
        m_pending.push_back(done.get_future());
    }

    // The oldest job's result (waited for), its page buffer back in the pool.
    Coded next()
    {
        Coded c = m_pending.front().get();
        m_pending.pop_front();
        m_pool.give(std::move(c.pixels));
        return c;
    }

private:
    BufferPool m_pool;
    std::deque<std::future<Coded>> m_pending;
    unsigned m_jobs = parallelJobs();
};

} // namespace ztimg
