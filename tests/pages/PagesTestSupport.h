#ifndef PAGESTESTSUPPORT_H
#define PAGESTESTSUPPORT_H

// Fixtures of the page tests: a sandboxed home, a recording prompt answerer,
// page files made on the spot, and TIFF tags read through libtiff itself.

#include "PageFiles.h"
#include "ZtBase.h"
#include "ZtImgFmt.h"
#include "ZtPrompt.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

#include <tiffio.h>

#include <functional>
#include <string>
#include <vector>

namespace ptest {

class Sandbox
{
public:
    Sandbox()
    {
        const QString home = m_dir.path() + "/home";
        for (const char* sub : {"/.config", "/Documents", "/out", "/in"})
            QDir().mkpath(home + sub);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            requests.append(r);
            if (auto* box = qobject_cast<QMessageBox*>(r.dialog)) {
                QStringList labels;
                for (QAbstractButton* b : box->buttons())
                    labels.append(b->text());
                labels.sort();
                boxes.append(box->text() + " [" + labels.join('|') + "]");
            }
            ZtPrompt::Answer a;
            a.button = button;
            a.paths = paths;
            a.dialogResult = dialogResult;
            if (onRequest)
                onRequest(r, a);
            return a;
        });
    }
    ~Sandbox() { ZtPrompt::setAnswerer({}); }

    QString home() const { return m_dir.path() + "/home"; }
    QString in() const { return home() + "/in"; }
    QString out() const { return home() + "/out"; }
    QStringList texts(ZtPrompt::Kind kind) const
    {
        QStringList list;
        for (const auto& r : requests)
            if (r.kind == kind)
                list.append(r.text);
        return list;
    }

    QVector<ZtPrompt::Request> requests; // dialogs in them are gone after the call
    QStringList boxes;                   // text [sorted button labels] of each message box run
    QMessageBox::StandardButton button = QMessageBox::No;
    QStringList paths;
    int dialogResult = 0;
    // May change the answer (and drive a dialog's widgets) per request.
    std::function<void(const ZtPrompt::Request&, ZtPrompt::Answer&)> onRequest;

private:
    QTemporaryDir m_dir;
};

// A page of the given type with some content and a resolution.
inline ZtImage makePage(uint32_t type, uint32_t width = 64, uint32_t height = 48, uint32_t dpi = 150)
{
    return kvtest::makeImage({width, height, type, dpi, dpi});
}

// Writes a file holding one page per entry of `types`.
inline bool writePages(const QString& path, const std::vector<uint32_t>& types, uint32_t tiffCompression = 5)
{
    ZtImgFmtSaveInfo info = {};
    info.tiffCompression = tiffCompression;
    return kvtest::writePagesMadeBy(path, int(types.size()), [&](int i) { return makePage(types[size_t(i)]); }, &info);
}

// Pages of a file as our reader sees them (0 when it does not open).
inline int pagesIn(const QString& path)
{
    const std::string file = QFile::encodeName(path).toStdString();
    ZtImgFmtReader reader = nullptr;
    if (ZtImgFmt_OpenImageReader(file.c_str(), 0, &reader) != 0)
        return 0;
    uint32_t count = 0;
    ZtImgFmt_GetImagePageCount(reader, &count);
    int loaded = 0;
    for (uint32_t p = 0; p < count; ++p) {
        ZtImage image = nullptr;
        if (ZtImgFmt_LoadImageFromReader(reader, p, nullptr, 0, 1, &image) == 0 && image)
            ++loaded;
        ZtBase_DestroyImage(image);
    }
    ZtImgFmt_CloseImageReader(reader);
    return loaded;
}

struct TiffPage {
    uint16_t compression = 0;
    uint16_t unit = 0;
    float xRes = 0;
    uint16_t bits = 0;
};

// Every page's tags, read with libtiff directly.
inline QVector<TiffPage> tiffPages(const QString& path)
{
    QVector<TiffPage> pages;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return pages;
    do {
        TiffPage page;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &page.unit);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xRes);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &page.bits);
        pages.append(page);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace ptest

#endif // PAGESTESTSUPPORT_H
