// Settings of the library and the machine identity sent to the version
// service: network hardware addresses, system, processor and brand words, and
// the installed version read from the package tool.
#include "ZtVersionImpl.h"
#include "ZtVersionServer.h"
#include "ZtBase.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace ztversion {

namespace {

// The folder that stands for "/" when the machine is described. Only the
// library built for the tests lets KIVORA_VERSION_SYSROOT point it at a
// fixture folder; the library that is shipped always describes the machine.
std::string SysRoot() {
#ifdef KV_VERSION_TEST_HOOKS
    const char* root = std::getenv("KIVORA_VERSION_SYSROOT");
    return root ? std::string(root) : std::string();
#else
    return std::string();
#endif
}

// Reads at most `limit` bytes of a file; false when it cannot be opened.
bool ReadFilePrefix(const std::string& path, size_t limit, std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    text.assign(limit, '\0');
    const size_t n = std::fread(&text[0], 1, limit, f);
    std::fclose(f);
    text.resize(n);
    return true;
}

// Runs a program found on PATH with an argument vector (no shell) and returns
// what it wrote on standard output, at most `limit` bytes. False when it could
// not be started. The child is given a few seconds and killed after that.
bool RunProgram(const std::vector<std::string>& args, size_t limit, std::string& output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child gets nothing of ours but these three: the caller's program
    // may hold descriptors without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A wide listing, so that long names and versions are never cut short.
    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "COLUMNS=", 8) != 0) envStrings.emplace_back(*e);
    envStrings.emplace_back("COLUMNS=512");
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    output.clear();
    const int64_t deadline = NowMs() + 5000;
    char buf[4096];
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Keep reading past the limit so the child never blocks on a full pipe.
        if (output.size() < limit) output.append(buf, std::min(static_cast<size_t>(n), limit - output.size()));
    }
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // A program that exists but could not be executed.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

}  // namespace

// ---------------------------------------------------------------- settings

std::string NormaliseServerAddress(const std::string& address) {
    std::string a = address;
    while (!a.empty() && (a.back() == '/' || a.back() == ' ')) a.pop_back();
    while (!a.empty() && a.front() == ' ') a.erase(a.begin());
    if (a.empty()) return a;
    if (a.find("://") == std::string::npos) a = "http://" + a;
    const size_t hostStart = a.find("://") + 3;
    size_t hostEnd = a.find('/', hostStart);
    if (hostEnd == std::string::npos) hostEnd = a.size();
    const std::string authority = a.substr(hostStart, hostEnd - hostStart);
    // A port follows the last ":" unless that colon is inside an IPv6 literal.
    const size_t colon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (!hasPort) a.insert(hostEnd, ":" + std::to_string(kDefaultPort));
    return a;
}

std::string ServerBaseUrl() { return NormaliseServerAddress(ConfiguredServerAddress()); }

uint64_t DownloadCapBytes() {
    const std::string text = VersionSetting("max_download_mb");
    char* end = nullptr;
    errno = 0;
    const unsigned long long mb = std::strtoull(text.c_str(), &end, 10);
    const bool valid = !text.empty() && end && *end == '\0' && errno == 0 && mb > 0 && text[0] != '-' &&
                       mb <= UINT64_MAX / (1024 * 1024);
    return (valid ? mb : kDefaultDownloadCapMb) * 1024 * 1024;
}

// --------------------------------------------------------- machine identity

void GetMacAddressList(std::vector<std::string>& list) {
    list.clear();
    const std::string folder = SysRoot() + "/sys/class/net";
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "cannot list %s", folder.c_str());
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, "lo") == 0 ||
            std::strncmp(name, "docker", 6) == 0 || std::strncmp(name, "sit", 3) == 0 ||
            std::strncmp(name, "ip6tnl", 6) == 0)
            continue;
        std::string text;
        if (!ReadFilePrefix(folder + "/" + name + "/address", 1024, text)) {
            ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "cannot read the address of %s", name);
            continue;
        }
        text = text.c_str();  // up to the first zero byte
        const size_t lineEnd = text.find('\n');
        if (lineEnd != std::string::npos) text.resize(lineEnd);
        std::replace(text.begin(), text.end(), ':', '-');
        if (!text.empty()) list.push_back(text);
        ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "network interface %s: %s", name, text.c_str());
    }
    closedir(dir);
}

bool MacAddressGreater(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

void MachineIds(std::string& mac, std::string& localId) {
    std::vector<std::string> list;
    GetMacAddressList(list);
    if (list.empty()) list.emplace_back(kNoMacAddress);
    std::sort(list.begin(), list.end(), MacAddressGreater);
    mac = list.front();
    std::string joined;
    for (const auto& m : list) joined += m;
    ZtByte digest[16] = {};
    ZtBase_MakeMd5(joined.data(), joined.size(), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    localId.assign(hex, 32);
}

std::string GetSysName() { return ReadSystemName(SysRoot()); }

std::string GetCpuArch() {
    utsname names;
    if (uname(&names) != 0) return "unknown";
    return names.machine;
}

std::string GetOemName() { return "Kivora"; }

std::string ParsePackageListing(const std::string& listing, const std::string& id) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string status, name, version;
        if (!(words >> status >> name >> version)) continue;
        // Package lines start with the two- or three-letter status; the name
        // may carry an architecture qualifier.
        if (status.size() < 2 || status.size() > 3 || !std::isalpha(static_cast<unsigned char>(status[0])))
            continue;
        if (name != id && name.compare(0, id.size() + 1, id + ":") != 0) continue;
        // Not installed, or only its configuration files left.
        if (status[1] == 'n' || status[1] == 'c') return std::string();
        const size_t epoch = version.find(':');
        if (epoch != std::string::npos &&
            std::all_of(version.begin(), version.begin() + epoch, [](char c) { return std::isdigit(c); }))
            version.erase(0, epoch + 1);
        const size_t start = version.find_first_of("0123456789.");
        if (start == std::string::npos) return std::string();
        const size_t end = version.find_first_not_of("0123456789.", start);
        return version.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return std::string();
}

std::string GetInstalledVersion(const std::string& appName) {
    if (appName != "Scanner") return kUnknownVersion;
    const std::string id = SuitePackageName(GetSysName(), ConfiguredArvelinPackage());
    std::string listing;
    // "--": a configured name is never taken for an option.
    if (!RunProgram({"dpkg", "-l", "--", id}, 64 * 1024, listing)) return kUnknownVersion;
    const std::string version = ParsePackageListing(listing, id);
    return version.empty() ? std::string(kUnknownVersion) : version;
}

}  // namespace ztversion
