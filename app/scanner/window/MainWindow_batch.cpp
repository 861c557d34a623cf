// The page road's batch files: pages a scan stores by a profile into
// numbered files (one per page, or multi-page files), their folders, and the
// closing of the open multi-page file. The store functions run on a store
// worker (see the page road in MainWindow.h).
#include "MainWindow.h"

#include "Dialog_ExportImageFile.h"
#include "Widget_StatusBar.h"
#include "ZtImgFmt.h"
#include "ZtImgProc.h"
#include "ZtImgThumb.h"
#include "ZtPrompt.h"
#include "ZtUIGlobal.h"
#include "dialog_log.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

ZtImgFmtSaveInfo MainWindow::batchSaveInfo(ZtImage img) const
{
    // Batch pages take the save options as Save and export do (quality 0
    // is the lowest, never the default).
    const AquireIntoSaveParam& p = m_aquireIntoParam;
    return Dialog_ExportImageFile::makeSaveInfo(img, p.m_jpegQuality, p.m_tiffCompressionBW, p.m_tiffCompression,
                                                p.m_tiffQuality);
}

void MainWindow::reportBadBatchFolder()
{
    const QString text = tr("The folder for the scanned files cannot be formed; the scan is stopped.");
    m_dlgLog->addLog(text, true, dialog_log::RowPlain);
    m_statusBar->setDeviceStatusInfo(text, true);
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "batch folder cannot be formed");
    ZtPrompt::warning(this, tr("Warning"), text, QMessageBox::Ok);
}

bool MainWindow::makeBatchFolder(const QString& folder, ZtRoadItem& item)
{
    // An empty folder is refused when the file is named.
    errno = 0;
    if (folder.isEmpty() || ZtBase_CreateDir(getStdString(folder).c_str()) == ZT_RESULT_OK)
        return true;
    item.storeFailed(ZtSaveFailure::ofFolder(folder));
    return false;
}

QString MainWindow::nextBatchFileName(const QString& folder)
{
    const AquireIntoSaveParam& p = m_aquireIntoParam;
    // Files go into a folder or nowhere: never a bare name in the working folder.
    if (folder.isEmpty() || !folder.endsWith(QLatin1Char('/')))
        return QString();
    for (;;) {
        const QString number = QString::number(p.m_fileNameStartIndex).rightJustified(p.m_fileNameDigits, QLatin1Char('0'));
        const QString name = tr("%1%2%3.%4").arg(folder, p.m_fileNamePrefix, number, p.m_fileNameExt);
        if (!QFileInfo(name).isFile())
            return name;
        ++m_aquireIntoParam.m_fileNameStartIndex;
    }
}

void MainWindow::storeBatchPage(ZtImage img, ZtRoadItem& item)
{
    item.route = ZtRoadItem::BatchFiles;
    const int number = ++m_batchPageCount;
    const int filter = m_aquireIntoParam.m_fileNameOddEvenType;
    if ((filter == 1 && number % 2 == 0) || (filter == 2 && number % 2 == 1)) {
        item.counted = false;
        return;
    }

    const ZtImgFmtSaveInfo info = batchSaveInfo(img);
    if (m_aquireIntoParam.m_isSaveAsMultiPage)
        storeBatchMultiPage(img, info, item);
    else
        storeBatchSinglePage(img, info, item);
}

void MainWindow::storeBatchMultiPage(ZtImage img, const ZtImgFmtSaveInfo& info, ZtRoadItem& item)
{
    if (m_aquireIntoParam.m_multiPagesType == 1 && m_scanImgFmtWriter &&
        int(m_scanFilePages.size()) >= m_aquireIntoParam.m_customMultiPages && !closeBatchFileInto(item))
        return;

    if (!m_scanImgFmtWriter) {
        const QString folder = m_aquireIntoParam.m_savePath;
        if (!makeBatchFolder(folder, item))
            return;
        const QString name = nextBatchFileName(folder);
        ZtImgFmtWriter writer = nullptr;
        const ZtSaveFailure failure = ZtSaveFailure::attempt(name, [&] {
            if (name.isEmpty())
                return ZT_RESULT_INVALID_ARG;
            const ZtResult opened = ZtImgFmt_OpenImageWriter(getStdString(getStdFileName(name)).c_str(), 0, &writer);
            return opened == ZT_RESULT_OK && !writer ? ZT_RESULT_FAIL : opened;
        });
        if (failure.failed()) {
            if (writer)
                ZtImgFmt_CloseImageWriter(writer);
            item.storeFailed(failure);
            return;
        }
        m_scanImgFmtWriter = writer;
        m_scanFileName = name;
        m_scanFilePages.clear();
    }

    // A page coded in the background reaches the file after the call that
    // gave it: its failure comes back with a later page.
    const ZtSaveFailure failure = ZtSaveFailure::attempt(
        m_scanFileName, [&] { return ZtImgFmt_SaveImageToWriter(m_scanImgFmtWriter, img, &info); });
    if (failure.failed()) {
        giveUpBatchFile(failure, item);
        return;
    }
    m_scanFilePages.push_back(item.number);
}

void MainWindow::giveUpBatchFile(ZtSaveFailure failure, ZtRoadItem& item)
{
    // The writer names the page that failed: the first not whole in the
    // file. This page is counted among the file's pages whether or not the
    // writer took it; none after the failed one is kept.
    std::vector<int> pages = m_scanFilePages;
    pages.push_back(item.number);
    uint32_t whole = 0;
    ZtImgFmt_GetWriterWholePages(m_scanImgFmtWriter, &whole);
    whole = std::min(whole, uint32_t(pages.size() - 1));
    // The file is finished with the pages that were whole before it (what
    // it left is cut off), put in place and listed; the next page starts
    // the next file. Where that cannot be done (no room even for the
    // file's end), nothing of it is left on disk and the pages before it
    // are lost with it: the next page starts the file anew under the same
    // number.
    ZtImgFmtWriter writer = m_scanImgFmtWriter;
    m_scanImgFmtWriter = nullptr;
    uint32_t kept = 0;
    if (ZtImgFmt_CloseImageWriterWhole(writer, &kept) == ZT_RESULT_OK && kept > 0) {
        item.listFiles << m_scanFileName;
        ++m_aquireIntoParam.m_fileNameStartIndex;
    }
    kept = std::min(kept, whole);
    failure.lostWithFile = int(whole - kept);
    failure.page = pages[whole];
    failure.lostAfter.assign(pages.begin() + whole + 1, pages.end());
    m_scanFileName.clear();
    m_scanFilePages.clear();
    item.storeFailed(failure);
}

void MainWindow::storeBatchSinglePage(ZtImage img, const ZtImgFmtSaveInfo& info, ZtRoadItem& item)
{
    closeBatchFileInto(item);
    QString folder = m_aquireIntoParam.m_savePath;

    if (m_aquireIntoParam.m_isUseSubfolderByBlankPages) {
        uint32_t blank = 0;
        ZtImgProc_ImageBlankCheck(img, nullptr, &blank);
        if (blank) {
            m_batchNewFolder = true;
            item.counted = false;
            return;
        }
        if (m_batchNewFolder)
            ++m_batchFolderIndex;
        m_batchNewFolder = false;
        folder = getStdFileName(folder + QStringLiteral("batch%1").arg(m_batchFolderIndex) + QStringLiteral("/"));
    }

    if (m_aquireIntoParam.m_isUseSubfolderByColor) {
        ZtImageInfo image = {};
        ZtBase_GetImageInfo(img, &image);
        const char* colour = image.type == ZT_IMAGE_TYPE_BW     ? "黑白"
                             : image.type == ZT_IMAGE_TYPE_GRAY ? "灰度"
                                                                : "彩色";
        folder = getStdFileName(folder + QString::fromUtf8(colour) + QStringLiteral("/"));
    }

    if (!makeBatchFolder(folder, item))
        return;
    const QString name = nextBatchFileName(folder);
    const ZtSaveFailure failure = ZtSaveFailure::attempt(name, [&] {
        if (name.isEmpty())
            return ZT_RESULT_INVALID_ARG;
        return ZtResult(saveImage(img, &info, m_aquireIntoParam.m_isOcr, getStdString(getStdFileName(name)).c_str()));
    });
    if (failure.failed()) {
        item.storeFailed(failure);
        return;
    }
    item.listFiles << name;
    item.pageFile = name;
    ++m_aquireIntoParam.m_fileNameStartIndex;
}

QString MainWindow::closeBatchFile(ZtSaveFailure* failure)
{
    if (!m_scanImgFmtWriter)
        return QString();
    ZtImgFmtWriter writer = m_scanImgFmtWriter;
    m_scanImgFmtWriter = nullptr;
    const QString name = m_scanFileName;
    m_scanFileName.clear();
    // A new file starts empty, however the previous one was finished.
    const std::vector<int> pages = std::move(m_scanFilePages);
    m_scanFilePages.clear();
    // The close is a store like any other: pages coded in the background
    // reach the file only now. It keeps the whole pages; the first page not
    // kept is where the file failed, and those after it are lost with it.
    uint32_t kept = 0;
    *failure = ZtSaveFailure::attempt(name, [writer, &kept] { return ZtImgFmt_CloseImageWriterWhole(writer, &kept); });
    if (kept < pages.size()) {
        if (!failure->failed())
            failure->result = ZT_RESULT_IO; // pages given up for the file's end; errno says why
        failure->page = pages[kept];
        failure->lostAfter.assign(pages.begin() + kept + 1, pages.end());
    } else {
        *failure = ZtSaveFailure();
    }
    if (kept == 0)
        return QString();
    ++m_aquireIntoParam.m_fileNameStartIndex;
    return name;
}

bool MainWindow::closeBatchFileInto(ZtRoadItem& item)
{
    ZtSaveFailure failure;
    const QString name = closeBatchFile(&failure);
    if (!name.isEmpty())
        item.listFiles << name;
    if (!failure.failed())
        return true;
    // The scan stops at the file's failed page: this page, the first of the
    // next file, is not stored either.
    if (failure.page == 0)
        failure.page = item.number;
    else
        failure.lostAfter.push_back(item.number);
    item.storeFailed(failure);
    return false;
}

void MainWindow::finishBatchFile()
{
    ZtSaveFailure failure;
    const QString name = closeBatchFile(&failure);
    if (!name.isEmpty())
        m_thumb->addItem(name);
    if (failure.failed() && failure.page > 0) {
        // No scan runs: told at once, as a scan's stop is.
        m_scanStopPage = 0;
        m_pagesNotStored.clear();
        reportScanStop(failure.page, failure);
        tellScanStop(QString(), 0);
    } else if (failure.failed()) {
        reportSaveFailed(failure);
    }
}
