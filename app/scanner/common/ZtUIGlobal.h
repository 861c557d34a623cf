#ifndef ZTUIGLOBAL_H
#define ZTUIGLOBAL_H

// Strings at the boundary between Qt and the outside libraries. Both keep no
// state and may be called from any thread.

#include "ZtBase.h"

#include <QString>

#include <string>

// The normal form of a path as the base library gives it
// (ZtBase_StandardiseFileName): one spelling per file, a trailing separator
// kept, idempotent, of any length. A path the library cannot normalise gives
// the empty string, which names no file: callers refuse it, never use it.
QString getStdFileName(const QString& path);

// The UTF-8 bytes of a text, for the outside libraries.
std::string getStdString(const QString& text);

// Why a file could not be written or read, for the user and the log: the
// system's text of `error` (the errno the failing call left) when `result`
// is a file-system failure and the error is known, else the library's text
// of `result`.
QString failureCause(ZtResult result, int error);

#endif // ZTUIGLOBAL_H
