/*
 * ZtVersion.h - libKvVersion, the client of the version service: the server's
 * switches, the version list, package downloads, install/uninstall/crash/
 * feedback records, and device and usage reports sent from a thread of the
 * handle's own.
 *
 * Conventions that hold for every function below:
 *  - Every function returns a ZtResult (see the ZT_VERSION_* codes).
 *  - A function that takes a handle refuses a null handle with
 *    ZT_VERSION_INVALID_ARG before anything else happens.
 *  - Strings are zero-terminated UTF-8. The library copies what it keeps
 *    before the call returns; the caller's strings need live only for the call.
 *  - No C++ exception ever leaves a function of this library.
 *  - Any function may be called from any thread; ZtVersion_DestroyMgr must not
 *    overlap another call on the same handle.
 *  - Every request is bounded: 2 seconds to connect, and a few seconds for the
 *    whole exchange (a stalled download fails after a while without data).
 *
 * Where the server is: the installation settings file
 * (ZtBase_GetInstallIniPath) holds, in section [version],
 *   server=http://host:port   (scheme and port may be left out: http, 50080)
 * and the environment variable KIVORA_VERSION_SERVER, when set and not empty,
 * takes precedence. Without a server address every server request fails at
 * once, without traffic: the version list and the records with
 * ZT_VERSION_NO_SERVER, the switched reports with ZT_VERSION_FAIL (their
 * switches are all off).
 */
#ifndef ZTVERSION_H
#define ZTVERSION_H

#include <stdint.h>

#include "ZtBase.h"

#if defined(ZTVERSION_BUILD)
#define ZTVERSION_API __attribute__((visibility("default")))
#else
#define ZTVERSION_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of this library. Codes are only ever added: a caller that
 * knows only some of them treats any other non-zero code as ZT_VERSION_FAIL. */
#define ZT_VERSION_OK 0u
#define ZT_VERSION_FAIL 1u          /* request failed, server said no, switch off, buffer too small */
#define ZT_VERSION_INVALID_ARG 3u   /* null handle or pointer, zero count or size */
#define ZT_VERSION_NOT_FOUND 4u     /* ZtVersion_GetVersionList only: the server answered, offering no version */
#define ZT_VERSION_NOT_REPORTED 6u  /* ZtVersion_PostDevicePaperJamInfo only: nothing is sent */
/* No update server in the installation settings: nothing was sent. */
#define ZT_VERSION_NO_SERVER 20u
/* Why a download failed (ZtVersion_HttpDownload; other transfer failures,
 * and a download stopped by its progress callback, give 1). 21, 22 and 28
 * also come from ZtVersion_PostUserFeedback, when the server gave no answer. */
#define ZT_VERSION_UNREACHABLE 21u  /* no connection: refused, no route, unknown host, connect time-out */
#define ZT_VERSION_UNTRUSTED 22u    /* https: the server's certificate is not trusted for that address */
#define ZT_VERSION_SIZE_DIFFERS 23u /* more data than the version list announced for the address */
#define ZT_VERSION_TOO_LARGE 24u    /* more data than the installation allows for a download */
#define ZT_VERSION_HTTP_STATUS 25u  /* the server answered with a status that is no success */
#define ZT_VERSION_STALLED 26u      /* no data arrived for a while */
#define ZT_VERSION_WRITE_FAILED 27u /* the file could not be created or written */
#define ZT_VERSION_NOT_SENT 28u     /* the request could not be made: an address libcurl cannot use, no memory */

/* Opaque handle of one manager; handles are independent of each other. */
typedef struct ZtVersionMgrImpl* ZtVersionMgr;

/* The server's three switches, read once when a handle is created; 0 = off.
 * All three are 0 when that request failed or the answer lacked them. */
typedef struct ZtServerConfig {
    uint32_t collapse_switch;    /* crash files may be uploaded, crash records sent */
    uint32_t report_switch;      /* usage events may be reported */
    uint32_t device_info_switch; /* device statistics may be reported */
} ZtServerConfig;

/* One version the server offers. Every string points to a string (maybe
 * empty), never null. Lists are contiguous arrays of entries owned by the
 * library: free them with ZtVersion_ReleaseVersionList only. */
typedef struct ZtVersionInfo {
    char* version; /* version number text */
    char* desc;    /* what the upgrade contains */
    char* bug;     /* the bugs it fixes */
    char* url;     /* download address of the package */
    uint64_t size; /* package size as the server states it */
    char* md5;     /* MD5 of the package, hexadecimal text */
} ZtVersionInfo;

/* Download progress: (bytes to receive, 0 while unknown; bytes received so
 * far; the caller's parameter). A non-zero return aborts the download. Called
 * on the thread that called ZtVersion_HttpDownload. */
typedef int32_t (*ZtHttpDownloadFunc)(uint64_t total, uint64_t now, ZtPointer param);

/* ----------------------------------------------------------- the handle */

/* Creates a handle and reads the server's switches (blocks for that request;
 * a few seconds at most when the server is silent). 0 and a handle also when
 * the request failed (then every switch is 0). 3 for a null out pointer.
 * When the device or usage switch is on, the handle gets its report thread. */
ZTVERSION_API ZtResult ZtVersion_CreateMgr(ZtVersionMgr* mgr);

/* Ends the report thread and frees the handle. Reports still queued are sent
 * within a few seconds; those that cannot be sent by then are dropped. */
ZTVERSION_API ZtResult ZtVersion_DestroyMgr(ZtVersionMgr mgr);

/* Copies the switches read at creation. 3 for a null out pointer. */
ZTVERSION_API ZtResult ZtVersion_GetServerConfig(ZtVersionMgr mgr, ZtServerConfig* config);

/* --------------------------------------------- records (block, unswitched) */

/* Install (type 1), uninstall (type 2) and feedback (type 4) records: 0 when
 * the server answered with success, 20 when no server is configured, else 1.
 * The feedback record alone tells a request that got no answer from one the
 * server answered without accepting it (1), and why there was none: the
 * server's certificate is not trusted (22), the request could not be made
 * (28), no connection or no answer within the bound (21).
 * appName null: 3; other null texts are sent as empty texts. */
ZTVERSION_API ZtResult ZtVersion_PostInstallInfo(ZtVersionMgr mgr, const char* appName, const char* desc);
ZTVERSION_API ZtResult ZtVersion_PostUninstallInfo(ZtVersionMgr mgr, const char* appName, const char* desc);
ZTVERSION_API ZtResult ZtVersion_PostUserFeedback(ZtVersionMgr mgr, const char* appName, const char* desc,
                                                  const char* content, const char* contact);

/* Uploads a crash file, then sends a crash record (type 3) naming where the
 * server stored it. 1 at once while the crash switch is off; 1 when the
 * upload fails; otherwise the record's result. The file is only read; the
 * caller may delete it afterwards. appName or crashFilePath null: 3. */
ZTVERSION_API ZtResult ZtVersion_PostCrashInfo(ZtVersionMgr mgr, const char* appName, const char* desc,
                                               const char* crashFilePath, const char* crashAddress);

/* ------------------------------------------------ device reports (queued) */

/* Queue a device report for the handle's report thread and return at once:
 * 1 when the device switch is off or devSN is null or empty (nothing queued);
 * 0 when queued; the base library's code when its queue refused it. Null
 * devName, devType or devFW are sent as empty texts. */
ZTVERSION_API ZtResult ZtVersion_PostDeviceOpenInfo(ZtVersionMgr mgr, const char* devName, const char* devSN,
                                                    const char* devType, const char* devFW);
ZTVERSION_API ZtResult ZtVersion_PostDeviceCloseInfo(ZtVersionMgr mgr, const char* devName, const char* devSN,
                                                     const char* devType, const char* devFW);
ZTVERSION_API ZtResult ZtVersion_PostDeviceScanCountInfo(ZtVersionMgr mgr, const char* devName,
                                                         const char* devSN, const char* devType,
                                                         const char* devFW, uint32_t count);
ZTVERSION_API ZtResult ZtVersion_PostDeviceClearRollerInfo(ZtVersionMgr mgr, const char* devName,
                                                           const char* devSN, const char* devType,
                                                           const char* devFW);
/* The scanner's total page count ("Histroy" is the exported spelling). */
ZTVERSION_API ZtResult ZtVersion_PostDeviceHistroyCountInfo(ZtVersionMgr mgr, const char* devName,
                                                            const char* devSN, const char* devType,
                                                            const char* devFW, uint32_t count);
ZTVERSION_API ZtResult ZtVersion_PostDeviceRollerCountInfo(ZtVersionMgr mgr, const char* devName,
                                                           const char* devSN, const char* devType,
                                                           const char* devFW, uint32_t count);
/* Reports nothing: 6 for a valid handle. Arguments after the handle are not read. */
ZTVERSION_API ZtResult ZtVersion_PostDevicePaperJamInfo(ZtVersionMgr mgr, const char* devName,
                                                        const char* devSN, const char* devType,
                                                        const char* devFW);

/* ------------------------------------------------- usage reports (queued) */

/* 1 when the usage switch is off; 0 when queued; the base library's code when
 * its queue refused it. appName null: 3. */
ZTVERSION_API ZtResult ZtVersion_PostUserOpenInfo(ZtVersionMgr mgr, const char* appName);
ZTVERSION_API ZtResult ZtVersion_PostUserCloseInfo(ZtVersionMgr mgr, const char* appName);
ZTVERSION_API ZtResult ZtVersion_PostUserLoginInfo(ZtVersionMgr mgr, const char* appName);
ZTVERSION_API ZtResult ZtVersion_PostUserLogoutInfo(ZtVersionMgr mgr, const char* appName);

/* ------------------------------------------------- versions and downloads */

/* The versions the server offers for appName, in the server's order (blocks).
 * 3 when appName, list or count is null; 20 when no server is configured; 1
 * when the request failed or the server did not answer with success; 4 when
 * it answered with success and
 * an empty list (out values untouched on every failure); otherwise 0, a new
 * list and its number of entries. */
ZTVERSION_API ZtResult ZtVersion_GetVersionList(ZtVersionMgr mgr, const char* appName, ZtVersionInfo** list,
                                                uint32_t* count);

/* Frees a list with the count it came with. 3 for a null list or a zero
 * count. No handle. */
ZTVERSION_API ZtResult ZtVersion_ReleaseVersionList(ZtVersionInfo* list, uint32_t count);

/* Downloads an http or https address into savePath (blocks). The file at
 * savePath is replaced only by a complete transfer answered with a 2xx
 * status; on any failure no file is left there by this call. progress
 * (may be null) is called repeatedly; a non-zero return aborts. 0 when the
 * transfer completed; otherwise the reason: 21 to 27 (see above), or 1 when
 * the address is not http(s), the callback aborted, or the transfer failed
 * otherwise. url or savePath null: 3. Redirections are not followed. */
ZTVERSION_API ZtResult ZtVersion_HttpDownload(ZtVersionMgr mgr, const char* url, const char* savePath,
                                              ZtHttpDownloadFunc progress, ZtPointer param);

/* ------------------------------------------------------- no handle needed */

/* The installed version of appName ("0.0.0.0" when unknown; only "Scanner"
 * is looked up, in the package tool's list). 3 when appName or buffer is null
 * or maxLen is 0; 1 when the text and its zero do not fit (buffer unchanged);
 * otherwise 0. */
ZTVERSION_API ZtResult ZtVersion_GetCurrVersion(const char* appName, char* buffer, uint32_t maxLen);

/* Compares two dotted version texts part by part as decimal numbers; when the
 * common parts are equal the text with more parts is higher. *result gets -1,
 * 0 or 1. 3 when any argument is null. */
ZTVERSION_API ZtResult ZtVersion_CompareVersion(const char* version1, const char* version2, int32_t* result);

#ifdef __cplusplus
}
#endif

#endif /* ZTVERSION_H */
