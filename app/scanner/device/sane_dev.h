#ifndef SANE_DEV_H
#define SANE_DEV_H

// The application's hold on the one open scanner, and the small pieces of
// the driver protocol that more than one window function needs.
//
// A sane_dev is closed (null handle, offline, empty names), held and online
// after a successful open(), held and offline while the device is unplugged
// (set_online(false): the handle stays so the device can come back without
// reopening), and closed again by close(). Opening another name closes the
// held device first; a failed open leaves it closed.
//
// GUI thread only, except the static helpers marked otherwise.

#include "ZtBase.h"
#include "ZtSane.h"
#include "config.h"

#include <QString>

#include <functional>

#include <string>
#include <vector>

class sane_dev
{
public:
    sane_dev();
    ~sane_dev();

    sane_dev(const sane_dev&) = delete;
    sane_dev& operator=(const sane_dev&) = delete;

    // True when the device `name` is held afterwards. The name of the held
    // device returns true at once, without a driver call, online or not.
    // The empty name is refused and changes nothing.
    bool open(const std::string& name);
    // Closes the held device, if any, and clears the state.
    void close();

    // Restores the driver's defaults, then sets every value of `scheme`
    // (null: the defaults are the scheme). False without a handle, when the
    // restore fails, or when a value found no option or was refused; the
    // device is then at its defaults and current_configuration_name() names
    // the built-in default scheme.
    bool apply_setting(const _opt_scheme* scheme);
    // Sets every option the scheme has a value for; true when each of its
    // values found exactly one option and was accepted.
    bool apply(const _opt_scheme* scheme);
    // Sets one option from the first value titled like it: 0 no value for
    // it, 1 not set, 2 set. The custom tone-curve switch is turned on only
    // together with its curve: when the curve file cannot be used (outside
    // the configuration folder, missing or damaged) the switch is set off
    // and the file's path is kept for unused_tone_curve().
    int apply(const SANE_Option_Descriptor* descriptor, int option, const std::vector<_opt_val>& values);
    // The tone-curve file the last apply_setting() could not use (its switch
    // was set off); empty when there was none.
    std::string unused_tone_curve() const { return unused_curve_; }
    // Why that file was not used: unreadable or no_curve.
    config::curve_file unused_tone_curve_read() const { return unused_curve_read_; }

    std::string name() const { return name_; }
    std::string current_configuration_name() const { return cfg_name_; }
    bool is_online() const { return !offline_; }
    void set_online(bool online) { offline_ = !online; }
    SANE_Handle handle() const { return handle_; }

    // Reads the first word of an integer, boolean or fixed option into
    // `out`, through a buffer of the option's own size (an option may hold
    // several words). Option 0 is the option count. False without a handle,
    // for an unknown option or when the driver refuses.
    bool get_word(int option, SANE_Word& out) const;

    // A text request by the size-query protocol (SCAN_IO_GET_SERIAL,
    // SCAN_IO_GET_FIRMWARE): the text up to its first NUL, empty when the
    // driver does not answer or no device is held.
    QString query_text(int code) const;

    // The raw answer of a size-query request (SCAN_IO_GET_ABOUT): a
    // zero-filled buffer of the announced size plus `extra` bytes, filled by
    // the driver. Empty when no device is held, the size query is not
    // answered with SANE_STATUS_NO_MEM or the second call fails.
    std::vector<char> query_block(int code, size_t extra) const;

    // A request with no data and *len = 0 (SCAN_IO_CLEAR_ROLLER_COUNT);
    // SANE_STATUS_INVAL without a device: nothing is sent on a null handle.
    SANE_Status io_simple(int code) const;

    // The log file path of `kind` (0 device log, 1 driver log) through a
    // 260-byte buffer: the driver's status, or SANE_STATUS_INVAL without a
    // device. `path` is the text up to the first NUL.
    SANE_Status log_path(unsigned kind, QString& path) const;

    // Image type of a page from its frame format and depth: 1 binary, 2 grey,
    // 4 RGB, 0 for a page that cannot be taken.
    static uint32_t page_image_type(int format, int depth);

    // Makes the image a page is copied into: exactly of `info` (the page's
    // size and type, the library's row step), its pixels written after.
    // Null: the page cannot be taken.
    using PageImageMaker = std::function<ZtImage(const ZtImageInfo& info)>;

    // Copies the pixels of a page record (the driver's memory, valid only
    // during its callback) into a new image the caller owns, and gives the
    // page status (low four bits of the status byte). Null when the record
    // describes no page the application takes or the copy fails. Any thread.
    // `make` (if set) gives the image to copy into, e.g. over a reused
    // buffer; else a new image is allocated.
    static ZtImage copy_page(const void* record, unsigned int size, int* status,
                             const PageImageMaker& make = PageImageMaker());
    // The page of an image event: `len` is the record's size as the driver
    // gave it; a missing length or 0 means one whole record (a driver that
    // does not fill it must not lose every page), a shorter one is refused.
    static ZtImage copy_page_event(const void* record, const unsigned int* len, int* status,
                                   const PageImageMaker& make = PageImageMaker());

private:
    SANE_Handle handle_ = nullptr;
    bool offline_ = true;
    std::string name_;
    std::string cfg_name_;
    std::string unused_curve_;
    config::curve_file unused_curve_read_ = config::curve_file::unreadable;
};

#endif // SANE_DEV_H
