#ifndef DIALOG_WRITESETTINGS_H
#define DIALOG_WRITESETTINGS_H

#include <QDialog>

namespace Ui {
class Dialog_WriteSettings;
}

// Edits the save options shared by saving, exporting and batch scanning, kept
// in config.ini section "saveParam": "jpegQuality" (0..100, default 80),
// "tiffCompBW" (0 none, 1 LZW, 2 CCITT G4; default 1), "tiffCompClr" (0 none,
// 1 LZW, 2 JPEG; default 1) and "tiffQuality" (0..100, default 80). The
// compression values are list positions, not TIFF tag values. Opened for a
// file type (0 JPG .. 6 GIF), it shows the JPEG controls for 0 and the TIFF
// controls for 3; Ok stores all four values, whatever the type shown.
class Dialog_WriteSettings : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog_WriteSettings(int type, QWidget* parent = nullptr);
    ~Dialog_WriteSettings() override;

    // Ok (and an accept() from the prompt seam) stores the values first.
    void accept() override;

    // The stored values, with their defaults: what every writer of pages uses.
    static int storedJpegQuality();
    static int storedTiffCompressionBW();
    static int storedTiffCompression();
    static int storedTiffQuality();

private slots:
    void on_cbox_tif_color_currentIndexChanged(int index);
    void on_slider_jpg_quality_valueChanged(int value);
    void on_spin_jpg_quality_valueChanged(int value);

private:
    // Stores all four values; run by accept().
    void on_buttonBox_accepted();

    Ui::Dialog_WriteSettings* ui;
};

#endif // DIALOG_WRITESETTINGS_H
