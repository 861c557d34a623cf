// The main window's commands that write pages: Save, automatic saving,
// Save As and Export.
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

// The automatic-save name: "_%03u" with the counter just before the last ".".
QString numberedSavePath(const QString& path, int counter)
{
    const QString suffix = QStringLiteral("_%1").arg(counter, 3, 10, QLatin1Char('0'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (dot <= slash)
        return path + suffix;
    return path.left(dot) + suffix + path.mid(dot);
}

// Writes an edited page over its file. A TIFF keeps its first page's
// compression; the writer stores a page that compression cannot hold (an
// edited colour page in a G4 file) with LZW.
ZtResult rewriteInPlace(ZtImage image, const std::string& path)
{
    uint32_t format = ZT_IMGFMT_TYPE_UNKNOWN;
    ZtImgFmt_GetImgFmtTypeFromFileName(path.c_str(), &format);
    if (format != ZT_IMGFMT_TYPE_TIFF)
        return ZtImgFmt_SaveImage(image, ZT_IMGFMT_TYPE_UNKNOWN, nullptr, path.c_str());
    uint32_t compression = ZT_IMGFMT_TIFF_COMPRESSION_LZW;
    ZtTiffReader reader = nullptr;
    if (ZtImgFmt_OpenTiffReader(path.c_str(), &reader) == ZT_RESULT_OK && reader) {
        ZtTiffLoadInfo loadInfo = {};
        if (ZtImgFmt_LoadImageFromTiffReader(reader, 0, &loadInfo, 0, 0, nullptr) == ZT_RESULT_OK)
            compression = loadInfo.compression;
        ZtImgFmt_CloseTiffReader(reader);
    }
    uint32_t xDpi = 0, yDpi = 0;
    ZtBase_GetImageDpi(image, &xDpi, &yDpi);
    ZtTiffSaveInfo record = {};
    record.compression = compression;
    record.jpegQuality = 80;
    record.resolutionUnit = 2;
    record.xResolution = static_cast<float>(xDpi);
    record.yResolution = static_cast<float>(yDpi);
    ZtTiffWriter writer = nullptr;
    ZtResult result = ZtImgFmt_OpenTiffWriter(path.c_str(), &writer);
    if (result != ZT_RESULT_OK || !writer)
        return result != ZT_RESULT_OK ? result : ZT_RESULT_FAIL;
    result = ZtImgFmt_SaveImageToTiffWriter(writer, image, &record);
    const ZtResult closed = ZtImgFmt_CloseTiffWriter(writer);
    return result != ZT_RESULT_OK ? result : closed;
}

// The same file, also when reached through another spelling or a link.
QString samePathKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

// ------------------------------------------------------------------ saving

bool MainWindow::isListed(const QString& path)
{
    int count = 0;
    m_thumb->getItemCount(&count);
    const QString key = samePathKey(path);
    for (int i = 0; i < count; ++i) {
        QString name;
        if (m_thumb->getItemFileName(i, name) == 0 && (name == path || samePathKey(name) == key))
            return true;
    }
    return false;
}

bool MainWindow::writeReported(const QString& path, const std::function<ZtResult()>& write)
{
    const ZtSaveFailure failure = ZtSaveFailure::attempt(path, write);
    if (!failure.failed())
        return true;
    ZtPrompt::critical(this, tr("tips"), reportSaveFailed(failure), QMessageBox::Ok);
    return false;
}

bool MainWindow::subFolderMade(const Dialog_SaveAs& dialog)
{
    if (dialog.subFolderError() == 0)
        return true;
    ZtSaveFailure failure;
    failure.result = ZT_RESULT_IO;
    failure.error = dialog.subFolderError();
    failure.path = QFileInfo(dialog.getSavePath()).path();
    failure.folder = true;
    ZtPrompt::critical(this, tr("tips"), reportSaveFailed(failure), QMessageBox::Ok);
    return false;
}

QString MainWindow::reportSaveFailed(const ZtSaveFailure& failure)
{
    const QString reason = failureCause(failure.result, failure.error);
    // The program log keeps the target path to the diagnosis detail, as
    // paths are logged elsewhere.
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "a page could not be saved: %s%s",
                     failure.folder ? "its folder cannot be made: " : "",
                     failureCauseForLog(failure.result, failure.error).c_str());
    if (!failure.path.isEmpty())
        ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "%s %s", failure.folder ? "the folder was" : "the page was to be saved as",
                         failure.path.toUtf8().constData());
    // A folder is named on screen: the user may not know where the page was
    // going (the page cache, a batch profile's subfolder).
    const QString cause =
        failure.folder ? tr("the folder %1 cannot be made: %2").arg(failure.path, reason) : reason;
    const QString text = tr("save failed: %1").arg(cause);
    m_dlgLog->addLog(text, true, dialog_log::RowPlain);
    m_statusBar->setDeviceStatusInfo(text, true);
    return text;
}

void MainWindow::on_act_save_triggered()
{
    // (Off for a page of a file of several pages: Save As takes those.)
    if (savesInPlace())
        saveEdit();
}

MainWindow::ChangedFileAnswer MainWindow::askChangedFile(const QString& path)
{
    // Escape and closing the box answer none of its buttons: nothing is
    // written, and the edit stays.
    const std::unique_ptr<QMessageBox> box = ZtPrompt::makeCancellableQuestion(
        this, tr("Question"),
        tr("%1 was changed by another program after this page was read from it.\nWrite over it, save the page as "
           "another file, or cancel?")
            .arg(QDir::toNativeSeparators(path)),
        QMessageBox::Yes | QMessageBox::Save | QMessageBox::Cancel);
    box->button(QMessageBox::Yes)->setText(tr("write over it"));
    box->button(QMessageBox::Save)->setText(tr("save as another file"));
    box->button(QMessageBox::Cancel)->setText(tr("cancel"));
    box->setDefaultButton(QMessageBox::Cancel);
    const int result = ZtPrompt::execDialog(box.get());
    const int answer = box->clickedButton() ? int(box->standardButton(box->clickedButton())) : result;
    if (answer == QMessageBox::Yes)
        return ChangedFileAnswer::WriteOver;
    if (answer == QMessageBox::Save)
        return ChangedFileAnswer::SaveAs;
    return ChangedFileAnswer::Cancel;
}

MainWindow::EditSave MainWindow::saveEdit()
{
    // Held for the dialogs' event loops, as Save As holds it.
    const std::shared_ptr<const ZtImgView::Pixels> held = m_view->holdImage();
    ZtImage image = held ? held->image : nullptr;
    if (!image || m_currIndex == -1)
        return EditSave::NotSaved;
    // One page of a longer file is not written back over the file.
    if (!savesInPlace())
        return saveHeldAs(image) ? EditSave::Elsewhere : EditSave::NotSaved;
    // The page saved is the one held: its file, not whichever is current
    // once the dialogs are done, is the item that becomes the saved file.
    const QString source = m_currFilePath;

    if (!isCachedPath(m_currFilePath)) {
        // Rewritten in place; the writers put a temporary file beside the
        // original and rename it over the original only when it is complete.
        const std::string path = getStdString(source);
        // What another program wrote since the page was read is not lost
        // without the user's word; nothing is written before it.
        if (m_countedKey.changedOnDisk(path)) {
            ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "the file of the page to save changed on disk since it was read");
            switch (askChangedFile(source)) {
            case ChangedFileAnswer::Cancel:
                return EditSave::NotSaved;
            case ChangedFileAnswer::SaveAs:
                return saveHeldAs(image) ? EditSave::Elsewhere : EditSave::NotSaved;
            case ChangedFileAnswer::WriteOver:
                break;
            }
        }
        if (!writeReported(source, [&] { return rewriteInPlace(image, path); }))
            return EditSave::NotSaved;
        if (m_autoSave && m_isAutoSaving)
            m_thumb->notify_mouse_leave();
        m_thumb->refreshItem(source);
        // (The question's event loop may have let the page go.)
        if (m_currFilePath == source) {
            // The view shows what the file now holds: not read again.
            m_countedKey.written(path);
            m_isModified = false;
            m_editKeptForScan.clear();
        }
        updateActionStatus();
        ZtPrompt::information(this, tr("tips"), tr("save succeed"), QMessageBox::Ok);
        return EditSave::InPlace;
    }

    // A cached page goes to a file of the user's choice, remembered for the
    // next cached page.
    QString target = m_autoSavePath;
    const bool skipDialog = m_autoSave && !target.isEmpty() && judgeDiskSpace(target);
    if (!skipDialog) {
        Dialog_SaveAs dialog(this);
        const int slash = target.lastIndexOf(QLatin1Char('/'));
        if (!target.isEmpty() && slash > 0)
            dialog.set_current_directory(target.left(slash));
        if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
            return EditSave::NotSaved;
        const QString chosen = dialog.getSavePath();
        if (chosen.isEmpty() || !subFolderMade(dialog))
            return EditSave::NotSaved;
        if (!judgeDiskSpace(chosen)) {
            m_dlgLog->updateStatus(isDeviceOnline() && m_scanTarget != 0, m_isScanning);
            return EditSave::NotSaved;
        }
        m_autoSavePath = chosen;
        m_saveOcr = dialog.isOcr();
        m_saveJpegQuality = dialog.getJpegQuality();
        m_saveTiffQuality = dialog.getTiffQuality();
        m_saveTiffCompression = dialog.getTiffCompression();
        m_saveTiffCompressionBW = dialog.getTiffCompressionBW();
        target = chosen;
    }
    if (m_autoSave && m_isAutoSaving) {
        // Numbered names never replace a file that is already there.
        QString numbered;
        do {
            ++m_autoSaveCount;
            numbered = numberedSavePath(target, m_autoSaveCount);
        } while (QFileInfo::exists(numbered));
        target = numbered;
        m_thumb->notify_mouse_leave();
    }
    if (isListed(target)) {
        ZtPrompt::information(this, tr("tips"), tr("find savePath in thumbnail"), QMessageBox::Ok);
        return EditSave::NotSaved;
    }
    const ZtImgFmtSaveInfo record = Dialog_ExportImageFile::makeSaveInfo(
        image, m_saveJpegQuality, m_saveTiffCompressionBW, m_saveTiffCompression, m_saveTiffQuality);
    const std::string targetPath = getStdString(target);
    if (!writeReported(target, [&] { return ZtResult(saveImage(image, &record, m_saveOcr, targetPath.c_str())); }))
        return EditSave::NotSaved;
    // The list may have moved since this page became current (a drop, Move
    // To): the item is the one that holds the cached file.
    const int item = m_thumb->findIndex(source);
    if (item != -1)
        m_thumb->updateItem(item, target);
    if (m_currFilePath == source) {
        m_currFilePath = target;
        // The view shows what the saved file holds: a later save of it
        // writes over what it read.
        m_countedKey.written(targetPath);
        watchShownFiles();
    }
    m_isModified = false;
    m_editKeptForScan.clear();
    ZtPrompt::information(this, tr("tips"), tr("save succeed"), QMessageBox::Ok);
    return EditSave::InPlace;
}

void MainWindow::on_act_autoSave_triggered()
{
    m_autoSave = ui->act_autoSave->isChecked();
    m_statusBar->setDeviceStatusInfo(m_autoSave ? tr("enabling automatic saving") : tr("cancel auto save"), false);
}

void MainWindow::on_act_saveAs_triggered()
{
    // The page as it is now is the one saved: the dialogs below run event
    // loops, in which the view may let it go (a scan's newest page shown).
    const std::shared_ptr<const ZtImgView::Pixels> held = m_view->holdImage();
    if (held)
        saveHeldAs(held->image);
}

bool MainWindow::saveHeldAs(ZtImage image)
{
    Dialog_SaveAs dialog(this);
    if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
        return false;
    const QString path = dialog.getSavePath();
    if (path.isEmpty() || !subFolderMade(dialog))
        return false;
    if (!judgeDiskSpace(path)) {
        m_dlgLog->updateStatus(isDeviceOnline() && m_scanTarget != 0, m_isScanning);
        return false;
    }
    if (isListed(path)) {
        ZtPrompt::information(this, tr("tips"), tr("find savePath in thumbnail"), QMessageBox::Ok);
        return false;
    }
    const ZtImgFmtSaveInfo record =
        Dialog_ExportImageFile::makeSaveInfo(image, dialog.getJpegQuality(), dialog.getTiffCompressionBW(),
                                             dialog.getTiffCompression(), dialog.getTiffQuality());
    const std::string target = getStdString(path);
    if (!writeReported(path, [&] { return ZtResult(saveImage(image, &record, dialog.isOcr(), target.c_str())); }))
        return false;
    ZtPrompt::information(this, tr("tips"), tr("save succeed"), QMessageBox::Ok);
    return true;
}

// --------------------------------------------------------------- export

QString MainWindow::exportReplacingSource(const QStringList& files, const QString& folder, const QString& name,
                                          const QString& ext)
{
    const std::function<int(const QString&)> counter =
        m_filePageCounter ? m_filePageCounter : &Dialog_ExportImageFile::pageCount;
    const std::atomic<bool>& closed = m_closedForWorkers;
    QString replaced;
    // A long file is parsed whole to be counted, and every page gets a
    // target whose path is resolved: seconds for a long list, so none of it
    // runs on the GUI thread. A closed window stops it.
    ZtOffGuiThread::runBusy([&] {
        QList<int> counts;
        QSet<QString> sources;
        for (const QString& file : files) {
            if (closed)
                return;
            counts.append(counter(file));
            sources.insert(samePathKey(file));
        }
        int checked = 0;
        for (const QString& target : Dialog_ExportImageFile::targetNames(folder, name, ext, false, counts)) {
            if (++checked % 1024 == 0 && closed)
                return;
            if (sources.contains(samePathKey(target))) {
                replaced = target;
                return;
            }
        }
    });
    return m_closed ? QString() : replaced;
}

void MainWindow::on_act_Export_triggered()
{
    if (m_busy & BusyExportCount)
        return;
    int count = 0;
    m_thumb->getItemCount(&count);
    if (count == 0)
        return;
    // The export reads the page files: an edit shown only in the view is
    // offered for saving first. "Do not save" exports the files as they are
    // and keeps the edit, still marked; a cancelled question, or a save the user chose
    // that did not happen, ends the export.
    if (!startSaveMessageBox(this, DeclinedSave::KeepsEdit))
        return;
    m_thumb->getItemCount(&count); // the save's dialogs let the list change
    if (count == 0)
        return;
    Dialog_Export dialog(count, selectedIndexes(), this);
    // The dialog counts off the GUI thread: the names are read off the list
    // here, only the files are read there. An entry without a file holds no
    // page.
    QStringList listNames;
    for (int i = 0; i < count; ++i) {
        QString file;
        m_thumb->getItemFileName(i, file);
        listNames << file;
    }
    const std::function<int(const QString&)> counter =
        m_filePageCounter ? m_filePageCounter : &Dialog_ExportImageFile::pageCount;
    dialog.setPageCounter([listNames, counter](const std::vector<int>& indexes) {
        QList<int> counts;
        for (int index : indexes) {
            const QString file = listNames.value(index);
            counts << (file.isEmpty() ? 0 : counter(file));
        }
        return counts;
    });
    if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
        return;

    std::vector<int> indexes;
    dialog.getSaveIndexs(indexes);
    QStringList files;
    for (int i : indexes) {
        QString name;
        if (m_thumb->getItemFileName(i, name) == 0)
            files.append(name);
    }
    if (files.isEmpty())
        return;

    const QString folder = dialog.getSavePath();
    const QString name = dialog.getSaveName();
    const QString ext = dialog.getSaveExt();
    const bool multi = dialog.isSaveAsMultiPage();
    // The pages are written into the target folder: that is the volume that
    // needs the room.
    if (!judgeDiskSpace(folder)) {
        m_dlgLog->updateStatus(isDeviceOnline() && m_scanTarget != 0, m_isScanning);
        return;
    }
    // One file per page writes each target as soon as its page is read: a
    // target that is also a later source would be replaced before it is
    // read. (A multi-page file appears only once complete, after every
    // source was read.)
    if (!multi) {
        QString replaced;
        {
            BusyScope busy(this, BusyExportCount);
            replaced = exportReplacingSource(files, folder, name, ext);
        }
        if (m_closed)
            return;
        if (!replaced.isEmpty()) {
            ZtPrompt::critical(this, tr("tips"),
                               tr("The export would overwrite %1, one of the pages being exported. Choose "
                                  "another name or folder.")
                                   .arg(QDir::toNativeSeparators(replaced)),
                               QMessageBox::Ok);
            return;
        }
    }

    Dialog_ExportImageFile exporter(folder, name, ext, multi, dialog.getJpegQuality(),
                                    dialog.getTiffCompressionBW(), dialog.getTiffCompression(),
                                    dialog.getTiffQuality(), dialog.isOcr(), files, &MainWindow::pageWriter, this);
    ZtPrompt::execDialog(&exporter);
}

void MainWindow::on_export_scanned_image()
{
    m_dlgLog->hide();
    on_act_Export_triggered();
}
