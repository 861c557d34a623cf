// The virtual scanner behind the entry points: devices, sessions, the
// driver's thread with its timed tasks, scanning and the device requests.
#ifndef KVSANEDRIVER_H
#define KVSANEDRIVER_H

#include "KvSaneOptions.h"
#include "KvSaneRender.h"
#include "KvSaneScript.h"
#include "ZtSane.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvsane {

using Clock = std::chrono::steady_clock;

// What a scan was started with: a snapshot of the options.
struct ScanSettings {
    PageLayout base;
    std::string paper;
    bool customArea = false;
    double tlx = 0, tly = 0, brx = 0, bry = 0;
    bool duplex = false;
    bool doubleFeed = true;
};

struct Device {
    DeviceScript script;
    OptionSet options;
    bool present = false;
    int arrivals = 0;
    uintptr_t handle = 0;  // 0: not open

    // Scanning.
    bool scanning = false;
    bool finishing = false;  // its finished event is being delivered
    bool cancelRequested = false;
    bool workingSent = false;
    unsigned scanGeneration = 0;
    unsigned stepToken = 0;
    int scansStarted = 0;
    int sheetsLeft = 0;
    int sheetNo = 0;
    int pageNo = 0;
    ScanSettings settings;
    Clock::time_point nextSheetAt;

    // Sleep, refusals, counters.
    bool asleep = false;
    bool waking = false;
    Clock::time_point wakeAt;
    Clock::time_point lastActivity;
    int startsRefused = 0;
    unsigned long roller = 0;
    bool gammaSet = false;
    ScanUserGamma gamma{};

    // Image sheets, loaded by the first scan that needs them.
    bool imagesLoaded = false;
    std::vector<SheetImage> images;
    // Page buffers reused from sheet to sheet (driver's thread only), freed at scan end.
    std::vector<Page> pages;

    std::string logPath;
    SANE_Device saneDevice{};
};

enum class TaskKind { Arrive, Leave, ScanStep };

struct Task {
    TaskKind kind;
    Device* device;
    unsigned step;  // ScanStep: runs only while it is the device's latest step
};

class Driver {
public:
    Driver(ScanEventCallback cb, void* param);
    ~Driver();

    void begin(const Script& script, const std::vector<std::string>& problems);
    void stop();

    SANE_Status getDevices(const SANE_Device*** list);
    SANE_Status open(const char* name, SANE_Handle* handle);
    void close(SANE_Handle handle);
    const SANE_Option_Descriptor* descriptor(SANE_Handle handle, SANE_Int option);
    SANE_Status control(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value, SANE_Int* info);
    SANE_Status parameters(SANE_Handle handle, SANE_Parameters* params);
    SANE_Status start(SANE_Handle handle, bool single);
    void cancel(SANE_Handle handle);
    SANE_Status checkHandle(SANE_Handle handle);
    SANE_Status ioControl(SANE_Handle handle, int code, void* data, unsigned int* len);

    std::shared_ptr<Driver> self;  // kept by the driver's thread while it runs

private:
    Device* lookup(SANE_Handle handle);
    void run();
    void runTask(const Task& t, std::unique_lock<std::mutex>& lk);
    void arrive(Device& d, std::unique_lock<std::mutex>& lk);
    void leave(Device& d, std::unique_lock<std::mutex>& lk);
    void scanStep(Device& d, unsigned step, std::unique_lock<std::mutex>& lk);
    void scheduleStep(Device& d, Clock::time_point at);
    void finish(Device& d, int status, const std::string& message, std::unique_lock<std::mutex>& lk);
    void deliver(std::unique_lock<std::mutex>& lk, uintptr_t handle, int event, void* data, unsigned int len);
    void deliverText(std::unique_lock<std::mutex>& lk, uintptr_t handle, int event, const std::string& text,
                     unsigned int len);
    void schedule(Clock::time_point at, const Task& t);
    ScanSettings snapshot(const Device& d) const;
    bool sheetSizeFor(const Device& d, const ScanSettings& s, const SheetImage* img, double* w, double* h) const;
    PageLayout layoutFor(const Device& d, const ScanSettings& s, const SheetImage* img) const;
    SANE_Status sizedText(const std::string& text, void* data, unsigned int* len);
    SANE_Status about(Device& d, void* data, unsigned int* len);

    void driverLog(const std::string& line);
    void deviceLog(const Device& d, const std::string& line);

    ScanEventCallback cb_;
    void* param_;
    std::mutex mu_;
    std::condition_variable wake_;     // the driver's thread
    std::condition_variable scanEnd_;  // close() waiting for a scan to end
    std::vector<std::unique_ptr<Device>> devices_;
    std::map<uintptr_t, Device*> handles_;
    uintptr_t nextHandle_ = 0x4B560001;
    std::multimap<Clock::time_point, Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadId_;
    Clock::time_point started_;
    std::vector<SANE_Device> saneList_;
    std::vector<const SANE_Device*> saneListPtrs_;

    std::mutex logMu_;
    std::string logDir_;
    std::string driverLogPath_;
};

// Text of a status (also of SCAN_STATUS_SLEEPING).
const char* statusText(int status);

}  // namespace kvsane

#endif
