/* Prints the result and path of each per-user folder, one line each:
 * "<result> <path>" for config, documents and log. */
#include <stdio.h>

#include "ZtBase.h"

int main(void)
{
    ZtResult (*const fns[])(char*, uint32_t) = {ZtBase_GetConfigPath, ZtBase_GetDocumentsPath, ZtBase_GetLogFilePath};
    for (unsigned i = 0; i < sizeof fns / sizeof fns[0]; ++i) {
        char buf[4096] = "unset";
        const ZtResult r = fns[i](buf, sizeof buf);
        printf("%d %s\n", (int)r, buf);
    }
    return 0;
}
