#ifndef ZTCFGFILE_H
#define ZTCFGFILE_H

// The application's remembered choices in "config.ini" in the per-user
// configuration folder. Every call reads or writes the file anew (nothing is
// cached), through the base library's profile functions: a value written is
// seen by the next read at once. Section and key names are plain ASCII.
//
// A string literal must reach the text overloads, not the bool ones (a
// pointer converts to bool silently): hence the const char* overloads.

#include <QString>

// Text: the stored value, or def when the file, section or key is missing or
// the stored value is longer than 511 bytes.
QString getCfgValue(const char* section, const char* key, const QString& def);
QString getCfgValue(const char* section, const char* key, const char* def);
// Integer: the stored number, or def when missing or not a number.
int getCfgValue(const char* section, const char* key, int def);
// Boolean: stored as 0 or 1; any non-zero number reads as true.
bool getCfgValue(const char* section, const char* key, bool def);

// Writes create the configuration folder when missing. Each returns whether
// the value is stored; a value that could not be written is logged, and a
// caller for whom it matters (a password) tells the user.
bool saveCfgValue(const char* section, const char* key, const QString& value);
bool saveCfgValue(const char* section, const char* key, const char* value);
bool saveCfgValue(const char* section, const char* key, int value);
bool saveCfgValue(const char* section, const char* key, bool value);

#endif // ZTCFGFILE_H
