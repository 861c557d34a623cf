#include "ZtString.h"

// The desktop's multibyte encoding is UTF-8 on every system this program
// runs on; converting through the C locale would instead mangle every
// non-ASCII character of a process started with LANG=C.

std::string StdStringToUtf8(const std::string& text)
{
    return text;
}

std::string Utf8ToStdString(const std::string& text)
{
    return text;
}
