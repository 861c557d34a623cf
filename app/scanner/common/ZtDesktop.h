#ifndef ZTDESKTOP_H
#define ZTDESKTOP_H

// The one seam through which the application hands files and links to the
// desktop (QDesktopServices::openUrl). In the program every call goes to the
// desktop; a test installs an opener that records the addresses instead, so
// no viewer or browser is ever started by a test.

#include <QUrl>

#include <functional>

class ZtDesktop
{
public:
    using Opener = std::function<bool(const QUrl&)>;

    // Installs an opener (an empty function restores the desktop).
    static void setOpener(Opener opener);

    // Opens the address with the desktop, or hands it to the installed
    // opener; the result is the desktop's (or the opener's).
    static bool openUrl(const QUrl& url);

    // Hands a local file to the desktop, but only when `path` names an
    // existing regular file (a symbolic link to one counts): true when it
    // was handed over (whatever the desktop then made of it), false, with
    // nothing opened, otherwise.
    static bool openLocalFile(const QString& path);
};

#endif // ZTDESKTOP_H
