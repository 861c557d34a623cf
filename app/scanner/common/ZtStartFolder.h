#ifndef ZTSTARTFOLDER_H
#define ZTSTARTFOLDER_H

// Where a file chooser starts: the folder last used for the same command, so
// that a user saving a run of pages keeps finding their folder, else the
// documents folder (never the program's own folder). Remembered in
// "config.ini", section "lastFolder", one key per command ("open", "saveAs",
// "export", "batch").

#include <QString>

// The folder to start in for a command: the remembered one while it still
// exists, else the documents folder. Never empty.
QString startFolder(const char* command);

// Remembers the folder of a chosen path (a folder itself, or the folder of a
// file) for a command. An empty path is ignored.
void rememberFolder(const char* command, const QString& path);

#endif // ZTSTARTFOLDER_H
