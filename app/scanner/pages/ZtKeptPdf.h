#ifndef ZTKEPTPDF_H
#define ZTKEPTPDF_H

// The PDF reader of the document a view shows, kept open between its pages.
// Opening a document starts its drawing process, which parses the file and
// loads its fonts again; paging through one document then costs that once,
// not once a page.
//
// A reader serves one thread at a time, and a load superseded by the next
// page may still be running on another pool thread. So a load takes the
// kept reader for itself and gives it back after its page; one that finds it
// taken, for another file, or for the file as it was before a change on disk
// opens its own, which it gives back in its place. Only a reader for the
// document the view still shows is kept; any other is closed as it is given
// back. Closing a reader kills its drawing process (reaped on a thread of the
// library's own), so it is quick on any thread.

#include "ZtFileKey.h"
#include "ZtImgFmt.h"

#include <mutex>
#include <string>

class ZtKeptPdf
{
public:
    // What tells a file's content changed: device, inode, size, mtime.
    using FileKey = ZtFileKey;
    // The key of `path` now (false: it cannot be read).
    static bool keyOf(const std::string& path, FileKey* key) { return ZtFileKey::of(path, key); }

    ZtKeptPdf() = default;
    ~ZtKeptPdf();
    ZtKeptPdf(const ZtKeptPdf&) = delete;
    ZtKeptPdf& operator=(const ZtKeptPdf&) = delete;

    // The view now shows `path` (empty: nothing): a reader kept for another
    // file is closed, and one for another file given back later too.
    void keepFor(const std::string& path);
    // Closes the kept reader; nothing is kept until keepFor() names a file.
    void drop() { keepFor(std::string()); }

    // The reader kept for `path` as `key` says it is, now the caller's
    // alone; null when there is none free (one kept for the file as it was
    // before is closed).
    ZtPdfReader take(const std::string& path, const FileKey& key);
    // Gives back `reader`, opened for `path` as `key`: kept if the view
    // still shows that file (closing the one kept before), closed otherwise.
    void giveBack(ZtPdfReader reader, const std::string& path, const FileKey& key);

private:
    std::mutex m_lock;
    std::string m_wanted;   // the file the view shows
    ZtPdfReader m_reader = nullptr; // kept, free
    std::string m_path;     // m_reader's file
    FileKey m_key;          // ... as it was when opened
};

#endif // ZTKEPTPDF_H
