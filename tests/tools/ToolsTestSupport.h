#ifndef TOOLSTESTSUPPORT_H
#define TOOLSTESTSUPPORT_H

// Fixtures of the page-tool tests: a sandboxed home with a prompt answerer
// that can drive the dialogs it is asked to run, and pages made on the spot.

#include "PageFiles.h"
#include "ZtBase.h"
#include "ZtImgFmt.h"
#include "ZtPrompt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <string>
#include <vector>

namespace ttest {

class Sandbox
{
public:
    Sandbox()
    {
        const QString home = m_dir.path() + "/home";
        for (const char* sub : {"/.config", "/Documents", "/in"})
            QDir().mkpath(home + sub);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            a.button = button;
            a.paths = paths;
            a.dialogResult = dialogResult;
            if (r.dialog)
                dialogs.append(r.dialog->metaObject()->className());
            if (onDialog && r.kind == ZtPrompt::Kind::Dialog)
                onDialog(r.dialog, a);
            return a;
        });
    }
    ~Sandbox() { ZtPrompt::setAnswerer({}); }

    QString in() const { return m_dir.path() + "/home/in"; }

    QMessageBox::StandardButton button = QMessageBox::Ok;
    QStringList paths;
    int dialogResult = QDialog::Rejected;
    QStringList dialogs; // class names of the dialogs asked to run, in order
    // Drives a dialog and sets the answer (e.g. runs it for real, or accepts it).
    std::function<void(QDialog*, ZtPrompt::Answer&)> onDialog;

private:
    QTemporaryDir m_dir;
};

// A page whose every pixel differs with its position (so turns can be told
// apart), with the given resolution.
inline ZtImage makePage(uint32_t type, uint32_t width, uint32_t height, uint32_t xDpi = 300, uint32_t yDpi = 300)
{
    return kvtest::makeImage({width, height, type, xDpi, yDpi});
}

inline std::string path8(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

inline ZtImage load(const QString& path, uint32_t page = 0)
{
    ZtImgFmtReader reader = nullptr;
    if (ZtImgFmt_OpenImageReader(path8(path).c_str(), 0, &reader) != 0)
        return nullptr;
    ZtImage image = nullptr;
    ZtImgFmt_LoadImageFromReader(reader, page, nullptr, 0, 1, &image);
    ZtImgFmt_CloseImageReader(reader);
    return image;
}

inline ZtImageInfo infoOf(ZtImage image)
{
    ZtImageInfo info = {};
    ZtBase_GetImageInfo(image, &info);
    return info;
}

inline QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace ttest

#endif // TOOLSTESTSUPPORT_H
