// The marker walk that tells what a JPEG stream's coded data can fill. It
// follows the markers as libjpeg does (junk before a marker is skipped, the
// first frame header counts, a scan's data runs to the first marker that is
// neither stuffing nor a restart), and keeps nothing but the frame header.
#include <algorithm>
#include <cstring>

#include "ImgFmtInternal.h"

namespace ztimg {
namespace {

// The most pixels of an arithmetic-coded page taken whatever its data
// holds: an A4 sheet at 600 dpi.
constexpr uint64_t kAnyDataPixels = uint64_t(4960) * 7016;

// Frame headers: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(uint8_t code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// The largest frame header: 6 bytes and 3 for each of 255 components.
constexpr size_t kMostFrameBytes = 6 + 3 * 255;

} // namespace

bool jpegDataCanFill(uint64_t blocks, uint64_t pixels, bool arithmetic, uint64_t codedBytes)
{
    if (arithmetic && pixels <= kAnyDataPixels)
        return true;
    return codedBytes * 8 >= blocks;
}

void JpegScanCounter::segmentDone()
{
    if (isFrame(m_code) && !m_frame && m_segment.size() >= 6) {
        const uint8_t* s = m_segment.data();
        m_height = (uint32_t(s[1]) << 8) | s[2];
        m_width = (uint32_t(s[3]) << 8) | s[4];
        const size_t n = std::min<size_t>(s[5], (m_segment.size() - 6) / 3);
        unsigned hMax = 1, vMax = 1;
        for (size_t c = 0; c < n; ++c) {
            hMax = std::max(hMax, unsigned(s[6 + 3 * c + 1] >> 4));
            vMax = std::max(vMax, unsigned(s[6 + 3 * c + 1] & 15));
        }
        uint64_t blocks = 0;
        for (size_t c = 0; c < n; ++c) {
            const unsigned h = std::max(1u, unsigned(s[6 + 3 * c + 1] >> 4));
            const unsigned v = std::max(1u, unsigned(s[6 + 3 * c + 1] & 15));
            const uint64_t across = (uint64_t(m_width) * h + 8 * hMax - 1) / (8 * hMax);
            const uint64_t down = (uint64_t(m_height) * v + 8 * vMax - 1) / (8 * vMax);
            blocks += across * down;
        }
        m_blocks = blocks;
        m_arith = m_code >= 0xC9;
        m_frame = true;
    }
    m_state = m_code == 0xDA ? State::Scan : State::Marker;
}

bool JpegScanCounter::feed(const uint8_t* p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        if (m_state == State::End || (m_enough && m_coded >= m_enough))
            return false;
        switch (m_state) {
        case State::Marker: {
            // Anything up to the next marker is junk libjpeg skips too.
            const void* ff = std::memchr(p + i, 0xFF, n - i);
            if (!ff)
                return true;
            i = size_t(static_cast<const uint8_t*>(ff) - p) + 1;
            m_state = State::Code;
            break;
        }
        case State::Code: {
            const uint8_t b = p[i++];
            if (b == 0xFF) // fill
                break;
            if (b == 0xD9) {
                m_state = State::End;
                return false;
            }
            // Markers without a segment (start of image, restarts, TEM), or
            // no marker at all.
            if (b == 0x00 || b == 0x01 || (b >= 0xD0 && b <= 0xD8)) {
                m_state = State::Marker;
                break;
            }
            m_code = b;
            m_state = State::LengthHigh;
            break;
        }
        case State::LengthHigh:
            m_length = uint32_t(p[i++]) << 8;
            m_state = State::LengthLow;
            break;
        case State::LengthLow:
            m_length |= p[i++];
            if (m_length < 2) { // libjpeg stops here: nothing more is read
                m_state = State::End;
                return false;
            }
            m_length -= 2;
            m_keep = isFrame(m_code) && !m_frame;
            m_segment.clear();
            if (m_length == 0)
                segmentDone();
            else
                m_state = State::Segment;
            break;
        case State::Segment: {
            const size_t take = std::min(size_t(m_length), n - i);
            if (m_keep && m_segment.size() < kMostFrameBytes)
                m_segment.insert(m_segment.end(), p + i, p + i + std::min(take, kMostFrameBytes - m_segment.size()));
            i += take;
            m_length -= uint32_t(take);
            if (m_length == 0)
                segmentDone();
            break;
        }
        case State::Scan: {
            const void* ff = std::memchr(p + i, 0xFF, n - i);
            const size_t end = ff ? size_t(static_cast<const uint8_t*>(ff) - p) : n;
            m_coded += end - i;
            i = end;
            if (ff) {
                ++i;
                m_state = State::ScanFF;
            }
            break;
        }
        case State::ScanFF: {
            const uint8_t b = p[i];
            if (b == 0x00) { // a stuffed 0xFF: one byte of data
                ++m_coded;
                ++i;
                m_state = State::Scan;
            } else if (b == 0xFF) { // fill before a marker
                ++i;
            } else if (b >= 0xD0 && b <= 0xD7) { // a restart: the scan goes on
                ++i;
                m_state = State::Scan;
            } else { // the scan's end: the marker is read as any other
                m_state = State::Code;
            }
            break;
        }
        case State::End:
            return false;
        }
    }
    return m_state != State::End && !(m_enough && m_coded >= m_enough);
}

} // namespace ztimg
