// How the main window follows the files it shows: the watch of the files in
// view, the one place every view learns of a file's change from, and the way
// back from full screen.
#include "MainWindow.h"

#include "Dialog_FullScreen.h"
#include "ZtFileWatch.h"
#include "ZtImgThumb.h"
#include "ZtUIGlobal.h"

void MainWindow::setupFileFollowing()
{
    // Another program changes a file shown while nobody touches the window:
    // once the change has settled (the file quiet and whole), it takes the
    // road every load's look takes.
    m_fileWatch = new ZtFileWatch(this);
    connect(m_fileWatch, &ZtFileWatch::settled, this, [this](const QString& path, const ZtFileLook& look) {
        ZtPageLoader::FileSeen seen;
        seen.look = look;
        followFile(path, seen, SeenBy::Watch);
    });
    connect(m_thumb, &ZtImgThumb::shownFilesChanged, this, &MainWindow::watchShownFiles);
    // Pressing the item in view again looks at its file again.
    connect(m_thumb, &ZtImgThumb::currItemPressedAgain, this, [this] { followShownFile(); });
}

void MainWindow::watchShownFiles()
{
    if (!m_fileWatch)
        return;
    QStringList files = m_thumb->shownFiles();
    if (m_currIndex != -1)
        files << m_currFilePath;
    if (m_dlgFullScreen)
        files << m_dlgFullScreen->shownFile();
    m_fileWatch->watch(files);
}

void MainWindow::followFile(const QString& path, const ZtPageLoader::FileSeen& seen, SeenBy by)
{
    m_thumb->followFile(path, seen.look);
    // While full screen is up this window is hidden: it looks at its file
    // again when full screen ends.
    if (m_dlgFullScreen) {
        if (by != SeenBy::FullScreen)
            m_dlgFullScreen->followFile(path, seen.look);
        return;
    }
    if (by != SeenBy::View && path == m_currFilePath)
        followShownFile(seen.look);
}

void MainWindow::followShownFile(const ZtFileLook& look)
{
    if (m_currIndex == -1 || m_multiIndex < 0 || m_isModified)
        return;
    if (isPageLoading()) {
        m_followAfterLoad = true;
        m_followPath = m_currFilePath;
        m_followLook = look;
        return;
    }
    if (m_countedKey.differsFrom(look))
        showPage(m_multiIndex);
}

