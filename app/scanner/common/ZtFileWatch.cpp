#include "ZtFileWatch.h"

#include "ZtUIGlobal.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct ZtFileWatch::Link {
    std::mutex mutex;
    ZtFileWatch* owner = nullptr; // null once the watch is gone
};

ZtFileWatch::ZtFileWatch(QObject* parent) : QObject(parent), m_link(std::make_shared<Link>())
{
    m_link->owner = this;
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ZtFileWatch::onFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ZtFileWatch::onFolderChanged);
}

ZtFileWatch::~ZtFileWatch()
{
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->owner = nullptr;
}

void ZtFileWatch::watch(const QStringList& files)
{
    QSet<QString> wanted;
    for (const QString& file : files)
        if (!file.isEmpty())
            wanted.insert(file);
    if (wanted == m_wanted)
        return;
    const QSet<QString> before = m_wanted;
    for (const QString& file : before)
        if (!wanted.contains(file))
            letGo(file);
    for (const QString& file : wanted) {
        if (m_wanted.contains(file))
            continue;
        m_wanted.insert(file);
        hold(file);
    }
    watchLostFolders();
}

QStringList ZtFileWatch::watched() const
{
    QStringList files = m_wanted.values();
    files.sort();
    return files;
}

int ZtFileWatch::looksAt(const QString& path) const
{
    const auto settling = m_settling.find(path);
    return settling == m_settling.end() ? 0 : settling->second.looks;
}

void ZtFileWatch::letGo(const QString& path)
{
    m_wanted.remove(path);
    m_lost.remove(path);
    if (m_watcher.files().contains(path))
        m_watcher.removePath(path);
    const auto settling = m_settling.find(path);
    if (settling != m_settling.end()) {
        delete settling->second.timer;
        m_settling.erase(settling);
    }
}

void ZtFileWatch::hold(const QString& path)
{
    // (addPath fails quietly for a path with no file.)
    if (m_watcher.files().contains(path) || m_watcher.addPath(path))
        m_lost.remove(path);
    else
        m_lost.insert(path);
}

void ZtFileWatch::watchLostFolders()
{
    QSet<QString> folders;
    for (const QString& lost : qAsConst(m_lost))
        folders.insert(QFileInfo(lost).path());
    const QStringList watching = m_watcher.directories();
    for (const QString& folder : watching)
        if (!folders.contains(folder))
            m_watcher.removePath(folder);
    for (const QString& folder : qAsConst(folders))
        if (!watching.contains(folder))
            m_watcher.addPath(folder); // (a folder that is gone too: the next view of it tells)
}

void ZtFileWatch::onFileChanged(const QString& path)
{
    // (A file renamed over the one watched, or deleted, ends its watch: the
    // looks that settle the change find the file now there, which is
    // watched again once it has settled.)
    if (m_wanted.contains(path))
        stir(path);
}

void ZtFileWatch::onFolderChanged(const QString& folder)
{
    bool back = false;
    const QSet<QString> lost = m_lost;
    for (const QString& path : lost) {
        if (QFileInfo(path).path() != folder)
            continue;
        hold(path);
        if (!m_lost.contains(path)) {
            back = true;
            stir(path);
        }
    }
    if (back)
        watchLostFolders();
}

void ZtFileWatch::stir(const QString& path)
{
    Settling& settling = m_settling[path];
    if (!settling.timer) {
        settling.timer = new QTimer(this);
        settling.timer->setSingleShot(true);
        connect(settling.timer, &QTimer::timeout, this, [this, path] { lookAt(path); });
    }
    ++settling.generation;
    settling.looked = false;
    settling.timer->start(quietMs);
}

void ZtFileWatch::lookAt(const QString& path)
{
    const auto settling = m_settling.find(path);
    if (settling == m_settling.end())
        return;
    const quint64 generation = settling->second.generation;
    const std::string file = getStdString(path);
    const std::shared_ptr<Link> link = m_link;
    // Reading even a few bytes may wait on a slow disk: never on the
    // owner's thread.
    QThreadPool::globalInstance()->start(QRunnable::create([link, path, file, generation] {
        const ZtFileLook look = ZtFileLook::now(file);
        const bool whole = look.found && looksWhole(file);
        std::lock_guard<std::mutex> lock(link->mutex);
        if (ZtFileWatch* owner = link->owner)
            QMetaObject::invokeMethod(
                owner, [owner, path, generation, look, whole] { owner->looked(path, generation, look, whole); },
                Qt::QueuedConnection);
    }));
}

void ZtFileWatch::looked(const QString& path, quint64 generation, const ZtFileLook& look, bool whole)
{
    const auto found = m_settling.find(path);
    if (found == m_settling.end() || found->second.generation != generation || !m_wanted.contains(path))
        return;
    Settling& settling = found->second;
    ++settling.looks;
    if (!settling.looked || settling.last != look) {
        // Changed since the last look (or the first one): it must stay so
        // for a quiet time.
        settling.looked = true;
        settling.last = look;
        settling.unchangedFor.start();
        settling.timer->start(quietMs);
        return;
    }
    if (look.found && !whole && settling.unchangedFor.elapsed() < giveUpMs) {
        settling.timer->start(quietMs);
        return;
    }
    delete settling.timer;
    m_settling.erase(found);

    // The watch holds the file told of: the file renamed over the path (its
    // watch dropped with the file replaced) is watched anew, a file gone
    // has its folder watched.
    if (!look.found) {
        if (m_watcher.files().contains(path))
            m_watcher.removePath(path);
        m_lost.insert(path);
    } else {
        hold(path);
    }
    watchLostFolders();
    emit settled(path, look);
}

// ------------------------------------------------------------ whole files

namespace {

bool readAt(int fd, off_t offset, unsigned char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, buffer + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool contains(const std::vector<unsigned char>& bytes, const char* what, size_t size)
{
    const auto* w = reinterpret_cast<const unsigned char*>(what);
    return std::search(bytes.begin(), bytes.end(), w, w + size) != bytes.end();
}

uint32_t little32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool ZtFileWatch::looksWhole(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    unsigned char head[16] = {};
    bool whole = false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        close(fd);
        return false;
    }
    const off_t size = st.st_size;
    const size_t headSize = size_t(std::min<off_t>(size, sizeof head));
    // The end, where each format says that it is finished (a PDF's %%EOF
    // lies within its last KiB, a zip's central directory end within the
    // comment's length of the end).
    std::vector<unsigned char> tail(size_t(std::min<off_t>(size, 4096)));
    if (!readAt(fd, 0, head, headSize) || !readAt(fd, size - off_t(tail.size()), tail.data(), tail.size())) {
        close(fd);
        return false;
    }
    const auto starts = [&head, headSize](const char* magic, size_t n) {
        return headSize >= n && std::memcmp(head, magic, n) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3)) {
        // The end-of-image marker: in the coded data a 0xFF is always
        // followed by 0 or a restart marker, never by 0xD9.
        whole = contains(tail, "\xFF\xD9", 2);
    } else if (starts("\x89PNG", 4)) {
        whole = contains(tail, "IEND\xAE\x42\x60\x82", 8);
    } else if (starts("GIF8", 4)) {
        whole = tail.back() == 0x3B;
    } else if (starts("%PDF", 4)) {
        whole = contains(tail, "%%EOF", 5);
    } else if (starts("PK\x03\x04", 4)) {
        whole = contains(tail, "PK\x05\x06", 4);
    } else if (starts("BM", 2)) {
        // The size its header claims (0 where a writer left it out).
        whole = headSize >= 6 && off_t(little32(head + 2)) <= size;
    } else if (starts("II*\0", 4) || starts("MM\0*", 4)) {
        // The first page's directory is written last by most writers (its
        // place in the header 0 until then), and it must lie in the file.
        const bool little = head[0] == 'I';
        const uint32_t at = little ? little32(head + 4)
                                   : uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 | head[7];
        unsigned char count[2] = {};
        if (at >= 8 && off_t(at) + 2 <= size && readAt(fd, off_t(at), count, 2)) {
            const uint32_t entries = little ? count[0] | count[1] << 8 : count[0] << 8 | count[1];
            whole = off_t(at) + 2 + 12 * off_t(entries) + 4 <= size;
        }
    } else {
        whole = true; // not a format whose end is known here: the reader tells
    }
    close(fd);
    return whole;
}
