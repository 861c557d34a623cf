#ifndef TIFFBYTES_H
#define TIFFBYTES_H

// TIFF files as the library writes them (classic, little-endian, one strip
// a page) changed byte by byte, as damage or another program changes them:
// a page's strip cut short or replaced.

#include <QByteArray>

#include <cstdint>

namespace kvtest {

namespace tiffbytes {

inline uint32_t get(const QByteArray& b, int at, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

inline void put(QByteArray& b, int at, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

// Where the 12-byte entry of `tag` lies in the directory of page `page`
// (from 0); -1 when there is no such page or entry.
inline int entryOf(const QByteArray& tiff, int page, uint16_t tag)
{
    if (tiff.size() < 8 || !tiff.startsWith("II*"))
        return -1;
    uint32_t ifd = get(tiff, 4, 4);
    for (int p = 0; ifd != 0 && ifd + 2 <= uint32_t(tiff.size()); ++p) {
        const uint32_t count = get(tiff, int(ifd), 2);
        if (ifd + 2 + 12 * count + 4 > uint32_t(tiff.size()))
            return -1;
        if (p == page) {
            for (uint32_t i = 0; i < count; ++i)
                if (get(tiff, int(ifd + 2 + 12 * i), 2) == tag)
                    return int(ifd + 2 + 12 * i);
            return -1;
        }
        ifd = get(tiff, int(ifd + 2 + 12 * count), 4);
    }
    return -1;
}

// The entries of page `page`'s one strip (offset, byte count); false when
// the page has not exactly one.
inline bool stripEntries(const QByteArray& tiff, int page, int* offsets, int* counts)
{
    *offsets = entryOf(tiff, page, 273);
    *counts = entryOf(tiff, page, 279);
    return *offsets >= 0 && *counts >= 0 && get(tiff, *offsets + 4, 4) == 1 && get(tiff, *counts + 4, 4) == 1;
}

// An inline value of one SHORT or LONG.
inline uint32_t valueOf(const QByteArray& tiff, int entry)
{
    return get(tiff, entry + 8, get(tiff, entry + 2, 2) == 3 ? 2 : 4);
}

inline void setLong(QByteArray& tiff, int entry, uint32_t value)
{
    put(tiff, entry + 2, 4, 2);
    put(tiff, entry + 8, value, 4);
}

} // namespace tiffbytes

// The bytes of page `page`'s one strip (empty when it has not one).
inline QByteArray stripOf(const QByteArray& tiff, int page)
{
    int offsets = 0, counts = 0;
    if (!tiffbytes::stripEntries(tiff, page, &offsets, &counts))
        return QByteArray();
    return tiff.mid(int(tiffbytes::valueOf(tiff, offsets)), int(tiffbytes::valueOf(tiff, counts)));
}

// Halves the byte count of page `page`'s one strip: the strip ends early,
// the file keeps its size. False when the page has not one strip.
inline bool cutStripShort(QByteArray& tiff, int page)
{
    int offsets = 0, counts = 0;
    if (!tiffbytes::stripEntries(tiff, page, &offsets, &counts))
        return false;
    tiffbytes::setLong(tiff, counts, tiffbytes::valueOf(tiff, counts) / 2);
    return true;
}

// Appends `strip` to the file as page `page`'s one strip. False when the
// page has not one strip.
inline bool replaceStrip(QByteArray& tiff, int page, const QByteArray& strip)
{
    int offsets = 0, counts = 0;
    if (!tiffbytes::stripEntries(tiff, page, &offsets, &counts))
        return false;
    tiffbytes::setLong(tiff, offsets, uint32_t(tiff.size()));
    tiffbytes::setLong(tiff, counts, uint32_t(strip.size()));
    tiff.append(strip);
    return true;
}

} // namespace kvtest

#endif // TIFFBYTES_H
