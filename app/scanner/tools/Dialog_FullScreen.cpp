/*
 * Shows one page at a time over the whole screen, with decoding handed to m_pageLoader so the
 * window never waits on a read. Every navigation path ends in showImage, which cancels any load in
 * flight, shows the controls again and asks for the current file and page. The loader answers
 * through takeLoadedPage, which passes the file as seen to the owner, takes its page count, and
 * then shows the page, asks again or says in the view why it cannot. followFile and changeEvent
 * reload only when the file no longer matches m_countedKey. Mouse movement keeps the controls up,
 * a timer and two animations fade them, and every way out goes through leave, which calls the
 * owner's exit function once.
 */
#include "Dialog_FullScreen.h"

#include "Dialog_ExportImageFile.h"
#include "ZtImgFmt.h"
#include "ZtImgView.h"
#include "ZtUIGlobal.h"
#include "ui_Dialog_FullScreen.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

#include <string>

namespace {

// Controls show at 70% opacity, rest one second after the last mouse move, then fade to nothing
// over four seconds.
const double kShownOpacity = 0.7;
const int kRestMs = 1000;
const int kFadeMs = 4000;

} // namespace

Dialog_FullScreen::Dialog_FullScreen(std::function<void()> exitFullScreen, const QStringList& files, int currIndex,
                                     int multiIndex, EditedPage editedPage)
    : QDialog(nullptr), ui(new Ui_Dialog_FullScreen), m_exitFullScreen(std::move(exitFullScreen)),
      m_fileList(files), m_currIndex(currIndex), m_multiCount(0), m_multiIndex(multiIndex),
      m_editedPage(std::move(editedPage))
{
    // The effects and animations exist before setupUi; the animations are children of the dialog,
    // while the effects pass to the widgets they are installed on.
    m_controlEffect = new QGraphicsOpacityEffect;
    m_exitEffect = new QGraphicsOpacityEffect;
    m_controlAnimation = new QPropertyAnimation(m_controlEffect, "opacity", this);
    m_exitAnimation = new QPropertyAnimation(m_exitEffect, "opacity", this);

    ui->setupUi(this);
    // From here on the widgets own the effects.
    ui->contrlWidget->setGraphicsEffect(m_controlEffect);
    ui->btn_exit->setGraphicsEffect(m_exitEffect);

    // The hide timer starts the fade, and each restart in setBtnOpacity postpones it.
    connect(&m_hideTimer, &QTimer::timeout, this, &Dialog_FullScreen::on_hide);
    // Single shot: the drawing notice comes at most once per load, kDrawingNoticeMs after the
    // request, and only if the page is still pending.
    m_drawingTimer.setSingleShot(true);
    m_drawingTimer.setInterval(ZtPageLoader::kDrawingNoticeMs);
    connect(&m_drawingTimer, &QTimer::timeout, this, &Dialog_FullScreen::showDrawing);
    connect(ui->view, &ZtImgView::escape, this, &Dialog_FullScreen::on_escape);
    connect(ui->view, &ZtImgView::mousePos, this, &Dialog_FullScreen::on_mousePos);

    setWindowFlags(Qt::FramelessWindowHint);
    setWindowState(Qt::WindowFullScreen);
    showFullScreen();
    // Focus goes to the view so keyboard input reaches it first.
    ui->view->setFocus();

    for (QPropertyAnimation* animation : {m_controlAnimation, m_exitAnimation}) {
        animation->setStartValue(kShownOpacity);
        animation->setEndValue(0.0);
        animation->setDuration(kFadeMs);
    }

    // With no file chosen (index -1) nothing is set and showImage clears the view; otherwise the
    // starting file's count is awaited.
    if (!m_fileList.isEmpty() && m_currIndex != -1) {
        m_currFilePath = m_fileList.at(m_currIndex);
        m_uncounted = true;
    }
    showImage();
}

Dialog_FullScreen::~Dialog_FullScreen()
{
    // The loader and timers stop before ui is deleted, since takeLoadedPage, showDrawing and the
    // fade all reach widgets through ui.
    m_pageLoader.stop();
    m_drawingTimer.stop();
    m_hideTimer.stop();
    m_controlAnimation->stop();
    m_exitAnimation->stop();
    delete ui;
}

void Dialog_FullScreen::showImage()
{
    // A newer request replaces any load in flight, and its drawing notice, before anything else.
    m_pageLoader.cancel();
    m_drawingTimer.stop();
    // Each new request shows the controls again and restarts their rest countdown.
    setBtnOpacity(kShownOpacity);
    setBtnEnable();
    // -1 in either index means there is nothing to show.
    if (m_currIndex == -1 || m_multiIndex == -1) {
        ui->view->clearImage();
        return;
    }
    ui->view->detachImage();
    // Started here, the notice counts from this request.
    m_drawingTimer.start();
    // A page the owner holds edited is shown as it holds it: a copy made on
    // the pool thread, the file still counted there as for any page.
    ZtPageLoader::Decoder decode;
    if (const std::shared_ptr<const ZtImgView::Pixels> edited =
            m_editedPage ? m_editedPage(m_currFilePath, m_multiIndex) : nullptr) {
        decode = [edited](const std::string& path, int, int* pageCount) {
            if (pageCount)
                *pageCount = Dialog_ExportImageFile::pageCount(QString::fromStdString(path));
            ZtImage copy = nullptr;
            // A failed copy returns a null image in place of the page.
            if (ZtBase_CloneImage(edited->image, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &copy) != ZT_RESULT_OK)
                return ZtImage(nullptr);
            return copy;
        };
    }
    // The file's pages are counted on the pool thread: the first time, and
    // again whenever the file changed on disk since.
    m_followAfterLoad = false;
    // The counted key goes with the request so the load can tell whether the file must be counted
    // again; decode stays empty when no edited page is held.
    m_pageLoader.loadChecked(
        getStdString(m_currFilePath), m_multiIndex, m_countedKey.key(),
        [this](ZtImgView::Prepared page, const ZtPageLoader::FileSeen& seen) { takeLoadedPage(std::move(page), seen); },
        decode);
}

void Dialog_FullScreen::followFile(const QString& path, const ZtFileLook& look)
{
    // Reports that come after leaving, while nothing is shown, or about another file are ignored.
    if (m_left || m_currIndex == -1 || m_multiIndex == -1 || path != m_currFilePath)
        return;
    // While a load is pending, the look is kept and compared once the page arrives rather than
    // acted on now.
    if (m_pageLoader.pending()) {
        m_followAfterLoad = true;
        m_followLook = look;
        return;
    }
    // An unchanged file is not read again.
    if (m_countedKey.differsFrom(look))
        showImage();
}

void Dialog_FullScreen::takeLoadedPage(ZtImgView::Prepared page, const ZtPageLoader::FileSeen& seen)
{
    // The owner hears of every load's view of the file, whether or not its page can be shown.
    if (m_fileSeen)
        m_fileSeen(m_currFilePath, seen);
    // A negative page count means this load did not count the file, so the earlier count and the
    // buttons stay as they are.
    if (seen.pageCount >= 0) {
        m_countedKey.take(seen, m_multiCount, m_uncounted);
        setBtnEnable();
    }
    // The page has arrived, so the drawing notice must not come.
    m_drawingTimer.stop();
    // The file changed after this page's read began: read it again.
    if (m_followAfterLoad && seen.look != m_followLook) {
        showImage();
        return;
    }
    m_followAfterLoad = false;
    if (!page.isValid() && m_multiCount > 0 && m_multiIndex >= m_multiCount) {
        // The file lost pages since it was counted: its last page is shown
        // in place of the one asked for.
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "page %d does not exist: the file has %d pages now", m_multiIndex + 1,
                         m_multiCount);
        // For example, a file now counted at 3 pages while page index 4 was asked for drops to
        // index 2 and loads again.
        m_multiIndex = m_multiCount - 1;
        showImage();
        return;
    }
    // With no status bar here, a page that could not be shown says why in
    // the view.
    if (!page.isValid() || ui->view->takePrepared(std::move(page)) != 0) {
        // Logged and shown with the loader's failure for this page.
        ZtPageLoader::logNotShown(m_multiIndex, m_pageLoader.failure());
        ui->view->showPending(ZtPageLoader::notShownText(m_multiIndex, m_pageLoader.failure()));
    }
}

void Dialog_FullScreen::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Only gaining activation matters, and never once the dialog is left.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || m_left)
        return;
    // A page on its way will tell the file as it is.
    if (m_currIndex == -1 || m_multiIndex == -1 || m_pageLoader.pending())
        return;
    if (m_countedKey.changedOnDisk(getStdString(m_currFilePath)))
        showImage();
}

void Dialog_FullScreen::showDrawing()
{
    // The timer can fire after the load has ended; then the page already shown stays.
    if (m_pageLoader.pending())
        ui->view->showPending(ZtPageLoader::drawingText(m_multiIndex));
}

// ------------------------------------------------------------ navigation

bool Dialog_FullScreen::canPreviousFile() const
{
    // Index -1 means no file yet, so either file button then enters file 0; with 3 files, index 0
    // disables back and index 2 disables forward.
    return !m_fileList.isEmpty() && (m_currIndex == -1 || m_currIndex > 0);
}

bool Dialog_FullScreen::canNextFile() const
{
    return !m_fileList.isEmpty() && (m_currIndex == -1 || m_currIndex < m_fileList.size() - 1);
}

bool Dialog_FullScreen::canPreviousPage() const
{
    // m_multiCount stays 0 until the file is counted, which keeps both page buttons disabled.
    return m_currIndex != -1 && m_multiCount >= 1 && m_multiIndex >= 1;
}

bool Dialog_FullScreen::canNextPage() const
{
    // With 4 pages, forward is allowed from indexes 0 to 2.
    return m_currIndex != -1 && m_multiCount >= 1 && m_multiIndex != -1 && m_multiIndex < m_multiCount - 1;
}

void Dialog_FullScreen::enterFile(int index)
{
    // The signal goes out before the page is asked for, and count, key and page all restart for
    // the new file.
    m_currIndex = index;
    m_currFilePath = m_fileList.at(m_currIndex);
    emit fileEntered(m_currFilePath);
    m_multiCount = 0;
    m_uncounted = true;
    // Forgetting the key makes the coming load count the new file.
    m_countedKey.forget();
    m_multiIndex = 0;
    showImage();
}

void Dialog_FullScreen::on_btn_prePage_clicked()
{
    if (canPreviousFile())
        enterFile(m_currIndex == -1 ? 0 : m_currIndex - 1);
}

void Dialog_FullScreen::on_btn_nextPage_clicked()
{
    if (canNextFile())
        enterFile(m_currIndex == -1 ? 0 : m_currIndex + 1);
}

// A file that did not open holds no page to walk to: a page step asks for
// the page in view again, and once the file opens it is counted anew.
void Dialog_FullScreen::on_btn_pre_clicked()
{
    if (!canPreviousPage())
        return;
    if (!m_countedKey.unopened())
        --m_multiIndex;
    showImage();
}

void Dialog_FullScreen::on_btn_next_clicked()
{
    if (!canNextPage())
        return;
    if (!m_countedKey.unopened())
        ++m_multiIndex;
    showImage();
}

void Dialog_FullScreen::setBtnEnable()
{
    ui->btn_prePage->setEnabled(canPreviousFile());
    ui->btn_nextPage->setEnabled(canNextFile());
    ui->btn_pre->setEnabled(canPreviousPage());
    ui->btn_next->setEnabled(canNextPage());
    // Exit is the one button that never depends on position.
    ui->btn_exit->setEnabled(true);
}

// ---------------------------------------------------------------- fading

void Dialog_FullScreen::setBtnOpacity(double opacity)
{
    // Each call sets both controls to the given opacity, stops any running fade and restarts the
    // one-second rest, so repeated mouse moves keep the controls up.
    m_controlEffect->setOpacity(opacity);
    m_exitEffect->setOpacity(opacity);
    ui->contrlWidget->setGraphicsEffect(m_controlEffect);
    ui->btn_exit->setGraphicsEffect(m_exitEffect);
    m_controlAnimation->stop();
    m_exitAnimation->stop();
    m_hideTimer.setSingleShot(true);
    m_hideTimer.start(kRestMs);
}

void Dialog_FullScreen::on_hide()
{
    // Both fades run together, from 0.7 to 0 over four seconds.
    m_controlAnimation->start();
    m_exitAnimation->start();
}

void Dialog_FullScreen::on_mousePos(int x, int y)
{
    // Only the fact that the mouse moved matters, not where it is.
    Q_UNUSED(x);
    Q_UNUSED(y);
    setBtnOpacity(kShownOpacity);
}

// --------------------------------------------------------------- leaving

void Dialog_FullScreen::leave()
{
    // Leaving twice would call the exit function twice; the flag makes every later call do
    // nothing.
    if (m_left)
        return;
    m_left = true;
    if (m_exitFullScreen)
        m_exitFullScreen();
}

void Dialog_FullScreen::on_btn_exit_clicked()
{
    leave();
}

void Dialog_FullScreen::on_escape()
{
    leave();
}

void Dialog_FullScreen::reject()
{
    // The first reject leaves through the owner the way the exit button does; only after that does
    // a reject close the dialog the QDialog way.
    if (m_left)
        QDialog::reject();
    else
        leave();
}
