#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "AquireIntoSaveParam.h"
#include "ZtBase.h"
#include "ZtImgView.h"
#include "ZtKeptPdf.h"
#include "ZtPageLoader.h"
#include "ZtPageRoad.h"
#include "ZtImgFmt.h"
#include "config.h"
#include "sane_dev.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Dialog_SaveAs;
class QAction;
class QEventLoop;
class QMenu;
class QTimer;
class Ui_MainWindow;
class VersionDll;
class Widget_StatusBar;
class ZtImgThumb;
class ZtFileWatch;
class ZtImgView;
class ZtLineEdit;
class Dialog_FullScreen;
class dialog_log;
struct ZtImgFmtSaveInfo;
class dialog_wrong_img;

class MainWindow : public QMainWindow
{
    Q_OBJECT
    friend class TestMainWindow;
    friend class TestPages;
    friend class TestDeviceWindow;
    friend class TestSettingsWindow;
    friend class TestScan;
    friend class TestAdminWindow;
    friend class TestToolsWindow;
    friend class TestViewTools;
    friend class TestPageDrawing;

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Registers the embedded images and catalogues (the application is built
    // from a static library, whose resources are not registered by
    // themselves). Safe to call more than once.
    static void initResources();

    // The window's size on a screen of this size: 950 x 720 when the screen is
    // larger in both directions, else the form's 800 x 600.
    static QSize initialSize(const QSize& screenSize);
    // Top-left corner that centres a window on a screen (integer halves).
    static QPoint centredPosition(const QSize& screenSize, const QSize& windowSize);

    // Enables, disables and shows the actions from the window's state.
    void updateActionStatus();

private:
    // Commands that wait off the GUI thread while the window takes input
    // (ZtOffGuiThread): while one waits, it and what would conflict with it
    // are disabled by updateActionStatus.
    enum BusyWith : unsigned {
        BusyUpdate = 1u,      // the update command, from its version list to its end
        BusyExportCount = 2u, // the export's count of the pages it will write
    };
    // Marks the window busy with a command for the scope's lifetime.
    class BusyScope
    {
    public:
        BusyScope(MainWindow* window, BusyWith what);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        MainWindow* m_window;
        BusyWith m_what;
    };
    unsigned m_busy = 0;
    // The window has closed: a command that waited meanwhile ends without
    // another step (the program is ending).
    bool m_closed = false;
    // The same, for work off the GUI thread that may stop early.
    std::atomic<bool> m_closedForWorkers{false};

public:

    // Crash hook registered with the base library; runs on the crashing thread.
    static void CrashFunc(ZtPointer crashAddress, ZtPointer param);

    // The scanner driver's event callback (param: the window). Runs on the
    // driver's thread: it touches no member but the page road, copies what
    // the event carries (a page into a new image) and puts it on the road,
    // from which the matching signal below is emitted; a page that comes
    // after the road halted stops the scan on the device. Always 0.
    static int sane_ex_callback(SANE_Handle device, int event, void* data, unsigned int* len, void* param);

public slots:
    // Links of the About box's own scheme, while the box is open: the roller
    // reset link asks, then resets the counter (administrator only).
    void my_url_handler(const QUrl& url);

signals:
    // Emitted on the GUI thread when the driver's events come off the page
    // road, after the pages delivered before them.
    void sane_dev_arrive(QString devName, bool opened);
    void sane_dev_remove(QString devName);
    void sane_dev_error(QString errorInfo);
    void scan_working(QString workingInfo);
    void scan_finish(QString finishInfo, int err);


    // ---- Page list, saving and exporting (MainWindow_pages.cpp) ----
public:
private slots:
    void on_act_open_triggered();
    void on_act_insert_triggered();
    void on_act_closeFile_triggered();
    void on_act_first_triggered();
    void on_act_previous_triggered();
    void on_act_next_triggered();
    void on_act_last_triggered();
    void on_act_firstPage_triggered();
    void on_act_previousPage_triggered();
    void on_act_nextPage_triggered();
    void on_act_lastPage_triggered();
    void on_act_openPageNum_triggered();
    void on_act_sortPages_triggered();
    void on_act_save_triggered();
    void on_act_autoSave_triggered();
    void on_act_saveAs_triggered();
    void on_act_Export_triggered();

private:
    // Connects the list's, the view's, the page box's and the context menu's
    // signals to the handlers below.
    void setupPageCommands();
    void on_multiPageLineEditFinished();
    void on_act_moveTo_triggered();
    void on_act_thumbGrid_triggered(bool checked);
    void on_currItemChanged(int index);
    void on_itemCountChanged(int count);
    void on_itemSelectingChanged();
    void on_itemDoubleClicked(int index);
    void on_thumbContextMenu(int index);
    void on_thumbDrop(const QObject* source, const QStringList& fileNames, int pos);
    void on_viewerDrop(const QObject* source, const QStringList& fileNames);
    void on_viewerDblClick();
    void on_clearCache();
    void on_export_scanned_image();
    // Any thread: decodes one page of a file (PDF pages at 200 dpi); given
    // `pageCount`, counts the file's pages through the same reader. A PDF is
    // read through the reader `kept` holds for it.
    static ZtImage createImage(const std::string& path, int multiIndex, int* pageCount, ZtKeptPdf* kept);
    // The pages of the current file when known without reading it (a page
    // just scanned: 1), else -1: it is counted with its first page's load.
    int getMultiPageCount();
    // Shows page m_multiIndex of m_currFilePath: a page just scanned from
    // memory, any other decoded on a pool thread (see m_pageLoader). With
    // `lastOfFile`, m_multiIndex is the file's last page as counted, and the
    // page shown is the last one the file has (counted again when the file
    // changed since).
    void showCurrentPage(bool lastOfFile = false);
    void showPage(int pageIndex, bool lastOfFile = false);
    void takeLoadedPage(ZtImgView::Prepared page, const ZtPageLoader::FileSeen& seen);
    // A load of the current file saw it as `seen` says: the list's
    // thumbnail follows it, and a count (the first, or again because the
    // file changed on disk since) becomes the page count.
    void takePageCount(const ZtPageLoader::FileSeen& seen);
    // Who saw a file as it is: a load of this window's view or of the
    // full-screen view, or the watch of the files shown.
    enum class SeenBy { View, FullScreen, Watch };
    // Every road by which the window learns how a file is now ends here,
    // the one place from which every view that did not see it itself (the
    // list's thumbnail, the view, the page box, full screen) follows it
    // (MainWindow_follow.cpp).
    void followFile(const QString& path, const ZtPageLoader::FileSeen& seen, SeenBy by);
    // The window comes back to the page (full screen left, the window
    // activated, its item pressed again): a file changed on disk since its
    // page was read is shown as it is now, counted again. One stat; nothing
    // when it is unchanged.
    void followShownFile();
    // The same for the file as `look` saw it (nothing read here). A page on
    // its way is asked for again once it comes if it was read before the
    // file became so. An edit in the view stays, whatever the file does.
    void followShownFile(const ZtFileLook& look);
    // Watches the files shown (the list's items in view, the page in the
    // view, full screen's) and no others.
    void setupFileFollowing();
    void watchShownFiles();
    ZtFileWatch* m_fileWatch = nullptr;
    // A change told while the view's page was on its way (of m_followPath).
    bool m_followAfterLoad = false;
    QString m_followPath;
    ZtFileLook m_followLook;
    // The page a page step goes to: `wanted`, or the page in view when the
    // file did not open at its last count.
    int pageStep(int wanted) const;
    // Tells in the status bar, as an error, and in the program log that
    // the page in view could not be shown, and why.
    void tellPageNotShown(const ZtImgFmtFailure& failure);
    bool isPageLoading() const;
    // Saves or drops the edited page as the user says; false when the user
    // cancelled the question (Escape, its close button) or a save that was
    // to be made did not write the page: the edit is still there. A dropped
    // edit leaves the view: the page is shown from disk again.
    bool saveEditedOnPageChange();
    // The user leaves the page in view for another page of its file: its
    // edit, if any, is offered for saving first, as when another item is
    // chosen. False when the step is not to be taken: the user stepped back
    // from the question, or a save chosen did not happen (the edit stays).
    bool mayLeaveEditedPage();
    bool m_askingToLeave = false; // the question above is open
    // Whether the page in view can be written back over its file: a page
    // of a file of one page. A page of a longer file is saved as another
    // file.
    bool savesInPlace() const { return m_multiPageCount == 1; }
    // How a save of the edited page ended: not written (cancelled, refused,
    // failed), written to the page's own file (for a cached page, to the
    // file its item now names), or written to another file while the page's
    // own file is left as it is (the edit stays marked in the view).
    enum class EditSave { NotSaved, InPlace, Elsewhere };
    // Saves the page in view, as Save does; a page that cannot be saved in
    // place goes through Save As. A file changed on disk since its page was
    // read is written over only when the user says so.
    EditSave saveEdit();
    // Asks what to do with a file another program changed since its page
    // was read: write over it, save the page as another file, or cancel
    // (also Escape and closing the box).
    enum class ChangedFileAnswer { WriteOver, SaveAs, Cancel };
    ChangedFileAnswer askChangedFile(const QString& path);
    // Save As for `image` (held by the caller): true when it was written.
    bool saveHeldAs(ZtImage image);
    // The user's word dropped the edit: the view shows the page as it is on
    // disk, never an edit that is no longer marked.
    void dropEdit();
    // A page change whose save did not happen: the edited page stays the
    // current one, its edit in the view, and the list goes back to it. False
    // when its item has left the list.
    bool keepEditedPage();
    std::vector<int> selectedIndexes();
    // Writes a page to `path` by `write` and reports a failure (message,
    // scan log, status bar and program log) with its cause; true when written.
    bool writeReported(const QString& path, const std::function<ZtResult()>& write);
    // The Save As dialog could not make the dated folder it chose: reported
    // as writeReported reports a failed write; true when there is no such
    // failure and the page may be written.
    bool subFolderMade(const Dialog_SaveAs& dialog);
    bool isCachedPath(const QString& path) const;
    bool isListed(const QString& path);

    // The page being decoded for the view: only the latest request's page
    // is shown.
    ZtPageLoader m_pageLoader{this};
    // The current document's PDF reader, kept open while the view pages
    // through it (one drawing process for the document, not one a page).
    // Shared with the decodes still running on pool threads.
    std::shared_ptr<ZtKeptPdf> m_keptPdf = std::make_shared<ZtKeptPdf>();
    // Decodes a page (and counts its file's pages when asked), on the
    // loader's pool thread; tests put a slower or recording one in.
    std::function<ZtImage(const std::string&, int, int*)> m_pageDecoder =
        [kept = m_keptPdf](const std::string& path, int multiIndex, int* pageCount) {
            return createImage(path, multiIndex, pageCount, kept.get());
        };
    // m_multiPageCount waits for the current file's count (0 meanwhile).
    bool m_pagesUncounted = false;
    // The current file's key when its pages were counted: a load that finds
    // another counts them again. Unknown: the next load counts them.
    ZtPageLoader::CountedKey m_countedKey;
    // The page asked for lay past the end of the file as it is now: what
    // the status bar says while the last page, shown in its place, is in
    // view. Empty when no such page was asked for.
    QString m_missingPageStatus;
    // A page still being decoded a moment after it was asked for is shown
    // as being drawn: the view lets the page before go and the status bar
    // says so.
    QTimer* m_pageDrawingTimer = nullptr;
    void showPageDrawing();
    // A status text about the page in view (being drawn, or not shown and
    // why) over the status it replaced, which endPageStatus puts back
    // unless something else was told meanwhile.
    void setPageStatus(const QString& text, bool error);
    void endPageStatus();
    QString m_pageStatus; // the text shown; empty while none
    QString m_statusBeforePage;
    bool m_statusBeforePageError = false;
    // Counts one file's pages for the export's checks, off the GUI thread
    // (the export's count when empty); tests put a slower one in.
    std::function<int(const QString&)> m_filePageCounter;
    // For a one-file-per-page export: counts the files' pages and names every
    // target, in one job off the GUI thread, and gives the first target that
    // is also one of the files (it would be replaced before it is read);
    // empty when none is, or when the window closed meanwhile.
    QString exportReplacingSource(const QStringList& files, const QString& folder, const QString& name,
                                  const QString& ext);
    // The questions before pages or an edit that exist nowhere else are
    // dropped: whether there are any, and the window's closing question.
    bool hasUnsavedPictures() const;
    bool askDropUnsaved();

    // ---- Page edits: batch rotation, auto-crop, colour adjustment and the
    // annotation editor (MainWindow_tools.cpp, edit commands).
private slots:
    void on_act_multiRotate_triggered();
    void on_act_autoCrop_triggered();
    void on_act_adjust_triggered();
    void on_act_imageEdit_triggered();

private:
    void on_dialog_adjust_applyToImage(ZtImage img);
    void on_dialog_multirotate_refreshImgFile(const QString& fileName);
    // Whether the tools that replace the page (auto-crop, adjustment, the
    // editor, batch rotation) may run now: not while a scan delivers pages.
    bool mayReplacePage() const;
    // The list positions a batch-rotation page choice covers, and their files.
    QList<int> multiRotatePositions(int pageType);
    QStringList multiRotateFiles(const QList<int>& positions);
    // Shows an edited page in the view (which takes it) and marks it edited.
    void showEditedPage(ZtImage image);
    void markPageEdited();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_act_exit_triggered();
    void on_act_consume_triggered();
    void on_act_scannerSettings_triggered();

    // Device information, manual, logs and roller counter.
    void on_act_about_triggered();
    void on_act_clearRoller_triggered();
    void on_act_help_triggered();
    void on_act_device_log_triggered();
    void on_act_driver_log_triggered();

private:
    // Handlers of the scanner events and of the widgets' signals; connected
    // explicitly by the constructor.
    void on_sane_dev_arrive(QString devName, bool opened);
    void on_sane_dev_remove(QString devName);
    void on_sane_dev_error(QString errorInfo);
    void on_scan_working(QString workingInfo);
    void on_scan_finish(QString finishInfo, int err);
    void on_viewerScale(double scale);
    void on_viewerMousePos(int x, int y);
    void on_statusInfoDblClick();

    void setupToolBar();
    void setupImageWidgets();
    void setupThumbMenu();
    bool hasCachedPage() const;
    bool isDeviceOnline() const { return m_saneDev.is_online(); }

    Ui_MainWindow* ui = nullptr;
    VersionDll* m_versionDll = nullptr;
    QString m_passwordRecord; // the stored administrator password record
    bool m_isAdmin = false;
    ZtImgView* m_view = nullptr;
    ZtImgThumb* m_thumb = nullptr;
    QMenu* m_thumbMenu = nullptr;
    QAction* m_actMoveTo = nullptr;
    config m_config;
    bool m_autoSave = false;
    bool m_isAutoSaving = false;
    QString m_autoSavePath;
    int m_autoSaveCount = 0;
    int m_saveJpegQuality = 80;
    int m_saveTiffCompressionBW = 1;
    int m_saveTiffCompression = 1;
    int m_saveTiffQuality = 80;
    bool m_saveOcr = false;
    int m_dpi = 200;
    QString m_currFilePath;
    int m_currIndex = -1;
    int m_multiPageCount = 0;
    int m_multiIndex = -1;
    bool m_isModified = false;
    bool m_isSingleScan = false;
    int m_scanTarget = 0;
    int m_insertIndex = -1;
    QString m_scanFileName;
    bool m_batchNewFolder = false;
    int m_batchFolderIndex = 0;
    int m_batchPageCount = 0;
    // The scan's numbers of the pages given to the open multi-page file, in
    // order: its n-th page is the n-th of them.
    std::vector<int> m_scanFilePages;
    bool m_isScanning = false;
    bool m_confirmClose = true;
    int m_scanPageCount = 0;
    QString m_devSerial;
    QString m_devFirmware;
    QString m_devName;
    ZtLineEdit* m_pageEdit = nullptr;
    QAction* m_pageEditEntry = nullptr; // the tool-bar entry holding m_pageEdit
    Widget_StatusBar* m_statusBar = nullptr;
    dialog_log* m_dlgLog = nullptr;

    // Devices: arrival, opening, schemes. Devices are held and compared by
    // their full names; configurations, schemes and Device-menu entries go
    // by the configuration name (the model), shared by all units of a model.
    void initDevices();
    void closeDevices();
    bool open_scanner(const QString& devName, const _opt_scheme* scheme);
    void on_scanOptions_changed(const QString& device, const QString& option, bool checked_now);
    void reportDevice(const QString& text, bool error);
    // After a scheme was applied: tells the user, once per scheme and file,
    // that its tone curve could not be used (the custom curve is off).
    void reportUnusedToneCurve(const QString& model, const QString& name);
    QStringList m_toldToneCurves;
    // Writes one device's schemes to the scheme store; a store that failed
    // is logged and the user told that the change was not saved.
    bool storeSchemes(const _dev_configs& cfg);
    void refreshScanState();
    // The current scheme of the model of `devName`, or null for the defaults.
    const _opt_scheme* currentScheme(const QString& devName) const;
    // Whether a device is held (online or not) and is a unit of `model`.
    bool holdsUnitOf(const QString& model) const;
    // The unit of `model` to open for a menu choice: a present one, else the
    // model name itself.
    QString unitToOpen(const QString& model) const;
    // Checks the held device's scheme in the Device menu again.
    void markHeldScheme();
    bool askYesNo(const QString& title, const QString& text);
    void openDeviceLog(unsigned kind);

    sane_dev m_saneDev;
    std::vector<_dev_configs> m_devConfigs;
    QStringList m_presentDevices; // full names of the devices plugged in now

    // ---- Page tools: view commands, panes, full screen, image information
    // and turns (MainWindow_tools.cpp, first block).
public:
    // Ends full-screen viewing; the viewer calls it from its own handlers.
    void exitFullScreen();
    // The status bar's size field from the image in the view (0*0*0 without).
    void updateStatusBarPixelInfo();

private slots:
    void on_act_fitWindowSize_triggered();
    void on_act_fitWindowWidth_triggered();
    void on_act_realSize_triggered();
    void on_act_zoomIn_triggered();
    void on_act_zoomOut_triggered();
    void on_act_statusBar_triggered(bool checked);
    void on_act_toolBar_triggered(bool checked);
    void on_act_thumbnailBar_triggered(bool checked);
    void on_act_colorInfo_triggered(bool checked);
    void on_act_fullscreen_triggered();
    void on_act_imageInfo_triggered();
    void on_act_90Left_triggered();
    void on_act_90Right_triggered();
    void on_act_180_triggered();

private:
    void setupViewCommands();
    // Marks the page edited when a turn of the view succeeded.
    void turnPage(ZtResult result);
    void disableActionsWithoutHandler();

    Dialog_FullScreen* m_dlgFullScreen = nullptr;
    std::vector<QAction*> m_actionsWithoutHandler;
    bool m_actionsWithoutHandlerKnown = false;

    // ---- Administrator mode: sign-in, password, log manager, cache
    // cleaning (MainWindow_admin.cpp).
public:
    // The plain password of a record in the legacy form.
    static QString passwordDecrypt(const QString& stored);
    // Whether `typed` is the administrator password: the stored record, or
    // the installation's default while none is stored.
    bool passwordCheck(const QString& typed) const;
    // A check of the password in force that may run on any thread.
    std::function<bool(const QString&)> passwordChecker() const;

private slots:
    void on_act_signIn_triggered();
    void on_act_signOut_triggered();
    void on_act_passwordChange_triggered();
    void on_act_log_triggered();
    void on_act_clrCache_triggered();

private:
    void initAdmin();
    // Stores `password` as a new record (fresh salt); false when no record
    // could be made.
    bool storePassword(const QString& password);
    // Sign-in with no password in force: says why (none set up, or the
    // installation's default breaks the rules) and where the default is set.
    void reportNoPassword();

    // ---- Scanning: the scan commands, page reception, scan end and the
    // decisions on abnormal pages (MainWindow_scan.cpp); the batch files
    // (MainWindow_batch.cpp).
public:
    // Writes one page to `fileName` (UTF-8); 0 = written. Reentrant.
    static int saveImage(ZtImage img, const ZtImgFmtSaveInfo* info, bool ocr, const char* fileName);
    // A page writer that does what saveImage does, for one thread at a time,
    // and keeps the OCR manager it loads at its first recognised page for
    // the pages after (loading one takes about a second).
    using PageWriter = std::function<int(ZtImage img, const ZtImgFmtSaveInfo* info, bool ocr, const char* fileName)>;
    static PageWriter pageWriter();
    // Bytes available on the volume that holds `path`: the volume of the
    // nearest existing folder at or above it, with the longest mount point
    // that contains it among `volumes` (root path, bytes available); -1 when
    // no volume holds it.
    static qint64 bytesAvailableFor(const QString& path, const QList<QPair<QString, qint64>>& volumes);
    static qint64 bytesAvailableFor(const QString& path);
    // Whether this many free bytes let a scan start or a file be saved (64 MiB).
    static bool hasRoomFor(qint64 bytesAvailable);
    // True with at least 64 MiB free under `path`, else warns and is false.
    bool judgeDiskSpace(QString path);

private slots:
    void on_act_acquire_triggered();
    void on_act_acquireSingle_triggered();
    void on_act_acquireInto_triggered();
    void on_act_insertFromScanner_triggered();
    void on_act_closeAll_triggered();

private:
    enum class ScanCommand { Scan, Single, Into, Insert, Continue };
    void initScanning();
    void runScanCommand(ScanCommand command);
    void on_continueScan();
    void on_stopScan();
    void on_wrong_image_decide(dialog_wrong_img* dlg, bool save);
    bool isLimitAccessFolder();
    int startScanMessageBox(QWidget* parent);
    bool startSpaceCheck(QWidget* parent);
    // What "no" to the offer to save the edited page means.
    enum class DeclinedSave {
        DropsEdit, // the command goes on without the edit: the page is shown from disk again
        KeepsEdit, // the command only reads the file: the edit stays shown and marked
    };
    // Offers to save the edited page before a command that lets it go or
    // reads its file. True when the command may go on: nothing to save,
    // saved, or declined. False when the user stepped back from the question
    // (Escape, its close button) or chose a save that did not write the
    // page (cancelled, refused, failed): the command stops, the edit kept.
    bool startSaveMessageBox(QWidget* parent, DeclinedSave declined = DeclinedSave::DropsEdit);
    // Close all without its question (the scan's clear question asked
    // already); false when the offer to save the edit was cancelled, or a
    // save the user chose did not happen, and nothing was closed.
    bool closeAllPages();
    int getDpi();
    // Where pages scanned into the list go for an insert type of the insert
    // dialog (before the first, before or after the current, after the last):
    // a list index, -1 to append.
    int insertIndexFor(int insertType);
    // A scan that did not start, and why: status bar, scan log, log file.
    void reportStartFailed(const QString& reason);
    void waitForWakeUp();
    // During the wake-up wait, and a start's wait for the road, the scan
    // commands stay off, whatever updates the actions.
    void applyWakeUpLock();
    // A new cached page's name in `folder` (which ends in "/").
    QString getCacheFileName(ZtImage img, const QString& folder);

    // The page road: pages go from the driver's callback through store
    // workers to the list. The store functions run on a worker thread and
    // touch only the scan's storing state (target, resolution, batch
    // profile, counters and the open batch file), which the GUI thread
    // replaces or closes only while the road is idle (no page on it); what
    // the window must do with a page comes back in its road item.
    void initRoad();
    void prepareRoadForScan();
    void storeOnRoad(ZtImage page, ZtRoadItem& item);
    void storeListPage(ZtImage img, ZtRoadItem& item);
    void storeBatchPage(ZtImage img, ZtRoadItem& item);
    void storeBatchMultiPage(ZtImage img, const ZtImgFmtSaveInfo& info, ZtRoadItem& item);
    void storeBatchSinglePage(ZtImage img, const ZtImgFmtSaveInfo& info, ZtRoadItem& item);
    ZtImgFmtSaveInfo batchSaveInfo(ZtImage img) const;
    // Makes the batch folder `folder` with its parents; false (the page
    // failed on `item`) when it cannot be made.
    bool makeBatchFolder(const QString& folder, ZtRoadItem& item);
    // A free numbered name in `folder` for the next batch file.
    QString nextBatchFileName(const QString& folder);
    void reportBadBatchFolder();
    // Closes the open multi-page batch file: its name when it was finished
    // (the file index moved on), empty when none was open or it failed
    // (`failure` says why). Any thread that owns the storing state.
    QString closeBatchFile(ZtSaveFailure* failure);
    // Closes the open multi-page file before `item` starts the next one;
    // false (the scan stops at the file's first page not kept, `item`
    // named with those lost) when it could not be finished whole.
    bool closeBatchFileInto(ZtRoadItem& item);
    // A page given to the open multi-page file could not be written (the
    // writer told so at `item`, which it did not take whole): the file is
    // finished with its whole pages and `item` stops the scan at that page.
    void giveUpBatchFile(ZtSaveFailure failure, ZtRoadItem& item);
    // Closes the open multi-page batch file and lists it; a file that
    // cannot be finished whole is told as a scan's stop is.
    void finishBatchFile();
    // GUI thread: takes the finished items off the road, in scan order;
    // never re-entered (a call made meanwhile leaves them to the running one).
    void on_roadReady();
    // Takes what the road holds; with pages still being stored, runs the
    // event loop until the last of them came off the road, at most
    // m_startWaitMs. Idle: nothing is left on it (no store worker touches
    // the scan's storing state); Busy: pages are still being stored;
    // Closed: the window closed meanwhile.
    enum class RoadSettle { Idle, Busy, Closed };
    RoadSettle settleRoad();
    void receiveFromRoad(ZtRoadItem& item);
    void addToRoadRun(const QString& name, bool append, ZtRoadItem* page);
    // Lists the pages gathered since the last flush with one insert.
    void flushRoadRun();
    // The newest page is shown at most a few times a second during a scan.
    bool showRoadPage();
    void showDeferredRoadPage();
    // Tells that a page could not be written, and why (scan log, status bar
    // and program log); the text told.
    QString reportSaveFailed(const ZtSaveFailure& failure);
    // The scan stops at page `number` of this run, which could not be
    // stored for `failure`: told once a run in the scan log, the status bar,
    // the program log and (after the pages taken with it) a box.
    void reportScanStop(int number, const ZtSaveFailure& failure);
    // The stop's text once the pages not stored are known: `feeder`, the
    // device stopped at the stop's word, so the sheets it did not take are
    // still in the feeder. `forLog`: in English, with the system's text of
    // the cause, for the program log.
    QString scanStopText(bool scanning, bool feeder, bool forLog) const;
    // At the scan's end: the stop told in the scan log, status bar,
    // program log and box; the scan log's closing row says why it stopped.
    void tellScanStop(const QString& finishInfo, int err);
    // "3, 5–8" for the numbers.
    static QString pageRanges(std::vector<int> numbers);
    // The road halted at a page it could not store: the scan is stopped on
    // the device as the scan log's stop does.
    void stopScanAtFailedPage();
    // Drops every pending abnormal page (its file is deleted).
    void dropWrongImages();

    ZtPageRoad* m_road = nullptr;
    bool m_takingFromRoad = false;      // on_roadReady is running
    bool m_listingScanPages = false;    // scanned pages are being put into the list
    // The edited page the user chose to stay on while a scan was listing
    // pages: the scan's later pages do not ask about it again. Empty once
    // its edit is saved or gone (another page, the page shown from disk),
    // and at the start of a scan.
    QString m_editKeptForScan;
    bool m_finishBatchWhenIdle = false; // a stop waits for the road to finish the batch file
    // The run's stop at a page that could not be stored: its text (empty
    // while none), the box still to show, and the pages taken from the
    // driver with or after it that were not stored (told at the scan's end).
    QString m_scanStopText;
    QString m_scanStopBox;
    std::vector<int> m_pagesNotStored;
    // The run's stop, told at the scan's end: its page (0: none) and why.
    int m_scanStopPage = 0;
    ZtSaveFailure m_scanStopFailure;
    // Longest wait of a start for pages still being stored; tests change it.
    int m_startWaitMs = 10000;
    // A start's wait for the road, while it runs (the scan commands are off).
    QEventLoop* m_settleLoop = nullptr;
    QString m_cacheFolder; // the page cache, read on the GUI thread for the store workers
    // Cached pages' JPEG quality, likewise: the save options', at least the
    // library default.
    int m_cacheJpegQuality = int(ZT_IMGFMT_DEFAULT_JPEG_QUALITY);
    struct RoadRun {
        QStringList names;
        bool append = true;
        QString viewFile; // the newest page of the run and its view copy
        ZtImgView::Prepared view;
    };
    RoadRun m_roadRun;
    QString m_roadViewFile; // offered to showCurrentPage while a run is listed
    ZtImgView::Prepared m_roadView;
    QString m_roadDeferredFile;
    ZtImgView::Prepared m_roadDeferred;
    QTimer* m_roadViewTimer = nullptr;

    AquireIntoSaveParam m_aquireIntoParam;
    ZtImgFmtWriter m_scanImgFmtWriter = nullptr;
    std::vector<dialog_wrong_img*> m_wrongImgDialogs;
    bool m_isWakingUp = false;
    // Wake-up wait in ms; tests shorten it.
    int m_wakeUpMs = 10000;

    // ---- Update and feedback (MainWindow_update.cpp) ----
    friend class TestWindowUpdate;
private slots:
    void on_actionact_update_triggered();
    void on_act_feedback_triggered();

private:
    // Whether the window may close for an update: not while scanning, and
    // unsaved pages are deleted only when the user says so.
    bool mayCloseForUpdate();
    // Closes the window without the closing question, for the runner.
    void closeForUpdate();
    // The folder the upgrade runner is started from (empty: the
    // executable's folder); tests point it at a stand-in.
    QString m_runnerFolder;

private:
    // ---- The version binding, made off the GUI thread (MainWindow_version.cpp).
    void startVersionBinding();
    void stopVersionBinding();
    void adoptVersionBinding(VersionDll* dll);
    struct VersionLink;
    std::shared_ptr<VersionLink> m_versionLink;
};

#endif // MAINWINDOW_H
