// Saving a file atomically: a temporary file beside the file the path names,
// renamed over it when complete, with what the old file was kept (its mode,
// its group, the link that named it). Every writer of page and text files
// goes through here, so the rule for following links is decided once.
#include "ZtBaseInternal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct ZtSaveFileObj {
    std::string target;
    std::string temp;
    int fd = -1;
    bool done = false;
    bool keepMode = false; // an existing file is replaced: its mode stays
    mode_t mode = 0;
    gid_t gid = 0;

    ~ZtSaveFileObj()
    {
        if (fd >= 0)
            close(fd);
        if (!done && !temp.empty())
            unlink(temp.c_str());
    }
};

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the kernel, protecting shared folders, would let the effective
// user follow the link `link` (whose own status is `st`): in a folder that
// is both world-writable and sticky, only a link of the user's own or of the
// folder's owner. Another user could have planted it there to turn a save
// onto any file this user may write.
ZtResult mayFollow(const std::string& link, const struct stat& st)
{
    if (st.st_uid == geteuid())
        return ZT_RESULT_OK;
    struct stat folder;
    if (stat(folderOf(link).c_str(), &folder) != 0)
        return ZT_RESULT_IO;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return ZT_RESULT_OK;
    return folder.st_uid == st.st_uid ? ZT_RESULT_OK : ZT_RESULT_ACCESS_DENIED;
}

// The file a path finally names: symbolic links are followed under
// mayFollow's rule (a dangling one names the file it would create), relative
// ones against their folder. Folders on the way are the kernel's to resolve.
ZtResult resolveLinks(const std::string& path, std::string* out)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = current;
            return ZT_RESULT_OK;
        }
        ZtResult r = mayFollow(current, st);
        if (r != ZT_RESULT_OK)
            return r;
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n;
        for (;;) {
            n = readlink(current.c_str(), buf.data(), buf.size());
            if (n < 0)
                return ZT_RESULT_IO;
            if (size_t(n) < buf.size())
                break;
            buf.resize(buf.size() * 2);
        }
        std::string link(buf.data(), size_t(n));
        if (link.empty())
            return ZT_RESULT_IO;
        if (link[0] != '/') {
            const size_t slash = current.find_last_of('/');
            link = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
        }
        current = link;
    }
    return ZT_RESULT_IO; // a loop of links
}

// Room a temporary name leaves below the folder's limit for a writer that
// opens it by name and makes a file of its own beside it, named after it
// with a suffix (libzip's ".XXXXXX").
constexpr size_t kWriterRoom = 16;

// The longest name the folder of `path` takes.
size_t nameMaxOf(const std::string& path)
{
    const long max = pathconf(folderOf(path).c_str(), _PC_NAME_MAX);
    return max > 0 ? size_t(max) : size_t(NAME_MAX);
}

// The start of the temporary file's path for `target`: its folder and as
// much of its name as leaves room for the random part (suffixLength bytes)
// and for a writer's own suffix. A long name is cut where a character of
// UTF-8 starts, so a file left by a crash still reads as the name it was for.
std::string tempStem(const std::string& target, size_t suffixLength)
{
    const size_t slash = target.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t nameMax = nameMaxOf(target);
    const size_t fixed = suffixLength + kWriterRoom;
    size_t keep = nameMax > fixed ? nameMax - fixed : 0;
    if (target.size() - nameStart <= keep)
        return target;
    for (int back = 0; back < 3 && keep > 0 && (uint8_t(target[nameStart + keep]) & 0xc0) == 0x80; ++back)
        --keep;
    return target.substr(0, nameStart + keep);
}

bool syncFolder(const std::string& path)
{
    const int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL; // some file systems cannot
    close(fd);
    return ok;
}

} // namespace

extern "C" {

ZTBASE_API ZtResult ZtBase_OpenSaveFile(const char* path, ZtSaveFile* file)
{
    ZT_GUARD_BEGIN
    if (!file)
        return ZT_RESULT_INVALID_ARG;
    *file = nullptr;
    if (!path || !path[0])
        return ZT_RESULT_INVALID_ARG;
    std::unique_ptr<ZtSaveFileObj> save(new ZtSaveFileObj);
    ZtResult r = resolveLinks(path, &save->target);
    if (r != ZT_RESULT_OK)
        return r;
    // By name without following: a link swapped in meanwhile is no file to keep.
    struct stat old;
    const bool exists = lstat(save->target.c_str(), &old) == 0;
    // A name the file system refuses could never be renamed into place.
    if (!exists && errno == ENAMETOOLONG)
        return ZT_RESULT_INVALID_ARG;
    save->keepMode = exists && S_ISREG(old.st_mode);
    if (save->keepMode) {
        save->mode = old.st_mode & 07777;
        save->gid = old.st_gid;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t random[2] = {0, 0};
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return ZT_RESULT_IO;
        char suffix[32];
        const int suffixLength = std::snprintf(suffix, sizeof suffix, ".%08x%04x.part", unsigned(random[0]),
                                               unsigned(random[1] & 0xffff));
        const std::string temp = tempStem(save->target, size_t(suffixLength)) + suffix;
        // A new file gets what the process umask leaves of 0666; a replaced
        // one starts private and takes the old file's mode when committed.
        const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            save->keepMode ? 0600 : 0666);
        if (fd >= 0) {
            save->fd = fd;
            save->temp = temp;
            *file = save.release();
            return ZT_RESULT_OK;
        }
        if (errno != EEXIST)
            return errno == ENOENT ? ZT_RESULT_NOT_FOUND : ZT_RESULT_IO;
    }
    return ZT_RESULT_IO;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_GetSaveFileDescriptor(ZtSaveFile file, int* fd)
{
    if (!file || !fd)
        return ZT_RESULT_INVALID_ARG;
    *fd = file->fd;
    return file->fd >= 0 ? ZT_RESULT_OK : ZT_RESULT_BAD_STATE;
}

ZTBASE_API ZtResult ZtBase_GetSaveFileTempPath(ZtSaveFile file, char* buf, uint32_t size)
{
    ZT_GUARD_BEGIN
    if (!file)
        return ZT_RESULT_INVALID_ARG;
    return ztbase::copyOut(file->temp, buf, size);
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_CommitSaveFile(ZtSaveFile file)
{
    ZT_GUARD_BEGIN
    if (!file)
        return ZT_RESULT_INVALID_ARG;
    if (file->temp.empty() || file->done)
        return ZT_RESULT_BAD_STATE;
    // A writer may have replaced the temporary file by name (libzip does):
    // then the descriptor holds the old one and the file is opened anew.
    struct stat byFd;
    struct stat byName;
    if (lstat(file->temp.c_str(), &byName) != 0 || !S_ISREG(byName.st_mode))
        return ZT_RESULT_IO;
    if (file->fd >= 0
        && (fstat(file->fd, &byFd) != 0 || byFd.st_ino != byName.st_ino || byFd.st_dev != byName.st_dev)) {
        close(file->fd);
        file->fd = -1;
    }
    if (file->fd < 0) {
        file->fd = open(file->temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (file->fd < 0)
            return ZT_RESULT_IO;
    }
    bool ok = true;
    if (file->keepMode) {
        // The group only where the process may set it; a file of another
        // group the user is not in becomes the user's own group.
        if (fchown(file->fd, uid_t(-1), file->gid) != 0) {
        }
        ok = fchmod(file->fd, file->mode) == 0;
    }
    ok = fsync(file->fd) == 0 && ok;
    ok = close(file->fd) == 0 && ok;
    file->fd = -1;
    if (!ok)
        return ZT_RESULT_IO;
    if (rename(file->temp.c_str(), file->target.c_str()) != 0)
        return ZT_RESULT_IO;
    file->done = true;
    // The rename itself reaches the disk before the save is reported.
    return syncFolder(file->target) ? ZT_RESULT_OK : ZT_RESULT_IO;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_CloseSaveFile(ZtSaveFile file)
{
    delete file;
    return ZT_RESULT_OK;
}

} // extern "C"
