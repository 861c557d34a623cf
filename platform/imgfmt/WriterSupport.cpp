/*
 * Gives one-page formats a writer that codes the page whole in memory with the given encoder,
 * writes it to a file opened first, and commits on finish; also copies pages into pooled buffers
 * for background jobs.
 */
#include "WriterSupport.h"

namespace ztimg {
namespace {

class SinglePageWriter final : public PageWriter {
public:
    explicit SinglePageWriter(PageEncoder encode) : m_encode(encode) {}
    ZtResult open(const std::string& path) { return m_out.open(path); }
    ZtResult addPage(const PageView& page, const SaveOptions& options) override
    {
        if (m_pages > 0)
            return ZT_RESULT_UNSUPPORTED;
        std::vector<uint8_t> bytes;
        ZtResult r = m_encode(page, options, &bytes);
        if (r == ZT_RESULT_OK)
            r = m_out.writeAll(bytes.data(), bytes.size());
        // The count rises only when both coding and writing succeed, so after a failed first page
        // a later call is still accepted.
        if (r == ZT_RESULT_OK)
            ++m_pages;
        return r;
    }
    // With no page written, nothing is committed and BAD_STATE is returned.
    ZtResult finish() override { return m_pages ? m_out.commit() : ZT_RESULT_BAD_STATE; }
    uint32_t pages() const override { return m_pages; }

private:
    PageEncoder m_encode;
    OutputFile m_out;
    uint32_t m_pages = 0;
};

} // namespace

ZtResult openSinglePageWriter(const std::string& path, PageEncoder encode, std::unique_ptr<PageWriter>* out)
{
    return handOut(std::make_unique<SinglePageWriter>(encode), [&](auto& writer) { return writer.open(path); }, out);
}

ZtResult copyForJob(const PageView& page, BufferPool& pool, std::shared_ptr<OwnedPage>* copy)
{
    auto owned = std::make_shared<OwnedPage>();
    owned->pixels = pool.take();
    ZtResult r = copyPage(page, owned.get());
    // On failure *copy is left unchanged.
    if (r == ZT_RESULT_OK)
        *copy = std::move(owned);
    return r;
}

} // namespace ztimg
