/*
 * ZtBase.h - the base library (zurEdIdez.so): images, threads, events, locks,
 * message pumps, paths and folders, INI profiles, logging, crash files,
 * dynamic loading, MD5, UUIDs and atomic saves of files.
 *
 * Conventions that hold for every function below:
 *  - Every function returns a ZtResult: 0 (ZT_RESULT_OK) is success, any other
 *    value is one of the ZT_RESULT_* codes; ZtBase_GetResultText() names it.
 *    Codes are only ever added, never renumbered.
 *  - A function that creates something hands its handle back through its last
 *    argument. Callers preset the handle to null; on failure it stays null.
 *  - Strings are zero-terminated UTF-8. A function that fills a caller's
 *    buffer of `size` bytes always leaves a terminating zero in it; when the
 *    result does not fit it writes an empty string and returns
 *    ZT_RESULT_BUFFER_TOO_SMALL (a path is never silently cut).
 *  - Folder paths written into a caller's buffer end with a separator.
 *  - A null handle or pointer argument is refused with ZT_RESULT_INVALID_ARG
 *    and changes nothing (destroy/close functions accept null and do nothing).
 *  - No C++ exception ever leaves a function of this library.
 *  - Unless a function says otherwise it may be called from any thread; a
 *    single handle is not synchronised unless its function says so (events,
 *    locks and message pumps are made to be shared between threads).
 */
#ifndef ZTBASE_H
#define ZTBASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZTBASE_BUILD)
#define ZTBASE_API __attribute__((visibility("default")))
#else
#define ZTBASE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- results */

typedef uint32_t ZtResult;

#define ZT_RESULT_OK 0u
#define ZT_RESULT_FAIL 1u             /* general failure */
#define ZT_RESULT_NO_MEMORY 2u        /* allocation failed */
#define ZT_RESULT_INVALID_ARG 3u      /* null handle/pointer, bad value */
#define ZT_RESULT_NOT_FOUND 4u        /* file, key, symbol or item missing */
#define ZT_RESULT_BUFFER_TOO_SMALL 5u /* result does not fit the caller's buffer */
#define ZT_RESULT_IO 6u               /* reading or writing a file failed */
#define ZT_RESULT_UNSUPPORTED 7u      /* type, format or feature not handled */
#define ZT_RESULT_BAD_STATE 8u        /* call not allowed now (e.g. a thread closing itself) */
#define ZT_RESULT_TOO_LARGE 9u        /* image past the pixel budget, file past its size cap */
#define ZT_RESULT_CORRUPT 10u         /* malformed or truncated data */
#define ZT_RESULT_TIMEOUT 11u         /* a bounded wait ran out */
#define ZT_RESULT_CANCELLED 12u       /* stopped on request */
#define ZT_RESULT_ACCESS_DENIED 13u   /* refused: a link the user may not follow */

/* Text of a result code for logs ("ok", "invalid argument", ...). Never null;
 * unknown codes give "unknown error". The text is static. */
ZTBASE_API const char* ZtBase_GetResultText(ZtResult result);

/* ------------------------------------------------------------ plain types */

typedef void* ZtPointer;
typedef unsigned char ZtByte;

/* left, top, right, bottom; right and bottom exclusive. */
typedef struct ZtRect {
    int32_t left, top, right, bottom;
} ZtRect;

typedef struct ZtRectF {
    float left, top, right, bottom;
} ZtRectF;

typedef struct ZtPoint {
    int32_t x, y;
} ZtPoint;

/* ----------------------------------------------------------------- images */

typedef struct ZtImageObj* ZtImage;

/* Pixel layouts (ZtImageInfo.type). */
#define ZT_IMAGE_TYPE_KEEP 0u /* as an argument: keep the source's type */
#define ZT_IMAGE_TYPE_BW 1u   /* 1 bit per pixel, most significant bit first, set bit = white */
#define ZT_IMAGE_TYPE_GRAY 2u /* 8-bit grey, 0 = black */
#define ZT_IMAGE_TYPE_RGB 4u  /* 24-bit, bytes R, G, B */
#define ZT_IMAGE_TYPE_RGBA 6u /* 32-bit, bytes R, G, B, A */

/* Row order (ZtImageInfo.origin). */
#define ZT_IMAGE_ORIGIN_BOTTOM 0u /* first row in memory is the bottom row (external buffers only) */
#define ZT_IMAGE_ORIGIN_TOP 1u    /* first row in memory is the top row; every image object uses this */

/* The largest image the library creates: each side at most ZT_IMAGE_MAX_SIDE
 * pixels and at most ZT_IMAGE_MAX_BYTES bytes of pixels. Larger requests fail
 * with ZT_RESULT_TOO_LARGE before anything is allocated. */
#define ZT_IMAGE_MAX_SIDE 65535u
#define ZT_IMAGE_MAX_BYTES (1536ull * 1024ull * 1024ull)

typedef struct ZtImageInfo {
    uint32_t width;
    uint32_t height;
    uint32_t type;      /* ZT_IMAGE_TYPE_* */
    uint32_t widthStep; /* bytes from one row to the next */
    uint32_t origin;    /* ZT_IMAGE_ORIGIN_* */
} ZtImageInfo;

/* Bytes per row the library uses for an image of this width and type: the
 * packed row rounded up to a multiple of 4. 0 for an unknown type. */
ZTBASE_API uint32_t ZtBase_GetImageWidthStep(uint32_t width, uint32_t type);

/* A new image with zero-filled pixels (black for every type; alpha 0).
 * origin must be ZT_IMAGE_ORIGIN_TOP. Resolution starts at 0 x 0 dpi.
 * A width or height of 0, an unknown type or another origin:
 * ZT_RESULT_INVALID_ARG. */
ZTBASE_API ZtResult ZtBase_CreateImage(uint32_t width, uint32_t height, uint32_t type, uint32_t origin,
                                       ZtImage* image);

/* As ZtBase_CreateImage, but nothing is filled, the padding at the end of
 * each row neither: the bytes are whatever the allocator gives, and nothing
 * touches them before the caller does. For a caller that writes every row
 * whole, padding included, before the image is read (or destroys it): a
 * large page is then neither filled twice nor faulted in before its caller
 * chooses how. */
ZTBASE_API ZtResult ZtBase_CreateImageUnfilled(uint32_t width, uint32_t height, uint32_t type, uint32_t origin,
                                               ZtImage* image);

/* A new image holding a copy of the pixels `data` described by `info`
 * (info->widthStep may be any value >= the packed row; info->origin tells the
 * row order of `data`). `region` (null = whole) picks a rectangle of it.
 * `type` converts the pixels (ZT_IMAGE_TYPE_KEEP keeps info->type); `origin`
 * must be ZT_IMAGE_ORIGIN_TOP. The caller keeps ownership of `data`. */
ZTBASE_API ZtResult ZtBase_CreateImageFromData(const void* data, const ZtImageInfo* info, const ZtRect* region,
                                               uint32_t type, uint32_t origin, ZtImage* image);

/* A new image that uses the caller's pixel buffer without copying it. The
 * image never frees `data`: the caller destroys the image first and frees its
 * buffer after. info->origin must be ZT_IMAGE_ORIGIN_TOP. */
ZTBASE_API ZtResult ZtBase_CreateImageWithData(void* data, const ZtImageInfo* info, ZtImage* image);

/* A deep copy, converted to `type` (ZT_IMAGE_TYPE_KEEP keeps the type); the
 * resolution is kept. Conversions: grey = (299 R + 587 G + 114 B) / 1000;
 * to 1 bit a grey value >= 128 is white; alpha is dropped, or 255 when added. */
ZTBASE_API ZtResult ZtBase_CloneImage(ZtImage src, uint32_t type, uint32_t origin, ZtImage* copy);

/* Frees an image (null: nothing). */
ZTBASE_API ZtResult ZtBase_DestroyImage(ZtImage image);

ZTBASE_API ZtResult ZtBase_GetImageInfo(ZtImage image, ZtImageInfo* info);

/* The first (top) row; rows are info.widthStep bytes apart. The image keeps
 * ownership; the pointer is valid until the image is destroyed. */
ZTBASE_API ZtResult ZtBase_GetImageData(ZtImage image, ZtByte** data);

/* Resolution in dots per inch. */
ZTBASE_API ZtResult ZtBase_GetImageDpi(ZtImage image, uint32_t* xDpi, uint32_t* yDpi);
ZTBASE_API ZtResult ZtBase_SetImageDpi(ZtImage image, uint32_t xDpi, uint32_t yDpi);

/* Quarter turns counter-clockwise (Left) and clockwise (Right) from `src`
 * into `dst`, which the caller created with width and height swapped and the
 * source's type; the resolution goes along, its axes swapped (dst's own
 * resolution is replaced). src == dst is refused unless the image is square.
 * Images that share pixels (in place, or one wrapping the other's buffer) are
 * turned correctly. A size or type that does not fit: ZT_RESULT_INVALID_ARG,
 * nothing changed. */
ZTBASE_API ZtResult ZtBase_ImageRotateLeft(ZtImage src, ZtImage dst);
ZTBASE_API ZtResult ZtBase_ImageRotateRight(ZtImage src, ZtImage dst);
/* Half turn; src == dst turns in place, otherwise dst has src's size and type. */
ZTBASE_API ZtResult ZtBase_ImageRotate180(ZtImage src, ZtImage dst);

/* ---------------------------------------------------- threads and friends */

typedef struct ZtThreadObj* ZtThread;
typedef struct ZtEventObj* ZtEvent;
typedef struct ZtLockObj* ZtLock;

typedef void (*ZtThreadFunc)(ZtThread thread, ZtPointer param);

/* Starts func(thread, param) at once on a new thread. *thread is set before
 * the function starts, so the function may read the caller's field. An
 * exception escaping func ends that thread only. Threads started here carry
 * an alternate signal stack, so a stack overflow still reaches the crash hook. */
ZTBASE_API ZtResult ZtBase_OpenThread(ZtThreadFunc func, ZtPointer param, ZtThread* thread);

/* Waits until the thread's function has returned, then frees the handle.
 * Null: nothing. Called from the thread itself: ZT_RESULT_BAD_STATE, the
 * handle stays valid (no deadlock). */
ZTBASE_API ZtResult ZtBase_CloseThread(ZtThread thread);

/* An event. manualReset = 0: a wait consumes the set (auto reset); 1: the
 * event stays set until ZtBase_ResetEvent. initialState = 1 starts it set.
 * A set made while nobody waits stays pending until a wait consumes it. */
ZTBASE_API ZtResult ZtBase_CreateEvent(uint32_t manualReset, uint32_t initialState, ZtEvent* event);
ZTBASE_API ZtResult ZtBase_SetEvent(ZtEvent event);
ZTBASE_API ZtResult ZtBase_ResetEvent(ZtEvent event);
/* Blocks until the event is set. */
ZTBASE_API ZtResult ZtBase_WaitEvent(ZtEvent event);
/* As ZtBase_WaitEvent, but gives up after `milliseconds` with ZT_RESULT_TIMEOUT
 * (0 only looks: consumes a pending set or times out at once). */
ZTBASE_API ZtResult ZtBase_WaitEventTimeout(ZtEvent event, uint32_t milliseconds);
ZTBASE_API ZtResult ZtBase_DestroyEvent(ZtEvent event);

/* A plain mutex: never entered twice by one thread. */
ZTBASE_API ZtResult ZtBase_CreateLock(ZtLock* lock);
ZTBASE_API ZtResult ZtBase_EnterLock(ZtLock lock);
ZTBASE_API ZtResult ZtBase_LeaveLock(ZtLock lock);
ZTBASE_API ZtResult ZtBase_DestroyLock(ZtLock lock);

/* ----------------------------------------------------------- message pumps */

typedef struct ZtMsgPumpObj* ZtMsgPump;

typedef struct ZtMsg {
    uint32_t id;
    ZtPointer data;
} ZtMsg;

typedef void (*ZtMsgPumpFunc)(ZtMsgPump pump, ZtMsg* msg, ZtPointer param);

/* An empty queue of ZtMsg records. */
ZTBASE_API ZtResult ZtBase_CreateMsgPump(ZtMsgPump* pump);

/* Runs on the calling thread: calls func for each posted message, in the
 * order posted, one at a time, never with a null message, until
 * ZtBase_ExitMsgPump. Messages posted before the exit are all delivered
 * before this returns. Only one thread may run a pump (a second concurrent
 * run: ZT_RESULT_BAD_STATE). An exception escaping func is dropped and the
 * pump goes on with the next message. */
ZTBASE_API ZtResult ZtBase_RunMsgPump(ZtMsgPump pump, ZtMsgPumpFunc func, ZtPointer param);

/* Queues a copy of *msg. 0: queued, the handler now owns msg->data.
 * Non-zero (after an exit, or out of memory): not queued, the caller still
 * owns msg->data. */
ZTBASE_API ZtResult ZtBase_PostPumpMessage(ZtMsgPump pump, const ZtMsg* msg);

/* Makes the running pump return once the messages already queued have been
 * delivered; later posts are refused. May be called from any thread, also
 * before the pump runs (then RunMsgPump drains and returns at once). */
ZTBASE_API ZtResult ZtBase_ExitMsgPump(ZtMsgPump pump);

/* Frees the pump after the thread that ran it has been closed. Messages still
 * queued (a pump never run) are dropped without touching their data. */
ZTBASE_API ZtResult ZtBase_DestroyMsgPump(ZtMsgPump pump);

/* ------------------------------------------------------- paths and folders */

/* Per-user folders, created when missing, each ending with a separator:
 *  config:    $XDG_CONFIG_HOME/<process name>/, else ~/.config/<process name>/
 *  documents: the desktop's documents folder (XDG_DOCUMENTS_DIR of
 *             $XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs;
 *             "$HOME/..." or an absolute path; "$HOME" alone means none),
 *             else ~/Documents/   (no process name appended)
 *  log:       $XDG_STATE_HOME/<process name>/log/, else ~/.local/state/<process name>/log/
 * Only absolute XDG_* values count; ~ is $HOME, else the password database's
 * home. Without either there is no such folder: "" and ZT_RESULT_NOT_FOUND
 * (never a shared folder such as /tmp in its place). The config and log
 * folders are made private (0700). The path is written even when the folder
 * cannot be made; the result is then ZT_RESULT_IO. */
ZTBASE_API ZtResult ZtBase_GetConfigPath(char* buf, uint32_t size);
ZTBASE_API ZtResult ZtBase_GetDocumentsPath(char* buf, uint32_t size);
ZTBASE_API ZtResult ZtBase_GetLogFilePath(char* buf, uint32_t size);

/* The running program's file name without its folder (e.g. "KivoraScan"),
 * from the executable's file; it stays the same when the file is replaced on
 * disk while the program runs. */
ZTBASE_API ZtResult ZtBase_GetProcessName(char* buf, uint32_t size);

/* Full path of a loaded module: `module` null names the executable; otherwise
 * any address inside a loaded shared object names that object's file. */
ZTBASE_API ZtResult ZtBase_GetModuleName(ZtPointer module, char* buf, uint32_t size);

/* The read-only installation settings file: $KIVORA_INSTALL_INI when set,
 * else "kivora-install.ini" in the executable's folder. It need not exist. */
ZTBASE_API ZtResult ZtBase_GetInstallIniPath(char* buf, uint32_t size);

/* Parts of a path. GetFilePath: the folder part, ending with a separator
 * ("" when the path has none). GetFileName: the last element. GetFileSuffix:
 * the text after the last dot of the last element, without the dot ("" when
 * none). */
ZTBASE_API ZtResult ZtBase_GetFilePath(const char* file, char* buf, uint32_t size);
ZTBASE_API ZtResult ZtBase_GetFileName(const char* file, char* buf, uint32_t size);
ZTBASE_API ZtResult ZtBase_GetFileSuffix(const char* file, char* buf, uint32_t size);

/* The one normal form of a path, so that different spellings of one file
 * compare equal as strings: made absolute against the current folder,
 * separators "\\" turned into "/", repeated separators folded, "." elements
 * dropped and ".." elements resolved textually (symbolic links are not
 * followed, so the result does not depend on the file existing). A trailing
 * separator is kept. The empty path normalises to the empty string.
 * Deterministic and idempotent. A result that does not fit `size` gives "" and
 * ZT_RESULT_BUFFER_TOO_SMALL. */
ZTBASE_API ZtResult ZtBase_StandardiseFileName(const char* src, char* dst, uint32_t size);

/* Creates a new, empty, private (0600) file in the temporary folder
 * ($TMPDIR, else /tmp) whose name ends in "." + suffix, and writes its path.
 * The name is unpredictable and the file exists when this returns. A null or
 * empty suffix gives a name without one; a suffix holding "/":
 * ZT_RESULT_INVALID_ARG. A path that would not fit `size` creates nothing. */
ZTBASE_API ZtResult ZtBase_GetTmpFileName(const char* suffix, char* buf, uint32_t size);

/* A new random UUID as 36 lower-case characters (8-4-4-4-12). */
ZTBASE_API ZtResult ZtBase_GetUuid(char* buf, uint32_t size);

/* Creates a folder with its missing parents (mode 0777 less the umask); 0
 * when it exists afterwards. On failure errno holds why (ENOTDIR where a
 * part of the path is something other than a folder). */
ZTBASE_API ZtResult ZtBase_CreateDir(const char* path);
/* Removes a folder and everything in it (links are removed, never followed).
 * Missing: ZT_RESULT_NOT_FOUND; not a folder: ZT_RESULT_INVALID_ARG. */
ZTBASE_API ZtResult ZtBase_DeleteDir(const char* path);
/* Removes a file (or a link, not what it points to). Missing: ZT_RESULT_NOT_FOUND. */
ZTBASE_API ZtResult ZtBase_DeleteFile(const char* path);

/* Opens an existing regular file for reading, never blocking on a special
 * file: the path is judged before it is opened and the opened file again, so
 * a FIFO, device node, socket or folder is never read (nor, for a device,
 * opened). `*fd` receives a close-on-exec descriptor in blocking mode that the
 * caller closes; `*size` (may be null) the file's size at opening.
 * maxSize 0 means no cap; a larger file: ZT_RESULT_TOO_LARGE.
 * Missing: ZT_RESULT_NOT_FOUND; not a regular file: ZT_RESULT_UNSUPPORTED;
 * otherwise unreadable: ZT_RESULT_IO. On failure *fd is -1. */
ZTBASE_API ZtResult ZtBase_OpenRegularFile(const char* path, uint64_t maxSize, int* fd, uint64_t* size);

/* ------------------------------------------------------------ saved files */

typedef struct ZtSaveFileObj* ZtSaveFile;

/* Starts saving `path` atomically: the data go into a new temporary file
 * beside the file the path names, which ZtBase_CommitSaveFile renames over
 * it, so a crash or a full disk leaves the old file or the new one.
 * What the target was stays: an existing file keeps its permission bits (and
 * its group where the process may set it); a new one gets 0666 less the
 * umask. A symbolic link is written through: the file it names is replaced
 * in its own folder and the link still names it (a dangling link: the file
 * appears where it points). A link is followed only where the kernel would
 * follow it with its protection of shared folders on: in a folder that is
 * world-writable and sticky (/tmp), only a link owned by the effective user
 * or by the folder's owner; any other is refused with
 * ZT_RESULT_ACCESS_DENIED and nothing is created. A file with several hard
 * links is replaced under the name saved only.
 * Any name the file system takes can be saved: the temporary name keeps
 * within the folder's limit (a long name is shortened in it). A name the
 * file system refuses (longer than its limit): ZT_RESULT_INVALID_ARG and
 * nothing is created.
 * Missing folder: ZT_RESULT_NOT_FOUND; otherwise not writable: ZT_RESULT_IO.
 * The handle is closed with ZtBase_CloseSaveFile; one thread at a time. */
ZTBASE_API ZtResult ZtBase_OpenSaveFile(const char* path, ZtSaveFile* file);
/* The temporary file's descriptor, open for reading and writing; the handle
 * owns it (never close it). ZT_RESULT_BAD_STATE after the commit. */
ZTBASE_API ZtResult ZtBase_GetSaveFileDescriptor(ZtSaveFile file, int* fd);
/* The temporary file's path, for a writer that opens it by name. A writer
 * may also replace that file by name; the commit takes the regular file the
 * name holds then. Its name leaves 16 bytes below the folder's limit, so a
 * writer may make a file of its own beside it named after it with a suffix
 * of up to 16 bytes. */
ZTBASE_API ZtResult ZtBase_GetSaveFileTempPath(ZtSaveFile file, char* buf, uint32_t size);
/* Completes the save: the kept mode and group are set, the data flushed to
 * the disk, the file renamed over the target and the folder flushed. Any
 * failure: ZT_RESULT_IO and the target is as it was (or, when only the
 * folder could not be flushed, already replaced). Once only:
 * ZT_RESULT_BAD_STATE after. */
ZTBASE_API ZtResult ZtBase_CommitSaveFile(ZtSaveFile file);
/* Frees the handle; an uncommitted temporary file is removed. */
ZTBASE_API ZtResult ZtBase_CloseSaveFile(ZtSaveFile file);

/* ------------------------------------------------------------ INI profiles */

/* INI files: "[section]" lines, "key=value" lines, ';' or '#' comment lines;
 * text is UTF-8, surrounding blanks of section names, keys and values are
 * ignored (in the file and in the names a caller passes, by reads and writes
 * alike: " sec" names "[sec]"), numbers are written and read in the C locale. Every write rewrites the file through
 * a temporary file in the same folder and a rename, so a crash leaves the old
 * file or the new one. A missing file, section or key yields the default
 * (with ZT_RESULT_OK). Section and key names compare without regard to ASCII
 * case; the first match counts.
 * Writes keep every other line as it was (comments, other sections and keys),
 * keep the mode of an existing file (a new file is 0600), never create the
 * file's folder (missing: ZT_RESULT_IO) and never replace a file that could
 * not be read. A value holding a line break, a section holding "]" or a key
 * holding "=" (or an empty or null name, or a null value) is refused with
 * ZT_RESULT_INVALID_ARG, so no write can add lines of its own. */
ZTBASE_API ZtResult ZtBase_GetProfileString(const char* file, const char* section, const char* key,
                                            const char* def, char* buf, uint32_t size);
/* A value that is not a number (optionally signed decimal) yields the default. */
ZTBASE_API ZtResult ZtBase_GetProfileInt(const char* file, const char* section, const char* key, int32_t def,
                                         int32_t* value);
ZTBASE_API ZtResult ZtBase_SetProfileString(const char* file, const char* section, const char* key,
                                            const char* value);
ZTBASE_API ZtResult ZtBase_SetProfileInt(const char* file, const char* section, const char* key, int32_t value);

/* ----------------------------------------------------------------- logging */

#define ZT_LOG_LEVEL_ERROR 2
#define ZT_LOG_LEVEL_WARNING 4
#define ZT_LOG_LEVEL_INFO 8
/* Detail for diagnosis (values, paths): written only while the environment
 * variable KIVORA_LOG_DEBUG is set to a non-empty value other than "0" when
 * the first line is logged. */
#define ZT_LOG_LEVEL_DEBUG 16

/* Appends one time-stamped line (printf format) to today's log file
 * "<process name>_<yyyymmdd>.log" (mode 0600) in the log folder:
 * "yyyy-mm-dd hh:mm:ss.mmm [LEVEL] [thread id] text"; line breaks in the text
 * become blanks, and what a terminal or viewer showing the log would act on
 * (control characters but the tab, ESC and the sequences it starts, DEL,
 * bidirectional formatting characters, line and paragraph separators), the
 * characters it would show as nothing (zero-width characters, U+200B-U+200D
 * and U+2060, and the byte order mark U+FEFF) and
 * bytes that are not UTF-8 are written as \xNN, one for each byte, and a
 * backslash as \\, so that text from outside (a child process's messages, a
 * package script's words) is logged as it was said and no text reads as a
 * byte it does not hold. Thread-safe. Does nothing (ZT_RESULT_OK) while
 * logging is disabled. */
ZTBASE_API ZtResult ZtBase_WriteInfo(int32_t level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/* As ZtBase_WriteInfo, for the zero-terminated `prefix` followed by `size`
 * bytes of `text`, which may hold any byte: a NUL in the text is written as
 * \x00, not taken as its end. */
ZTBASE_API ZtResult ZtBase_WriteInfoText(int32_t level, const char* prefix, const char* text, size_t size);
/* Stop / resume logging: while disabled no log file is written or created.
 * DisableInfo returns after a write in progress has finished. */
ZTBASE_API ZtResult ZtBase_DisableInfo(void);
ZTBASE_API ZtResult ZtBase_EnableInfo(void);

/* ------------------------------------------------------------------- crash */

/* Called on the crashing thread with the faulting address. */
typedef void (*ZtCrashFunc)(ZtPointer crashAddress, ZtPointer param);

/* Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that call
 * func(address, param) once, then let the signal take its default course.
 * func null unregisters (the earlier handlers return); a second call replaces
 * func and param. The handlers run on an alternate signal stack on the
 * registering thread and on threads started by ZtBase_OpenThread. The address
 * is null for a signal that was sent rather than caused by a fault (abort).
 * A second thread crashing meanwhile waits (up to 10 s) for the first report. */
ZTBASE_API ZtResult ZtBase_RegisterCrashFunc(ZtCrashFunc func, ZtPointer param);

/* Writes a crash file to `path`: the signal, the faulting address, a
 * backtrace of the calling thread and the program's name and build; no
 * process memory. Uses async-signal-safe calls only. 0 = written.
 * Outside a crash the signal is 0 ("none"). The file is created 0600 and a
 * link at `path` is not followed. Text lines: "crash report", "program:",
 * "path:", "build:", "pid:", "time:" (seconds since 1970), "signal: N (NAME)",
 * "address: 0x<16 hex digits>", "backtrace:" and one line per frame, "end". */
ZTBASE_API ZtResult ZtBase_MakeCrashFile(const char* path);

/* ------------------------------------------------------- dynamic libraries */

typedef struct ZtDllObj* ZtDll;

/* Loads a shared library by path (all symbols bound now, kept local).
 * No such file: ZT_RESULT_NOT_FOUND; a file that does not load:
 * ZT_RESULT_FAIL (the loader's reason goes to the log). */
ZTBASE_API ZtResult ZtBase_CreateDll(const char* path, ZtDll* dll);
/* Looks an exported function up; *func null and ZT_RESULT_NOT_FOUND when absent. */
ZTBASE_API ZtResult ZtBase_GetDllProcAddress(ZtDll dll, const char* name, ZtPointer* func);
ZTBASE_API ZtResult ZtBase_DestroyDll(ZtDll dll);

/* --------------------------------------------------------------------- MD5 */

/* MD5 (RFC 1321) of `size` bytes into a 16-byte digest (data may be null
 * when size is 0). */
ZTBASE_API ZtResult ZtBase_MakeMd5(const void* data, uint64_t size, ZtByte digest[16]);
/* MD5 of a whole regular file, read in pieces (opened as
 * ZtBase_OpenRegularFile does, with its results). */
ZTBASE_API ZtResult ZtBase_MakeFileMd5(const char* path, ZtByte digest[16]);

#ifdef __cplusplus
}
#endif

#endif /* ZTBASE_H */
