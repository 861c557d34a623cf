#ifndef AQUIREINTOSAVEPARAM_H
#define AQUIREINTOSAVEPARAM_H

#include <QString>

// The batch-scan profile: where and how the pages of a scan into a folder are
// written. Filled by Dialog_AquireInto::getSaveParam().
struct AquireIntoSaveParam {
    QString m_savePath;                       // target folder, absolute, ends in "/"
    bool m_isUseSubfolderByTime = false;      // sub-folder named after the current date
    bool m_isUseSubfolderByBlankPages = false; // new sub-folder after each blank page
    bool m_isUseSubfolderByColor = false;     // sub-folders by colour type
    int m_jpegQuality = 80;                   // config.ini [saveParam] at the time of the call
    int m_tiffCompressionBW = 1;              // 0 none, 1 LZW, 2 CCITT G4
    int m_tiffCompression = 1;                // 0 none, 1 LZW, 2 JPEG
    int m_tiffQuality = 80;                   // JPEG quality inside TIFF files
    QString m_fileNamePrefix;                 // may be empty; no separator, no ".."
    int m_fileNameStartIndex = 1;             // first file index, 0..99999
    int m_fileNameDigits = 3;                 // minimum digits, zero-filled on the left
    int m_fileNameOddEvenType = 0;            // 0 all pages, 1 odd pages, 2 even pages
    QString m_fileNameExt;                    // "jpg", "bmp", "png", "tif", "pdf", "ofd" or "gif"
    bool m_isOcr = false;                     // text-recognition output (never offered)
    bool m_isSaveAsMultiPage = false;         // collect pages in multi-page files
    int m_multiPagesType = 0;                 // 0 all pages in one file, 1 m_customMultiPages per file
    int m_customMultiPages = 1;               // pages per file for type 1, 1..1000
};

#endif // AQUIREINTOSAVEPARAM_H
