#ifndef ZTVERSIONCLIENT_H
#define ZTVERSIONCLIENT_H

// The calls of the version service that the update and feedback dialogs
// make. The main window's binding to the version library implements it and
// lends it to the dialogs, which never own it. Results are the library's:
// 0 success, 1 failure (also when the library is not bound). Strings are
// zero-terminated UTF-8.

#include "ZtVersion.h"

class ZtVersionClient
{
public:
    virtual ~ZtVersionClient() = default;

    // The versions offered for `appName`, in the server's order; the list is
    // given back with ReleaseVersionList. Blocks for one bounded request.
    virtual ZtResult GetVersionList(const char* appName, ZtVersionInfo** list, uint32_t* count) = 0;
    virtual ZtResult ReleaseVersionList(ZtVersionInfo* list, uint32_t count) = 0;
    // Downloads `url` into `savePath`; blocks for the whole transfer and calls
    // `progress` on the calling thread (a non-zero return aborts).
    virtual ZtResult HttpDownload(const char* url, const char* savePath, ZtHttpDownloadFunc progress, void* param) = 0;
    // The installed version text; the buffer stays untouched on failure.
    virtual ZtResult GetCurrVersion(const char* appName, char* buffer, unsigned maxLen) = 0;
    // -1, 0 or 1 into `result` as version1 is older, equal or newer.
    virtual ZtResult CompareVersion(const char* version1, const char* version2, int32_t* result) = 0;
    // Sends one feedback record; blocks for one bounded request.
    virtual ZtResult PostUserFeedback(const char* appName, const char* desc, const char* content,
                                      const char* contact) = 0;
};

#endif // ZTVERSIONCLIENT_H
