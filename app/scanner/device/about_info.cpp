/*
 * Builds the About box's title and rich text from a raw driver record, whose strings are pointers
 * stored at fixed ScanAboutRecord and ScanAboutEntry offsets, each checked against the record's
 * size, and decides which clicked links may open.
 */
#include "about_info.h"

#include "ZtSane.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

const char* const about_info::app_version = "v2.0.9.061";
const char* const about_info::url_scheme = "radireror";
const char* const about_info::roller_reset_url = "radireror://clear-roller";

namespace {

// Text for rich-text display; quotes too, since values also go into
// attributes.
QString escaped(const char* text)
{
    if (!text)
        return QString();
    // toHtmlEscaped leaves single quotes; they are escaped too because links go into href='...'
    // attributes.
    return QString::fromUtf8(text).toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// Text for a plain display (the window title).
QString plain(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Copies the stored pointer byte by byte, so an unaligned offset is fine; the caller keeps offset
// plus a pointer's size inside the record.
const char* pointerAt(const std::vector<char>& record, size_t offset)
{
    const char* p = nullptr;
    std::memcpy(&p, record.data() + offset, sizeof(p));
    return p;
}

} // namespace

void about_info::compose(const std::vector<char>& record, bool admin, QString& title, QString& text)
{
    const size_t entriesAt = offsetof(ScanAboutRecord, entries);
    const size_t entrySize = sizeof(ScanAboutEntry);
    if (record.size() < entriesAt) {
        title = QCoreApplication::translate("MainWindow", "About %1").arg(QString());
        text = QCoreApplication::translate("MainWindow", "<p>Version: %1</p>").arg(QString::fromLatin1(app_version))
               + QCoreApplication::translate("MainWindow", "<p>CopyRight: &#169; %1</p>").arg(QString());
        return;
    }

    title = QCoreApplication::translate("MainWindow", "about %1").arg(plain(pointerAt(record, offsetof(ScanAboutRecord, title))));
    text = QCoreApplication::translate("MainWindow", "<p>Version: %1</p>").arg(escaped(pointerAt(record, offsetof(ScanAboutRecord, version))));
    text += QCoreApplication::translate("MainWindow", "<p>CopyRight: &#169; %1</p>").arg(escaped(pointerAt(record, offsetof(ScanAboutRecord, copyright))));

    const QByteArray rollerName = QCoreApplication::translate("MainWindow", "roller number").toUtf8();
    // Only whole entries are read: were entries 24 bytes from offset 24, a 60-byte record gives
    // one entry and stops, since 48 + 24 > 60.
    for (size_t at = entriesAt; at + entrySize <= record.size(); at += entrySize) {
        const char* name = pointerAt(record, at + offsetof(ScanAboutEntry, name));
        if (!name)
            break;
        const char* value = pointerAt(record, at + offsetof(ScanAboutEntry, value));
        const char* link = pointerAt(record, at + offsetof(ScanAboutEntry, link));
        if (link)
            text += QCoreApplication::translate("MainWindow", "<p>%1: <a href='%2'>%3</a>").arg(escaped(name), escaped(link), escaped(value));
        else
            text += QCoreApplication::translate("MainWindow", "<p>%1: %2").arg(escaped(name), escaped(value));
        // The reset link needs a name equal to the translated "roller number" label and a value
        // parsing above zero; "0" or text gives none.
        if (admin && rollerName == name && value && std::strtol(value, nullptr, 10) > 0) {
            text += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<a href=%1>清除</a>")
                        .arg(QString::fromLatin1(roller_reset_url));
        }
        text += QStringLiteral("</p>");
    }
}

bool about_info::may_follow(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String(url_scheme) || scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool about_info::is_roller_reset(const QUrl& url)
{
    // Compared as the exact encoded string, so an added query or fragment is not the reset link.
    return url.isValid() && url.toString(QUrl::FullyEncoded) == QLatin1String(roller_reset_url);
}
