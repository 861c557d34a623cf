#ifndef EARLIERROWS_H
#define EARLIERROWS_H

// What a row set going may outlive it for a while: a drawing process the
// image-format library made to end is reaped on a thread of the library's
// own, an object let go with deleteLater() goes at the event loop's next
// turn, a page load handed to Qt's global thread pool finishes there (and
// logs). On a loaded machine that while is long. A row that counts the
// program's processes, descriptors, files or log lines first lets all of
// that end, through this one wait, so that it counts only what it made:
//
//     QVERIFY2(kvtest::earlierRowsEnded(&left), qPrintable(left));
//
// Only what is sure to end is waited for, within a bound: what would never
// end (a drawing process an earlier row left running, its document still
// open) is the counting row's own check to find, at once.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <vector>

// A program that links the image-format library can ask it about the
// drawing processes it is still ending.
#if __has_include("ZtImgFmt.h")
#include "ZtImgFmt.h"
#define KVTEST_ASKS_IMGFMT 1
#endif

namespace kvtest {

// What of something an earlier row left is still ending, in a few words
// for a failure message; empty when nothing is.
using StillEnding = std::function<QString()>;

// What the program itself can tell is still ending, now.
inline QStringList stillEnding()
{
    QStringList left;
#ifdef KVTEST_ASKS_IMGFMT
    uint32_t drawing = 0;
    if (ZtImgFmt_GetPdfProcessesEnding(&drawing) != ZT_RESULT_OK)
        left << "the image-format library does not say what it is ending";
    else if (drawing > 0)
        left << QString("%1 drawing process(es) ending").arg(drawing);
#endif
    if (const int jobs = QThreadPool::globalInstance()->activeThreadCount())
        left << QString("%1 job(s) of the global thread pool running").arg(jobs);
    return left;
}

// Waits up to `ms` for what earlier rows left to end: the objects they let
// go deleted, the drawing processes the library made to end reaped, Qt's
// global thread pool idle, and whatever each of `more` asks about. True when
// all has ended; false, with what is left in `left` (may be null), at the
// bound.
inline bool earlierRowsEnded(QString* left = nullptr, const std::vector<StillEnding>& more = {}, int ms = 15000)
{
    QElapsedTimer waited;
    waited.start();
    QStringList still;
    for (;;) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        still = stillEnding();
        for (const StillEnding& ask : more) {
            const QString s = ask();
            if (!s.isEmpty())
                still << s;
        }
        if (still.isEmpty() || waited.elapsed() >= ms)
            break;
        QTest::qWait(10);
    }
    if (left)
        *left = "left by earlier rows, still there after " + QString::number(waited.elapsed()) +
                " ms: " + still.join("; ");
    return still.isEmpty();
}

} // namespace kvtest

#endif // EARLIERROWS_H
