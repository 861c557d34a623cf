#ifndef BENCHEXPORTWORKER_H
#define BENCHEXPORTWORKER_H

// The application's export worker writing files into one PDF, as the export
// dialog runs it, timed from its start to its final message.

#include "BenchClock.h"
#include "Dialog_ExportImageFile.h"
#include "ZtImgFmt.h"
#include "ZtPrompt.h"

#include <QEventLoop>
#include <QStringList>

#include <string>

namespace bench {

struct ExportRun {
    double wall = 0;
    double cpu = 0;   // the whole process: the worker's threads and the GUI thread
    QString message;  // the final message, as the user would read it
};

// Writes `inputs` into <dir>/<name>.pdf at JPEG quality `quality`. The GUI
// thread sleeps in its event loop until the final message, as the
// application's does; polling it would add CPU time of our own.
inline ExportRun runExportWorker(const QStringList& inputs, const std::string& dir, const std::string& name,
                                 int quality)
{
    QEventLoop loop;
    bool done = false;
    ExportRun run;
    ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
        done = true;
        loop.quit();
        run.message = r.text;
        ZtPrompt::Answer a;
        a.button = QMessageBox::Ok;
        return a;
    });
    auto writePage = [](ZtImage image, const ZtImgFmtSaveInfo* info, bool, const char* file) {
        return int(ZtImgFmt_SaveImage(image, 0, info, file));
    };
    const double t0 = now(), c0 = processCpu();
    {
        Dialog_ExportImageFile worker(QString::fromStdString(dir) + "/", QString::fromStdString(name), ".pdf", true,
                                      quality, 1, 1, 80, false, inputs, writePage);
        if (!done)
            loop.exec();
    }
    run.wall = now() - t0;
    run.cpu = processCpu() - c0;
    ZtPrompt::setAnswerer({});
    return run;
}

} // namespace bench

#endif // BENCHEXPORTWORKER_H
