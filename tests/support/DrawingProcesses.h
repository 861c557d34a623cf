#ifndef DRAWINGPROCESSES_H
#define DRAWINGPROCESSES_H

// PDF pages are drawn in processes of the image-format library's own
// (rudUzUruRaz-pdf), children of the program. Tests of loads that stop being
// wanted draw a page that is slow to draw, and look for the processes that
// draw it among this process's living children.

#include "EarlierRows.h"
#include "PdfBuilder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>

#include <string>
#include <unistd.h>
#include <vector>

namespace kvtest {

// A document whose first page is slow to draw at any size (the whole page
// filled a million times over: more drawing than any road's CPU-time limit
// allows, in a few kilobytes), followed by `quickPages` plain ones.
inline QByteArray slowPdf(int quickPages = 0)
{
    QByteArray busy;
    for (int i = 0; i < 1000000; ++i)
        busy += "0 0 200 200 re f\n";
    const QByteArray zlib = qCompress(busy, 9).mid(4); // (without Qt's length)
    std::string kids = "3 0 R";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "", // (the page tree, below)
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        kvpdf::stream("/Filter /FlateDecode", std::string(zlib.constData(), size_t(zlib.size()))),
    };
    for (int i = 0; i < quickPages; ++i) {
        const int page = int(objects.size()) + 1;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                          std::to_string(page + 1) + " 0 R >>");
        objects.push_back(kvpdf::stream("", "0 0 0 rg 0 0 100 200 re f"));
        kids += " " + std::to_string(page) + " 0 R";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(1 + quickPages) + " >>";
    const std::string pdf = kvpdf::pdfOf(objects);
    return QByteArray(pdf.data(), int(pdf.size()));
}

// This process's children that run the drawing program and have not ended.
inline QStringList drawingProcesses()
{
    QStringList drawers;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list("/proc/self/task/" + task + "/children");
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QString& pid : QString::fromLatin1(list.readAll()).split(' ', Qt::SkipEmptyParts)) {
            // (An ended process not yet waited for has no program.)
            if (QFileInfo("/proc/" + pid + "/exe").symLinkTarget().endsWith("/rudUzUruRaz-pdf"))
                drawers << pid;
        }
    }
    return drawers;
}

// The fields of process `pid`'s stat file after its name in parentheses,
// from its state on (empty when it is gone).
inline QList<QByteArray> statFields(const QString& pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// The CPU seconds process `pid` has spent (0 when it is gone).
inline double cpuSecondsOf(const QString& pid)
{
    // utime and stime are the 12th and 13th fields, in clock ticks.
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// A drawing process is busy drawing (it has spent a good part of a second),
// not only starting or reading its document.
inline bool drawingBusily()
{
    for (const QString& pid : drawingProcesses())
        if (cpuSecondsOf(pid) >= 0.3)
            return true;
    return false;
}

// The drawing processes left, as "pid (state, CPU seconds)", for the message
// of a check that found some.
inline QString drawingProcessesDescribed()
{
    QStringList described;
    for (const QString& pid : drawingProcesses()) {
        const QList<QByteArray> fields = statFields(pid);
        const QByteArray state = fields.isEmpty() ? QByteArray("?") : fields[0];
        described << QString("%1 (%2, %3 s)").arg(pid, QString::fromLatin1(state)).arg(cpuSecondsOf(pid), 0, 'f', 2);
    }
    return "drawing processes left: " + described.join(", ");
}

// Before a row looks at drawing processes: those earlier rows made to end
// are gone (earlierRowsEnded), and none is left running. False, with what
// is left in `left`.
inline bool noDrawingLeft(QString* left)
{
    if (!earlierRowsEnded(left))
        return false;
    if (drawingProcesses().isEmpty())
        return true;
    *left = "left running by earlier rows: " + drawingProcessesDescribed();
    return false;
}

// Whether process `pid` is made to end: gone, ended, exiting, or with a
// kill waiting for it to run. (On a loaded machine a killed process may
// wait a while for a core before it can die, and the library reaps it on a
// thread of its own later still.)
inline bool beingEnded(const QString& pid)
{
    QFile status("/proc/" + pid + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return true;
    constexpr qulonglong kKill = 1ull << (9 - 1); // (SIGKILL's bit in the masks)
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("State:") && (line.contains("zombie") || line.contains("dead")))
            return true;
        if ((line.startsWith("SigPnd:") || line.startsWith("ShdPnd:")) &&
            (line.mid(7).trimmed().toULongLong(nullptr, 16) & kKill))
            return true;
    }
    // The 9th field holds the kernel's flags (PF_EXITING: 0x4).
    const QList<QByteArray> fields = statFields(pid);
    return fields.size() <= 6 || (fields[6].toULongLong() & 0x4);
}

// Waits up to `ms` for every drawing process to be made to end (the
// product's promise: they are ended at once), then, within
// earlierRowsEnded()'s bound, for them all to be gone and reaped. Each
// process is looked at for itself: one already gone does not stand for
// another still drawing.
inline bool drawingEndsWithin(int ms)
{
    const bool ended = QTest::qWaitFor(
        [] {
            for (const QString& pid : drawingProcesses())
                if (!beingEnded(pid))
                    return false;
            return true;
        },
        ms);
    return ended && QTest::qWaitFor([] { return drawingProcesses().isEmpty(); }, 15000) && earlierRowsEnded() &&
           drawingProcesses().isEmpty();
}

} // namespace kvtest

#endif // DRAWINGPROCESSES_H
