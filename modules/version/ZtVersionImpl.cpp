/*
 * Talks to the version and report server through libcurl and cJSON: it reads the server's
 * switches, fetches the version list, posts JSON records, uploads a crash file as a multipart
 * form, and downloads a package into a temporary file that replaces the target only after a
 * complete transfer. Each request makes its own easy handle, configured by SetCommonOptions, and
 * its progress callback cuts the transfer short once a shared deadline has passed. The manager
 * loads the switches once in its constructor and, only if the device or report switch is on,
 * starts a report thread that runs a message pump. The Post*Msg methods queue heap records whose
 * ownership passes to that thread, which frees each one in HandleMsg. GetVersionList remembers
 * each package's announced size by URL, and HttpDownload later uses it as the download limit.
 */
#include "ZtVersionImpl.h"

#include <curl/curl.h>
#include <cjson/cJSON.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace ztversion {

namespace {

// Each deleter hands a libcurl or cJSON object back to that library's own release function, so a
// unique_ptr frees it on every return path, including a thrown bad_alloc.
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
struct CharDeleter {
    // Text made by cJSON_Print is released through cJSON_free, which matches cJSON's allocator.
    void operator()(char* p) const { cJSON_free(p); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using MimePtr = std::unique_ptr<curl_mime, MimeDeleter>;
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Write callback for request answers; `user` is the std::string given as CURLOPT_WRITEDATA. The
// size test runs before appending, so the answer never grows past kMaxAnswerBytes; a chunk that
// would cross the limit is dropped whole rather than cut.
size_t AppendChunk(char* data, size_t size, size_t count, void* user) {
    // Chunks are concatenated exactly as they arrive. An answer past the
    // limit is refused (a short count makes libcurl fail the transfer).
    auto* answer = static_cast<std::string*>(user);
    if (answer->size() + size * count > kMaxAnswerBytes) return 0;
    answer->append(data, size * count);
    return size * count;
}

// When the list is non-empty, curl_slist_append returns the same head pointer it was given.
// Releasing before reset keeps reset from freeing the very list that `grown` still heads. When the
// append fails, the old list stays owned and is freed normally after the throw.
void AppendHeader(SlistPtr& list, const char* line) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (!grown) throw std::bad_alloc();
    list.release();
    list.reset(grown);
}

// Progress state shared by the transfer callbacks: upload counters for the
// log (written when they change, not at every tick) and the point in time at
// which the transfer is cut short.
struct Progress {
    // Null means the transfer has no deadline. The value is stored by the destructor on another
    // thread and read here with relaxed loads.
    const Deadline* deadline = nullptr;
    // -1 is never a real count, so the first callback always writes one log line.
    curl_off_t lastUlNow = -1;
    curl_off_t lastUlTotal = -1;
    ZtHttpDownloadFunc func = nullptr;
    ZtPointer param = nullptr;
    uint64_t limit = UINT64_MAX;  // downloads: a larger announced length fails at once
    bool overLimit = false;       // set when that happened
};

// The log gets a line only when either upload counter has changed since the last line.
void LogUpload(Progress& p, curl_off_t ultotal, curl_off_t ulnow) {
    if (ulnow == p.lastUlNow && ultotal == p.lastUlTotal) return;
    p.lastUlNow = ulnow;
    p.lastUlTotal = ultotal;
    ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "ulnow=%lld, ultotal=%lld", static_cast<long long>(ulnow),
                     static_cast<long long>(ultotal));
}

// Both sides are steady-clock milliseconds from NowMs. The test is strict, so a transfer may still
// run in the millisecond the deadline names.
bool PastDeadline(const Progress& p) {
    return p.deadline && NowMs() > p.deadline->load(std::memory_order_relaxed);
}

// Progress callback for GETs and JSON POSTs. A nonzero return makes libcurl abort the transfer
// with CURLE_ABORTED_BY_CALLBACK.
int RequestProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return PastDeadline(*static_cast<Progress*>(user)) ? 1 : 0;
}

// Used for the crash-file upload, where the upload counters are worth logging.
int UploadProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto& p = *static_cast<Progress*>(user);
    LogUpload(p, ultotal, ulnow);
    return PastDeadline(p) ? 1 : 0;
}

// Used for package downloads. A dltotal of 0 or less means no length has been announced yet, so
// nothing is checked. For example, with a limit of 1000 and an announced length of 2000, overLimit
// is set and the transfer stops before any of the body is written. Negative counters reach the
// caller's callback as 0, and a nonzero return from that callback cancels the download.
int DownloadProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto& p = *static_cast<Progress*>(user);
    LogUpload(p, ultotal, ulnow);
    if (dltotal > 0 && static_cast<uint64_t>(dltotal) > p.limit) {
        p.overLimit = true;
        return 1;
    }
    if (!p.func) return 0;
    return p.func(static_cast<uint64_t>(dltotal < 0 ? 0 : dltotal), static_cast<uint64_t>(dlnow < 0 ? 0 : dlnow),
                  p.param) != 0
               ? 1
               : 0;
}

// The same text goes to stderr and to the log at error level.
void ReportFailure(CURLcode rc) {
    std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(rc));
    // The log keeps why a request failed, for a user who reads only that a
    // service could not be reached.
    ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "curl_easy_perform() failed: %s", curl_easy_strerror(rc));
}

// The build for the tests lets KIVORA_VERSION_TEST_MIN_BOUND_MS raise every
// time bound to at least that many milliseconds, for tests about what an
// exchange ends with rather than how long it may take: on a starved test
// machine a TLS handshake alone can outlast the 2 s connect bound. The
// shipped library never reads that variable.
long Bounded(long ms) {
#ifdef KV_VERSION_TEST_HOOKS
    // A value that is not a number parses as 0, which never exceeds a positive bound. For example,
    // "5000" turns the 2000 ms connect bound into 5000 ms, while "100" leaves it at 2000.
    if (const char* text = std::getenv("KIVORA_VERSION_TEST_MIN_BOUND_MS")) {
        const long least = std::strtol(text, nullptr, 10);
        if (least > ms) return least;
    }
#endif
    return ms;
}

// https always checks the server's certificate against the system's
// authorities and its name against the address. The build for the tests
// takes the authorities from KIVORA_VERSION_TEST_CA instead, so that a local
// stand-in with a test certificate can be reached; the shipped library never
// reads that variable.
void SetTlsOptions(CURL* h) {
    // VERIFYHOST 2 requires the certificate's name to match the host in the URL; 1L for VERIFYPEER
    // rejects any chain that the authorities do not vouch for.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef KV_VERSION_TEST_HOOKS
    if (const char* ca = std::getenv("KIVORA_VERSION_TEST_CA")) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ca);
        // Clearing CAPATH means only the given file supplies authorities, not the system directory
        // as well.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
#endif
}

// Settings every exchange with the server shares: bounded in time, plain
// http(s) only, no redirections, no signals (requests run on several threads).
void SetCommonOptions(CURL* h, const std::string& url, long timeoutMs, Progress& progress,
                      curl_xferinfo_callback progressFunc, std::string& answer) {
    // The URL string must outlive the transfer; every caller keeps it alive until Perform returns.
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Refuses any other scheme, including one named in an address that comes from the server.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Bounded(kConnectTimeoutMs));
    SetTlsOptions(h);
    // Only encodings libcurl decodes are advertised, and it decodes them, on
    // every request whatever its method.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // The deadline can shorten the bound but never lengthen it. For example, with 300 ms left and
    // a 10000 ms bound, the transfer gets 300 ms. Once the deadline has passed, the bound is 1 ms
    // rather than 0, because libcurl reads a 0 timeout as "no timeout".
    long bound = Bounded(timeoutMs);
    if (progress.deadline) {
        const int64_t left = progress.deadline->load() - NowMs();
        if (left < bound) bound = left < 1 ? 1 : static_cast<long>(left);
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, bound);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendChunk);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    // Progress callbacks run only with NOPROGRESS off, and the deadline check depends on them.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressFunc);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
}

// Why a transfer that libcurl ended with `rc` failed, as far as the user can
// act on it (1 for any other cause).
ZtResult TransferFailure(CURL* h, CURLcode rc) {
    // CURLE_ABORTED_BY_CALLBACK, which the deadline check causes, falls through to the default and
    // yields ZT_RESULT_FAIL.
    switch (rc) {
        case CURLE_PEER_FAILED_VERIFICATION:
            return ZT_VERSION_UNTRUSTED;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return ZT_VERSION_UNREACHABLE;
        case CURLE_OPERATION_TIMEDOUT: {
            // Before the connection stood it is the connect time-out; after
            // it, the bound on a transfer without data.
            curl_off_t connected = 0;
            // CONNECT_TIME_T stays 0 when no connection was made, so a positive value means the
            // time-out struck after connecting.
            curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
            return connected > 0 ? ZT_VERSION_STALLED : ZT_VERSION_UNREACHABLE;
        }
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_FAILED_INIT:
        case CURLE_OUT_OF_MEMORY:
            return ZT_VERSION_NOT_SENT;
        default:
            return ZT_RESULT_FAIL;
    }
}

// Runs a prepared transfer; the answer's text is in the string the
// transfer writes to. `failure`, when given, receives why no answer came
// (TransferFailure), or 0 when one did.
ZtResult Perform(CURL* h, const std::string& answer, ZtResult* failure = nullptr) {
    // `failure` is written before the early return, so callers see the cause even when the result
    // is only ZT_RESULT_FAIL.
    const CURLcode rc = curl_easy_perform(h);
    if (failure) *failure = rc == CURLE_OK ? ZT_RESULT_OK : TransferFailure(h, rc);
    if (rc != CURLE_OK) {
        ReportFailure(rc);
        return ZT_RESULT_FAIL;
    }
    // The head of the answer is enough to see what the server said.
    const size_t logged = std::min(answer.size(), kMaxLoggedAnswerBytes);
    // The length is passed as an int for %.*s; kMaxLoggedAnswerBytes bounds it, and " [...]" marks
    // a cut answer.
    ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "str_json=%.*s%s", static_cast<int>(logged), answer.data(),
                     logged < answer.size() ? " [...]" : "");
    return ZT_RESULT_OK;
}

// Parses an answer into `root`. Returns 0 when the answer's "code" is the
// number 1; callers read their own members from `root` whatever the code says.
ZtResult ParseAnswer(const std::string& answer, JsonPtr& root) {
    // On a parse error `root` is left null; callers still pass it to Member, which then finds
    // nothing. The loop does not stop at the first "code", so the last one decides. For example,
    // {"code":1,"code":0} fails, and a string "1" fails as well.
    root.reset(cJSON_ParseWithLength(answer.data(), answer.size()));
    if (!root) return ZT_RESULT_FAIL;
    ZtResult result = ZT_RESULT_FAIL;
    if (cJSON_IsObject(root.get())) {
        for (const cJSON* item = root->child; item; item = item->next) {
            if (item->string && std::strcmp(item->string, "code") == 0)
                result = (cJSON_IsNumber(item) && item->valueint == 1) ? ZT_RESULT_OK : ZT_RESULT_FAIL;
        }
    }
    return result;
}

// The last member named `name` of an object, walked in order.
const cJSON* Member(const cJSON* object, const char* name) {
    // Non-objects, including a null pointer, yield null, so lookups can be chained as in
    // Member(Member(root, "data"), "url"). Keeping the last duplicate matches how ParseAnswer
    // reads "code".
    const cJSON* found = nullptr;
    if (!cJSON_IsObject(object)) return nullptr;
    for (const cJSON* item = object->child; item; item = item->next)
        if (item->string && std::strcmp(item->string, name) == 0) found = item;
    return found;
}

// Reads a decimal size from text. "2048" gives 2048, while "-5", an empty string or non-numeric
// text gives 0. Text too large for long long is clamped by strtoll to LLONG_MAX.
uint64_t ParseSize(const char* text) {
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

// cJSON's null on allocation failure becomes bad_alloc, which propagates out of the request method
// to its caller.
void AddString(cJSON* object, const char* name, const std::string& value) {
    if (!cJSON_AddStringToObject(object, name, value.c_str())) throw std::bad_alloc();
}

void AddNumber(cJSON* object, const char* name, double value) {
    if (!cJSON_AddNumberToObject(object, name, value)) throw std::bad_alloc();
}

}  // namespace

// steady_clock does not jump when the wall clock is changed, so deadlines built from this value
// stay valid. The result has no meaning outside the process.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- requests

Requests::Requests(std::string baseUrl, const Deadline* deadline)
    : m_baseUrl(std::move(baseUrl)), m_deadline(deadline) {}

namespace {

// A GET to the server; `answer` receives its text.
ZtResult GetJson(const std::string& url, long timeoutMs, const Deadline* deadline, std::string& answer) {
    // The header list and the progress state are locals that live until Perform returns, because
    // libcurl reads both during the transfer. Text is appended to `answer`, not written over what
    // it already holds.
    CurlPtr h(curl_easy_init());
    if (!h) return ZT_RESULT_FAIL;
    SlistPtr headers;
    AppendHeader(headers, "Accept-Language:zh-CN,zh;q=0.8");
    AppendHeader(headers, "Connection:keep-alive");
    Progress progress;
    progress.deadline = deadline;
    SetCommonOptions(h.get(), url, timeoutMs, progress, RequestProgress, answer);
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    return Perform(h.get(), answer);
}

// A JSON POST to the server; the body is printed in cJSON's indented form.
// `failure`, when given, receives why no answer came, or 0 when one did.
ZtResult PostJson(const std::string& url, const cJSON* body, const Deadline* deadline,
                  ZtResult* failure = nullptr) {
    // Preset so that a failure to print the body or to make a handle reports "not sent"; Perform
    // overwrites it once a transfer has been tried.
    if (failure) *failure = ZT_VERSION_NOT_SENT;
    // cJSON_Print returns null when it cannot allocate.
    std::unique_ptr<char, CharDeleter> text(cJSON_Print(body));
    if (!text) return ZT_RESULT_FAIL;
    CurlPtr h(curl_easy_init());
    if (!h) return ZT_RESULT_FAIL;
    SlistPtr headers;
    AppendHeader(headers, "Content-Type:application/json;charset=UTF-8");
    // No "Expect: 100-continue" round trip before the body.
    AppendHeader(headers, "Expect:");
    std::string answer;
    Progress progress;
    progress.deadline = deadline;
    SetCommonOptions(h.get(), url, kRequestTimeoutMs, progress, RequestProgress, answer);
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    // The size must be set before COPYPOSTFIELDS, because libcurl copies exactly that many bytes
    // when the copy option is set; the copy lets `text` be freed independently of the transfer.
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(text.get())));
    curl_easy_setopt(h.get(), CURLOPT_COPYPOSTFIELDS, text.get());
    const ZtResult r = Perform(h.get(), answer, failure);
    if (r != ZT_RESULT_OK) return r;
    // A completed transfer still fails unless the answer's "code" is 1.
    return ReadPlainAnswer(answer);
}

JsonPtr NewObject() {
    JsonPtr object(cJSON_CreateObject());
    if (!object) throw std::bad_alloc();
    return object;
}

// Percent-encodes a query value; for example, "a b&c" becomes "a%20b%26c". The handle only
// supplies libcurl's context for the call.
std::string Escape(CURL* h, const std::string& value) {
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(h, value.c_str(), static_cast<int>(value.size())), curl_free);
    if (!escaped) throw std::bad_alloc();
    return escaped.get();
}

}  // namespace

// Only the answer's "code" matters here.
ZtResult ReadPlainAnswer(const std::string& answer) {
    JsonPtr root;
    return ParseAnswer(answer, root);
}

// Switches that are missing from "data" keep the values the caller put in `config`;
// LoadServerConfig zeroes them first. Each value is taken from the item's valueint and cast to
// uint32_t.
ZtResult ReadServerConfigAnswer(const std::string& answer, ZtServerConfig& config) {
    JsonPtr root;
    const ZtResult result = ParseAnswer(answer, root);
    // The switches count whatever "code" says.
    const cJSON* data = Member(root.get(), "data");
    if (cJSON_IsObject(data)) {
        for (const cJSON* item = data->child; item; item = item->next) {
            if (!item->string) continue;
            const uint32_t value = static_cast<uint32_t>(item->valueint);
            if (std::strcmp(item->string, "report_switch") == 0)
                config.report_switch = value;
            else if (std::strcmp(item->string, "collapse_switch") == 0)
                config.collapse_switch = value;
            else if (std::strcmp(item->string, "device_info_switch") == 0)
                config.device_info_switch = value;
        }
    }
    return result;
}

// Entries are appended to `list`, never cleared, and the cap counts entries already present. An
// array element that is not an object still adds an empty entry. Only string members are read, so
// "size" counts only when it is written as text; for example, {"v":"1.2","size":"2048"} gives
// version 1.2 and size 2048.
ZtResult ReadVersionListAnswer(const std::string& answer, std::vector<VersionEntry>& list) {
    JsonPtr root;
    const ZtResult result = ParseAnswer(answer, root);
    const cJSON* data = Member(root.get(), "data");
    if (cJSON_IsArray(data)) {
        for (const cJSON* element = data->child; element && list.size() < kMaxVersionEntries;
             element = element->next) {
            VersionEntry entry;
            if (cJSON_IsObject(element)) {
                for (const cJSON* item = element->child; item; item = item->next) {
                    if (!item->string || !cJSON_IsString(item)) continue;
                    const char* name = item->string;
                    const char* value = item->valuestring;
                    if (std::strcmp(name, "v") == 0)
                        entry.version = value;
                    else if (std::strcmp(name, "desc") == 0)
                        entry.desc = value;
                    else if (std::strcmp(name, "bug") == 0)
                        entry.bug = value;
                    else if (std::strcmp(name, "full") == 0)
                        entry.url = value;
                    else if (std::strcmp(name, "md5") == 0)
                        entry.md5 = value;
                    else if (std::strcmp(name, "size") == 0)
                        entry.size = ParseSize(value);
                }
            }
            list.push_back(std::move(entry));
        }
    } else if (result == ZT_RESULT_OK) {
        // Success without a list is no answer to the question: only an
        // empty array says that nothing is offered.
        return ZT_RESULT_FAIL;
    }
    return result;
}

// `storedUrl` changes only when data.url is a string; otherwise the caller's value stays.
ZtResult ReadUploadAnswer(const std::string& answer, std::string& storedUrl) {
    JsonPtr root;
    const ZtResult result = ParseAnswer(answer, root);
    const cJSON* url = Member(Member(root.get(), "data"), "url");
    if (cJSON_IsString(url)) storedUrl = url->valuestring;
    return result;
}

ZtResult Requests::LoadServerConfig(ZtServerConfig& config) const {
    // Zeroing first means that any failure below leaves every switch off.
    config = ZtServerConfig{0, 0, 0};
    if (m_baseUrl.empty()) return ZT_RESULT_FAIL;
    std::string answer;
    if (GetJson(m_baseUrl + "/api/ver/setting", kSettingsTimeoutMs, m_deadline, answer) != ZT_RESULT_OK)
        return ZT_RESULT_FAIL;
    return ReadServerConfigAnswer(answer, config);
}

ZtResult Requests::LoadVersionList(const std::string& appName, std::vector<VersionEntry>& list) const {
    if (m_baseUrl.empty()) return ZT_RESULT_FAIL;
    const std::string sys = GetSysName();
    const std::string cpu = GetCpuArch();
    const std::string oem = GetOemName();
    std::string url;
    {
        // This handle serves only for escaping and is freed before GetJson makes its own.
        CurlPtr h(curl_easy_init());
        if (!h) return ZT_RESULT_FAIL;
        url = m_baseUrl + "/api/ver?app=" + Escape(h.get(), appName) + "&oem=" + Escape(h.get(), oem) +
              "&cpu=" + Escape(h.get(), cpu) + "&sys=" + Escape(h.get(), sys);
    }
    std::string answer;
    if (GetJson(url, kRequestTimeoutMs, m_deadline, answer) != ZT_RESULT_OK) return ZT_RESULT_FAIL;
    return ReadVersionListAnswer(answer, list);
}

// Every count goes into the JSON body as a number; 32-bit values fit a double exactly.
ZtResult Requests::PostDeviceStats(const std::string& name, const std::string& sn, const std::string& type,
                                   const std::string& fw, uint32_t start, uint32_t close, uint32_t scan,
                                   uint32_t clean, int32_t count, int32_t pages) const {
    if (m_baseUrl.empty()) return ZT_RESULT_FAIL;
    JsonPtr body = NewObject();
    AddString(body.get(), "name", name);
    AddString(body.get(), "sn", sn);
    AddString(body.get(), "type", type);
    AddString(body.get(), "fw", fw);
    AddNumber(body.get(), "start", start);
    AddNumber(body.get(), "close", close);
    AddNumber(body.get(), "scan", scan);
    AddNumber(body.get(), "clean", clean);
    AddNumber(body.get(), "count", count);
    AddNumber(body.get(), "pages", pages);
    return PostJson(m_baseUrl + "/api/bhs", body.get(), m_deadline);
}

// Type 4 adds the contact and content fields, type 3 the crash fields, and any other type sends
// only the shared fields. Here `crashData` carries the crash file's stored URL.
ZtResult Requests::PostAppRecord(int type, const std::string& appName, const std::string& desc,
                                 const std::string& crashData, const std::string& crashAddress,
                                 const std::string& content, const std::string& contact,
                                 ZtResult* failure) const {
    if (failure) *failure = ZT_VERSION_NOT_SENT;
    if (m_baseUrl.empty()) return ZT_RESULT_FAIL;
    std::string mac, localId;
    MachineIds(mac, localId);
    const std::string version = GetInstalledVersion(appName);
    const std::string sys = GetSysName();
    const std::string cpu = GetCpuArch();
    const std::string oem = GetOemName();
    JsonPtr body = NewObject();
    AddNumber(body.get(), "type", type);
    AddString(body.get(), "mac", mac);
    AddString(body.get(), "localid", localId);
    AddString(body.get(), "v", version);
    AddString(body.get(), "desc", desc);
    AddString(body.get(), "sys", sys);
    AddString(body.get(), "cpu", cpu);
    AddString(body.get(), "oem", oem);
    AddString(body.get(), "app", appName);
    if (type == 4) {
        AddString(body.get(), "contact", contact);
        AddString(body.get(), "content", content);
    } else if (type == 3) {
        AddString(body.get(), "crashaddress", crashAddress);
        AddString(body.get(), "crash_data", crashData);
    }
    return PostJson(m_baseUrl + "/api/recode", body.get(), m_deadline, failure);
}

// Each flag arrives as 0 or 1 from HandleMsg.
ZtResult Requests::PostBehaviors(const std::string& appName, uint32_t powerOn, uint32_t powerOff, uint32_t login,
                                 uint32_t logout) const {
    if (m_baseUrl.empty()) return ZT_RESULT_FAIL;
    std::string mac, localId;
    MachineIds(mac, localId);
    const std::string version = GetInstalledVersion(appName);
    const std::string sys = GetSysName();
    const std::string cpu = GetCpuArch();
    const std::string oem = GetOemName();
    JsonPtr body = NewObject();
    AddString(body.get(), "mac", mac);
    AddString(body.get(), "localid", localId);
    AddString(body.get(), "v", version);
    AddString(body.get(), "sys", sys);
    AddString(body.get(), "cpu", cpu);
    AddString(body.get(), "oem", oem);
    AddString(body.get(), "app_name", appName);
    AddNumber(body.get(), "power_on", powerOn);
    AddNumber(body.get(), "power_off", powerOff);
    AddNumber(body.get(), "login", login);
    AddNumber(body.get(), "logout", logout);
    return PostJson(m_baseUrl + "/api/behaviors", body.get(), m_deadline);
}

// Declaration order matters: the form is freed before the handle it was made with.
ZtResult Requests::UploadCrashFile(const std::string& path, std::string& storedUrl) const {
    if (m_baseUrl.empty()) return ZT_RESULT_FAIL;
    CurlPtr h(curl_easy_init());
    if (!h) return ZT_RESULT_FAIL;
    MimePtr form(curl_mime_init(h.get()));
    if (!form) return ZT_RESULT_FAIL;
    curl_mimepart* part = curl_mime_addpart(form.get());
    // The form's fields are named "file" and "submit", with the value "Submit" for the second.
    if (!part || curl_mime_name(part, "file") != CURLE_OK) return ZT_RESULT_FAIL;
    // Sent under the file's own name; an unreadable file fails here.
    if (curl_mime_filedata(part, path.c_str()) != CURLE_OK) return ZT_RESULT_FAIL;
    part = curl_mime_addpart(form.get());
    if (!part || curl_mime_name(part, "submit") != CURLE_OK ||
        curl_mime_data(part, "Submit", CURL_ZERO_TERMINATED) != CURLE_OK)
        return ZT_RESULT_FAIL;
    SlistPtr headers;
    AppendHeader(headers, "Expect:");
    std::string answer;
    Progress progress;
    progress.deadline = m_deadline;
    // Uses UploadProgress, so the upload counters are logged while the deadline still applies.
    SetCommonOptions(h.get(), m_baseUrl + "/api/coollapse/upload", kUploadTimeoutMs, progress, UploadProgress,
                     answer);
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h.get(), CURLOPT_MIMEPOST, form.get());
    // A completed transfer still needs "code" 1 in the answer.
    if (Perform(h.get(), answer) != ZT_RESULT_OK) return ZT_RESULT_FAIL;
    return ReadUploadAnswer(answer, storedUrl);
}

// ---------------------------------------------------------------- download

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A private temporary file beside the target: the target is replaced only by
// a complete, successful transfer.
std::string TempPathFor(const std::string& target, int& fd) {
    // mkstemp fills in the six Xs and creates the file exclusively, with access for the owner
    // only. It rewrites its argument, which is why the pattern is copied into a writable buffer.
    // Being beside the target keeps the later rename on the same file system.
    std::string pattern = target + ".partXXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd = mkstemp(buf.data());
    return fd < 0 ? std::string() : std::string(buf.data());
}

// The file being written and how much more it may grow.
struct DownloadSink {
    // `written` only grows by chunks that fit, so `limit - written` never wraps below zero.
    std::FILE* file = nullptr;
    uint64_t written = 0;
    uint64_t limit = 0;
    bool overLimit = false;
    bool writeFailed = false;
};

size_t WriteFileChunk(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    // For example, with a limit of 1000 and 900 already written, a 200-byte chunk is refused,
    // since 200 exceeds the 100 bytes left.
    const uint64_t bytes = static_cast<uint64_t>(size) * count;
    // More than was announced (or than any package may be): stop here rather
    // than fill the disk.
    if (bytes > sink->limit - sink->written) {
        std::fprintf(stderr, "download stopped: more than %llu bytes\n",
                     static_cast<unsigned long long>(sink->limit));
        sink->overLimit = true;
        return 0;
    }
    // fwrite counts whole items of `size` bytes, so it is compared with `count`, not with `bytes`.
    if (std::fwrite(data, size, count, sink->file) != count) {
        sink->writeFailed = true;
        return 0;
    }
    sink->written += bytes;
    return bytes;
}

// Why a transfer that libcurl ended with `rc` failed, as far as the user can
// act on it.
ZtResult DownloadFailure(CURL* h, CURLcode rc, const DownloadSink& sink, const Progress& progress) {
    // Both aborting callbacks leave libcurl with a generic code, so the flags they set are checked
    // first to name the real cause.
    if (sink.overLimit || progress.overLimit) return ZT_VERSION_SIZE_DIFFERS;
    if (sink.writeFailed) return ZT_VERSION_WRITE_FAILED;
    return TransferFailure(h, rc);
}

}  // namespace

ZtResult HttpDownload(const char* url, const char* filePath, uint64_t limit, ZtHttpDownloadFunc func,
                      ZtPointer param) {
    // The manual setup repeats SetCommonOptions without CURLOPT_TIMEOUT_MS and with no deadline; a
    // package transfer may take as long as it keeps receiving data.
    CurlPtr h(curl_easy_init());
    if (!h) return ZT_RESULT_FAIL;
    int fd = -1;
    const std::string temp = TempPathFor(filePath, fd);
    // mkstemp failed; nothing was created.
    if (temp.empty()) return ZT_VERSION_WRITE_FAILED;
    std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "wb"));
    if (!file) {
        // No FILE owns the descriptor yet, so it is closed here and the empty temporary file is
        // removed.
        close(fd);
        unlink(temp.c_str());
        return ZT_VERSION_WRITE_FAILED;
    }
    Progress progress;
    progress.func = func;
    progress.param = param;
    progress.limit = limit;
    DownloadSink sink;
    sink.file = file.get();
    sink.limit = limit;
    curl_easy_setopt(h.get(), CURLOPT_URL, url);
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, Bounded(kConnectTimeoutMs));
    SetTlsOptions(h.get());
    curl_easy_setopt(h.get(), CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // No whole-transfer limit for a package, but a transfer that receives
    // nothing for a while fails.
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, kDownloadStallSeconds);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, WriteFileChunk);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, DownloadProgress);
    curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &progress);
    const CURLcode rc = curl_easy_perform(h.get());
    long status = 0;
    // The status is read whatever the outcome; it is consulted only after a transfer that libcurl
    // reports as complete.
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    // Data reaches the disk before the rename, so the replaced target never holds a partial
    // package. release() hands the FILE to fclose, keeping the deleter from closing it a second
    // time.
    const bool flushed = std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
    const bool closed = std::fclose(file.release()) == 0;
    ZtResult result = ZT_RESULT_OK;
    if (rc != CURLE_OK) {
        ReportFailure(rc);
        result = DownloadFailure(h.get(), rc, sink, progress);
    } else if (status < 200 || status >= 300) {
        std::fprintf(stderr, "download of %s answered with HTTP status %ld\n", url, status);
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "download answered with HTTP status %ld", status);
        result = ZT_VERSION_HTTP_STATUS;
    } else if (!flushed || !closed || std::rename(temp.c_str(), filePath) != 0) {
        result = ZT_VERSION_WRITE_FAILED;
    }
    // The temporary file is removed on every failure path that reaches here.
    if (result != ZT_RESULT_OK) unlink(temp.c_str());
    return result;
}

}  // namespace ztversion

// ------------------------------------------------------------------ manager

namespace {

// Heap records carried through the pump in the message's data pointer; HandleMsg takes ownership
// and frees them.
struct DeviceMsgParam {
    std::string name, sn, type, fw;
    uint32_t count = 0;
};

struct UserMsgParam {
    std::string appName;
};

// HandleMsg sorts messages by range: 1 to 6 are device records and 7 to 10 are user records. A new
// id must fall inside the right range.
enum : uint32_t {
    kMsgDeviceOpen = 1,
    kMsgDeviceClose = 2,
    kMsgDeviceScanCount = 3,
    kMsgDeviceClearRoller = 4,
    kMsgDeviceHistoryCount = 5,
    kMsgDeviceRollerCount = 6,
    kMsgUserOpen = 7,
    kMsgUserClose = 8,
    kMsgUserLogin = 9,
    kMsgUserLogout = 10,
};

// A null C string becomes an empty string.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// Uses malloc because the caller releases these strings with free, through ReleaseVersionList.
char* CopyText(const std::string& s) {
    char* copy = static_cast<char*>(std::malloc(s.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

}  // namespace

// INT64_MAX means no drain deadline while the manager lives. The settings request carries no
// deadline, so it is bounded only by its own time-outs.
ZtVersionMgrImpl::ZtVersionMgrImpl() : m_config{0, 0, 0}, m_drainDeadline(INT64_MAX) {
    curl_global_init(CURL_GLOBAL_ALL);
    try {
        m_baseUrl = ztversion::ServerBaseUrl();
        ztversion::Requests(m_baseUrl).LoadServerConfig(m_config);
    } catch (...) {
        // Creation succeeds whatever became of the request: all switches off.
        m_config = ZtServerConfig{0, 0, 0};
    }
    // The collapse switch alone starts no thread, because crash reports are sent on the caller's
    // thread.
    if (!m_config.device_info_switch && !m_config.report_switch) return;
    if (ZtBase_CreateMsgPump(&m_pump) != ZT_RESULT_OK) {
        m_pump = nullptr;
        return;
    }
    // Once this call succeeds, the thread may call MsgPumpFunc while the constructor is still
    // returning.
    if (ZtBase_OpenThread(&ZtVersionMgrImpl::ThreadFunc, this, &m_thread) != ZT_RESULT_OK) {
        // Without a thread nothing would ever take the records off the queue.
        m_thread = nullptr;
        ZtBase_DestroyMsgPump(m_pump);
        m_pump = nullptr;
    }
}

ZtVersionMgrImpl::~ZtVersionMgrImpl() {
    // What is still queued may be sent for a short while; the report thread
    // drops (and frees) whatever is left after that.
    m_drainDeadline.store(ztversion::NowMs() + ztversion::kDrainTimeoutMs);
    if (m_pump) ZtBase_ExitMsgPump(m_pump);
    if (m_thread) {
        // The pump is destroyed only after the thread has been handed to ZtBase_CloseThread.
        ZtBase_CloseThread(m_thread);
        m_thread = nullptr;
    }
    if (m_pump) {
        ZtBase_DestroyMsgPump(m_pump);
        m_pump = nullptr;
    }
    curl_global_cleanup();
}

ZtResult ZtVersionMgrImpl::GetServerConfig(ZtServerConfig* config) const {
    if (!config) return ZT_RESULT_INVALID_ARG;
    *config = m_config;
    return ZT_RESULT_OK;
}

// Runs on the report thread and returns when the pump stops.
void ZtVersionMgrImpl::ThreadFunc(ZtThread, ZtPointer param) {
    auto* self = static_cast<ZtVersionMgrImpl*>(param);
    ZtBase_RunMsgPump(self->m_pump, &ZtVersionMgrImpl::MsgPumpFunc, self);
}

void ZtVersionMgrImpl::MsgPumpFunc(ZtMsgPump, ZtMsg* msg, ZtPointer param) {
    if (!msg) return;
    // The catch keeps an exception from escaping the pump's thread.
    try {
        static_cast<ZtVersionMgrImpl*>(param)->HandleMsg(*msg);
    } catch (...) {
        // A report that cannot be built is lost like one that cannot be sent.
    }
}

void ZtVersionMgrImpl::HandleMsg(const ZtMsg& msg) {
    // After the drain deadline, records are still taken from each message and freed, but nothing
    // is sent.
    const bool late = ztversion::NowMs() > m_drainDeadline.load();
    // Passing the drain deadline makes every request respect it, through its time-out bound and
    // its progress callback.
    const ztversion::Requests requests(m_baseUrl, &m_drainDeadline);
    if (msg.id >= kMsgDeviceOpen && msg.id <= kMsgDeviceRollerCount) {
        // The unique_ptr frees the record on every path, including the early return.
        std::unique_ptr<DeviceMsgParam> record(static_cast<DeviceMsgParam*>(msg.data));
        if (late || !record) return;
        uint32_t start = 0, close = 0, scan = 0, clean = 0;
        // -1 marks the two counts that this message does not carry; the other fields stay 0.
        int32_t count = -1, pages = -1;
        switch (msg.id) {
            case kMsgDeviceOpen: start = 1; break;
            case kMsgDeviceClose: close = 1; break;
            case kMsgDeviceScanCount: scan = record->count; break;
            case kMsgDeviceClearRoller: clean = 1; break;
            case kMsgDeviceHistoryCount: pages = static_cast<int32_t>(record->count); break;
            case kMsgDeviceRollerCount: count = static_cast<int32_t>(record->count); break;
        }
        requests.PostDeviceStats(record->name, record->sn, record->type, record->fw, start, close, scan, clean,
                                 count, pages);
    } else if (msg.id >= kMsgUserOpen && msg.id <= kMsgUserLogout) {
        std::unique_ptr<UserMsgParam> record(static_cast<UserMsgParam*>(msg.data));
        if (late || !record) return;
        // Exactly one flag is true, chosen by the id.
        requests.PostBehaviors(record->appName, msg.id == kMsgUserOpen, msg.id == kMsgUserClose,
                               msg.id == kMsgUserLogin, msg.id == kMsgUserLogout);
    }
}

ZtResult ZtVersionMgrImpl::PostMsg(uint32_t id, void* record) {
    ZtMsg msg{id, record};
    return ZtBase_PostPumpMessage(m_pump, &msg);
}

ZtResult ZtVersionMgrImpl::PostDeviceMsg(uint32_t id, const char* name, const char* sn, const char* type,
                                         const char* fw, uint32_t count) {
    // A serial number is required and must not be empty; the other texts may be null.
    if (!m_config.device_info_switch || !sn || !*sn || !m_pump) return ZT_RESULT_FAIL;
    auto record = std::make_unique<DeviceMsgParam>();
    record->name = Text(name);
    record->sn = sn;
    record->type = Text(type);
    record->fw = Text(fw);
    record->count = count;
    const ZtResult result = PostMsg(id, record.get());
    if (result == ZT_RESULT_OK) record.release();  // the report thread owns it now
    return result;
}

ZtResult ZtVersionMgrImpl::PostUserMsg(uint32_t id, const char* appName) {
    if (!m_config.report_switch || !m_pump) return ZT_RESULT_FAIL;
    // With the switch off, even a null name yields ZT_RESULT_FAIL rather than INVALID_ARG.
    if (!appName) return ZT_RESULT_INVALID_ARG;
    auto record = std::make_unique<UserMsgParam>();
    record->appName = appName;
    const ZtResult result = PostMsg(id, record.get());
    if (result == ZT_RESULT_OK) record.release();
    return result;
}

ZtResult ZtVersionMgrImpl::PostDeviceOpenInfo(const char* n, const char* s, const char* t, const char* f) {
    return PostDeviceMsg(kMsgDeviceOpen, n, s, t, f, 0);
}
ZtResult ZtVersionMgrImpl::PostDeviceCloseInfo(const char* n, const char* s, const char* t, const char* f) {
    return PostDeviceMsg(kMsgDeviceClose, n, s, t, f, 0);
}
ZtResult ZtVersionMgrImpl::PostDeviceScanCountInfo(const char* n, const char* s, const char* t, const char* f,
                                                   uint32_t c) {
    return PostDeviceMsg(kMsgDeviceScanCount, n, s, t, f, c);
}
ZtResult ZtVersionMgrImpl::PostDeviceClearRollerInfo(const char* n, const char* s, const char* t,
                                                     const char* f) {
    return PostDeviceMsg(kMsgDeviceClearRoller, n, s, t, f, 0);
}
ZtResult ZtVersionMgrImpl::PostDeviceHistroyCountInfo(const char* n, const char* s, const char* t, const char* f,
                                                      uint32_t c) {
    return PostDeviceMsg(kMsgDeviceHistoryCount, n, s, t, f, c);
}
ZtResult ZtVersionMgrImpl::PostDeviceRollerCountInfo(const char* n, const char* s, const char* t, const char* f,
                                                     uint32_t c) {
    return PostDeviceMsg(kMsgDeviceRollerCount, n, s, t, f, c);
}
// Always answers ZT_VERSION_NOT_REPORTED; nothing is queued.
ZtResult ZtVersionMgrImpl::PostDevicePaperJamInfo() { return ZT_VERSION_NOT_REPORTED; }

ZtResult ZtVersionMgrImpl::PostUserOpenInfo(const char* a) { return PostUserMsg(kMsgUserOpen, a); }
ZtResult ZtVersionMgrImpl::PostUserCloseInfo(const char* a) { return PostUserMsg(kMsgUserClose, a); }
ZtResult ZtVersionMgrImpl::PostUserLoginInfo(const char* a) { return PostUserMsg(kMsgUserLogin, a); }
ZtResult ZtVersionMgrImpl::PostUserLogoutInfo(const char* a) { return PostUserMsg(kMsgUserLogout, a); }

ZtResult ZtVersionMgrImpl::PostInstallInfo(const char* appName, const char* desc) {
    if (!appName) return ZT_RESULT_INVALID_ARG;
    if (m_baseUrl.empty()) return ZT_VERSION_NO_SERVER;
    // Sent synchronously, with no deadline; type 1 carries only the shared fields.
    return ztversion::Requests(m_baseUrl).PostAppRecord(1, appName, Text(desc), "", "", "", "");
}

ZtResult ZtVersionMgrImpl::PostUninstallInfo(const char* appName, const char* desc) {
    if (!appName) return ZT_RESULT_INVALID_ARG;
    if (m_baseUrl.empty()) return ZT_VERSION_NO_SERVER;
    // Type 2 is built the same way as an install record.
    return ztversion::Requests(m_baseUrl).PostAppRecord(2, appName, Text(desc), "", "", "", "");
}

ZtResult ZtVersionMgrImpl::PostUserFeedback(const char* appName, const char* desc, const char* content,
                                            const char* contact) {
    if (!appName) return ZT_RESULT_INVALID_ARG;
    if (m_baseUrl.empty()) return ZT_VERSION_NO_SERVER;
    // The form that sent it tells "no answer" (try again later) from
    // "refused", and a certificate or an address that no retry will mend.
    ZtResult failure = ZT_RESULT_OK;
    const ZtResult result = ztversion::Requests(m_baseUrl).PostAppRecord(4, appName, Text(desc), "", "",
                                                                         Text(content), Text(contact), &failure);
    // A `failure` of OK after a failed result means an answer came but refused the record, so FAIL
    // is returned as is. Any other cause of a lost answer becomes UNREACHABLE; for example, a
    // STALLED time-out is reported as UNREACHABLE.
    if (result == ZT_RESULT_OK || failure == ZT_RESULT_OK) return result;
    return failure == ZT_VERSION_UNTRUSTED || failure == ZT_VERSION_NOT_SENT ? failure : ZT_VERSION_UNREACHABLE;
}

ZtResult ZtVersionMgrImpl::PostCrashInfo(const char* appName, const char* desc, const char* crashFilePath,
                                         const char* crashAddress) {
    // The crash file is uploaded first, and the URL the server stores it under is then sent in the
    // record. Without a base URL, the upload fails at once.
    if (!m_config.collapse_switch) return ZT_RESULT_FAIL;
    if (!appName || !crashFilePath) return ZT_RESULT_INVALID_ARG;
    const ztversion::Requests requests(m_baseUrl);
    std::string storedUrl;
    if (requests.UploadCrashFile(crashFilePath, storedUrl) != ZT_RESULT_OK) return ZT_RESULT_FAIL;
    return requests.PostAppRecord(3, appName, Text(desc), storedUrl, Text(crashAddress), "", "");
}

ZtResult ZtVersionMgrImpl::GetVersionList(const char* appName, ZtVersionInfo** list, uint32_t* count) {
    if (!appName || !list || !count) return ZT_RESULT_INVALID_ARG;
    // "Not set up" is not "not reachable": the user can do nothing about it.
    if (m_baseUrl.empty()) return ZT_VERSION_NO_SERVER;
    std::vector<ztversion::VersionEntry> entries;
    // ZT_RESULT_FAIL covers both a transfer that failed and an answer that refused the request.
    if (ztversion::Requests(m_baseUrl).LoadVersionList(appName, entries) != ZT_RESULT_OK) return ZT_RESULT_FAIL;
    // An empty list is an answer: the caller tells "nothing offered" from
    // "no answer".
    if (entries.empty()) return ZT_VERSION_NOT_FOUND;
    {
        std::lock_guard<std::mutex> lock(m_sizesLock);
        // Sizes from earlier lists are dropped; only entries with both a positive size and a URL
        // are kept. The lock guards against HttpDownload reading the map at the same time.
        m_announcedSizes.clear();
        for (const auto& entry : entries)
            if (entry.size > 0 && !entry.url.empty()) m_announcedSizes[entry.url] = entry.size;
    }
    // calloc zeroes the array, so every string pointer starts out null.
    auto* array = static_cast<ZtVersionInfo*>(std::calloc(entries.size(), sizeof(ZtVersionInfo)));
    if (!array) return ZT_RESULT_FAIL;
    const uint32_t n = static_cast<uint32_t>(entries.size());
    try {
        for (uint32_t i = 0; i < n; ++i) {
            array[i].version = CopyText(entries[i].version);
            array[i].desc = CopyText(entries[i].desc);
            array[i].bug = CopyText(entries[i].bug);
            array[i].url = CopyText(entries[i].url);
            array[i].size = entries[i].size;
            array[i].md5 = CopyText(entries[i].md5);
        }
    } catch (...) {
        // calloc left the unfilled pointers null; free(nullptr) is harmless.
        for (uint32_t i = 0; i < n; ++i) {
            std::free(array[i].version);
            std::free(array[i].desc);
            std::free(array[i].bug);
            std::free(array[i].url);
            std::free(array[i].md5);
        }
        std::free(array);
        return ZT_RESULT_FAIL;
    }
    *list = array;
    *count = n;
    return ZT_RESULT_OK;
}

ZtResult ZtVersionMgrImpl::HttpDownload(const char* url, const char* filePath, ZtHttpDownloadFunc func,
                                        ZtPointer param) {
    if (!url || !filePath) return ZT_RESULT_INVALID_ARG;
    // An announced size becomes the limit only if it is no larger than the cap. For example, a cap
    // of 500 MB and an announced size of 120 MB give a limit of 120 MB; if the URL was never
    // announced, the cap applies.
    uint64_t limit = ztversion::DownloadCapBytes();
    bool announcedLimit = false;
    {
        std::lock_guard<std::mutex> lock(m_sizesLock);
        const auto announced = m_announcedSizes.find(url);
        if (announced != m_announcedSizes.end() && announced->second <= limit) {
            limit = announced->second;
            announcedLimit = true;
        }
    }
    const ZtResult result = ztversion::HttpDownload(url, filePath, limit, func, param);
    // Past the installation's cap rather than past an announced size.
    return result == ZT_VERSION_SIZE_DIFFERS && !announcedLimit ? ZT_VERSION_TOO_LARGE : result;
}

ZtResult ZtVersionMgrImpl::GetCurrVersion(const char* appName, char* buffer, uint32_t size) {
    if (!appName || !buffer || size == 0) return ZT_RESULT_INVALID_ARG;
    const std::string version = ztversion::GetInstalledVersion(appName);
    // `size` must include the terminator; for example, "1.2.3" needs a buffer of 6.
    if (static_cast<uint64_t>(size) < version.size() + 1) return ZT_RESULT_FAIL;
    std::memcpy(buffer, version.c_str(), version.size() + 1);
    return ZT_RESULT_OK;
}

ZtResult ZtVersionMgrImpl::ReleaseVersionList(ZtVersionInfo* list, uint32_t count) {
    // Successful lists from GetVersionList are never empty, because an empty list returns
    // NOT_FOUND, so a count of 0 is refused.
    if (!list || count == 0) return ZT_RESULT_INVALID_ARG;
    for (uint32_t i = 0; i < count; ++i) {
        std::free(list[i].version);
        std::free(list[i].desc);
        std::free(list[i].bug);
        std::free(list[i].url);
        std::free(list[i].md5);
    }
    std::free(list);
    return ZT_RESULT_OK;
}
