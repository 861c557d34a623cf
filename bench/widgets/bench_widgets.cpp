// Measures the two image widgets on a large batch of real pages:
//  - the page list: time from adding N A4 300-dpi JPEG pages until every
//    thumbnail is shown, beside the same reduced decoding (libjpeg-turbo at
//    the scale the list uses, 1/8 for a 120-pixel cell) done in this process
//    on one thread: reading each file and decoding it, nothing else. A
//    process per file would mostly measure process start-up. Wall and CPU
//    time on both sides, taking turns a hundred pages at a time, and
//    ours/reference as a ratio (lower is better);
//    the longest single event (hit test + synchronous repaint) while the list
//    is scrolled and zoomed;
//  - the image view: time to take a 600-dpi A4 page, and the longest event
//    while it is zoomed step by step, panned and fitted;
//  - the peak resident memory of the process.
//
// Usage: bench_widgets [pages] [folder]   (defaults: 1000 pages, a temporary
// folder). Runs on any Qt platform; QT_QPA_PLATFORM=offscreen needs no display.

#include "BenchClock.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <sys/resource.h>
#include <csetjmp>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// An A4 page at `dpi` with text-like lines, a heading and colour patches, so
// that JPEG coding and decoding do realistic work.
QImage makePage(int dpi, int seed)
{
    const int w = 2480 * dpi / 300, h = 3508 * dpi / 300;
    QImage page(w, h, QImage::Format_RGB888);
    page.fill(QColor(252, 251, 247));
    QPainter p(&page);
    const double unit = dpi / 300.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 40, 60));
    p.drawRect(QRectF(200 * unit, 200 * unit, 1400 * unit, 90 * unit));
    uint32_t state = 2166136261u ^ static_cast<uint32_t>(seed);
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    p.setBrush(QColor(60, 60, 60));
    for (double y = 420 * unit; y < h - 300 * unit; y += 52 * unit) {
        double x = 200 * unit;
        const double end = w - 200 * unit - (next() % 600) * unit;
        while (x < end) {
            const double word = (40 + next() % 160) * unit;
            p.drawRect(QRectF(x, y, std::min(word, end - x), 26 * unit));
            x += word + 18 * unit;
        }
    }
    const QColor patches[] = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(40, 70, 200), QColor(230, 190, 30)};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(patches[(i + seed) % 4]);
        p.drawEllipse(QRectF((300 + i * 500) * unit, h - 260 * unit, 180 * unit, 180 * unit));
    }
    p.setPen(QColor(0, 0, 0));
    QFont font("DejaVu Sans");
    font.setPixelSize(int(120 * unit));
    p.setFont(font);
    p.drawText(QRectF(w - 900 * unit, 180 * unit, 700 * unit, 140 * unit), Qt::AlignRight,
               QString("Page %1").arg(seed + 1));
    return page;
}

double peakMemoryMb()
{
    rusage usage;
    std::memset(&usage, 0, sizeof(usage));
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

using bench::processCpu;
using bench::threadCpu;

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// The reference: one file read and decoded at 1/denom, on this thread.
bool decodeReduced(const QByteArray& bytes, unsigned denom, std::vector<unsigned char>& rows)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_start_decompress(&cinfo);
    rows.resize(size_t(cinfo.output_width) * 3 * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rows.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Sends an event and returns how long its handling took (handlers repaint
// synchronously, so this includes the paint).
double timedSend(QWidget* w, QEvent* e)
{
    QElapsedTimer t;
    t.start();
    QApplication::sendEvent(w, e);
    return t.nsecsElapsed() / 1e6;
}

// Repaints reach the screen (and cost anything) only once the window is
// exposed.
void waitExposed(QApplication& app, QWidget* w)
{
    QElapsedTimer t;
    t.start();
    while ((!w->windowHandle() || !w->windowHandle()->isExposed()) && t.elapsed() < 5000)
        app.processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// Counts the thumbnails the loader stored (its signal, queued to this thread).
class ThumbProbe : public QObject
{
public:
    explicit ThumbProbe(ZtImgThumb* list)
    {
        connect(list, static_cast<void (ZtImgThumb::*)()>(&ZtImgThumb::updateItem), this, [this]() { ++m_stored; },
                Qt::QueuedConnection);
    }
    int stored() const { return m_stored; }

private:
    int m_stored = 0;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    QDir().mkpath(folder);

    // ---------------------------------------------------------- the pages
    std::printf("Preparing %d A4 300-dpi JPEG pages in %s ...\n", pages, qPrintable(folder));
    const int distinct = std::min(pages, 8);
    QList<QByteArray> encoded;
    for (int i = 0; i < distinct; ++i) {
        const QString path = folder + QString("/seed%1.jpg").arg(i);
        makePage(300, i).save(path, "JPEG", 85);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        encoded << f.readAll();
        f.close();
        QFile::remove(path);
    }
    QStringList files;
    for (int i = 0; i < pages; ++i) {
        const QString path = folder + QString("/page%1.jpg").arg(i, 4, 10, QChar('0'));
        QFile f(path);
        if (!f.exists()) {
            f.open(QIODevice::WriteOnly);
            f.write(encoded[i % distinct]);
        }
        files << path;
    }
    qint64 totalBytes = 0;
    for (const QByteArray& b : encoded)
        totalBytes += b.size();
    std::printf("  average file size %.0f KB\n", totalBytes / double(distinct) / 1024.0);

    // ---------------------------------------------------------- reference
    // The largest reduction whose longer side still covers the 120-pixel
    // cell, as the list's loader chooses it.
    unsigned denom = 1;
    for (unsigned d : {8u, 4u, 2u}) {
        if ((3508 + d - 1) / d >= 120) {
            denom = d;
            break;
        }
    }
    // The machine's speed drifts by a tenth or more over a few seconds, so
    // the two sides take turns on slices of the files: the reference decodes
    // a slice, then the same slice is added to the list (which ends with
    // every page), and each side's times are summed over the turns.
    ZtImgThumb list;
    list.resize(180, 900);
    list.setType(ZtImgThumb::ThumbType_Vertical);
    list.setItemTextHeight(0);
    list.setScrollSize(16);
    list.setMinScrollSliderSize(20);
    const QImage placeholder(":images/image_rsc/scroll/defItemImage.png");
    list.setDefItemImage(&placeholder);
    list.show();
    waitExposed(app, &list);
    ThumbProbe probe(&list);

    const int slice = 100;
    double refWall = 0, refCpu = 0;
    double thumbSeconds = 0, thumbCpu = 0, guiCpu = 0, addMs = 0;
    std::vector<unsigned char> rows;
    for (int first = 0; first < pages; first += slice) {
        const QStringList part = files.mid(first, slice);
        {
            const double cpu0 = processCpu();
            QElapsedTimer t;
            t.start();
            for (const QString& name : part) {
                QFile f(name);
                f.open(QIODevice::ReadOnly);
                decodeReduced(f.readAll(), denom, rows);
            }
            refWall += t.nsecsElapsed() / 1e9;
            refCpu += processCpu() - cpu0;
        }
        QElapsedTimer total;
        const double listCpu0 = processCpu();
        const double guiCpu0 = threadCpu();
        total.start();
        list.addItems(part);
        addMs += total.nsecsElapsed() / 1e6;
        // Sleeps until the next event: processEvents with a time limit returns
        // as soon as nothing is pending, and calling it again and again would
        // burn a core that the list's own work gets charged for. A timer wakes
        // the loop now and then, in case the list stalls.
        QTimer wake;
        wake.start(100);
        while (probe.stored() < first + part.size()) {
            app.processEvents(QEventLoop::WaitForMoreEvents);
            if (total.elapsed() > 30 * 60 * 1000)
                break;
        }
        wake.stop();
        thumbSeconds += total.nsecsElapsed() / 1e9;
        thumbCpu += processCpu() - listCpu0;
        guiCpu += threadCpu() - guiCpu0;
    }

    // scrolling with the wheel over the whole list and back, then zooming
    double worstScroll = 0, worstZoom = 0;
    const QPoint inside(60, 300);
    for (int i = 0; i < pages / 2 + 20; ++i) {
        QWheelEvent wheel(QPointF(inside), QPointF(list.mapToGlobal(inside)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        worstScroll = std::max(worstScroll, timedSend(&list, &wheel));
    }
    for (int i = 0; i < 8; ++i) {
        QElapsedTimer t;
        t.start();
        if (i < 4)
            list.zoomIn();
        else
            list.zoomOut();
        worstZoom = std::max(worstZoom, t.nsecsElapsed() / 1e6);
    }
    // hovering repaints on every move
    double worstMove = 0;
    for (int y = 0; y < 900; y += 7) {
        QMouseEvent move(QEvent::MouseMove, QPoint(60, y), list.mapToGlobal(QPoint(60, y)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        worstMove = std::max(worstMove, timedSend(&list, &move));
    }

    // ---------------------------------------------------------- the view
    ZtImgView view;
    view.resize(1000, 800);
    view.enableScroll(true);
    view.setScrollSize(16);
    view.setMinScrollSliderSize(20);
    view.show();
    waitExposed(app, &view);
    const QImage big = makePage(600, 3);
    ZtImage page = nullptr;
    ZtImageInfo info = {};
    ZtBase_CreateImage(big.width(), big.height(), 4, 1, &page);
    ZtBase_GetImageInfo(page, &info);
    ZtByte* data = nullptr;
    ZtBase_GetImageData(page, &data);
    for (int y = 0; y < big.height(); ++y)
        std::memcpy(data + size_t(y) * info.widthStep, big.constScanLine(y), size_t(big.width()) * 3);
    // Taking the page, as the GUI thread pays for it (its own CPU time beside
    // the wall time): addImage copies a page its caller keeps, beside Qt's
    // deep copy of the same pixels; takeImage shows a page handed over (as
    // the window does with a page it decoded or edited). Their reduced
    // copies are made on the pool afterwards: the time until they are in is
    // printed apart.
    auto drain = [&app] {
        QThreadPool::globalInstance()->waitForDone();
        app.processEvents();
    };
    QElapsedTimer addTimer;
    double cpu0 = threadCpu();
    addTimer.start();
    view.addImage(page);
    const double viewAddMs = addTimer.nsecsElapsed() / 1e6;
    const double viewAddCpu = (threadCpu() - cpu0) * 1e3;
    drain();
    const double viewAddCopiesMs = addTimer.nsecsElapsed() / 1e6;

    const QImage wrapped(data, big.width(), big.height(), int(info.widthStep), QImage::Format_RGB888);
    cpu0 = threadCpu();
    addTimer.restart();
    QImage qtCopy = wrapped.copy();
    const double qtCopyMs = addTimer.nsecsElapsed() / 1e6;
    const double qtCopyCpu = (threadCpu() - cpu0) * 1e3;
    qtCopy = QImage();

    ZtImage handed = nullptr;
    ZtBase_CloneImage(page, 0, 1, &handed);
    cpu0 = threadCpu();
    addTimer.restart();
    view.takeImage(handed);
    const double viewTakeMs = addTimer.nsecsElapsed() / 1e6;
    const double viewTakeCpu = (threadCpu() - cpu0) * 1e3;
    drain();
    const double viewTakeCopiesMs = addTimer.nsecsElapsed() / 1e6;
    ZtBase_DestroyImage(page);

    double worstViewZoom = 0, worstPan = 0, worstFit = 0;
    const QPoint centre(500, 400);
    for (int i = 0; i < 40; ++i) { // in to 20 times, then out again
        QWheelEvent wheel(QPointF(centre), QPointF(view.mapToGlobal(centre)), QPoint(),
                          QPoint(0, i < 20 ? 120 : -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        worstViewZoom = std::max(worstViewZoom, timedSend(&view, &wheel));
    }
    view.realSize();
    QMouseEvent press(QEvent::MouseButtonPress, centre, view.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    for (int i = 0; i < 200; ++i) {
        const QPoint p(500 + (i % 50) * 6, 400 + (i / 50) * 5);
        QMouseEvent move(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        worstPan = std::max(worstPan, timedSend(&view, &move));
    }
    QMouseEvent release(QEvent::MouseButtonRelease, centre, view.mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        (i % 2) ? view.fitWndWidth() : view.fitWndSize();
        worstFit = std::max(worstFit, t.nsecsElapsed() / 1e6);
    }

    // ---------------------------------------------------------- report
    std::printf("\nPage list, %d pages (added %d at a time, taking turns with the reference)\n", pages, slice);
    std::printf("  adding the items (all slices):       %8.1f ms\n", addMs);
    std::printf("  until every thumbnail is shown:      %8.2f s  (%.1f pages/s)\n", thumbSeconds,
                pages / thumbSeconds);
    std::printf("    CPU time:                          %8.2f s  (GUI thread %.2f s)\n", thumbCpu, guiCpu);
    std::printf("  reference: libjpeg-turbo 1/%u decode, one thread, same files:\n", denom);
    std::printf("                                       %8.2f s  (%.1f pages/s), CPU %.2f s\n", refWall,
                pages / refWall, refCpu);
    std::printf("  ours/reference: wall %.2f, CPU %.2f   (target: wall at most 1.0, CPU at most 1.3)\n", thumbSeconds / refWall,
                thumbCpu / refCpu);
    std::printf("  longest wheel scroll (with paint):   %8.2f ms\n", worstScroll);
    std::printf("  longest zoom step (with paint):      %8.2f ms\n", worstZoom);
    std::printf("  longest hover move (with paint):     %8.2f ms\n", worstMove);
    std::printf("\nImage view, A4 600-dpi page (%d x %d)\n", big.width(), big.height());
    std::printf("  addImage (a copy), GUI thread:       %8.1f ms, CPU %.1f ms; reduced copies in after %.1f ms\n",
                viewAddMs, viewAddCpu, viewAddCopiesMs);
    std::printf("    reference: QImage::copy of the same pixels %.1f ms, CPU %.1f ms; ours/reference: wall %.2f, "
                "CPU %.2f\n",
                qtCopyMs, qtCopyCpu, viewAddMs / qtCopyMs, viewAddCpu / qtCopyCpu);
    std::printf("  takeImage (handed over), GUI thread: %8.1f ms, CPU %.1f ms; reduced copies in after %.1f ms\n",
                viewTakeMs, viewTakeCpu, viewTakeCopiesMs);
    std::printf("    (target: at most about 50 ms on the GUI thread)\n");
    std::printf("  longest wheel zoom (with paint):     %8.2f ms\n", worstViewZoom);
    std::printf("  longest pan move (with paint):       %8.2f ms\n", worstPan);
    std::printf("  longest fit (with paint):            %8.2f ms\n", worstFit);
    std::printf("\nPeak resident memory:                  %8.1f MB\n", peakMemoryMb());
    return 0;
}
