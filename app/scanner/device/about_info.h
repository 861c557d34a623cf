#ifndef ABOUT_INFO_H
#define ABOUT_INFO_H

// The About box's contents: the application's version, or the device's own
// information lines from the driver's About record, and, for a signed-in
// administrator, the link that resets the roller counter. Also the rules for
// the links in the box: only the box's own scheme and web addresses are
// followed, and only the exact reset link resets the counter.
//
// Every text from the driver is escaped before it goes into the box's rich
// text; the title is plain text, as a window title shows it. Texts are
// translated in the context "MainWindow".

#include <QString>
#include <QUrl>

#include <vector>

class about_info
{
public:
    // The application's version shown when the device tells nothing.
    static const char* const app_version;
    // Scheme of the box's own links, and the reset link.
    static const char* const url_scheme;
    static const char* const roller_reset_url;

    // Title and text of the box. `record` is the answer to SCAN_IO_GET_ABOUT
    // (a ScanAboutRecord at its start, followed by zero bytes), or empty when
    // there is none. Entries are read up to the first one without a name, and
    // never past the end of `record`. `admin`: the reset link follows a
    // positive roller count.
    static void compose(const std::vector<char>& record, bool admin, QString& title, QString& text);

    // Whether a link clicked in the box may be opened: the box's own scheme,
    // http and https.
    static bool may_follow(const QUrl& url);

    // Whether `url` is exactly the roller reset link.
    static bool is_roller_reset(const QUrl& url);
};

#endif // ABOUT_INFO_H
