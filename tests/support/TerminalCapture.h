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
// with their type. A test that expects silence checks capturing() first:
// a capture that could not start has nothing to give.
class TerminalCapture
{
public:
    TerminalCapture()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = dup(1);
        m_err = dup(2);
        m_capturing = m_file.open() && m_out >= 0 && m_err >= 0 && dup2(m_file.handle(), 1) >= 0 &&
                      dup2(m_file.handle(), 2) >= 0;
        m_handler = qInstallMessageHandler(nullptr);
        qSetMessagePattern(QStringLiteral("%{type}: %{message}"));
    }
    ~TerminalCapture() { finish(); }

    // Whether descriptors 1 and 2 were sent to the capture.
    bool capturing() const { return m_capturing; }

    // Ends the capture; the lines written meanwhile.
    QStringList finish()
    {
        if (!m_finished) {
            m_finished = true;
            std::fflush(stdout);
            std::fflush(stderr);
            restore(m_out, 1);
            restore(m_err, 2);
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
    bool m_capturing = false;
    bool m_finished = false;
    QtMessageHandler m_handler = nullptr;
    QStringList m_lines;

    static void restore(int saved, int fd)
    {
        if (saved >= 0) {
            dup2(saved, fd);
            close(saved);
        }
    }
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
