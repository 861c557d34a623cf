#ifndef ZTFILEWATCH_H
#define ZTFILEWATCH_H

// Watches the files a window shows and tells of each change once it has
// settled, so that the views follow a file while nobody touches them, and
// never read one half-written.
//
//   another program writes  ->  the kernel's note (inotify, through one
//   QFileSystemWatcher)      ->  a quiet time starts anew at every note
//   ->  a look at the file on a pool thread (stat, and a few bytes of its
//   start and end: does it end as its format ends?)  ->  settled() once two
//   looks a quiet time apart agree and the file looks whole (or is gone).
//
// A file renamed over a watched one (as a save does) is a new file: the
// watcher drops the old one's path, which is added again for the file now
// there. A watched file that is gone has its folder watched until it is
// back. A file that stays as it is without looking whole (damaged, or a
// writer that paused for long) is told after a while all the same, so that
// what no longer opens is told as such. The watch, its timers and settled()
// live on the owner's thread; nothing there reads a file.

#include "ZtFileKey.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>

class QTimer;

class ZtFileWatch : public QObject
{
    Q_OBJECT

public:
    explicit ZtFileWatch(QObject* parent = nullptr);
    ~ZtFileWatch() override;

    // Watches exactly `files` from now on: the others are let go, and a
    // change of theirs still settling is not told.
    void watch(const QStringList& files);
    QStringList watched() const;
    // How many looks were taken at `path` since its change began to settle;
    // 0 while nothing of it is settling.
    int looksAt(const QString& path) const;

    // Any thread: whether the file ends as its format ends (JPEG, PNG, GIF,
    // BMP, TIFF, PDF, and the zip of an OFD). Reads its first bytes and at
    // most a few KiB of its end. A file of another kind counts as whole; an
    // empty one, or one that cannot be read, does not.
    static bool looksWhole(const std::string& path);

    // How long a file must stay as it is between two looks, and how long a
    // file that stays as it is may look unfinished before it is told all
    // the same (tests change them).
    int quietMs = 250;
    int giveUpMs = 5000;

signals:
    // `path` changed on disk and has settled as `look` says (not found: gone).
    void settled(const QString& path, const ZtFileLook& look);

private:
    struct Settling {
        QTimer* timer = nullptr;
        quint64 generation = 0; // moved on by every note; a look of an older one is dropped
        bool looked = false;    // a look since the last note
        ZtFileLook last;
        QElapsedTimer unchangedFor; // since the file was last found changed
        int looks = 0;              // looks taken since it started to settle
    };

    void onFileChanged(const QString& path);
    void onFolderChanged(const QString& folder);
    // A note came for `path`: its quiet time starts anew.
    void stir(const QString& path);
    void lookAt(const QString& path);
    void looked(const QString& path, quint64 generation, const ZtFileLook& look, bool whole);
    // Holds a watch on the file now at `path`, or on its folder while there
    // is none.
    void hold(const QString& path);
    void letGo(const QString& path);
    void watchLostFolders();

    QFileSystemWatcher m_watcher;
    QSet<QString> m_wanted;
    QSet<QString> m_lost; // wanted, but not there to be watched: their folders are
    std::map<QString, Settling> m_settling;
    struct Link;
    std::shared_ptr<Link> m_link;
};

#endif // ZTFILEWATCH_H
