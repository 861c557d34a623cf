// The exported functions of libKvVersion and the version comparison. Each
// export checks its handle first and keeps every C++ exception inside.
#include "ZtVersion.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "ZtVersionImpl.h"

namespace ztversion {

// ------------------------------------------------------ version comparison

std::vector<std::string> SplitVersion(const std::string& text) {
    // Every dot ends a part, so "" gives one empty part, "1..2" gives "1", "", "2", and "1." gives
    // "1", "". Empty parts are later read as 0.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

namespace {

// A part read the way atoi does on this platform (leading blanks, optional
// sign, digits; the long value saturates, then is cut to 32 bits), without
// the undefined behaviour of overflowing.
int32_t PartValue(const std::string& part) {
    size_t i = 0;
    while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    // A negative number may reach 2^63 in magnitude, so that INT64_MIN can be represented after
    // negation.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t value = 0;
    for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i) {
        const uint64_t digit = static_cast<uint64_t>(part[i] - '0');
        // The test is true exactly when value * 10 + digit would exceed the limit; the value then
        // sticks at the limit. For example, twenty 9s give INT64_MAX.
        value = (value > (limit - digit) / 10) ? limit : value * 10 + digit;
    }
    // Unsigned negation gives the two's complement bit pattern, and only the low 32 bits are kept.
    // For "-5", bits are 2^64 - 5, whose low half reads as -5. "4294967297" keeps 1, and a
    // saturated INT64_MAX keeps all ones, which is -1. Text without digits gives 0.
    const uint64_t bits = negative ? 0 - value : value;
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

}  // namespace

// Parts are compared numerically, so "1.10" is above "1.9" and "1.02" equals "1.2". Only after all
// common parts are equal does the count decide: "1.2" is below "1.2.0".
int CompareVersion(const std::string& a, const std::string& b) {
    const std::vector<std::string> pa = SplitVersion(a);
    const std::vector<std::string> pb = SplitVersion(b);
    const size_t common = std::min(pa.size(), pb.size());
    for (size_t i = 0; i < common; ++i) {
        const int32_t va = PartValue(pa[i]);
        const int32_t vb = PartValue(pb[i]);
        if (va < vb) return -1;
        if (va > vb) return 1;
    }
    if (pa.size() < pb.size()) return -1;
    if (pa.size() > pb.size()) return 1;
    return 0;
}

}  // namespace ztversion

namespace {

// Runs `body` and turns any exception into a plain failure.
template <typename F>
ZtResult Guard(F body) {
    // catch (...) also catches std::bad_alloc from the string and vector work in the bodies, so it
    // becomes ZT_RESULT_FAIL instead of crossing the C boundary.
    try {
        return body();
    } catch (...) {
        return ZT_RESULT_FAIL;
    }
}

}  // namespace

extern "C" {

ZTVERSION_API ZtResult ZtVersion_CreateMgr(ZtVersionMgr* mgr) {
    // The null check comes before Guard in every handle-taking export, so ZT_RESULT_INVALID_ARG is
    // returned before any work. If new throws, *mgr is left untouched and FAIL is returned.
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] {
        *mgr = new ZtVersionMgrImpl();
        return ZT_RESULT_OK;
    });
}

ZTVERSION_API ZtResult ZtVersion_DestroyMgr(ZtVersionMgr mgr) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] {
        delete mgr;
        return ZT_RESULT_OK;
    });
}

ZTVERSION_API ZtResult ZtVersion_GetServerConfig(ZtVersionMgr mgr, ZtServerConfig* config) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return mgr->GetServerConfig(config);
}

ZTVERSION_API ZtResult ZtVersion_PostInstallInfo(ZtVersionMgr mgr, const char* appName, const char* desc) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostInstallInfo(appName, desc); });
}

ZTVERSION_API ZtResult ZtVersion_PostUninstallInfo(ZtVersionMgr mgr, const char* appName, const char* desc) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostUninstallInfo(appName, desc); });
}

ZTVERSION_API ZtResult ZtVersion_PostUserFeedback(ZtVersionMgr mgr, const char* appName, const char* desc,
                                                  const char* content, const char* contact) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostUserFeedback(appName, desc, content, contact); });
}

ZTVERSION_API ZtResult ZtVersion_PostCrashInfo(ZtVersionMgr mgr, const char* appName, const char* desc,
                                               const char* crashFilePath, const char* crashAddress) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostCrashInfo(appName, desc, crashFilePath, crashAddress); });
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceOpenInfo(ZtVersionMgr mgr, const char* devName, const char* devSN,
                                                    const char* devType, const char* devFW) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostDeviceOpenInfo(devName, devSN, devType, devFW); });
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceCloseInfo(ZtVersionMgr mgr, const char* devName, const char* devSN,
                                                     const char* devType, const char* devFW) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostDeviceCloseInfo(devName, devSN, devType, devFW); });
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceScanCountInfo(ZtVersionMgr mgr, const char* devName,
                                                         const char* devSN, const char* devType,
                                                         const char* devFW, uint32_t count) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostDeviceScanCountInfo(devName, devSN, devType, devFW, count); });
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceClearRollerInfo(ZtVersionMgr mgr, const char* devName,
                                                           const char* devSN, const char* devType,
                                                           const char* devFW) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostDeviceClearRollerInfo(devName, devSN, devType, devFW); });
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceHistroyCountInfo(ZtVersionMgr mgr, const char* devName,
                                                            const char* devSN, const char* devType,
                                                            const char* devFW, uint32_t count) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostDeviceHistroyCountInfo(devName, devSN, devType, devFW, count); });
}

ZTVERSION_API ZtResult ZtVersion_PostDeviceRollerCountInfo(ZtVersionMgr mgr, const char* devName,
                                                           const char* devSN, const char* devType,
                                                           const char* devFW, uint32_t count) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostDeviceRollerCountInfo(devName, devSN, devType, devFW, count); });
}

ZTVERSION_API ZtResult ZtVersion_PostDevicePaperJamInfo(ZtVersionMgr mgr, const char*, const char*, const char*,
                                                        const char*) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    // The four device texts are unnamed and never read; only the handle is checked.
    return mgr->PostDevicePaperJamInfo();
}

ZTVERSION_API ZtResult ZtVersion_PostUserOpenInfo(ZtVersionMgr mgr, const char* appName) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostUserOpenInfo(appName); });
}

ZTVERSION_API ZtResult ZtVersion_PostUserCloseInfo(ZtVersionMgr mgr, const char* appName) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostUserCloseInfo(appName); });
}

ZTVERSION_API ZtResult ZtVersion_PostUserLoginInfo(ZtVersionMgr mgr, const char* appName) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostUserLoginInfo(appName); });
}

ZTVERSION_API ZtResult ZtVersion_PostUserLogoutInfo(ZtVersionMgr mgr, const char* appName) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->PostUserLogoutInfo(appName); });
}

ZTVERSION_API ZtResult ZtVersion_GetVersionList(ZtVersionMgr mgr, const char* appName, ZtVersionInfo** list,
                                                uint32_t* count) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->GetVersionList(appName, list, count); });
}

ZTVERSION_API ZtResult ZtVersion_ReleaseVersionList(ZtVersionInfo* list, uint32_t count) {
    // Needs no handle; checking the list and count is left to ReleaseVersionList.
    return ZtVersionMgrImpl::ReleaseVersionList(list, count);
}

ZTVERSION_API ZtResult ZtVersion_HttpDownload(ZtVersionMgr mgr, const char* url, const char* savePath,
                                              ZtHttpDownloadFunc progress, ZtPointer param) {
    if (!mgr) return ZT_RESULT_INVALID_ARG;
    return Guard([&] { return mgr->HttpDownload(url, savePath, progress, param); });
}

ZTVERSION_API ZtResult ZtVersion_GetCurrVersion(const char* appName, char* buffer, uint32_t maxLen) {
    // No argument is checked here; appName, buffer and maxLen are checked inside GetCurrVersion.
    return Guard([&] { return ZtVersionMgrImpl::GetCurrVersion(appName, buffer, maxLen); });
}

ZTVERSION_API ZtResult ZtVersion_CompareVersion(const char* version1, const char* version2, int32_t* result) {
    // The pointers are checked first because building std::string from a null pointer is undefined
    // behaviour.
    if (!version1 || !version2 || !result) return ZT_RESULT_INVALID_ARG;
    return Guard([&] {
        *result = ztversion::CompareVersion(version1, version2);
        return ZT_RESULT_OK;
    });
}

}  // extern "C"
