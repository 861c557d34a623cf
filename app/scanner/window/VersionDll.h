#ifndef VERSIONDLL_H
#define VERSIONDLL_H

// Run-time binding of the version-service library libKvVersion. The
// application does not link the library: it loads it from its own folder,
// binds the entry points it uses by name and creates one manager. When the
// file, any entry point or the manager is missing, the object stays unbound
// and every forwarding method answers 1, so the application simply runs
// without update, feedback, reports and crash uploads.

#include "ZtBase.h"
#include "ZtVersion.h"
#include "ZtVersionClient.h"

#include <memory>
#include <string>

class VersionDll : public ZtVersionClient
{
public:
    // Longest wait for the library's manager (it asks the update server for
    // its switches while it is created). The library bounds its own
    // requests; this is the application's own guard so that a library that
    // does not return never holds the window back.
    static constexpr int kDefaultManagerWaitMs = 5000;

    // Binds "libKvVersion.so" from the executable's folder.
    VersionDll();
    // Binds the library at `libraryPath` (tests point at their own builds),
    // giving up on the manager after `managerWaitMs` milliseconds.
    explicit VersionDll(const std::string& libraryPath, int managerWaitMs = kDefaultManagerWaitMs);
    ~VersionDll() override;

    VersionDll(const VersionDll&) = delete;
    VersionDll& operator=(const VersionDll&) = delete;

    // 0 when the library was bound now; 1 when binding failed or it was bound already.
    int Load();
    // 0 when it unbound the library; 1 when nothing was bound.
    int Free();
    bool IsValid() const { return m_dll != nullptr; }

    // The library file this object loads.
    const std::string& libraryPath() const { return m_path; }

    // Forwarders: 1 while unbound, otherwise the entry point's own result.
    ZtResult GetServerConfig(ZtServerConfig* out);
    ZtResult GetVersionList(const char* appName, ZtVersionInfo** list, uint32_t* count) override;
    ZtResult HttpDownload(const char* url, const char* savePath, ZtHttpDownloadFunc progress, void* param) override;
    ZtResult ReleaseVersionList(ZtVersionInfo* list, uint32_t count) override;
    ZtResult GetCurrVersion(const char* appName, char* buffer, unsigned maxLen) override;
    ZtResult CompareVersion(const char* version1, const char* version2, int32_t* result) override;
    ZtResult PostCrashInfo(const char* appName, const char* desc, const char* crashFilePath, const char* crashAddress);
    ZtResult PostUserFeedback(const char* appName, const char* desc, const char* content, const char* contact) override;
    ZtResult PostDeviceOpenInfo(const char* devName, const char* devSN, const char* devType, const char* devFW);
    ZtResult PostDeviceCloseInfo(const char* devName, const char* devSN, const char* devType, const char* devFW);
    ZtResult PostDeviceScanCountInfo(const char* devName, const char* devSN, const char* devType, const char* devFW,
                                     unsigned count);
    ZtResult PostDeviceClearRollerInfo(const char* devName, const char* devSN, const char* devType, const char* devFW);
    ZtResult PostDeviceHistroyCountInfo(const char* devName, const char* devSN, const char* devType, const char* devFW,
                                        unsigned count);
    ZtResult PostDeviceRollerCountInfo(const char* devName, const char* devSN, const char* devType, const char* devFW,
                                       unsigned count);
    ZtResult PostUserOpenInfo(const char* appName);
    ZtResult PostUserCloseInfo(const char* appName);
    ZtResult PostUserLoginInfo(const char* appName);
    ZtResult PostUserLogoutInfo(const char* appName);

private:
    using CreateMgrFn = ZtResult (*)(ZtVersionMgr*);
    using DestroyMgrFn = ZtResult (*)(ZtVersionMgr);
    using GetServerConfigFn = ZtResult (*)(ZtVersionMgr, ZtServerConfig*);
    using GetVersionListFn = ZtResult (*)(ZtVersionMgr, const char*, ZtVersionInfo**, uint32_t*);
    using PostCrashInfoFn = ZtResult (*)(ZtVersionMgr, const char*, const char*, const char*, const char*);
    using PostUserFeedbackFn = ZtResult (*)(ZtVersionMgr, const char*, const char*, const char*, const char*);
    using HttpDownloadFn = ZtResult (*)(ZtVersionMgr, const char*, const char*, ZtHttpDownloadFunc, ZtPointer);
    using ReleaseVersionListFn = ZtResult (*)(ZtVersionInfo*, uint32_t);
    using GetCurrVersionFn = ZtResult (*)(const char*, char*, uint32_t);
    using CompareVersionFn = ZtResult (*)(const char*, const char*, int32_t*);
    using PostDeviceInfoFn = ZtResult (*)(ZtVersionMgr, const char*, const char*, const char*, const char*);
    using PostDeviceCountFn = ZtResult (*)(ZtVersionMgr, const char*, const char*, const char*, const char*, uint32_t);
    using PostUserFn = ZtResult (*)(ZtVersionMgr, const char*);

    enum class ManagerOutcome { Created, None, TimedOut };

    void clearEntryPoints();
    ManagerOutcome createManager();

    ZtDll m_dll = nullptr;
    CreateMgrFn m_CreateMgr = nullptr;
    DestroyMgrFn m_DestroyMgr = nullptr;
    GetServerConfigFn m_GetServerConfig = nullptr;
    GetVersionListFn m_GetVersionList = nullptr;
    PostCrashInfoFn m_PostCrashInfo = nullptr;
    PostUserFeedbackFn m_PostUserFeedback = nullptr;
    HttpDownloadFn m_HttpDownload = nullptr;
    ReleaseVersionListFn m_ReleaseVersionList = nullptr;
    GetCurrVersionFn m_GetCurrVersion = nullptr;
    CompareVersionFn m_CompareVersion = nullptr;
    PostDeviceInfoFn m_PostDeviceOpenInfo = nullptr;
    PostDeviceInfoFn m_PostDeviceCloseInfo = nullptr;
    PostDeviceCountFn m_PostDeviceScanCountInfo = nullptr;
    PostDeviceInfoFn m_PostDeviceClearRollerInfo = nullptr;
    PostDeviceCountFn m_PostDeviceHistroyCountInfo = nullptr;
    PostDeviceCountFn m_PostDeviceRollerCountInfo = nullptr;
    PostUserFn m_PostUserOpenInfo = nullptr;
    PostUserFn m_PostUserCloseInfo = nullptr;
    PostUserFn m_PostUserLoginInfo = nullptr;
    PostUserFn m_PostUserLogoutInfo = nullptr;
    ZtVersionMgr m_mgr = nullptr;

    std::string m_path;
    int m_managerWaitMs = kDefaultManagerWaitMs;
};

#endif // VERSIONDLL_H
