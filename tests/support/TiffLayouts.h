#ifndef TIFFLAYOUTS_H
#define TIFFLAYOUTS_H

// TIFF files in the layouts other programs write, made with libtiff: strips
// or tiles, every compression a scanner's or an archive's file may carry,
// contiguous or planar samples, 1 to 16 bits, grey, palette, RGB, RGBA,
// CMYK and YCbCr. Each page is 64 x 48 pixels of smooth gradients, in
// strips of 16 rows or tiles of 16 x 16 pixels.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>
#include <tiffio.h>

#include "FileContents.h"
#include "ZtBase.h"

namespace kvtest {

struct TiffLayout {
    const char* name;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    uint16_t photometric;
    uint16_t compression;
    bool planar = false;    // one plane a sample
    bool tiled = false;     // 16 x 16 tiles, else strips of 16 rows
    bool alpha = false;     // the last sample is alpha
    uint32_t loadsAs = 0;   // the ZtImage type a page reads as
};

constexpr uint32_t kLayoutWidth = 64;
constexpr uint32_t kLayoutHeight = 48;

// Every layout a page may come in; the library reads the first six row by
// row, the others through libtiff's general decoding.
inline const std::vector<TiffLayout>& tiffLayouts()
{
    static const std::vector<TiffLayout> layouts = {
        {"1-bit min-is-white G4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, false, false,
         ZT_IMAGE_TYPE_BW},
        {"1-bit min-is-black", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, false, false, ZT_IMAGE_TYPE_BW},
        {"grey LZW", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false, false, false, ZT_IMAGE_TYPE_GRAY},
        {"RGB Deflate", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false, false, false, ZT_IMAGE_TYPE_RGB},
        {"RGBA PackBits", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, false, false, true, ZT_IMAGE_TYPE_RGBA},
        {"YCbCr JPEG", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, false, false, false, ZT_IMAGE_TYPE_RGB},
        {"tiled RGB LZW", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, true, false, ZT_IMAGE_TYPE_RGB},
        {"tiled grey Deflate", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, false, true, false,
         ZT_IMAGE_TYPE_GRAY},
        {"tiled YCbCr JPEG", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, false, true, false, ZT_IMAGE_TYPE_RGB},
        {"tiled grey PackBits", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, false, true, false,
         ZT_IMAGE_TYPE_GRAY},
        {"tiled 1-bit G4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, true, false, ZT_IMAGE_TYPE_BW},
        {"tiled RGBA LZW", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, true, true, ZT_IMAGE_TYPE_RGBA},
        {"planar RGB LZW", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, true, false, false, ZT_IMAGE_TYPE_RGB},
        {"16-bit grey", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, false, false, ZT_IMAGE_TYPE_GRAY},
        {"16-bit RGB LZW", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, false, false, ZT_IMAGE_TYPE_RGB},
        {"palette LZW", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, false, false, false, ZT_IMAGE_TYPE_RGB},
        {"CMYK Deflate", 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_ADOBE_DEFLATE, false, false, false,
         ZT_IMAGE_TYPE_RGB},
        {"4-bit grey PackBits", 4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, false, false, false,
         ZT_IMAGE_TYPE_GRAY},
        {"YCbCr 2x2", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_NONE, false, false, false, ZT_IMAGE_TYPE_RGB},
    };
    return layouts;
}

// Writes `pages` pages of `layout` to `file`; its bytes, empty when libtiff
// refused any of it.
inline QByteArray makeTiffLayout(const TiffLayout& layout, const QString& file, int pages)
{
    TIFF* t = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!t)
        return QByteArray();
    bool ok = true;
    std::vector<uint16_t> colours(size_t(3) << layout.bitsPerSample);
    for (size_t i = 0; i < colours.size() / 3; ++i) {
        colours[i] = uint16_t(i * 997);                       // red
        colours[colours.size() / 3 + i] = uint16_t(65535 - i * 255); // green
        colours[2 * colours.size() / 3 + i] = uint16_t(i * 131);    // blue
    }
    for (int page = 0; page < pages && ok; ++page) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kLayoutWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLayoutHeight);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, layout.photometric);
        TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
        if (layout.alpha) {
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (layout.photometric == PHOTOMETRIC_PALETTE) {
            const size_t n = colours.size() / 3;
            TIFFSetField(t, TIFFTAG_COLORMAP, colours.data(), colours.data() + n, colours.data() + 2 * n);
        }
        if (layout.photometric == PHOTOMETRIC_SEPARATED)
            TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
        if (layout.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(2), uint16_t(2));
        if (layout.compression == COMPRESSION_JPEG) {
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, 80);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // RGB in, YCbCr coded
        }
        if (layout.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16u);
        }
        const uint32_t blocks = layout.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
        const tmsize_t size = layout.tiled ? TIFFTileSize(t) : TIFFStripSize(t);
        ok = blocks > 0 && size > 0;
        std::vector<uint8_t> data(ok ? size_t(size) : 0);
        for (uint32_t b = 0; b < blocks && ok; ++b) {
            // Gradients, different in every block and page.
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint8_t((i * 3 / 4 + b * 17 + uint32_t(page) * 40) & 0xff);
            ok = (layout.tiled ? TIFFWriteEncodedTile(t, b, data.data(), size)
                               : TIFFWriteEncodedStrip(t, b, data.data(), size)) == size;
        }
        ok = ok && TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return ok ? readAll(file) : QByteArray();
}

} // namespace kvtest

#endif // TIFFLAYOUTS_H
