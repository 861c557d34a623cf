/* One more entry point of the base library's log, beside ZtBase_WriteInfo
 * (ZtBase.h): text of a given length, which may hold any byte. */
#ifndef ZTLOGTEXT_H
#define ZTLOGTEXT_H

#include "ZtBase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As ZtBase_WriteInfo, for the zero-terminated `prefix` followed by `size`
 * bytes of `text`: a NUL in the text is written as \x00, not taken as its
 * end. In every entry a backslash is written as \\, so that no text reads as
 * a byte it does not hold (the text "\x1b" as an ESC). */
ZTBASE_API ZtResult ZtBase_WriteInfoText(int32_t level, const char* prefix, const char* text, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZTLOGTEXT_H */
