// The exported entry points: each checks that the driver runs, forwards to it
// and lets no exception out.
#include "ZtSane.h"

#include "KvSaneDriver.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

using kvsane::Driver;

// The record layouts are part of the protocol.
static_assert(sizeof(ScanDeviceRecord) == 36 && offsetof(ScanDeviceRecord, opened) == 32, "device record");
// The image record's status byte must follow the 24-byte SANE_Parameters directly and its data
// pointer must sit at 36, so a change in packing or field order stops the build instead of moving
// fields under callers.
static_assert(sizeof(ScanImageRecord) == 44 && offsetof(ScanImageRecord, status) == 24 &&
                  offsetof(ScanImageRecord, data) == 36,
              "image record");
// Three 8-byte pointers plus 12 reserved bytes put the entries at 36, and each entry is three
// 8-byte pointers (24), so these checks also fail to compile where pointers are not 8 bytes.
static_assert(sizeof(ScanAboutEntry) == 24 && offsetof(ScanAboutRecord, entries) == 36, "about record");
// 4 reserved + 4 counts + 32 key-point bytes place the table at 40; 40 + 768 gives the 808 bytes
// that SCAN_IO_SET_CUSTOM_GAMMA expects.
static_assert(sizeof(ScanUserGamma) == SCAN_USER_GAMMA_SIZE && offsetof(ScanUserGamma, table) == 40,
              "tone-curve block");

namespace {

// Guards only g_driver and is held just long enough to read, set or swap it, never while the
// driver does work.
std::mutex g_life;
// Null before init and after exit. Entry points work on a shared_ptr copy, so an exit on another
// thread cannot destroy the driver while a call that already holds the copy is still running.
std::shared_ptr<Driver> g_driver;

// Copies the pointer under the lock; the caller then uses the copy with the lock released.
std::shared_ptr<Driver> driver() {
    std::lock_guard<std::mutex> g(g_life);
    return g_driver;
}

// Written to *version_code before anything else, so the caller gets it even when init then answers
// busy or fails.
constexpr SANE_Int kVersion = SANE_VERSION_CODE(1, 0, 1);

}  // namespace

extern "C" {

// The lock is held for the whole setup, so two concurrent inits cannot both create a driver. The
// script comes from the KVSANE_SCRIPT file when that variable is set and non-empty; an unreadable
// file gives an empty script plus a problem text, and an unset variable gives the default script.
SANE_Status sane_kvsane_init_ex(SANE_Int* version_code, ScanEventCallback callback, void* param) {
    try {
        if (version_code) *version_code = kVersion;
        std::lock_guard<std::mutex> g(g_life);
        if (g_driver) return SANE_STATUS_DEVICE_BUSY;
        kvsane::Script script;
        std::vector<std::string> problems;
        const char* path = std::getenv("KVSANE_SCRIPT");
        // An empty value counts as unset and selects the default script.
        if (path && *path) {
            std::string text, error;
            if (kvsane::readScriptFile(path, &text, &error)) {
                script = kvsane::parseScript(text);
                problems = script.problems;
                // Relative sheet files are found beside the script.
                std::string dir(path);
                // Example: path "/etc/kv/run.txt" gives dir "/etc/kv/", so sheet "a.pgm" becomes
                // "/etc/kv/a.pgm"; a path with no slash gives an empty dir and leaves names
                // relative to the working directory. Empty and absolute names are kept.
                size_t slash = dir.rfind('/');
                dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
                for (auto& dev : script.devices)
                    for (auto& f : dev.sheetFiles)
                        if (!f.empty() && f[0] != '/') f = dir + f;
            } else {
                // The script stays default-constructed here, and the problem text tells begin why
                // there are no devices; the same reason also goes to stderr.
                problems.push_back(std::string("cannot read the script ") + path + " (" + error + "): no devices");
                std::fprintf(stderr, "kvsane: cannot read the script %s (%s)\n", path, error.c_str());
            }
        } else {
            script = kvsane::defaultScript();
        }
        // The driver gets its own shared pointer before begin runs. g_driver is set only after
        // begin returns, so a begin that throws leaves the library uninitialised, and the catch
        // below answers SANE_STATUS_NO_MEM.
        auto d = std::make_shared<Driver>(callback, param);
        d->self = d;
        d->begin(script, problems);
        g_driver = d;
        return SANE_STATUS_GOOD;
    } catch (...) {
        // Every exception, whether from allocation, script parsing or begin, is reported as
        // NO_MEM.
        return SANE_STATUS_NO_MEM;
    }
}

// The authorisation callback is ignored, and the driver runs with no event callback.
SANE_Status sane_kvsane_init(SANE_Int* version_code, SANE_Auth_Callback) {
    return sane_kvsane_init_ex(version_code, nullptr, nullptr);
}

// The driver is taken out under the lock but stopped outside it. During stop, any entry point,
// including one called from the driver's callback, finds no driver and answers INVAL instead of
// waiting on g_life.
void sane_kvsane_exit(void) {
    try {
        std::shared_ptr<Driver> d;
        {
            std::lock_guard<std::mutex> g(g_life);
            d.swap(g_driver);
        }
        // A second exit, or an exit without init, finds null and does nothing.
        if (d) d->stop();
    } catch (...) {
    }
}

SANE_Status sane_kvsane_get_devices(const SANE_Device*** device_list, SANE_Bool) {
    try {
        auto d = driver();
        return d ? d->getDevices(device_list) : SANE_STATUS_INVAL;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

SANE_Status sane_kvsane_open(SANE_String_Const devicename, SANE_Handle* handle) {
    try {
        // Cleared first, so every failure path, including an exception, leaves *handle null.
        if (handle) *handle = nullptr;
        auto d = driver();
        return d ? d->open(devicename, handle) : SANE_STATUS_INVAL;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

void sane_kvsane_close(SANE_Handle handle) {
    try {
        if (auto d = driver()) d->close(handle);
    } catch (...) {
    }
}

const SANE_Option_Descriptor* sane_kvsane_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
    try {
        auto d = driver();
        return d ? d->descriptor(handle, option) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

SANE_Status sane_kvsane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                       SANE_Int* info) {
    try {
        // Zeroed first, so the failure paths report no option-change flags.
        if (info) *info = 0;
        auto d = driver();
        return d ? d->control(handle, option, action, value, info) : SANE_STATUS_INVAL;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

SANE_Status sane_kvsane_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
    try {
        auto d = driver();
        return d ? d->parameters(handle, params) : SANE_STATUS_INVAL;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

SANE_Status sane_kvsane_start(SANE_Handle handle) {
    try {
        auto d = driver();
        return d ? d->start(handle, false) : SANE_STATUS_INVAL;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

// Never delivers data. With a valid handle the answer is UNSUPPORTED; with no driver or a bad
// handle it is INVAL. In both cases *length is 0.
SANE_Status sane_kvsane_read(SANE_Handle handle, SANE_Byte*, SANE_Int, SANE_Int* length) {
    try {
        if (length) *length = 0;
        auto d = driver();
        if (!d || d->checkHandle(handle) != SANE_STATUS_GOOD) return SANE_STATUS_INVAL;
        return SANE_STATUS_UNSUPPORTED;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

void sane_kvsane_cancel(SANE_Handle handle) {
    try {
        if (auto d = driver()) d->cancel(handle);
    } catch (...) {
    }
}

SANE_Status sane_kvsane_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
    try {
        auto d = driver();
        if (!d || d->checkHandle(handle) != SANE_STATUS_GOOD) return SANE_STATUS_INVAL;
        // Only blocking mode is accepted; non-blocking mode is refused with UNSUPPORTED for a
        // valid handle.
        return non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

SANE_Status sane_kvsane_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
    try {
        auto d = driver();
        // fd is checked for null but never written; a valid call still answers UNSUPPORTED.
        if (!d || d->checkHandle(handle) != SANE_STATUS_GOOD || !fd) return SANE_STATUS_INVAL;
        return SANE_STATUS_UNSUPPORTED;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

SANE_Status sane_kvsane_io_control(SANE_Handle handle, int code, void* data, unsigned int* len) {
    try {
        auto d = driver();
        return d ? d->ioControl(handle, code, data, len) : SANE_STATUS_INVAL;
    } catch (...) {
        return SANE_STATUS_NO_MEM;
    }
}

// Needs no driver, so it also works before init and after exit.
const char* sane_kvsane_err_desc(SANE_Status status) {
    return kvsane::statusText(int(status));
}

}  // extern "C"
