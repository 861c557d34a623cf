/*
 * Simulates a SANE sheet-fed scanner driver from a script. begin() turns each scripted device into
 * a Device and queues its arrival and removal times for one worker thread, which takes timed tasks
 * from tasks_ under mu_ and runs arrivals, removals and scan steps. Application calls such as
 * open, control, start, cancel, close and ioControl take the same mutex, find the device through
 * handles_ and change its state; start() queues the first scan step. Each step takes one sheet,
 * renders its pages with the lock dropped and hands them out through the event callback. deliver()
 * releases the lock around that callback, and stepToken and scanGeneration let stale steps notice
 * they are no longer current.
 */
#include "KvSaneDriver.h"

#include "ZtBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace kvsane {

namespace {

// Replaces every character outside [A-Za-z0-9-_] with '_', so "AB 12/x" becomes "AB_12_x". An
// empty input gives "device", so a log name is never built around an empty part.
std::string safeFilePart(const std::string& s) {
    std::string out;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += ok ? c : '_';
    }
    return out.empty() ? std::string("device") : out;
}

// A path as a file URL, with everything but unreserved characters and '/'
// percent-encoded, so that it stays one token in any markup.
std::string fileUrl(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // Iterating as unsigned char keeps bytes above 0x7F positive, so the shifts below index the
    // hex table correctly.
    for (unsigned char c : path) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~' || c == '/';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            // High nibble, then low nibble: a space (0x20) becomes "%20" and a byte 0xE4 becomes
            // "%E4".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Local wall-clock time with milliseconds, in the form "YYYY-MM-DD hh:mm:ss.mmm". For example,
// tv_usec 123456 gives ".123".
std::string timeStamp() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    // The reentrant localtime_r is used because logging happens both on the worker thread and on
    // application threads.
    localtime_r(&tv.tv_sec, &tmv);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, int(tv.tv_usec / 1000));
    return buf;
}

// Prints a SANE_Fixed word with three decimals; SANE_UNFIX divides by 65536, so 0x18000 prints
// "1.500".
std::string fixedText(SANE_Word w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", SANE_UNFIX(w));
    return buf;
}

}  // namespace

// Maps SANE status codes, plus the driver's own sleeping code, to user-facing messages. Any other
// value gets the unknown-error text. Used both for log lines and for refused starts.
const char* statusText(int status) {
    switch (status) {
    case SANE_STATUS_GOOD: return "成功";
    case SANE_STATUS_UNSUPPORTED: return "设备不支持此操作";
    case SANE_STATUS_CANCELLED: return "操作已取消";
    case SANE_STATUS_DEVICE_BUSY: return "设备忙，请稍后再试";
    case SANE_STATUS_INVAL: return "参数无效";
    case SANE_STATUS_EOF: return "没有更多数据";
    case SANE_STATUS_JAMMED: return "卡纸";
    case SANE_STATUS_NO_DOCS: return "进纸器中没有纸张";
    case SANE_STATUS_COVER_OPEN: return "扫描仪盖板已打开";
    case SANE_STATUS_IO_ERROR: return "设备通信错误";
    case SANE_STATUS_NO_MEM: return "内存不足";
    case SANE_STATUS_ACCESS_DENIED: return "无法访问设备";
    case SCAN_STATUS_SLEEPING: return "设备处于休眠状态，正在唤醒";
    default: return "未知错误";
    }
}

// If ZtBase_GetLogFilePath fails or returns an empty string, logDir_ and driverLogPath_ stay
// empty, and every driverLog and deviceLog call then returns without writing.
Driver::Driver(ScanEventCallback cb, void* param) : cb_(cb), param_(param), started_(Clock::now()) {
    char buf[4096] = {0};
    if (ZtBase_GetLogFilePath(buf, sizeof buf) == ZT_RESULT_OK && buf[0]) {
        logDir_ = buf;
        // A trailing '/' is added, so "logs" and "logs/" produce the same file names.
        if (logDir_.back() != '/') logDir_ += '/';
        driverLogPath_ = logDir_ + "kvsane_driver.log";
    }
}

// The destructor never joins: a thread still running is detached, so stop() is the only place that
// waits for the worker.
Driver::~Driver() {
    if (thread_.joinable()) thread_.detach();
}

namespace {

// Appends one line to a log as the main log is written: private to the user
// (0600), never through a link planted in its place, and only to a regular
// file (a FIFO there is refused at once instead of waiting for a reader).
void appendLogLine(const std::string& path, const std::string& text) {
    // O_NOFOLLOW refuses a symlink at the path, O_NONBLOCK keeps open() from blocking on a FIFO,
    // and O_APPEND puts every write at the current end. Because of O_CREAT, a removed log file is
    // recreated on the next line.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return;
    struct stat st;
    // flags is -1 both when fstat fails and when the file is not a regular one. Otherwise
    // non-blocking mode is cleared, so the write loop below does not stop on EAGAIN.
    const int flags = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    const char* p = text.data();
    size_t left = text.size();
    // Short writes continue from where they stopped and EINTR retries. Any other error, or a
    // zero-length write, gives up and may leave a partial line.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
    }
    ::close(fd);
}

} // namespace

// Serialised by logMu_ rather than mu_, so it can be called whether or not mu_ is held.
void Driver::driverLog(const std::string& line) {
    if (driverLogPath_.empty()) return;
    std::lock_guard<std::mutex> g(logMu_);
    appendLogLine(driverLogPath_, timeStamp() + ' ' + line + '\n');
}

// Writes to the device's own file. logPath is empty when there is no log directory, and then the
// line is dropped.
void Driver::deviceLog(const Device& d, const std::string& line) {
    if (d.logPath.empty()) return;
    std::lock_guard<std::mutex> g(logMu_);
    appendLogLine(d.logPath, timeStamp() + ' ' + line + '\n');
}

// Must run once, before devices are used. Arrival and removal times are millisecond offsets from
// started_ (construction time), so a time already past runs as soon as the worker starts. Devices
// are held by unique_ptr, so the Device pointers kept in tasks and handles_ stay valid as devices_
// grows.
void Driver::begin(const Script& script, const std::vector<std::string>& problems) {
    driverLog("driver started, " + std::to_string(script.devices.size()) + " scripted device(s)");
    for (const auto& p : problems) driverLog("script: " + p);
    std::lock_guard<std::mutex> g(mu_);
    for (const DeviceScript& ds : script.devices) {
        auto d = std::make_unique<Device>();
        d->script = ds;
        d->roller = ds.roller;
        d->asleep = ds.asleep;
        d->lastActivity = Clock::now();
        if (!logDir_.empty()) d->logPath = logDir_ + "kvsane_device_" + safeFilePart(ds.serial) + ".log";
        // For example, arrive {0, 5000} and leave {3000} make the device present at once, removed
        // at 3 s and back at 5 s.
        for (long ms : ds.arrive) schedule(started_ + std::chrono::milliseconds(ms), {TaskKind::Arrive, d.get(), 0});
        for (long ms : ds.leave) schedule(started_ + std::chrono::milliseconds(ms), {TaskKind::Leave, d.get(), 0});
        devices_.push_back(std::move(d));
    }
    // The worker is started while mu_ is still held, so its first lock waits until threadId_ is
    // set and begin() returns.
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
}

// Sets stopping_ and a cancel request on every device under the lock, then wakes both the worker
// and any close() waiting on scanEnd_. Because deliver() checks stopping_, no callback is made
// after this point.
void Driver::stop() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stopping_ = true;
        for (auto& d : devices_) d->cancelRequested = true;
    }
    wake_.notify_all();
    scanEnd_.notify_all();
    if (std::this_thread::get_id() == threadId_) {
        // Asked from inside the callback: the thread ends when it returns.
        thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
    driverLog("driver ended");
}

// Caller holds mu_. run() always takes tasks_.begin(), the earliest due time, and the notify lets
// a worker sleeping toward a later deadline work out its wait again.
void Driver::schedule(Clock::time_point at, const Task& t) {
    tasks_.emplace(at, t);
    wake_.notify_all();
}

// Waits on wake_ while the queue is empty or its first task is not yet due; spurious wakeups just
// go round the loop again. runTask may drop and retake lk while a task runs.
void Driver::run() {
    // The local copy keeps the Driver alive for the whole loop; self itself is reset only after
    // the loop ends and lk is released.
    std::shared_ptr<Driver> keep = self;  // the driver outlives this thread
    std::unique_lock<std::mutex> lk(mu_);
    while (!stopping_) {
        if (tasks_.empty()) {
            wake_.wait(lk);
            continue;
        }
        auto it = tasks_.begin();
        if (it->first > Clock::now()) {
            wake_.wait_until(lk, it->first);
            continue;
        }
        Task t = it->second;
        tasks_.erase(it);
        try {
            runTask(t, lk);
        } catch (...) {
            // Nothing may end this thread: a page that could not be made
            // (out of memory) ends its scan with an error instead.
            if (!lk.owns_lock()) lk.lock();
            // Only a scan step with a scan still running is ended; a failed arrival or removal is
            // simply dropped.
            if (t.kind == TaskKind::ScanStep && t.device->scanning) {
                try {
                    finish(*t.device, SANE_STATUS_NO_MEM, "内存不足，扫描已停止", lk);
                } catch (...) {
                    // If finish itself throws, the scan flags are cleared directly and scanEnd_ is
                    // notified, so close() is not left waiting its full 10 seconds.
                    if (!lk.owns_lock()) lk.lock();
                    t.device->scanning = t.device->finishing = false;
                    scanEnd_.notify_all();
                }
            }
        }
    }
    lk.unlock();
    self.reset();
}

void Driver::runTask(const Task& t, std::unique_lock<std::mutex>& lk) {
    switch (t.kind) {
    case TaskKind::Arrive: arrive(*t.device, lk); break;
    case TaskKind::Leave: leave(*t.device, lk); break;
    case TaskKind::ScanStep: scanStep(*t.device, t.step, lk); break;
    }
}

// Does nothing once stopping or without a callback. cb_ and param_ are copied before unlocking,
// and the lock is released during the call so the application can call back into the driver.
// Callback exceptions are swallowed. On return the lock is held again, and callers must recheck
// any state the callback may have changed. len points at a local copy, so changes the callback
// makes to it are lost.
void Driver::deliver(std::unique_lock<std::mutex>& lk, uintptr_t handle, int event, void* data, unsigned int len) {
    if (stopping_ || !cb_) return;
    ScanEventCallback cb = cb_;
    void* param = param_;
    lk.unlock();
    try {
        cb(reinterpret_cast<SANE_Handle>(handle), event, data, &len, param);
    } catch (...) {
    }
    lk.lock();
}

void Driver::deliverText(std::unique_lock<std::mutex>& lk, uintptr_t handle, int event, const std::string& text,
                         unsigned int len) {
    // The text is copied into a NUL-terminated buffer; for events other than finished, the length
    // counts the NUL, so "abc" gives 4.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    // The finished event carries the scan's status in *len, the others the text's size.
    deliver(lk, handle, event, buf.data(), event == SCAN_EVENT_FINISHED ? len : unsigned(buf.size()));
}

void Driver::arrive(Device& d, std::unique_lock<std::mutex>& lk) {
    // A repeated arrival for a device already present is ignored, so overlapping scripted times
    // send one event.
    if (d.present) return;
    d.present = true;
    d.lastActivity = Clock::now();
    // Copies: the record must not point at state that changes while the callback runs.
    std::string name = d.script.name, vendor = d.script.vendor, model = d.script.model, type = "sheetfed scanner";
    // The record's string pointers point at the locals above and are valid only for the duration
    // of the callback.
    ScanDeviceRecord rec{};
    rec.name = name.c_str();
    rec.vendor = vendor.c_str();
    rec.model = model.c_str();
    rec.type = type.c_str();
    // Reported as openable if the device already has a handle or the script allows opening it.
    rec.opened = (d.handle != 0 || d.script.openable) ? 1 : 0;
    const std::vector<long>& scripted = d.script.arriveOpened;
    // Entry n of arriveOpened is used for the nth arrival, and the last entry repeats: {1, 0}
    // gives 1 on the first arrival and 0 on every later one.
    if (!scripted.empty()) rec.opened = int32_t(scripted[std::min<size_t>(size_t(d.arrivals), scripted.size() - 1)]);
    ++d.arrivals;
    driverLog("device arrived: " + name + (rec.opened ? "" : " (cannot be opened)"));
    deviceLog(d, "connected");
    deliver(lk, d.handle, SCAN_EVENT_DEVICE_ARRIVED, &rec, sizeof rec);
}

// A removal does not close the handle: it stays in handles_, and the application still has to call
// close().
void Driver::leave(Device& d, std::unique_lock<std::mutex>& lk) {
    if (!d.present) return;
    d.present = false;
    std::string name = d.script.name, vendor = d.script.vendor, model = d.script.model, type = "sheetfed scanner";
    ScanDeviceRecord rec{};
    rec.name = name.c_str();
    rec.vendor = vendor.c_str();
    rec.model = model.c_str();
    rec.type = type.c_str();
    rec.opened = 0;
    driverLog("device removed: " + name);
    deviceLog(d, "disconnected");
    // A running scan notices at its next step, which comes at once.
    if (d.scanning) scheduleStep(d, Clock::now());
    deliver(lk, d.handle, SCAN_EVENT_DEVICE_REMOVED, &rec, sizeof rec);
}

// ------------------------------------------------------------------ handles

Device* Driver::lookup(SANE_Handle handle) {
    // Handles are plain counter values cast to pointers, never real addresses. Callers must hold
    // mu_.
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    return it == handles_.end() ? nullptr : it->second;
}

SANE_Status Driver::checkHandle(SANE_Handle handle) {
    std::lock_guard<std::mutex> g(mu_);
    return lookup(handle) ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
}

// The list is rebuilt on every call and holds only present devices. The returned NULL-terminated
// array points into saneList_ and saneListPtrs_, so it stays valid until the next getDevices call.
SANE_Status Driver::getDevices(const SANE_Device*** list) {
    if (!list) return SANE_STATUS_INVAL;
    std::lock_guard<std::mutex> g(mu_);
    saneList_.clear();
    saneListPtrs_.clear();
    for (auto& d : devices_) {
        if (!d->present) continue;
        d->saneDevice.name = d->script.name.c_str();
        d->saneDevice.vendor = d->script.vendor.c_str();
        d->saneDevice.model = d->script.model.c_str();
        d->saneDevice.type = "sheetfed scanner";
        saneList_.push_back(d->saneDevice);
    }
    // Pointers are taken only after saneList_ is complete, because an earlier push_back could have
    // reallocated it and moved its entries.
    for (auto& s : saneList_) saneListPtrs_.push_back(&s);
    saneListPtrs_.push_back(nullptr);
    *list = saneListPtrs_.data();
    return SANE_STATUS_GOOD;
}

SANE_Status Driver::open(const char* name, SANE_Handle* handle) {
    if (!handle) return SANE_STATUS_INVAL;
    *handle = nullptr;
    if (!name) return SANE_STATUS_INVAL;
    std::lock_guard<std::mutex> g(mu_);
    Device* d = nullptr;
    for (auto& x : devices_) {
        // The empty name opens the first device present, as in SANE.
        if ((name[0] == '\0' && x->present) || x->script.name == name) {
            d = x.get();
            break;
        }
    }
    // A device matched by name but currently absent is refused with INVAL, the same result as an
    // unknown name.
    if (!d || !d->present) return SANE_STATUS_INVAL;
    if (!d->script.openable) {
        driverLog(std::string("open refused: ") + name);
        return SANE_STATUS_ACCESS_DENIED;
    }
    // Only one handle can be open per device; a second open returns busy until close().
    if (d->handle) return SANE_STATUS_DEVICE_BUSY;
    // Each open takes a fresh value from nextHandle_, so a handle from an earlier open no longer
    // matches after close.
    uintptr_t h = nextHandle_++;
    handles_[h] = d;
    d->handle = h;
    // Every open starts from default options and drops any custom tone curve set under an earlier
    // handle.
    d->options = OptionSet();
    d->gammaSet = false;
    d->lastActivity = Clock::now();
    *handle = reinterpret_cast<SANE_Handle>(h);
    driverLog("device opened: " + d->script.name);
    deviceLog(*d, "opened");
    return SANE_STATUS_GOOD;
}

void Driver::close(SANE_Handle handle) {
    std::unique_lock<std::mutex> lk(mu_);
    Device* d = lookup(handle);
    if (!d) return;
    // A running scan is cancelled and its next step is queued at once. A scan that is only
    // finishing has already ended, and close just waits for its event to finish being delivered.
    if (d->scanning || d->finishing) {
        if (d->scanning) {
            d->cancelRequested = true;
            scheduleStep(*d, Clock::now());  // also when the feeder is pacing
        }
        // The scan ends with its finished event before the handle goes; from
        // inside the callback the scan ends right after it returns.
        if (std::this_thread::get_id() != threadId_)
            scanEnd_.wait_for(lk, std::chrono::seconds(10), [&] { return (!d->scanning && !d->finishing) || stopping_; });
    }
    // After the wait, or once the 10 seconds run out, the handle is removed in any case.
    handles_.erase(reinterpret_cast<uintptr_t>(handle));
    d->handle = 0;
    driverLog("device closed: " + d->script.name);
    deviceLog(*d, "closed");
}

// Returns null for an unknown handle or option.
const SANE_Option_Descriptor* Driver::descriptor(SANE_Handle handle, SANE_Int option) {
    std::lock_guard<std::mutex> g(mu_);
    Device* d = lookup(handle);
    if (!d) return nullptr;
    return d->options.descriptor(option);
}

SANE_Status Driver::control(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value, SANE_Int* info) {
    // info is cleared first, so a caller sees 0 after every failure.
    if (info) *info = 0;
    std::lock_guard<std::mutex> g(mu_);
    Device* d = lookup(handle);
    if (!d) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor* desc = d->options.descriptor(option);
    if (!desc) return SANE_STATUS_INVAL;
    switch (action) {
    case SANE_ACTION_GET_VALUE:
        if (!value) return SANE_STATUS_INVAL;
        // The option count is returned as a SANE_Word.
        if (option == OPT_NUM_OPTS) {
            SANE_Word n = d->options.count();
            std::memcpy(value, &n, sizeof n);
            return SANE_STATUS_GOOD;
        }
        return d->options.get(option, value);
    case SANE_ACTION_SET_VALUE: {
        // Setting is refused during a scan, while getting stays allowed.
        if (d->scanning) return SANE_STATUS_DEVICE_BUSY;
        const auto& refused = d->script.refuseOptions;
        // refuseOptions is matched against both the option's name and its title.
        if (refused.count(desc->name) || refused.count(desc->title)) {
            deviceLog(*d, std::string("option refused: ") + desc->title);
            return SANE_STATUS_INVAL;
        }
        SANE_Status st = d->options.set(option, value, info);
        std::string shown;
        // The logged value is the string as given, fixed-point values with three decimals, other
        // types as integers, and nothing for buttons.
        if (st == SANE_STATUS_GOOD && value) {
            if (desc->type == SANE_TYPE_STRING)
                shown = static_cast<const char*>(value);
            else if (desc->type == SANE_TYPE_FIXED)
                shown = fixedText(d->options.word(option));
            else if (desc->type != SANE_TYPE_BUTTON)
                shown = std::to_string(d->options.word(option));
        }
        // takeButton is read after every set, whether or not it succeeded; only the calibrate and
        // reset values are logged.
        int button = d->options.takeButton();
        if (button == OPT_CALIBRATE) deviceLog(*d, "calibration done");
        if (button == OPT_RESET) deviceLog(*d, "options restored to their defaults");
        if (st == SANE_STATUS_GOOD && desc->type != SANE_TYPE_BUTTON)
            deviceLog(*d, std::string("set ") + desc->title + " = " + shown + " (info " +
                              std::to_string(info ? *info : 0) + ")");
        else if (st != SANE_STATUS_GOOD)
            deviceLog(*d, std::string("set ") + desc->title + " refused: " + statusText(st));
        return st;
    }
    default:
        return SANE_STATUS_INVAL;
    }
}

// ----------------------------------------------------------------- scanning

ScanSettings Driver::snapshot(const Device& d) const {
    const OptionSet& o = d.options;
    ScanSettings s;
    PageLayout& p = s.base;
    p.dpi = o.word(OPT_RESOLUTION);
    const std::string& mode = o.text(OPT_MODE);
    // Any mode text other than the black-and-white and grey constants counts as colour.
    p.mode = mode == kModeBw ? ColourMode::Bw : (mode == kModeGrey ? ColourMode::Grey : ColourMode::Colour);
    p.brightness = o.word(OPT_BRIGHTNESS);
    p.contrast = o.word(OPT_CONTRAST);
    p.gamma = SANE_UNFIX(o.word(OPT_GAMMA));
    p.threshold = o.word(OPT_THRESHOLD);
    p.toneCurve = o.word(OPT_TONE_CURVE) != 0;
    if (d.gammaSet) {
        std::memcpy(p.curve, d.gamma.table, sizeof p.curve);
    } else {
        // The identity curve is three 0..255 ramps: i & 0xFF repeats the values 0..255 across all
        // 768 entries.
        for (int i = 0; i < 768; ++i) p.curve[i] = uint8_t(i & 0xFF);
    }
    p.imprint = o.text(OPT_IMPRINT);
    p.device = d.script.name;
    p.serial = d.script.serial;
    s.paper = o.text(OPT_PAPER);
    s.customArea = o.word(OPT_CUSTOM_AREA) != 0;
    s.tlx = SANE_UNFIX(o.word(OPT_TL_X));
    s.tly = SANE_UNFIX(o.word(OPT_TL_Y));
    s.brx = SANE_UNFIX(o.word(OPT_BR_X));
    s.bry = SANE_UNFIX(o.word(OPT_BR_Y));
    s.duplex = o.text(OPT_SOURCE) == kSourceDuplex;
    s.doubleFeed = o.word(OPT_DOUBLE_FEED) != 0;
    return s;
}

// The sheet: an image file's own size, the chosen paper for rendered
// documents, or the script's sheet size when the paper follows the original.
bool Driver::sheetSizeFor(const Device& d, const ScanSettings& s, const SheetImage* img, double* w, double* h) const {
    if (img) {
        *w = img->width * 25.4 / img->dpi;
        *h = img->height * 25.4 / img->dpi;
        return true;
    }
    if (s.paper != kPaperOriginal && paperSize(s.paper, w, h)) return true;
    if (paperSize(d.script.sheetSize, w, h)) return true;
    *w = 210;
    *h = 297;
    return true;
}

// The window is the custom area if one is set, else the named paper, else the whole sheet. For
// example, tl (10, 20) and br (110, 170) give a window at 10, 20 that is 100 × 150 mm.
PageLayout Driver::layoutFor(const Device& d, const ScanSettings& s, const SheetImage* img) const {
    PageLayout p = s.base;
    sheetSizeFor(d, s, img, &p.sheetWidthMm, &p.sheetHeightMm);
    double pw = 0, ph = 0;
    if (s.customArea) {
        p.winLeftMm = s.tlx;
        p.winTopMm = s.tly;
        p.winWidthMm = s.brx - s.tlx;
        p.winHeightMm = s.bry - s.tly;
    } else if (s.paper != kPaperOriginal && paperSize(s.paper, &pw, &ph)) {
        p.winLeftMm = p.winTopMm = 0;
        p.winWidthMm = pw;
        p.winHeightMm = ph;
    } else {
        p.winLeftMm = p.winTopMm = 0;
        p.winWidthMm = p.sheetWidthMm;
        p.winHeightMm = p.sheetHeightMm;
    }
    return p;
}

SANE_Status Driver::parameters(SANE_Handle handle, SANE_Parameters* params) {
    if (!params) return SANE_STATUS_INVAL;
    std::lock_guard<std::mutex> g(mu_);
    Device* d = lookup(handle);
    if (!d) return SANE_STATUS_INVAL;
    // During a scan, the settings frozen at start are used, so later option changes do not show
    // here.
    ScanSettings s = d->scanning ? d->settings : snapshot(*d);
    // Before a file-based device has loaded its images, no image is passed, and the size comes
    // from the paper or script instead.
    const SheetImage* img = (d->imagesLoaded && !d->images.empty()) ? &d->images.front() : nullptr;
    *params = pageParameters(layoutFor(*d, s, img));
    return SANE_STATUS_GOOD;
}

SANE_Status Driver::start(SANE_Handle handle, bool single) {
    std::unique_lock<std::mutex> lk(mu_);
    Device* dp = lookup(handle);
    if (!dp) return SANE_STATUS_INVAL;
    Device& d = *dp;
    if (!d.present) return SANE_STATUS_IO_ERROR;
    if (d.scanning) return SANE_STATUS_DEVICE_BUSY;
    const Clock::time_point now = Clock::now();

    // Sleep: an idle device falls asleep; a start wakes it and is refused
    // until it is awake.
    if (!d.asleep && d.script.sleepAfterMs >= 0 &&
        now - d.lastActivity >= std::chrono::milliseconds(d.script.sleepAfterMs))
        d.asleep = true;
    // Waking takes two phases. With wakeMs 2000, a start at 0 s begins waking and is refused, a
    // start at 1.5 s is refused, and a start at 2.1 s goes on.
    if (d.asleep) {
        if (!d.waking) {
            d.waking = true;
            d.wakeAt = now + std::chrono::milliseconds(d.script.wakeMs);
            deviceLog(d, "start refused: asleep, waking up");
            return SANE_Status(SCAN_STATUS_SLEEPING);
        }
        if (now < d.wakeAt) {
            deviceLog(d, "start refused: still waking up");
            return SANE_Status(SCAN_STATUS_SLEEPING);
        }
        d.asleep = false;
        d.waking = false;
        deviceLog(d, "awake");
    }
    // lastActivity is refreshed only after the sleep check, so a refused wake start does not count
    // as activity.
    d.lastActivity = now;

    // refuseStartCount 0 refuses every start. Otherwise only the first N are refused: with a count
    // of 2, the third start goes on.
    if (d.script.refuseStart != 0 &&
        (d.script.refuseStartCount == 0 || d.startsRefused < d.script.refuseStartCount)) {
        ++d.startsRefused;
        deviceLog(d, std::string("start refused: ") + statusText(d.script.refuseStart));
        return SANE_Status(d.script.refuseStart);
    }

    ScanSettings s = snapshot(d);
    // A custom area must have positive width and height; equal corners are refused too.
    if (s.customArea && (s.brx <= s.tlx || s.bry <= s.tly)) {
        deviceLog(d, "start refused: empty scan area");
        return SANE_STATUS_INVAL;
    }
    const std::vector<int>& feeder = d.script.feeder;
    // feeder gives the sheet count per scan by scan index, and the last entry repeats: {3, 0}
    // gives 3 sheets for the first scan, then NO_DOCS.
    int sheets = feeder[std::min<size_t>(size_t(d.scansStarted), feeder.size() - 1)];
    if (!d.script.feederGiven && !d.script.sheetFiles.empty()) {
        int sides = s.duplex ? 2 : 1;
        // Without an explicit feeder, the count comes from the sheet files: 5 files in duplex give
        // (5 + 1) / 2 = 3 sheets.
        sheets = int((d.script.sheetFiles.size() + size_t(sides) - 1) / size_t(sides));
    }
    // Counted before the empty-feeder check, so a start refused for no documents still moves on to
    // the next feeder entry.
    ++d.scansStarted;
    if (single) sheets = std::min(sheets, 1);
    if (sheets <= 0) {
        deviceLog(d, "start refused: feeder empty");
        return SANE_STATUS_NO_DOCS;
    }

    d.settings = s;
    d.scanning = true;
    d.cancelRequested = false;
    d.workingSent = false;
    d.sheetsLeft = sheets;
    d.sheetNo = 0;
    d.pageNo = 0;
    // The new generation lets a step of the previous scan, returning from a callback, see that a
    // new scan has started and stop.
    ++d.scanGeneration;
    d.nextSheetAt = now;
    deviceLog(d, std::string(single ? "single-sheet scan" : "scan") + " started: " + std::to_string(sheets) +
                     " sheet(s), " + std::to_string(s.base.dpi) + " dpi, " + d.options.text(OPT_MODE) + ", " +
                     s.paper + (s.duplex ? ", duplex" : ""));
    scheduleStep(d, now);
    return SANE_STATUS_GOOD;
}

void Driver::cancel(SANE_Handle handle) {
    std::lock_guard<std::mutex> g(mu_);
    Device* d = lookup(handle);
    if (!d || !d->scanning) return;
    d->cancelRequested = true;
    deviceLog(*d, "cancel requested");
    // The next step of the scan ends it at once.
    scheduleStep(*d, Clock::now());
}

// Pages are released and the device marked idle before the event, so a start from inside the
// callback can proceed.
void Driver::finish(Device& d, int status, const std::string& message, std::unique_lock<std::mutex>& lk) {
    d.pages.clear();
    d.pages.shrink_to_fit();
    d.scanning = false;
    d.cancelRequested = false;
    d.lastActivity = Clock::now();
    deviceLog(d, "scan finished after " + std::to_string(d.pageNo) + " page(s): " + message + " (status " +
                     std::to_string(status) + ")");
    // A new start is accepted while the finished event is on its way (the
    // application may react to it before the callback has returned); close()
    // waits for the event to be delivered.
    uintptr_t h = d.handle;
    d.finishing = true;
    deliverText(lk, h, SCAN_EVENT_FINISHED, message, unsigned(status));
    // deliverText returns with the lock held again, so the flag change and the notify to close()
    // happen under mu_.
    d.finishing = false;
    scanEnd_.notify_all();
}

// Each new step bumps stepToken, so only the most recently queued step runs. For example, if a
// pacing step (token 7) is queued for later and cancel then queues token 8 for now, token 8 runs
// and token 7 returns at once.
void Driver::scheduleStep(Device& d, Clock::time_point at) {
    schedule(at, {TaskKind::ScanStep, &d, ++d.stepToken});
}

void Driver::scanStep(Device& d, unsigned step, std::unique_lock<std::mutex>& lk) {
    if (!d.scanning || step != d.stepToken) return;
    const unsigned generation = d.scanGeneration;
    const uintptr_t h = d.handle;
    // The working event goes out once per scan, before the first sheet. State is checked again
    // afterwards, because the callback may have cancelled, closed or restarted the scan.
    if (!d.workingSent) {
        d.workingSent = true;
        deliverText(lk, h, SCAN_EVENT_WORKING, "开始扫描", 0);
        if (!d.scanning || generation != d.scanGeneration) return;
    }
    if (d.cancelRequested) return finish(d, SANE_STATUS_CANCELLED, "扫描已取消", lk);
    if (!d.present) {
        deliverText(lk, h, SCAN_EVENT_ERROR, "设备已断开", 0);
        return finish(d, SANE_STATUS_IO_ERROR, "设备已断开，扫描已停止", lk);
    }
    if (d.sheetsLeft <= 0) return finish(d, SANE_STATUS_GOOD, "扫描完成", lk);

    // Pace the feeder: the next sheet comes when its time has come.
    Clock::time_point now = Clock::now();
    // While the feeder is pacing, the step re-queues itself for nextSheetAt; a cancel or removal
    // in the meantime queues a newer step that takes over.
    if (now < d.nextSheetAt) {
        scheduleStep(d, d.nextSheetAt);
        return;
    }

    // Take a sheet.
    --d.sheetsLeft;
    const int sheet = ++d.sheetNo;
    // The roller count goes up for every sheet taken, including sheets whose pages later fail.
    ++d.roller;
    int status = 0;
    auto st = d.script.sheetStatus.find(sheet);
    if (st != d.script.sheetStatus.end()) status = st->second;
    // A scripted status of 2 is reported only when the doubleFeed setting is on; otherwise it is
    // cleared to 0.
    if (status == 2 && !d.settings.doubleFeed) status = 0;
    const int sides = d.settings.duplex ? 2 : 1;
    // Settings and the file list are copied, because the lock is dropped while loading and
    // rendering.
    const ScanSettings settings = d.settings;
    const std::vector<std::string> files = d.script.sheetFiles;
    const bool needImages = !files.empty() && !d.imagesLoaded;
    const int firstPage = d.pageNo + 1;
    // Pacing: 60e6 / ppm microseconds between sheets, so 30 ppm gives 2,000,000 µs, or 2 s.
    if (d.script.ppm > 0)
        d.nextSheetAt = now + std::chrono::microseconds(long(60e6 / d.script.ppm));

    // Render outside the lock: the application may call in meanwhile.
    lk.unlock();
    std::string error;
    std::vector<SheetImage> loaded;
    // Images are loaded once per device, at the first sheet that needs them. The first failure
    // stops loading, and the partial list is thrown away.
    if (needImages) {
        for (const auto& f : files) {
            SheetImage img;
            if (!loadSheetImage(f, &img, &error)) break;
            loaded.push_back(std::move(img));
        }
    }
    lk.lock();
    if (needImages && error.empty()) {
        d.images = std::move(loaded);
        d.imagesLoaded = true;
    }
    std::vector<Page>& pages = d.pages;
    pages.resize(size_t(sides));
    if (error.empty()) {
        for (int side = 0; side < sides; ++side) {
            const SheetImage* img = nullptr;
            if (!files.empty() && !d.images.empty())
                img = &d.images[size_t((sheet - 1) * sides + side) % d.images.size()];
            PageLayout layout = layoutFor(d, settings, img);
            layout.pageNumber = firstPage + side;
            layout.sheet = sheet;
            layout.side = side;
            // Images stay put while unlocked: only this thread changes them.
            lk.unlock();
            bool ok = renderPage(layout, img, &pages[size_t(side)], &error);
            lk.lock();
            if (!ok) break;
        }
    }
    // A load or render failure sends an error event with its text, then ends the scan with an I/O
    // error.
    if (!error.empty()) {
        deviceLog(d, "page failed: " + error);
        deliverText(lk, h, SCAN_EVENT_ERROR, error, 0);
        return finish(d, SANE_STATUS_IO_ERROR, "纸张无法读取，扫描已停止", lk);
    }

    for (int side = 0; side < sides; ++side) {
        Page& page = pages[size_t(side)];
        ScanImageRecord rec{};
        rec.params = page.params;
        // The low four bits carry the sheet status and 0x10 marks the back side, so status 3 on
        // side 1 gives 0x13.
        rec.status = uint8_t((status & 0x0F) | (side ? 0x10 : 0));
        rec.sheet = uint32_t(sheet);
        rec.side = uint32_t(side);
        // The data stays in d.pages until finish clears it or the next step resizes it.
        rec.data = page.data.data();
        ++d.pageNo;
        deviceLog(d, "page " + std::to_string(d.pageNo) + ": sheet " + std::to_string(sheet) + " side " +
                         std::to_string(side) + ", " + std::to_string(page.params.pixels_per_line) + "x" +
                         std::to_string(page.params.lines) + ", status " + std::to_string(status));
        deliver(lk, h, SCAN_EVENT_IMAGE, &rec, sizeof rec);
        // A stop or a new scan seen after a callback ends this step; a cancel is handled by the
        // step that cancel() queued.
        if (stopping_ || generation != d.scanGeneration) return;
    }

    // A scripted status of 3 ends the scan only when jamEndsScan is set; otherwise scanning goes
    // on with the next sheet.
    if (status == 3 && d.script.jamEndsScan) {
        deliverText(lk, h, SCAN_EVENT_ERROR, "卡纸", 0);
        return finish(d, SANE_STATUS_JAMMED, "卡纸，扫描已停止", lk);
    }
    // The next sheet is taken at its pacing time, or at once if that time has already passed.
    scheduleStep(d, std::max(Clock::now(), d.nextSheetAt));
}

// --------------------------------------------------------- device requests

SANE_Status Driver::sizedText(const std::string& text, void* data, unsigned int* len) {
    if (!len) return SANE_STATUS_INVAL;
    unsigned int need = unsigned(text.size() + 1);
    if (!data || *len < need) {
        *len = need;
        return SANE_STATUS_NO_MEM;
    }
    std::memcpy(data, text.c_str(), need);
    return SANE_STATUS_GOOD;
}

SANE_Status Driver::about(Device& d, void* data, unsigned int* len) {
    if (!len) return SANE_STATUS_INVAL;
    // Only the log file's name after the last '/' is shown; the full path goes into the link as a
    // file URL.
    std::string logName = d.logPath.empty() ? std::string() : d.logPath.substr(d.logPath.rfind('/') + 1);
    struct Line {
        std::string name, value, link;
        bool hasLink;
    };
    std::vector<Line> lines = {
        {"设备名称", d.script.name, "", false},
        {"序列号", d.script.serial, "", false},
        {"固件版本", d.script.firmware, "", false},
        {SCAN_ABOUT_ROLLER_NAME, std::to_string(d.roller), "", false},
    };
    if (!d.logPath.empty()) lines.push_back({"设备日志", logName, fileUrl(d.logPath), true});
    const std::string title = d.script.vendor + " " + d.script.model;
    const std::string version = d.script.firmware;
    const std::string copyright = d.script.vendor;

    const size_t head = 36, entry = 24;
    // One extra zeroed entry follows the lines: with 5 lines, the strings start at 36 + 24 × 6 =
    // 180 bytes.
    size_t need = head + entry * (lines.size() + 1);
    need += title.size() + 1 + version.size() + 1 + copyright.size() + 1;
    for (const auto& l : lines) need += l.name.size() + 1 + l.value.size() + 1 + (l.hasLink ? l.link.size() + 1 : 0);
    if (!data || *len < need) {
        *len = unsigned(need);
        return SANE_STATUS_NO_MEM;
    }
    char* base = static_cast<char*>(data);
    // Zeroing the buffer leaves the extra entry, the unused head bytes and the link pointers of
    // lines without a link all null.
    std::memset(base, 0, need);
    char* strings = base + head + entry * (lines.size() + 1);
    auto put = [&](const std::string& s) {
        char* at = strings;
        std::memcpy(at, s.c_str(), s.size() + 1);
        strings += s.size() + 1;
        return at;
    };
    auto setPtr = [&](size_t offset, char* p) { std::memcpy(base + offset, &p, sizeof p); };
    setPtr(0, put(title));
    setPtr(8, put(version));
    setPtr(16, put(copyright));
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t at = head + entry * i;
        setPtr(at, put(lines[i].name));
        setPtr(at + 8, put(lines[i].value));
        setPtr(at + 16, lines[i].hasLink ? put(lines[i].link) : nullptr);
    }
    return SANE_STATUS_GOOD;
}

SANE_Status Driver::ioControl(SANE_Handle handle, int code, void* data, unsigned int* len) {
    // Handled before locking, because start() takes mu_ itself.
    if (code == SCAN_IO_START_SINGLE) return start(handle, true);
    std::unique_lock<std::mutex> lk(mu_);
    Device* dp = lookup(handle);
    if (!dp) return SANE_STATUS_INVAL;
    Device& d = *dp;
    auto scripted = d.script.ioStatus.find(unsigned(code));
    // A scripted status for a code is returned before any handling, and this also covers codes
    // that are otherwise unsupported.
    if (scripted != d.script.ioStatus.end()) return SANE_Status(scripted->second);
    switch (unsigned(code)) {
    case SCAN_IO_GET_ABOUT: return about(d, data, len);
    case SCAN_IO_GET_SERIAL: return sizedText(d.script.serial, data, len);
    case SCAN_IO_GET_FIRMWARE: return sizedText(d.script.firmware, data, len);
    case SCAN_IO_RESTORE_DEFAULTS:
        if (d.scanning) return SANE_STATUS_DEVICE_BUSY;
        d.options.restoreDefaults();
        deviceLog(d, "options restored to their defaults");
        return SANE_STATUS_GOOD;
    case SCAN_IO_GET_DEFAULT_VALUE:
        if (!len || !data) return SANE_STATUS_INVAL;
        // *len carries the option number in, not a buffer size.
        return d.options.getDefault(int(*len), data);
    case SCAN_IO_CLEAR_ROLLER_COUNT:
        d.roller = 0;
        deviceLog(d, "roller count cleared");
        return SANE_STATUS_GOOD;
    case SCAN_IO_SET_CUSTOM_GAMMA: {
        if (!data) return SANE_STATUS_INVAL;
        // Both 808 and 0 are used for the length; anything else is too short.
        if (len && *len != 0 && *len < SCAN_USER_GAMMA_SIZE) return SANE_STATUS_INVAL;
        ScanUserGamma g;
        std::memcpy(&g, data, sizeof g);
        // Each entry of pt_count must be at most 4, or the whole curve is refused and the previous
        // one is kept.
        for (uint8_t c : g.pt_count)
            if (c > 4) return SANE_STATUS_INVAL;
        d.gamma = g;
        d.gammaSet = true;
        deviceLog(d, "custom tone curve received");
        return SANE_STATUS_GOOD;
    }
    case SCAN_IO_GET_LOG_PATH: {
        if (!data || !len) return SANE_STATUS_INVAL;
        // *len selects which log: 0 gives the device log and 1 the driver log.
        if (*len != 0 && *len != 1) return SANE_STATUS_INVAL;
        std::string path = *len == 0 ? d.logPath : driverLogPath_;
        if (path.empty()) return SANE_STATUS_IO_ERROR;
        // The path, including its NUL, must fit in SCAN_LOG_PATH_SIZE bytes.
        if (path.size() + 1 > SCAN_LOG_PATH_SIZE) return SANE_STATUS_NO_MEM;
        // Logging needs only logMu_, so mu_ is released before the log line that creates the file
        // is written.
        lk.unlock();
        // The file exists once its path is handed out.
        if (*len == 0)
            deviceLog(d, "log requested");
        else
            driverLog("log requested");
        std::memcpy(data, path.c_str(), path.size() + 1);
        return SANE_STATUS_GOOD;
    }
    default:
        return SANE_STATUS_UNSUPPORTED;
    }
}

}  // namespace kvsane
