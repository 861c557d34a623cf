/*
 * Splits the command line into named strings by prefix and derives the mode from them; a value
 * that is absent, empty or malformed makes the mode None.
 */
#include "UpgradeArgs.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// True only for a non-empty text whose every byte passes; each byte goes in as unsigned char,
// since the ctype tests take no negative values other than EOF.
bool allOf(const std::string& text, int (*test)(int))
{
    for (unsigned char c : text)
        if (!test(c))
            return false;
    return !text.empty();
}

} // namespace

UpgradeArgs UpgradeArgs::parse(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    return parse(args);
}

UpgradeArgs UpgradeArgs::parse(const std::vector<std::string>& args)
{
    UpgradeArgs result;
    const struct {
        const char* prefix;
        std::string UpgradeArgs::*value;
    } keys[] = {
        { "-type=", &UpgradeArgs::type },       { "-appName=", &UpgradeArgs::appName },
        { "-desc=", &UpgradeArgs::desc },       { "-pkgpath=", &UpgradeArgs::pkgPath },
        { "-md5=", &UpgradeArgs::md5 },         { "-size=", &UpgradeArgs::size },
        { "-version=", &UpgradeArgs::version },
    };
    for (const std::string& arg : args) {
        for (const auto& key : keys) {
            const std::string prefix(key.prefix);
            // An argument shorter than the prefix compares unequal. For "-md5=ab12", md5 becomes
            // "ab12"; the break lets only the first matching prefix set a value.
            if (arg.compare(0, prefix.size(), prefix) == 0) {
                result.*key.value = arg.substr(prefix.size());
                break;
            }
        }
    }
    return result;
}

unsigned long long UpgradeArgs::sizeValue() const
{
    // At most 19 digits always fit an unsigned long long, so strtoull cannot overflow here; 20
    // digits give 0. "0" gives 0 too, which mode() refuses.
    if (!allOf(size, ::isdigit) || size.size() > 19)
        return 0;
    errno = 0;
    const unsigned long long value = std::strtoull(size.c_str(), nullptr, 10);
    return errno == 0 ? value : 0;
}

UpgradeArgs::Mode UpgradeArgs::mode() const
{
    if (appName.empty())
        return Mode::None;
    if (type == "postinstallinfo")
        return Mode::PostInstallInfo;
    if (type == "postuninstallinfo")
        return Mode::PostUninstallInfo;
    if (type != "upgrade")
        return Mode::None;
    // What the package tool receives with administrator rights: an absolute
    // path (so never an option) of the file the application checked.
    if (pkgPath.empty() || pkgPath[0] != '/')
        return Mode::None;
    if (md5.size() != 32 || !allOf(md5, ::isxdigit) || sizeValue() == 0 || version.empty())
        return Mode::None;
    return Mode::Upgrade;
}
