// A stand-in for libKvVersion used by the binding tests. Every entry point
// appends one line "name|arg|arg..." to the file named by FAKE_VERSION_LOG
// and returns its own distinct code, so a test sees which entry point a call
// reached, with which arguments in which order, and that the result came back
// unchanged. Built in variants:
//   FAKE_OMIT_LOGOUT   ZtVersion_PostUserLogoutInfo is not exported
//   FAKE_NULL_MGR      ZtVersion_CreateMgr succeeds but gives no manager
// FAKE_VERSION_CREATE_DELAY_MS makes ZtVersion_CreateMgr take that long.
#include "ZtVersion.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct FakeMgr {
    int tag;
};
FakeMgr g_mgr{42};

// Turns a null string into "<null>" so a null argument can be told apart in the log from an empty
// one, which leaves nothing between its two bars.
std::string text(const char* s)
{
    return s ? std::string(s) : std::string("<null>");
}

// Formats any pointer with %p into a 32-byte buffer; snprintf truncates and terminates, so the
// result is at most 31 characters. How %p spells a pointer, null included, is left to the C
// library.
std::string ptr(const void* p)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%p", p);
    return buf;
}

// Opens, appends and closes the file for every line, so each line is already on disk when the
// entry point returns and a test reading the file straight after a call sees it. With
// FAKE_VERSION_LOG unset or empty, or a file that cannot be opened, the line is dropped without
// error.
void record(const std::string& line)
{
    const char* file = std::getenv("FAKE_VERSION_LOG");
    if (!file || !*file)
        return;
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The handle from ZtVersion_CreateMgr is logged as "mgr" so log lines do not depend on where g_mgr
// lives. Any other handle, null included, is printed through ptr.
std::string mgrText(ZtVersionMgr mgr)
{
    return mgr == reinterpret_cast<ZtVersionMgr>(&g_mgr) ? "mgr" : ptr(mgr);
}

// Builds "name|mgr|devName|devSN|devType|devFW" for the device entry points. Those that take a
// count append "|count" to it.
std::string device(const char* name, ZtVersionMgr mgr, const char* devName, const char* devSN, const char* devType,
                   const char* devFW)
{
    return std::string(name) + "|" + mgrText(mgr) + "|" + text(devName) + "|" + text(devSN) + "|" + text(devType)
           + "|" + text(devFW);
}

} // namespace

extern "C" {

// The delay comes before the log line, so "CreateMgr" is written only once the wait is over. atoi
// gives 0 for text that is not a number, and a zero or negative duration makes sleep_for return at
// once. *mgr is written unconditionally, so mgr must point somewhere.
ZTVERSION_API ZtResult ZtVersion_CreateMgr(ZtVersionMgr* mgr)
{
    if (const char* delay = std::getenv("FAKE_VERSION_CREATE_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    record("CreateMgr");
#ifdef FAKE_NULL_MGR
    *mgr = nullptr;
#else
    *mgr = reinterpret_cast<ZtVersionMgr>(&g_mgr);
#endif
    // Under FAKE_NULL_MGR this still reports 0, so a caller sees a successful call that leaves a
    // null handle.
    return 0;
}

// Logs the call and nothing more. g_mgr is static, so the same handle stays usable and can be
// handed out again by a later CreateMgr.
ZTVERSION_API ZtResult ZtVersion_DestroyMgr(ZtVersionMgr mgr)
{
    record("DestroyMgr|" + mgrText(mgr));
    return 0;
}

// Leaves *config as it is; only its address goes into the log.
ZTVERSION_API ZtResult ZtVersion_GetServerConfig(ZtVersionMgr mgr, ZtServerConfig* config)
{
    record("GetServerConfig|" + mgrText(mgr) + "|" + ptr(config));
    return 101;
}

// Writes no log line and returns 1, so a call here leaves no trace in the log. The same holds for
// ZtVersion_PostUninstallInfo.
ZTVERSION_API ZtResult ZtVersion_PostInstallInfo(ZtVersionMgr, const char*, const char*)
{
    return 1;
}

ZTVERSION_API ZtResult ZtVersion_PostUninstallInfo(ZtVersionMgr, const char*, const char*)
{
    return 1;
}

// Fields are logged in parameter order, so a test can see whether the caller swapped any two of
// them.
ZTVERSION_API ZtResult ZtVersion_PostUserFeedback(ZtVersionMgr mgr, const char* appName, const char* desc,
                                                  const char* content, const char* contact)
{
    record("PostUserFeedback|" + mgrText(mgr) + "|" + text(appName) + "|" + text(desc) + "|" + text(content) + "|"
           + text(contact));
    return 102;
}

ZTVERSION_API ZtResult ZtVersion_PostCrashInfo(ZtVersionMgr mgr, const char* appName, const char* desc,
                                               const char* crashFilePath, const char* crashAddress)
{
    // The file must exist while it is being sent.
    FILE* f = crashFilePath ? std::fopen(crashFilePath, "rb") : nullptr;
    // The file's existence is taken at the moment of the call: it is opened for reading and closed
    // again. A null path or a file that cannot be opened is logged as "missing".
    const std::string exists = f ? "exists" : "missing";
    if (f)
        std::fclose(f);
    record("PostCrashInfo|" + mgrText(mgr) + "|" + text(appName) + "|" + text(desc) + "|" + text(crashFilePath)
           + "|" + text(crashAddress) + "|" + exists);
    // FAKE_VERSION_CRASH_RESULT overrides the usual 103, letting a test pick the result it needs.
    // A value that is not a number gives 0 through atoi.
    const char* result = std::getenv("FAKE_VERSION_CRASH_RESULT");
    return result ? static_cast<ZtResult>(std::atoi(result)) : 103;
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceOpenInfo(ZtVersionMgr mgr, const char* devName, const char* devSN,
                                                    const char* devType, const char* devFW)
{
    record(device("PostDeviceOpenInfo", mgr, devName, devSN, devType, devFW));
    return 104;
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceCloseInfo(ZtVersionMgr mgr, const char* devName, const char* devSN,
                                                     const char* devType, const char* devFW)
{
    record(device("PostDeviceCloseInfo", mgr, devName, devSN, devType, devFW));
    return 105;
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceScanCountInfo(ZtVersionMgr mgr, const char* devName, const char* devSN,
                                                         const char* devType, const char* devFW, uint32_t count)
{
    // The count is appended after the four device fields, e.g.
    // "PostDeviceScanCountInfo|mgr|a|b|c|d|7".
    record(device("PostDeviceScanCountInfo", mgr, devName, devSN, devType, devFW) + "|" + std::to_string(count));
    return 106;
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceClearRollerInfo(ZtVersionMgr mgr, const char* devName, const char* devSN,
                                                           const char* devType, const char* devFW)
{
    record(device("PostDeviceClearRollerInfo", mgr, devName, devSN, devType, devFW));
    return 107;
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceHistroyCountInfo(ZtVersionMgr mgr, const char* devName,
                                                            const char* devSN, const char* devType,
                                                            const char* devFW, uint32_t count)
{
    record(device("PostDeviceHistroyCountInfo", mgr, devName, devSN, devType, devFW) + "|" + std::to_string(count));
    return 108;
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceRollerCountInfo(ZtVersionMgr mgr, const char* devName, const char* devSN,
                                                           const char* devType, const char* devFW, uint32_t count)
{
    record(device("PostDeviceRollerCountInfo", mgr, devName, devSN, devType, devFW) + "|" + std::to_string(count));
    return 109;
}

// Like the install entry points, this one writes nothing and returns 6.
ZTVERSION_API ZtResult ZtVersion_PostDevicePaperJamInfo(ZtVersionMgr, const char*, const char*, const char*,
                                                        const char*)
{
    return 6;
}

ZTVERSION_API ZtResult ZtVersion_PostUserOpenInfo(ZtVersionMgr mgr, const char* appName)
{
    record("PostUserOpenInfo|" + mgrText(mgr) + "|" + text(appName));
    return 110;
}

ZTVERSION_API ZtResult ZtVersion_PostUserCloseInfo(ZtVersionMgr mgr, const char* appName)
{
    record("PostUserCloseInfo|" + mgrText(mgr) + "|" + text(appName));
    return 111;
}

ZTVERSION_API ZtResult ZtVersion_PostUserLoginInfo(ZtVersionMgr mgr, const char* appName)
{
    record("PostUserLoginInfo|" + mgrText(mgr) + "|" + text(appName));
    return 112;
}

#ifndef FAKE_OMIT_LOGOUT
// Under FAKE_OMIT_LOGOUT this symbol is not compiled in at all, so a loader that looks it up by
// name does not find it.
ZTVERSION_API ZtResult ZtVersion_PostUserLogoutInfo(ZtVersionMgr mgr, const char* appName)
{
    record("PostUserLogoutInfo|" + mgrText(mgr) + "|" + text(appName));
    return 113;
}
#endif

// Neither *list nor *count is written; only their addresses are logged, so the caller gets back
// nothing but the return code.
ZTVERSION_API ZtResult ZtVersion_GetVersionList(ZtVersionMgr mgr, const char* appName, ZtVersionInfo** list,
                                                uint32_t* count)
{
    record("GetVersionList|" + mgrText(mgr) + "|" + text(appName) + "|" + ptr(list) + "|" + ptr(count));
    return 114;
}

// Frees nothing; the list pointer and count are only logged.
ZTVERSION_API ZtResult ZtVersion_ReleaseVersionList(ZtVersionInfo* list, uint32_t count)
{
    record("ReleaseVersionList|" + ptr(list) + "|" + std::to_string(count));
    return 115;
}

// The progress callback is never invoked. Its function pointer is cast to void* only so that it
// can be printed.
ZTVERSION_API ZtResult ZtVersion_HttpDownload(ZtVersionMgr mgr, const char* url, const char* savePath,
                                              ZtHttpDownloadFunc progress, ZtPointer param)
{
    record("HttpDownload|" + mgrText(mgr) + "|" + text(url) + "|" + text(savePath) + "|"
           + ptr(reinterpret_cast<void*>(progress)) + "|" + ptr(param));
    return 116;
}

// The buffer is left untouched; its address and maxLen are only logged.
ZTVERSION_API ZtResult ZtVersion_GetCurrVersion(const char* appName, char* buffer, uint32_t maxLen)
{
    record("GetCurrVersion|" + text(appName) + "|" + ptr(buffer) + "|" + std::to_string(maxLen));
    return 117;
}

// *result is not written; the caller gets only the return code.
ZTVERSION_API ZtResult ZtVersion_CompareVersion(const char* version1, const char* version2, int32_t* result)
{
    record("CompareVersion|" + text(version1) + "|" + text(version2) + "|" + ptr(result));
    return 118;
}

} // extern "C"
