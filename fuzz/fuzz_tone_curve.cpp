// libFuzzer harness for tone-curve files: the input's first 808 bytes are
// the file (shorter inputs make a shorter file), written as a ".gma" file in
// the settings folder, where the program takes curves from. A curve that
// loads is used as the program uses it: its key points go into the
// tone-curve editor as the settings dialog hands them over, and the tables
// the editor makes back from them are read; its table goes through the
// virtual scanner's renderer on a page the rest of the input chooses (mode,
// resolution, window, adjustments).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QDir>
#include <QList>
#include <QPoint>
#include <QVector>

#include "FuzzSandbox.h"
#include "KvSaneRender.h"
#include "config.h"
#include "setPicClrTool.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fuzzsandbox::configFolder();
    static QApplication app(*argc, *argv);
    return 0;
}

namespace {

QList<QPoint> pointsOf(const _user_gamma& g, int k)
{
    QList<QPoint> points;
    for (int p = 0; p < std::min<int>(g.pt_count[k], 4); ++p)
        points << QPoint(g.keypoint[k][p].x, g.keypoint[k][p].y);
    return points;
}

void throughEditor(const _user_gamma& curve)
{
    setPicClrTool grey;
    QList<QPoint> points = pointsOf(curve, 0);
    if (!points.isEmpty())
        grey.setGrayKeyTable(points);
    grey.setColorMode(1);
    unsigned char table[768];
    grey.getGrayTable(table, 256);
    grey.getGrayKeyTable();

    setPicClrTool colour;
    QVector<QList<QPoint>> lists;
    for (int k = 0; k < 4; ++k)
        lists << pointsOf(curve, k);
    bool all = true;
    for (const auto& l : lists)
        all = all && !l.isEmpty();
    if (all)
        colour.setRGBKeyTable(lists);
    colour.setColorMode(0);
    colour.getRGBTable(table, sizeof table);
    colour.getRGBKeyTable();
}

// Where the program takes curves from: a ".gma" file in its settings folder
// (any other file is refused before it is read).
const std::string& curveFile()
{
    static const std::string file = [] {
        const QString folder = config::tone_curve_folder();
        QDir().mkpath(folder);
        return QDir(folder).filePath(QStringLiteral("fuzz.gma")).toStdString();
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& file = curveFile();
    const size_t curveBytes = std::min(size, sizeof(_user_gamma));
    fuzzsandbox::writeFile(file, data, curveBytes);
    _user_gamma curve;
    std::memset(&curve, 0, sizeof curve);
    if (!config::load_custom_gamma(file.c_str(), &curve))
        return 0;
    for (int i = 0; i < 4; ++i)
        if (curve.pt_count[i] > 4)
            std::abort();
    throughEditor(curve);
    const uint8_t* p = data + curveBytes;
    const size_t left = size - curveBytes;
    auto at = [&](size_t i) { return i < left ? p[i] : uint8_t(0); };
    kvsane::PageLayout layout;
    layout.mode = kvsane::ColourMode(at(0) % 3);
    layout.dpi = 10 + at(1) % 90;
    layout.sheetWidthMm = 20 + at(2);
    layout.sheetHeightMm = 20 + at(3);
    layout.winLeftMm = at(4) % 30;
    layout.winTopMm = at(5) % 30;
    layout.winWidthMm = 1 + at(6);
    layout.winHeightMm = 1 + at(7);
    layout.brightness = int(at(8) % 201) - 100;
    layout.contrast = int(at(9) % 201) - 100;
    layout.gamma = 0.1 + at(10) / 50.0;
    layout.threshold = at(11);
    layout.toneCurve = true;
    std::memcpy(layout.curve, curve.table, sizeof layout.curve);
    kvsane::Page page;
    std::string error;
    kvsane::renderPage(layout, nullptr, &page, &error);
    return 0;
}
