#ifndef ZTPAGEAHEAD_H
#define ZTPAGEAHEAD_H

// The pages of an export, read ahead of the writer on several threads and
// handed over in export order.
//
//   export list -> walk (page counts, in order) -> jobs on their own threads,
//   at most `ahead` at once -> next() in order -> the export worker's writer
//
// A job either decodes its page or, for a writer that keeps JPEG files as
// they are, finds that the file's bytes will be kept and decodes nothing (the
// image-format library's ZtImgFmt_WriterKeepsFile). The pages in flight are
// the whole memory the walk holds: `ahead` decoded pages at most, whatever
// the length of the export. Every function runs on the one thread that owns
// the walk (the export worker); the jobs touch nothing of it but their own
// result.
//
// A file of several pages is opened once: the reader that counted its pages
// stays open while the walk is in that file and goes to a thread of the
// file's own, which reads the pages asked for in order, one after another
// (a reader serves one thread at a time). Opening a multi-page file parses
// all of it, so a reader per page would cost the square of the page count.
// The reader closes when the walk has left the file and its last page is
// read, or when the walk ends or stops.

#include "ZtBase.h"
#include "ZtImgFmt.h"

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ZtPageAhead
{
public:
    struct Item {
        enum Kind {
            Page,       // `image` holds the decoded page (the receiver frees it)
            KeptFile,   // the writer keeps the file's bytes: hand it the file
            Unreadable, // the file or the page could not be read
        };
        Kind kind = Unreadable;
        int file = -1; // index in the export list
        int page = 0;  // page in that file
        std::string path;
        ZtImage image = nullptr;
    };

    // Opens a reader on a file, as ZtImgFmt_OpenImageReader does (the
    // default); tests pass one that counts.
    using Opener = std::function<ZtResult(const std::string& path, ZtImgFmtReader* reader)>;

    // `files` in export order (UTF-8 paths). `keepFmt` is the writer's
    // format when it keeps JPEG files (ZT_IMGFMT_TYPE_PDF or _OFD), else 0;
    // `save` is the export's save record.
    ZtPageAhead(std::vector<std::string> files, uint32_t keepFmt, const ZtImgFmtSaveInfo& save,
                unsigned ahead = defaultAhead(), Opener open = Opener());
    // Waits for the jobs still running and frees the pages nobody took.
    ~ZtPageAhead();
    ZtPageAhead(const ZtPageAhead&) = delete;
    ZtPageAhead& operator=(const ZtPageAhead&) = delete;

    // The loads of the jobs ask `wanted(user)` while a PDF page is drawn
    // for them, as ZtImgFmt_SetThreadWanted says: when it answers 0 the
    // drawing ends at once and the page is unreadable. Set before the first
    // next(); what `user` points to outlives the walk.
    void setWanted(ZtImgFmtWanted wanted, void* user);

    // The next item in export order (waiting for its job); false at the end.
    // Every file gives at least one item, so files come up one after another.
    bool next(Item* item);
    // Nothing is left to hand over.
    bool atEnd() const;

    // A few pages: half the cores, between 2 and 4.
    static unsigned defaultAhead();
    // The pages the file holds as the image-format library reads it; 0 when
    // it does not open.
    static int pageCount(const std::string& path);
    // A reader's page count as the walk and the page list hold it.
    static int clampedCount(uint32_t count);

    struct OpenFile; // a file's reader, kept for its pages

private:
    void fill();
    void start(Item item);
    void openFile(const std::string& path);
    void leaveFile();
    bool moreTasks() const;

    std::vector<std::string> m_files;
    uint32_t m_keepFmt;
    ZtImgFmtSaveInfo m_save;
    unsigned m_ahead;
    Opener m_open;
    ZtImgFmtWanted m_wanted = nullptr; // every load is wanted while null
    void* m_wantedUser = nullptr;
    int m_file = 0;      // the file the walk is in
    int m_page = 0;      // the next page of it to start
    int m_pageCount = -1; // pages of m_file, -1 before it was counted
    std::shared_ptr<OpenFile> m_reader; // m_file's reader, when the walk opened it
    bool m_readerThread = false;        // m_reader's pages are read on a thread of its own
    // The reading threads of multi-page files, with their files while open.
    using Reading = std::pair<std::weak_ptr<OpenFile>, std::future<void>>;
    std::vector<Reading> m_readers;
    std::deque<std::future<Item>> m_jobs;
};

#endif // ZTPAGEAHEAD_H
