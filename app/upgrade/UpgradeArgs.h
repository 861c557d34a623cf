// The runner's command line: named values taken byte for byte from the
// arguments, and the mode they select.
#ifndef UPGRADEARGS_H
#define UPGRADEARGS_H

#include <string>
#include <vector>

class UpgradeArgs
{
public:
    enum class Mode { None, PostInstallInfo, PostUninstallInfo, Upgrade };

    // Reads the arguments after the program name. Each argument is tested
    // against the prefixes in a fixed order; the first that stands at its
    // start sets that value to the rest of the argument (maybe empty), a later
    // argument replaces an earlier one, and anything else is ignored.
    static UpgradeArgs parse(int argc, const char* const* argv);
    static UpgradeArgs parse(const std::vector<std::string>& args);

    // The mode, or None when the type is unknown or a value it needs is
    // missing or malformed. An upgrade needs the application name, an
    // absolute package path and the package's MD5 (32 hexadecimal digits),
    // size (decimal bytes) and version as the application verified them.
    Mode mode() const;

    std::string type;
    std::string appName;
    std::string desc;
    std::string pkgPath;
    std::string md5;
    std::string size;
    std::string version;

    // The size as a number (0 when it is not a plain decimal number).
    unsigned long long sizeValue() const;
};

#endif // UPGRADEARGS_H
