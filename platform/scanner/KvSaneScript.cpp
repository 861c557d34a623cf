/*
 * Parses the script text into DeviceScript records: blank lines and lines starting with '#' or ';'
 * are skipped, "[device]" opens a new record, and each key = value line goes through the kKeys
 * table to a setter that parses and validates the value. A bad line adds a message with its line
 * number to problems and the parse goes on. Afterwards devices without a name or with a repeated
 * name are dropped and missing serials are generated. readScriptFile reads the text with a size
 * cap; defaultScript supplies one device when there is no script.
 */
#include "KvSaneScript.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <sstream>
#include <unistd.h>

#include "ZtBase.h"

namespace kvsane {

namespace {

// An all-whitespace string gives an empty string.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Splits at every comma with no quoting, trims each part and drops empty ones, so "1, ,2," gives
// "1" and "2", and an empty value gives an empty list.
std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ',') {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(trim(cur));
    std::vector<std::string> kept;
    for (auto& x : out)
        if (!x.empty()) kept.push_back(x);
    return kept;
}

// Times in milliseconds after init or between events: up to a week. Larger
// ones would overflow the clock's arithmetic.
constexpr long kMaxMs = 7L * 24 * 3600 * 1000;

// Numbers are read in the C locale: "0x" prefixes allowed for integers. A
// number outside [min, max] is refused like any other bad value, never cut.
bool toLong(const std::string& s, long* out, long min = LONG_MIN, long max = LONG_MAX) {
    // Base 0 also reads a leading 0 as octal, so "010" is 8. Trailing characters fail because pos
    // must reach the end; text with no number and out-of-range values throw and are caught as
    // failure.
    if (s.empty()) return false;
    try {
        size_t pos = 0;
        long v = std::stol(s, &pos, 0);
        if (pos != s.size() || v < min || v > max) return false;
        *out = v;
        return true;
    } catch (...) {
        return false;
    }
}

// max defaults to INT_MAX and callers pass a min of 0 or 1, so the int cast keeps the value.
bool toInt(const std::string& s, int* out, long min, long max = INT_MAX) {
    long v = 0;
    if (!toLong(s, &v, min, max)) return false;
    *out = int(v);
    return true;
}

// The classic locale makes '.' the decimal point whatever the global locale; the eof check refuses
// trailing text and isfinite refuses infinite results. An empty string fails the read.
bool toDouble(const std::string& s, double* out) {
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    if (in.fail() || !in.eof() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Only these exact lower-case spellings are accepted.
bool toBool(const std::string& s, bool* out) {
    if (s == "yes" || s == "true" || s == "1" || s == "on") {
        *out = true;
        return true;
    }
    if (s == "no" || s == "false" || s == "0" || s == "off") {
        *out = false;
        return true;
    }
    return false;
}

template <typename T>
bool numberList(const std::string& v, std::vector<T>* out, long min, long max) {
    std::vector<T> r;
    for (const auto& x : splitList(v)) {
        long n;
        if (!toLong(x, &n, min, max)) return false;
        r.push_back(T(n));
    }
    *out = r;
    return true;
}

// "a:b, c:d" pairs of integers, each within its range.
bool pairList(const std::string& v, std::vector<std::pair<long, long>>* out, long minA, long maxA, long minB,
              long maxB) {
    // Appends to *out as it goes, so pairs before a bad one stay there; the callers pass a local
    // vector and copy from it only on success.
    for (const auto& x : splitList(v)) {
        size_t colon = x.find(':');
        long a, b;
        if (colon == std::string::npos || !toLong(trim(x.substr(0, colon)), &a, minA, maxA) ||
            !toLong(trim(x.substr(colon + 1)), &b, minB, maxB))
            return false;
        out->emplace_back(a, b);
    }
    return true;
}

using Setter = bool (*)(DeviceScript&, const std::string&);

struct Key {
    const char* key;
    Setter set;
};

// Matched by exact, case-sensitive key. List keys replace earlier values, while sheet-status,
// refuse-option and io-status add to what earlier lines gave.
const Key kKeys[] = {
    {"name", [](DeviceScript& d, const std::string& v) { d.name = v; return !v.empty(); }},
    {"vendor", [](DeviceScript& d, const std::string& v) { d.vendor = v; return true; }},
    {"model", [](DeviceScript& d, const std::string& v) { d.model = v; return true; }},
    {"serial", [](DeviceScript& d, const std::string& v) { d.serial = v; return true; }},
    {"firmware", [](DeviceScript& d, const std::string& v) { d.firmware = v; return true; }},
    {"arrive", [](DeviceScript& d, const std::string& v) { return numberList(v, &d.arrive, 0, kMaxMs); }},
    {"leave", [](DeviceScript& d, const std::string& v) { return numberList(v, &d.leave, 0, kMaxMs); }},
    {"openable", [](DeviceScript& d, const std::string& v) { return toBool(v, &d.openable); }},
    {"arrive-opened",
     [](DeviceScript& d, const std::string& v) {
         std::vector<long> l;
         // Each entry must be 0 or 1, and at least one is needed.
         if (!numberList(v, &l, 0, 1) || l.empty()) return false;
         d.arriveOpened = l;
         return true;
     }},
    {"feeder",
     [](DeviceScript& d, const std::string& v) {
         std::vector<int> l;
         if (!numberList(v, &l, 0, INT_MAX) || l.empty()) return false;
         d.feeder = l;
         // Marks that the count came from the script, so image sheets do not set it from the file
         // list.
         d.feederGiven = true;
         return true;
     }},
    // 0, or a rate whose sheet interval the clock can hold.
    {"ppm",
     [](DeviceScript& d, const std::string& v) {
         double ppm = 0;
         // Accepts 0 or a rate from 0.01 to 1e6; e.g. 0.005 is refused.
         if (!toDouble(v, &ppm) || ppm < 0 || (ppm > 0 && ppm < 0.01) || ppm > 1e6) return false;
         d.ppm = ppm;
         return true;
     }},
    {"sheet-files",
     [](DeviceScript& d, const std::string& v) {
         d.sheetFiles = splitList(v);
         return !d.sheetFiles.empty();
     }},
    {"sheet-size", [](DeviceScript& d, const std::string& v) { d.sheetSize = v; return !v.empty(); }},
    {"sheet-status",
     [](DeviceScript& d, const std::string& v) {
         std::vector<std::pair<long, long>> p;
         // Sheet numbers start at 1 and statuses run 0..15; a later pair for the same sheet
         // overwrites the earlier one.
         if (!pairList(v, &p, 1, INT_MAX, 0, 15)) return false;
         for (auto& x : p) d.sheetStatus[int(x.first)] = int(x.second);
         return true;
     }},
    {"jam-ends-scan", [](DeviceScript& d, const std::string& v) { return toBool(v, &d.jamEndsScan); }},
    {"asleep", [](DeviceScript& d, const std::string& v) { return toBool(v, &d.asleep); }},
    {"wake-ms", [](DeviceScript& d, const std::string& v) { return toLong(v, &d.wakeMs, 0, kMaxMs); }},
    {"sleep-after-ms",
     [](DeviceScript& d, const std::string& v) { return toLong(v, &d.sleepAfterMs, 0, kMaxMs); }},
    {"refuse-start", [](DeviceScript& d, const std::string& v) { return toInt(v, &d.refuseStart, 1); }},
    {"refuse-start-count",
     [](DeviceScript& d, const std::string& v) { return toInt(v, &d.refuseStartCount, 0); }},
    {"refuse-option",
     [](DeviceScript& d, const std::string& v) {
         for (auto& x : splitList(v)) d.refuseOptions.insert(x);
         return true;
     }},
    {"io-status",
     [](DeviceScript& d, const std::string& v) {
         std::vector<std::pair<long, long>> p;
         if (!pairList(v, &p, 0, UINT32_MAX, INT_MIN, INT_MAX)) return false;
         for (auto& x : p) d.ioStatus[unsigned(x.first)] = int(x.second);
         return true;
     }},
    {"roller",
     [](DeviceScript& d, const std::string& v) {
         long n;
         // Only non-negative counts are taken before the conversion to unsigned long.
         if (!toLong(v, &n, 0)) return false;
         d.roller = (unsigned long)n;
         return true;
     }},
};

}  // namespace

Script parseScript(const std::string& text) {
    Script script;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    DeviceScript* cur = nullptr;
    std::vector<int> sectionLines;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t == "[device]") {
            script.devices.emplace_back();
            script.devices.back().arrive = {100};
            // cur is taken after emplace_back, so a reallocation of devices leaves no stale
            // pointer; earlier devices are not reached through cur again.
            cur = &script.devices.back();
            // Kept parallel to devices so the name checks below can report the section's line.
            sectionLines.push_back(lineNo);
            continue;
        }
        size_t eq = t.find('=');
        std::string where = "line " + std::to_string(lineNo) + ": ";
        if (eq == std::string::npos) {
            script.problems.push_back(where + "not a key = value line");
            continue;
        }
        // Keys before the first section are reported and skipped.
        if (!cur) {
            script.problems.push_back(where + "key outside a [device] section");
            continue;
        }
        std::string key = trim(t.substr(0, eq));
        std::string value = trim(t.substr(eq + 1));
        const Key* found = nullptr;
        // The loop does not stop at a match; the keys in the table are distinct, so at most one
        // matches.
        for (const Key& k : kKeys)
            if (key == k.key) found = &k;
        if (!found)
            script.problems.push_back(where + "unknown key '" + key + "'");
        else if (!found->set(*cur, value))
            script.problems.push_back(where + "bad value for '" + key + "'");
    }
    // Devices need a unique name; the serial defaults to one made from the position.
    std::vector<DeviceScript> kept;
    // The first device with a given name is kept and later ones are dropped. The generated serial
    // counts sections in file order, skipped ones included, so the third section gives
    // KV0000000003.
    for (size_t i = 0; i < script.devices.size(); ++i) {
        DeviceScript& d = script.devices[i];
        std::string where = "line " + std::to_string(sectionLines[i]) + ": ";
        bool dup = false;
        for (auto& k : kept) dup |= (k.name == d.name);
        if (d.name.empty()) {
            script.problems.push_back(where + "device without a name skipped");
            continue;
        }
        if (dup) {
            script.problems.push_back(where + "second device named '" + d.name + "' skipped");
            continue;
        }
        if (d.serial.empty()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "KV%010zu", i + 1);
            d.serial = buf;
        }
        kept.push_back(d);
    }
    script.devices = kept;
    return script;
}

// The base library opens the file under the size limit and signals a non-regular file as
// unsupported. The loop reads 64 KiB chunks until end of file or an error, and a running total
// over kMaxScriptBytes ends it with TOO_LARGE. On failure text is cleared and error is written, so
// error must not be null.
bool readScriptFile(const std::string& path, std::string* text, std::string* error) {
    int fd = -1;
    ZtResult r = ZtBase_OpenRegularFile(path.c_str(), kMaxScriptBytes, &fd, nullptr);
    text->clear();
    char buf[65536];
    while (r == ZT_RESULT_OK) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A read cut short by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) r = ZT_RESULT_IO;
        if (n <= 0) break;
        if (text->size() + size_t(n) > kMaxScriptBytes) r = ZT_RESULT_TOO_LARGE;
        else text->append(buf, size_t(n));
    }
    // The descriptor is closed whether reading succeeded or not.
    if (fd >= 0) ::close(fd);
    if (r == ZT_RESULT_OK) return true;
    text->clear();
    *error = r == ZT_RESULT_UNSUPPORTED ? "not a regular file"
             : r == ZT_RESULT_TOO_LARGE ? "larger than " + std::to_string(kMaxScriptBytes) + " bytes"
                                        : ZtBase_GetResultText(r);
    return false;
}

Script defaultScript() {
    Script s;
    DeviceScript d;
    d.name = "Kivora KV-V100";
    // Set directly because the serial generation of parseScript does not run here; it is the
    // serial that step gives the first device.
    d.serial = "KV0000000001";
    d.arrive = {100};
    s.devices.push_back(d);
    return s;
}

}  // namespace kvsane
