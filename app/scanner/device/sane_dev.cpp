/*
 * Holds one driver handle and carries out the scanner calls around it. open() and close() manage
 * the handle, the online flag and the names. apply_setting() restores the driver defaults and then
 * calls apply(), which walks every option descriptor. For each option it picks the scheme value
 * with the same title, converts the text to the option's type and sends it; a custom tone curve is
 * sent in a separate call. query_block() and query_text() use a two-call size protocol: ask with
 * no buffer to learn the length, then ask again with a buffer. The static page helpers need no
 * handle and check a driver page record before copying its pixels into an image.
 */
#include "sane_dev.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// The tone-curve block goes to the driver unchanged: both sides must agree on
// every byte of it.
static_assert(sizeof(_user_gamma) == SCAN_USER_GAMMA_SIZE, "tone-curve block size");
// Matching size alone is not enough: each field must sit at the same offset, or the counts and
// points would be taken from the wrong bytes.
static_assert(offsetof(_user_gamma, pt_count) == offsetof(ScanUserGamma, pt_count), "tone-curve counts");
static_assert(offsetof(_user_gamma, keypoint) == offsetof(ScanUserGamma, keypoint), "tone-curve points");
static_assert(offsetof(_user_gamma, table) == offsetof(ScanUserGamma, table), "tone-curve table");

// Record offsets the application reads; the driver lays them out packed.
static_assert(offsetof(ScanImageRecord, status) == 24, "page status byte");
static_assert(offsetof(ScanImageRecord, data) == 36, "page pixels");
// If the packed layout changes, the build stops here instead of reading the wrong byte at run
// time.
static_assert(offsetof(ScanDeviceRecord, opened) == 32, "device opened flag");

sane_dev::sane_dev() = default;

sane_dev::~sane_dev()
{
    close();
}

bool sane_dev::open(const std::string& name)
{
    // An empty name would stand for "whichever device comes first" and could
    // never be told apart from holding nothing.
    if (name.empty())
        return false;
    // The same name makes no driver call, even while offline, so an unplugged device is not
    // reopened.
    if (handle_ && name == name_)
        return true;
    // Any other held device is released first, so a failed open leaves the object closed rather
    // than still holding the old device.
    close();
    SANE_Handle handle = nullptr;
    if (sane_kvsane_open(name.c_str(), &handle) != SANE_STATUS_GOOD || !handle)
        return false;
    handle_ = handle;
    name_ = name;
    offline_ = false;
    // A newly opened device counts as being at the built-in default scheme until apply_setting()
    // names another.
    cfg_name_ = default_scheme_name;
    return true;
}

void sane_dev::close()
{
    if (handle_) {
        sane_kvsane_close(handle_);
        handle_ = nullptr;
    }
    // A null handle together with offline is the closed state; the names are cleared so name()
    // returns empty.
    offline_ = true;
    name_.clear();
    cfg_name_.clear();
}

bool sane_dev::apply_setting(const _opt_scheme* scheme)
{
    // Cleared first, so unused_tone_curve() reports only this call, even when it returns early.
    unused_curve_.clear();
    if (!handle_)
        return false;
    if (sane_kvsane_io_control(handle_, SCAN_IO_RESTORE_DEFAULTS, nullptr, nullptr) != SANE_STATUS_GOOD)
        return false;
    // Set as soon as the restore succeeds, so after any later failure the name matches the
    // device's defaults.
    cfg_name_ = default_scheme_name;
    if (!scheme)
        return true;
    if (apply(scheme))
        return true;
    // Part of the scheme may have been set: go back to what cfg_name_ says.
    sane_kvsane_io_control(handle_, SCAN_IO_RESTORE_DEFAULTS, nullptr, nullptr);
    return false;
}

bool sane_dev::apply(const _opt_scheme* scheme)
{
    if (!handle_ || !scheme)
        return false;
    // Option 0 holds the option count, so the loop covers options 1 to count-1.
    SANE_Word count = 0;
    if (!get_word(0, count))
        return false;
    size_t set = 0;
    for (int option = 1; option < count; ++option) {
        const SANE_Option_Descriptor* descriptor = sane_kvsane_get_option_descriptor(handle_, option);
        // Buttons and groups have no value to set.
        if (!descriptor || descriptor->type == SANE_TYPE_BUTTON || descriptor->type == SANE_TYPE_GROUP)
            continue;
        const int r = apply(descriptor, option, scheme->opts);
        // A 1 means a value was found but not set; the walk stops and the count check below then
        // fails.
        if (r == 1)
            break;
        if (r == 2)
            ++set;
    }
    // Accepted options are compared with the number of scheme values. For example, 4 values where
    // one title matches no option leave set at 3, and the call returns false.
    if (set != scheme->opts.size())
        return false;
    cfg_name_ = scheme->name;
    return true;
}

int sane_dev::apply(const SANE_Option_Descriptor* descriptor, int option, const std::vector<_opt_val>& values)
{
    if (!handle_ || !descriptor || !descriptor->title)
        return 0;
    // std::find compares each value with the title; only the first match is used, and later values
    // with the same title are ignored.
    const auto found = std::find(values.begin(), values.end(), descriptor->title);
    if (found == values.end())
        return 0;
    const _opt_val& value = *found;

    // The curve is read first: a switch on without its curve would scan
    // with whatever curve the device last had.
    std::string text = value.value;
    _user_gamma gamma;
    std::memset(&gamma, 0, sizeof(gamma));
    bool curve = false;
    // Only a request to turn the switch on reads a curve, with extra passed as the curve file.
    if (value.name == tone_curve_option_title && value.value == "true") {
        const config::curve_file read = config::read_custom_gamma(value.extra.c_str(), &gamma);
        curve = read == config::curve_file::usable;
        if (!curve) {
            // The switch is forced off, and the path and the read result are kept for
            // unused_tone_curve().
            text = "false";
            unused_curve_ = value.extra;
            unused_curve_read_ = read;
        }
    }

    // Starts at 1, so a type not handled below or a driver refusal reports not set.
    int result = 1;
    SANE_Int info = 0;
    switch (descriptor->type) {
    case SANE_TYPE_BOOL:
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        SANE_Word word = 0;
        if (descriptor->type == SANE_TYPE_BOOL)
            word = text == "true" ? SANE_TRUE : SANE_FALSE;
        else if (descriptor->type == SANE_TYPE_INT)
            word = static_cast<SANE_Word>(std::strtol(text.c_str(), nullptr, 10));
        else
            word = static_cast<SANE_Word>(config::value_to_number(text) * 65536.0);
        // The driver reads as many bytes as the option holds.
        const size_t words = std::max<size_t>(1, static_cast<size_t>(std::max(descriptor->size, 0)) / sizeof(SANE_Word));
        // The byte size divided by the word size, at least one word. A 12-byte option gives 3
        // words; only the first is set, and the rest stay zero.
        std::vector<SANE_Word> buffer(words, 0);
        buffer[0] = word;
        if (sane_kvsane_control_option(handle_, option, SANE_ACTION_SET_VALUE, buffer.data(), &info) == SANE_STATUS_GOOD)
            result = 2;
        break;
    }
    case SANE_TYPE_STRING: {
        // Four times the option size or the text length, whichever is larger, plus 4 zero bytes,
        // so the text always ends in NUL. Size 32 with a 10-byte text gives 132 bytes.
        const size_t size = std::max(4 * static_cast<size_t>(std::max(descriptor->size, 0)), text.size()) + 4;
        std::vector<char> buffer(size, '\0');
        std::memcpy(buffer.data(), text.data(), text.size());
        if (sane_kvsane_control_option(handle_, option, SANE_ACTION_SET_VALUE, buffer.data(), &info) == SANE_STATUS_GOOD)
            result = 2;
        break;
    }
    default:
        break;
    }

    // The tone curve itself travels apart from its switch, whatever became
    // of the switch.
    if (curve) {
        unsigned int len = 0;
        // The status is ignored, so a curve the driver refuses does not change the returned
        // result.
        sane_kvsane_io_control(handle_, SCAN_IO_SET_CUSTOM_GAMMA, &gamma, &len);
    }
    return result;
}

bool sane_dev::get_word(int option, SANE_Word& out) const
{
    if (!handle_)
        return false;
    size_t words = 1;
    // Option 0 gets no descriptor lookup; one word holds the count.
    if (option > 0) {
        const SANE_Option_Descriptor* descriptor = sane_kvsane_get_option_descriptor(handle_, option);
        if (!descriptor)
            return false;
        words = std::max<size_t>(1, static_cast<size_t>(std::max(descriptor->size, 0)) / sizeof(SANE_Word));
    }
    std::vector<SANE_Word> buffer(words, 0);
    if (sane_kvsane_control_option(handle_, option, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    // Only the first word is handed back, whatever the option's size.
    out = buffer[0];
    return true;
}

std::vector<char> sane_dev::query_block(int code, size_t extra) const
{
    if (!handle_)
        return {};
    unsigned int len = 0;
    // The first call carries no buffer. The driver must answer SANE_STATUS_NO_MEM and put the
    // needed size in len; any other answer, or a size of zero, means there is no data.
    if (sane_kvsane_io_control(handle_, code, nullptr, &len) != SANE_STATUS_NO_MEM || len == 0)
        return {};
    std::vector<char> buffer;
    // An allocation failure for a very large announced size yields an empty result instead of an
    // exception.
    try {
        buffer.assign(static_cast<size_t>(len) + extra, '\0');
    } catch (...) {
        return {};
    }
    if (sane_kvsane_io_control(handle_, code, buffer.data(), &len) != SANE_STATUS_GOOD)
        return {};
    return buffer;
}

QString sane_dev::query_text(int code) const
{
    // One byte more than asked for, so the text always ends in a NUL even
    // when the driver fills the whole announced size.
    const std::vector<char> buffer = query_block(code, 1);
    if (buffer.empty())
        return QString();
    // The length is bounded by the buffer size, so a text without a NUL cannot run past the
    // buffer.
    return QString::fromUtf8(buffer.data(), static_cast<int>(strnlen(buffer.data(), buffer.size())));
}

SANE_Status sane_dev::io_simple(int code) const
{
    if (!handle_)
        return SANE_STATUS_INVAL;
    unsigned int len = 0;
    return sane_kvsane_io_control(handle_, code, nullptr, &len);
}

SANE_Status sane_dev::log_path(unsigned kind, QString& path) const
{
    path.clear();
    if (!handle_)
        return SANE_STATUS_INVAL;
    // The extra last byte is never written within SCAN_LOG_PATH_SIZE, so the path always ends in
    // NUL.
    char buffer[SCAN_LOG_PATH_SIZE + 1] = {0};
    // The kind travels to the driver through the length argument.
    unsigned int len = kind;
    const SANE_Status status = sane_kvsane_io_control(handle_, SCAN_IO_GET_LOG_PATH, buffer, &len);
    if (status == SANE_STATUS_GOOD)
        path = QString::fromUtf8(buffer, static_cast<int>(strnlen(buffer, SCAN_LOG_PATH_SIZE)));
    return status;
}

uint32_t sane_dev::page_image_type(int format, int depth)
{
    if (format == SANE_FRAME_GRAY) {
        if (depth == 1)
            return ZT_IMAGE_TYPE_BW;
        if (depth == 8)
            return ZT_IMAGE_TYPE_GRAY;
        return 0;
    }
    if (format == SANE_FRAME_RGB)
        return ZT_IMAGE_TYPE_RGB;
    return 0;
}

ZtImage sane_dev::copy_page_event(const void* record, const unsigned int* len, int* status, const PageImageMaker& make)
{
    const unsigned int size = (!len || *len == 0) ? static_cast<unsigned int>(sizeof(ScanImageRecord)) : *len;
    return copy_page(record, size, status, make);
}

ZtImage sane_dev::copy_page(const void* record, unsigned int size, int* status, const PageImageMaker& make)
{
    // A record shorter than the header is refused before anything is copied.
    if (!record || size < sizeof(ScanImageRecord))
        return nullptr;
    ScanImageRecord page;
    // The header is copied into a local before its fields are read; the pixels stay in the
    // driver's memory at page.data.
    std::memcpy(&page, record, sizeof(page));
    const uint32_t type = page_image_type(page.params.format, page.params.depth);
    if (type == 0 || !page.data || page.params.pixels_per_line <= 0 || page.params.lines <= 0
        || page.params.bytes_per_line <= 0)
        return nullptr;
    const uint64_t width = static_cast<uint64_t>(page.params.pixels_per_line);
    // Bytes of pixel data per row: binary packs 8 pixels per byte, rounded up, RGB uses 3 bytes
    // per pixel and grey 1. A width of 1001 gives 126 bytes binary and 3003 bytes RGB.
    const uint64_t packed = type == ZT_IMAGE_TYPE_BW ? (width + 7) / 8 : width * (type == ZT_IMAGE_TYPE_RGB ? 3 : 1);
    // A row step shorter than the pixel data would make every row read into the next one.
    if (static_cast<uint64_t>(page.params.bytes_per_line) < packed)
        return nullptr;

    ZtImageInfo info;
    info.width = static_cast<uint32_t>(page.params.pixels_per_line);
    info.height = static_cast<uint32_t>(page.params.lines);
    info.type = type;
    info.widthStep = static_cast<uint32_t>(page.params.bytes_per_line);
    info.origin = ZT_IMAGE_ORIGIN_TOP;
    ZtImage image = nullptr;
    const size_t rowBytes = info.widthStep;
    if (make) {
        // The made image uses the library's row step, so each row is copied on its own, packed
        // bytes long, from the driver's row step rowBytes.
        info.widthStep = ZtBase_GetImageWidthStep(info.width, type);
        image = make(info);
        ZtByte* pixels = nullptr;
        if (!image || ZtBase_GetImageData(image, &pixels) != ZT_RESULT_OK || !pixels)
            return nullptr; // a maker gives a usable image or none
        const auto* source = static_cast<const ZtByte*>(page.data);
        for (uint32_t y = 0; y < info.height; ++y)
            std::memcpy(pixels + size_t(y) * info.widthStep, source + size_t(y) * rowBytes, size_t(packed));
    } else if (ZtBase_CreateImageFromData(page.data, &info, nullptr, type, ZT_IMAGE_ORIGIN_TOP, &image)
               != ZT_RESULT_OK) {
        // Without a maker, the library builds the image from the page data using the driver's row
        // step.
        return nullptr;
    }
    if (status)
        *status = page.status & 0x0F;
    return image;
}
