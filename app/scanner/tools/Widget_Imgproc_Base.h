#ifndef WIDGET_IMGPROC_BASE_H
#define WIDGET_IMGPROC_BASE_H

// The panel of the colour adjustment: a slider and a spin box for each of
// brightness, contrast and gamma, kept in step; one signal per value.

#include <QWidget>

namespace Ui {
class Widget_Imgproc_Base;
}

class Widget_Imgproc_Base : public QWidget
{
    Q_OBJECT

public:
    explicit Widget_Imgproc_Base(QWidget* parent = nullptr);
    ~Widget_Imgproc_Base() override;

    // Each control clamps the value to its range.
    void setBrightness(int value);
    void setContrast(int value);
    void setGamma(double value);
    // 0, 0 and 1.00.
    void setDefault();

signals:
    void brightness_change(int value);
    void contrast_change(int value);
    void gamma_change(double value);

private slots:
    void on_spin_brightness_valueChanged(int value);
    void on_spin_contrast_valueChanged(int value);
    void on_slider_gamma_valueChanged(int position);
    void on_dspin_gamma_valueChanged(double value);

private:
    friend class TestColorAdjust;
    Ui::Widget_Imgproc_Base* ui;
};

#endif // WIDGET_IMGPROC_BASE_H
