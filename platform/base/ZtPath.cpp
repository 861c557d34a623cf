// Paths and folders: per-user folders, names of the program and its modules,
// parts of paths, the normal form of a path, temporary names, UUIDs, and
// creating and removing folders and files.
#include "ZtBaseInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ztbase {

// Reads the /proc/self/exe link and returns "" when it cannot. readlink cuts its result silently,
// so a result that fills the buffer may be cut short; the buffer is doubled and the read repeated.
std::string executablePath()
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        if (size_t(n) < buf.size()) {
            std::string path(buf.data(), size_t(n));
            // A program replaced on disk while it runs (an upgrade) keeps its name.
            static const char deleted[] = " (deleted)";
            const size_t dl = sizeof(deleted) - 1;
            // The length test keeps a name that is nothing but the suffix from being emptied.
            if (path.size() > dl && path.compare(path.size() - dl, dl, deleted) == 0)
                path.resize(path.size() - dl);
            return path;
        }
        buf.resize(buf.size() * 2);
    }
}

// Computed once, safely across threads, and kept for the life of the process: the executable's
// base name, else program_invocation_short_name, else "program". It names the config and log
// folders.
std::string processName()
{
    static std::once_flag once;
    static std::string name;
    std::call_once(once, [] {
        std::string exe = executablePath();
        size_t slash = exe.rfind('/');
        name = (slash == std::string::npos) ? exe : exe.substr(slash + 1);
        if (name.empty())
            name = program_invocation_short_name ? program_invocation_short_name : "program";
    });
    return name;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    // If this buffer is too small, getpwuid_r fails and the result falls back to "".
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return found->pw_dir;
    // No shared folder such as /tmp in its place: a user's settings, logs and
    // pages there would be open to every other user.
    return std::string();
}

// True only when path ends up a folder. On false, errno comes from mkdir or stat, or is ENOTDIR.
bool makeDirs(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    // Something else of that name: errno says so, as mkdir would.
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            errno = ENOTDIR;
        return S_ISDIR(st.st_mode);
    }
    // Create each missing element from the root down.
    size_t pos = 0;
    // Each pass takes the prefix up to the next slash, searching from pos + 1 so that a leading
    // slash is not a split point: "/a/b" gives "/a", then "/a/b".
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty())
            continue;
        // EEXIST is accepted, so existing elements and folders made meanwhile by another process
        // pass; whether the whole path is a folder is checked once, at the end. The mode applies
        // only to elements created here.
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        errno = ENOTDIR;
    return S_ISDIR(st.st_mode);
}

} // namespace ztbase

using namespace ztbase;

namespace {

std::string withSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// An XDG base folder from the environment (only absolute paths count), else
// the fallback under the home folder.
std::string xdgBase(const char* var, const char* fallback)
{
    const char* value = std::getenv(var);
    if (value && value[0] == '/')
        return withSlash(value);
    const std::string home = homeFolder();
    // "" when there is no home folder, which callers treat as not found.
    return home.empty() ? std::string() : withSlash(home) + fallback;
}

// Writes a per-user folder, creating it; the path is written even when the
// folder cannot be made (then ZT_RESULT_IO). Without a home folder there is
// none: "" and ZT_RESULT_NOT_FOUND.
ZtResult userFolder(const std::string& base, const std::string& rest, char* buf, uint32_t size)
{
    // rest must end in '/', which the substr below drops for makeDirs; buf must hold at least one
    // byte, as callers check.
    if (base.empty()) {
        buf[0] = '\0';
        return ZT_RESULT_NOT_FOUND;
    }
    const std::string folder = base + rest;
    bool made = makeDirs(folder.substr(0, folder.size() - 1), 0700);
    ZtResult r = copyOut(folder, buf, size);
    if (r == ZT_RESULT_OK && !made)
        return ZT_RESULT_IO;
    return r;
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs ("" when absent).
std::string documentsFromUserDirs()
{
    const std::string base = xdgBase("XDG_CONFIG_HOME", ".config/");
    if (base.empty())
        return std::string();
    std::string file = base + "user-dirs.dirs";
    // The "e" mode is the glibc extension that opens the file with close-on-exec.
    FILE* f = std::fopen(file.c_str(), "re");
    if (!f)
        return std::string();
    std::string result;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        size_t i = s.find_first_not_of(" \t");
        if (i == std::string::npos || s[i] == '#')
            continue;
        static const char key[] = "XDG_DOCUMENTS_DIR";
        // Only a prefix match; the '=' check below also rejects longer names such as
        // XDG_DOCUMENTS_DIRX.
        if (s.compare(i, sizeof(key) - 1, key) != 0)
            continue;
        i += sizeof(key) - 1;
        i = s.find_first_not_of(" \t", i);
        if (i == std::string::npos || s[i] != '=')
            continue;
        i = s.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || s[i] != '"')
            continue;
        // A quoted shell word: "$HOME/..." or an absolute path, with \" and \\.
        std::string value;
        bool closed = false;
        for (++i; i < s.size(); ++i) {
            // A backslash keeps the next character literally; a backslash at the very end of the
            // line is kept as itself.
            if (s[i] == '\\' && i + 1 < s.size()) {
                value += s[++i];
            } else if (s[i] == '"') {
                closed = true;
                break;
            } else {
                value += s[i];
            }
        }
        if (!closed)
            continue;
        // "$HOME" counts only as a whole first element. "$HOMEX" falls through and is rejected,
        // because it does not start with '/'.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (homeFolder().empty())
                continue;
            // "$HOME/Docs" with home "/home/u" becomes "/home/u/Docs".
            value = homeFolder() + value.substr(5);
        }
        else if (value.empty() || value[0] != '/')
            continue;
        result = value; // the last assignment wins, as in the shell
    }
    std::fclose(f);
    // "$HOME" alone means the folder is switched off.
    std::string home = withSlash(homeFolder());
    // Slashes are added to both sides, so "/home/u" and "/home/u/" both match.
    if (!result.empty() && withSlash(result) == home)
        return std::string();
    return result;
}

// Textual normal form (see the header).
bool standardise(const std::string& in, std::string& out)
{
    out.clear();
    if (in.empty())
        return true;
    std::string path = in;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path[0] != '/') {
        std::vector<char> cwd(4096);
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE)
                return false;
            cwd.resize(cwd.size() * 2);
        }
        path = withSlash(cwd.data()) + path;
    }
    bool trailing = path.back() == '/';
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(pos, next - pos);
        pos = next + 1;
        // Repeated slashes produce empty parts, which are dropped.
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // ".." at the root stays there, so "/../x" gives "/x".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    // When every part was dropped, as for "/..", the result is "/".
    out = "/";
    for (size_t i = 0; i < parts.size(); ++i) {
        out += parts[i];
        if (i + 1 < parts.size() || trailing)
            out += '/';
    }
    return true;
}

// nftw callback. With FTW_DEPTH, folders arrive as FTW_DP after their contents and are removed
// with rmdir; anything else, links included under FTW_PHYS, is unlinked. A nonzero return stops
// the walk, so the first failure leaves the rest in place.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    int rc = (type == FTW_DP) ? rmdir(path) : unlink(path);
    return rc == 0 ? 0 : -1;
}

} // namespace

extern "C" {

// <config base>/<process name>/, created with mode 0700.
ZTBASE_API ZtResult ZtBase_GetConfigPath(char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!buf || size == 0)
        return ZT_RESULT_INVALID_ARG;
    return userFolder(xdgBase("XDG_CONFIG_HOME", ".config/"), processName() + "/", buf, size);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_GetDocumentsPath(char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!buf || size == 0)
        return ZT_RESULT_INVALID_ARG;
    // The user-dirs value if there is one, else Documents under the home folder; it is put in
    // normal form and created with mode 0755.
    std::string folder = documentsFromUserDirs();
    if (folder.empty()) {
        const std::string home = homeFolder();
        if (home.empty()) {
            buf[0] = '\0';
            return ZT_RESULT_NOT_FOUND;
        }
        folder = withSlash(home) + "Documents";
    }
    std::string normal;
    // If the normal form cannot be computed, the path is used as it stands.
    if (!standardise(withSlash(folder), normal))
        normal = withSlash(folder);
    bool made = makeDirs(normal.substr(0, normal.size() - 1), 0755);
    ZtResult r = copyOut(normal, buf, size);
    return (r == ZT_RESULT_OK && !made) ? ZT_RESULT_IO : r;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_GetLogFilePath(char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!buf || size == 0)
        return ZT_RESULT_INVALID_ARG;
    // <state base>/<process name>/log/, created with mode 0700; the log writer puts its files
    // there.
    return userFolder(xdgBase("XDG_STATE_HOME", ".local/state/"), processName() + "/log/", buf, size);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_GetProcessName(char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    return copyOut(processName(), buf, size);
    ZT_GUARD_END
}

// module may be any address inside a loaded object; null means the executable.
ZTBASE_API ZtResult ZtBase_GetModuleName(ZtPointer module, char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!buf || size == 0)
        return ZT_RESULT_INVALID_ARG;
    std::string path;
    if (module) {
        Dl_info info;
        struct link_map* map = nullptr;
        if (dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !info.dli_fname) {
            buf[0] = '\0';
            return ZT_RESULT_NOT_FOUND;
        }
        path = info.dli_fname;
        // The first entry of the link map is the main program, whose dli_fname may be only the
        // name it was started with.
        if (map && !map->l_prev) {
            // The executable heads the link map; the loader knows it only by
            // the name it was started with.
            path = executablePath();
        } else if (!path.empty() && path[0] != '/') {
            // A relative name is resolved against the current folder and kept as given when that
            // fails.
            char* real = realpath(path.c_str(), nullptr);
            if (real) {
                path = real;
                std::free(real);
            }
        }
    } else {
        path = executablePath();
    }
    if (path.empty()) {
        buf[0] = '\0';
        return ZT_RESULT_NOT_FOUND;
    }
    return copyOut(path, buf, size);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_GetInstallIniPath(char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!buf || size == 0)
        return ZT_RESULT_INVALID_ARG;
    // The environment value is returned as it stands, without checking that it names a file.
    const char* env = std::getenv("KIVORA_INSTALL_INI");
    if (env && env[0])
        return copyOut(env, buf, size);
    std::string exe = executablePath();
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) {
        buf[0] = '\0';
        return ZT_RESULT_NOT_FOUND;
    }
    // The ini file is expected beside the executable.
    return copyOut(exe.substr(0, slash + 1) + "kivora-install.ini", buf, size);
    ZT_GUARD_END
}

// The folder part keeps its trailing slash: "/a/b.txt" gives "/a/"; a name without a slash gives
// "".
ZTBASE_API ZtResult ZtBase_GetFilePath(const char* file, char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!file)
        return ZT_RESULT_INVALID_ARG;
    std::string s(file);
    size_t slash = s.rfind('/');
    return copyOut(slash == std::string::npos ? std::string() : s.substr(0, slash + 1), buf, size);
    ZT_GUARD_END
}

// "/a/b.txt" gives "b.txt"; a path that ends in '/' gives "".
ZTBASE_API ZtResult ZtBase_GetFileName(const char* file, char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!file)
        return ZT_RESULT_INVALID_ARG;
    std::string s(file);
    size_t slash = s.rfind('/');
    return copyOut(slash == std::string::npos ? s : s.substr(slash + 1), buf, size);
    ZT_GUARD_END
}

// Only the last dot of the last element counts: "/a.d/b" gives "", "x.tar.gz" gives "gz", and
// ".bashrc" gives "bashrc".
ZTBASE_API ZtResult ZtBase_GetFileSuffix(const char* file, char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!file)
        return ZT_RESULT_INVALID_ARG;
    std::string s(file);
    size_t slash = s.rfind('/');
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    size_t dot = name.rfind('.');
    return copyOut(dot == std::string::npos ? std::string() : name.substr(dot + 1), buf, size);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_StandardiseFileName(const char* src, char* dst, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!dst || size == 0)
        return ZT_RESULT_INVALID_ARG;
    // dst is emptied even though the call fails.
    if (!src) {
        dst[0] = '\0';
        return ZT_RESULT_INVALID_ARG;
    }
    std::string out;
    if (!standardise(src, out)) {
        dst[0] = '\0';
        return ZT_RESULT_FAIL;
    }
    return copyOut(out, dst, size);
    ZT_GUARD_END
}

// Creates the file, closes it and returns its name; the empty file stays for the caller to use or
// remove. The name is dir/zt-XXXXXX, followed by .suffix when a suffix is given.
ZTBASE_API ZtResult ZtBase_GetTmpFileName(const char* suffix, char* buf, uint32_t size)
{
    // No allocation: the crash hook calls this from a signal handler.
    if (!buf || size == 0)
        return ZT_RESULT_INVALID_ARG;
    buf[0] = '\0';
    if (!suffix)
        suffix = "";
    if (std::strchr(suffix, '/'))
        return ZT_RESULT_INVALID_ARG;
    const char* tmp = std::getenv("TMPDIR");
    const char* dir = (tmp && tmp[0]) ? tmp : "/tmp";
    static const char stem[] = "zt-XXXXXX";
    size_t dirLen = std::strlen(dir);
    // dir is never empty here, so dirLen - 1 is a valid index.
    bool slash = dir[dirLen - 1] == '/';
    size_t sfxLen = std::strlen(suffix);
    // TMPDIR unset and suffix "log": 4 + 1 + 9 + 4 = 18 characters, so size must be at least 19.
    size_t total = dirLen + (slash ? 0 : 1) + (sizeof(stem) - 1) + (sfxLen ? sfxLen + 1 : 0);
    char name[4096];
    if (total + 1 > size || total + 1 > sizeof name)
        return ZT_RESULT_BUFFER_TOO_SMALL;
    char* p = name;
    std::memcpy(p, dir, dirLen);
    p += dirLen;
    if (!slash)
        *p++ = '/';
    std::memcpy(p, stem, sizeof(stem) - 1);
    p += sizeof(stem) - 1;
    if (sfxLen) {
        *p++ = '.';
        std::memcpy(p, suffix, sfxLen);
        p += sfxLen;
    }
    *p = '\0';
    // The suffix length counts the dot, so mkostemps keeps ".log" and replaces only the six X
    // characters.
    int fd = mkostemps(name, sfxLen ? int(sfxLen + 1) : 0, O_CLOEXEC);
    if (fd < 0)
        return ZT_RESULT_IO;
    close(fd);
    // mkostemps changed only the X characters, so the length is still total.
    std::memcpy(buf, name, total + 1);
    return ZT_RESULT_OK;
}

ZTBASE_API ZtResult ZtBase_GetUuid(char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!buf || size == 0)
        return ZT_RESULT_INVALID_ARG;
    // 32 hex digits, 4 dashes and the NUL.
    if (size < 37) {
        buf[0] = '\0';
        return ZT_RESULT_BUFFER_TOO_SMALL;
    }
    unsigned char b[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so it is called until all 16 are filled.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            buf[0] = '\0';
            return ZT_RESULT_FAIL;
        }
        got += size_t(n);
    }
    b[6] = (b[6] & 0x0F) | 0x40; // version 4: random
    b[8] = (b[8] & 0x3F) | 0x80; // variant 1
    static const char hex[] = "0123456789abcdef";
    char* p = buf;
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *p++ = '-';
        *p++ = hex[b[i] >> 4];
        *p++ = hex[b[i] & 15];
    }
    *p = '\0';
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_CreateDir(const char* path)
{
    ZT_GUARD_BEGIN
    if (!path || !path[0])
        return ZT_RESULT_INVALID_ARG;
    std::string p(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    // A folder that already exists counts as success; mode 0777 is reduced by the umask, as mkdir
    // does.
    return makeDirs(p, 0777) ? ZT_RESULT_OK : ZT_RESULT_IO;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_DeleteDir(const char* path)
{
    ZT_GUARD_BEGIN
    if (!path || !path[0])
        return ZT_RESULT_INVALID_ARG;
    struct stat st;
    // lstat does not follow links, so a link to a folder is refused as not a folder and its target
    // is never touched.
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? ZT_RESULT_NOT_FOUND : ZT_RESULT_IO;
    if (!S_ISDIR(st.st_mode))
        return ZT_RESULT_INVALID_ARG;
    // Depth first, physical: entries before their folder; links themselves removed.
    if (nftw(path, removeEntry, 32, FTW_DEPTH | FTW_PHYS) != 0)
        return ZT_RESULT_IO;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_DeleteFile(const char* path)
{
    ZT_GUARD_BEGIN
    if (!path || !path[0])
        return ZT_RESULT_INVALID_ARG;
    if (unlink(path) != 0)
        return errno == ENOENT ? ZT_RESULT_NOT_FOUND : ZT_RESULT_IO;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

// maxSize 0 means no limit. *fd is -1 on every failure after the null check, and size is written
// only on success.
ZTBASE_API ZtResult ZtBase_OpenRegularFile(const char* path, uint64_t maxSize, int* fd, uint64_t* size)
{
    ZT_GUARD_BEGIN
    if (!fd)
        return ZT_RESULT_INVALID_ARG;
    *fd = -1;
    if (!path || !path[0])
        return ZT_RESULT_INVALID_ARG;
    auto judge = [maxSize](const struct stat& st) {
        if (!S_ISREG(st.st_mode))
            return ZT_RESULT_UNSUPPORTED;
        if (maxSize != 0 && uint64_t(st.st_size) > maxSize)
            return ZT_RESULT_TOO_LARGE;
        return ZT_RESULT_OK;
    };
    // Judged by name first: opening a device node can have effects of its
    // own, and opening a FIFO without O_NONBLOCK waits for a writer.
    struct stat st;
    // stat follows links, so a link to a regular file is accepted.
    if (stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ZT_RESULT_NOT_FOUND : ZT_RESULT_IO;
    ZtResult r = judge(st);
    if (r != ZT_RESULT_OK)
        return r;
    // The name may have been swapped meanwhile: judge what was opened.
    int f = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (f < 0)
        return errno == ENOENT || errno == ENOTDIR ? ZT_RESULT_NOT_FOUND : ZT_RESULT_IO;
    if (fstat(f, &st) != 0)
        r = ZT_RESULT_IO;
    else
        r = judge(st);
    // O_NONBLOCK is cleared only once the opened file is known to be regular, so later reads wait
    // as usual.
    const int flags = r == ZT_RESULT_OK ? fcntl(f, F_GETFL) : -1;
    if (r == ZT_RESULT_OK && (flags < 0 || fcntl(f, F_SETFL, flags & ~O_NONBLOCK) != 0))
        r = ZT_RESULT_IO;
    if (r != ZT_RESULT_OK) {
        close(f);
        return r;
    }
    *fd = f;
    if (size)
        *size = uint64_t(st.st_size);
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

} // extern "C"

namespace ztbase {

// out must not be null and is left empty on any failure. The limit is checked again while reading,
// because the file may grow after it is opened: with maxSize 100 and a file that grows to 150
// bytes, the result is ZT_RESULT_TOO_LARGE.
ZtResult readRegularFile(const char* path, uint64_t maxSize, std::string* out)
{
    int fd = -1;
    uint64_t size = 0;
    ZtResult r = ZtBase_OpenRegularFile(path, maxSize, &fd, &size);
    if (r != ZT_RESULT_OK)
        return r;
    out->clear();
    // The size reported when the file was opened, used only as a hint for capacity.
    out->reserve(size_t(size));
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r = ZT_RESULT_IO;
            break;
        }
        if (n == 0)
            break;
        if (maxSize != 0 && out->size() + size_t(n) > maxSize) {
            r = ZT_RESULT_TOO_LARGE;
            break;
        }
        out->append(buf, size_t(n));
    }
    close(fd);
    if (r != ZT_RESULT_OK)
        out->clear();
    return r;
}

} // namespace ztbase
