// KvInstallPackage: the only part of an update that runs as root. The
// upgrade runner starts it through the privilege agent once the user has
// authenticated:
//
//   pkexec <installation folder>/KvInstallPackage -pkgpath=<absolute path>
//          -size=<bytes> -md5=<32 hex digits> -version=<version>
//
// It trusts nothing of its caller that it can still set right: it puts every
// signal back to its default action (its own SIGPIPE aside, ignored) and
// blocks none, closes every descriptor beyond the standard three, replaces
// its environment with a fixed one (system folders only on PATH, the C
// locale) and its file mode mask, and works from "/" before it does anything
// else. (The dynamic loader's variables
// have acted before main; only the privilege agent, which removes them, can
// keep them out.) Everything the user's own programs can write (the package
// file in the configuration folder, the folders above it) may change while the
// password dialog is open, so nothing is trusted by path: the step opens the
// package once (with the rights of the user who asked, when it can tell),
// copies it into a fresh folder that only it can write, checks that copy
// (size, MD5, and the package name and version that dpkg-deb reads from it)
// and installs exactly that copy through apt-get, so that what it depends on
// comes from the system's configured package sources; when that cannot be,
// apt-get unpacks nothing. A package on hold is left as it is. While another
// program holds the package system's lock (or apt's download folder), the
// install waits for it a bounded time, and the step says so. Success is
// reported only when dpkg has the package installed at the version afterwards.
// The package must be the suite's own:
// scanner-driver-kivora, or on an Arvelin system the name the root-owned
// installation settings give ([version] arvelin_package). The copy is removed
// afterwards.
//
// Exit status: one of KvInstallStatus.h, which the runner reads too. One
// line on standard error, the step's report (KvInstallStatus.h), says why;
// after apt-get failed it tells the package's state as dpkg has it,
// apt-get's own reason, dpkg's, and the words of a maintainer script that
// failed, each part apart. apt-get is heard on three channels apart (its
// status pipe, the one descriptor it gets beyond the standard three; its
// standard output; its standard error, KvAptOutput.h) until it has ended,
// and what it says on each passes on line by line under the mark of who
// could have said it. Progress lines (waiting for the lock) stand on lines
// of their own.
//
// The build for the tests (KV_INSTALL_STEP_TEST_HOOKS) lets KIVORA_STEP_ROOT
// name the work folder, KIVORA_STEP_TOOLS a folder put first on the fixed
// PATH that holds the stand-ins of apt-get and dpkg-query,
// KIVORA_INSTALL_INI the installation settings, KIVORA_STEP_SYSROOT the
// folder that stands for "/" when the system is told, KV_STANDIN_ARCHIVES
// apt's download folder and KIVORA_STEP_LOCK_WAIT the seconds a lock is
// waited for, and KIVORA_STEP_NO_PROCESS_HANDLE (not empty) has it run its
// programs as on a kernel without process handles (KvStepRun.h); it keeps
// the stand-ins' FAKE_* and KV_STANDIN_* variables.
// The program that ships reads none of them.

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KvAptOutput.h"
#include "KvCleanSignals.h"
#include "KvInstallStatus.h"
#include "KvOutputLines.h"
#include "KvStepRun.h"
#include "ZtPackageVersion.h"

extern char** environ;

namespace {

using namespace kvinstall;

const char kWorkFolder[] = "/var/cache/scanner-driver-kivora";
const char kAptGet[] = "/usr/bin/apt-get";
const char kDpkgQuery[] = "/usr/bin/dpkg-query";
// apt's download folder as Debian configures it (Dir::Cache::Archives).
const char kAptArchives[] = "/var/cache/apt/archives";
const char kDpkgDeb[] = "/usr/bin/dpkg-deb";
// The only folders programs are looked for in, whatever the caller's PATH.
const char kSystemPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";
const char kSettingsName[] = "kivora-install.ini";

// Ends with `status`, saying why in the step's one line (KvInstallStatus.h).
int fail(int status, const StepReport& report)
{
    const std::string line = EncodeStepReport(report) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

int fail(int status, const std::string& why)
{
    StepReport report;
    report.why = why;
    return fail(status, report);
}

// Where the step works and what it takes of its caller, settled before the
// environment is replaced.
struct Setup {
    std::string pkexecUid;               // the user the privilege agent acted for
    std::string workFolder = kWorkFolder;
    std::string aptGet = kAptGet;
    std::string dpkgQuery = kDpkgQuery;
    std::string settings;                // the installation settings
    std::string sysroot;                 // the folder that stands for "/" ("" for "/")
    std::string archives = kAptArchives; // apt's download folder, whose lock apt-get takes
    int lockWaitSeconds = kLockWaitSeconds;
#ifdef KV_INSTALL_STEP_TEST_HOOKS
    std::vector<std::string> standIns;   // FAKE_* and KV_STANDIN_* variables
#endif
};

// Every signal takes its default action and none is blocked (see
// KvCleanSignals.h), SIGPIPE aside.
void cleanSignals()
{
    ResetInheritedSignals();
    // The runner may go away while apt-get works (it crashed, the session
    // ended). Writing to it then must not end the step: the step goes on
    // reading what apt-get prints, so that neither apt-get nor dpkg meets a
    // closed pipe halfway through an install. The programs it runs get the
    // default action back (run()).
    signal(SIGPIPE, SIG_IGN);
}

// Every descriptor beyond the standard three is closed, and those three are
// open (on /dev/null when the caller closed one), so that nothing the caller
// left open reaches the programs run as root, and nothing opened here lands
// on standard output or error.
void cleanDescriptors()
{
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        rlimit limit {};
        int last = 65535;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 1048576)
            last = static_cast<int>(limit.rlim_cur) - 1;
        for (int fd = 3; fd <= last; ++fd)
            close(fd);
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
}

// The installation settings beside the step (in the installation folder,
// where the package put them), never a file the caller names.
std::string settingsBesideSelf()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return std::string();
    const std::string self(exe, static_cast<size_t>(n));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + kSettingsName;
}

bool allOf(const std::string& text, int (*test)(int))
{
    for (unsigned char c : text)
        if (!test(c))
            return false;
    return !text.empty();
}

// Takes what it needs of the caller's environment and replaces all of it with
// a fixed one: the system folders on PATH, the C locale, no questions from
// the package tools, the home folder of the user it runs as.
Setup takeEnvironment()
{
    Setup setup;
    const auto take = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    setup.pkexecUid = take("PKEXEC_UID");
    setup.settings = settingsBesideSelf();
    std::string path = kSystemPath;
#ifdef KV_INSTALL_STEP_TEST_HOOKS
    const auto takeInto = [&take](const char* name, std::string& into) {
        const std::string value = take(name);
        if (!value.empty())
            into = value;
    };
    takeInto("KIVORA_STEP_ROOT", setup.workFolder);
    takeInto("KIVORA_INSTALL_INI", setup.settings);
    setup.sysroot = take("KIVORA_STEP_SYSROOT");
    // The stand-in apt-get looks at the same download folder.
    takeInto("KV_STANDIN_ARCHIVES", setup.archives);
    const std::string wait = take("KIVORA_STEP_LOCK_WAIT");
    if (allOf(wait, ::isdigit) && wait.size() < 6)
        setup.lockWaitSeconds = std::atoi(wait.c_str());
    const std::string tools = take("KIVORA_STEP_TOOLS");
    if (!tools.empty()) {
        setup.aptGet = tools + "/apt-get";
        setup.dpkgQuery = tools + "/dpkg-query";
        path = tools + ":" + path;
    }
    if (!take("KIVORA_STEP_NO_PROCESS_HANDLE").empty())
        RefuseProcessHandles();
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "FAKE_", 5) == 0 || std::strncmp(*e, "KV_STANDIN_", 11) == 0)
            setup.standIns.emplace_back(*e);
#endif
    const passwd* self = getpwuid(geteuid());
    const std::string home = self && self->pw_dir && self->pw_dir[0] == '/' ? self->pw_dir : "/";
    clearenv();
    setenv("PATH", path.c_str(), 1);
    setenv("LC_ALL", "C", 1);
    setenv("DEBIAN_FRONTEND", "noninteractive", 1);
    setenv("HOME", home.c_str(), 1);
#ifdef KV_INSTALL_STEP_TEST_HOOKS
    for (const std::string& variable : setup.standIns) {
        const size_t equals = variable.find('=');
        if (equals != std::string::npos)
            setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
    }
#endif
    return setup;
}

struct Request {
    std::string path, md5, version;
    unsigned long long size = 0;
};

// Exactly one of each key, nothing else.
bool parse(int argc, char** argv, Request& request, std::string& why)
{
    std::map<std::string, std::string> values;
    // No package name: the step installs only the suite's own package.
    const char* keys[] = { "-pkgpath=", "-size=", "-md5=", "-version=" };
    for (int i = 1; i < argc; ++i) {
        const std::string arg(argv[i]);
        bool known = false;
        for (const char* key : keys) {
            const std::string prefix(key);
            if (arg.compare(0, prefix.size(), prefix) != 0)
                continue;
            if (values.count(prefix)) {
                why = "the argument " + prefix + " is given twice";
                return false;
            }
            values[prefix] = arg.substr(prefix.size());
            known = true;
            break;
        }
        if (!known) {
            why = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    for (const char* key : keys) {
        if (!values.count(key)) {
            why = std::string("the argument ") + key + " is missing";
            return false;
        }
    }
    request.path = values["-pkgpath="];
    request.md5 = values["-md5="];
    request.version = values["-version="];
    const std::string& size = values["-size="];
    if (request.path.empty() || request.path[0] != '/') {
        why = "the package path is not absolute";
        return false;
    }
    if (!allOf(size, ::isdigit) || size.size() > 19 || (request.size = std::strtoull(size.c_str(), nullptr, 10)) == 0) {
        why = "the size is not a positive number of bytes";
        return false;
    }
    if (request.md5.size() != 32 || !allOf(request.md5, ::isxdigit)) {
        why = "the MD5 checksum is not 32 hexadecimal digits";
        return false;
    }
    for (char& c : request.md5)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (request.version.empty() || request.version.find('\n') != std::string::npos) {
        why = "the version is empty";
        return false;
    }
    return true;
}

// Opens the package with the rights of the user the privilege agent acted
// for (PKEXEC_UID), so that root never reads a file that user could not;
// without that variable (not started by the agent) with our own rights.
// Only a regular file is accepted; a symbolic link at the end of the path is
// not followed.
int openPackage(const std::string& path, const std::string& pkexecUid, std::string& why)
{
    bool dropped = false;
    std::vector<gid_t> groups;
    if (geteuid() == 0 && allOf(pkexecUid, ::isdigit)) {
        const uid_t uid = static_cast<uid_t>(std::strtoul(pkexecUid.c_str(), nullptr, 10));
        const passwd* user = getpwuid(uid);
        if (!user) {
            why = "the user who asked for the install is unknown";
            return -1;
        }
        int count = 64;
        groups.resize(count);
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
            groups.resize(count);
            getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
        }
        groups.resize(count);
        if (setgroups(groups.size(), groups.data()) != 0 || setegid(user->pw_gid) != 0 || seteuid(uid) != 0) {
            why = "cannot take the rights of the user who asked for the install";
            return -1;
        }
        dropped = true;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    if (dropped && (seteuid(0) != 0 || setegid(0) != 0 || setgroups(0, nullptr) != 0)) {
        // Cannot happen for a process that started as root; never go on half-privileged.
        std::fprintf(stderr, "KvInstallPackage: cannot take back its own rights\n");
        std::_Exit(kUnreadable);
    }
    if (fd < 0) {
        why = "the package " + path + " cannot be opened: " + std::strerror(openError);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        why = "the package " + path + " is not a regular file";
        return -1;
    }
    // Reads block from here on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool sameWord(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// [version] arvelin_package of the installation settings ("" when missing),
// read the way the suite reads its settings ("[section]" and "key=value"
// lines, names in any case, the first match counts, ";" and "#" comments).
// Only a regular file that belongs to the step's own user and that nobody
// else may change counts; any other is taken as missing.
std::string arvelinSetting(const std::string& file)
{
    if (file.empty())
        return std::string();
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    struct stat info;
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 022) == 0) {
        char buffer[4096];
        ssize_t n;
        while (text.size() < (1 << 16) && (n = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // Without a byte order mark.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    bool inVersion = false;
    bool found = false;
    std::string value;
    ztversion::ForEachLine(text, [&](const std::string& raw) {
        const std::string line = ztversion::Trimmed(raw);
        if (found || line.empty() || line[0] == ';' || line[0] == '#')
            return;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            inVersion = close != std::string::npos
                        && sameWord(ztversion::Trimmed(line.substr(1, close - 1)), "version");
            return;
        }
        const size_t equals = line.find('=');
        if (inVersion && equals != std::string::npos
            && sameWord(ztversion::Trimmed(line.substr(0, equals)), "arvelin_package")) {
            value = ztversion::Trimmed(line.substr(equals + 1));
            found = true;
        }
    });
    return value;
}

// The work folder exists as a real folder of ours that nobody else can
// write or read, made when missing.
bool prepareWorkFolder(const std::string& folder, std::string& why)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot make the work folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()
        || (info.st_mode & 0077) != 0) {
        why = "the work folder " + folder + " is not a private folder of its own";
        return false;
    }
    return true;
}

// Copies at most `limit` + 1 bytes of `in` into a new file `out`.
bool copyFile(int in, const std::string& out, unsigned long long limit, std::string& why)
{
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "cannot make the copy " + out + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    unsigned long long copied = 0;
    bool ok = true;
    while (ok && copied <= limit) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::string("cannot read the package: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(fd, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                why = std::string("cannot write the copy: ") + std::strerror(errno);
                ok = false;
                break;
            }
            done += w;
        }
        copied += static_cast<unsigned long long>(n);
    }
    if (fsync(fd) != 0 && ok) {
        why = std::string("cannot write the copy: ") + std::strerror(errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        why = std::string("cannot write the copy: ") + std::strerror(errno);
        ok = false;
    }
    return ok;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DigestDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Size and MD5 (lower-case hexadecimal) of a file; false when unreadable.
bool measure(const std::string& path, unsigned long long& size, std::string& md5)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (!file || !digest || EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr) != 1)
        return false;
    std::vector<unsigned char> buffer(1 << 20);
    size = 0;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        if (EVP_DigestUpdate(digest.get(), buffer.data(), n) != 1)
            return false;
        size += n;
    }
    if (std::ferror(file.get()))
        return false;
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.get(), sum, &length) != 1)
        return false;
    md5.clear();
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", sum[i]);
        md5 += hex;
    }
    return true;
}

// "Package:" and "Version:" of a Debian package, as dpkg-deb reads them.
bool packageFields(const std::string& path, std::string& name, std::string& version)
{
    std::string out;
    const int status = runTool({ kDpkgDeb, "--field", "--", path, "Package", "Version" }, out);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const ztversion::PackageFields fields = ztversion::ReadPackageFields(out);
    name = fields.name;
    version = fields.version;
    return !name.empty() && !version.empty();
}

// What dpkg says of the package: its status word and version ("installed
// 1:2.0.0-1", "half-configured 1:2.0.0-1"), "not-installed" when dpkg does
// not know it, "" when dpkg-query could not tell.
std::string packageState(const Setup& setup, const std::string& name)
{
    std::string out;
    const int status =
        runTool({ setup.dpkgQuery, "--show", "--showformat=${db:Status-Status} ${Version}", "--", name }, out);
    if (status < 0 || !WIFEXITED(status))
        return std::string();
    // 1: no such package in dpkg's database.
    if (WEXITSTATUS(status) == 1 && ztversion::Trimmed(out).empty())
        return "not-installed";
    if (WEXITSTATUS(status) != 0)
        return std::string();
    const std::string state = ztversion::Trimmed(out);
    // One line of two words at most (a version holds no blank).
    if (state.empty() || state.find('\n') != std::string::npos || std::count(state.begin(), state.end(), ' ') > 1)
        return std::string();
    return state;
}

// Whether dpkg holds the package on hold (apt-mark hold).
bool packageHeld(const Setup& setup, const std::string& name)
{
    std::string out;
    const int status = runTool({ setup.dpkgQuery, "--show", "--showformat=${db:Status-Want}", "--", name }, out);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ztversion::Trimmed(out) == "hold";
}

// Who holds the lock file `lockFile` (a write lock, as apt takes it), in
// apt-get's words ("Could not get lock <file>. It is held by process N
// (name)"); "" when nobody does or there is no such file. Only looks: the
// lock is never taken here, since apt-get must take it itself.
std::string lockHolder(const std::string& lockFile)
{
    const int fd = open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool asked = fcntl(fd, F_GETLK, &lock) == 0;
    close(fd);
    if (!asked || lock.l_type == F_UNLCK)
        return std::string();
    std::string who = "Could not get lock " + lockFile;
    if (lock.l_pid <= 0)
        return who;
    std::string name;
    const std::string commFile = "/proc/" + std::to_string(lock.l_pid) + "/comm";
    std::unique_ptr<std::FILE, FileCloser> comm(std::fopen(commFile.c_str(), "re"));
    char buffer[64] = {};
    if (comm && std::fgets(buffer, sizeof buffer, comm.get()))
        name = ztversion::Trimmed(buffer);
    return who + ". It is held by process " + std::to_string(lock.l_pid) + (name.empty() ? "" : " (" + name + ")");
}

// Waits until nobody holds `lockFile` or `deadline` has come, saying so
// through `filter`. False when it is still held.
bool waitForLock(const std::string& lockFile, std::chrono::steady_clock::time_point deadline,
                 AptOutputFilter& filter)
{
    for (;;) {
        const std::string who = lockHolder(lockFile);
        if (who.empty()) {
            filter.goingOn();
            return true;
        }
        if (!filter.stillWaiting() || who != filter.holder())
            filter.waiting(who);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        const timespec pause { 0, 250 * 1000 * 1000 };
        nanosleep(&pause, nullptr);
    }
}

// Removes the private copy and its folder whatever happened.
class Scratch
{
public:
    ~Scratch()
    {
        if (!file.empty())
            unlink(file.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
    }
    std::string folder, file;
};

int install(const Request& request, const Setup& setup)
{
    std::string why;
    const int in = openPackage(request.path, setup.pkexecUid, why);
    if (in < 0)
        return fail(kUnreadable, why);

    const std::string& root = setup.workFolder;
    if (!prepareWorkFolder(root, why)) {
        close(in);
        return fail(kNoCopy, why);
    }
    Scratch scratch;
    std::string pattern = root + "/install-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        close(in);
        return fail(kNoCopy, "cannot make a folder in " + root + ": " + std::strerror(errno));
    }
    scratch.folder = pattern;
    scratch.file = scratch.folder + "/package.deb";
    const bool copied = copyFile(in, scratch.file, request.size, why);
    close(in);
    if (!copied)
        return fail(kNoCopy, why);

    // From here on only the copy counts: nobody but us can change it.
    unsigned long long size = 0;
    std::string md5;
    if (!measure(scratch.file, size, md5))
        return fail(kNoCopy, "cannot read the copy back");
    if (size != request.size)
        return fail(kCopyDiffers, "the package has " + std::to_string(size) + " bytes, not the "
                                      + std::to_string(request.size) + " that were checked");
    if (md5 != request.md5)
        return fail(kCopyDiffers, "the package's MD5 checksum " + md5 + " is not the one that was checked");
    std::string name, version;
    if (!packageFields(scratch.file, name, version))
        return fail(kWrongPackage, "the package is not a Debian package");
    // Only the suite's own package, whatever the caller would like.
    const std::string system = ztversion::ReadSystemName(setup.sysroot);
    const std::string arvelin = arvelinSetting(setup.settings);
    if (!ztversion::IsSuitePackage(name, system, arvelin))
        return fail(kWrongPackage, "the package is \"" + name + "\", not \""
                                       + ztversion::SuitePackageName(system, arvelin) + "\"");
    if (version != request.version)
        return fail(kWrongPackage, "the package has version " + version + ", not " + request.version);

    // Through apt-get, so that what the package depends on is installed from
    // the configured package sources; when it cannot be, apt-get stops before
    // anything is unpacked. Nothing is removed to make room, an older version
    // may be chosen, local changes to the configuration files are kept and
    // nothing stops to ask (nobody could answer). The files the package tool
    // and the maintainer scripts (of the package and of what it depends on)
    // make belong to the system and must be readable by its users: they get
    // the mode mask of an administrator's shell, not the private one the step
    // keeps for its own work.
    //
    // The copy is installed also when the same version is installed already
    // (--reinstall): the user asked for this package, and it is the one whose
    // size and MD5 were checked, while the installed files may be other ones
    // (a rebuilt package, or files damaged since); without it apt-get would
    // say "already the newest version", change nothing and end with 0.
    //
    // A package on hold (apt-mark hold) is left as it is, at any version:
    // apt-get refuses to change it to another version, and would install the
    // same version again and drop the hold without a word (--reinstall).
    if (packageHeld(setup, name)) {
        StepReport report;
        report.why = "the package " + name + " is on hold (apt-mark hold)";
        report.state = packageState(setup, name);
        return fail(kHeld, report);
    }
    //
    // While another program (an automatic update, a software centre) holds
    // the package system's lock, the install waits for it, all waits
    // together up to setup.lockWaitSeconds, instead of failing at once:
    // apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout), but takes
    // the lock of its download folder without waiting, also for a local
    // package that needs no download; so the step waits for that one first.
    umask(022);
    const std::string downloadLock = setup.archives + "/lock";
    AptOutputFilter filter(toStderr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(setup.lockWaitSeconds);
    int status = -1;
    for (;;) {
        if (!waitForLock(downloadLock, deadline, filter)) {
            StepReport report;
            report.why = "another program held the package system's lock for the whole wait of "
                         + std::to_string(setup.lockWaitSeconds) + " seconds: " + filter.holder();
            report.state = packageState(setup, name);
            return fail(kLockBusy, report);
        }
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
        // apt-get tells dpkg's steps and errors on a status pipe of its own,
        // and dpkg runs the maintainer scripts on a pseudo-terminal of its
        // own (Dpkg::Use-Pty, apt's default, which a configuration could
        // turn off): what they print, on either of their outputs, comes on
        // apt-get's standard output, and its standard error stays its own.
        // It speaks at the level the step reads (quiet=1, what it takes
        // itself when its output is no terminal and nothing is configured):
        // its plan and why it cannot carry it out, without progress meters;
        // a system configured quieter ("quiet 2") would keep from the user
        // which package it stopped on.
        status = runAptGet({ setup.aptGet, "install", "-y", "--reinstall", "--no-remove", "--allow-downgrades",
                             "-o", "DPkg::Lock::Timeout=" + std::to_string(std::max<long long>(0, left.count())),
                             "-o", "APT::Status-Fd=" + std::to_string(kAptStatusFd), "-o", "Dpkg::Use-Pty=1",
                             "-o", "quiet=1",
                             "-o", "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold",
                             scratch.file },
                           filter);
        // Another download began between the step's look at its lock and
        // apt-get's: apt-get stopped before it changed anything, and the
        // wait goes on.
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && !filter.reader().lockRefusal(downloadLock).empty()
            && std::chrono::steady_clock::now() < deadline)
            continue;
        break;
    }
    // What the package system holds now, for the user: after a failed
    // maintainer script the new files are in place but not configured.
    const std::string state = packageState(setup, name);
    const AptOutputReader& said = filter.reader();
    StepReport report;
    report.state = state;
    report.toolSaid = said.toolReason();
    report.dpkgSaid = said.dpkgReason();
    report.scriptSaid = said.scriptWords();
    const auto failed = [&report](int status, const std::string& why) {
        report.why = why;
        return fail(status, report);
    };
    if (status < 0 || !WIFEXITED(status))
        return failed(kToolFailed, "the package tool apt-get could not be run to its end");
    const int code = WEXITSTATUS(status);
    // apt-get gave up waiting for dpkg's lock, or lost the download
    // folder's to another program at the end of the wait.
    if (code != 0 && (filter.stillWaiting() || !said.lockRefusal(downloadLock).empty())) {
        const std::string who = filter.stillWaiting() ? filter.holder() : said.lockRefusal(downloadLock);
        report.dpkgSaid.clear();
        report.scriptSaid.clear();
        return failed(kLockBusy, "another program held the package system's lock for the whole wait of "
                                     + std::to_string(setup.lockWaitSeconds) + " seconds: " + who);
    }
    if (code != 0) {
        const int capped = code > kToolStatusCap ? kToolStatusCap : code;
        return failed(kToolStatusBase + capped, "apt-get ended with exit status " + std::to_string(code));
    }
    // Success only for what dpkg holds: the package installed at the version.
    report.dpkgSaid.clear();
    report.scriptSaid.clear();
    if (said.installedNothing())
        return failed(kNotInstalled, "apt-get installed nothing");
    const bool installed = state == "installed " + version || state == "triggers-pending " + version;
    if (!installed)
        return failed(kNotInstalled, "the package is not installed at version " + version + " after apt-get");
    return kInstalled;
}

} // namespace

int main(int argc, char** argv)
{
    // What the step makes for itself is its own alone.
    umask(077);
    // A clean state before anything else runs.
    cleanSignals();
    cleanDescriptors();
    const Setup setup = takeEnvironment();
    if (chdir("/") != 0)
        return fail(kToolFailed, "cannot change to the root folder");
    Request request;
    std::string why;
    if (!parse(argc, argv, request, why))
        return fail(kBadArguments, why);
    return install(request, setup);
}
