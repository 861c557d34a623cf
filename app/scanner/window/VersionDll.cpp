/*
 * Loads the version library found next to the executable, looks up each of its entry points by
 * name and creates its manager on a helper thread with a bounded wait. Both constructors call
 * Load, which keeps the library only when every entry point binds and a manager comes back in
 * time; otherwise it clears the entry points and unloads the library, or keeps it loaded for good
 * when creation timed out. Each wrapper calls its entry point when it is bound and returns 1
 * otherwise. Free, run by the destructor, destroys the manager before unloading the library.
 */
#include "VersionDll.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char kLibraryName[] = "libKvVersion.so";
// "<folder of the executable>/libKvVersion.so", of any length; "" when the
// executable's folder is unknown. There is no fallback: a library looked up
// in the working folder could be anybody's.
std::string defaultLibraryPath()
{
    // Starts at 4096 chars and doubles while the name does not fit: 4096, 8192, … 1048576. When
    // even 1048576 is too small the loop stops with r still BUFFER_TOO_SMALL, and the check below
    // returns "".
    std::vector<char> module(4096, '\0');
    ZtResult r;
    while ((r = ZtBase_GetModuleName(nullptr, module.data(), uint32_t(module.size()))) == ZT_RESULT_BUFFER_TOO_SMALL
           && module.size() < (1u << 20))
        module.assign(module.size() * 2, '\0');
    std::vector<char> folder(module.size() + 1, '\0');
    // Only an absolute folder is accepted: a failed lookup, or a folder not starting with '/',
    // gives the empty path, and Load then loads nothing.
    if (r != ZT_RESULT_OK || ZtBase_GetFilePath(module.data(), folder.data(), uint32_t(folder.size())) != ZT_RESULT_OK
        || folder[0] != '/') {
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "the executable's folder is unknown: running without the version service");
        return std::string();
    }
    return std::string(folder.data()) + kLibraryName;
}

template <typename Fn>
bool bind(ZtDll dll, const char* name, Fn& fn)
{
    // On a failed lookup or a null address, fn is left as it was and false is returned. The cast
    // trusts that the exported symbol has the member's function type; nothing checks the
    // signature.
    ZtPointer address = nullptr;
    if (ZtBase_GetDllProcAddress(dll, name, &address) != ZT_RESULT_OK || address == nullptr)
        return false;
    fn = reinterpret_cast<Fn>(address);
    return true;
}

// Shared between the binding and the thread that creates the manager, so
// that whichever finishes last cleans up.
struct ManagerRequest {
    // Guards the hand-over: the helper and the waiter each look at finished and abandoned under
    // it, so exactly one side ends up owning mgr.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    // Null when creation failed; finished is still set then.
    ZtVersionMgr mgr = nullptr;
};

} // namespace

VersionDll::VersionDll() : m_path(defaultLibraryPath())
{
    Load();
}

VersionDll::VersionDll(const std::string& libraryPath, int managerWaitMs)
    : m_path(libraryPath), m_managerWaitMs(managerWaitMs)
{
    Load();
}

VersionDll::~VersionDll()
{
    Free();
}

void VersionDll::clearEntryPoints()
{
    m_CreateMgr = nullptr;
    m_DestroyMgr = nullptr;
    m_GetServerConfig = nullptr;
    m_GetVersionList = nullptr;
    m_PostCrashInfo = nullptr;
    m_PostUserFeedback = nullptr;
    m_HttpDownload = nullptr;
    m_ReleaseVersionList = nullptr;
    m_GetCurrVersion = nullptr;
    m_CompareVersion = nullptr;
    m_PostDeviceOpenInfo = nullptr;
    m_PostDeviceCloseInfo = nullptr;
    m_PostDeviceScanCountInfo = nullptr;
    m_PostDeviceClearRollerInfo = nullptr;
    m_PostDeviceHistroyCountInfo = nullptr;
    m_PostDeviceRollerCountInfo = nullptr;
    m_PostUserOpenInfo = nullptr;
    m_PostUserCloseInfo = nullptr;
    m_PostUserLoginInfo = nullptr;
    m_PostUserLogoutInfo = nullptr;
}

// Creating the manager contacts the update server. It runs on a helper thread
// so that the wait can be bounded: when the library does not answer in time
// the binding gives up, and the helper destroys the late manager itself.
VersionDll::ManagerOutcome VersionDll::createManager()
{
    // create and destroy are copied out so the helper never touches this object, which may already
    // be destroyed when a late creation returns.
    auto request = std::make_shared<ManagerRequest>();
    CreateMgrFn create = m_CreateMgr;
    DestroyMgrFn destroy = m_DestroyMgr;
    try {
        std::thread([request, create, destroy]() {
            ZtVersionMgr mgr = nullptr;
            // The create call's own result is ignored: only the manager it writes counts.
            create(&mgr);
            std::lock_guard<std::mutex> lock(request->mutex);
            if (request->abandoned) {
                if (mgr)
                    destroy(mgr);
                return;
            }
            request->mgr = mgr;
            request->finished = true;
            request->done.notify_all();
        }).detach();
    } catch (...) {
        // No helper thread: no manager, and Load unloads the library.
        return ManagerOutcome::None;
    }

    std::unique_lock<std::mutex> lock(request->mutex);
    // The predicate is checked under the mutex, so a notify that came before the wait started, or
    // a spurious wakeup, is handled.
    request->done.wait_for(lock, std::chrono::milliseconds(m_managerWaitMs), [&] { return request->finished; });
    if (!request->finished) {
        // Set under the helper's own mutex, so a helper finishing later sees it and destroys its
        // manager itself.
        request->abandoned = true;
        return ManagerOutcome::TimedOut;
    }
    m_mgr = request->mgr;
    // Creation finished but gave no manager: None, so the library is unloaded.
    return m_mgr ? ManagerOutcome::Created : ManagerOutcome::None;
}

int VersionDll::Load()
{
    // Returns 1, not 0, when a library is already loaded: a second Load rebinds nothing. 0 means
    // only a fresh load with a manager.
    if (m_dll)
        return 1;
    // The path is empty when the executable's folder was unknown.
    if (m_path.empty())
        return 1;
    ZtDll dll = nullptr;
    if (ZtBase_CreateDll(m_path.c_str(), &dll) != ZT_RESULT_OK || dll == nullptr)
        return 1;
    m_dll = dll;

    // && stops at the first name that is missing; entry points bound before it are cleared below.
    const bool bound = bind(m_dll, "ZtVersion_CreateMgr", m_CreateMgr)
                       && bind(m_dll, "ZtVersion_DestroyMgr", m_DestroyMgr)
                       && bind(m_dll, "ZtVersion_GetServerConfig", m_GetServerConfig)
                       && bind(m_dll, "ZtVersion_PostCrashInfo", m_PostCrashInfo)
                       && bind(m_dll, "ZtVersion_PostUserFeedback", m_PostUserFeedback)
                       && bind(m_dll, "ZtVersion_GetVersionList", m_GetVersionList)
                       && bind(m_dll, "ZtVersion_HttpDownload", m_HttpDownload)
                       && bind(m_dll, "ZtVersion_ReleaseVersionList", m_ReleaseVersionList)
                       && bind(m_dll, "ZtVersion_GetCurrVersion", m_GetCurrVersion)
                       && bind(m_dll, "ZtVersion_CompareVersion", m_CompareVersion)
                       && bind(m_dll, "ZtVersion_PostDeviceOpenInfo", m_PostDeviceOpenInfo)
                       && bind(m_dll, "ZtVersion_PostDeviceCloseInfo", m_PostDeviceCloseInfo)
                       && bind(m_dll, "ZtVersion_PostDeviceScanCountInfo", m_PostDeviceScanCountInfo)
                       && bind(m_dll, "ZtVersion_PostDeviceClearRollerInfo", m_PostDeviceClearRollerInfo)
                       && bind(m_dll, "ZtVersion_PostDeviceHistroyCountInfo", m_PostDeviceHistroyCountInfo)
                       && bind(m_dll, "ZtVersion_PostDeviceRollerCountInfo", m_PostDeviceRollerCountInfo)
                       && bind(m_dll, "ZtVersion_PostUserOpenInfo", m_PostUserOpenInfo)
                       && bind(m_dll, "ZtVersion_PostUserCloseInfo", m_PostUserCloseInfo)
                       && bind(m_dll, "ZtVersion_PostUserLoginInfo", m_PostUserLoginInfo)
                       && bind(m_dll, "ZtVersion_PostUserLogoutInfo", m_PostUserLogoutInfo);
    const ManagerOutcome outcome = bound ? createManager() : ManagerOutcome::None;
    if (outcome == ManagerOutcome::Created)
        return 0;

    // With every entry point cleared, each wrapper returns 1 from now on.
    clearEntryPoints();
    // A manager still being created runs code of the library, which must
    // then stay loaded for the rest of the process.
    if (outcome != ManagerOutcome::TimedOut) {
        ZtBase_DestroyDll(m_dll);
    } else {
        // Loads on different threads may reach this list at once; the handles in it are never
        // unloaded.
        static std::mutex keptMutex;
        static auto* kept = new std::vector<ZtDll>; // lives as long as the process
        std::lock_guard<std::mutex> lock(keptMutex);
        kept->push_back(m_dll);
    }
    // Free then finds no library and returns 1, and a later Load tries again.
    m_dll = nullptr;
    m_mgr = nullptr;
    return 1;
}

int VersionDll::Free()
{
    if (!m_dll)
        return 1;
    // The manager is destroyed while the library's code is still loaded, hence before
    // ZtBase_DestroyDll.
    if (m_DestroyMgr && m_mgr)
        m_DestroyMgr(m_mgr);
    m_mgr = nullptr;
    clearEntryPoints();
    ZtBase_DestroyDll(m_dll);
    m_dll = nullptr;
    return 0;
}

ZtResult VersionDll::GetServerConfig(ZtServerConfig* out)
{
    // The manager-taking entry points stay bound only after a manager was created, so m_mgr passed
    // here is the one Load made.
    return m_GetServerConfig ? m_GetServerConfig(m_mgr, out) : 1;
}

ZtResult VersionDll::GetVersionList(const char* appName, ZtVersionInfo** list, unsigned* count)
{
    return m_GetVersionList ? m_GetVersionList(m_mgr, appName, list, count) : 1;
}

ZtResult VersionDll::HttpDownload(const char* url, const char* savePath, ZtHttpDownloadFunc progress, void* param)
{
    return m_HttpDownload ? m_HttpDownload(m_mgr, url, savePath, progress, param) : 1;
}

ZtResult VersionDll::ReleaseVersionList(ZtVersionInfo* list, unsigned count)
{
    // Takes no manager: the list is handed back to the library that allocated it.
    return m_ReleaseVersionList ? m_ReleaseVersionList(list, count) : 1;
}

// Like CompareVersion, works without the manager, but still only when the library is loaded.
ZtResult VersionDll::GetCurrVersion(const char* appName, char* buffer, unsigned maxLen)
{
    return m_GetCurrVersion ? m_GetCurrVersion(appName, buffer, maxLen) : 1;
}

ZtResult VersionDll::CompareVersion(const char* version1, const char* version2, int* result)
{
    return m_CompareVersion ? m_CompareVersion(version1, version2, result) : 1;
}

ZtResult VersionDll::PostCrashInfo(const char* appName, const char* desc, const char* crashFilePath,
                                   const char* crashAddress)
{
    return m_PostCrashInfo ? m_PostCrashInfo(m_mgr, appName, desc, crashFilePath, crashAddress) : 1;
}

ZtResult VersionDll::PostUserFeedback(const char* appName, const char* desc, const char* content, const char* contact)
{
    return m_PostUserFeedback ? m_PostUserFeedback(m_mgr, appName, desc, content, contact) : 1;
}

// devType is passed through as given; MainWindow's report passes an empty string.
ZtResult VersionDll::PostDeviceOpenInfo(const char* devName, const char* devSN, const char* devType, const char* devFW)
{
    return m_PostDeviceOpenInfo ? m_PostDeviceOpenInfo(m_mgr, devName, devSN, devType, devFW) : 1;
}

ZtResult VersionDll::PostDeviceCloseInfo(const char* devName, const char* devSN, const char* devType,
                                         const char* devFW)
{
    return m_PostDeviceCloseInfo ? m_PostDeviceCloseInfo(m_mgr, devName, devSN, devType, devFW) : 1;
}

ZtResult VersionDll::PostDeviceScanCountInfo(const char* devName, const char* devSN, const char* devType,
                                             const char* devFW, unsigned count)
{
    // count is passed on unchanged, as with the other count reports below.
    return m_PostDeviceScanCountInfo ? m_PostDeviceScanCountInfo(m_mgr, devName, devSN, devType, devFW, count) : 1;
}

ZtResult VersionDll::PostDeviceClearRollerInfo(const char* devName, const char* devSN, const char* devType,
                                               const char* devFW)
{
    return m_PostDeviceClearRollerInfo ? m_PostDeviceClearRollerInfo(m_mgr, devName, devSN, devType, devFW) : 1;
}

ZtResult VersionDll::PostDeviceHistroyCountInfo(const char* devName, const char* devSN, const char* devType,
                                                const char* devFW, unsigned count)
{
    return m_PostDeviceHistroyCountInfo
               ? m_PostDeviceHistroyCountInfo(m_mgr, devName, devSN, devType, devFW, count)
               : 1;
}

ZtResult VersionDll::PostDeviceRollerCountInfo(const char* devName, const char* devSN, const char* devType,
                                               const char* devFW, unsigned count)
{
    return m_PostDeviceRollerCountInfo ? m_PostDeviceRollerCountInfo(m_mgr, devName, devSN, devType, devFW, count)
                                       : 1;
}

// Reports the application's start; MainWindow calls it once the binding is valid.
ZtResult VersionDll::PostUserOpenInfo(const char* appName)
{
    return m_PostUserOpenInfo ? m_PostUserOpenInfo(m_mgr, appName) : 1;
}

ZtResult VersionDll::PostUserCloseInfo(const char* appName)
{
    return m_PostUserCloseInfo ? m_PostUserCloseInfo(m_mgr, appName) : 1;
}

ZtResult VersionDll::PostUserLoginInfo(const char* appName)
{
    return m_PostUserLoginInfo ? m_PostUserLoginInfo(m_mgr, appName) : 1;
}

ZtResult VersionDll::PostUserLogoutInfo(const char* appName)
{
    // Same pattern as every wrapper: 1 without a loaded library, else the library's own result.
    return m_PostUserLogoutInfo ? m_PostUserLogoutInfo(m_mgr, appName) : 1;
}
