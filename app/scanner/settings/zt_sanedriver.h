#ifndef ZT_SANEDRIVER_H
#define ZT_SANEDRIVER_H

// The settings dialog's only way to the scanner driver: the option calls and
// the three device requests it needs, on the handle of the open device.
// Nothing else in the dialog calls the driver, so a test can hand the dialog
// a driver of its own (an option table written for the case) by overriding
// these functions. GUI thread only; the handle is not owned.

#include <sane/sane.h>

struct _user_gamma;

class zt_sanedriver
{
public:
    explicit zt_sanedriver(void* handle = nullptr);
    virtual ~zt_sanedriver();

    zt_sanedriver(const zt_sanedriver&) = delete;
    zt_sanedriver& operator=(const zt_sanedriver&) = delete;

    void* handle() const { return handle_; }

    // Number of options, option 0 included (the value of option 0); 0 when
    // the driver gives none.
    virtual int option_count();
    // Descriptor of an option, or null. Valid while the device is open.
    virtual const SANE_Option_Descriptor* descriptor(int opt);
    // Reads a value into one word or a text buffer of the option's size.
    virtual SANE_Status get_value(int opt, void* value);
    // Sets a value (null for a button). The driver leaves the value it took
    // in `value`; *info gets SANE_INFO_INEXACT / SANE_INFO_RELOAD_OPTIONS.
    virtual SANE_Status set_value(int opt, void* value, SANE_Int* info);
    // Writes the option's default into `value` (a word, or a text buffer of
    // 2 x size + 4 bytes); a refusal leaves `value` as it was.
    virtual SANE_Status get_default(int opt, void* value);
    // Every option back to its default.
    virtual SANE_Status restore_defaults();
    // Hands the driver a custom tone-curve block of 808 bytes.
    virtual SANE_Status set_custom_gamma(const _user_gamma* block);

private:
    void* handle_;
};

#endif // ZT_SANEDRIVER_H
