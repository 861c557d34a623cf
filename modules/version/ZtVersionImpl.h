// The manager behind a ZtVersionMgr handle, the requests it makes to the
// version service, and the machine identity those requests carry.
#ifndef ZTVERSIONIMPL_H
#define ZTVERSIONIMPL_H

#include <atomic>
#include <map>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ZtBase.h"
#include "ZtPackageVersion.h" // SuitePackageName
#include "ZtVersion.h"

namespace ztversion {

// Time bounds. Connecting is limited to 2 seconds everywhere. The settings
// request runs while the application starts, so its whole exchange is kept
// short; records, reports and crash files (a few kilobytes) a little longer.
// A download has no overall bound (packages are large, the caller can abort)
// but fails when no data arrived for kDownloadStallSeconds, and it never
// receives more than the size the version list announced for its address, nor
// more than the installation's cap ([version] max_download_mb).
constexpr long kConnectTimeoutMs = 2000;
constexpr long kSettingsTimeoutMs = 3000;
constexpr long kRequestTimeoutMs = 5000;
constexpr long kUploadTimeoutMs = 5000;
constexpr long kDownloadStallSeconds = 10;
constexpr uint64_t kDefaultDownloadCapMb = 1024;
// Reports still queued when a handle is destroyed may be sent for this long;
// what is left after that is dropped and freed.
constexpr int64_t kDrainTimeoutMs = 3000;

// The largest answer of the server that is read: JSON answers are small, and
// a parsed answer takes many times its size in memory.
constexpr size_t kMaxAnswerBytes = 1024u * 1024u;
// The most entries of a version list that are kept; later ones are dropped.
constexpr size_t kMaxVersionEntries = 4096;
// How much of an answer goes to the log.
constexpr size_t kMaxLoggedAnswerBytes = 4096;

constexpr uint16_t kDefaultPort = 50080;
constexpr const char* kNoMacAddress = "00-00-00-00-00-00";
constexpr const char* kUnknownVersion = "0.0.0.0";

// ---------------------------------------------------------------- settings

// The server's base address ("http://host:port", maybe with a path prefix,
// without a trailing "/"), or "" when none is configured. Read from the
// environment (KIVORA_VERSION_SERVER) or the installation settings file,
// section [version], key "server"; a missing scheme becomes http and a
// missing port 50080.
std::string ServerBaseUrl();
// Normal form of a configured server address ("" stays "").
std::string NormaliseServerAddress(const std::string& address);
// The installation's absolute cap on a download, in bytes.
uint64_t DownloadCapBytes();

// --------------------------------------------------------- machine identity

void GetMacAddressList(std::vector<std::string>& list);
std::string GetSysName();
std::string GetCpuArch();
std::string GetOemName();
std::string GetInstalledVersion(const std::string& appName);
// The version of package `id` in a package-tool listing ("dpkg -l"), or ""
// when the listing shows no installed package of that name. The epoch and
// the Debian revision are left out; only digits and dots are kept.
std::string ParsePackageListing(const std::string& listing, const std::string& id);
bool MacAddressGreater(const std::string& a, const std::string& b);

// "mac" and "localid" of a record: the greatest address of the sorted list
// (descending byte order) and the MD5 of all of them joined, in lower-case
// hexadecimal. An empty list counts as the single address 00-00-00-00-00-00.
void MachineIds(std::string& mac, std::string& localId);

// --------------------------------------------------------------- requests

struct VersionEntry {
    std::string version, desc, bug, url, md5;
    uint64_t size = 0;
};

// Where a request may be cut short: a point in steady-clock milliseconds
// after which it gives up (INT64_MAX: never). Shared with the thread that
// moves it.
using Deadline = std::atomic<int64_t>;
int64_t NowMs();

class Requests {
public:
    explicit Requests(std::string baseUrl, const Deadline* deadline = nullptr);

    ZtResult LoadServerConfig(ZtServerConfig& config) const;
    ZtResult LoadVersionList(const std::string& appName, std::vector<VersionEntry>& list) const;
    ZtResult PostDeviceStats(const std::string& name, const std::string& sn, const std::string& type,
                             const std::string& fw, uint32_t start, uint32_t close, uint32_t scan,
                             uint32_t clean, int32_t count, int32_t pages) const;
    // `failure`, when given, receives why the server gave no answer
    // (ZT_VERSION_UNTRUSTED, ZT_VERSION_NOT_SENT, ZT_VERSION_UNREACHABLE, ...),
    // or 0 when it answered (a failure with an answer is a refusal).
    ZtResult PostAppRecord(int type, const std::string& appName, const std::string& desc,
                           const std::string& crashData, const std::string& crashAddress,
                           const std::string& content, const std::string& contact,
                           ZtResult* failure = nullptr) const;
    ZtResult PostBehaviors(const std::string& appName, uint32_t powerOn, uint32_t powerOff, uint32_t login,
                           uint32_t logout) const;
    ZtResult UploadCrashFile(const std::string& path, std::string& storedUrl) const;

private:
    std::string m_baseUrl;
    const Deadline* m_deadline;
};

// The service's JSON answers, read apart from their transfer. Each returns
// ZT_RESULT_OK when the answer's "code" is the number 1 and reads what the
// answer holds whatever the code says; text that is not JSON gives
// ZT_RESULT_FAIL and leaves the output as it was.
ZtResult ReadPlainAnswer(const std::string& answer);
ZtResult ReadServerConfigAnswer(const std::string& answer, ZtServerConfig& config);
ZtResult ReadVersionListAnswer(const std::string& answer, std::vector<VersionEntry>& list);
ZtResult ReadUploadAnswer(const std::string& answer, std::string& storedUrl);

// Downloads `url` into `filePath`; fails (ZT_VERSION_SIZE_DIFFERS) once more
// than `limit` bytes arrived or were announced by the server. Failures give
// the reason codes of ZtVersion_HttpDownload.
ZtResult HttpDownload(const char* url, const char* filePath, uint64_t limit, ZtHttpDownloadFunc func,
                      ZtPointer param);

// Dotted version texts: split at every ".", empty parts kept.
std::vector<std::string> SplitVersion(const std::string& text);
int CompareVersion(const std::string& a, const std::string& b);

}  // namespace ztversion

// The object behind a ZtVersionMgr handle.
struct ZtVersionMgrImpl {
public:
    ZtVersionMgrImpl();
    ~ZtVersionMgrImpl();
    ZtVersionMgrImpl(const ZtVersionMgrImpl&) = delete;
    ZtVersionMgrImpl& operator=(const ZtVersionMgrImpl&) = delete;

    ZtResult GetServerConfig(ZtServerConfig* config) const;

    ZtResult PostDeviceOpenInfo(const char* name, const char* sn, const char* type, const char* fw);
    ZtResult PostDeviceCloseInfo(const char* name, const char* sn, const char* type, const char* fw);
    ZtResult PostDeviceScanCountInfo(const char* name, const char* sn, const char* type, const char* fw,
                                     uint32_t count);
    ZtResult PostDeviceClearRollerInfo(const char* name, const char* sn, const char* type, const char* fw);
    ZtResult PostDeviceHistroyCountInfo(const char* name, const char* sn, const char* type, const char* fw,
                                        uint32_t count);
    ZtResult PostDeviceRollerCountInfo(const char* name, const char* sn, const char* type, const char* fw,
                                       uint32_t count);
    ZtResult PostDevicePaperJamInfo();

    ZtResult PostUserOpenInfo(const char* appName);
    ZtResult PostUserCloseInfo(const char* appName);
    ZtResult PostUserLoginInfo(const char* appName);
    ZtResult PostUserLogoutInfo(const char* appName);

    ZtResult PostInstallInfo(const char* appName, const char* desc);
    ZtResult PostUninstallInfo(const char* appName, const char* desc);
    ZtResult PostCrashInfo(const char* appName, const char* desc, const char* crashFilePath,
                           const char* crashAddress);
    ZtResult PostUserFeedback(const char* appName, const char* desc, const char* content,
                              const char* contact);
    ZtResult GetVersionList(const char* appName, ZtVersionInfo** list, uint32_t* count);
    // A download of an address the last version list announced a size for
    // stops at that size; every download stops at the installation's cap.
    ZtResult HttpDownload(const char* url, const char* filePath, ZtHttpDownloadFunc func, ZtPointer param);

    static ZtResult GetCurrVersion(const char* appName, char* buffer, uint32_t size);
    static ZtResult ReleaseVersionList(ZtVersionInfo* list, uint32_t count);

    static void ThreadFunc(ZtThread thread, ZtPointer param);
    static void MsgPumpFunc(ZtMsgPump pump, ZtMsg* msg, ZtPointer param);

private:
    ZtResult PostDeviceMsg(uint32_t id, const char* name, const char* sn, const char* type, const char* fw,
                           uint32_t count);
    ZtResult PostUserMsg(uint32_t id, const char* appName);
    ZtResult PostMsg(uint32_t id, void* record);
    void HandleMsg(const ZtMsg& msg);

    ZtServerConfig m_config;
    ZtMsgPump m_pump = nullptr;
    ZtThread m_thread = nullptr;
    std::string m_baseUrl;
    // Sizes the last version lists announced, by download address: a download
    // of one of these addresses stops at that size.
    std::mutex m_sizesLock;
    std::map<std::string, uint64_t> m_announcedSizes;
    // Moved from "never" to a near point in time when the handle is destroyed,
    // so that the report thread finishes what is queued within a bound.
    ztversion::Deadline m_drainDeadline;
};

#endif  // ZTVERSIONIMPL_H
