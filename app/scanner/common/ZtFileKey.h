#ifndef ZTFILEKEY_H
#define ZTFILEKEY_H

// What tells that a file's content changed on disk: its device, inode, size
// and modification time. A file replaced by a rename has another inode, one
// written in place another size or time. Taking a key is one stat(): cheap,
// but still a look at the disk, so views take it where they read the file
// anyway (a page's load, a thumbnail's decode), never while they paint.

#include <string>
#include <sys/types.h>

struct ZtFileKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long mtimeSec = 0;
    long mtimeNsec = 0;

    // The key of `path` now; false when it cannot be looked at (gone, or
    // not reachable), `key` then untouched.
    static bool of(const std::string& path, ZtFileKey* key);

    bool operator==(const ZtFileKey& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && mtimeSec == o.mtimeSec &&
               mtimeNsec == o.mtimeNsec;
    }
    bool operator!=(const ZtFileKey& o) const { return !(*this == o); }
};

// A file as a view last looked at it: its key, or that it could not be
// looked at. Two looks differ when one found the file and the other did
// not, or both found it with different keys.
struct ZtFileLook {
    bool found = false;
    ZtFileKey key;

    static ZtFileLook now(const std::string& path)
    {
        ZtFileLook look;
        look.found = ZtFileKey::of(path, &look.key);
        return look;
    }
    bool operator==(const ZtFileLook& o) const { return found == o.found && (!found || key == o.key); }
    bool operator!=(const ZtFileLook& o) const { return !(*this == o); }
};

#endif // ZTFILEKEY_H
