#ifndef DIALOG_IMAGEINFO_H
#define DIALOG_IMAGEINFO_H

// Facts about the current page as a read-only tree of two groups, "File" and
// "Image", each a list of key and value rows. The caller gathers the rows;
// the dialog only shows them.

#include <QDialog>
#include <QStringList>

#include <cstdint>

class Ui_Dialog_ImageInfo;

class Dialog_ImageInfo : public QDialog
{
    Q_OBJECT

public:
    Dialog_ImageInfo(const QStringList& fileKeys, const QStringList& fileValues, const QStringList& imageKeys,
                     const QStringList& imageValues, QWidget* parent);
    ~Dialog_ImageInfo() override;

    // The values made as long as the keys: surplus values are dropped, missing
    // ones read "None".
    static QStringList makeList(const QStringList& keys, QStringList values);

    // The text as a value row shows it: a zero-width space after each "/"
    // lets a long path wrap between its folders instead of being cut off.
    static QString wrappable(QString text);

    // "1.50 MB (1,572,864)": the size in the largest unit that keeps it at
    // most 1024, then the exact byte count with thousands separators.
    static QString fileSizeText(qint64 bytes);
    // "21.00 x 29.70 cm, 8.27 x 11.69 inches"; a side without resolution is 0.
    static QString printSizeText(uint32_t width, uint32_t height, uint32_t xDpi, uint32_t yDpi);
    // Bits per pixel of an image type as this dialog shows it (1, 8, 24, 32;
    // an unknown type reads 1) and the colour model of such a depth.
    static int depthOf(uint32_t type);
    static QString colorModelOf(int depth);

private:
    Ui_Dialog_ImageInfo* ui;
    QStringList m_fileKeys;
    QStringList m_fileValues;
    QStringList m_imageKeys;
    QStringList m_imageValues;
};

#endif // DIALOG_IMAGEINFO_H
