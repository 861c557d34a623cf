#ifndef DRIVEROPTIONS_H
#define DRIVEROPTIONS_H

// Options of the virtual scanner found by their titles, as the tests name
// them.

#include "ZtSane.h"

#include <cstring>

namespace kvtest {

// The index of the option titled `title` on an open device, or -1.
inline int driverOption(SANE_Handle h, const char* title)
{
    SANE_Word n = 0;
    SANE_Int info = 0;
    sane_kvsane_control_option(h, 0, SANE_ACTION_GET_VALUE, &n, &info);
    for (int i = 1; i < n; ++i) {
        const SANE_Option_Descriptor* d = sane_kvsane_get_option_descriptor(h, i);
        if (d && d->title && std::strcmp(d->title, title) == 0)
            return i;
    }
    return -1;
}

} // namespace kvtest

#endif // DRIVEROPTIONS_H
