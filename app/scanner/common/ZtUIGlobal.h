#ifndef ZTUIGLOBAL_H
#define ZTUIGLOBAL_H

// Strings at the boundary between Qt and the outside libraries. Both keep no
// state and may be called from any thread.

#include <QString>

#include <string>

// The normal form of a path as the base library gives it
// (ZtBase_StandardiseFileName): one spelling per file, a trailing separator
// kept, idempotent, of any length. A path the library cannot normalise gives
// the empty string, which names no file: callers refuse it, never use it.
QString getStdFileName(const QString& path);

// The UTF-8 bytes of a text, for the outside libraries.
std::string getStdString(const QString& text);

#endif // ZTUIGLOBAL_H
