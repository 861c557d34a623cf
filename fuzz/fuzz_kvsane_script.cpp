// libFuzzer harness for the virtual scanner's script: the input is the
// script text. Every device that comes out must hold values the driver can
// use as they are (times within their range, a feeder, a rate the clock
// can hold); anything else must have been refused as a bad line.
#include <climits>
#include <cstdlib>
#include <string>

#include "KvSaneScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const kvsane::Script script = kvsane::parseScript(text);
    const long week = 7L * 24 * 3600 * 1000;
    for (const kvsane::DeviceScript& d : script.devices) {
        if (d.name.empty() || d.feeder.empty())
            std::abort();
        for (long ms : d.arrive)
            if (ms < 0 || ms > week)
                std::abort();
        for (long ms : d.leave)
            if (ms < 0 || ms > week)
                std::abort();
        for (int n : d.feeder)
            if (n < 0)
                std::abort();
        if (d.wakeMs < 0 || d.wakeMs > week || d.sleepAfterMs < -1 || d.sleepAfterMs > week)
            std::abort();
        if (d.ppm < 0 || (d.ppm > 0 && (d.ppm < 0.01 || d.ppm > 1e6)))
            std::abort();
        for (const auto& s : d.sheetStatus)
            if (s.first < 1 || s.second < 0 || s.second > 15)
                std::abort();
        if (d.refuseStart < 0 || d.refuseStartCount < 0)
            std::abort();
    }
    return 0;
}
