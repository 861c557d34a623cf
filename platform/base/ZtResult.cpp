/*
 * Maps each result code to a short fixed English text for messages. Any code the switch does not
 * list, including a value outside the enumeration, gets "unknown error". The texts are string
 * literals, so a caller keeps the pointer without freeing it.
 */
#include "ZtBaseInternal.h"

extern "C" ZTBASE_API const char* ZtBase_GetResultText(ZtResult result)
{
    switch (result) {
    case ZT_RESULT_OK: return "ok";
    case ZT_RESULT_FAIL: return "failure";
    case ZT_RESULT_NO_MEMORY: return "out of memory";
    case ZT_RESULT_INVALID_ARG: return "invalid argument";
    case ZT_RESULT_NOT_FOUND: return "not found";
    case ZT_RESULT_BUFFER_TOO_SMALL: return "buffer too small";
    case ZT_RESULT_IO: return "input/output error";
    case ZT_RESULT_UNSUPPORTED: return "not supported";
    case ZT_RESULT_BAD_STATE: return "not allowed now";
    case ZT_RESULT_TOO_LARGE: return "image too large";
    case ZT_RESULT_CORRUPT: return "corrupt data";
    case ZT_RESULT_TIMEOUT: return "timed out";
    case ZT_RESULT_CANCELLED: return "cancelled";
    case ZT_RESULT_ACCESS_DENIED: return "access denied";
    default: return "unknown error";
    }
}
