/*
 * Builds the scanner application's main window and connects it to the scanner driver: the toolbar,
 * the image view with a thumbnail-list dock, the status bar, the log dialog and the device menu.
 * Driver callbacks run in sane_ex_callback on the driver's thread and only put pages and markers
 * on the page road (m_road). The device and scan slots then handle them on the GUI thread.
 * updateActionStatus recomputes every action's enabled state from the list, view, device, sign-in
 * and busy flags, and reruns after each such change. Closing drains the road for a bounded time
 * and clears the page cache.
 */
#include "MainWindow.h"

#include "Dialog_ClrCache.h"
#include "Dialog_FullScreen.h"
#include "VersionDll.h"
#include "Widget_StatusBar.h"
#include "ZtCfgFile.h"
#include "ZtCrashReport.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtLineEdit.h"
#include "ZtPrompt.h"
#include "ZtUIGlobal.h"
#include "ZtDesktop.h"
#include "about_info.h"
#include "device_menu.h"
#include "dialog_log.h"
#include "ui_mainwindow.h"
#include "zt_settingdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegExpValidator>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <cstring>
#include <string>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the registration sits in a file-level
// function outside the anonymous namespace below.
static void registerResources()
{
    Q_INIT_RESOURCE(Scanner);
    Q_INIT_RESOURCE(Scanner_translations);
}

namespace {

const char kAppName[] = "Scanner";
// kPreferredSize is used only on a screen larger in both directions, kFormSize otherwise.
const QSize kFormSize(800, 600);
const QSize kPreferredSize(950, 720);
// Longest wait at close for pages still on the page road.
const int kCloseWaitMs = 3000;

} // namespace

// The function-local static is initialised once, so the resources are registered once however many
// windows are made.
void MainWindow::initResources()
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
}

// Example: a 1920x1080 screen gives 950x720; a 1024x720 screen gives 800x600, since its height is
// not strictly greater.
QSize MainWindow::initialSize(const QSize& screenSize)
{
    if (screenSize.width() > kPreferredSize.width() && screenSize.height() > kPreferredSize.height())
        return kPreferredSize;
    return kFormSize;
}

// Takes integer halves of the spare room, which are negative when the window is larger than the
// screen. Example: 1920x1080 and 950x720 give (485, 180).
QPoint MainWindow::centredPosition(const QSize& screenSize, const QSize& windowSize)
{
    return QPoint((screenSize.width() - windowSize.width()) / 2, (screenSize.height() - windowSize.height()) / 2);
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    initResources();

    ui = new Ui_MainWindow;
    ui->setupUi(this);

    // The crash hook gets this window as its parameter; the destructor unregisters it before
    // deleting the version binding that CrashFunc reaches.
    ZtBase_RegisterCrashFunc(&MainWindow::CrashFunc, this);

    setWindowIcon(QIcon(QStringLiteral(":images/image_rsc/logo/Kivora_logo1.ico")));
    setWindowTitle(tr("KivoraScan"));
    QPalette background(palette());
    background.setColor(QPalette::Window, QColor(230, 230, 230));
    setAutoFillBackground(true);
    setPalette(background);

    // screen() may be null, and the size then stays as the form set it.
    if (QScreen* where = screen())
        resize(initialSize(where->geometry().size()));

    // The version library asks the update server while its manager is made:
    // the window never waits for it (MainWindow_version.cpp).
    startVersionBinding();

    m_config.load(QString());

    setupToolBar();
    setupImageWidgets();

    m_pageEdit = new ZtLineEdit(this);
    // The page box accepts only digits, commas and hyphens.
    m_pageEdit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9,-]+$")), this));
    m_pageEdit->setFixedWidth(100);
    m_pageEdit->setAlignment(Qt::AlignHCenter);
    // insertWidget returns the action that holds the box, which updateActionStatus shows and
    // hides.
    m_pageEditEntry = ui->toolBar->insertWidget(ui->act_nextPage, m_pageEdit);
    ui->toolBar->setStyleSheet(QStringLiteral("QToolBar::item{border: 0px}"));

    m_statusBar = new Widget_StatusBar(ui->act_zoomIn, ui->act_zoomOut, ui->statusBar);
    ui->statusBar->addWidget(m_statusBar, 1);
    m_statusBar->setStyleSheet(QStringLiteral("QStatusBar::item{border: 0px}"));
    ui->statusBar->setSizeGripEnabled(false);

    m_dlgLog = new dialog_log(this);
    initScanning();

    connect(m_view, &ZtImgView::scaleChanged, this, &MainWindow::on_viewerScale);
    connect(m_view, &ZtImgView::mousePos, this, &MainWindow::on_viewerMousePos);

    setupThumbMenu();
    setupPageCommands();
    setupViewCommands();
    ui->act_consume->setVisible(false);

    // Pages, the scan's own events and the device events come off the page
    // road on the GUI thread, in the order the driver reported them.
    connect(this, &MainWindow::sane_dev_arrive, this, &MainWindow::on_sane_dev_arrive);
    connect(this, &MainWindow::sane_dev_remove, this, &MainWindow::on_sane_dev_remove);
    connect(this, &MainWindow::scan_working, this, &MainWindow::on_scan_working);
    connect(this, &MainWindow::scan_finish, this, &MainWindow::on_scan_finish);
    connect(this, &MainWindow::sane_dev_error, this, &MainWindow::on_sane_dev_error);

    connect(m_statusBar, &Widget_StatusBar::statusInfoDblClick, this, &MainWindow::on_statusInfoDblClick);

    const QString noDevice = tr("nodevice");
    m_statusBar->setDeviceStatusInfo(noDevice, false);
    m_dlgLog->addLog(noDevice, false, dialog_log::RowPlain);
    ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "%s", noDevice.toUtf8().constData());

    initAdmin();

    // The first action states are computed before any device is known; device events refresh them
    // later through refreshScanState.
    m_dlgLog->updateStatus(isDeviceOnline() && m_scanTarget != 0, m_isScanning);
    updateActionStatus();

    ui->act_autoSave->setChecked(m_autoSave);
    ui->act_autoSave->setText(tr("auto save"));
    ui->act_autoSave->setToolTip(tr("when switching pictures, save the edited pictures directly without reminding"));
    m_autoSaveCount = 0;
    ui->act_device_log->setEnabled(false);
    ui->act_driver_log->setEnabled(false);

    // Registers sane_ex_callback with this window last, after the rest of the window is built,
    // since the driver may call it from then on.
    initDevices();
}

MainWindow::~MainWindow()
{
    // The full-screen dialog goes first; deleting a null pointer does nothing when it was never
    // made.
    delete m_dlgFullScreen;
    m_dlgFullScreen = nullptr;
    m_pageLoader.stop(); // a page decoded late is dropped
    m_keptPdf->drop();
    // A shown window loses its focus while the base class tears it down: the
    // page box must not report an edit to a window without its form.
    if (m_pageEdit)
        disconnect(m_pageEdit, nullptr, this, nullptr);
    stopVersionBinding();
    // A driver callback waiting for room on the road is let go before the
    // driver is stopped; pages still on the road are freed.
    if (m_road)
        m_road->shutdown(0);
    closeDevices();
    if (m_scanImgFmtWriter) // a window destroyed without closing: the file is still finished
        ZtImgFmt_CloseImageWriter(m_scanImgFmtWriter);
    // The device strings are held in local std::string values so the pointers passed stay valid
    // for the whole call. The serial and firmware are the ones open_scanner recorded.
    if (m_versionDll) {
        const std::string name = m_devName.toUtf8().toStdString();
        const std::string serial = m_devSerial.toUtf8().toStdString();
        const std::string firmware = m_devFirmware.toUtf8().toStdString();
        m_versionDll->PostDeviceCloseInfo(name.c_str(), serial.c_str(), "", firmware.c_str());
    }
    // The crash hook reaches the binding through this window: it goes first.
    ZtBase_RegisterCrashFunc(nullptr, nullptr);
    delete m_versionDll;
    m_versionDll = nullptr;
    delete ui;
    ui = nullptr;
}

// Lays out the toolbar in the order shown; the constructor later inserts the page box before
// act_nextPage.
void MainWindow::setupToolBar()
{
    QToolBar* bar = ui->toolBar;
    bar->addAction(ui->act_scannerSettings);
    bar->addAction(ui->act_acquire);
    bar->addSeparator();
    bar->addAction(ui->act_fitWindowWidth);
    bar->addAction(ui->act_fitWindowSize);
    bar->addAction(ui->act_zoomIn);
    bar->addAction(ui->act_zoomOut);
    bar->addAction(ui->act_realSize);
    bar->addSeparator();
    bar->addAction(ui->act_90Left);
    bar->addAction(ui->act_90Right);
    bar->addAction(ui->act_imageEdit);
    bar->addSeparator();
    bar->addAction(ui->act_previous);
    bar->addAction(ui->act_next);
    bar->addAction(ui->act_previousPage);
    bar->addAction(ui->act_nextPage);
    bar->addAction(ui->act_sortPages);
    bar->addSeparator();
    bar->addAction(ui->act_help);
}

void MainWindow::setupImageWidgets()
{
    m_view = new ZtImgView(ui->centralwidget);
    ui->verticalLayout->addWidget(m_view);
    ui->centralwidget->setMinimumWidth(160);

    m_thumb = new ZtImgThumb(ui->dockWidget);
    ui->dockWidget->setMinimumWidth(200);
    // resizeDocks gives the dock its 200-pixel minimum as its starting width.
    resizeDocks({ui->dockWidget}, {200}, Qt::Horizontal);
    ui->dockWidget->setWidget(m_thumb);
    // The list states no minimum size of its own; without one the dock's
    // layout computes a negative minimum height.
    m_thumb->setMinimumHeight(1);
    auto* noTitle = new QWidget;
    ui->dockWidget->setTitleBarWidget(noTitle);
    noTitle->hide();

    m_view->enableScroll(true);
    // Sizes 16 and 20 lie inside the host's ranges (10..20 and 8..64). They are set before any
    // content, since a widget showing content refuses them.
    m_view->setScrollSize(16);
    m_view->setMinScrollSliderSize(20);
    // The images are locals, and the scroll-bar setters keep their own copies.
    const QImage defItem(QStringLiteral(":images/image_rsc/scroll/defItemImage.png"));
    m_thumb->setDefItemImage(&defItem);
    m_thumb->setType(ZtImgThumb::ThumbType_Vertical);
    m_thumb->setItemSize(120);
    m_thumb->setScrollSize(16);
    m_thumb->setMinScrollSliderSize(20);
    m_thumb->setItemTextHeight(0);

    const QString dir = QStringLiteral(":images/image_rsc/scroll/");
    auto load = [&dir](const char* name) { return QImage(dir + QLatin1String(name)); };
    const QImage null = load("nullScrollImage.png");
    const QImage hBar = load("hScrollImage.png");
    const QImage vBar = load("vScrollImage.png");
    const QImage left[3] = {load("left_Normal.png"), load("left_Hot.png"), load("left_Push.png")};
    const QImage right[3] = {load("right_Normal.png"), load("right_Hot.png"), load("right_Push.png")};
    const QImage top[3] = {load("top_Normal.png"), load("top_Hot.png"), load("top_Push.png")};
    const QImage bottom[3] = {load("bottom_Normal.png"), load("bottom_Hot.png"), load("bottom_Push.png")};
    const QImage hSlider[3] = {load("hScrollSlider_Normal.png"), load("hScrollSlider_Hot.png"),
                               load("hScrollSlider_Push.png")};
    const QImage vSlider[3] = {load("vScrollSlider_Normal.png"), load("vScrollSlider_Hot.png"),
                               load("vScrollSlider_Push.png")};
    // Slider centres give right and bottom exclusive: 4 pixels at each end of a slider keep their
    // size and the middle stretches. An image too small for that centre falls back to a plain
    // stretch.
    const ZtRect hCentre = {4, 0, 196, 16};
    const ZtRect vCentre = {0, 4, 16, 196};

    // The same looks go to both widgets. The setters' results are not checked, and each setter
    // refuses while its widget is busy or shows content.
    auto apply = [&](auto* widget) {
        widget->setNullScrollImage(&null);
        widget->setHScrollImage(&hBar, nullptr);
        widget->setVScrollImage(&vBar, nullptr);
        widget->setHScrollLeftImage(&left[0], &left[1], &left[2]);
        widget->setHScrollRightImage(&right[0], &right[1], &right[2]);
        widget->setVScrollTopImage(&top[0], &top[1], &top[2]);
        widget->setVScrollBottomImage(&bottom[0], &bottom[1], &bottom[2]);
        widget->setHScrollSliderImage(&hSlider[0], &hCentre, &hSlider[1], &hCentre, &hSlider[2], &hCentre);
        widget->setVScrollSliderImage(&vSlider[0], &vCentre, &vSlider[1], &vCentre, &vSlider[2], &vCentre);
    };
    apply(m_view);
    apply(m_thumb);
}

// The grid entry is checkable and starts unchecked; only the menu itself is kept, in m_thumbMenu.
void MainWindow::setupThumbMenu()
{
    auto* grid = new QAction(tr("Grid"), this);
    grid->setCheckable(true);
    grid->setChecked(false);
    m_actMoveTo = new QAction(tr("Move To..."), this);

    m_thumbMenu = new QMenu(this);
    auto* insertMenu = new QMenu(tr("Insert files"), m_thumbMenu);
    insertMenu->addAction(ui->act_insert);
    insertMenu->addAction(ui->act_insertFromScanner);

    m_thumbMenu->addAction(ui->act_closeFile);
    m_thumbMenu->addAction(ui->act_closeAll);
    m_thumbMenu->addAction(ui->act_Export);
    m_thumbMenu->addSeparator();
    m_thumbMenu->addAction(m_actMoveTo);
    m_thumbMenu->addMenu(insertMenu);
    m_thumbMenu->addSeparator();
    m_thumbMenu->addAction(grid);
}

// Sets its flag in m_busy for the scope's lifetime and refreshes the actions both on entry and on
// exit.
MainWindow::BusyScope::BusyScope(MainWindow* window, BusyWith what) : m_window(window), m_what(what)
{
    m_window->m_busy |= m_what;
    m_window->updateActionStatus();
}

MainWindow::BusyScope::~BusyScope()
{
    // Clears only its own bit, so scopes with different flags nest. Two scopes with the same flag
    // are not counted, and the first to end clears it.
    m_window->m_busy &= ~unsigned(m_what);
    m_window->updateActionStatus();
}

void MainWindow::updateActionStatus()
{
    const bool hasImage = m_view->hasImage();

    int count = 0;
    // The loop stops at the first selected item; selected stays false for an empty list.
    m_thumb->getItemCount(&count);
    bool selected = false;
    for (int i = 0; i < count && !selected; ++i)
        m_thumb->itemIsSelect(i, &selected);

    const bool online = isDeviceOnline();
    const bool scanning = m_isScanning;
    const bool admin = m_isAdmin;
    const int cur = m_currIndex;
    const int pages = m_multiPageCount;
    const int page = m_multiIndex;

    // The export counting its pages: its files are not to be removed
    // meanwhile, and no scan starts before the export it leads to (as no
    // export starts during a scan).
    const bool exportCounting = m_busy & BusyExportCount;
    // free means no scan is running on an online device. ready means a device is online and idle
    // and no export is counting its pages.
    const bool free = !(online && scanning);
    const bool ready = online && !scanning && !exportCounting;

    ui->act_open->setEnabled(free);
    ui->act_insert->setEnabled(free);
    // Save is offered only for a shown single-page item; Save As needs only an image.
    ui->act_save->setEnabled(hasImage && cur != -1 && pages == 1 && free);
    ui->act_saveAs->setEnabled(hasImage);
    ui->act_Export->setEnabled(count > 0 && free && !exportCounting);
    ui->act_closeFile->setEnabled(selected && free);
    ui->act_closeAll->setEnabled(count > 0 && free);
    ui->act_imageInfo->setEnabled(cur != -1 && free);
    ui->menu_multiPages->setEnabled(pages > 1 && free);
    // cur == -1 means no item is current, and then Previous and Next are both offered whenever the
    // list has items.
    ui->act_previous->setEnabled(count > 0 && (cur == -1 || cur > 0) && free);
    ui->act_next->setEnabled(count > 0 && (cur == -1 || cur < count - 1) && free);
    ui->act_first->setEnabled(count > 0 && cur != 0 && free);
    ui->act_last->setEnabled(count > 0 && cur != count - 1 && free);
    ui->act_openPageNum->setEnabled(count > 0 && free);
    ui->act_previousPage->setEnabled(cur != -1 && pages > 0 && page > 0 && free);
    ui->act_nextPage->setEnabled(cur != -1 && pages > 0 && page != -1 && page < pages - 1 && free);
    ui->act_firstPage->setEnabled(cur != -1 && pages > 0 && page != 0 && free);
    ui->act_lastPage->setEnabled(cur != -1 && pages > 0 && page != pages - 1 && free);
    // The box shows the page 1-based: m_multiIndex 1 of 5 pages reads 2/5, and with no current
    // item it reads 0/0.
    if (cur == -1)
        m_pageEdit->setText(QStringLiteral("0/0"));
    else
        m_pageEdit->setText(QStringLiteral("%1/%2").arg(page + 1).arg(pages));
    // The box is shown only for a document of more than one page.
    m_pageEditEntry->setVisible(cur != -1 && pages > 1 && page != -1 && free);
    ui->act_sortPages->setEnabled(count > 0 && free);
    ui->act_imageEdit->setEnabled(hasImage && mayReplacePage());
    ui->act_zoomIn->setEnabled(hasImage);
    ui->act_zoomOut->setEnabled(hasImage);
    ui->act_fullscreen->setEnabled(count > 0 && cur != -1 && page != -1 && free);
    ui->act_fitWindowSize->setEnabled(hasImage);
    ui->act_fitWindowWidth->setEnabled(hasImage);
    ui->act_realSize->setEnabled(hasImage);
    ui->act_90Left->setEnabled(hasImage);
    ui->act_90Right->setEnabled(hasImage);
    ui->act_180->setEnabled(hasImage);
    ui->menu_Auto_Image_Size->setEnabled(hasImage);
    ui->act_adjust->setEnabled(hasImage && mayReplacePage());
    ui->act_multiRotate->setEnabled(count > 0 && free && mayReplacePage());
    ui->menu_Rotate->setEnabled((count > 0 || hasImage) && free);
    ui->act_autoCrop->setEnabled(hasImage && mayReplacePage());
    ui->act_signIn->setEnabled(!admin);
    ui->act_passwordChange->setEnabled(admin);
    ui->act_signOut->setEnabled(admin);
    ui->act_log->setEnabled(admin);
    ui->act_clrCache->setEnabled(admin && !exportCounting);
    ui->act_consume->setEnabled(admin);
    ui->act_clearRoller->setEnabled(admin);
    ui->act_acquireInto->setEnabled(ready);
    ui->act_acquireSingle->setEnabled(ready);
    ui->act_acquire->setEnabled(ready);
    ui->act_scannerSettings->setEnabled(ready);
    ui->act_insertFromScanner->setEnabled(ready);
    ui->menu_scan->setEnabled(ready);
    ui->menu_device->setEnabled(free);
    ui->act_device_log->setEnabled(admin && ready);
    ui->act_driver_log->setEnabled(admin);
    m_actMoveTo->setEnabled(selected && free);
    // Update stays off while an update runs, whatever else holds.
    ui->actionact_update->setEnabled(!(m_busy & BusyUpdate));
    disableActionsWithoutHandler();
    applyWakeUpLock();
}

bool MainWindow::hasCachedPage() const
{
    // A page counts as cached when its file name begins with the cache path, compared
    // case-sensitively. An empty path is refused first, since it would prefix every name.
    const QString cache = Dialog_ClrCache::getCachePath();
    if (cache.isEmpty())
        return false;
    int count = 0;
    m_thumb->getItemCount(&count);
    for (int i = 0; i < count; ++i) {
        QString fileName;
        // getItemFileName answers 0 when it filled fileName; items with other answers are passed
        // over.
        if (m_thumb->getItemFileName(i, fileName) == 0 && fileName.startsWith(cache, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool MainWindow::hasUnsavedPictures() const
{
    // Unsaved means a page still in the cache, an edited picture, or an entry left in
    // m_wrongImgDialogs.
    return hasCachedPage() || m_isModified || !m_wrongImgDialogs.empty();
}

bool MainWindow::askDropUnsaved()
{
    return askYesNo(tr("Question"), tr("There are pictures that have not been saved.\nAre you sure to close?"));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A running scan refuses the close outright, before any question is asked.
    if (m_isScanning) {
        ZtPrompt::warning(this, tr("Warning"), tr("Device is Running!\nPlease finish scanning first."),
                          QMessageBox::Ok);
        event->ignore();
        return;
    }

    if (m_confirmClose) {
        // With unsaved pictures the stronger question is asked, otherwise a plain confirmation.
        const bool confirmed = hasUnsavedPictures() ? askDropUnsaved()
                                                    : askYesNo(tr("tips"), tr("Are you sure to close?"));
        if (!confirmed) {
            event->ignore();
            return;
        }
    }

    // Nothing the window shows is wanted any more: pages being drawn for
    // the view or the list end now, not when the program waits for its
    // threads at exit; nor is the shown document's drawing process.
    m_pageLoader.stop();
    m_keptPdf->drop();
    m_thumb->stopLoading();
    // Pages still on their way are stored and taken for a short while, the
    // rest dropped; the batch file is finished after the last of them.
    m_closed = true;
    m_closedForWorkers = true;
    // At most kCloseWaitMs (3 s) is spent waiting. on_roadReady then takes whatever arrived, and
    // shutdown drops what is still on the road.
    m_road->waitFinished(kCloseWaitMs);
    on_roadReady();
    m_road->shutdown(0);
    finishBatchFile();
    dropWrongImages();
    // Only the pages the program cached go; the folder goes when that
    // leaves it empty.
    const QString cache = Dialog_ClrCache::getCachePath();
    Dialog_ClrCache::clrCache(cache);
    if (MaintenanceFolder::isCleanable(cache))
        QDir().rmdir(cache);
    QMainWindow::closeEvent(event);
    // The close is reported only after the base class has handled the event.
    if (m_versionDll)
        m_versionDll->PostUserCloseInfo(kAppName);
}

void MainWindow::CrashFunc(ZtPointer crashAddress, ZtPointer param)
{
    // A null param still sends the report, only without the version binding.
    auto* window = static_cast<MainWindow*>(param);
    ZtCrashReport::report(window ? window->m_versionDll : nullptr, crashAddress);
}

void MainWindow::on_act_exit_triggered()
{
    close();
}

void MainWindow::on_act_consume_triggered()
{
}

void MainWindow::on_act_scannerSettings_triggered()
{
    if (!isDeviceOnline() || m_isScanning)
        return;

    // The dialog edits a working copy of the model's configuration; the list
    // gets it back in front, changed or not, so the menu order follows use.
    const QString devName = QString::fromStdString(m_saneDev.name());
    _dev_configs working;
    working.name = config::device_to_config_dev_name(devName);
    const int idx = config::find_config(devName, m_devConfigs);
    // The configuration is taken out of the list while the dialog runs and put back at the front
    // afterwards. A model without one starts from an empty working copy named after its model.
    if (idx >= 0) {
        working = m_devConfigs[static_cast<size_t>(idx)];
        m_devConfigs.erase(m_devConfigs.begin() + idx);
    }

    // The dialog lives in its own block, so it is gone before the working copy goes back into the
    // list.
    int changed = 0;
    {
        zt_settingdialog dialog(m_saneDev.handle(), this, &working);
        dialog.set_config_file(&m_config);
        ZtPrompt::execDialog(&dialog);
        changed = dialog.get_changed_items();
    }
    m_devConfigs.insert(m_devConfigs.begin(), working);
    // An unchanged dialog stores nothing and leaves the menu as it was.
    if (changed == 0)
        return;

    storeSchemes(working);
    ui->menu_device->update(&m_devConfigs);
    QString current;
    // cur_sel is offset by one into schemes: cur_sel k selects schemes[k + 1], and -1 the first
    // entry. Example: cur_sel 0 checks schemes[1]; cur_sel -1, or one pointing past the end,
    // checks schemes[0].
    if (working.cur_sel >= 0 && static_cast<size_t>(working.cur_sel) + 1 < working.schemes.size())
        current = QString::fromStdString(working.schemes[static_cast<size_t>(working.cur_sel) + 1].name);
    else if (!working.schemes.empty())
        current = QString::fromStdString(working.schemes.front().name);
    ui->menu_device->setOptionChecked(QString::fromStdString(working.name), current, true);
}

void MainWindow::on_viewerScale(double scale)
{
    m_statusBar->setScale(scale);
}

void MainWindow::on_viewerMousePos(int x, int y)
{
    m_statusBar->setMousePosInfo(x, y);
}

void MainWindow::on_statusInfoDblClick()
{
    m_dlgLog->show();
}

// ---------------------------------------------------------------------------
// Devices: the driver's events, arrival and removal, opening, schemes, and the
// device information commands.

namespace {

const char kManualPath[] = "/opt/apps/scanner-driver-kivora/doc/KivoraScan_App_Help_manual.pdf";

// The manual lies in doc/ beside the executable, in the installed program
// (where that is kManualPath) as in a build; the installation's copy serves
// a program started from anywhere else.
QString manualPath()
{
    // Looks in doc/ beside the executable for the installed manual's file name; the fixed
    // installed path is the fallback.
    const QString beside = QDir(QCoreApplication::applicationDirPath())
                               .absoluteFilePath(QStringLiteral("doc/") + QFileInfo(kManualPath).fileName());
    return QFileInfo(beside).isFile() ? beside : QString::fromUtf8(kManualPath);
}

QString modelOf(const QString& devName)
{
    return QString::fromStdString(config::device_to_config_dev_name(devName));
}

// data is read as a NUL-terminated UTF-8 string, and null gives an empty text.
QString textOf(const void* data)
{
    return data ? QString::fromUtf8(static_cast<const char*>(data)) : QString();
}

} // namespace

// Runs on the driver's thread and reaches the window only through m_road. It answers 0 for every
// event, and a null param drops the event.
int MainWindow::sane_ex_callback(SANE_Handle device, int event, void* data, unsigned int* len, void* param)
{
    auto* window = static_cast<MainWindow*>(param);
    if (!window)
        return 0;
    switch (event) {
    case SCAN_EVENT_DEVICE_ARRIVED:
    case SCAN_EVENT_DEVICE_REMOVED: {
        if (!data)
            break;
        ScanDeviceRecord record;
        // The event data is copied into a local record of fixed size, so data must hold at least
        // sizeof(ScanDeviceRecord) bytes. A record without a name is dropped.
        std::memcpy(&record, data, sizeof(record));
        if (!record.name)
            break;
        // Device events take the page road too, behind the pages delivered
        // before them: a removal is seen after the pages scanned before it,
        // and an arrival after that removal.
        const QString name = QString::fromUtf8(record.name);
        // An arrival carries 1 only when the driver reports the device opened (opened == 1), else
        // 0.
        if (event == SCAN_EVENT_DEVICE_ARRIVED)
            window->m_road->submitMarker(ZtRoadItem::DeviceArrived, name, record.opened == 1 ? 1 : 0);
        else
            window->m_road->submitMarker(ZtRoadItem::DeviceRemoved, name, 0);
        break;
    }
    case SCAN_EVENT_ERROR:
        // A paper jam's report follows the pages scanned before the jam.
        window->m_road->submitMarker(ZtRoadItem::DeviceError, textOf(data), 0);
        break;
    case SCAN_EVENT_WORKING:
        window->m_road->submitMarker(ZtRoadItem::Working, textOf(data), 0);
        break;
    case SCAN_EVENT_IMAGE: {
        int status = 0;
        // The driver frees its buffer when the callback returns: the page is
        // copied onto the page road, which waits while it is full.
        ZtPageRoad* road = window->m_road;
        // A page of this scan could not be stored: the scan stops here, on
        // the driver's own thread, should the window's stop not have
        // reached the device yet.
        if (road->isHalted() && device)
            sane_kvsane_cancel(device);
        // The page image is allocated by the road through newPageImage. A null result (unknown
        // format or depth) becomes an error marker at the page's place in the order.
        ZtImage image = sane_dev::copy_page_event(data, len, &status,
                                                  [road](const ZtImageInfo& info) { return road->newPageImage(info); });
        if (image)
            road->submitPage(image, status);
        else
            road->submitMarker(ZtRoadItem::DeviceError,
                               tr("a page from the scanner could not be taken (unknown format or depth)"), 0);
        break;
    }
    case SCAN_EVENT_FINISHED:
        // Behind the pages of the scan, so that its end is seen after them.
        window->m_road->submitMarker(ZtRoadItem::Finished, textOf(data), len ? static_cast<int>(*len) : 0);
        break;
    default:
        break;
    }
    return 0;
}

void MainWindow::initDevices()
{
    connect(ui->menu_device, &device_menu::scanOptionsChanged, this, &MainWindow::on_scanOptions_changed);
    // The version out-value is not used.
    SANE_Int version = 0;
    sane_kvsane_init_ex(&version, &MainWindow::sane_ex_callback, this);
}

void MainWindow::closeDevices()
{
    // The held device is closed before the driver is shut down.
    m_saneDev.close();
    sane_kvsane_exit();
}

void MainWindow::reportDevice(const QString& text, bool error)
{
    m_statusBar->setDeviceStatusInfo(text, error);
    m_dlgLog->addLog(text, error, dialog_log::RowPlain);
    ZtBase_WriteInfo(error ? ZT_LOG_LEVEL_ERROR : ZT_LOG_LEVEL_INFO, "%s", text.toUtf8().constData());
}

bool MainWindow::storeSchemes(const _dev_configs& cfg)
{
    const int error = m_config.save_scanner_configs(&cfg);
    if (error == 0)
        return true;
    // A nonzero answer is logged through strerror as an errno value, and the user gets one warning
    // per failed store.
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "schemes not stored: %s", std::strerror(error));
    ZtPrompt::warning(this, tr("Warning"), tr("The scheme changes could not be saved."), QMessageBox::Ok);
    return false;
}

void MainWindow::refreshScanState()
{
    // The log dialog counts the device ready only when it is online and m_scanTarget is nonzero.
    m_dlgLog->updateStatus(m_saneDev.is_online() && m_scanTarget != 0, m_isScanning);
    updateActionStatus();
}

const _opt_scheme* MainWindow::currentScheme(const QString& devName) const
{
    // Null when the model has no configuration, or its selection is the default (cur_sel -1) or
    // out of range; open_scanner then marks the default scheme.
    const int idx = config::find_config(devName, m_devConfigs);
    if (idx < 0)
        return nullptr;
    const _dev_configs& cfg = m_devConfigs[static_cast<size_t>(idx)];
    if (cfg.cur_sel < 0 || static_cast<size_t>(cfg.cur_sel) + 1 >= cfg.schemes.size())
        return nullptr;
    return &cfg.schemes[static_cast<size_t>(cfg.cur_sel) + 1];
}

bool MainWindow::holdsUnitOf(const QString& model) const
{
    // True only when a device is held and its name matches the model.
    return !m_saneDev.name().empty()
           && config::device_matches_config(QString::fromStdString(m_saneDev.name()), model);
}

QString MainWindow::unitToOpen(const QString& model) const
{
    // Returns the first plugged-in unit of the model in arrival order; with none, the model name
    // itself is tried.
    for (const QString& present : m_presentDevices) {
        if (config::device_matches_config(present, model))
            return present;
    }
    return model;
}

void MainWindow::markHeldScheme()
{
    // Nothing is marked while no device is held.
    if (m_saneDev.name().empty())
        return;
    ui->menu_device->setOptionChecked(modelOf(QString::fromStdString(m_saneDev.name())),
                                      QString::fromStdString(m_saneDev.current_configuration_name()), true);
}

void MainWindow::on_sane_dev_arrive(QString devName, bool opened)
{
    // A name already listed is not added twice.
    if (!m_presentDevices.contains(devName))
        m_presentDevices << devName;

    // Looked up by model, so that several units of one model share one
    // configuration.
    if (config::find_config(devName, m_devConfigs) < 0) {
        _dev_configs cfg;
        cfg.name = devName.toUtf8().toStdString();
        m_config.load_scanner_configs(devName, &cfg);
        m_devConfigs.push_back(cfg);
        ui->menu_device->update(&m_devConfigs);
        markHeldScheme();
        reportDevice(tr("found device ") + QStringLiteral(": ") + devName, false);
    } else if (opened) {
        // For a known model, opened tells a reconnect from a failed reopen.
        reportDevice(devName + tr(" reconnected"), false);
    } else {
        reportDevice(devName + tr("already connected, but open faild"), true);
    }
    ui->menu_device->connectedDevice(modelOf(devName));

    // An arrival opens a device only while none is online. Example: the held device returns and
    // the driver reopened it, so its handle is reused and set online; otherwise it is closed and
    // opened afresh with the model's current scheme.
    if (!m_saneDev.is_online()) {
        const bool held = m_saneDev.handle() && m_saneDev.name() == devName.toUtf8().toStdString();
        if (held && opened) {
            m_saneDev.set_online(true);
        } else {
            // A held device the driver did not reopen has a stale handle:
            // it is let go and opened afresh.
            if (held)
                m_saneDev.close();
            open_scanner(devName, currentScheme(devName));
        }
    } else if (m_saneDev.name() != devName.toUtf8().toStdString()) {
        // Another scanner came while one is held: the status bar keeps
        // saying which one scans.
        m_statusBar->setDeviceStatusInfo(
            tr("In use: %1; found device: %2").arg(QString::fromStdString(m_saneDev.name()), devName), false);
    }
    refreshScanState();
}

void MainWindow::on_sane_dev_remove(QString devName)
{
    reportDevice(devName + tr(" disconnected"), true);
    // removeAll takes every entry of this name.
    m_presentDevices.removeAll(devName);
    // The model's submenu stays enabled while another unit of it is plugged in.
    const QString model = modelOf(devName);
    if (std::none_of(m_presentDevices.begin(), m_presentDevices.end(),
                     [&model](const QString& present) { return config::device_matches_config(present, model); }))
        ui->menu_device->disconnectedDevice(model);
    // Only the held device is marked offline; a later arrival decides from its handle whether to
    // reuse or reopen it.
    if (m_saneDev.name() == devName.toUtf8().toStdString())
        m_saneDev.set_online(false);
    refreshScanState();
}

void MainWindow::on_sane_dev_error(QString errorInfo)
{
    reportDevice(errorInfo, true);
}

void MainWindow::on_scan_working(QString workingInfo)
{
    m_statusBar->setDeviceStatusInfo(workingInfo, false);
    m_dlgLog->addLog(workingInfo, false, dialog_log::RowScanHeader);
    ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "%s", workingInfo.toUtf8().constData());
}

bool MainWindow::open_scanner(const QString& devName, const _opt_scheme* scheme)
{
    // On success the serial and firmware are read once here and kept for the later open, close and
    // roller reports.
    const bool ok = m_saneDev.open(devName.toUtf8().toStdString());
    QString appliedScheme;
    if (ok) {
        m_devSerial = m_saneDev.query_text(SCAN_IO_GET_SERIAL);
        m_devFirmware = m_saneDev.query_text(SCAN_IO_GET_FIRMWARE);
        if (m_versionDll)
            m_versionDll->PostDeviceOpenInfo(devName.toUtf8().constData(), m_devSerial.toUtf8().constData(), "",
                                         m_devFirmware.toUtf8().constData());
        m_devName = devName;
        reportDevice(tr("open scanner ") + QStringLiteral(" ") + devName + QStringLiteral(" ") + tr("success"), false);

        const QString model = modelOf(devName);
        bool applied = false;
        // A scheme that fails to apply is shown unchecked and the default is checked instead; with
        // no scheme the default is checked.
        if (scheme) {
            applied = m_saneDev.apply_setting(scheme);
            ui->menu_device->setOptionChecked(model, QString::fromStdString(scheme->name), applied);
            if (applied)
                appliedScheme = QString::fromStdString(scheme->name);
        }
        if (!applied)
            ui->menu_device->setOptionChecked(model, QString::fromUtf8(default_scheme_name), true);
        m_statusBar->setDeviceStatusInfo(tr("be ready"), false);
    } else {
        reportDevice(tr("open scanner ") + QStringLiteral(" ") + devName + QStringLiteral(" ") + tr("failed"), true);
    }
    refreshScanState();
    // The tone-curve warning comes after the state refresh, and only for a scheme that applied.
    if (!appliedScheme.isEmpty())
        reportUnusedToneCurve(modelOf(devName), appliedScheme);
    return ok;
}

void MainWindow::on_scanOptions_changed(const QString& device, const QString& option, bool checked_now)
{
    // Unchecking asks first, and a refusal puts the check back. The name reported as closed is the
    // held device's, or the menu's when none is held.
    if (!checked_now) {
        if (!askYesNo(tr("app name"), tr("Are you sure to close ") + device + tr(" ?"))) {
            ui->menu_device->setOptionChecked(device, option, true);
            return;
        }
        const QString closed = m_saneDev.name().empty() ? device : QString::fromStdString(m_saneDev.name());
        m_saneDev.close();
        if (m_versionDll)
            m_versionDll->PostDeviceCloseInfo(closed.toUtf8().constData(), m_devSerial.toUtf8().constData(), "",
                                          m_devFirmware.toUtf8().constData());
        const QString text = tr("close ") + device;
        m_dlgLog->addLog(text, false, dialog_log::RowPlain);
        m_statusBar->setDeviceStatusInfo(text, false);
        refreshScanState();
        return;
    }

    // The menu names the model; the device to open is one of its units. A
    // held unit that was unplugged gives way to another unit plugged in.
    const QString unit = unitToOpen(device);
    // held holds when a unit of this model is held and it is online, or no chosen unit is present
    // to replace it, or the chosen unit is the held one. Otherwise the chosen unit is opened.
    const bool held = holdsUnitOf(device)
                      && (m_saneDev.is_online() || !m_presentDevices.contains(unit)
                          || unit.toUtf8().toStdString() == m_saneDev.name());
    const int idx = config::find_config(device, m_devConfigs);
    // With no configuration for the model, the unit is opened with no scheme unless it is already
    // held.
    if (idx < 0) {
        reportDevice(tr("lost config") + QStringLiteral(": ") + device, true);
        if (!held)
            open_scanner(unit, nullptr);
        return;
    }

    _dev_configs& cfg = m_devConfigs[static_cast<size_t>(idx)];
    const std::string wanted = option.toUtf8().toStdString();
    const _opt_scheme* chosen = nullptr;
    // A match at index k stores k - 1, so both the first scheme and a name not found select -1,
    // the latter with chosen left null.
    cfg.cur_sel = -1;
    for (size_t k = 0; k < cfg.schemes.size(); ++k) {
        if (cfg.schemes[k].name == wanted) {
            chosen = &cfg.schemes[k];
            cfg.cur_sel = static_cast<int32_t>(k) - 1;
            break;
        }
    }
    // The selection is stored before any open or apply, and stored again below only when applying
    // fails.
    storeSchemes(cfg);

    if (!held) {
        if (!open_scanner(unit, chosen))
            ui->menu_device->setOptionChecked(device, option, false);
        return;
    }

    // The scheme is applied to the held device without reopening. A failure falls back to the
    // default scheme in both the menu and the configuration.
    const bool applied = m_saneDev.apply_setting(chosen);
    const QString chosenName = chosen ? QString::fromStdString(chosen->name) : QString();
    QString text = tr("apply setting") + QStringLiteral(" '") + option + QStringLiteral("' ");
    if (applied) {
        text += tr("success");
    } else {
        ui->menu_device->setOptionChecked(device, option, false);
        cfg.cur_sel = -1;
        ui->menu_device->setOptionChecked(device, QString::fromUtf8(default_scheme_name), true);
        text += tr("failed");
    }
    if (!applied)
        storeSchemes(cfg);
    reportDevice(text, !applied);
    refreshScanState();
    if (applied)
        reportUnusedToneCurve(device, chosenName);
}

void MainWindow::reportUnusedToneCurve(const QString& model, const QString& name)
{
    // An empty name means the scheme's curve was used, so nothing is told.
    const std::string file = m_saneDev.unused_tone_curve();
    if (file.empty())
        return;
    // Each model, scheme and curve file is told once per run; the key joins the three with line
    // breaks.
    const QString key = model + QLatin1Char('\n') + name + QLatin1Char('\n') + QString::fromStdString(file);
    if (m_toldToneCurves.contains(key))
        return;
    m_toldToneCurves << key;
    // no_curve means the file was found and read; any other answer means it was missing or
    // unreadable, hence the second warning.
    if (m_saneDev.unused_tone_curve_read() == config::curve_file::no_curve) {
        // It is there and was read: the file itself is at fault, not its place.
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR,
                         "the tone-curve file of scheme \"%s\" holds no usable curve: the custom tone curve stays off",
                         name.toUtf8().constData());
        ZtPrompt::warning(this, tr("Warning"),
                          tr("The tone-curve file of the scheme \"%1\" holds no usable curve and is not used: the "
                             "custom tone curve stays off.")
                              .arg(name),
                          QMessageBox::Ok);
        return;
    }
    ZtPrompt::warning(this, tr("Warning"),
                      tr("The tone curve of the scheme \"%1\" was not found in the settings folder (or cannot "
                         "be read) and is not used: the custom tone curve stays off.")
                          .arg(name),
                      QMessageBox::Ok);
}

bool MainWindow::askYesNo(const QString& title, const QString& text)
{
    return ZtPrompt::confirm(this, title, text);
}

void MainWindow::on_act_about_triggered()
{
    // The handler for the about box's own URL scheme lives only while the box is open and is
    // removed after it closes.
    QDesktopServices::setUrlHandler(QString::fromLatin1(about_info::url_scheme), this, "my_url_handler");
    QString title;
    QString text;
    // The device's about data is read as a 128-byte block.
    about_info::compose(m_saneDev.query_block(SCAN_IO_GET_ABOUT, 128), m_isAdmin, title, text);

    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    // Links go through the box's own rules, never straight to the desktop.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, &box, [](const QString& link) {
            const QUrl url(link);
            if (about_info::may_follow(url))
                ZtDesktop::openUrl(url);
        });
    }
    ZtPrompt::execDialog(&box);
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(about_info::url_scheme));
}

void MainWindow::my_url_handler(const QUrl& url)
{
    // Only a signed-in administrator following the roller-reset link gets the question; other URLs
    // of the scheme do nothing.
    if (!m_isAdmin || !about_info::is_roller_reset(url))
        return;
    if (!askYesNo(tr("confirm the operation"), tr("Are you sure to clear the rollor acount?")))
        return;
    const SANE_Status status = m_saneDev.io_simple(SCAN_IO_CLEAR_ROLLER_COUNT);
    const QString message = status == SANE_STATUS_GOOD
                                ? tr("Roller scanned count has been set to 0.")
                                      + tr("Please re-enter the Abount screen to obtain the latest value")
                                : tr("Roller scanned count reset failed.");
    ZtPrompt::information(this, tr("hint"), message, QMessageBox::Ok);
}

void MainWindow::on_act_clearRoller_triggered()
{
    // The sign-in is checked here too, and the clear is reported to the version binding only after
    // it succeeded.
    if (!m_isAdmin)
        return;
    if (!askYesNo(tr("confirm operation"), tr("are you sure to clear the roller count?")))
        return;
    if (m_saneDev.io_simple(SCAN_IO_CLEAR_ROLLER_COUNT) != SANE_STATUS_GOOD) {
        ZtPrompt::information(this, tr("hint"), tr("Roller scanned count reset failed."), QMessageBox::Ok);
        return;
    }
    ZtPrompt::information(this, tr("hint"), tr("Roller scanned count has been set to 0."), QMessageBox::Ok);
    if (m_versionDll)
        m_versionDll->PostDeviceClearRollerInfo(m_devName.toUtf8().constData(), m_devSerial.toUtf8().constData(), "",
                                            m_devFirmware.toUtf8().constData());
}

void MainWindow::on_act_help_triggered()
{
    // A manual that cannot be opened gives one warning.
    if (!ZtDesktop::openLocalFile(manualPath(), this))
        ZtPrompt::warning(this, tr("Error"), tr("Document missing! It would be deleted or renamed."), QMessageBox::Ok);
}

void MainWindow::on_act_device_log_triggered()
{
    // Kind 0 is the device log and 1 the driver log; both are passed through to log_path.
    openDeviceLog(0);
}

void MainWindow::on_act_driver_log_triggered()
{
    openDeviceLog(1);
}

void MainWindow::openDeviceLog(unsigned kind)
{
    // An administrator command: the sign-in is checked here, not only by the
    // menu entry's state.
    if (!m_isAdmin)
        return;
    QString path;
    const SANE_Status status = m_saneDev.log_path(kind, path);
    if (status == SANE_STATUS_GOOD) {
        // Only an existing regular file is handed to the desktop; an empty
        // path does nothing.
        if (!path.isEmpty() && !ZtDesktop::openLocalFile(path, this))
            ZtDesktop::reportMissing(this, path);
        return;
    }
    // An unsupported request and other failures get different texts.
    ZtPrompt::information(this, windowTitle(),
                          status == SANE_STATUS_UNSUPPORTED ? tr("The device does not support this operation")
                                                            : tr("IO error"),
                          QMessageBox::Ok);
}
