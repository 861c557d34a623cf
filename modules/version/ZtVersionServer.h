// What the installation settings say about the version service and the
// suite's package, read the same way by the version library (which talks to
// the service and asks the package tool), the application (which decides
// whether what the service says may decide an update) and the upgrade runner.
// Header only: nothing here is exported.
#ifndef ZTVERSIONSERVER_H
#define ZTVERSIONSERVER_H

#include <cctype>
#include <cstdlib>
#include <string>

#include "ZtBase.h"
#include "ZtPackageVersion.h"

namespace ztversion {

// `key` in section [version] of the installation settings as written; ""
// when it is not there.
inline std::string VersionSetting(const char* key)
{
    char ini[4096];
    if (ZtBase_GetInstallIniPath(ini, sizeof ini) != ZT_RESULT_OK)
        return std::string();
    char value[2048];
    if (ZtBase_GetProfileString(ini, "version", key, "", value, sizeof value) != ZT_RESULT_OK)
        return std::string();
    return value;
}

// The configured server address as written: KIVORA_VERSION_SERVER when set
// and not empty, else "server=" in section [version] of the installation
// settings; "" when there is none.
inline std::string ConfiguredServerAddress()
{
    const char* env = std::getenv("KIVORA_VERSION_SERVER");
    if (env && *env)
        return env;
    return VersionSetting("server");
}

// [version] arvelin_package of the installation settings, without the
// blanks around it; "" when not set (SuitePackageName then gives the default).
inline std::string ConfiguredArvelinPackage()
{
    return Trimmed(VersionSetting("arvelin_package"));
}

// Whether an address (as configured: blanks around it, any case of the
// scheme) is reached over https. An address without a scheme is plain http.
inline bool IsHttpsAddress(const std::string& address)
{
    size_t start = 0;
    while (start < address.size() && address[start] == ' ')
        ++start;
    const size_t mark = address.find("://", start);
    if (mark == std::string::npos)
        return false;
    std::string scheme = address.substr(start, mark - start);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https";
}

} // namespace ztversion

#endif // ZTVERSIONSERVER_H
