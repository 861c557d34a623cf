/*
 * Fills a ZtFileKey from one stat() of the path, following links, and leaves the key untouched
 * when stat fails.
 */
#include "ZtFileKey.h"

#include <sys/stat.h>

bool ZtFileKey::of(const std::string& path, ZtFileKey* key)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    key->device = st.st_dev;
    key->inode = st.st_ino;
    key->size = st.st_size;
    key->mtimeSec = static_cast<long long>(st.st_mtim.tv_sec);
    key->mtimeNsec = st.st_mtim.tv_nsec;
    return true;
}
