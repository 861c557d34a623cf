// The limits each road's drawing processes are held to.
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "ImgFmtInternal.h"
#include "PdfChild.h"

namespace ztimg {

namespace {

// A value of ZT_IMGFMT_PDF_LIMITS, read in the C locale; `current` unless
// the value is readable and lower.
double lowered(const std::string& text, double current)
{
    double v = 0;
    const char* end = text.data() + text.size();
    const auto got = std::from_chars(text.data(), end, v);
    return got.ec == std::errc() && got.ptr == end && v > 0 && v < current ? v : current;
}

} // namespace

// Tests lower the limits, so that a page passing one costs them a second:
// ZT_IMGFMT_PDF_LIMITS="<thumbnail CPU s>,<thumbnail MiB>,<full CPU s>,<full
// MiB>" (seconds may have decimals). Each value only ever lowers its limit;
// a larger or unreadable one is ignored.
PdfChild::Limits PdfChild::limitsOf(Road road)
{
    Limits thumbnail{ZT_IMGFMT_PDF_THUMBNAIL_CPU_SECONDS, ZT_IMGFMT_PDF_THUMBNAIL_MIB};
    Limits full{ZT_IMGFMT_PDF_FULL_CPU_SECONDS, ZT_IMAGE_MAX_BYTES >> 20};
    if (const char* env = getenv("ZT_IMGFMT_PDF_LIMITS")) {
        std::vector<std::string> v;
        std::string s(env);
        for (size_t at = 0;;) {
            const size_t comma = s.find(',', at);
            v.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
        v.resize(4);
        thumbnail.cpuSeconds = lowered(v[0], thumbnail.cpuSeconds);
        thumbnail.memoryMiB = uint64_t(lowered(v[1], double(thumbnail.memoryMiB)));
        full.cpuSeconds = lowered(v[2], full.cpuSeconds);
        full.memoryMiB = uint64_t(lowered(v[3], double(full.memoryMiB)));
    }
    return road == Road::Thumbnail ? thumbnail : full;
}

} // namespace ztimg
