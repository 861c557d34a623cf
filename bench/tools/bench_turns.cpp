// Turning a page of A4 at 600 dpi (4960 x 7016 pixels) as the view's turn
// commands do, for each page type (1-bit, grey, colour and colour with
// alpha):
//  - the base library's quarter turn beside QImage::transformed doing the
//    same turn of the same pixels in this process (ours / Qt as ratios of
//    wall and of CPU time: the library shares a large page's turn out over
//    a few cores, Qt turns on one);
//  - the quarter turn of the image view as the GUI thread pays for it (the
//    command and its repaint; the pixels are turned on a pool thread), which
//    is how long the window stalls for the user, beside Qt's turn of the same
//    pixels; then how long until the turned pixels are there (getImage) and
//    until the view's reduced copies are done.
// CPU time is printed beside wall time: the process's for the library and
// Qt, the GUI thread's own for the view. Usage: bench_turns [rounds]
// (default 5).
#include "BenchClock.h"
#include "ZtImgView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThreadPool>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

struct Timing {
    double wallMs = 1e300;
    double cpuMs = 1e300;
};

// The best of `rounds` runs, CPU seconds read from `cpu` (the process's
// unless told otherwise); `settle` runs untimed after each.
Timing best(int rounds, const std::function<void()>& work, double (*cpu)() = bench::processCpu,
            const std::function<void()>& settle = nullptr)
{
    Timing t;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer wall;
        const double cpu0 = cpu();
        wall.start();
        work();
        t.wallMs = std::min(t.wallMs, wall.nsecsElapsed() / 1e6);
        t.cpuMs = std::min(t.cpuMs, (cpu() - cpu0) * 1e3);
        if (settle)
            settle();
    }
    return t;
}

// Lets the pool threads finish and their results reach the view.
void drain()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

QImage::Format qtFormat(uint32_t type)
{
    switch (type) {
    case ZT_IMAGE_TYPE_BW:
        return QImage::Format_Mono;
    case ZT_IMAGE_TYPE_GRAY:
        return QImage::Format_Grayscale8;
    case ZT_IMAGE_TYPE_RGBA:
        return QImage::Format_RGBA8888;
    default:
        return QImage::Format_RGB888;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const uint32_t width = 4960, height = 7016;

    ZtImgView view;
    view.resize(900, 700);
    view.show();
    app.processEvents();

    std::printf("Quarter turn of an A4 600-dpi page (%u x %u), best of %d\n", width, height, rounds);
    std::printf("%-8s %10s %10s %10s %10s %6s %6s | %10s %10s %6s | %10s %10s\n", "type", "ours wall", "ours cpu",
                "Qt wall", "Qt cpu", "wall", "cpu", "view GUI", "GUI cpu", "GUI/Qt", "pixels in", "copies in");
    for (uint32_t type : {ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_RGBA}) {
        ZtImage page = nullptr;
        ZtBase_CreateImage(width, height, type, ZT_IMAGE_ORIGIN_TOP, &page);
        ZtImageInfo info{};
        ZtBase_GetImageInfo(page, &info);
        ZtByte* data = nullptr;
        ZtBase_GetImageData(page, &data);
        for (size_t i = 0; i < size_t(info.widthStep) * info.height; ++i)
            data[i] = static_cast<ZtByte>((i * 2654435761u) >> 24);
        ZtBase_SetImageDpi(page, 600, 600);

        // Both sides make a new image for the turned page, as each does in use.
        const Timing ours = best(rounds, [&] {
            ZtImage turned = nullptr;
            ZtBase_CreateImage(height, width, type, ZT_IMAGE_ORIGIN_TOP, &turned);
            ZtBase_ImageRotateRight(page, turned);
            ZtBase_DestroyImage(turned);
        });

        QImage source(data, int(width), int(height), int(info.widthStep), qtFormat(type));
        if (type == ZT_IMAGE_TYPE_BW)
            source.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        QImage qtTurned;
        const Timing qt = best(rounds, [&] { qtTurned = source.transformed(QTransform().rotate(90)); });
        qtTurned = QImage();

        view.addImage(page);
        drain();
        // The GUI thread's share: the command and its repaint.
        const Timing inView = best(
            rounds, [&] { view.rotateRight(); }, bench::threadCpu, drain);
        // From the command until the turned pixels are there, and until the
        // view's reduced copies have arrived.
        double pixelsMs = 1e300, copiesMs = 1e300;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer wall;
            wall.start();
            view.rotateRight();
            ZtImage held = nullptr;
            view.getImage(&held);
            pixelsMs = std::min(pixelsMs, wall.nsecsElapsed() / 1e6);
            drain();
            copiesMs = std::min(copiesMs, wall.nsecsElapsed() / 1e6);
        }

        const char* name = type == ZT_IMAGE_TYPE_BW     ? "1-bit"
                           : type == ZT_IMAGE_TYPE_GRAY ? "grey"
                           : type == ZT_IMAGE_TYPE_RGB  ? "colour"
                                                        : "RGBA";
        std::printf("%-8s %7.1f ms %7.1f ms %7.1f ms %7.1f ms %6.2f %6.2f | %7.1f ms %7.1f ms %6.2f | %7.1f ms %7.1f ms\n",
                    name, ours.wallMs, ours.cpuMs, qt.wallMs, qt.cpuMs, ours.wallMs / qt.wallMs, ours.cpuMs / qt.cpuMs,
                    inView.wallMs,
                    inView.cpuMs, inView.wallMs / qt.wallMs, pixelsMs, copiesMs);
        ZtBase_DestroyImage(page);
        view.clearImage();
        drain();
    }
    std::printf("(target: the view's GUI share at most about 100 ms for a colour page)\n");
    return 0;
}
