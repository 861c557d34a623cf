#ifndef ZTSTRING_H
#define ZTSTRING_H

// Conversions between the local multibyte encoding and UTF-8 for strings
// that come from or go to the outside libraries. Both keep no state and may
// be called from any thread.

#include <string>

// From the local multibyte encoding to UTF-8. On Linux the local encoding is
// UTF-8, so this is an unchanged copy.
std::string StdStringToUtf8(const std::string& text);

// From UTF-8 to the local multibyte encoding (an unchanged copy on Linux).
std::string Utf8ToStdString(const std::string& text);

#endif // ZTSTRING_H
