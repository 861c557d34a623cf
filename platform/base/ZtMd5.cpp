// MD5 message digest as RFC 1321 defines it.
#include "ZtBaseInternal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Streaming MD5: update takes the message in pieces of any size, then finish is called once to pad
// it and write the digest; m_length counts every byte fed so far, and m_block holds the tail that
// does not yet fill a 64-byte block.
class Md5
{
public:
    Md5() = default;

    void update(const ZtByte* data, uint64_t size)
    {
        // Bytes already waiting in m_block. After 70 bytes have been fed, for example, 64 have
        // been transformed and used is 6.
        size_t used = size_t(m_length % 64);
        m_length += size;
        if (used) {
            // Fills the waiting block at most. With used 60 and size 10: take is 4, the block is
            // full and transformed, and the other 6 bytes go on below.
            size_t take = size_t(std::min<uint64_t>(64 - used, size));
            std::memcpy(m_block + used, data, take);
            data += take;
            size -= take;
            // The block is still short, so all of the input is stored and there is nothing to
            // transform yet.
            if (used + take < 64)
                return;
            transform(m_block);
        }
        // Whole blocks are transformed straight from the caller's data, without copying.
        while (size >= 64) {
            transform(data);
            data += 64;
            size -= 64;
        }
        // Fewer than 64 bytes remain; they wait in m_block for the next call or for finish.
        std::memcpy(m_block, data, size_t(size));
    }

    void finish(ZtByte digest[16])
    {
        // Taken before padding, because the updates below grow m_length; it wraps modulo 2^64 as
        // an unsigned value.
        uint64_t bits = m_length * 8;
        static const ZtByte pad[64] = {0x80};
        size_t used = size_t(m_length % 64);
        // The 0x80 byte and zeros bring the length to 56 mod 64, which leaves 8 bytes for the bit
        // count. With used 60: 120 - 60 = 60 bytes, giving 120 = 64 + 56. With used 56 a whole
        // extra block of 64 is added, and with used 0 it is 56.
        update(pad, used < 56 ? 56 - used : 120 - used);
        ZtByte tail[8];
        for (int i = 0; i < 8; ++i)
            tail[i] = ZtByte(bits >> (8 * i));
        // The bit count goes in low byte first; the length is then a multiple of 64, so the last
        // block has been transformed.
        update(tail, 8);
        // Each state word is written low byte first.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                digest[i * 4 + j] = ZtByte(m_state[i] >> (8 * j));
    }

private:
    // The shift amounts in S lie between 4 and 23, so neither shift reaches 32.
    static uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

    void transform(const ZtByte* block)
    {
        static const uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t M[16];
        // Message words are built byte by byte, little-endian, whatever the host's byte order or
        // the block's alignment.
        for (int i = 0; i < 16; ++i)
            M[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
                   uint32_t(block[i * 4 + 3]) << 24;
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        // Four groups of 16 steps, each with its own mixing function f and its own order g for the
        // message words.
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            uint32_t tmp = d;
            d = c;
            c = b;
            b = b + rotl(a + f + K[i] + M[g], S[i]);
            a = tmp;
        }
        // The block's result is added to the running state instead of replacing it.
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
    }

    uint32_t m_state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint64_t m_length = 0;
    ZtByte m_block[64] = {};
};

} // namespace

extern "C" {

// data may be null only when size is 0; an empty input gives the digest of the empty message.
ZTBASE_API ZtResult ZtBase_MakeMd5(const void* data, uint64_t size, ZtByte digest[16])
{
    ZT_GUARD_BEGIN
    if (!digest || (!data && size > 0))
        return ZT_RESULT_INVALID_ARG;
    Md5 md5;
    if (size)
        md5.update(static_cast<const ZtByte*>(data), size);
    md5.finish(digest);
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_MakeFileMd5(const char* path, ZtByte digest[16])
{
    ZT_GUARD_BEGIN
    if (!path || !digest)
        return ZT_RESULT_INVALID_ARG;
    int fd = -1;
    // maxSize 0 means no size limit; a path that is not a regular file, or that cannot be opened,
    // returns that call's result unchanged.
    ZtResult opened = ZtBase_OpenRegularFile(path, 0, &fd, nullptr);
    if (opened != ZT_RESULT_OK)
        return opened;
    Md5 md5;
    // The file is read in 64 KiB pieces, and a read interrupted by a signal is retried.
    std::vector<ZtByte> buf(1 << 16);
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return ZT_RESULT_IO;
        }
        if (n == 0)
            break;
        md5.update(buf.data(), uint64_t(n));
    }
    close(fd);
    md5.finish(digest);
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

} // extern "C"
