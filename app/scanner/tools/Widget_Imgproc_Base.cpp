/*
 * Keeps each slider in step with its spin box and emits brightness, contrast and gamma changes;
 * every emitted value comes from a spin box handler.
 */
#include "Widget_Imgproc_Base.h"

#include "ui_Widget_Imgproc_Base.h"


#include <cmath>

Widget_Imgproc_Base::Widget_Imgproc_Base(QWidget* parent) : QWidget(parent), ui(new Ui::Widget_Imgproc_Base)
{
    ui->setupUi(this);
    // A slider move sets the spin box, whose handler sets the slider back; the loop ends because
    // setting an unchanged value emits nothing.
    connect(ui->slider_brightness, &QSlider::valueChanged, ui->spin_brightness, &QSpinBox::setValue);
    connect(ui->slider_contrast, &QSlider::valueChanged, ui->spin_contrast, &QSpinBox::setValue);
}

Widget_Imgproc_Base::~Widget_Imgproc_Base()
{
    delete ui;
}

void Widget_Imgproc_Base::setBrightness(int value)
{
    ui->spin_brightness->setValue(value);
}

void Widget_Imgproc_Base::setContrast(int value)
{
    ui->spin_contrast->setValue(value);
}

void Widget_Imgproc_Base::setGamma(double value)
{
    ui->dspin_gamma->setValue(value);
}

void Widget_Imgproc_Base::setDefault()
{
    ui->spin_brightness->setValue(0);
    ui->spin_contrast->setValue(0);
    ui->dspin_gamma->setValue(1.0);
}

void Widget_Imgproc_Base::on_spin_brightness_valueChanged(int value)
{
    ui->slider_brightness->setValue(value);
    emit brightness_change(value);
}

void Widget_Imgproc_Base::on_spin_contrast_valueChanged(int value)
{
    ui->slider_contrast->setValue(value);
    emit contrast_change(value);
}

void Widget_Imgproc_Base::on_slider_gamma_valueChanged(int position)
{
    ui->dspin_gamma->setValue(position / 100.0);
}

void Widget_Imgproc_Base::on_dspin_gamma_valueChanged(double value)
{
    // The gamma slider counts hundredths: 1.25 sets it to 125, and position 125 shows 1.25.
    ui->slider_gamma->setValue(static_cast<int>(std::lround(value * 100.0)));
    emit gamma_change(value);
}
