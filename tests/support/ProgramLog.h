#ifndef PROGRAMLOG_H
#define PROGRAMLOG_H

// The program's log files (the base library's log folder) as written so far.

#include "ZtBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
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

// The program's log files as they stand now, so that a row reads only what
// was written after it (each file from where it ended; files that came
// since, whole): lines of earlier rows are not taken for its own.
class LogMark
{
public:
    LogMark() : m_folder(folder())
    {
        for (const QString& name : m_folder.entryList({"*.log"}, QDir::Files))
            m_sizes.insert(name, QFileInfo(m_folder.filePath(name)).size());
    }
    QString since() const
    {
        QString text;
        for (const QString& name : m_folder.entryList({"*.log"}, QDir::Files)) {
            QFile f(m_folder.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            f.seek(m_sizes.value(name, 0));
            text += QString::fromUtf8(f.readAll());
        }
        return text;
    }

private:
    static QDir folder()
    {
        char path[4096] = {0};
        if (ZtBase_GetLogFilePath(path, sizeof(path)) != 0)
            return QDir();
        return QDir(QString::fromUtf8(path));
    }
    QDir m_folder;
    QMap<QString, qint64> m_sizes;
};

} // namespace kvtest

#endif // PROGRAMLOG_H
