// Turning a page of A4 at 600 dpi (4960 x 7016 pixels) as the view's turn
// commands do, for each page type:
//  - the base library's quarter turn beside QImage::transformed doing the
//    same turn of the same pixels in this process (ours / Qt as a ratio);
//  - the whole quarter turn of the image view (turn, the copies it paints
//    from, the repaint), which is how long the window stalls for the user.
// CPU time is printed beside wall time. Usage: bench_turns [rounds] (default 5).
#include "ZtImgView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTransform>

#include <ctime>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

struct Timing {
    double wallMs = 1e300;
    double cpuMs = 1e300;
};

double cpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The best of `rounds` runs.
Timing best(int rounds, const std::function<void()>& work)
{
    Timing t;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer wall;
        const double cpu0 = cpuNow();
        wall.start();
        work();
        t.wallMs = std::min(t.wallMs, wall.nsecsElapsed() / 1e6);
        t.cpuMs = std::min(t.cpuMs, cpuNow() - cpu0);
    }
    return t;
}

QImage::Format qtFormat(uint32_t type)
{
    switch (type) {
    case ZT_IMAGE_TYPE_BW:
        return QImage::Format_Mono;
    case ZT_IMAGE_TYPE_GRAY:
        return QImage::Format_Grayscale8;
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
    std::printf("%-12s %12s %12s %12s %12s %8s %14s %14s\n", "type", "ours wall", "ours cpu", "Qt wall", "Qt cpu",
                "ratio", "view wall", "view cpu");
    for (uint32_t type : {ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB}) {
        ZtImage page = nullptr;
        ZtBase_CreateImage(width, height, type, ZT_IMAGE_ORIGIN_TOP, &page);
        ZtImageInfo info{};
        ZtBase_GetImageInfo(page, &info);
        ZtByte* data = nullptr;
        ZtBase_GetImageData(page, &data);
        for (size_t i = 0; i < size_t(info.widthStep) * info.height; ++i)
            data[i] = static_cast<ZtByte>((i * 2654435761u) >> 24);
        ZtBase_SetImageDpi(page, 600, 600);

        ZtImage turned = nullptr;
        ZtBase_CreateImage(height, width, type, ZT_IMAGE_ORIGIN_TOP, &turned);
        const Timing ours = best(rounds, [&] { ZtBase_ImageRotateRight(page, turned); });

        QImage source(data, int(width), int(height), int(info.widthStep), qtFormat(type));
        if (type == ZT_IMAGE_TYPE_BW)
            source.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        QImage qtTurned;
        const Timing qt = best(rounds, [&] { qtTurned = source.transformed(QTransform().rotate(90)); });

        view.addImage(page);
        app.processEvents();
        const Timing inView = best(rounds, [&] { view.rotateRight(); });

        const char* name = type == ZT_IMAGE_TYPE_BW ? "1-bit" : type == ZT_IMAGE_TYPE_GRAY ? "grey" : "colour";
        std::printf("%-12s %9.1f ms %9.1f ms %9.1f ms %9.1f ms %8.2f %11.1f ms %11.1f ms\n", name, ours.wallMs,
                    ours.cpuMs, qt.wallMs, qt.cpuMs, ours.wallMs / qt.wallMs, inView.wallMs, inView.cpuMs);
        ZtBase_DestroyImage(turned);
        ZtBase_DestroyImage(page);
    }
    return 0;
}
