#include "ZtPageAhead.h"

#include "ZtLoadWanted.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using Item = ZtPageAhead::Item;

// Formats that hold exactly one page: their count needs no reading.
bool singlePageByName(const std::string& path)
{
    uint32_t fmt = ZT_IMGFMT_TYPE_UNKNOWN;
    ZtImgFmt_GetImgFmtTypeFromFileName(path.c_str(), &fmt);
    return fmt == ZT_IMGFMT_TYPE_JPEG || fmt == ZT_IMGFMT_TYPE_PNG || fmt == ZT_IMGFMT_TYPE_BMP;
}

ZtResult openReader(const std::string& path, ZtImgFmtReader* reader)
{
    return ZtImgFmt_OpenImageReader(path.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, reader);
}

} // namespace

// The reader of a file the walk opened to count its pages. A file of one
// page is read by its page's job; a file of several pages by a thread of its
// own that reads the pages asked for, in order, as they are asked for: it
// goes from page to page without waiting for anyone while pages are wanted,
// and it alone touches the reader until it ends. The reader closes with the
// last holder.
struct ZtPageAhead::OpenFile {
    explicit OpenFile(ZtImgFmtReader r) : reader(r) {}
    ~OpenFile() { ZtImgFmt_CloseImageReader(reader); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Page `page` (null when it does not decode).
    ZtImage load(int page)
    {
        ZtImage image = nullptr;
        ZtImgFmt_LoadImageFromReader(reader, uint32_t(page), nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP,
                                     &image);
        return image;
    }

    // Walk thread: one more page for the reading thread, in page order.
    void ask(Item item, std::promise<Item> done)
    {
        std::lock_guard<std::mutex> guard(lock);
        asked.emplace_back(std::move(item), std::move(done));
        wake.notify_one();
    }
    // Walk thread: no page will be asked for any more; with `drop`, pages
    // asked for and not yet read are handed back unread.
    void finish(bool drop)
    {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
        dropped = dropped || drop;
        wake.notify_one();
    }
    // The reading thread; its loads ask `wanted(user)`.
    void run(ZtImgFmtWanted wanted, void* user)
    {
        const ZtLoadWanted question(wanted, user);
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return !asked.empty() || finished; });
            if (asked.empty())
                return;
            auto job = std::move(asked.front());
            asked.pop_front();
            const bool drop = dropped;
            guard.unlock();
            Item& item = job.first;
            item.image = drop ? nullptr : load(item.page);
            item.kind = item.image ? Item::Page : Item::Unreadable;
            job.second.set_value(std::move(item));
            guard.lock();
        }
    }

    const ZtImgFmtReader reader;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<Item, std::promise<Item>>> asked;
    bool finished = false;
    bool dropped = false;
};

namespace {

// One job: the page decoded, or the file found to be kept as it is. The
// page of a one-page file the walk opened is read through that reader
// (`file`, released when the job ends); any other file is opened here, once.
// Its loads ask `wanted(user)`.
Item prepare(Item item, bool onlyPage, uint32_t keepFmt, ZtImgFmtSaveInfo save,
             std::shared_ptr<ZtPageAhead::OpenFile> file, const ZtPageAhead::Opener& open, ZtImgFmtWanted wanted,
             void* user)
{
    const ZtLoadWanted question(wanted, user);
    if (keepFmt != 0 && onlyPage) {
        uint32_t keeps = 0;
        if (ZtImgFmt_WriterKeepsFile(keepFmt, item.path.c_str(), &save, &keeps) == ZT_RESULT_OK && keeps) {
            item.kind = Item::KeptFile;
            return item;
        }
    }
    if (file) {
        item.image = file->load(item.page);
    } else {
        ZtImgFmtReader reader = nullptr;
        if (open(item.path, &reader) == ZT_RESULT_OK && reader) {
            ZtImgFmt_LoadImageFromReader(reader, uint32_t(item.page), nullptr, ZT_IMAGE_TYPE_KEEP,
                                         ZT_IMAGE_ORIGIN_TOP, &item.image);
            ZtImgFmt_CloseImageReader(reader);
        }
    }
    item.kind = item.image ? Item::Page : Item::Unreadable;
    return item;
}

// The reading thread of a file of several pages; the reader closes here when
// the walk has left the file.
void readPages(std::shared_ptr<ZtPageAhead::OpenFile> file, ZtImgFmtWanted wanted, void* user)
{
    file->run(wanted, user);
}

std::future<Item> ready(Item item)
{
    std::promise<Item> done;
    done.set_value(std::move(item));
    return done.get_future();
}

} // namespace

ZtPageAhead::ZtPageAhead(std::vector<std::string> files, uint32_t keepFmt, const ZtImgFmtSaveInfo& save,
                         unsigned ahead, Opener open)
    : m_files(std::move(files)), m_keepFmt(keepFmt), m_save(save), m_ahead(std::max(1u, ahead)),
      m_open(open ? std::move(open) : Opener(&openReader))
{
}

ZtPageAhead::~ZtPageAhead()
{
    // Pages asked for and not read yet are not read any more.
    for (auto& reading : m_readers)
        if (const std::shared_ptr<OpenFile> file = reading.first.lock())
            file->finish(true);
    for (auto& job : m_jobs) {
        Item item = job.get();
        ZtBase_DestroyImage(item.image);
    }
    for (auto& reading : m_readers)
        reading.second.wait();
}

void ZtPageAhead::setWanted(ZtImgFmtWanted wanted, void* user)
{
    m_wanted = wanted;
    m_wantedUser = user;
}

int ZtPageAhead::pageCount(const std::string& path)
{
    ZtImgFmtReader reader = nullptr;
    if (openReader(path, &reader) != ZT_RESULT_OK || !reader)
        return 0;
    uint32_t count = 0;
    ZtImgFmt_GetImagePageCount(reader, &count);
    ZtImgFmt_CloseImageReader(reader);
    return clampedCount(count);
}

int ZtPageAhead::clampedCount(uint32_t count)
{
    return int(std::min<uint32_t>(count, uint32_t(std::numeric_limits<int>::max())));
}

unsigned ZtPageAhead::defaultAhead()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::min(4u, std::max(2u, cores / 2));
}

bool ZtPageAhead::moreTasks() const
{
    return m_file < int(m_files.size());
}

bool ZtPageAhead::atEnd() const
{
    return m_jobs.empty() && !moreTasks();
}

// Opens the walk's file and counts its pages; the reader stays open for
// the file's pages. A file that holds one page by its format is left to its
// job, which opens it.
void ZtPageAhead::openFile(const std::string& path)
{
    if (singlePageByName(path)) {
        m_pageCount = 1;
        return;
    }
    m_pageCount = 0;
    ZtImgFmtReader reader = nullptr;
    if (m_open(path, &reader) != ZT_RESULT_OK || !reader)
        return;
    m_reader = std::make_shared<OpenFile>(reader);
    uint32_t count = 0;
    if (ZtImgFmt_GetImagePageCount(reader, &count) == ZT_RESULT_OK)
        m_pageCount = clampedCount(count);
    if (m_pageCount <= 1)
        return;
    // The threads of files read to the end are done with.
    m_readers.erase(std::remove_if(m_readers.begin(), m_readers.end(),
                                   [](const Reading& r) {
                                       return r.second.wait_for(std::chrono::seconds(0)) ==
                                              std::future_status::ready;
                                   }),
                    m_readers.end());
    try {
        m_readers.emplace_back(m_reader,
                               std::async(std::launch::async, readPages, m_reader, m_wanted, m_wantedUser));
        m_readerThread = true;
    } catch (const std::system_error&) {
        // No thread to be had: the walk reads the pages itself.
    }
}

// The walk moves on to the next file; the reader of the one it leaves
// closes when its last job is done.
void ZtPageAhead::leaveFile()
{
    ++m_file;
    m_page = 0;
    m_pageCount = -1;
    if (m_readerThread)
        m_reader->finish(false);
    m_readerThread = false;
    m_reader.reset();
}

// Starts jobs for the next pages until `ahead` are in flight.
void ZtPageAhead::fill()
{
    while (m_jobs.size() < m_ahead && moreTasks()) {
        Item item;
        item.file = m_file;
        item.path = m_files[size_t(m_file)];
        if (m_pageCount < 0)
            openFile(item.path);
        if (m_pageCount == 0) {
            // Nothing of the file opens: one item says so.
            m_jobs.push_back(ready(std::move(item)));
            leaveFile();
            continue;
        }
        item.page = m_page;
        start(std::move(item));
        // The last page asked for: the walk leaves the file.
        if (++m_page >= m_pageCount)
            leaveFile();
    }
}

// Starts the job of one page of the walk's file.
void ZtPageAhead::start(Item item)
{
    if (m_readerThread) {
        std::promise<Item> done;
        m_jobs.push_back(done.get_future());
        m_reader->ask(std::move(item), std::move(done));
        return;
    }
    const bool onlyPage = m_pageCount == 1;
    if (m_reader && !onlyPage) {
        // The file's thread did not start: its pages are read here.
        item.image = m_reader->load(item.page);
        item.kind = item.image ? Item::Page : Item::Unreadable;
        m_jobs.push_back(ready(std::move(item)));
        return;
    }
    try {
        m_jobs.push_back(std::async(std::launch::async, prepare, item, onlyPage, m_keepFmt, m_save, m_reader,
                                    std::cref(m_open), m_wanted, m_wantedUser));
    } catch (const std::system_error&) {
        // No thread to be had: this page is read here, now.
        m_jobs.push_back(ready(prepare(std::move(item), onlyPage, m_keepFmt, m_save, m_reader, m_open, m_wanted,
                                       m_wantedUser)));
    }
}

bool ZtPageAhead::next(Item* item)
{
    fill();
    if (m_jobs.empty())
        return false;
    *item = m_jobs.front().get();
    m_jobs.pop_front();
    // The next page starts as soon as this one is taken.
    fill();
    return true;
}
