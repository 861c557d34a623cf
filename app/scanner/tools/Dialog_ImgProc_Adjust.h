#ifndef DIALOG_IMGPROC_ADJUST_H
#define DIALOG_IMGPROC_ADJUST_H

// Brightness, contrast and gamma of the page in the main view: a preview of
// the page before and after, the three values on a panel of sliders and spin
// boxes, and live application of each result to the main view. The values
// and the two switches are remembered in the settings section "adjust".

#include "ZtBase.h"

#include <QDialog>
#include <QMetaType>

// Pages pass through signals as opaque handles.
Q_DECLARE_OPAQUE_POINTER(ZtImage)
Q_DECLARE_METATYPE(ZtImage)

namespace Ui {
class Dialog_ImgProc_Adjust;
}
class QAbstractButton;
class Widget_Imgproc_Base;

class Dialog_ImgProc_Adjust : public QDialog
{
    Q_OBJECT

public:
    // Pages with a longer side above this are previewed from a reduced copy;
    // the full page is adjusted off the GUI thread only when it is needed.
    static const int kPreviewSide = 1600;

    // image: the page to adjust; the caller keeps it (the dialog copies it).
    explicit Dialog_ImgProc_Adjust(ZtImage image, QWidget* parent = nullptr);
    ~Dialog_ImgProc_Adjust() override;

    // The unadjusted page and the page with the current values; both owned by
    // the dialog and valid until it is destroyed.
    ZtImage getBeforeImage();
    ZtImage getAfterImage();
    // The same images handed over to the caller, who frees them; the dialog
    // has none of them afterwards.
    ZtImage takeBeforeImage();
    ZtImage takeAfterImage();

    int brightness() const { return m_brightness; }
    int contrast() const { return m_contrast; }
    double gamma() const { return m_gamma; }
    // How many results were computed since the dialog opened.
    int processCount() const { return m_processCount; }

    // The text a gamma value is stored as: six decimals, always with a point.
    static QString gammaText(double gamma);

signals:
    // The page for the main view: the latest result, or the unadjusted page
    // when live application is off. Owned by the dialog; copy it at once.
    void applyToImage(ZtImage img);

private slots:
    void on_cbtn_preview_toggled(bool checked);
    void on_cbtn_applyImg_toggled(bool checked);
    void on_buttonBox_clicked(QAbstractButton* button);
    void on_buttonBox_accepted();

private:
    friend class TestColorAdjust;
    // Connected to the panel's signals by the constructor (not by name).
    void on_brightness_change(int value);
    void on_contrast_change(int value);
    void on_gamma_change(double value);
    void process();
    // Brings m_after up to the current values (off the GUI thread).
    void updateAfter();
    // Brings m_after up to date and hands it to the main view, once for the
    // newest values however often they change meanwhile.
    void applyLatest();
    static bool isIdentity(int brightness, int contrast, double gamma);

    Ui::Dialog_ImgProc_Adjust* ui;
    Widget_Imgproc_Base* m_panel;
    int m_brightness = 0;
    int m_contrast = 0;
    double m_gamma = 1.0;

    ZtImage m_before = nullptr;  // the page as given
    ZtImage m_after = nullptr;   // the page at the values it was made with
    ZtImage m_preview = nullptr; // what the previews are made from
    bool m_afterCurrent = false; // m_after matches the current values
    bool m_updating = false;     // updateAfter is computing
    bool m_applying = false;     // applyLatest is computing or handing over
    bool m_applyAgain = false;   // the values changed while it was
    int m_processCount = 0;
};

#endif // DIALOG_IMGPROC_ADJUST_H
