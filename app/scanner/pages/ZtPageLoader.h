#ifndef ZTPAGELOADER_H
#define ZTPAGELOADER_H

// Decodes the page a widget is to show on a pool thread, with the reduced
// copies the image view paints from, and hands it to the widget on its own
// thread. Each request supersedes those before it: only the latest one's page
// is delivered, and a request superseded before it begins is never decoded.
// Destroyed with its widget, it drops whatever is still on its way.
// A decode that is no longer wanted (superseded, cancelled, or its owner
// gone) and waits for a PDF page's drawing ends that drawing at once, so
// that a page left behind costs neither its drawing process nor the wait
// of a program that is ending.
// Counting a file's pages reads the file too (all of it, for some formats),
// so a widget that needs the count has it counted on the same pool thread,
// never on its own, by the reader that decodes the page. A widget that
// keeps a count has it counted again only when the file changed on disk
// since (its key: device, inode, size, time); looking at the key is a
// stat(), which is no work for the widget's thread either.

#include "ZtBase.h"
#include "ZtFileKey.h"
#include "ZtImgFmt.h"
#include "ZtImgView.h"
#include "ZtKeptPdf.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class ZtPageLoader
{
    Q_DECLARE_TR_FUNCTIONS(ZtPageLoader)

public:
    // Decodes a page; given `pageCount`, also sets it to the file's pages
    // (0: the file does not open), counted through the same reader. Asked
    // for kLastPage (with `pageCount`), it decodes the last page it counted.
    using Decoder = std::function<ZtImage(const std::string& path, int pageIndex, int* pageCount)>;
    static constexpr int kLastPage = -1;
    using Receiver = std::function<void(ZtImgView::Prepared page)>; // invalid: the page did not load
    // What a checked load saw of its file besides the page.
    struct FileSeen {
        int pageCount = -1; // the file's pages when they were counted (0: it did not open), else -1
        ZtFileLook look;    // the file as it was looked at before the page was read
        int pageIndex = -1; // the page read (for loadLastChecked(): the last one the file has)
    };
    using CheckedReceiver = std::function<void(ZtImgView::Prepared page, const FileSeen& seen)>;
    // What a view keeps of the file whose pages it counted: the file as it
    // was then, so that its loads count them again only once it changed,
    // and whether it opened. Every view of pages keeps one, so that all
    // learn of a change alike.
    class CountedKey
    {
    public:
        // For loadChecked(): null while unknown (the next load counts).
        const ZtKeptPdf::FileKey* key() const { return m_known ? &m_key : nullptr; }
        // Another file, or none: the next load counts.
        void forget()
        {
            m_known = false;
            m_looked = false;
            m_unopened = false;
        }
        // Takes what a load that counted saw. `count` becomes the file's
        // pages, unless the file did not open while a count stood (being
        // written, say): that count stays, and the next load counts again
        // and tells the change. Clears `uncounted`. Returns whether the
        // file changed since it was counted.
        bool take(const FileSeen& seen, int& count, bool& uncounted);
        // The file did not open when it was last counted (it no longer
        // holds pages, is being written or is gone): a step to another page
        // asks for the page in view again instead of walking on over pages
        // that are not there.
        bool unopened() const { return m_unopened; }
        // The file is not as it was when it was last counted (a stat; false
        // before it was counted).
        bool changedOnDisk(const std::string& path) const { return differsFrom(ZtFileLook::now(path)); }
        // The file as `look` saw it is not the one last counted (false
        // before it was counted).
        bool differsFrom(const ZtFileLook& look) const { return m_looked && look != m_look; }
        // The view wrote what it shows over its file, of as many pages as
        // counted: the file as it is now is the one counted.
        void written(const std::string& path);

    private:
        ZtKeptPdf::FileKey m_key;
        bool m_known = false;
        ZtFileLook m_look; // the file as last counted
        bool m_looked = false;
        bool m_unopened = false;
    };

    // `owner` is the widget whose thread receives the pages; the loader is
    // its member (or dies before it).
    explicit ZtPageLoader(QObject* owner);
    ~ZtPageLoader();
    ZtPageLoader(const ZtPageLoader&) = delete;
    ZtPageLoader& operator=(const ZtPageLoader&) = delete;

    // Page `pageIndex` of `path`, decoded by `decode` (the page list's
    // reader unless given), reaches `receive` unless another request or
    // cancel() comes first.
    void load(const std::string& path, int pageIndex, Receiver receive, Decoder decode = {});
    // As load(), with the file's key taken before the page is read, and its
    // pages counted through the same reader unless `counted` is the file's
    // key still (the key it had when its pages were last counted; null: never
    // counted). A file that changes while it is read is then counted again
    // at the next load, never taken as unchanged.
    void loadChecked(const std::string& path, int pageIndex, const ZtKeptPdf::FileKey* counted,
                     CheckedReceiver receive, Decoder decode = {});
    // As loadChecked(), for the file's last page: `countedLast` while the
    // file is as counted (nothing more is read than for any page); once it
    // changed, the last page it has now, counted and read in one pass, so
    // that a file that grew or shrank is not first read at its old end.
    void loadLastChecked(const std::string& path, int countedLast, const ZtKeptPdf::FileKey* counted,
                         CheckedReceiver receive, Decoder decode = {});
    void cancel();
    // Delivers nothing from now on, and ends the decode on its way (the
    // owner is being torn down).
    void stop();
    // A request is on its way.
    bool pending() const;
    // While a receiver runs for a page that did not load: why, as the
    // image-format library told the decoding thread (result OK when it
    // told nothing).
    ZtImgFmtFailure failure() const;

    // How long a page may take before a widget shows it as being drawn: a
    // page that comes quickly replaces the one before without a flash of
    // the drawing state.
    static constexpr int kDrawingNoticeMs = 300;
    // What every widget that shows pages says of the page it waits for (its
    // index from 0): that it is being drawn, or that it could not be shown,
    // with why as the image-format library told it.
    static QString drawingText(int pageIndex);
    static QString notShownText(int pageIndex, const ZtImgFmtFailure& failure);
    // A page asked for past the end of a file that has `pageCount` pages
    // now (it changed on disk since it was counted).
    static QString missingPageText(int pageIndex, int pageCount);
    // Why a page could not be shown; empty when the library told nothing.
    static QString failureText(const ZtImgFmtFailure& failure);
    // Writes to the program log that a page could not be shown, and why.
    static void logNotShown(int pageIndex, const ZtImgFmtFailure& failure);

private:
    enum class Count { Never, Always, IfChanged };
    void start(const std::string& path, int pageIndex, bool last, Count count, const ZtKeptPdf::FileKey& counted,
               CheckedReceiver receive, Decoder decode);

    struct Link;
    std::shared_ptr<Link> m_link;
};

#endif // ZTPAGELOADER_H
