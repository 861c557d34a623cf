/*
 * Reads and writes settings in config.ini under the base library's configuration folder through
 * the library's profile calls, building the path anew on each call. Reads fall back to the
 * caller's default on any failure. Writes create the folder first and log any failure through
 * stored. The const char* and bool overloads forward to the QString and int ones.
 */
#include "ZtCfgFile.h"

#include "ZtBase.h"
#include "ZtString.h"
#include "ZtUIGlobal.h"

#include <cstring>
#include <string>

namespace {

const size_t kPathSize = 512;

// The configuration folder (ending with a separator), "" when unknown.
std::string configFolder()
{
    char folder[kPathSize] = {};
    // Only a failed call that also left the buffer empty means no folder. A failing call that
    // still filled the buffer keeps that path.
    if (ZtBase_GetConfigPath(folder, sizeof folder) != ZT_RESULT_OK && folder[0] == '\0')
        return std::string();
    return folder;
}

// The settings file, "" when its path would not fit (a cut path would name
// another file).
std::string configFile()
{
    std::string folder = configFolder();
    if (folder.empty())
        return std::string();
    std::string file = folder + "config.ini";
    // The path must leave room for its terminating zero in a 512-byte buffer. 511 characters pass;
    // 512 give "", and so the default or a logged failure.
    return file.size() < kPathSize ? file : std::string();
}

std::string writableConfigFile()
{
    std::string file = configFile();
    // Only writers create the folder; a read from a missing folder simply gets the default.
    if (!file.empty())
        ZtBase_CreateDir(configFolder().c_str());
    return file;
}

} // namespace

QString getCfgValue(const char* section, const char* key, const QString& def)
{
    const std::string file = configFile();
    if (file.empty())
        return def;
    const std::string defUtf8 = getStdString(def);
    char value[kPathSize] = {};
    // A value that does not fit comes back as an error, never cut.
    if (ZtBase_GetProfileString(file.c_str(), section, key, defUtf8.c_str(), value, sizeof value) != ZT_RESULT_OK)
        return def;
    // This guarantees a terminating zero, whatever the call left in the last byte.
    value[sizeof value - 1] = '\0';
    return QString::fromUtf8(StdStringToUtf8(value).c_str());
}

QString getCfgValue(const char* section, const char* key, const char* def)
{
    // A null default reads as an empty string.
    return getCfgValue(section, key, QString::fromUtf8(def ? def : ""));
}

int getCfgValue(const char* section, const char* key, int def)
{
    const std::string file = configFile();
    if (file.empty())
        return def;
    int32_t value = 0;
    if (ZtBase_GetProfileInt(file.c_str(), section, key, def, &value) != ZT_RESULT_OK)
        return def;
    return value;
}

bool getCfgValue(const char* section, const char* key, bool def)
{
    // A stored 2 or -1 reads as true. A missing key gives def back through the 1 or 0 passed down.
    return getCfgValue(section, key, def ? 1 : 0) != 0;
}

namespace {

bool stored(ZtResult result, const std::string& file, const char* section, const char* key)
{
    if (result == ZT_RESULT_OK)
        return true;
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "settings: %s/%s not stored (%s, error %d)", section, key,
                     file.empty() ? "no configuration folder" : "config.ini not writable", int(result));
    return false;
}

} // namespace

bool saveCfgValue(const char* section, const char* key, const QString& value)
{
    const std::string file = writableConfigFile();
    // With no path, the failure is logged as not found under "no configuration folder", and false
    // is returned.
    if (file.empty())
        return stored(ZT_RESULT_NOT_FOUND, file, section, key);
    return stored(ZtBase_SetProfileString(file.c_str(), section, key, getStdString(value).c_str()), file, section,
                  key);
}

bool saveCfgValue(const char* section, const char* key, const char* value)
{
    return saveCfgValue(section, key, QString::fromUtf8(value ? value : ""));
}

bool saveCfgValue(const char* section, const char* key, int value)
{
    const std::string file = writableConfigFile();
    if (file.empty())
        return stored(ZT_RESULT_NOT_FOUND, file, section, key);
    return stored(ZtBase_SetProfileInt(file.c_str(), section, key, value), file, section, key);
}

bool saveCfgValue(const char* section, const char* key, bool value)
{
    return saveCfgValue(section, key, value ? 1 : 0);
}
