// The suite's Debian package as the application (before it closes for an
// update), the upgrade runner (before it installs) and the install step read
// it: its names, what dpkg-deb says about a package file, and whether that is
// the suite's package at the offered version. Header only, no Qt: nothing
// here is exported.
#ifndef ZTPACKAGEVERSION_H
#define ZTPACKAGEVERSION_H

#include <cctype>
#include <string>

namespace ztversion {

// The suite's package, and the one Arvelin systems use unless the
// installation settings name another ([version] arvelin_package).
constexpr const char* kPackageId = "scanner-driver-kivora";
constexpr const char* kDefaultArvelinPackageId = "scanner-driver-kivora-arvelin";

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

// What `dpkg-deb --field -- <file> Package Version` printed; a field it did
// not print stays empty.
struct PackageFields {
    std::string name;    // "Package:"
    std::string version; // "Version:", the whole Debian version
};

inline PackageFields ReadPackageFields(const std::string& dpkgDebOutput)
{
    const auto value = [](const std::string& line) {
        size_t start = 8; // after "Package:" or "Version:"
        size_t end = line.size();
        while (start < end && std::isspace(static_cast<unsigned char>(line[start])))
            ++start;
        while (end > start && std::isspace(static_cast<unsigned char>(line[end - 1])))
            --end;
        return line.substr(start, end - start);
    };
    PackageFields fields;
    size_t start = 0;
    while (start < dpkgDebOutput.size()) {
        size_t end = dpkgDebOutput.find('\n', start);
        if (end == std::string::npos)
            end = dpkgDebOutput.size();
        const std::string line = dpkgDebOutput.substr(start, end - start);
        if (line.compare(0, 8, "Package:") == 0)
            fields.name = value(line);
        else if (line.compare(0, 8, "Version:") == 0)
            fields.version = value(line);
        start = end + 1;
    }
    return fields;
}

// Whether a package named `name` is the suite's: kPackageId, or
// `arvelinPackage` (the installation's setting) unless that is empty.
inline bool IsSuitePackage(const std::string& name, const std::string& arvelinPackage)
{
    return name == kPackageId || (!arvelinPackage.empty() && name == arvelinPackage);
}

// Whether a package's whole Debian version is the `offered` one: the same
// text, or its plain version (as the version library will report it once
// installed) equal to `offered` as `sameVersion(plain, offered)` says. The
// caller passes the version library's comparison, reached the way it reaches
// the library. An empty version is never the offered one.
template <typename SameVersion>
bool IsOfferedVersion(const std::string& debianVersion, const std::string& offered, SameVersion&& sameVersion)
{
    if (debianVersion.empty())
        return false;
    return debianVersion == offered || sameVersion(PlainVersion(debianVersion), offered);
}

} // namespace ztversion

#endif // ZTPACKAGEVERSION_H
