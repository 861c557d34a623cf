#ifndef DIALOG_WRONG_IMG_H
#define DIALOG_WRONG_IMG_H

#include "ZtPageLoader.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

class QCloseEvent;
class QShowEvent;
class Ui_Dialog_wrong_img;
class ZtImgView;

// Asks whether a page that came with an abnormal status (double feed, paper
// jam, another fault) is kept. Non-modal: several can be open while the scan
// goes on. The page waits in the cache file `image_file()`; OK keeps it,
// Cancel or closing the window drops it. The decision goes out once, with
// handle_wrong_img, when the dialog closes.
class dialog_wrong_img : public QDialog
{
    Q_OBJECT

public:
    dialog_wrong_img(QWidget* parent, QString imageFile, int index, int status);
    ~dialog_wrong_img() override;

    QString image_file() const { return m_imageFile; }
    // The page is still being read for the view.
    bool isPageLoading() const { return m_pageLoader.pending(); }
    // The list position the page takes when kept.
    int index() const { return m_index; }
    void increase_index() { ++m_index; }
    int status() const { return m_status; }

    // The window title for a page status.
    static QString titleFor(int status);

    // Where a new dialog of size `size` opens when Qt would put it at `base`
    // and other abnormal-page dialogs stand at `taken`: one step down and
    // right of base for every place already taken (a dialog less than a
    // step away takes it), so that each new dialog leaves the ones before it
    // visible; kept inside `area` when it is valid.
    static QPoint cascadePosition(QPoint base, const QList<QPoint>& taken, QSize size, QRect area);

signals:
    void handle_wrong_img(dialog_wrong_img* dlg, bool save);

public slots:
    // Escape rejects too: it drops the page like Cancel, never just hides.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    bool m_save = false;
    bool m_decided = false;
    bool m_placed = false;
    QPoint m_placedAt; // where it was placed when first shown
    QString m_imageFile;
    int m_index;
    int m_status;
    ZtImgView* m_view = nullptr;
    Ui_Dialog_wrong_img* ui;
    // The page is decoded off the GUI thread: the dialog opens during a scan.
    ZtPageLoader m_pageLoader{this};
};

#endif // DIALOG_WRONG_IMG_H
