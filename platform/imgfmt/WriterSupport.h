// Pieces several page writers share: the single-page writer, the
// background coding queue and the many-page writer built on it.
#pragma once

#include <chrono>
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
    // The oldest job is done: taking it waits for nothing.
    bool frontDone() const
    {
        return !m_pending.empty() &&
               m_pending.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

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

// A writer of many pages whose pages are coded on a PageQueue (on the
// calling thread once synchronous) and handed on in page order to take(),
// which the format defines: written out at once, or kept for the end. Kept
// JPEG files queue behind the pages still being coded. The first failure
// sticks: every later page, and the format's finish, report it.
template <typename Coded>
class QueuedPageWriter : public PageWriter {
public:
    // Codes a page at a JPEG quality; runs on the queue's threads.
    using Coder = Coded (*)(const PageView& page, uint32_t quality);

    explicit QueuedPageWriter(Coder code) : m_code(code) {}

    ZtResult addPage(const PageView& page, const SaveOptions& options) override
    {
        if (takeDone() != ZT_RESULT_OK)
            return m_error;
        if (!m_queue.parallel())
            return accept(m_code(page, options.jpegQuality));
        return queued(m_queue.submit(page, job(options)));
    }
    ZtResult addOwnedPage(ZtImage image, const SaveOptions& options) override
    {
        if (!m_queue.parallel() || takeDone() != ZT_RESULT_OK)
            return PageWriter::addOwnedPage(image, options);
        return queued(m_queue.submitOwned(image, job(options)));
    }
    bool keepsJpeg() const override { return true; }
    ZtResult addKeptJpeg(KeptJpeg&& page) override
    {
        if (takeDone() != ZT_RESULT_OK)
            return m_error;
        Coded coded = fromKeptJpeg(std::move(page));
        if (m_queue.empty())
            return accept(std::move(coded));
        m_queue.submitReady(std::move(coded));
        // Pages already coded go on now, so kept pages hold no more memory
        // than the jobs in flight.
        return queued(ZT_RESULT_OK);
    }
    uint32_t pages() const override { return m_pages; }
    uint32_t wholePages() const override { return m_whole; }
    ZtResult takeCoded() override { return takeDone(); }
    void synchronous() override { m_queue.synchronous(); }

protected:
    // A kept JPEG file as a coded page.
    virtual Coded fromKeptJpeg(KeptJpeg&& page) = 0;
    // Takes the next page in order; a page whose coding failed carries its
    // failure in `result`.
    virtual ZtResult take(Coded&& coded) = 0;
    // Hands on every page still queued: what finish() does first. The first
    // failure, if any.
    ZtResult drainAll()
    {
        while (!m_queue.empty())
            drainOne();
        return m_error;
    }

private:
    // A page's coding job at the options' quality.
    auto job(const SaveOptions& options) const
    {
        const Coder code = m_code;
        const uint32_t quality = options.jpegQuality;
        return [code, quality](const PageView& v) { return code(v, quality); };
    }
    // Counts a page handed to the queue and takes what the queue has no room
    // for.
    ZtResult queued(ZtResult submitted)
    {
        if (submitted != ZT_RESULT_OK)
            return submitted;
        ++m_pages;
        return drainWhileFull();
    }
    ZtResult accept(Coded&& coded)
    {
        ZtResult r = take(std::move(coded));
        if (r != ZT_RESULT_OK)
            return m_error = r;
        ++m_pages;
        ++m_whole;
        return ZT_RESULT_OK;
    }
    void drainOne()
    {
        Coded coded = m_queue.next();
        if (m_error == ZT_RESULT_OK) {
            m_error = take(std::move(coded));
            if (m_error == ZT_RESULT_OK)
                ++m_whole;
        }
    }
    // Takes every page whose coding is done: its bytes go to the file as
    // soon as they are coded, so a page that cannot be written is known at
    // the next call, not only when the queue is full. The first failure.
    ZtResult takeDone()
    {
        while (m_error == ZT_RESULT_OK && m_queue.frontDone())
            drainOne();
        return m_error;
    }
    ZtResult drainWhileFull()
    {
        while (m_queue.full() && m_error == ZT_RESULT_OK)
            drainOne();
        return m_error;
    }

    const Coder m_code;
    PageQueue<Coded> m_queue;
    uint32_t m_pages = 0; // pages taken
    uint32_t m_whole = 0; // pages handed on whole to take()
    ZtResult m_error = ZT_RESULT_OK;
};

} // namespace ztimg
