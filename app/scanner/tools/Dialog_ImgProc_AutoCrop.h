#ifndef DIALOG_IMGPROC_AUTOCROP_H
#define DIALOG_IMGPROC_AUTOCROP_H

// Which of crop, deskew and border fill to run on the page, with the fill's
// outline and colour and the detection parameters; remembered in the settings
// section "autoCrop". The option under the pointer shows a pair of example
// pictures (before and after).

#include "ZtImgProc.h"

#include <QDialog>

namespace Ui {
class Dialog_ImgProc_AutoCrop;
}
class QAbstractButton;
class QButtonGroup;

class Dialog_ImgProc_AutoCrop : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog_ImgProc_AutoCrop(QWidget* parent = nullptr);
    ~Dialog_ImgProc_AutoCrop() override;

    // Shows example `type` (0 to 6); the first one also brings the arrow.
    void updateExample(int type);
    int currentExample() const { return m_currExample; }

    // The image-processing parameters of the choice read at OK: the fill's
    // outline and colour only with the fill on, the detection parameters only
    // with the advanced parameters on; the usual values otherwise.
    ZtImgAutoCropParam autoCropParam() const;

    // Filled from the controls when the user presses OK.
    bool m_autoCrop = false;
    bool m_deskew = false;
    bool m_fillBlank = false;
    bool m_convex = true;
    bool m_autoColor = true;
    bool m_useAdvancedParam = false;
    int m_threshold = 40;
    int m_noise = 8;
    int m_indent = 5;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    // Moves over the options themselves choose the example too.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);
    void on_buttonBox_accepted();

private:
    friend class TestAutoCrop;
    // The example for a pointer at `pos` (dialog coordinates).
    int exampleAt(const QPoint& pos) const;
    void pointerAt(const QPoint& pos);

    Ui::Dialog_ImgProc_AutoCrop* ui;
    int m_currExample = -1;
    QButtonGroup* m_shapeGroup;
    QButtonGroup* m_colorGroup;
};

#endif // DIALOG_IMGPROC_AUTOCROP_H
