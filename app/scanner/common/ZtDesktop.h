#ifndef ZTDESKTOP_H
#define ZTDESKTOP_H

// The one seam through which the application hands files and links to the
// desktop. Links go to QDesktopServices::openUrl; local files go to the
// desktop's file opener, the program `xdg-open` found on PATH, whose verdict
// is read so that a file the desktop cannot open is never a silent failure.
// A test may install an opener that records the addresses instead, so no
// viewer or browser is ever started by a test.

#include <QCoreApplication>
#include <QUrl>

#include <functional>

class QWidget;

class ZtDesktop
{
    Q_DECLARE_TR_FUNCTIONS(ZtDesktop)

public:
    using Opener = std::function<bool(const QUrl&)>;

    // Installs an opener (an empty function restores the desktop).
    static void setOpener(Opener opener);

    // Opens the address with the desktop, or hands it to the installed
    // opener; the result is the desktop's (or the opener's).
    static bool openUrl(const QUrl& url);

    // Hands a local file to the desktop, but only when `path` names an
    // existing regular file (a symbolic link to one counts); false, with
    // nothing opened or shown, otherwise. True when it was handed over:
    // the opener runs without the caller waiting for it, and when it cannot
    // be started or reports a failure (or the installed opener returns
    // false), a warning box over `parent` names the file so that the user
    // can open it by hand.
    static bool openLocalFile(const QString& path, QWidget* parent = nullptr);

    // The warning box for a file that is not there to be opened, naming it.
    static void reportMissing(QWidget* parent, const QString& path);

    // An opener still running this long after it started has handed the
    // file to a viewer (which it may wait for): its later exit is not read.
    static constexpr int kVerdictMs = 10000;

private:
    static void reportUnopened(QWidget* parent, const QString& path, const QString& reason);
};

#endif // ZTDESKTOP_H
