// The main window's page list commands (open, insert, close, navigation, the
// page box, Move To, Open Page, book sort, grid, drops, context menu); the
// commands that write pages are in MainWindow_save.cpp.
#include "MainWindow.h"

#include "Dialog_ClrCache.h"
#include "Dialog_Export.h"
#include "Dialog_ExportImageFile.h"
#include "Dialog_MoveTo.h"
#include "Dialog_OpenImageIndex.h"
#include "Dialog_SaveAs.h"
#include "Widget_StatusBar.h"
#include "ZtBase.h"
#include "ZtImgFmt.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtStartFolder.h"
#include "ZtLineEdit.h"
#include "ZtOffGuiThread.h"
#include "ZtPrompt.h"
#include "ZtUIGlobal.h"
#include "dialog_log.h"
#include "ui_mainwindow.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <string>

namespace {

const char kImageFilter[] = "(*.jpg *.jpeg *.png *.bmp *.pdf *.tif *.tiff *.ofd *.gif)";

} // namespace

void MainWindow::setupPageCommands()
{
    connect(m_thumb, &ZtImgThumb::currItemChanged, this, &MainWindow::on_currItemChanged);
    connect(m_thumb, &ZtImgThumb::itemCountChanged, this, &MainWindow::on_itemCountChanged);
    connect(m_thumb, &ZtImgThumb::itemSelectingChanged, this, &MainWindow::on_itemSelectingChanged);
    connect(m_thumb, &ZtImgThumb::itemDoubleClicked, this, &MainWindow::on_itemDoubleClicked);
    connect(m_thumb, static_cast<void (ZtImgThumb::*)(int)>(&ZtImgThumb::contextMenuEvent), this, &MainWindow::on_thumbContextMenu);
    connect(m_thumb, &ZtImgThumb::drop, this, &MainWindow::on_thumbDrop);
    connect(m_view, &ZtImgView::drop, this, &MainWindow::on_viewerDrop);
    connect(m_view, &ZtImgView::doubleClicked, this, &MainWindow::on_viewerDblClick);
    connect(m_pageEdit, &QLineEdit::editingFinished, this, &MainWindow::on_multiPageLineEditFinished);
    connect(m_actMoveTo, &QAction::triggered, this, &MainWindow::on_act_moveTo_triggered);
    for (QAction* action : m_thumbMenu->actions())
        if (action->isCheckable())
            connect(action, &QAction::triggered, this, &MainWindow::on_act_thumbGrid_triggered);
    connect(m_dlgLog, &dialog_log::exportScanned, this, &MainWindow::on_export_scanned_image);
    m_pageDrawingTimer = new QTimer(this);
    m_pageDrawingTimer->setSingleShot(true);
    m_pageDrawingTimer->setInterval(ZtPageLoader::kDrawingNoticeMs);
    connect(m_pageDrawingTimer, &QTimer::timeout, this, &MainWindow::showPageDrawing);
    setupFileFollowing();
}

// ---------------------------------------------------------------- loading

ZtImage MainWindow::createImage(const std::string& path, int multiIndex, int* pageCount, ZtKeptPdf* kept)
{
    ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "createImage");
    return Dialog_ExportImageFile::loadKeptPage(path, multiIndex, pageCount, kept);
}

int MainWindow::getMultiPageCount()
{
    // A page just scanned is one page the road wrote and holds in memory.
    // Any other file is counted off the GUI thread: counting reads the file,
    // all of it for some formats (a long OFD or TIFF takes seconds).
    if (!m_roadViewFile.isEmpty() && m_currFilePath == m_roadViewFile && m_roadView.isValid())
        return 1;
    return -1;
}

void MainWindow::showCurrentPage(bool lastOfFile)
{
    // Whatever was asked for before is no longer wanted, nor what was told
    // about it.
    m_pageLoader.cancel();
    m_pageDrawingTimer->stop();
    endPageStatus();
    m_missingPageStatus.clear();
    m_isModified = false;
    m_editKeptForScan.clear();
    // Watched before it is looked at: a change from now on is told.
    watchShownFiles();
    // The reader kept for another document ends with its drawing process.
    m_keptPdf->keepFor(m_currIndex == -1 ? std::string() : getStdString(m_currFilePath));
    if (showRoadPage()) // a page just scanned: shown from memory
        return;
    if (m_currIndex == -1 || m_multiIndex < 0) {
        m_view->clearImage();
        m_statusBar->setMousePosInfo(0, 0);
        return;
    }
    if (!QFileInfo(m_currFilePath).isFile()) {
        // Gone (or no longer a file): told as a page the loader could not
        // read, and every view learns that the file holds no page now.
        m_view->clearImage();
        m_statusBar->setMousePosInfo(0, 0);
        ZtPageLoader::FileSeen seen;
        seen.pageCount = 0;
        seen.look = ZtFileLook::now(getStdString(m_currFilePath));
        takePageCount(seen);
        tellPageNotShown(ZtImgFmtFailure{ZT_RESULT_NOT_FOUND, ZT_IMGFMT_CAUSE_NONE, 0});
        return;
    }
    // Decoding a page costs far more than a GUI event may: it is done on a
    // pool thread, with the reduced copies the view paints from. Until it
    // arrives the view holds no page (nothing can edit or save the one
    // before in its place); it still shows the last picture for a moment,
    // then that the page is being drawn.
    m_view->detachImage();
    m_statusBar->setMousePosInfo(0, 0);
    m_pageDrawingTimer->start();
    // The file's pages are counted on the same pool thread: the first time,
    // and again whenever the file changed on disk since.
    const auto receive = [this](ZtImgView::Prepared page, const ZtPageLoader::FileSeen& seen) {
        takeLoadedPage(std::move(page), seen);
    };
    if (lastOfFile)
        m_pageLoader.loadLastChecked(getStdString(m_currFilePath), m_multiIndex, m_countedKey.key(), receive,
                                     m_pageDecoder);
    else
        m_pageLoader.loadChecked(getStdString(m_currFilePath), m_multiIndex, m_countedKey.key(), receive,
                                 m_pageDecoder);
}

void MainWindow::takePageCount(const ZtPageLoader::FileSeen& seen)
{
    const int before = m_multiPageCount;
    // The list's thumbnail follows the file as this load saw it.
    followFile(m_currFilePath, seen, SeenBy::View);
    if (seen.pageCount < 0 || !m_countedKey.take(seen, m_multiPageCount, m_pagesUncounted))
        return;
    ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "the file shown changed on disk: %d pages now, %d before", seen.pageCount,
                     before);
}

void MainWindow::followShownFile()
{
    // An edit in the view stays until the user says otherwise; a page on
    // its way will tell the file as it is.
    if (m_currIndex == -1 || m_multiIndex < 0 || m_isModified || isPageLoading())
        return;
    if (m_countedKey.changedOnDisk(getStdString(m_currFilePath)))
        showPage(m_multiIndex);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The user comes back to the window, maybe from changing the file
    // shown in another program.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        followShownFile();
}

int MainWindow::pageStep(int wanted) const
{
    // A file that did not open holds no page to walk to: the page in view
    // is asked for again, and once the file opens it is counted anew.
    return m_countedKey.unopened() ? m_multiIndex : wanted;
}

void MainWindow::tellPageNotShown(const ZtImgFmtFailure& failure)
{
    ZtPageLoader::logNotShown(m_multiIndex, failure);
    setPageStatus(ZtPageLoader::notShownText(m_multiIndex, failure), true);
}

void MainWindow::takeLoadedPage(ZtImgView::Prepared page, const ZtPageLoader::FileSeen& seen)
{
    // The last page asked for is the last the file has now.
    m_multiIndex = seen.pageIndex;
    const bool readBeforeChange = m_followAfterLoad && m_followPath == m_currFilePath && seen.look != m_followLook;
    m_followAfterLoad = false;
    takePageCount(seen);
    m_pageDrawingTimer->stop();
    if (readBeforeChange) {
        // The file changed again while this page was read: it is read as
        // the file is now.
        showPage(m_multiIndex);
        return;
    }
    if (!page.isValid() && m_multiPageCount > 0 && m_multiIndex >= m_multiPageCount) {
        // The file lost pages since it was counted: the page asked for is
        // told of, and the file's last page shown in its place.
        const QString text = ZtPageLoader::missingPageText(m_multiIndex, m_multiPageCount);
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "page %d does not exist: the file has %d pages now", m_multiIndex + 1,
                         m_multiPageCount);
        ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "the file is %s", m_currFilePath.toUtf8().constData());
        showPage(m_multiPageCount - 1);
        m_missingPageStatus = text;
        setPageStatus(text, true);
        return;
    }
    if (page.isValid() && m_view->takePrepared(std::move(page)) == 0) {
        if (m_missingPageStatus.isEmpty())
            endPageStatus();
        else
            setPageStatus(m_missingPageStatus, true);
    } else {
        m_view->clearImage();
        m_statusBar->setMousePosInfo(0, 0);
        tellPageNotShown(m_pageLoader.failure());
    }
    updateStatusBarPixelInfo();
    updateActionStatus();
}

void MainWindow::showPageDrawing()
{
    if (!isPageLoading())
        return;
    const QString text = ZtPageLoader::drawingText(m_multiIndex);
    m_view->showPending(text);
    setPageStatus(text, false);
    updateStatusBarPixelInfo();
}

void MainWindow::setPageStatus(const QString& text, bool error)
{
    if (m_pageStatus.isEmpty() || m_statusBar->deviceStatusInfo() != m_pageStatus) {
        m_statusBeforePage = m_statusBar->deviceStatusInfo();
        m_statusBeforePageError = m_statusBar->deviceStatusIsError();
    }
    m_pageStatus = text;
    m_statusBar->setDeviceStatusInfo(text, error);
}

void MainWindow::endPageStatus()
{
    if (m_pageStatus.isEmpty())
        return;
    if (m_statusBar->deviceStatusInfo() == m_pageStatus)
        m_statusBar->setDeviceStatusInfo(m_statusBeforePage, m_statusBeforePageError);
    m_pageStatus.clear();
}

bool MainWindow::isPageLoading() const
{
    return m_pageLoader.pending();
}

void MainWindow::showPage(int pageIndex, bool lastOfFile)
{
    m_multiIndex = pageIndex;
    showCurrentPage(lastOfFile);
    updateStatusBarPixelInfo();
    updateActionStatus();
}

// ---------------------------------------------------------- current page

bool MainWindow::saveEditedOnPageChange()
{
    // A save that did not happen (cancelled, refused, failed) leaves the
    // page marked edited; one written to another file lets the page go.
    // Automatic saving writes pages back over their files: a page of a
    // longer file is asked about as when it is off.
    const bool inPlace = savesInPlace();
    if (m_autoSave && inPlace) {
        m_statusBar->setDeviceStatusInfo(
            tr("Automatically save the edited the edited iamge when switching pictures. To cancel, uncheck the menu "
               "item: image-> automatically save"),
            false);
        m_isAutoSaving = true;
        const EditSave saved = saveEdit();
        m_isAutoSaving = false;
        return saved != EditSave::NotSaved;
    }
    // Only the button that says so drops the edit: Escape and closing the
    // box cancel the change of page, as a cancelled save does. A page that
    // cannot be saved in place is saved as another file.
    const std::unique_ptr<QMessageBox> box = ZtPrompt::makeCancellableQuestion(
        this, tr("Question"), tr("modified, save it?"),
        inPlace ? QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No : QMessageBox::Yes | QMessageBox::No);
    box->button(QMessageBox::Yes)->setText(inPlace ? tr("yes") : tr("save as"));
    if (inPlace)
        box->button(QMessageBox::YesToAll)->setText(tr("save, do not remind again"));
    box->button(QMessageBox::No)->setText(tr("do not save"));
    const int result = ZtPrompt::execDialog(box.get());
    const int answer = box->clickedButton() ? int(box->standardButton(box->clickedButton())) : result;
    if (answer == QMessageBox::No) {
        dropEdit();
        return true;
    }
    if (answer != QMessageBox::Yes && (answer != QMessageBox::YesToAll || !inPlace))
        return false;
    if (!inPlace)
        return saveEdit() != EditSave::NotSaved;
    // "Save, do not remind again" saves as automatic saving does; it stays
    // on only once that save has happened.
    const bool remindNoMore = answer == QMessageBox::YesToAll;
    m_autoSave = remindNoMore;
    m_isAutoSaving = true;
    const EditSave saved = saveEdit();
    m_isAutoSaving = false;
    if (saved == EditSave::NotSaved) {
        m_autoSave = false;
        return false;
    }
    if (remindNoMore)
        ui->act_autoSave->setChecked(true);
    return true;
}

bool MainWindow::mayLeaveEditedPage()
{
    if (!m_view->hasImage() || !m_isModified || m_currIndex == -1)
        return true;
    // The page box finishes again when the question takes its focus: that
    // second finish takes no step.
    if (m_askingToLeave)
        return false;
    m_askingToLeave = true;
    const bool leave = saveEditedOnPageChange();
    m_askingToLeave = false;
    return leave;
}

void MainWindow::dropEdit()
{
    // A page change that follows asks for its own page, which supersedes
    // this one before it is decoded.
    m_isModified = false;
    showPage(m_multiIndex < 0 ? 0 : m_multiIndex);
}

bool MainWindow::keepEditedPage()
{
    const int back = m_thumb->findIndex(m_currFilePath);
    if (back == -1)
        return false;
    m_currIndex = back;
    // The click or key that moved the list is over; the list then takes the
    // edited page as its current item again, which changes nothing here
    // (the same file: nothing reloaded, nothing asked).
    m_thumb->notify_mouse_leave();
    m_thumb->setCurrItem(back);
    return true;
}

void MainWindow::on_currItemChanged(int index)
{
    if (m_view->hasImage() && m_isModified && m_currIndex != -1) {
        QString newPath;
        if (index != -1)
            m_thumb->getItemFileName(index, newPath);
        // The list has moved already; a cancelled question, or a save the
        // user chose that did not write the page, keeps it current with its
        // edit. Once the user chose so during a scan, the scan's later pages
        // join the list behind the edited page without asking again.
        const bool quietly = m_listingScanPages && !m_editKeptForScan.isEmpty() && m_editKeptForScan == m_currFilePath;
        if (newPath != m_currFilePath && (quietly || !saveEditedOnPageChange()) && keepEditedPage()) {
            if (m_isScanning || m_listingScanPages)
                m_editKeptForScan = m_currFilePath;
            int count = 0;
            m_thumb->getItemCount(&count);
            m_statusBar->setPageInfo(count, m_currIndex);
            updateStatusBarPixelInfo();
            updateActionStatus();
            return;
        }
    }

    if (index == -1) {
        // Nothing asked for before may arrive in an empty view, and the
        // document's reader and its drawing process are not wanted.
        m_pageLoader.cancel();
        m_keptPdf->drop();
        m_editKeptForScan.clear();
        m_pageDrawingTimer->stop();
        endPageStatus();
        m_currFilePath.clear();
        m_currIndex = -1;
        m_multiPageCount = 0;
        m_pagesUncounted = false;
        m_countedKey.forget();
        m_multiIndex = -1;
        m_view->clearImage();
        m_statusBar->setMousePosInfo(0, 0);
        m_isModified = false;
        watchShownFiles();
    } else {
        const QString oldPath = m_currFilePath;
        m_currIndex = index;
        m_thumb->getItemFileName(index, m_currFilePath);
        if (m_currFilePath != oldPath) {
            const int known = getMultiPageCount();
            m_multiPageCount = std::max(0, known);
            m_pagesUncounted = known < 0;
            m_countedKey.forget();
            m_multiIndex = 0;
            showCurrentPage();
            if (!isPageLoading() && !m_view->hasImage() && !QFileInfo(m_currFilePath).isFile()) {
                QMessageBox box(QMessageBox::Question, tr("Question"), tr("file lost, remove it?"),
                                QMessageBox::Yes | QMessageBox::No, this);
                box.button(QMessageBox::Yes)->setText(tr("yes"));
                box.button(QMessageBox::No)->setText(tr("no"));
                box.setEscapeButton(QMessageBox::No);
                const int result = ZtPrompt::execDialog(&box);
                const int answer = box.clickedButton() ? int(box.standardButton(box.clickedButton())) : result;
                if (answer == QMessageBox::Yes)
                    m_thumb->removeItem(index, ZtImgThumb::ThumbRemoveFlag_KeepFile);
            }
        }
    }

    int count = 0;
    m_thumb->getItemCount(&count);
    m_statusBar->setPageInfo(count, m_currIndex);
    updateStatusBarPixelInfo();
    updateActionStatus();
}

void MainWindow::on_itemCountChanged(int count)
{
    m_statusBar->setPageInfo(count, m_currIndex);
    updateActionStatus();
}

void MainWindow::on_itemSelectingChanged()
{
    updateActionStatus();
}

void MainWindow::on_itemDoubleClicked(int index)
{
    Q_UNUSED(index);
}

// ------------------------------------------------------- open and close

void MainWindow::on_act_open_triggered()
{
    if (m_isScanning)
        return;
    const QStringList files =
        ZtPrompt::getOpenFileNames(nullptr, tr("Open images"), startFolder("open"), QString::fromLatin1(kImageFilter));
    rememberFolder("open", files.value(0));
    m_thumb->addItems(files);
}

void MainWindow::on_act_insert_triggered()
{
    if (m_isScanning)
        return;
    const QStringList files =
        ZtPrompt::getOpenFileNames(nullptr, tr("Insert images"), startFolder("open"), QString::fromLatin1(kImageFilter));
    rememberFolder("open", files.value(0));
    if (m_currIndex == -1)
        m_thumb->addItems(files);
    else
        m_thumb->insertItems(files, m_currIndex, false);
}

std::vector<int> MainWindow::selectedIndexes()
{
    std::vector<int> indexes;
    int count = 0;
    m_thumb->getItemCount(&count);
    for (int i = 0; i < count; ++i) {
        bool selected = false;
        if (m_thumb->itemIsSelect(i, &selected) == 0 && selected)
            indexes.push_back(i);
    }
    return indexes;
}

void MainWindow::on_act_closeFile_triggered()
{
    if (m_isScanning)
        return;
    const std::vector<int> indexes = selectedIndexes();
    if (indexes.empty())
        return;
    const bool closesCurrent =
        m_currIndex != -1 && std::find(indexes.begin(), indexes.end(), m_currIndex) != indexes.end();
    // Scanned pages exist nowhere else, an edit only in the view: the
    // window's closing question first; anything but yes keeps them.
    bool unsaved = closesCurrent && m_isModified;
    for (size_t i = 0; i < indexes.size() && !unsaved; ++i) {
        QString name;
        unsaved = m_thumb->getItemFileName(indexes[i], name) == 0 && isCachedPath(name);
    }
    if (unsaved && !askDropUnsaved())
        return;
    // A cancelled question, or a save the user chose that did not happen,
    // keeps the pages too.
    if (closesCurrent && !startSaveMessageBox(this))
        return;
    m_thumb->removeItems(indexes, ZtImgThumb::ThumbRemoveFlag_KeepFile);
}

// ------------------------------------------------------------ navigation

void MainWindow::on_act_first_triggered()
{
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count > 0 && m_currIndex != 0)
        m_thumb->setCurrItem(0);
}

void MainWindow::on_act_previous_triggered()
{
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count == 0)
        return;
    if (m_currIndex == -1)
        m_thumb->setCurrItem(0);
    else if (m_currIndex > 0)
        m_thumb->setCurrItem(m_currIndex - 1);
}

void MainWindow::on_act_next_triggered()
{
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count == 0)
        return;
    if (m_currIndex == -1)
        m_thumb->setCurrItem(0);
    else if (m_currIndex < count - 1)
        m_thumb->setCurrItem(m_currIndex + 1);
}

void MainWindow::on_act_last_triggered()
{
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count > 0 && m_currIndex + 1 != count)
        m_thumb->setCurrItem(count - 1);
}

void MainWindow::on_act_firstPage_triggered()
{
    if (m_currIndex == -1 || m_multiPageCount <= 0)
        return;
    if (m_multiIndex != 0 && mayLeaveEditedPage())
        showPage(pageStep(0));
}

void MainWindow::on_act_previousPage_triggered()
{
    if (m_currIndex == -1 || m_multiPageCount <= 0)
        return;
    if (m_multiIndex > 0 && mayLeaveEditedPage())
        showPage(pageStep(m_multiIndex - 1));
}

void MainWindow::on_act_nextPage_triggered()
{
    if (m_currIndex == -1 || m_multiPageCount <= 0)
        return;
    if (m_multiIndex != -1 && m_multiIndex < m_multiPageCount - 1 && mayLeaveEditedPage())
        showPage(pageStep(m_multiIndex + 1));
}

void MainWindow::on_act_lastPage_triggered()
{
    if (m_currIndex == -1 || m_multiPageCount <= 0)
        return;
    // The last page the file has, also when it grew or shrank since it was
    // counted: the load finds the change with the look it takes anyway.
    if (m_multiIndex + 1 != m_multiPageCount && mayLeaveEditedPage())
        showPage(pageStep(m_multiPageCount - 1), !m_countedKey.unopened());
}

void MainWindow::on_multiPageLineEditFinished()
{
    if (m_currIndex == -1 || m_multiPageCount <= 0)
        return;
    // The box also finishes when it loses focus (a dialog opens): the page
    // shown, and an edit of it, stay as they are. (A page that could not be
    // shown is asked for again.)
    const int page = m_pageEdit->text().toInt() - 1;
    const bool shown = page == m_multiIndex && (m_view->hasImage() || isPageLoading());
    // A page past the count is asked for when the file changed since it was
    // counted (it may have grown): its load counts the file again.
    const bool inFile =
        page < m_multiPageCount || (page >= 0 && m_countedKey.changedOnDisk(getStdString(m_currFilePath)));
    if (page >= 0 && inFile && !shown && mayLeaveEditedPage()) {
        m_multiIndex = page;
        showCurrentPage();
        updateStatusBarPixelInfo();
    }
    updateActionStatus();
}

void MainWindow::on_act_moveTo_triggered()
{
    int count = 0;
    m_thumb->getItemCount(&count);
    Dialog_MoveTo dialog(count, m_currIndex == -1 ? 0 : m_currIndex, this);
    if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
        return;
    QStringList names;
    for (int i : selectedIndexes()) {
        QString name;
        m_thumb->getItemFileName(i, name);
        names.append(name);
    }
    m_thumb->moveItemsTo(names, dialog.getMoveToIndex());
}

void MainWindow::on_act_openPageNum_triggered()
{
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count == 0)
        return;
    Dialog_OpenImageIndex dialog(count, m_currIndex == -1 ? 0 : m_currIndex, this);
    if (ZtPrompt::execDialog(&dialog) == QDialog::Accepted)
        m_thumb->setCurrItem(dialog.getIndex());
}

void MainWindow::on_act_sortPages_triggered()
{
    if (isDeviceOnline() && m_isScanning)
        return;
    m_thumb->bookSort();
}

void MainWindow::on_act_thumbGrid_triggered(bool checked)
{
    m_thumb->setType(checked ? ZtImgThumb::ThumbType_Grid : ZtImgThumb::ThumbType_Vertical);
    resizeDocks({ui->dockWidget}, {checked ? 300 : 200}, Qt::Horizontal);
}

void MainWindow::on_thumbContextMenu(int index)
{
    ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "thumbnail menu index=%d", index);
    m_thumbMenu->popup(QCursor::pos());
}

void MainWindow::on_thumbDrop(const QObject* source, const QStringList& fileNames, int pos)
{
    if (source == m_thumb)
        m_thumb->moveItems(fileNames, pos);
    else
        m_thumb->insertItems(fileNames, pos, false);
}

void MainWindow::on_viewerDrop(const QObject* source, const QStringList& fileNames)
{
    if (source == m_thumb)
        return;
    m_thumb->addItems(fileNames);
}

void MainWindow::on_viewerDblClick()
{
    on_act_open_triggered();
}

bool MainWindow::isCachedPath(const QString& path) const
{
    const QString cache = Dialog_ClrCache::getCachePath();
    return !cache.isEmpty() && path.startsWith(cache, Qt::CaseSensitive);
}

// The cache was cleaned: the cached pages whose files went leave the list
// (all of them after a full clean, only those after a partial one).
void MainWindow::on_clearCache()
{
    std::vector<int> indexes;
    int count = 0;
    m_thumb->getItemCount(&count);
    for (int i = 0; i < count; ++i) {
        QString name;
        if (m_thumb->getItemFileName(i, name) == 0 && isCachedPath(name) && !QFileInfo(name).exists())
            indexes.push_back(i);
    }
    m_thumb->removeItems(indexes, ZtImgThumb::ThumbRemoveFlag_KeepFile);
}
