#ifndef TONECURVEBLOCKS_H
#define TONECURVEBLOCKS_H

// Tone-curve blocks for tests: curves the program can make (the reset block,
// grey and colour curves from key-point lists) and 808-byte files that no
// curve editor could have written. Include config.h's folder (the device
// library) to use it.

#include "config.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QVector>

#include <cstring>
#include <random>

namespace kvtest {

// What the settings dialog starts from: no key points, three identity planes.
// Spelt out here rather than taken from config::reset_tone_curve, so that
// the tests hold the program's reset block to what it must contain.
inline _user_gamma resetCurve()
{
    _user_gamma g;
    std::memset(&g, 0, sizeof g);
    for (int i = 0; i < 768; ++i)
        g.table[i] = uint8_t(i % 256);
    return g;
}

// A block of these key-point lists (one list: grey; four: master, red,
// green, blue) and a table patterned by `seed`, so that two blocks differ.
inline _user_gamma curveBlock(const QVector<QList<QPoint>>& lists, uint8_t seed = 0)
{
    _user_gamma g;
    std::memset(&g, 0, sizeof g);
    for (int k = 0; k < 4 && k < lists.size(); ++k) {
        g.pt_count[k] = uint8_t(lists[k].size());
        for (int p = 0; p < 4 && p < lists[k].size(); ++p)
            g.keypoint[k][p] = {uint8_t(lists[k][p].x()), uint8_t(lists[k][p].y())};
    }
    for (int i = 0; i < 768; ++i)
        g.table[i] = uint8_t((i * 7 + seed) % 256);
    return g;
}

// A colour curve whose lists depend on `seed`: a middle point on the master
// curve, four points on red, the end points moved in on green and blue.
inline _user_gamma colourCurve(uint8_t seed = 0)
{
    const int m = 20 + seed % 200;
    return curveBlock({{QPoint(0, 0), QPoint(255, 255), QPoint(m, 255 - m)},
                       {QPoint(0, 10), QPoint(255, 240), QPoint(200, 150), QPoint(60, 70)},
                       {QPoint(10, 0), QPoint(245, 255)},
                       {QPoint(0, 255), QPoint(255, 0)}},
                      seed);
}

inline QByteArray bytesOf(const _user_gamma& g)
{
    return QByteArray(reinterpret_cast<const char*>(&g), int(sizeof g));
}

// A file of the right size that no curve editor writes.
struct ImpossibleCurve
{
    const char* kind;
    QByteArray bytes;
};

// Every such file, by kind.
inline QVector<ImpossibleCurve> impossibleCurves()
{
    const QPoint lo(0, 0), hi(255, 255);
    // Counts a reader of sizes and counts alone would take.
    QByteArray random(int(sizeof(_user_gamma)), '\0');
    std::mt19937 generator(808);
    for (char& c : random)
        c = char(generator() & 0xFF);
    for (int k = 0; k < 4; ++k)
        random[4 + k] = char(2 + k % 3);
    std::memset(random.data(), 0, 4);
    return {
        {"all zero bytes", QByteArray(int(sizeof(_user_gamma)), '\0')},
        {"random point data", random},
        {"one point", bytesOf(curveBlock({{QPoint(0, 0)}}))},
        {"no points, a table", bytesOf(curveBlock({}))},
        {"point beyond an end", bytesOf(curveBlock({{lo, QPoint(200, 255), QPoint(230, 128)}}))},
        {"end points out of order", bytesOf(curveBlock({{hi, lo}}))},
        {"two points at one x", bytesOf(curveBlock({{lo, hi, QPoint(128, 120), QPoint(128, 140)}}))},
        {"colour lists missing", bytesOf(curveBlock({{lo, hi}, {lo, hi}}))},
    };
}

} // namespace kvtest

#endif // TONECURVEBLOCKS_H
