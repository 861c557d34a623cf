// A scan's stop at a page that could not be stored: the device stopped,
// and the stop told once in the scan log, the status bar, the program log
// and a box, when the pages the device had fed meanwhile are known.
#include "MainWindow.h"

#include "Widget_StatusBar.h"
#include "ZtPrompt.h"
#include "ZtUIGlobal.h"
#include "dialog_log.h"

#include <QDir>

#include <algorithm>

void MainWindow::stopScanAtFailedPage()
{
    if (m_isScanning && m_saneDev.is_online() && m_saneDev.handle())
        sane_kvsane_cancel(m_saneDev.handle());
}

void MainWindow::reportScanStop(int number, const ZtSaveFailure& failure)
{
    // (The road's stopped() has stopped the scan already.) Pages that
    // failed after the first one (stored side by side with it), and those a
    // multi-page file lost with its failed page, are named with the pages
    // not stored.
    m_pagesNotStored.insert(m_pagesNotStored.end(), failure.lostAfter.begin(), failure.lostAfter.end());
    if (m_scanStopPage > 0) {
        m_pagesNotStored.push_back(number);
        return;
    }
    m_scanStopPage = number;
    m_scanStopFailure = failure;
}

QString MainWindow::pageRanges(std::vector<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList parts;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        parts << (j == i ? QString::number(numbers[i])
                         : QStringLiteral("%1\u2013%2").arg(numbers[i]).arg(numbers[j]));
        i = j + 1;
    }
    return parts.join(tr(", "));
}

QString MainWindow::scanStopText(bool scanning, bool feeder, bool forLog) const
{
    // A cached page's own name means nothing to the user: the page cache
    // folder is named. A page that failed before its place was known names
    // the scan's target.
    const ZtSaveFailure& failure = m_scanStopFailure;
    QString place = failure.path;
    if (place.isEmpty())
        place = m_scanTarget == 2 ? m_aquireIntoParam.m_savePath : m_cacheFolder;
    else if (!m_cacheFolder.isEmpty() && place.startsWith(m_cacheFolder))
        place = m_cacheFolder;
    place = QDir::cleanPath(place);
    // The program log is written in English, with the system's own text of
    // the cause; the user reads the catalogue's.
    const auto text = [forLog](const char* source) {
        return forLog ? QString::fromUtf8(source) : tr(source);
    };
    const QString cause = forLog ? QString::fromStdString(failureCauseForLog(failure.result, failure.error))
                                 : failureCause(failure.result, failure.error);
    QString told = text(QT_TR_NOOP("Page %1 could not be saved to %2: %3.")).arg(QString::number(m_scanStopPage), place, cause);
    if (failure.lostWithFile > 0)
        told += text(QT_TR_NOOP(" The pages before it in that file are lost with it: %1.")).arg(failure.lostWithFile);
    // The sheets the device did not take are in the feeder only when it
    // stopped at the stop's word; a feeder it emptied first holds none.
    if (scanning)
        told += feeder ? text(QT_TR_NOOP(" The scan has stopped; the remaining sheets are still in the feeder."))
                       : text(QT_TR_NOOP(" The scan has stopped."));
    if (!m_pagesNotStored.empty())
        told += text(QT_TR_NOOP(" Pages %1 had already been scanned and were not saved; feed them again."))
                    .arg(pageRanges(m_pagesNotStored));
    return told;
}

void MainWindow::tellScanStop(const QString& finishInfo, int err)
{
    const bool scanning = !finishInfo.isNull();
    m_scanStopText = scanStopText(scanning, err == SANE_STATUS_CANCELLED, false);
    m_dlgLog->addLog(m_scanStopText, true, dialog_log::RowPlain);
    m_statusBar->setDeviceStatusInfo(m_scanStopText, true);
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "%s",
                     scanStopText(scanning, err == SANE_STATUS_CANCELLED, true).toUtf8().constData());
    if (scanning) {
        // The scan's closing row says why it ended: not as if the user had
        // cancelled it.
        const QString end = tr("The scan stopped at page %1, which could not be saved.").arg(m_scanStopPage);
        m_dlgLog->addLog(end, true, dialog_log::RowScanEnd);
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "The scan stopped at page %d, which could not be saved (the device: %s).",
                         m_scanStopPage, finishInfo.toUtf8().constData());
        // Shown after the pages taken with it are listed.
        m_scanStopBox = m_scanStopText;
    }
    // Told: a later stop (a file finished after the scan) is told anew.
    m_scanStopPage = 0;
    m_pagesNotStored.clear();
    if (!scanning)
        ZtPrompt::warning(this, tr("Warning"), m_scanStopText, QMessageBox::Ok);
}
