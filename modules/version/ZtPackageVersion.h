// The version part of a Debian package's Version field, read the same way by
// the application (before it closes for an update) and by the upgrade runner
// (before it installs). Header only: nothing here is exported.
#ifndef ZTPACKAGEVERSION_H
#define ZTPACKAGEVERSION_H

#include <cctype>
#include <string>

namespace ztversion {

// As the version library reports an installed package: no epoch, no
// revision, digits and dots only ("1:2.0.1-3" gives "2.0.1").
inline std::string PlainVersion(const std::string& debianVersion)
{
    size_t start = 0;
    while (start < debianVersion.size() && std::isspace(static_cast<unsigned char>(debianVersion[start])))
        ++start;
    const size_t colon = debianVersion.find(':', start);
    if (colon != std::string::npos)
        start = colon + 1;
    size_t end = start;
    while (end < debianVersion.size() &&
           (std::isdigit(static_cast<unsigned char>(debianVersion[end])) || debianVersion[end] == '.'))
        ++end;
    return debianVersion.substr(start, end - start);
}

} // namespace ztversion

#endif // ZTPACKAGEVERSION_H
