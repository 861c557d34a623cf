// The main window's page tools: view commands, panes, full screen, image
// information and turns (first block); the editing tools: batch rotation of
// files, auto-crop, colour adjustment and the annotation editor (second block).
#include "MainWindow.h"

#include "Dialog_FullScreen.h"
#include "Dialog_ImageEditor.h"
#include "Dialog_ImageInfo.h"
#include "Dialog_ImgProc_Adjust.h"
#include "Dialog_ImgProc_AutoCrop.h"
#include "Dialog_MultiRotate.h"
#include "Dialog_MultiRotateImageFile.h"
#include "Widget_StatusBar.h"
#include "ZtImgProc.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtPrompt.h"
#include "ZtOffGuiThread.h"
#include "ZtToolImage.h"
#include "ui_mainwindow.h"

#include <QDateTime>
#include <QDockWidget>
#include <QFileInfo>
#include <QMetaObject>
#include <QStatusBar>
#include <QToolBar>

// ---------------------------------------------------------------------------
// View commands, panes, full screen, image information and turns.

void MainWindow::setupViewCommands()
{
    // The panes can also be hidden from the tool bar's own context menu: the
    // check marks follow.
    connect(ui->toolBar->toggleViewAction(), &QAction::triggered, ui->act_toolBar, &QAction::setChecked);
    connect(ui->dockWidget->toggleViewAction(), &QAction::triggered, ui->act_thumbnailBar, &QAction::setChecked);
}

void MainWindow::on_act_fitWindowSize_triggered()
{
    m_view->fitWndSize();
}

void MainWindow::on_act_fitWindowWidth_triggered()
{
    m_view->fitWndWidth();
}

void MainWindow::on_act_realSize_triggered()
{
    m_view->realSize();
}

void MainWindow::on_act_zoomIn_triggered()
{
    m_view->zoomIn(nullptr);
}

void MainWindow::on_act_zoomOut_triggered()
{
    m_view->zoomOut(nullptr);
}

void MainWindow::on_act_statusBar_triggered(bool checked)
{
    ui->statusBar->setVisible(checked);
    m_statusBar->setDeviceStatusInfo(checked ? tr("statusBar displayed") : tr("statusBar hidden"), false);
}

void MainWindow::on_act_toolBar_triggered(bool checked)
{
    ui->toolBar->setVisible(checked);
    m_statusBar->setDeviceStatusInfo(checked ? tr("toolBar displayed") : tr("toolBar hidden"), false);
}

void MainWindow::on_act_thumbnailBar_triggered(bool checked)
{
    ui->dockWidget->setVisible(checked);
    m_statusBar->setDeviceStatusInfo(checked ? tr("thumbnailBar enabled") : tr("thumbnailBar hidden"), false);
}

void MainWindow::on_act_colorInfo_triggered(bool checked)
{
    m_view->showColorInfo(checked);
    m_statusBar->setDeviceStatusInfo(checked ? tr("colorInfo enabled") : tr("colorInfo disenabled"), false);
}

void MainWindow::updateStatusBarPixelInfo()
{
    // Known at once, also while a turn is still making the pixels.
    const ZtImageInfo info = m_view->imageInfo();
    if (!m_view->hasImage()) {
        m_statusBar->setPixelInfo(0, 0, 0);
        return;
    }
    m_statusBar->setPixelInfo(static_cast<int>(info.width), static_cast<int>(info.height), Dialog_ImageInfo::depthOf(info.type));
}

// ---------------------------------------------------------------- page edits

void MainWindow::markPageEdited()
{
    m_isModified = true;
    updateStatusBarPixelInfo();
    updateActionStatus();
}

void MainWindow::showEditedPage(ZtImage image)
{
    if (m_view->takeImage(image) == ZT_RESULT_OK)
        markPageEdited();
}

bool MainWindow::mayReplacePage() const
{
    // While a scan runs, every arriving page becomes current and the view
    // lets the page before go: a tool open meanwhile would put its result on
    // another page (and its file). These tools wait for the scan's end, as
    // the list-editing commands do.
    return !m_isScanning;
}

QList<int> MainWindow::multiRotatePositions(int pageType)
{
    int count = 0;
    m_thumb->getItemCount(&count);
    QList<int> selected;
    for (int i : selectedIndexes())
        selected.append(i);
    return Dialog_MultiRotate::chosenPositions(pageType, count, m_currIndex, selected);
}

QStringList MainWindow::multiRotateFiles(const QList<int>& positions)
{
    QStringList files;
    for (int i : positions) {
        QString file;
        if (m_thumb->getItemFileName(i, file) == 0 && !file.isEmpty())
            files.append(file);
    }
    return files;
}

void MainWindow::on_act_multiRotate_triggered()
{
    if (!mayReplacePage())
        return;
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count <= 0)
        return;
    Dialog_MultiRotate choice(this);
    if (ZtPrompt::execDialog(&choice) != QDialog::Accepted)
        return;
    // The shown page is reloaded from its turned file: an edit of it is
    // offered for saving first, as a change of page would, and before the
    // files are listed, since saving a cached page moves it to another file.
    // A save the user chose that did not happen keeps the edit: nothing is
    // turned.
    const QList<int> positions = multiRotatePositions(choice.m_pageType);
    if (m_view->hasImage() && m_isModified && m_currIndex != -1 && positions.contains(m_currIndex) &&
        !saveEditedOnPageChange())
        return;
    const QStringList files = multiRotateFiles(positions);
    if (files.isEmpty())
        return;

    Dialog_MultiRotateImageFile progress(files, choice.m_rotationType, this);
    const QMetaObject::Connection refresh = connect(&progress, &Dialog_MultiRotateImageFile::refreshImageFile, this,
                                                    &MainWindow::on_dialog_multirotate_refreshImgFile);
    ZtPrompt::execDialog(&progress);
    disconnect(refresh);
}

void MainWindow::on_dialog_multirotate_refreshImgFile(const QString& fileName)
{
    m_thumb->refreshItem(fileName);
    if (m_currIndex != -1 && fileName == m_currFilePath)
        showPage(m_multiIndex < 0 ? 0 : m_multiIndex);
}

void MainWindow::on_act_autoCrop_triggered()
{
    if (!mayReplacePage() || !m_view->hasImage())
        return;
    Dialog_ImgProc_AutoCrop dialog(this);
    if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
        return;
    const ZtImgAutoCropParam param = dialog.autoCropParam();
    // The page is taken from the view only now: no pointer to it is kept
    // across the dialog. The worker has its own copy.
    ZtImage image = nullptr;
    m_view->getImage(&image);
    ZtImage source = nullptr;
    if (!image || ZtBase_CloneImage(image, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &source) != ZT_RESULT_OK || !source)
        return;
    ZtImageInfo info = {};
    ZtBase_GetImageInfo(source, &info);
    const uint32_t crop = dialog.m_autoCrop, deskew = dialog.m_deskew, fill = dialog.m_fillBlank;
    ZtImage result = nullptr;
    // The result goes to the page in the view when the work ends: input that
    // changed the page meanwhile would put it on another one, so it waits.
    ZtOffGuiThread::runHoldingInput([&] {
        ZtImgProc_ImageAutoCrop(source, crop, deskew, fill, &param, info.width, info.height, info.type,
                                ZT_IMAGE_ORIGIN_TOP, &result);
    });
    ZtBase_DestroyImage(source);
    if (!result)
        return;
    showEditedPage(result);
}

void MainWindow::on_act_adjust_triggered()
{
    if (!mayReplacePage())
        return;
    ZtImage image = nullptr;
    m_view->getImage(&image);
    if (!image)
        return;
    Dialog_ImgProc_Adjust dialog(image, this);
    bool applied = false;
    const QMetaObject::Connection live = connect(&dialog, &Dialog_ImgProc_Adjust::applyToImage, this,
                                                 [this, &applied](ZtImage shown) {
                                                     applied = true;
                                                     on_dialog_adjust_applyToImage(shown);
                                                 });
    if (ZtPrompt::execDialog(&dialog) == QDialog::Accepted)
        showEditedPage(dialog.takeAfterImage());
    else if (applied)
        m_view->takeImage(dialog.takeBeforeImage()); // every live application undone
    disconnect(live);
    updateActionStatus();
}

void MainWindow::on_dialog_adjust_applyToImage(ZtImage img)
{
    // The dialog keeps its result: the view gets a copy, made off the GUI
    // thread since a large page takes a while to copy. The dialog replaces
    // its result at the next change of a value: input waits for the copy.
    ZtImage copy = nullptr;
    ZtOffGuiThread::runHoldingInput(
        [img, &copy] { ZtBase_CloneImage(img, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &copy); });
    m_view->takeImage(copy);
}

void MainWindow::on_act_imageEdit_triggered()
{
    if (!mayReplacePage())
        return;
    ZtImage image = nullptr;
    m_view->getImage(&image);
    const QImage picture = ZtToolImage::wrap(image);
    if (picture.isNull())
        return;
    Dialog_ImageEditor dialog(this);
    dialog.setImage(picture);
    if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
        return;
    ZtImage edited = ZtToolImage::fromQImage(dialog.exportImage());
    if (!edited)
        return;
    showEditedPage(edited);
}

void MainWindow::turnPage(ZtResult result)
{
    // The view refuses without an image or while busy; nothing changed then.
    if (result == 0)
        markPageEdited();
}

void MainWindow::on_act_90Left_triggered()
{
    turnPage(m_view->rotateLeft());
}

void MainWindow::on_act_90Right_triggered()
{
    turnPage(m_view->rotateRight());
}

void MainWindow::on_act_180_triggered()
{
    turnPage(m_view->rotate180());
}

void MainWindow::on_act_fullscreen_triggered()
{
    int count = 0;
    m_thumb->getItemCount(&count);
    if (m_dlgFullScreen || count == 0 || m_currIndex == -1 || m_multiIndex == -1)
        return;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        QString fileName;
        m_thumb->getItemFileName(i, fileName);
        files << fileName;
    }
    // The page in view is shown there as it is here, with its edit.
    const auto edited = [this](const QString& file, int page) -> std::shared_ptr<const ZtImgView::Pixels> {
        if (!m_isModified || m_currIndex == -1 || file != m_currFilePath || page != m_multiIndex)
            return nullptr;
        return m_view->holdImage();
    };
    m_dlgFullScreen = new Dialog_FullScreen([this] { exitFullScreen(); }, files, m_currIndex, m_multiIndex, edited);
    // What the full-screen view learns of its files reaches the list now,
    // and this window's view when it comes back; the file it shows is
    // watched as this window's are.
    m_dlgFullScreen->setFileSeen([this](const QString& path, const ZtPageLoader::FileSeen& seen) {
        followFile(path, seen, SeenBy::FullScreen);
    });
    connect(m_dlgFullScreen, &Dialog_FullScreen::fileEntered, this, &MainWindow::watchShownFiles);
    hide();
}

void MainWindow::exitFullScreen()
{
    if (!m_dlgFullScreen)
        return;
    show();
    m_dlgFullScreen->hide();
    // Called from inside one of the dialog's own handlers: it goes once that
    // handler has returned.
    m_dlgFullScreen->deleteLater();
    m_dlgFullScreen = nullptr;
    watchShownFiles();
    // The window keeps its own page, shown as its file is now.
    followShownFile();
}

void MainWindow::on_act_imageInfo_triggered()
{
    ZtImage image = nullptr;
    m_view->getImage(&image);
    if (m_currIndex == -1 || !image)
        return;

    const QFileInfo file(m_currFilePath);
    const QString stamp = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // Not every file system records a birth time: the last status change
    // stands in for it then.
    const QDateTime created = file.birthTime().isValid() ? file.birthTime() : file.metadataChangeTime();
    const QStringList fileKeys{tr("File name"),          tr("File path"),          tr("File size"),
                               tr("Creation date/time"), tr("Modified date/time"), tr("Accessed date/time"),
                               tr("Format")};
    const QStringList fileValues{file.completeBaseName(),
                                 file.absoluteFilePath(),
                                 Dialog_ImageInfo::fileSizeText(file.size()),
                                 created.toString(stamp),
                                 file.lastModified().toString(stamp),
                                 file.lastRead().toString(stamp),
                                 file.suffix()};

    ZtImageInfo info{};
    ZtBase_GetImageInfo(image, &info);
    uint32_t xDpi = 0, yDpi = 0;
    ZtBase_GetImageDpi(image, &xDpi, &yDpi);
    const int depth = Dialog_ImageInfo::depthOf(info.type);
    const QStringList imageKeys{tr("Width"), tr("Height"),     tr("depth"), tr("Color model"),
                                tr("DPI"),   tr("Print size"), tr("Frame")};
    const QStringList imageValues{QString::number(info.width),
                                  QString::number(info.height),
                                  QString::number(depth),
                                  Dialog_ImageInfo::colorModelOf(depth),
                                  QStringLiteral("%1 x %2").arg(xDpi).arg(yDpi),
                                  Dialog_ImageInfo::printSizeText(info.width, info.height, xDpi, yDpi),
                                  QString::number(m_multiIndex)};

    Dialog_ImageInfo dialog(fileKeys, fileValues, imageKeys, imageValues, this);
    ZtPrompt::execDialog(&dialog);
}

// Every action of the form is wired by name to the window's slot
// on_<object name>_triggered. An action whose slot does not exist yet would
// be enabled and do nothing, so it is disabled here, whatever the rule above
// says; adding its slot lifts this by itself.
void MainWindow::disableActionsWithoutHandler()
{
    if (!m_actionsWithoutHandlerKnown) {
        m_actionsWithoutHandlerKnown = true;
        const QMetaObject* meta = metaObject();
        for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QByteArray name = action->objectName().toLatin1();
            if (name.isEmpty())
                continue; // the context menu's own entries, connected by hand
            const QByteArray slot = "on_" + name + "_triggered";
            if (meta->indexOfSlot(slot + "()") < 0 && meta->indexOfSlot(slot + "(bool)") < 0)
                m_actionsWithoutHandler.push_back(action);
        }
    }
    for (QAction* action : m_actionsWithoutHandler)
        action->setEnabled(false);
}

// ---------------------------------------------------------------------------
