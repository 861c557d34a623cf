#ifndef ZTUIGLOBAL_H
#define ZTUIGLOBAL_H

// Strings at the boundary between Qt and the outside libraries. Both keep no
// state and may be called from any thread.

#include "ZtBase.h"

#include <QString>

#include <cstddef>
#include <string>

// The normal form of a path as the base library gives it
// (ZtBase_StandardiseFileName): one spelling per file, a trailing separator
// kept, idempotent, of any length. A path the library cannot normalise gives
// the empty string, which names no file: callers refuse it, never use it.
QString getStdFileName(const QString& path);

// The UTF-8 bytes of a text, for the outside libraries.
std::string getStdString(const QString& text);

// Why a file could not be written or read, for the user, in the language of
// the installed catalogue: the text of `error` (the errno the failing call
// left) when `result` is a file-system failure and the error is known, else
// the text of `result`. Every cause a message may carry is turned into text
// here, so none reaches the user in the system's or the library's English.
QString failureCause(ZtResult result, int error);
// The same cause for the program log: the system's own text beside the
// number (strerror and errno, then the result), or the library's text of
// `result` beside it.
std::string failureCauseForLog(ZtResult result, int error);
// The user's text of a system error (an errno value) and of a result of the
// outside libraries; an unknown one is told by its number.
QString systemErrorText(int error);
QString resultText(ZtResult result);

// A row of a table of texts by code (the source texts of a catalogue, marked
// with QT_TRANSLATE_NOOP), and the text of `code` in such a table: the first
// row's with that code, null when no row has it.
struct ZtCodeText {
    long long code;
    const char* text;
};
template <std::size_t N>
const char* textOfCode(const ZtCodeText (&table)[N], long long code)
{
    for (const ZtCodeText& row : table)
        if (row.code == code)
            return row.text;
    return nullptr;
}

#endif // ZTUIGLOBAL_H
