#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "ZtBase.h"
#include "config.h"
#include "sane_dev.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

class QAction;
class QMenu;
class Ui_MainWindow;
class VersionDll;
class Widget_StatusBar;
class ZtImgThumb;
class ZtImgView;
class ZtLineEdit;
class dialog_log;
struct ZtImgFmtSaveInfo;

class MainWindow : public QMainWindow
{
    Q_OBJECT
    friend class TestMainWindow;
    friend class TestPages;
    friend class TestDeviceWindow;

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

    // Crash hook registered with the base library; runs on the crashing thread.
    static void CrashFunc(ZtPointer crashAddress, ZtPointer param);

    // The scanner driver's event callback (param: the window). Runs on the
    // driver's thread: it touches no member, copies what the event carries
    // (a page into a new image) and emits the matching signal below. Always 0.
    static int sane_ex_callback(SANE_Handle device, int event, void* data, unsigned int* len, void* param);

public slots:
    // Links of the About box's own scheme, while the box is open: the roller
    // reset link asks, then resets the counter (administrator only).
    void my_url_handler(const QUrl& url);

signals:
    // Emitted by the scanner driver's event callback on the driver's thread;
    // delivered to the handlers below on the GUI thread.
    void sane_dev_arrive(QString devName, bool opened);
    void sane_dev_remove(QString devName);
    void sane_dev_error(QString errorInfo);
    void new_image(void* img, int statu);
    void scan_working(QString workingInfo);
    void scan_finish(QString finishInfo, int err);


    // ---- Page list, saving and exporting (MainWindow_pages.cpp) ----
public:
    // Writes one page to a file (UTF-8 path), the format from its name; with
    // `ocr` the recognised text as .txt or searchable .pdf (other names are
    // written as images). Returns the library status, 0 = written. Touches no
    // window state: safe on any thread.
    static int saveImage(ZtImage image, const ZtImgFmtSaveInfo* saveInfo, bool ocr, const char* fileName);
    // True when the volume that holds (or will hold) `path` has at least
    // 64 MiB available; otherwise warns and returns false.
    bool judgeDiskSpace(const QString& path);
    // Bytes available on the volume that holds `path`, or on that of its
    // nearest existing parent folder; -1 when none is found.
    static qint64 availableBytes(const QString& path);

private slots:
    void on_act_open_triggered();
    void on_act_insert_triggered();
    void on_act_closeFile_triggered();
    void on_act_closeAll_triggered();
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
    ZtImage createImage();
    int getMultiPageCount();
    void showCurrentPage();
    void showPage(int pageIndex);
    // Offers to save an edited single-page file ("yes" saves, "no" drops the edit).
    void offerToSaveEdit();
    void saveEditedOnPageChange();
    std::vector<int> selectedIndexes();
    void reportSaveFailure();
    bool isCachedPath(const QString& path) const;
    bool isListed(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_act_exit_triggered();
    void on_act_consume_triggered();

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
    void on_new_image(void* img, int statu);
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
    // The folder of the page cache (documents folder, process name, "Cache/").
    static QString cachePath();

    Ui_MainWindow* ui = nullptr;
    VersionDll* m_versionDll = nullptr;
    QString m_password;
    QString m_passwordRecord;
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
    int m_scanFilePageCount = 0;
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
};

#endif // MAINWINDOW_H
