/*
 * Holds at most one free PDF reader behind a mutex. keepFor() names the shown file, take() hands
 * the reader out when both path and key match, and giveBack() keeps a returned reader only for the
 * shown file.
 */
#include "ZtKeptPdf.h"

ZtKeptPdf::~ZtKeptPdf()
{
    if (m_reader)
        ZtImgFmt_ClosePdfReader(m_reader);
}

void ZtKeptPdf::keepFor(const std::string& path)
{
    ZtPdfReader old = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_wanted = path;
        // The same path keeps its reader; only m_wanted changes.
        if (m_reader && m_path != path) {
            old = m_reader;
            m_reader = nullptr;
        }
    }
    // (Closed outside the lock: a pool thread's take() never waits on it.)
    if (old)
        ZtImgFmt_ClosePdfReader(old);
}

ZtPdfReader ZtKeptPdf::take(const std::string& path, const FileKey& key)
{
    ZtPdfReader found = nullptr;
    ZtPdfReader stale = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_reader && m_path == path) {
            // A key mismatch closes the reader, so the caller opens a fresh one.
            if (m_key == key)
                found = m_reader;
            else
                stale = m_reader; // the file changed since it was opened
            m_reader = nullptr;
        }
    }
    if (stale)
        ZtImgFmt_ClosePdfReader(stale);
    return found;
}

void ZtKeptPdf::giveBack(ZtPdfReader reader, const std::string& path, const FileKey& key)
{
    if (!reader)
        return;
    ZtPdfReader closing = reader;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // An empty path is refused here, so after drop() nothing given back is kept.
        if (!path.empty() && path == m_wanted) {
            closing = m_reader; // (the one kept before, if any)
            m_reader = reader;
            m_path = path;
            m_key = key;
        }
    }
    if (closing)
        ZtImgFmt_ClosePdfReader(closing);
}
