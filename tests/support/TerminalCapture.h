#ifndef TERMINALCAPTURE_H
#define TERMINALCAPTURE_H

// What a program says where: on the terminal it was started from, and in
// its log files.

#include "ZtBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

namespace kvtest {

// Sends what reaches file descriptors 1 and 2 (printf, std::cerr, Qt's own
// message output, as a terminal would get them) to a file while it lives.
// Qt's messages take their default way out, as in the program, marked
// with their type.
class TerminalCapture
{
public:
    TerminalCapture()
    {
        m_file.open();
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = dup(1);
        m_err = dup(2);
        dup2(m_file.handle(), 1);
        dup2(m_file.handle(), 2);
        m_handler = qInstallMessageHandler(nullptr);
        qSetMessagePattern(QStringLiteral("%{type}: %{message}"));
    }
    ~TerminalCapture() { finish(); }

    // Ends the capture; the lines written meanwhile.
    QStringList finish()
    {
        if (m_out >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            dup2(m_out, 1);
            dup2(m_err, 2);
            close(m_out);
            close(m_err);
            m_out = m_err = -1;
            qInstallMessageHandler(m_handler);
            qSetMessagePattern(QString());
            m_file.seek(0);
            m_lines = QString::fromLocal8Bit(m_file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return m_lines;
    }

private:
    QTemporaryFile m_file;
    int m_out = -1;
    int m_err = -1;
    QtMessageHandler m_handler = nullptr;
    QStringList m_lines;
};

// Every line of the log files in the log folder.
inline QString logText()
{
    char folder[4096] = {0};
    ZtBase_GetLogFilePath(folder, sizeof folder);
    QString text;
    for (const QFileInfo& log : QDir(QString::fromUtf8(folder)).entryInfoList({"*.log"}, QDir::Files)) {
        QFile f(log.filePath());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

} // namespace kvtest

#endif // TERMINALCAPTURE_H
