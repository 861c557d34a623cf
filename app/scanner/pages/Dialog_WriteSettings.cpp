/*
 * Builds a form that shows the JPEG or TIFF controls according to the type, fills them from the
 * stored "saveParam" values and writes all four back on acceptance. The static getters are the one
 * place where those values and their defaults are read.
 */
#include "Dialog_WriteSettings.h"
#include "ui_Dialog_WriteSettings.h"

#include "ZtCfgFile.h"

Dialog_WriteSettings::Dialog_WriteSettings(int type, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_WriteSettings)
{
    ui->setupUi(this);

    // Any type other than 0 and 3 hides both groups of controls.
    const bool tiff = type == 3;
    const bool jpeg = type == 0;
    ui->lab_tif_bw->setVisible(tiff);
    ui->cbox_tif_bw->setVisible(tiff);
    ui->lab_tif_color->setVisible(tiff);
    ui->cbox_tif_color->setVisible(tiff);
    ui->lab_spin_tif_jpgQuality->setVisible(tiff);
    ui->spin_tif_quality->setVisible(tiff);
    ui->lab_slider_jpg_low->setVisible(jpeg);
    ui->lab_slider_jpg_high->setVisible(jpeg);
    ui->slider_jpg_quality->setVisible(jpeg);
    ui->lab_spin_jpgQuality->setVisible(jpeg);
    ui->spin_jpg_quality->setVisible(jpeg);

    // The slider and the spin box mirror each other through their change slots; setting both here
    // keeps them equal from the start.
    ui->slider_jpg_quality->setValue(storedJpegQuality());
    ui->spin_jpg_quality->setValue(storedJpegQuality());
    ui->cbox_tif_bw->setCurrentIndex(storedTiffCompressionBW());
    ui->cbox_tif_color->setCurrentIndex(storedTiffCompression());
    ui->spin_tif_quality->setValue(storedTiffQuality());

    // The TIFF quality only matters for the colour compression at position 2 (JPEG), both here and
    // when the choice changes.
    ui->spin_tif_quality->setEnabled(ui->cbox_tif_color->currentIndex() == 2);
    ui->spin_jpg_quality->setMinimumWidth(160);
    ui->spin_tif_quality->setMinimumWidth(160);
}

Dialog_WriteSettings::~Dialog_WriteSettings()
{
    delete ui;
}

void Dialog_WriteSettings::on_cbox_tif_color_currentIndexChanged(int index)
{
    ui->spin_tif_quality->setEnabled(index == 2);
}

void Dialog_WriteSettings::on_slider_jpg_quality_valueChanged(int value)
{
    ui->spin_jpg_quality->setValue(value);
}

void Dialog_WriteSettings::on_spin_jpg_quality_valueChanged(int value)
{
    ui->slider_jpg_quality->setValue(value);
}

void Dialog_WriteSettings::accept()
{
    // The values are stored before the dialog closes, so the stored getters read after exec()
    // returns already give the new ones.
    on_buttonBox_accepted();
    QDialog::accept();
}

void Dialog_WriteSettings::on_buttonBox_accepted()
{
    saveCfgValue("saveParam", "jpegQuality", ui->spin_jpg_quality->value());
    saveCfgValue("saveParam", "tiffCompBW", ui->cbox_tif_bw->currentIndex());
    saveCfgValue("saveParam", "tiffCompClr", ui->cbox_tif_color->currentIndex());
    saveCfgValue("saveParam", "tiffQuality", ui->spin_tif_quality->value());
}

int Dialog_WriteSettings::storedJpegQuality()
{
    return getCfgValue("saveParam", "jpegQuality", 80);
}

int Dialog_WriteSettings::storedTiffCompressionBW()
{
    return getCfgValue("saveParam", "tiffCompBW", 1);
}

int Dialog_WriteSettings::storedTiffCompression()
{
    return getCfgValue("saveParam", "tiffCompClr", 1);
}

int Dialog_WriteSettings::storedTiffQuality()
{
    return getCfgValue("saveParam", "tiffQuality", 80);
}
