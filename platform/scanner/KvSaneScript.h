// The script file that drives the virtual scanner (format: README.md).
#ifndef KVSANESCRIPT_H
#define KVSANESCRIPT_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kvsane {

struct DeviceScript {
    std::string name;
    std::string vendor = "Kivora";
    std::string model = "KV-V100";
    std::string serial;
    std::string firmware = "1.0.0";
    std::vector<long> arrive{100};      // ms after init when it is plugged in
    std::vector<long> leave;            // ms after init when it is unplugged
    bool openable = true;               // the driver can open it
    std::vector<long> arriveOpened;     // `opened` announced at arrival 1, 2, ...; the last repeats
    std::vector<int> feeder{5};         // sheets for scan 1, 2, ...; the last repeats
    bool feederGiven = false;           // else image sheets give one sheet per file (side)
    double ppm = 0;                     // sheets per minute; 0 = as fast as taken
    std::vector<std::string> sheetFiles;// image files instead of rendered sheets
    std::string sheetSize = "A4";       // size of a rendered sheet in "匹配原始尺寸"
    std::map<int, int> sheetStatus;     // sheet number in a scan -> page status
    bool jamEndsScan = true;            // a status-3 sheet ends the scan
    bool asleep = false;                // starts asleep
    long wakeMs = 0;                    // time to wake after the first refused start
    long sleepAfterMs = -1;             // idle time until it sleeps again; -1 never
    int refuseStart = 0;                // status answered to starts; 0 = accept
    int refuseStartCount = 0;           // how many starts are refused; 0 = all
    std::set<std::string> refuseOptions;// option names or titles whose sets fail
    std::map<unsigned, int> ioStatus;   // I/O-control code -> status answered
    unsigned long roller = 0;           // roller count at arrival
};

struct Script {
    std::vector<DeviceScript> devices;
    std::vector<std::string> problems;  // lines that could not be used
};

// Parses a script text; unusable lines are reported in problems and skipped.
Script parseScript(const std::string& text);
// Reads a script file: only a regular file of at most kMaxScriptBytes (a
// FIFO or device is refused at once, never waited on). false with a reason.
constexpr size_t kMaxScriptBytes = 1u << 20;
bool readScriptFile(const std::string& path, std::string* text, std::string* error);
// What runs without a script: one scanner that arrives at once.
Script defaultScript();

}  // namespace kvsane

#endif
