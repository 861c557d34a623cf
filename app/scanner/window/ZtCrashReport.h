#ifndef ZTCRASHREPORT_H
#define ZTCRASHREPORT_H

// What the application does when it crashes: write a crash file (signal,
// address, backtrace; no process memory), send it through the version
// service and delete it. Runs on whatever thread crashed.

#include "ZtBase.h"

#include <cstddef>

class VersionDll;

class ZtCrashReport
{
public:
    // The base-library calls the report is made of; tests replace them to
    // make each step fail.
    struct Steps {
        ZtResult (*tmpFileName)(const char* suffix, char* buf, uint32_t size) = ZtBase_GetTmpFileName;
        ZtResult (*makeCrashFile)(const char* path) = ZtBase_MakeCrashFile;
        ZtResult (*deleteFile)(const char* path) = ZtBase_DeleteFile;
    };

    // How far a report got.
    enum Outcome {
        NoFile = 0,   // no temporary file could be made
        NoDump = 1,   // the crash file could not be written; nothing sent
        Sent = 2,     // the file was handed to the version service (whatever it answered)
    };

    // The crash address as text: "0x" and sixteen hexadecimal digits.
    // Writes at most `size` bytes including the terminating zero.
    static void formatAddress(const void* address, char* buf, std::size_t size);

    // Writes, sends and deletes one crash file. `dll` may be null or unbound:
    // the file is then written and deleted without being sent.
    static Outcome report(VersionDll* dll, const void* address, const Steps& steps);
    static Outcome report(VersionDll* dll, const void* address);
};

#endif // ZTCRASHREPORT_H
