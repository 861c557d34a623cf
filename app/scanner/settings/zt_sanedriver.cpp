/*
 * Forwards each option call and device request to the sane_kvsane functions on the stored handle.
 * It keeps no state besides that handle.
 */
#include "zt_sanedriver.h"

#include "ZtSane.h"
#include "config.h"

zt_sanedriver::zt_sanedriver(void* handle) : handle_(handle) {}

zt_sanedriver::~zt_sanedriver() = default;

int zt_sanedriver::option_count()
{
    SANE_Word count = 0;
    SANE_Int info = 0;
    // Option 0's value is the option count. A failed read or a negative count both give 0, and the
    // dialog then builds no option controls.
    if (sane_kvsane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, &info) != SANE_STATUS_GOOD)
        return 0;
    return count > 0 ? count : 0;
}

const SANE_Option_Descriptor* zt_sanedriver::descriptor(int opt)
{
    return sane_kvsane_get_option_descriptor(handle_, opt);
}

SANE_Status zt_sanedriver::get_value(int opt, void* value)
{
    SANE_Int info = 0;
    return sane_kvsane_control_option(handle_, opt, SANE_ACTION_GET_VALUE, value, &info);
}

SANE_Status zt_sanedriver::set_value(int opt, void* value, SANE_Int* info)
{
    return sane_kvsane_control_option(handle_, opt, SANE_ACTION_SET_VALUE, value, info);
}

SANE_Status zt_sanedriver::get_default(int opt, void* value)
{
    // The option number travels as an unsigned int through the call's last pointer argument.
    unsigned int index = static_cast<unsigned int>(opt);
    return sane_kvsane_io_control(handle_, SCAN_IO_GET_DEFAULT_VALUE, value, &index);
}

SANE_Status zt_sanedriver::restore_defaults()
{
    return sane_kvsane_io_control(handle_, SCAN_IO_RESTORE_DEFAULTS, nullptr, nullptr);
}

SANE_Status zt_sanedriver::set_custom_gamma(const _user_gamma* block)
{
    // The length passed is the block's size, sizeof(_user_gamma).
    unsigned int len = sizeof(_user_gamma);
    return sane_kvsane_io_control(handle_, SCAN_IO_SET_CUSTOM_GAMMA, const_cast<_user_gamma*>(block), &len);
}
