// The road of a scan through the main window: the scan commands and their
// checks, every page the driver delivers (page cache and list, or batch files
// by a profile, stored in MainWindow_batch.cpp), the end and the stop of a
// scan, and the decisions on pages that came with an abnormal status.
#include "MainWindow.h"

#include "Dialog_AquireInto.h"
#include "Dialog_ClrCache.h"
#include "Dialog_ExportImageFile.h"
#include "Dialog_InsertIndex.h"
#include "Dialog_WriteSettings.h"
#include "VersionDll.h"
#include "Widget_StatusBar.h"
#include "ZtImgFmt.h"
#include "ZtImgProc.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtPrompt.h"
#include "ZtUIGlobal.h"
#include "dialog_log.h"
#include "dialog_wrong_img.h"
#include "ui_mainwindow.h"

#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Pixels of the pages on the page road at most; a page larger than this
// still passes alone.
constexpr qint64 kRoadByteBudget = 320LL * 1024 * 1024;

// Shortest time between two pages shown in the view during a scan.
constexpr int kRoadViewIntervalMs = 250;

// Free space a scan needs on the target volume before it starts.
constexpr qint64 kMinFreeBytes = 64LL * 1024 * 1024;

// The driver's title of the resolution option.
const char kResolutionTitle[] = "分辨率";

// Whether `root` (a normalised mount point) contains `path`: equal, or a
// prefix ending at a separator.
bool rootHolds(const QString& root, const QString& path)
{
    if (root.isEmpty() || !path.startsWith(root, Qt::CaseSensitive))
        return false;
    return path.size() == root.size() || root.endsWith(QLatin1Char('/')) || path.at(root.size()) == QLatin1Char('/');
}

} // namespace

// ---------------------------------------------------------------- set-up

void MainWindow::initScanning()
{
    initRoad();
    connect(m_dlgLog, &dialog_log::stopScan, this, &MainWindow::on_stopScan);
    connect(m_dlgLog, &dialog_log::continueScan, this, &MainWindow::on_continueScan);
}

// ---------------------------------------------------------------- commands

void MainWindow::on_act_acquire_triggered()
{
    runScanCommand(ScanCommand::Scan);
}

void MainWindow::on_act_acquireSingle_triggered()
{
    runScanCommand(ScanCommand::Single);
}

void MainWindow::on_act_acquireInto_triggered()
{
    runScanCommand(ScanCommand::Into);
}

void MainWindow::on_act_insertFromScanner_triggered()
{
    runScanCommand(ScanCommand::Insert);
}

void MainWindow::on_continueScan()
{
    runScanCommand(ScanCommand::Continue);
}

void MainWindow::runScanCommand(ScanCommand command)
{
    const bool continued = command == ScanCommand::Continue;
    QWidget* parent = continued ? static_cast<QWidget*>(m_dlgLog) : this;

    if (!isLimitAccessFolder())
        return;
    // A wake-up wait, or a wait for the road, runs a nested event loop: no
    // second start inside it. Nor while the export counts the pages it is
    // about to write (as no export starts during a scan): the scan log's
    // continue button stays clickable meanwhile.
    if (m_isWakingUp || m_settleLoop || (m_busy & BusyExportCount) || !m_saneDev.handle() ||
        !m_saneDev.is_online() || m_isScanning)
        return;
    if (continued && (m_scanTarget == 0 || !startSpaceCheck(m_dlgLog)))
        return;

    if (command == ScanCommand::Scan || command == ScanCommand::Single || command == ScanCommand::Into) {
        int count = 0;
        m_thumb->getItemCount(&count);
        if (count > 0 && startScanMessageBox(this) == 0)
            return;
    }

    // What the scan is to do is settled first; it replaces the storing state
    // of the scan before only once the road is idle (below).
    bool single = m_isSingleScan;
    int target = m_scanTarget;
    int insertIndex = m_insertIndex;
    int insertType = -1; // where inserted pages go, placed with the road idle
    bool newBatch = false;
    AquireIntoSaveParam batch;
    switch (command) {
    case ScanCommand::Into: {
        Dialog_AquireInto dlg(this);
        if (ZtPrompt::execDialog(&dlg) != QDialog::Accepted)
            return;
        single = false;
        target = 2;
        newBatch = true;
        batch = dlg.getSaveParam();
        // Files and dated folders go inside the folder, whatever was typed.
        if (!batch.m_savePath.isEmpty() && !batch.m_savePath.endsWith(QLatin1Char('/')))
            batch.m_savePath += QLatin1Char('/');
        if (batch.m_isUseSubfolderByTime) {
            batch.m_savePath = getStdFileName(batch.m_savePath +
                                              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                              QStringLiteral("/"));
        }
        // An empty target would put the pages into the working folder.
        if (batch.m_savePath.isEmpty()) {
            reportBadBatchFolder();
            return;
        }
        break;
    }
    case ScanCommand::Insert: {
        Dialog_InsertIndex dlg(this);
        if (ZtPrompt::execDialog(&dlg) != QDialog::Accepted)
            return;
        single = false;
        target = 1;
        insertType = dlg.m_insertType;
        break;
    }
    case ScanCommand::Scan:
    case ScanCommand::Single:
        single = command == ScanCommand::Single;
        target = 1;
        insertIndex = -1;
        break;
    case ScanCommand::Continue:
        break;
    }

    // The store workers read the scan's settings, counters and open batch
    // file until its last page is stored: they are replaced only with the
    // road idle. Pages of a stopped scan still being stored are waited for,
    // with the window answering meanwhile.
    switch (settleRoad()) {
    case RoadSettle::Idle:
        break;
    case RoadSettle::Closed: // the window closed during the wait
        return;
    case RoadSettle::Busy:
        reportStartFailed(tr("pages of the previous scan are still being stored, please try again later"));
        m_dlgLog->updateStatus(m_saneDev.is_online() && m_scanTarget != 0, m_isScanning);
        m_dlgLog->show();
        return;
    }
    // The wait's event loop may have seen the device leave or a scan begin.
    if (!m_saneDev.handle() || !m_saneDev.is_online() || m_isScanning)
        return;
    if (m_finishBatchWhenIdle) {
        m_finishBatchWhenIdle = false;
        finishBatchFile();
    }
    // The list is complete only now: the pages of the scan before may have
    // been listed during the wait.
    if (command == ScanCommand::Insert)
        insertIndex = insertIndexFor(insertType);
    m_isSingleScan = single;
    m_scanTarget = target;
    m_insertIndex = insertIndex;
    if (newBatch) {
        m_aquireIntoParam = batch;
        m_batchNewFolder = true;
        m_batchFolderIndex = 0;
        m_batchPageCount = 0;
        m_scanFilePages.clear();
    }

    if (!continued && !startSpaceCheck(this)) {
        m_dlgLog->updateStatus(m_saneDev.is_online() && m_scanTarget != 0, m_isScanning);
        return;
    }

    // The scan's pages take the edited page's place in the view: "do not
    // save" drops the edit, and the page is shown from disk until they come.
    // A cancelled question, or a save the user chose that did not happen,
    // starts no scan.
    if (!startSaveMessageBox(parent)) {
        m_dlgLog->updateStatus(m_saneDev.is_online() && m_scanTarget != 0, m_isScanning);
        return;
    }
    m_dpi = getDpi();
    prepareRoadForScan();
    m_editKeptForScan.clear(); // a new scan asks about an edit anew

    // A dialog's nested event loop may have seen the device leave.
    SANE_Handle handle = m_saneDev.handle();
    SANE_Status status = SANE_STATUS_INVAL;
    if (handle) {
        status = m_isSingleScan ? sane_kvsane_io_control(handle, SCAN_IO_START_SINGLE, nullptr, nullptr)
                                : sane_kvsane_start(handle);
    }

    if (status == SANE_STATUS_GOOD) {
        m_isScanning = true;
        m_thumb->setAcceptDrops(false);
        m_dlgLog->updateStatus(m_saneDev.is_online() && m_scanTarget != 0, true);
        updateActionStatus();
    } else {
        if (!continued)
            m_dlgLog->updateStatus(m_saneDev.is_online() && m_scanTarget != 0, m_isScanning);
        reportStartFailed(QString::fromUtf8(sane_kvsane_err_desc(status)));
        if (static_cast<unsigned>(status) == SCAN_STATUS_SLEEPING)
            waitForWakeUp();
    }
    m_dlgLog->show();
}

int MainWindow::insertIndexFor(int insertType)
{
    int count = 0;
    m_thumb->getItemCount(&count);
    switch (insertType) {
    case 0:
        return 0;
    case 1:
        return m_currIndex == -1 ? -1 : m_currIndex;
    case 2:
        return m_currIndex == -1 ? -1 : m_currIndex + 1;
    case 3:
        return count;
    default:
        return -1;
    }
}

void MainWindow::reportStartFailed(const QString& reason)
{
    const QString failed = tr("start failed");
    m_statusBar->setDeviceStatusInfo(failed, true);
    m_dlgLog->addLog(failed + QStringLiteral("(") + reason + QStringLiteral(")"), true, dialog_log::RowPlain);
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "%s", (failed + QStringLiteral(": ") + reason).toUtf8().constData());
}

void MainWindow::waitForWakeUp()
{
    m_isWakingUp = true;
    updateActionStatus(); // with the wait flagged, this leaves the scan commands off
    m_dlgLog->updateStatus(false, false);
    m_dlgLog->show();

    // The window stays responsive: driver events, repaints and other
    // commands are handled while the device wakes up.
    QEventLoop wait;
    QTimer::singleShot(m_wakeUpMs, &wait, &QEventLoop::quit);
    wait.exec();

    m_isWakingUp = false;
    updateActionStatus();
    const QString woken = tr("already waked up device");
    m_dlgLog->addLog(woken, false, dialog_log::RowPlain);
    m_statusBar->setDeviceStatusInfo(woken, false);
    m_dlgLog->updateStatus(true, false);
}

void MainWindow::applyWakeUpLock()
{
    if (!m_isWakingUp && !m_settleLoop)
        return;
    for (QAction* action : {ui->act_acquire, ui->act_acquireSingle, ui->act_acquireInto, ui->act_insertFromScanner,
                            ui->act_scannerSettings})
        action->setEnabled(false);
    ui->menu_scan->setEnabled(false);
}

bool MainWindow::isLimitAccessFolder()
{
    char documents[512] = {0};
    char process[512] = {0};
    ZtBase_GetDocumentsPath(documents, sizeof(documents));
    ZtBase_GetProcessName(process, sizeof(process));
    const QString folder = QString::fromUtf8(documents) + QString::fromUtf8(process);
    ZtBase_CreateDir(getStdString(folder).c_str());

    char uuid[512] = {0};
    ZtBase_GetUuid(uuid, sizeof(uuid));
    const std::string probe = getStdString(folder + QStringLiteral("/") + QString::fromUtf8(uuid));
    if (ZtBase_CreateDir(probe.c_str()) == 0) {
        ZtBase_DeleteDir(probe.c_str());
        return true;
    }

    const QString text = tr("folder limit");
    ZtPrompt::critical(this, tr("error"), text, QMessageBox::Ok);
    m_dlgLog->addLog(text, true, dialog_log::RowPlain);
    m_statusBar->setDeviceStatusInfo(text, true);
    return false;
}

int MainWindow::startScanMessageBox(QWidget* parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(tr("Question"));
    box.setText(tr("Already exist images in image list.\nDo you want to clear?"));
    QPushButton* clear = box.addButton(tr("Clear, then start scan"), QMessageBox::ActionRole);
    QPushButton* keep = box.addButton(tr("Do NOT clear, then start scan"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    ZtPrompt::execDialog(&box);
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == clear) {
        // The user asked to clear: no second question. A save of the edited
        // page that the user chose and that did not happen keeps the pages,
        // and no scan starts.
        if (!closeAllPages())
            return 0;
        return 1;
    }
    if (clicked == keep)
        return 2;
    return 0;
}

qint64 MainWindow::bytesAvailableFor(const QString& path, const QList<QPair<QString, qint64>>& volumes)
{
    // The folder may not exist yet (a dated batch folder is made by the first
    // page): its nearest existing parent lies on the same volume. Links are
    // resolved, so the volume is the one the files really land on.
    QString existing = QDir::cleanPath(path);
    while (!existing.isEmpty() && !QFileInfo(existing).exists()) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? existing : canonical;

    qint64 bytes = -1;
    int longest = -1;
    for (const auto& volume : volumes) {
        if (volume.first.size() > longest && rootHolds(volume.first, folder)) {
            longest = volume.first.size();
            bytes = volume.second;
        }
    }
    return bytes;
}

qint64 MainWindow::bytesAvailableFor(const QString& path)
{
    QList<QPair<QString, qint64>> volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid())
            volumes.append(qMakePair(getStdFileName(volume.rootPath()), volume.bytesAvailable()));
    }
    return bytesAvailableFor(path, volumes);
}

bool MainWindow::hasRoomFor(qint64 bytesAvailable)
{
    return bytesAvailable >= kMinFreeBytes;
}

bool MainWindow::startSpaceCheck(QWidget* parent)
{
    const QString target = m_scanTarget == 2 ? m_aquireIntoParam.m_savePath : Dialog_ClrCache::getCachePath();
    if (hasRoomFor(bytesAvailableFor(target)))
        return true;

    QMessageBox box(QMessageBox::Information, tr("Information"), tr("Insufficient disk space"), QMessageBox::Yes,
                    parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Yes)->setText(tr("yes"));
    ZtPrompt::execDialog(&box);
    return false;
}

bool MainWindow::judgeDiskSpace(QString path)
{
    if (hasRoomFor(bytesAvailableFor(path)))
        return true;
    ZtPrompt::warning(this, tr("warning"),
                      tr("the disk space in the current path is unsufficient, please select a new path or clear the "
                         "disk space in time."),
                      QMessageBox::Ok);
    return false;
}

bool MainWindow::startSaveMessageBox(QWidget* parent, DeclinedSave declined)
{
    ZtImage image = nullptr;
    m_view->getImage(&image);
    if (!image || !m_isModified || m_currIndex == -1)
        return true;

    // Escape and closing the box answer neither button: the command that
    // asked is cancelled and the edit stays.
    const std::unique_ptr<QMessageBox> box =
        ZtPrompt::makeCancellableQuestion(parent, tr("Question"), tr("modified, save it?"),
                                          QMessageBox::Yes | QMessageBox::No);
    // (A page of a longer file is saved as another file.)
    box->button(QMessageBox::Yes)->setText(savesInPlace() ? tr("yes") : tr("save as"));
    box->button(QMessageBox::No)->setText(tr("do not save"));
    const int result = ZtPrompt::execDialog(box.get());
    const int answer = box->clickedButton() ? int(box->standardButton(box->clickedButton())) : result;
    if (answer == QMessageBox::Yes) {
        // A save that did not happen (cancelled, refused, failed) leaves the
        // page marked edited.
        return saveEdit() != EditSave::NotSaved;
    }
    if (answer != QMessageBox::No)
        return false;
    // "Do not save" declines this save only: whether the edit goes with it
    // is the command's to say.
    if (declined == DeclinedSave::DropsEdit)
        dropEdit();
    return true;
}

int MainWindow::getDpi()
{
    SANE_Handle handle = m_saneDev.handle();
    SANE_Int count = 0;
    if (handle)
        sane_kvsane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
    int dpi = 200;
    for (SANE_Int option = 1; option < count; ++option) {
        const SANE_Option_Descriptor* descriptor = sane_kvsane_get_option_descriptor(handle, option);
        if (!descriptor || descriptor->type != SANE_TYPE_INT)
            continue;
        // An option may hold several words: read through a buffer of its size.
        std::vector<SANE_Word> value(std::max<size_t>(1, size_t(descriptor->size) / sizeof(SANE_Word) + 1), 0);
        sane_kvsane_control_option(handle, option, SANE_ACTION_GET_VALUE, value.data(), nullptr);
        if (descriptor->title && std::strcmp(descriptor->title, kResolutionTitle) == 0)
            dpi = value[0];
    }
    return dpi;
}

// ---------------------------------------------------------------- the page road

void MainWindow::initRoad()
{
    // A few pages in flight keep every worker busy while the GUI thread
    // lists; more would only hold memory (an A4 300-dpi colour page is 26 MB,
    // at 600 dpi 104 MB).
    const int workers = std::max(2, std::min(4, QThread::idealThreadCount() / 2));
    m_road = new ZtPageRoad(workers + 4, kRoadByteBudget, workers, this);
    m_road->setStore([this](ZtImage page, ZtRoadItem& item) { storeOnRoad(page, item); }, false);
    m_road->setThumbnailSize(m_thumb->itemSize());
    m_cacheFolder = Dialog_ClrCache::getCachePath();
    connect(m_road, &ZtPageRoad::ready, this, &MainWindow::on_roadReady, Qt::QueuedConnection);
    connect(m_road, &ZtPageRoad::stopped, this, &MainWindow::stopScanAtFailedPage, Qt::QueuedConnection);

    m_roadViewTimer = new QTimer(this);
    m_roadViewTimer->setSingleShot(true);
    m_roadViewTimer->setInterval(kRoadViewIntervalMs);
    connect(m_roadViewTimer, &QTimer::timeout, this, &MainWindow::showDeferredRoadPage);
}

void MainWindow::prepareRoadForScan()
{
    // What the store workers read during the scan is settled before it
    // starts. Batch files are numbered in scan order: one page at a time.
    m_road->setOrdered(m_scanTarget == 2);
    m_road->setThumbnailSize(m_thumb->itemSize());
    m_road->startRun();
    m_scanStopText.clear();
    m_scanStopBox.clear();
    m_pagesNotStored.clear();
    m_scanStopPage = 0;
    m_scanStopFailure = ZtSaveFailure();
    m_cacheFolder = Dialog_ClrCache::getCachePath();
    // The cached file is the only copy of a scanned page: never below the
    // image library's default quality, whatever low quality exports use; a
    // higher save quality raises it.
    m_cacheJpegQuality = std::max(int(ZT_IMGFMT_DEFAULT_JPEG_QUALITY), Dialog_WriteSettings::storedJpegQuality());
}

void MainWindow::storeOnRoad(ZtImage page, ZtRoadItem& item)
{
    ZtBase_SetImageDpi(page, uint32_t(m_dpi), uint32_t(m_dpi));
    if (m_scanTarget == 1)
        storeListPage(page, item);
    else if (m_scanTarget == 2)
        storeBatchPage(page, item);
    // Any other target stores nothing; the page still counts.
}

QString MainWindow::getCacheFileName(ZtImage img, const QString& folder)
{
    ZtImageInfo info = {};
    if (!img || ZtBase_GetImageInfo(img, &info) != 0)
        return QString();
    char uuid[256] = {0};
    ZtBase_GetUuid(uuid, sizeof(uuid));
    const QString suffix = info.type == ZT_IMAGE_TYPE_BW ? QStringLiteral(".bmp") : QStringLiteral(".jpg");
    return getStdFileName(folder + QString::fromUtf8(uuid) + suffix);
}

void MainWindow::storeListPage(ZtImage img, ZtRoadItem& item)
{
    // A page that is not in the cache is no scanned page the user has.
    const QString folder = m_cacheFolder.isEmpty() ? Dialog_ClrCache::getCachePath() : m_cacheFolder;
    if (!Dialog_ClrCache::makeCacheFolder(folder)) {
        item.storeFailed(ZtSaveFailure::ofFolder(folder));
        return;
    }
    const QString name = getCacheFileName(img, folder);
    // At the save options' quality when that is not below the library's
    // default, so that a PDF or OFD export at it keeps the JPEG files as
    // they are instead of coding every page a second time.
    const ZtImgFmtSaveInfo info = Dialog_ExportImageFile::makeSaveInfo(img, m_cacheJpegQuality, 1, 1, 80);
    const ZtSaveFailure failure = ZtSaveFailure::attempt(name, [&] {
        const ZtResult written = ZtImgFmt_SaveImage(img, 0, &info, getStdString(name).c_str());
        if (written != ZT_RESULT_OK)
            return written;
        return Dialog_ClrCache::makeCachedPagePrivate(name) ? ZT_RESULT_OK : ZT_RESULT_IO;
    });
    if (failure.failed()) {
        item.storeFailed(failure);
        return;
    }
    item.route = ZtRoadItem::ListPage;
    item.pageFile = name;
}

void MainWindow::on_roadReady()
{
    if (!m_road)
        return;
    // Listing a page can open a question (an edited page to save, a saved
    // one to confirm) whose event loop delivers ready() again. Taking pages
    // there would list them before the ones still being handled here: the
    // call in progress takes them instead, until the road has none ready.
    if (m_takingFromRoad)
        return;
    m_takingFromRoad = true;
    for (;;) {
        std::vector<ZtRoadItem> items = m_road->takeReady();
        if (items.empty())
            break;
        for (ZtRoadItem& item : items)
            receiveFromRoad(item);
        flushRoadRun();
    }
    m_takingFromRoad = false;
    // A stop that found pages still on their way finishes the batch file
    // once the last of them has been stored.
    if (m_finishBatchWhenIdle && m_road->pending() == 0) {
        m_finishBatchWhenIdle = false;
        finishBatchFile();
    }
    // A start waiting for the road goes ahead.
    if (m_settleLoop && m_road->pending() == 0)
        m_settleLoop->quit();
    // The box of a stop comes after the pages taken with it are listed;
    // while it is open, the road goes on delivering.
    if (!m_scanStopBox.isEmpty()) {
        const QString text = m_scanStopBox;
        m_scanStopBox.clear();
        ZtPrompt::warning(this, tr("Warning"), text, QMessageBox::Ok);
    }
}

void MainWindow::receiveFromRoad(ZtRoadItem& item)
{
    switch (item.kind) {
    case ZtRoadItem::Working:
        flushRoadRun();
        emit scan_working(item.text);
        return;
    case ZtRoadItem::Finished:
        flushRoadRun();
        showDeferredRoadPage();
        emit scan_finish(item.text, item.status);
        return;
    case ZtRoadItem::DeviceError:
        flushRoadRun();
        emit sane_dev_error(item.text);
        return;
    case ZtRoadItem::DeviceArrived:
        flushRoadRun();
        emit sane_dev_arrive(item.text, item.status == 1);
        return;
    case ZtRoadItem::DeviceRemoved:
        flushRoadRun();
        emit sane_dev_remove(item.text);
        return;
    case ZtRoadItem::Page:
        break;
    }

    // Cache pages are stored side by side: one stored after the page that
    // stopped the scan would take that page's place in the list. It is not
    // listed (its file goes) and is named with the pages to feed again.
    if (m_scanStopPage > 0 && item.route == ZtRoadItem::ListPage && !item.stopsScan) {
        QFile::remove(item.pageFile);
        m_pagesNotStored.push_back(item.number);
        return;
    }
    if (item.route == ZtRoadItem::ListPage) {
        if (item.status != 0) {
            // Decision dialogs take the index the page would have now.
            flushRoadRun();
            int index = m_insertIndex;
            if (index == -1)
                m_thumb->getItemCount(&index);
            auto* dlg = new dialog_wrong_img(this, item.pageFile, index, item.status);
            connect(dlg, &dialog_wrong_img::handle_wrong_img, this, &MainWindow::on_wrong_image_decide,
                    Qt::DirectConnection);
            m_wrongImgDialogs.push_back(dlg);
            dlg->show();
        } else {
            addToRoadRun(item.pageFile, m_insertIndex == -1, &item);
        }
    } else if (item.route == ZtRoadItem::BatchFiles) {
        for (const QString& name : item.listFiles)
            addToRoadRun(name, true, name == item.pageFile ? &item : nullptr);
    }
    if (!item.saveFailures.empty()) {
        flushRoadRun();
        // The page's own failure, last, stops the scan; any before it (the
        // previous multi-page file not finished) is told as a failed save.
        const size_t saves = item.saveFailures.size() - (item.stopsScan ? 1 : 0);
        for (size_t i = 0; i < saves; ++i)
            reportSaveFailed(item.saveFailures[i]);
        if (item.stopsScan) {
            const ZtSaveFailure& failure = item.saveFailures.back();
            reportScanStop(failure.page > 0 ? failure.page : item.number, failure);
        }
    }
    if (item.notStored)
        m_pagesNotStored.push_back(item.number);
    if (item.counted) {
        ++m_scanPageCount;
        if (item.status == 0)
            m_dlgLog->image_received_from_scanner();
    }
}

void MainWindow::addToRoadRun(const QString& name, bool append, ZtRoadItem* page)
{
    if (!m_roadRun.names.isEmpty() && m_roadRun.append != append)
        flushRoadRun();
    m_roadRun.append = append;
    m_roadRun.names << name;
    if (!page)
        return;
    if (!page->thumbnail.isNull())
        m_thumb->provideThumbnail(name, page->thumbnail, page->width, page->height, page->thumbnailSize);
    if (page->view.isValid()) {
        m_roadRun.viewFile = name;
        m_roadRun.view = std::move(page->view);
    } else {
        m_roadRun.viewFile.clear();
        m_roadRun.view = ZtImgView::Prepared();
    }
}

void MainWindow::flushRoadRun()
{
    if (m_roadRun.names.isEmpty())
        return;
    RoadRun run = std::move(m_roadRun);
    m_roadRun = RoadRun();
    // The list makes its newest page current; showCurrentPage takes the
    // view copy made on the road instead of decoding the file again.
    m_roadViewFile = run.viewFile.isEmpty() ? QString() : getStdFileName(run.viewFile);
    m_roadView = std::move(run.view);
    const bool listing = m_listingScanPages;
    m_listingScanPages = true;
    if (run.append) {
        m_thumb->addItems(run.names);
    } else {
        // The position moves on before the list changes: whatever runs while
        // the pages are listed (a question's event loop) sees where the
        // next pages go.
        const int at = m_insertIndex;
        m_insertIndex += run.names.size();
        m_thumb->insertItems(run.names, at, false);
    }
    m_listingScanPages = listing;
    // Listed together, the run's pages would all be selected: the newest
    // alone is, as when pages come one by one.
    int current = -1;
    if (run.names.size() > 1 && m_thumb->getCurrItem(&current) == 0 && current >= 0)
        m_thumb->setCurrItem(current);
    m_roadViewFile.clear();
    m_roadView = ZtImgView::Prepared();
}

bool MainWindow::showRoadPage()
{
    if (m_roadViewFile.isEmpty() || m_currFilePath != m_roadViewFile || m_multiIndex != 0 || !m_roadView.isValid())
        return false;
    ZtImgView::Prepared page = std::move(m_roadView);
    m_roadView = ZtImgView::Prepared();
    m_roadViewFile.clear();
    m_isModified = false;
    if (m_roadViewTimer->isActive()) {
        // Shown when the interval is over, if it is still the current page.
        // Meanwhile the view holds no page: the picture of the page before
        // stays, but nothing may turn, edit or save it in this page's place.
        m_roadDeferredFile = m_currFilePath;
        m_roadDeferred = std::move(page);
        m_view->detachImage();
        return true;
    }
    m_roadDeferred = ZtImgView::Prepared();
    m_roadDeferredFile.clear();
    m_view->takePrepared(std::move(page));
    m_roadViewTimer->start();
    return true;
}

void MainWindow::showDeferredRoadPage()
{
    m_roadViewTimer->stop();
    ZtImgView::Prepared page = std::move(m_roadDeferred);
    m_roadDeferred = ZtImgView::Prepared();
    const bool current = !m_roadDeferredFile.isEmpty() && m_roadDeferredFile == m_currFilePath && m_multiIndex == 0;
    m_roadDeferredFile.clear();
    if (!current || !page.isValid())
        return;
    m_view->takePrepared(std::move(page));
    updateStatusBarPixelInfo();
    updateActionStatus();
    m_roadViewTimer->start();
}

int MainWindow::saveImage(ZtImage img, const ZtImgFmtSaveInfo* info, bool ocr, const char* fileName)
{
    return pageWriter()(img, info, ocr, fileName);
}

MainWindow::PageWriter MainWindow::pageWriter()
{
    struct Manager {
        ZtOCRMgr handle = nullptr;
        ~Manager() { ZtImgProc_DestroyOCRMgr(handle); }
    };
    auto manager = std::make_shared<Manager>();
    return [manager](ZtImage img, const ZtImgFmtSaveInfo* info, bool ocr, const char* fileName) -> int {
        // Recognition writes only text and searchable PDF files; a page going
        // to any other name is written as an image.
        const QString suffix = fileName ? QFileInfo(QString::fromUtf8(fileName)).suffix().toLower() : QString();
        if (!ocr || (suffix != QLatin1String("txt") && suffix != QLatin1String("pdf")))
            return ZtImgFmt_SaveImage(img, 0, info, fileName);
        if (!manager->handle)
            ZtImgProc_CreateOCRMgr(&manager->handle);
        if (!manager->handle)
            return 1;
        return ZtImgProc_ImageOCRToFile(manager->handle, img, 0, fileName);
    };
}

// ---------------------------------------------------------------- end, stop

void MainWindow::on_scan_finish(QString finishInfo, int err)
{
    if (m_versionDll) {
        const std::string name = getStdString(m_devName);
        const std::string serial = getStdString(m_devSerial);
        const std::string firmware = getStdString(m_devFirmware);
        m_versionDll->PostDeviceScanCountInfo(name.c_str(), serial.c_str(), "", firmware.c_str(), m_scanPageCount);
    }
    m_scanPageCount = 0;
    m_isScanning = false;
    // The scan's pages are all off the road: its spare buffers are not needed
    // until the next scan.
    m_road->releaseSpareBuffers();
    m_thumb->setAcceptDrops(true);
    m_dlgLog->updateStatus(m_saneDev.is_online() && m_scanTarget != 0, false);
    updateActionStatus();
    if (m_scanStopPage > 0) {
        tellScanStop(finishInfo, err);
        return;
    }
    m_statusBar->setDeviceStatusInfo(finishInfo, err != 0);
    m_dlgLog->addLog(finishInfo, err != 0, dialog_log::RowScanEnd);
    ZtBase_WriteInfo(err == 0 ? ZT_LOG_LEVEL_INFO : ZT_LOG_LEVEL_ERROR, "%s", finishInfo.toUtf8().constData());
}

void MainWindow::on_stopScan()
{
    m_dlgLog->updateStatus(m_saneDev.is_online(), m_isScanning);
    if (m_isScanning) {
        if (m_saneDev.is_online() && m_saneDev.handle())
            sane_kvsane_cancel(m_saneDev.handle());
        return;
    }
    // The open batch file belongs to the store workers while pages are on
    // the road; it is finished after the last of them: now when the road is
    // idle, else by on_roadReady as they come off it. Nothing waits here.
    on_roadReady();
    if (m_road->pending() > 0) {
        m_finishBatchWhenIdle = true;
        return;
    }
    finishBatchFile();
}

MainWindow::RoadSettle MainWindow::settleRoad()
{
    on_roadReady();
    if (m_road->pending() == 0)
        return RoadSettle::Idle;
    if (m_road->isShut())
        return RoadSettle::Closed;

    // The pages come off the road through on_roadReady while this loop
    // runs; the last of them ends the wait. No second start or settings
    // dialog begins meanwhile (the scan commands are off).
    QEventLoop wait;
    m_settleLoop = &wait;
    updateActionStatus();
    QTimer::singleShot(m_startWaitMs, &wait, &QEventLoop::quit);
    wait.exec();
    m_settleLoop = nullptr;
    updateActionStatus();

    if (m_road->isShut())
        return RoadSettle::Closed;
    on_roadReady();
    return m_road->pending() == 0 ? RoadSettle::Idle : RoadSettle::Busy;
}

// ---------------------------------------------------------------- abnormal pages

void MainWindow::on_wrong_image_decide(dialog_wrong_img* dlg, bool save)
{
    const auto found = std::find(m_wrongImgDialogs.begin(), m_wrongImgDialogs.end(), dlg);
    const bool listed = found != m_wrongImgDialogs.end();
    const size_t place = listed ? size_t(found - m_wrongImgDialogs.begin()) : 0;
    if (listed)
        m_wrongImgDialogs.erase(found);

    if (!save) {
        QFile::remove(dlg->image_file());
    } else {
        if (listed) {
            for (size_t i = place; i < m_wrongImgDialogs.size(); ++i)
                m_wrongImgDialogs[i]->increase_index();
        }
        // Listing the page can ask a question (an edited page to save):
        // pages that arrive while it is open wait on the road and follow the
        // kept page.
        if (m_insertIndex != -1)
            ++m_insertIndex;
        const bool taking = m_takingFromRoad;
        const bool listing = m_listingScanPages;
        m_takingFromRoad = true;
        m_listingScanPages = true;
        m_thumb->insertItem(dlg->image_file(), dlg->index());
        m_listingScanPages = listing;
        m_takingFromRoad = taking;
        m_dlgLog->image_received_from_scanner();
        if (!taking)
            on_roadReady();
    }
    dlg->deleteLater();
}

void MainWindow::dropWrongImages()
{
    std::vector<dialog_wrong_img*> pending;
    pending.swap(m_wrongImgDialogs);
    for (dialog_wrong_img* dlg : pending) {
        dlg->disconnect(this);
        dlg->hide();
        QFile::remove(dlg->image_file());
        delete dlg;
    }
}

void MainWindow::on_act_closeAll_triggered()
{
    if (m_isScanning)
        return;
    // Scanned pages exist nowhere else (their cache files go with the
    // window), an edit only in the view: the window's closing question
    // first, and anything but yes keeps every page and the edit.
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count > 0 && hasUnsavedPictures() && !askDropUnsaved())
        return;
    closeAllPages();
}

bool MainWindow::closeAllPages()
{
    if (m_isScanning)
        return false;
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count == 0) {
        m_autoSaveCount = 0;
        m_autoSavePath.clear();
        return true;
    }
    // The offered save of a cached page asks for a new target, as the list
    // starts again; the remembered one comes back when nothing is closed.
    const QString savePath = m_autoSavePath;
    const int saveCount = m_autoSaveCount;
    m_autoSaveCount = 0;
    m_autoSavePath.clear();
    if (!startSaveMessageBox(this)) {
        m_autoSavePath = savePath;
        m_autoSaveCount = saveCount;
        return false;
    }
    dropWrongImages();
    m_thumb->removeAllItems(ZtImgThumb::ThumbRemoveFlag_KeepFile);
    updateActionStatus();
    return true;
}
