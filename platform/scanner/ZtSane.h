/*
 * ZtSane.h - the scanner driver (libzuveraz-edizov.so).
 *
 * A SANE backend under the prefix sane_kvsane_ with three extensions: an
 * initialisation that registers an event callback, a device request call
 * (I/O control) and a status-to-text call. Pages never come through
 * sane_kvsane_read: every finished page is handed to the event callback, on
 * the driver's own thread, followed by the finished event of the scan.
 *
 * This build is the virtual scanner: it simulates sheet-fed document
 * scanners (see README.md beside this header for its script file, named by
 * the environment variable KVSANE_SCRIPT).
 *
 * Conventions:
 *  - SANE types and constants come from <sane/sane.h>.
 *  - Strings are zero-terminated UTF-8.
 *  - Every entry point checks its arguments and state and answers with a
 *    status; a null, unknown or closed handle is refused with
 *    SANE_STATUS_INVAL. No C++ exception ever leaves this library.
 *  - Memory handed to the callback (records, texts, pixels) is valid only
 *    while the callback runs. Option descriptors stay valid until the handle
 *    is closed.
 *  - The callback is never called while the driver holds a lock of its own,
 *    so it may call back into the driver (for example sane_kvsane_cancel).
 */
#ifndef ZTSANE_H
#define ZTSANE_H

#include <sane/sane.h>
#include <stdint.h>

#if defined(ZTSANE_BUILD)
#define ZTSANE_API __attribute__((visibility("default")))
#else
#define ZTSANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ----------------------------------------------------------------- events */

/* Event codes passed to the callback. */
enum ScanEvent {
    SCAN_EVENT_DEVICE_ARRIVED = 4, /* data: ScanDeviceRecord*                          */
    SCAN_EVENT_DEVICE_REMOVED = 5, /* data: ScanDeviceRecord*                          */
    SCAN_EVENT_ERROR = 7,          /* data: message text                               */
    SCAN_EVENT_WORKING = 8,        /* data: message text (once at the start of a scan) */
    SCAN_EVENT_IMAGE = 10,         /* data: ScanImageRecord*                           */
    SCAN_EVENT_FINISHED = 11       /* data: message text; *len = final status          */
};

/* int callback(device handle or null, event, data, len, param). For events
 * 4, 5, 7, 8 and 10 *len is the size of the data in bytes; for event 11 it
 * is the final status of the scan (0 = normal end). The return value is not
 * used. `param` is the pointer given to sane_kvsane_init_ex. */
typedef int (*ScanEventCallback)(SANE_Handle device, int event, void* data, unsigned int* len, void* param);

#pragma pack(push, 1)

/* A device that arrived or left (36 bytes). */
typedef struct ScanDeviceRecord {
    const char* name;   /* 0-7: the name for sane_kvsane_open */
    const char* vendor; /* 8-15 */
    const char* model;  /* 16-23 */
    const char* type;   /* 24-31: "sheetfed scanner" */
    int32_t opened;     /* 32-35: 1 = the driver can open the device (arrival only) */
} ScanDeviceRecord;

/* One page (44 bytes). */
typedef struct ScanImageRecord {
    SANE_Parameters params; /* 0-23: format, last_frame, bytes_per_line, pixels_per_line, lines, depth */
    uint8_t status;         /* 24: low 4 bits: 0 normal, 2 double feed, 3 paper jam;
                                   bit 4 (0x10) set for the back side of a sheet */
    uint8_t reserved[3];    /* 25-27: 0 */
    uint32_t sheet;         /* 28-31: number of the sheet in this scan, from 1 */
    uint32_t side;          /* 32-35: 0 front, 1 back */
    unsigned char* data;    /* 36-43: top row first, `lines` rows of bytes_per_line bytes */
} ScanImageRecord;

/* One information line of the About record (24 bytes). */
typedef struct ScanAboutEntry {
    char* name;  /* null ends the list */
    char* value;
    char* link;  /* null: plain text */
} ScanAboutEntry;

/* The buffer filled by SCAN_IO_GET_ABOUT. Every pointer points into the
 * caller's buffer. */
typedef struct ScanAboutRecord {
    char* title;            /* 0-7 */
    char* version;          /* 8-15 */
    char* copyright;        /* 16-23 */
    uint8_t reserved[12];   /* 24-35 */
    ScanAboutEntry entries[]; /* 36 on */
} ScanAboutRecord;

#pragma pack(pop)

/* Name of the About entry that carries the roller count. */
#define SCAN_ABOUT_ROLLER_NAME "滚轴计数"

/* ----------------------------------------------------- device requests */

/* Codes of sane_kvsane_io_control(handle, code, data, len). */
enum ScanIoCode {
    SCAN_IO_START_SINGLE = 0x0C0DE111,       /* data null, len null: scan exactly one sheet */
    SCAN_IO_GET_ABOUT = 0x0C0DE112,          /* size query, then a ScanAboutRecord */
    SCAN_IO_RESTORE_DEFAULTS = 0x0C0DE113,   /* data null, len null: every option to its default */
    SCAN_IO_GET_DEFAULT_VALUE = 0x0C0DE114,  /* *len = option number; data: a word, or a text buffer */
    SCAN_IO_CLEAR_ROLLER_COUNT = 0x0C0DE115, /* data null: the roller count becomes 0 */
    SCAN_IO_GET_SERIAL = 0x0C0DE11B,         /* size query, then the serial number text */
    SCAN_IO_GET_FIRMWARE = 0x0C0DE11C,       /* size query, then the firmware version text */
    SCAN_IO_SET_CUSTOM_GAMMA = 0x0C0DE129,   /* data: the 808-byte tone-curve block; *len 808 or 0 */
    SCAN_IO_GET_LOG_PATH = 0x0C0DE12F        /* data: 260-byte buffer; *len 0 device log, 1 driver log */
};

/* Size-query protocol (ABOUT, SERIAL, FIRMWARE): a call with data null or
 * *len smaller than needed answers SANE_STATUS_NO_MEM and sets *len to the
 * size needed; a call with a buffer of at least that size fills it and
 * answers SANE_STATUS_GOOD. */

/* Size of the log-path buffer of SCAN_IO_GET_LOG_PATH. */
#define SCAN_LOG_PATH_SIZE 260

/* The custom tone-curve block of SCAN_IO_SET_CUSTOM_GAMMA (808 bytes). */
#pragma pack(push, 1)
typedef struct ScanUserGamma {
    uint32_t reserved;       /* 0 */
    uint8_t pt_count[4];     /* key points per list, each 0..4: master/grey, red, green, blue */
    uint8_t keypoint[4][8];  /* four lists of four (x, y) byte pairs */
    uint8_t table[768];      /* grey: 0..255; colour: red 0..255, green 256..511, blue 512..767 */
} ScanUserGamma;
#pragma pack(pop)

#define SCAN_USER_GAMMA_SIZE 808

/* ----------------------------------------------------------------- status */

/* Answer of a start request: the device was asleep and is waking up. */
#define SCAN_STATUS_SLEEPING 0xDE03

/* -------------------------------------------------------- entry points */

/* The standard backend calls. sane_kvsane_init starts the driver without a
 * callback (devices are then found with sane_kvsane_get_devices; pages still
 * only go to a callback, so a scan without one delivers nothing). */
ZTSANE_API SANE_Status sane_kvsane_init(SANE_Int* version_code, SANE_Auth_Callback authorize);
ZTSANE_API void sane_kvsane_exit(void);
ZTSANE_API SANE_Status sane_kvsane_get_devices(const SANE_Device*** device_list, SANE_Bool local_only);
ZTSANE_API SANE_Status sane_kvsane_open(SANE_String_Const devicename, SANE_Handle* handle);
ZTSANE_API void sane_kvsane_close(SANE_Handle handle);
ZTSANE_API const SANE_Option_Descriptor* sane_kvsane_get_option_descriptor(SANE_Handle handle, SANE_Int option);
ZTSANE_API SANE_Status sane_kvsane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                  void* value, SANE_Int* info);
ZTSANE_API SANE_Status sane_kvsane_get_parameters(SANE_Handle handle, SANE_Parameters* params);
ZTSANE_API SANE_Status sane_kvsane_start(SANE_Handle handle);
/* Always SANE_STATUS_UNSUPPORTED: pages go to the callback. */
ZTSANE_API SANE_Status sane_kvsane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                                        SANE_Int* length);
ZTSANE_API void sane_kvsane_cancel(SANE_Handle handle);
ZTSANE_API SANE_Status sane_kvsane_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking);
ZTSANE_API SANE_Status sane_kvsane_get_select_fd(SANE_Handle handle, SANE_Int* fd);

/* The extensions. init_ex starts the driver and registers the callback;
 * devices present or arriving later are announced with event 4 on the
 * driver's thread. A second init without exit answers
 * SANE_STATUS_DEVICE_BUSY. */
ZTSANE_API SANE_Status sane_kvsane_init_ex(SANE_Int* version_code, ScanEventCallback callback, void* param);
ZTSANE_API SANE_Status sane_kvsane_io_control(SANE_Handle handle, int code, void* data, unsigned int* len);
/* A static UTF-8 text for a status; never null. */
ZTSANE_API const char* sane_kvsane_err_desc(SANE_Status status);

#ifdef __cplusplus
}
#endif

#endif /* ZTSANE_H */
