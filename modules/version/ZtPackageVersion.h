// The suite's Debian package as the application (before it closes for an
// update), the upgrade runner (before it installs) and the install step read
// it: its names and which of them counts on which system (the one rule the
// version library follows too), what dpkg-deb says about a package file, and
// whether that is the suite's package at the offered version; and the line
// reading these readers share with the install step. Header only, no Qt:
// nothing here is exported.
#ifndef ZTPACKAGEVERSION_H
#define ZTPACKAGEVERSION_H

#include <cctype>
#include <cstdio>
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

// `text` without the blanks (spaces, tabs, line ends) around it.
inline std::string Trimmed(const std::string& text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(start, end - start);
}

// Calls `line(text)` for each line of the output of a program or of a
// settings file, in order, without its "\n"; a last line without one counts.
template <typename Line>
void ForEachLine(const std::string& text, Line&& line)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        line(text.substr(start, end - start));
        start = end + 1;
    }
}

// What `dpkg-deb --field -- <file> Package Version` printed; a field it did
// not print stays empty.
struct PackageFields {
    std::string name;    // "Package:"
    std::string version; // "Version:", the whole Debian version
};

inline PackageFields ReadPackageFields(const std::string& dpkgDebOutput)
{
    PackageFields fields;
    ForEachLine(dpkgDebOutput, [&fields](const std::string& line) {
        // The value follows "Package:" or "Version:" (8 characters each).
        if (line.compare(0, 8, "Package:") == 0)
            fields.name = Trimmed(line.substr(8));
        else if (line.compare(0, 8, "Version:") == 0)
            fields.version = Trimmed(line.substr(8));
    });
    return fields;
}

// The system word: the first blank-separated word of the first line of the
// system's issue file (up to its first zero byte); empty for an empty file.
inline std::string SystemNameOfIssue(const std::string& issue)
{
    const std::string text = issue.c_str();
    return text.substr(0, text.find_first_of("\n "));
}

// The system word of the machine whose root folder is `root` ("" for "/"):
// read from etc/issue (at most 1023 bytes), "Linux" when that cannot be read.
inline std::string ReadSystemName(const std::string& root = std::string())
{
    std::FILE* f = std::fopen((root + "/etc/issue").c_str(), "rbe");
    if (!f)
        return "Linux";
    char buffer[1023];
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    return SystemNameOfIssue(std::string(buffer, n));
}

// The suite's package on a system with this word: on Arvelin systems the
// installation's setting `arvelinSetting` ([version] arvelin_package; empty
// gives the default), on every other system kPackageId.
inline std::string SuitePackageName(const std::string& systemName, const std::string& arvelinSetting)
{
    if (systemName != "Arvelin")
        return kPackageId;
    return arvelinSetting.empty() ? std::string(kDefaultArvelinPackageId) : arvelinSetting;
}

// Whether a package named `name` is the suite's on a system with this word:
// kPackageId, or on Arvelin systems only the Arvelin name (see
// SuitePackageName).
inline bool IsSuitePackage(const std::string& name, const std::string& systemName, const std::string& arvelinSetting)
{
    return name == kPackageId || name == SuitePackageName(systemName, arvelinSetting);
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
