#ifndef DIALOG_FULLSCREEN_H
#define DIALOG_FULLSCREEN_H

// A frameless window over the whole screen that shows the pages of the page
// list one at a time: Left and Right move from file to file (a file is always
// entered at its first page), Ctrl+Left and Ctrl+Right from page to page of a
// multi-page file. The navigation buttons lie over the page and fade out
// while the mouse rests. Escape, the exit button and a close request from the
// window manager all leave through the one exit function handed in, which is
// called at most once; the owner hides the dialog and deletes it later.
// A page the owner holds edited is shown with its edit (the owner tells
// which, and hands its pixels over), and the owner learns where the user
// went, to show the same page once the dialog is left.

#include "ZtImgView.h"
#include "ZtPageLoader.h"

#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <functional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class Ui_Dialog_FullScreen;

class Dialog_FullScreen : public QDialog
{
    Q_OBJECT

public:
    // The owner's edit of page `page` of `file`, not yet saved; null when
    // it holds none of that page.
    using EditedPage = std::function<std::shared_ptr<const ZtImgView::Pixels>(const QString& file, int page)>;

    // `files` in list order; `currIndex` -1 or an index into them, and
    // `multiIndex` -1 exactly when `currIndex` is -1.
    Dialog_FullScreen(std::function<void()> exitFullScreen, const QStringList& files, int currIndex, int multiIndex,
                      EditedPage editedPage = {});
    ~Dialog_FullScreen() override;

    // The item (index into the files) and the page the user is on now.
    int shownItem() const { return m_currIndex; }
    int shownPage() const { return m_multiIndex; }
    QString shownFile() const { return m_currFilePath; }
    // The owner saw `path` as `look` (its watch, another view's load): a
    // file shown here that is no longer as it was counted is shown as it is
    // now, counted again; a page on its way is asked for again once it
    // comes if it was read before the file became so. Nothing is read here.
    void followFile(const QString& path, const ZtFileLook& look);

    // The page asked for is still being decoded.
    bool isPageLoading() const { return m_pageLoader.pending(); }
    // Told of every page's file as its load saw it, so that the views of
    // the same file outside (the page list) follow it too.
    using FileSeen = std::function<void(const QString& path, const ZtPageLoader::FileSeen& seen)>;
    void setFileSeen(FileSeen fileSeen) { m_fileSeen = std::move(fileSeen); }

signals:
    // Another file is entered (before its page is asked for).
    void fileEntered(const QString& path);

private slots:
    void on_btn_exit_clicked();
    void on_btn_prePage_clicked();
    void on_btn_nextPage_clicked();
    void on_btn_pre_clicked();
    void on_btn_next_clicked();

public slots:
    // A close request of the window manager (and an Escape that reaches the
    // dialog itself) ends here: it leaves the way the exit button does, so
    // that the main window comes back.
    void reject() override;

protected:
    // The user comes back to the view, maybe from changing the file shown
    // in another program: a file changed since its pages were counted is
    // shown as it is now (one stat; nothing read when it is unchanged).
    void changeEvent(QEvent* event) override;

private:
    friend class TestFullScreen;

    // Connected by hand (the names would puzzle the by-name wiring).
    void on_hide();
    void on_escape();
    void on_mousePos(int x, int y);

    // Shows the current page once it is decoded on a pool thread; meanwhile
    // the last picture stays for a moment, then the view says the page is
    // being drawn. A file just entered has its pages counted on that thread
    // too (counting reads the file).
    void showImage();
    void takeLoadedPage(ZtImgView::Prepared page, const ZtPageLoader::FileSeen& seen);
    void showDrawing();
    void setBtnOpacity(double opacity);
    void setBtnEnable();
    void enterFile(int index);
    void leave();

    bool canPreviousFile() const;
    bool canNextFile() const;
    bool canPreviousPage() const;
    bool canNextPage() const;

    Ui_Dialog_FullScreen* ui;
    std::function<void()> m_exitFullScreen;
    FileSeen m_fileSeen;
    QStringList m_fileList;
    QString m_currFilePath;
    int m_currIndex;
    int m_multiCount;
    bool m_uncounted = false; // m_multiCount waits for the current file's count
    // The current file's key when its pages were counted: a load that finds
    // the file changed since counts them again.
    ZtPageLoader::CountedKey m_countedKey;
    int m_multiIndex;
    EditedPage m_editedPage;
    // Told while a page was on its way: the file as then seen.
    bool m_followAfterLoad = false;
    ZtFileLook m_followLook;
    QTimer m_hideTimer;
    QTimer m_drawingTimer; // until the page in hand is shown as being drawn
    // Owned by the widgets they are installed on.
    QGraphicsOpacityEffect* m_controlEffect;
    QGraphicsOpacityEffect* m_exitEffect;
    QPropertyAnimation* m_controlAnimation;
    QPropertyAnimation* m_exitAnimation;
    bool m_left = false;
    ZtPageLoader m_pageLoader{this};
};

#endif // DIALOG_FULLSCREEN_H
