// libFuzzer harness for config.ini: the input is the file. The settings file
// layer reads the values the program reads, the INI reader reads names taken
// from the input, and a write must read back as written while every other
// value stays as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QString>

#include "FuzzSandbox.h"
#include "ZtBase.h"
#include "ZtCfgFile.h"

namespace {

// Section and key names from the input's own "[section]" and "key=" lines.
void namesOf(const uint8_t* data, size_t size, std::vector<std::pair<std::string, std::string>>* out)
{
    std::string section = "s";
    size_t pos = 0;
    while (pos < size && out->size() < 8) {
        const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(data + pos, '\n', size - pos));
        const size_t end = nl ? size_t(nl - data) : size;
        std::string line(reinterpret_cast<const char*>(data + pos), end - pos);
        if (line.find('\0') == std::string::npos) {
            if (!line.empty() && line[0] == '[' && line.find(']') != std::string::npos)
                section = line.substr(1, line.find(']') - 1);
            else if (line.find('=') != std::string::npos)
                out->emplace_back(section, line.substr(0, line.find('=')));
        }
        pos = end + 1;
    }
}

std::string read(const char* file, const std::string& section, const std::string& key, bool* ok)
{
    char buf[512];
    const ZtResult r = ZtBase_GetProfileString(file, section.c_str(), key.c_str(), "\x01", buf, sizeof buf);
    *ok = r == ZT_RESULT_OK;
    return *ok ? std::string(buf) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzzsandbox::configFolder() + "config.ini";
    if (!fuzzsandbox::writeFile(file, data, size))
        std::abort();
    // What the program itself reads.
    getCfgValue("saveParam", "jpegQuality", 80);
    getCfgValue("saveParam", "tiffCompBW", 1);
    getCfgValue("log", "autoScroll", false);
    getCfgValue("aquire", "savePath", QString());
    getCfgValue("admin", "password", "");

    std::vector<std::pair<std::string, std::string>> names;
    namesOf(data, size, &names);
    std::vector<std::string> before(names.size());
    std::vector<bool> readable(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        bool ok = false;
        before[i] = read(file.c_str(), names[i].first, names[i].second, &ok);
        readable[i] = ok;
        int32_t n = 0;
        ZtBase_GetProfileInt(file.c_str(), names[i].first.c_str(), names[i].second.c_str(), 0, &n);
    }

    // A write reads back, and leaves every other value as it was.
    const std::string section = names.empty() ? "fuzz" : names[0].first;
    const std::string key = "fuzzkey";
    if (ZtBase_SetProfileString(file.c_str(), section.c_str(), key.c_str(), "written") == ZT_RESULT_OK) {
        bool ok = false;
        if (read(file.c_str(), section, key, &ok) != "written" || !ok)
            std::abort();
        for (size_t i = 0; i < names.size(); ++i) {
            if (!readable[i])
                continue;
            bool again = false;
            const std::string after = read(file.c_str(), names[i].first, names[i].second, &again);
            // Only the written key itself may now read otherwise.
            if (!again || (after != before[i] && after != "written"))
                std::abort();
        }
    }
    saveCfgValue("saveParam", "jpegQuality", 55);
    if (getCfgValue("saveParam", "jpegQuality", 80) != 55)
        std::abort();
    return 0;
}
