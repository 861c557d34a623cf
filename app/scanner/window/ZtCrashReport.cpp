/*
 * Writes a crash file in the temporary folder, sends it through the version library when one is
 * given, and deletes it, taking each base-library step from a Steps table.
 */
#include "ZtCrashReport.h"

#include "VersionDll.h"

#include <cinttypes>
#include <cstdio>

void ZtCrashReport::formatAddress(const void* address, char* buf, std::size_t size)
{
    if (!buf || size == 0)
        return;
    // Pads to sixteen lowercase digits: address 0x7f00 becomes "0x0000000000007f00".
    std::snprintf(buf, size, "0x%016" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
}

ZtCrashReport::Outcome ZtCrashReport::report(VersionDll* dll, const void* address, const Steps& steps)
{
    char path[256] = {0};
    // An empty name counts as a failure even when the call reported success.
    if (steps.tmpFileName("dmp", path, sizeof(path)) != ZT_RESULT_OK || path[0] == '\0')
        return NoFile;

    if (steps.makeCrashFile(path) != ZT_RESULT_OK) {
        // The temporary file exists already; a failed dump must not leave it behind.
        steps.deleteFile(path);
        return NoDump;
    }

    char addressText[64] = {0};
    formatAddress(address, addressText, sizeof(addressText));
    if (dll)
        dll->PostCrashInfo("Scanner", "crash", path, addressText);

    steps.deleteFile(path);
    return Sent;
}

ZtCrashReport::Outcome ZtCrashReport::report(VersionDll* dll, const void* address)
{
    return report(dll, address, Steps());
}
