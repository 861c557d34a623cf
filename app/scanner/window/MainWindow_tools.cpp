// The main window's page tools: the view commands, full screen and image
// information, and the commands that edit pages (batch rotation of files,
// auto-crop, colour adjustment and the annotation editor).
#include "MainWindow.h"

#include "Dialog_ImageEditor.h"
#include "Dialog_ImgProc_Adjust.h"
#include "Dialog_ImgProc_AutoCrop.h"
#include "Dialog_MultiRotate.h"
#include "Dialog_MultiRotateImageFile.h"
#include "ZtImgProc.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtPrompt.h"
#include "ZtToolImage.h"
#include "ui_mainwindow.h"

#include <QFileInfo>

// ---------------------------------------------------------------- page edits

void MainWindow::markPageEdited()
{
    m_isModified = true;
    updateActionStatus();
}

void MainWindow::showEditedPage(ZtImage image)
{
    if (m_view->addImage(image) == ZT_RESULT_OK)
        markPageEdited();
}

QStringList MainWindow::multiRotateFiles(int pageType)
{
    int count = 0;
    m_thumb->getItemCount(&count);
    QList<int> selected;
    for (int i : selectedIndexes())
        selected.append(i);
    QStringList files;
    for (int i : Dialog_MultiRotate::chosenPositions(pageType, count, m_currIndex, selected)) {
        QString file;
        if (m_thumb->getItemFileName(i, file) == 0 && !file.isEmpty())
            files.append(file);
    }
    return files;
}

void MainWindow::on_act_multiRotate_triggered()
{
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count <= 0)
        return;
    Dialog_MultiRotate choice(this);
    if (ZtPrompt::execDialog(&choice) != QDialog::Accepted)
        return;
    const QStringList files = multiRotateFiles(choice.m_pageType);
    if (files.isEmpty())
        return;
    // The shown page is reloaded from its turned file: offer to save an edit
    // of it first, as a change of page would.
    ZtImage shown = nullptr;
    m_view->getImage(&shown);
    if (shown && m_isModified && m_currIndex != -1 && m_multiPageCount == 1 && files.contains(m_currFilePath))
        saveEditedOnPageChange();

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
    ZtImage image = nullptr;
    m_view->getImage(&image);
    if (!image)
        return;
    Dialog_ImgProc_AutoCrop dialog(this);
    if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
        return;
    const ZtImgAutoCropParam param = dialog.autoCropParam();
    // The worker has its own copy: the view's page may change while it runs.
    ZtImage source = nullptr;
    if (ZtBase_CloneImage(image, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &source) != ZT_RESULT_OK || !source)
        return;
    ZtImageInfo info = {};
    ZtBase_GetImageInfo(source, &info);
    const uint32_t crop = dialog.m_autoCrop, deskew = dialog.m_deskew, fill = dialog.m_fillBlank;
    ZtImage result = nullptr;
    ZtToolImage::runOffGuiThread([&] {
        ZtImgProc_ImageAutoCrop(source, crop, deskew, fill, &param, info.width, info.height, info.type,
                                ZT_IMAGE_ORIGIN_TOP, &result);
    });
    ZtBase_DestroyImage(source);
    if (!result)
        return;
    showEditedPage(result);
    ZtBase_DestroyImage(result);
}

void MainWindow::on_act_adjust_triggered()
{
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
        showEditedPage(dialog.getAfterImage());
    else if (applied)
        m_view->addImage(dialog.getBeforeImage()); // every live application undone
    disconnect(live);
    updateActionStatus();
}

void MainWindow::on_dialog_adjust_applyToImage(ZtImage img)
{
    m_view->addImage(img);
}

void MainWindow::on_act_imageEdit_triggered()
{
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
    ZtBase_DestroyImage(edited);
}
