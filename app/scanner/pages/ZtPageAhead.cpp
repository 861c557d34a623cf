#include "ZtPageAhead.h"

#include <algorithm>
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

// One job: the page decoded, or the file found to be kept as it is.
Item prepare(Item item, bool onlyPage, uint32_t keepFmt, ZtImgFmtSaveInfo save)
{
    if (keepFmt != 0 && onlyPage) {
        uint32_t keeps = 0;
        if (ZtImgFmt_WriterKeepsFile(keepFmt, item.path.c_str(), &save, &keeps) == ZT_RESULT_OK && keeps) {
            item.kind = Item::KeptFile;
            return item;
        }
    }
    ZtImgFmtReader reader = nullptr;
    if (ZtImgFmt_OpenImageReader(item.path.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &reader) == ZT_RESULT_OK && reader) {
        ZtImgFmt_LoadImageFromReader(reader, uint32_t(item.page), nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP,
                                     &item.image);
        ZtImgFmt_CloseImageReader(reader);
    }
    item.kind = item.image ? Item::Page : Item::Unreadable;
    return item;
}

std::future<Item> ready(Item item)
{
    std::promise<Item> done;
    done.set_value(std::move(item));
    return done.get_future();
}

} // namespace

ZtPageAhead::ZtPageAhead(std::vector<std::string> files, uint32_t keepFmt, const ZtImgFmtSaveInfo& save,
                         unsigned ahead)
    : m_files(std::move(files)), m_keepFmt(keepFmt), m_save(save), m_ahead(std::max(1u, ahead))
{
}

ZtPageAhead::~ZtPageAhead()
{
    for (auto& job : m_jobs) {
        Item item = job.get();
        ZtBase_DestroyImage(item.image);
    }
}

int ZtPageAhead::pageCount(const std::string& path)
{
    ZtImgFmtReader reader = nullptr;
    if (ZtImgFmt_OpenImageReader(path.c_str(), ZT_IMGFMT_TYPE_UNKNOWN, &reader) != ZT_RESULT_OK || !reader)
        return 0;
    uint32_t count = 0;
    ZtImgFmt_GetImagePageCount(reader, &count);
    ZtImgFmt_CloseImageReader(reader);
    return int(count);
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

// Starts jobs for the next pages until `ahead` are in flight.
void ZtPageAhead::fill()
{
    while (m_jobs.size() < m_ahead && moreTasks()) {
        Item item;
        item.file = m_file;
        item.path = m_files[size_t(m_file)];
        if (m_pageCount < 0)
            m_pageCount = singlePageByName(item.path) ? 1 : pageCount(item.path);
        if (m_pageCount == 0) {
            // Nothing of the file opens: one item says so.
            m_jobs.push_back(ready(std::move(item)));
            ++m_file;
            m_pageCount = -1;
            continue;
        }
        item.page = m_page;
        const bool onlyPage = m_pageCount == 1;
        if (++m_page >= m_pageCount) {
            ++m_file;
            m_page = 0;
            m_pageCount = -1;
        }
        try {
            m_jobs.push_back(std::async(std::launch::async, prepare, item, onlyPage, m_keepFmt, m_save));
        } catch (const std::system_error&) {
            // No thread to be had: this page is read here, now.
            m_jobs.push_back(ready(prepare(std::move(item), onlyPage, m_keepFmt, m_save)));
        }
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
