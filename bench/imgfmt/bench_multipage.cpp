// Multi-page export benchmark: one file of N pages (a TIFF, a GIF, an OFD) into
// one PDF through the application's export worker, timed against the same
// job done the fastest way in this process: one reader that reads every page
// once, in order, into the same PDF writer on one thread.
//
// Opening a multi-page file parses all of it, so an export that opened the
// file again for each page would cost the square of the page count; read
// through one reader it costs as much as the reference, give or take the
// threads the worker reads ahead on. Pages are small (a few hundred pixels),
// so the figures show what the walk over the pages costs, not the coding.
//
// Both sides read the same input file and write one PDF of N pages; the
// figures are wall and CPU seconds and the ratio ours / reference (lower is
// better; the export is meant to stay within 2).
//
// Usage: bench_imgfmt_multipage [pages (1000)] [work folder]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "BenchClock.h"
#include "BenchExportWorker.h"
#include "ZtImgFmt.h"

#include <QApplication>
#include <QStringList>

namespace {

using bench::now;
using bench::processCpu;

struct Timing {
    double wall = -1; // < 0: the run failed
    double cpu = 0;
};

// A small grey page with some structure; `seed` makes every page differ.
ZtImage makePage(uint32_t seed)
{
    const uint32_t w = 320, h = 240;
    ZtImage img = nullptr;
    if (ZtBase_CreateImage(w, h, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &img) != ZT_RESULT_OK)
        return nullptr;
    ZtImageInfo info{};
    ZtByte* d = nullptr;
    ZtBase_GetImageInfo(img, &info);
    ZtBase_GetImageData(img, &d);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            d[size_t(y) * info.widthStep + x] = ((x / 16 + y / 12 + seed) % 3) ? 240 : ZtByte((x + y + seed) % 128);
    ZtBase_SetImageDpi(img, 100, 100);
    return img;
}

bool writeInput(const std::string& path, size_t pages)
{
    ZtImgFmtWriter w = nullptr;
    if (ZtImgFmt_OpenImageWriter(path.c_str(), 0, &w) != ZT_RESULT_OK)
        return false;
    bool ok = true;
    const ZtImgFmtSaveInfo info{85, ZT_IMGFMT_TIFF_COMPRESSION_LZW, 80};
    for (size_t i = 0; i < pages && ok; ++i) {
        ZtImage page = makePage(uint32_t(i));
        ok = page && ZtImgFmt_SaveImageToWriter(w, page, &info) == ZT_RESULT_OK;
        ZtBase_DestroyImage(page);
    }
    return ZtImgFmt_CloseImageWriter(w) == ZT_RESULT_OK && ok;
}

// The reference: one reader, every page once, into the PDF writer.
Timing runReference(const std::string& input, const std::string& out, int quality)
{
    const double t0 = now(), c0 = processCpu();
    ZtImgFmtReader r = nullptr;
    ZtImgFmtWriter w = nullptr;
    bool ok = ZtImgFmt_OpenImageReader(input.c_str(), 0, &r) == ZT_RESULT_OK &&
              ZtImgFmt_OpenImageWriter(out.c_str(), 0, &w) == ZT_RESULT_OK;
    uint32_t count = 0;
    if (ok)
        ZtImgFmt_GetImagePageCount(r, &count);
    for (uint32_t p = 0; p < count && ok; ++p) {
        ZtImage img = nullptr;
        ok = ZtImgFmt_LoadImageFromReader(r, p, nullptr, 0, ZT_IMAGE_ORIGIN_TOP, &img) == ZT_RESULT_OK && img;
        if (!ok)
            break;
        // The writer takes the page over, as the export's writer does, with
        // the export's record for the page.
        const ZtImgFmtSaveInfo info = Dialog_ExportImageFile::makeSaveInfo(img, quality, 1, 1, 80);
        ok = ZtImgFmt_TakeImageToWriter(w, img, &info) == ZT_RESULT_OK;
    }
    ZtImgFmt_CloseImageReader(r);
    if (w && ZtImgFmt_CloseImageWriter(w) != ZT_RESULT_OK)
        ok = false;
    return ok ? Timing{now() - t0, processCpu() - c0} : Timing();
}

// The export worker writing the input into one PDF; failed unless it wrote
// every page.
Timing runExport(const std::string& input, const std::string& dir, const std::string& name, int quality,
                 size_t pages)
{
    const bench::ExportRun run = bench::runExportWorker({QString::fromStdString(input)}, dir, name, quality);
    const QString expected = QString("export succeed\npages written: %1, files written: 1").arg(pages);
    return run.message == expected ? Timing{run.wall, run.cpu} : Timing();
}

void report(const char* job, const Timing& ours, const Timing& ref)
{
    if (ours.wall < 0 || ref.wall < 0) {
        std::printf("%-22s failed (ours %s, reference %s)\n", job, ours.wall < 0 ? "failed" : "ok",
                    ref.wall < 0 ? "failed" : "ok");
        return;
    }
    std::printf("%-22s ours %7.2f s, CPU %7.2f s   one reader %6.2f s, CPU %6.2f s   "
                "ours/reference: wall %.2f, CPU %.2f\n",
                job, ours.wall, ours.cpu, ref.wall, ref.cpu, ours.wall / ref.wall,
                ref.cpu > 0 ? ours.cpu / ref.cpu : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv); // the export worker is a dialog's thread
    const size_t pages = argc > 1 ? size_t(std::max(1, std::atoi(argv[1]))) : 1000;
    std::string dir = argc > 2 ? argv[2] : "";
    if (dir.empty()) {
        char tmpl[] = "/tmp/bench_multipage_XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = tmpl;
    }
    std::printf("export of one %zu-page file into one PDF, %ld cores, folder %s\n", pages,
                sysconf(_SC_NPROCESSORS_ONLN), dir.c_str());
    const int quality = 80;
    bool ok = true;
    for (const char* ext : {"tif", "gif", "ofd"}) {
        const std::string input = dir + "/pages." + ext;
        if (!writeInput(input, pages)) {
            std::fprintf(stderr, "could not write %s\n", input.c_str());
            ok = false;
            continue;
        }
        // The reference first: it warms the file cache for both.
        const Timing ref = runReference(input, dir + "/reference_" + ext + ".pdf", quality);
        const Timing ours = runExport(input, dir, std::string("ours_") + ext, quality, pages);
        const std::string job = std::to_string(pages) + "-page " + QString(ext).toUpper().toStdString() + " -> PDF";
        report(job.c_str(), ours, ref);
        ok = ok && ours.wall >= 0 && ref.wall >= 0;
        if (argc <= 2)
            for (const std::string& f : {input, dir + "/reference_" + ext + ".pdf", dir + "/ours_" + ext + ".pdf"})
                unlink(f.c_str());
    }
    if (argc <= 2)
        rmdir(dir.c_str());
    if (!ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    return 0;
}
