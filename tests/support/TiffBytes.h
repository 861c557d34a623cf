#ifndef TIFFBYTES_H
#define TIFFBYTES_H

// TIFF files as the library writes them (classic, little-endian, one strip
// a page) or as a test makes them with libtiff, changed byte by byte, as
// damage or another program changes them: a page's strip cut short or
// replaced, any strip or tile cut short at the end of the file or moved past
// it.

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

// Where item `index` of the SHORT or LONG array of `tag` in page `page`'s
// directory lies, and its size in bytes (2 or 4); -1 when there is none.
inline int arrayItemOf(const QByteArray& tiff, int page, uint16_t tag, uint32_t index, int* size)
{
    const int entry = entryOf(tiff, page, tag);
    if (entry < 0)
        return -1;
    const uint32_t type = get(tiff, entry + 2, 2), count = get(tiff, entry + 4, 4);
    *size = type == 3 ? 2 : type == 4 ? 4 : 0;
    if (*size == 0 || index >= count)
        return -1;
    const uint32_t at = uint32_t(*size) * count <= 4 ? uint32_t(entry + 8) : get(tiff, entry + 8, 4);
    const uint32_t item = at + index * uint32_t(*size);
    return item + uint32_t(*size) <= uint32_t(tiff.size()) ? int(item) : -1;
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

// Damage to the coded data of one of a page's strips or tiles.
enum class TiffBlockDamage {
    CutShort, // the file ends halfway through the block's data
    PastEnd,  // the block's offset lies past the end of the file
};

// Damages block `block` (a strip or a tile) of page `page`; false when the
// page has no such block or its arrays are of another type. A block cut
// short gets the first half of its data at the end of the file, where the
// file then ends, and that half's byte count: as a file whose end was lost,
// whether a reader trusts the byte count or works it out from the page size.
inline bool damageBlock(QByteArray& tiff, int page, uint32_t block, TiffBlockDamage damage)
{
    using namespace tiffbytes;
    const bool tiled = entryOf(tiff, page, 324) >= 0;
    int offsetSize = 0, countSize = 0;
    const int offset = arrayItemOf(tiff, page, tiled ? 324 : 273, block, &offsetSize);
    const int count = arrayItemOf(tiff, page, tiled ? 325 : 279, block, &countSize);
    if (offset < 0 || count < 0 || offsetSize != 4)
        return false;
    if (damage == TiffBlockDamage::PastEnd) {
        put(tiff, offset, uint32_t(tiff.size()) + 64, 4);
        return true;
    }
    const uint32_t at = get(tiff, offset, 4), bytes = get(tiff, count, countSize);
    if (bytes < 2 || at + bytes > uint32_t(tiff.size()))
        return false;
    put(tiff, offset, uint32_t(tiff.size()), 4);
    put(tiff, count, bytes / 2, countSize);
    tiff.append(tiff.mid(int(at), int(bytes / 2)));
    return true;
}

} // namespace kvtest

#endif // TIFFBYTES_H
