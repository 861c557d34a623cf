#ifndef DIALOG_EXPORTIMAGEFILE_H
#define DIALOG_EXPORTIMAGEFILE_H

#include "ZtBase.h"
#include "ZtImgFmt.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Ui {
class Dialog_ExportImageFile;
}
class ZtKeptPdf;

// Writes every page of the given page files either into one multi-page file
// or into one file per page, on a worker thread started by the constructor.
// Shows a progress bar with a stop button; when the worker ends it reports
// how many pages and files were written (or that it was stopped, or that
// nothing could be written) and closes.
//
// One file per page with text recognition on takes seconds a page, so there
// the worker only reads the pages, in order, and hands each to the next free
// one of several writer threads (as many as cores and memory allow, see
// ocrWriterCount), each with a page writer of its own. A page keeps the name
// its place in the export gives it; the progress bar shows the file whose
// pages are the first not all written yet. A stop lets the pages being
// written finish and starts no other, so what is written is always the
// export's first pages, each file complete.
class Dialog_ExportImageFile : public QDialog
{
    Q_OBJECT

public:
    // Writes one page to a file (with OCR when asked); returns a ZtResult.
    // The window's page writer is handed in, so that saving single pages
    // follows exactly the rules of the window's own Save; called on the
    // worker's thread.
    using PageWriter = std::function<int(ZtImage image, const ZtImgFmtSaveInfo* info, bool ocr,
                                         const char* fileName)>;
    // Makes the page writer of one writer thread, on that thread (several
    // threads may call it at once); the writer is called only there, so it
    // may keep what it loaded (an OCR manager) from one page to the next.
    using PageWriterFactory = std::function<PageWriter()>;

    // savePath: target folder ending with a separator; saveName: base name;
    // saveExt: extension with its dot, which also selects the format.
    // Compression choices as the save options store them (0 none, 1 LZW,
    // 2 CCITT G4 for black-and-white pages or JPEG for the others).
    Dialog_ExportImageFile(const QString& savePath, const QString& saveName, const QString& saveExt,
                           bool isSaveAsMulti, int jpegQuality, int tiffCompressionBW, int tiffCompression,
                           int tiffQuality, bool isOcr, const QStringList& files, PageWriter writePage,
                           QWidget* parent = nullptr);
    // As above; with OCR on and one file per page, pages are written on
    // several threads, each with a writer made by `newWriter`. (Given one
    // writer, the export writes one page after the other with it.)
    Dialog_ExportImageFile(const QString& savePath, const QString& saveName, const QString& saveExt,
                           bool isSaveAsMulti, int jpegQuality, int tiffCompressionBW, int tiffCompression,
                           int tiffQuality, bool isOcr, const QStringList& files, PageWriterFactory newWriter,
                           QWidget* parent = nullptr);
    ~Dialog_ExportImageFile() override;

    // Writer threads for recognising pages: one per core, no more than fit
    // in the memory (a writer holds an OCR manager with both languages and
    // the page it works on: about kOcrWriterBytes, measured on A4 300-dpi
    // colour pages) that both the budget kOcrMemoryBudget and half the
    // memory available now allow, and at least one.
    static constexpr qint64 kOcrWriterBytes = 180LL << 20;
    static constexpr qint64 kOcrMemoryBudget = 1536LL << 20;
    static int ocrWriterCount(int cores, qint64 availableBytes);
    // The same for this machine: its cores and the memory available now.
    static int ocrWriterCount();

    // The save record of one page: the TIFF compression tag value follows the
    // page's type (1-bit pages take the black-and-white choice).
    static ZtImgFmtSaveInfo makeSaveInfo(ZtImage image, int jpegQuality, int tiffCompressionBW,
                                         int tiffCompression, int tiffQuality);
    // The same for a page of the given type (ZT_IMAGE_TYPE_*).
    static ZtImgFmtSaveInfo makeSaveInfoForType(uint32_t imageType, int jpegQuality, int tiffCompressionBW,
                                                int tiffCompression, int tiffQuality);
    // The TIFF compression tag value for a page type and the two choices.
    static uint32_t tiffCompressionFor(uint32_t imageType, int tiffCompressionBW, int tiffCompression);

    // The names an export writes, in order, when every page loads: the one
    // multi-page file, or one numbered file per page ("name001", "name002",
    // ...; the base name alone for an export of exactly one page). pageCounts
    // holds the page count of each source file (0 for one that cannot be read).
    static QStringList targetNames(const QString& savePath, const QString& saveName, const QString& saveExt,
                                   bool isSaveAsMulti, const QList<int>& pageCounts);
    // The number of pages of a file (0 when it cannot be read).
    static int pageCount(const QString& file);
    // Any thread: decodes page `index` of a file (a PDF page rendered at 200
    // dpi, or at the lower scale its dpi says when it is too large for that);
    // null when it cannot be read. The caller frees it. With `pageCount`,
    // the file's pages are counted through the same reader (0 when it does
    // not open): a multi-page file is parsed once for both. A negative
    // `index` asks for the last page that count finds.
    static ZtImage loadPage(const std::string& path, int index, int* pageCount = nullptr);
    // As above, a PDF read through the reader `kept` holds for it (opened
    // and left there when it holds none), so the pages of one document
    // shown one after another share its drawing process.
    static ZtImage loadKeptPage(const std::string& path, int index, int* pageCount, ZtKeptPdf* kept);

    // What the worker did; read after finish().
    int pagesWritten() const { return m_pagesWritten; }
    int filesWritten() const { return m_filesWritten; }
    // Pages (or whole unreadable files) that could not be exported.
    int failures() const { return m_failures; }
    // The files the export could not write, each with why: one entry per
    // failed write, in the order of the pages.
    struct WriteFailure {
        QString path;  // the file that was to be written
        QString cause; // the system's or the library's words
        int order = 0; // the page's place in the export, where pages are written out of order
    };
    std::vector<WriteFailure> writeFailures() const;
    bool wasStopped() const { return m_stopped; }

    // Called by the worker at the start of each file, on the worker's thread,
    // before the file's first page; lets tests stop an export at a known point.
    static void setFileStartHook(std::function<void(Dialog_ExportImageFile*, int)> hook);
    // Asks the worker to stop at the next page or file boundary; does not wait.
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }

signals:
    void updateProgress(int value);
    void finish();

private slots:
    void on_updateProgress(int value);
    void on_finish();
    void on_pushButton_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class WriterPool;

    Dialog_ExportImageFile(const QString& savePath, const QString& saveName, const QString& saveExt,
                           bool isSaveAsMulti, int jpegQuality, int tiffCompressionBW, int tiffCompression,
                           int tiffQuality, bool isOcr, const QStringList& files, PageWriter writePage,
                           PageWriterFactory newWriter, QWidget* parent);
    static void ThreadFunc(ZtThread thread, ZtPointer param);
    void runMulti();
    void runSingle();
    void runSingleOnWriters(int writers);
    void fileStarted(int i);
    void forEachPage(const std::function<void(ZtImage&)>& use);
    ZtImgFmtSaveInfo saveInfoFor(ZtImage image) const;
    void joinWorker();
    // Any thread: a write of `path` failed with `result`, errno `error`
    // (0 when unknown); logged at once and kept for the final message.
    // `order`: the page's place, for pages written out of order (written in
    // order, the order they fail in is theirs).
    void noteWriteFailure(const std::string& path, int result, int error, int order = 0);
    QString finalMessage(bool* ok) const;
    // The causes of the failed writes, one line each (with a leading line
    // break), for the final message.
    QString writeFailureLines() const;

    Ui::Dialog_ExportImageFile* ui;
    QString m_savePath;
    QString m_saveName;
    QString m_saveExt;
    bool m_isSaveAsMulti;
    int m_jpegQuality;
    int m_tiffCompressionBW;
    int m_tiffCompression;
    int m_tiffQuality;
    bool m_isOcr;
    QStringList m_files;
    PageWriter m_writePage;
    PageWriterFactory m_newWriter; // set: one file per page with OCR goes to writer threads
    std::atomic<bool> m_stop{false};
    ZtThread m_thread = nullptr;
    WriterPool* m_writers = nullptr; // the writer threads while the worker hands pages to them

    // Written by the worker, read by the GUI thread after the worker ended.
    std::atomic<int> m_pagesWritten{0};
    std::atomic<int> m_filesWritten{0};
    std::atomic<int> m_failures{0};
    std::atomic<bool> m_stopped{false};
    mutable std::mutex m_failureLock;
    std::vector<WriteFailure> m_writeFailures;
};

#endif // DIALOG_EXPORTIMAGEFILE_H
