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

#include "ZtBase.h"
#include "ZtImgFmt.h"

#include <deque>
#include <future>
#include <string>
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

    // `files` in export order (UTF-8 paths). `keepFmt` is the writer's
    // format when it keeps JPEG files (ZT_IMGFMT_TYPE_PDF or _OFD), else 0;
    // `save` is the export's save record.
    ZtPageAhead(std::vector<std::string> files, uint32_t keepFmt, const ZtImgFmtSaveInfo& save,
                unsigned ahead = defaultAhead());
    // Waits for the jobs still running and frees the pages nobody took.
    ~ZtPageAhead();
    ZtPageAhead(const ZtPageAhead&) = delete;
    ZtPageAhead& operator=(const ZtPageAhead&) = delete;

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

private:
    void fill();
    bool moreTasks() const;

    std::vector<std::string> m_files;
    uint32_t m_keepFmt;
    ZtImgFmtSaveInfo m_save;
    unsigned m_ahead;
    int m_file = 0;      // the file the walk is in
    int m_page = 0;      // the next page of it to start
    int m_pageCount = -1; // pages of m_file, -1 before it was counted
    std::deque<std::future<Item>> m_jobs;
};

#endif // ZTPAGEAHEAD_H
