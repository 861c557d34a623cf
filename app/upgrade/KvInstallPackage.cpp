// KvInstallPackage: the only part of an update that runs as root. The
// upgrade runner starts it through the privilege agent once the user has
// authenticated:
//
//   pkexec <installation folder>/KvInstallPackage -pkgpath=<absolute path>
//          -size=<bytes> -md5=<32 hex digits> -name=<package> -version=<version>
//
// Everything the user's own programs can write (the package file in the
// configuration folder, the folders above it) may change while the password
// dialog is open, so nothing is trusted by path: the step opens the package
// once (with the rights of the user who asked, when it can tell), copies it
// into a fresh folder that only it can write, checks that copy (size, MD5,
// and the package name and version that dpkg-deb reads from it) and installs
// exactly that copy with `dpkg -i --`. The copy is removed afterwards.
//
// Exit status: one of KvInstallStatus.h, which the runner reads too. One
// line on standard error says why.
//
// The build for the tests (KV_INSTALL_STEP_TEST_HOOKS) lets KIVORA_STEP_ROOT
// name the work folder and KIVORA_STEP_DPKG the package tool; the program that
// ships never reads them.

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KvInstallStatus.h"
#include "ZtPackageVersion.h"

extern char** environ;

namespace {

using namespace kvinstall;

const char kWorkFolder[] = "/var/cache/scanner-driver-kivora";
const char kDpkg[] = "/usr/bin/dpkg";
const char kDpkgDeb[] = "/usr/bin/dpkg-deb";

int fail(int status, const std::string& why)
{
    std::fprintf(stderr, "KvInstallPackage: %s\n", why.c_str());
    return status;
}

std::string workFolder()
{
#ifdef KV_INSTALL_STEP_TEST_HOOKS
    if (const char* root = std::getenv("KIVORA_STEP_ROOT"))
        return root;
#endif
    return kWorkFolder;
}

std::string dpkgProgram()
{
#ifdef KV_INSTALL_STEP_TEST_HOOKS
    if (const char* dpkg = std::getenv("KIVORA_STEP_DPKG"))
        return dpkg;
#endif
    return kDpkg;
}

bool allOf(const std::string& text, int (*test)(int))
{
    for (unsigned char c : text)
        if (!test(c))
            return false;
    return !text.empty();
}

// A Debian package name: lower-case letters, digits, "+", "-" and ".",
// starting with a letter or digit, at least two characters.
bool isPackageName(const std::string& name)
{
    if (name.size() < 2 || !std::isalnum(static_cast<unsigned char>(name[0])))
        return false;
    for (unsigned char c : name)
        if (!(std::islower(c) || std::isdigit(c) || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

struct Request {
    std::string path, md5, name, version;
    unsigned long long size = 0;
};

// Exactly one of each key, nothing else.
bool parse(int argc, char** argv, Request& request, std::string& why)
{
    std::map<std::string, std::string> values;
    const char* keys[] = { "-pkgpath=", "-size=", "-md5=", "-name=", "-version=" };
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
    request.name = values["-name="];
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
    if (!isPackageName(request.name)) {
        why = "the package name is not a Debian package name";
        return false;
    }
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
int openPackage(const std::string& path, std::string& why)
{
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    bool dropped = false;
    std::vector<gid_t> groups;
    if (geteuid() == 0 && pkexecUid && allOf(pkexecUid, ::isdigit)) {
        const uid_t uid = static_cast<uid_t>(std::strtoul(pkexecUid, nullptr, 10));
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

// Runs a program with an argument vector (no shell), standard input from
// /dev/null; `output` (when given) receives its standard output. Returns
// the wait status, or -1 when it could not be started.
int run(const std::vector<std::string>& args, std::string* output)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = { -1, -1 };
    if (output && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output)
        close(fds[1]);
    if (spawned != 0) {
        if (output)
            close(fds[0]);
        return -1;
    }
    if (output) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (output->size() < 65536)
                output->append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// "Package:" and "Version:" of a Debian package, as dpkg-deb reads them.
bool packageFields(const std::string& path, std::string& name, std::string& version)
{
    std::string out;
    const int status = run({ kDpkgDeb, "--field", "--", path, "Package", "Version" }, &out);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const ztversion::PackageFields fields = ztversion::ReadPackageFields(out);
    name = fields.name;
    version = fields.version;
    return !name.empty() && !version.empty();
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

int install(const Request& request)
{
    std::string why;
    const int in = openPackage(request.path, why);
    if (in < 0)
        return fail(kUnreadable, why);

    const std::string root = workFolder();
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
    if (name != request.name)
        return fail(kWrongPackage, "the package is \"" + name + "\", not \"" + request.name + "\"");
    if (version != request.version)
        return fail(kWrongPackage, "the package has version " + version + ", not " + request.version);

    // Local changes to the configuration files are kept, and dpkg never
    // stops to ask about them (nobody could answer).
    const int status = run({ dpkgProgram(), "--force-confdef", "--force-confold", "-i", "--", scratch.file },
                           nullptr);
    if (status < 0 || !WIFEXITED(status))
        return fail(kToolFailed, "the package tool could not be run to its end");
    const int code = WEXITSTATUS(status);
    if (code != 0) {
        const int capped = code > kToolStatusCap ? kToolStatusCap : code;
        return fail(kToolStatusBase + capped, "dpkg -i ended with exit status " + std::to_string(code));
    }
    return kInstalled;
}

} // namespace

int main(int argc, char** argv)
{
    umask(077);
    Request request;
    std::string why;
    if (!parse(argc, argv, request, why))
        return fail(kBadArguments, why);
    return install(request);
}
