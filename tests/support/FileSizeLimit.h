#ifndef FILESIZELIMIT_H
#define FILESIZELIMIT_H

// A full disk, made on demand: the process's file-size limit. It holds root
// too, and a write past it fails with EFBIG where the disk would give
// ENOSPC, on whatever thread writes.

#include <csignal>
#include <sys/resource.h>

namespace kvtest {

// While it lives, no file of this process grows past `bytes` (negative: no
// limit): a write past it fails with EFBIG, as one fails on a full disk, and
// root is held to it too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(long bytes)
    {
        if (bytes < 0 || getrlimit(RLIMIT_FSIZE, &m_old) != 0)
            return;
        // The write fails instead of the signal ending the process.
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = rlim_t(bytes);
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
        if (m_oldSignal != SIG_ERR)
            std::signal(SIGXFSZ, m_oldSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool isSet() const { return m_set; }

private:
    rlimit m_old = {};
    void (*m_oldSignal)(int) = SIG_ERR;
    bool m_set = false;
};

} // namespace kvtest

#endif // FILESIZELIMIT_H
