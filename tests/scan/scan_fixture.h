// Shared helpers of the scanning tests: a sandboxed home, scanner scripts,
// synthetic pages and a look at the scan log.
#ifndef SCAN_FIXTURE_H
#define SCAN_FIXTURE_H

#include "FileSizeLimit.h"
#include "MainWindow.h"
#include "ZtBase.h"
#include "dialog_log.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <vector>

namespace scanfx {

inline void sandbox(QTemporaryDir& dir)
{
    for (const char* sub : {"home", "state", "config", "data", "cache", "tmp"})
        QDir().mkpath(dir.filePath(sub));
    qputenv("HOME", dir.filePath("home").toUtf8());
    qputenv("XDG_STATE_HOME", dir.filePath("state").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", dir.filePath("home/Documents").toUtf8());
    qputenv("TMPDIR", dir.filePath("tmp").toUtf8());
}

inline void useScript(QTemporaryDir& dir, const QString& text)
{
    const QString path = dir.filePath("scanner.script");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    f.close();
    qputenv("KVSANE_SCRIPT", path.toUtf8());
}

// An empty regular file (an existing one emptied); false when it cannot be made.
inline bool writeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

using kvtest::FileSizeLimit;

// A 200 x 200 page of `type`: white paper, with a dark block unless blank.
inline ZtImage makePage(uint32_t type, bool blank = false)
{
    const uint32_t w = 200, h = 200;
    ZtImageInfo info = {w, h, type, ZtBase_GetImageWidthStep(w, type), ZT_IMAGE_ORIGIN_TOP};
    std::vector<uint8_t> data(size_t(info.widthStep) * h, 0xFF);
    if (!blank) {
        for (uint32_t y = 40; y < 160; ++y) {
            for (uint32_t b = info.widthStep / 5; b < info.widthStep * 4 / 5; ++b)
                data[size_t(y) * info.widthStep + b] = 0;
        }
    }
    ZtImage image = nullptr;
    ZtBase_CreateImageFromData(data.data(), &info, nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &image);
    return image;
}

// Scan-log rows without their time stamps.
inline QStringList rows(dialog_log* log)
{
    QStringList out;
    auto* list = log->findChild<QListWidget*>();
    for (int i = 0; list && i < list->count(); ++i)
        out << list->item(i)->text().section(QStringLiteral("  "), 1);
    return out;
}

// Finished files under `root`, relative, sorted (a multi-page writer's
// unfinished ".part" file is left out).
inline QStringList tree(const QString& root)
{
    QStringList out;
    QDir dir(root);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.isDir()) {
            for (const QString& sub : tree(e.filePath()))
                out << e.fileName() + "/" + sub;
        } else if (!e.fileName().endsWith(QStringLiteral(".part"))) {
            out << e.fileName();
        }
    }
    out.sort();
    return out;
}

} // namespace scanfx

#endif // SCAN_FIXTURE_H
