#ifndef PROGRAMLOG_H
#define PROGRAMLOG_H

// The program's log files (the base library's log folder) as written so far.

#include "ZtBase.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace kvtest {

inline QString programLog()
{
    char path[4096] = {0};
    if (ZtBase_GetLogFilePath(path, sizeof(path)) != 0)
        return QString();
    QString text;
    const QDir folder(QString::fromUtf8(path));
    for (const QString& name : folder.entryList({"*.log"}, QDir::Files)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

} // namespace kvtest

#endif // PROGRAMLOG_H
