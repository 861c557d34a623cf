/*
 * Copies a borrowed page into a shared page whose pixels come from the pool, handing it out only
 * on success.
 */
#include "PageQueue.h"

namespace ztimg {

ZtResult copyForJob(const PageView& page, BufferPool& pool, std::shared_ptr<OwnedPage>* copy)
{
    auto owned = std::make_shared<OwnedPage>();
    owned->pixels = pool.take();
    ZtResult r = copyPage(page, owned.get());
    // When the copy fails, *copy is left as it was.
    if (r == ZT_RESULT_OK)
        *copy = std::move(owned);
    return r;
}

} // namespace ztimg
