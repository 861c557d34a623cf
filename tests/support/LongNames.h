#ifndef LONGNAMES_H
#define LONGNAMES_H

// File names of an exact length in bytes, as a user may type them: Chinese
// characters (three bytes each in UTF-8) and ASCII, ending in an extension
// where there is room for it.

#include <QString>

namespace kvtest {

// `chinese` characters, then 'a's and `ext` (".pdf") filling the name to
// `bytes` bytes; without room for the extension, only 'a's follow.
inline QString nameOfBytes(int bytes, int chinese, const QString& ext)
{
    QString name(chinese, QChar(0x6587));
    const int rest = bytes - 3 * chinese;
    if (rest >= ext.size())
        name += QString(rest - ext.size(), QLatin1Char('a')) + ext;
    else
        name += QString(rest, QLatin1Char('a'));
    return name;
}

} // namespace kvtest

#endif // LONGNAMES_H
