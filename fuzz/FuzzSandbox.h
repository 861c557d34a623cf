// A private folder for the harnesses that read files by name: HOME and the
// XDG folders point into it, so nothing a harness writes lands elsewhere.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzsandbox {

// Creates the folder once and points the environment into it; returns the
// configuration folder of the running program (ending with "/").
inline const std::string& configFolder()
{
    static const std::string folder = [] {
        // In memory where there is such a folder: every save syncs its file.
        struct stat shm {};
        char root[] = "/dev/shm/kvfuzz.XXXXXX";
        if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode))
            std::memcpy(root, "/tmp/kvfuzz.XXXXXX\0\0\0\0", sizeof root);
        if (!mkdtemp(root))
            std::abort();
        const std::string base(root);
        setenv("HOME", base.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        mkdir((base + "/config").c_str(), 0700);
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string name = n > 0 ? std::string(self, size_t(n)) : std::string("fuzz");
        name = name.substr(name.rfind('/') + 1);
        const std::string config = base + "/config/" + name + "/";
        mkdir(config.c_str(), 0700);
        return config;
    }();
    return folder;
}

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace fuzzsandbox
