// Times auto-crop with deskew, the blank-page check and a colour adjustment
// on an A4 page at 300 dpi, beside standard tools doing similar work on the
// same page (ImageMagick for deskew/trim and levels, cjpeg for storing the
// page, which the blank check must stay well under). Prints figures only.
//
// Usage: bench_imgproc [runs]   (scripts/setup.sh --bench installs the tools)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <opencv2/imgproc.hpp>

#include "BenchTool.h"
#include "PageFixtures.h"
#include "ZtImgProc.h"

using namespace fixtures;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `work` the given number of times, sorts the times in milliseconds and returns the element
// at index size/2. For four runs of 3, 5, 7 and 9 ms that is index 2, so 7 ms, the upper of the
// two middle values. `runs` must be at least 1, or the vector is empty when it is indexed; main
// clamps `runs` to 1 or more, and the OCR figure passes 1.
double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void toolFigure(const char* label, int runs, const std::vector<std::string>& args)
{
    // The first run only checks that the tool starts. It is not timed, so the timed runs begin
    // with the tool already loaded once.
    bool ok = bench::runTool(args).ok;
    if (!ok) {
        std::printf("  %-46s %s not available (scripts/setup.sh --bench)\n", label, args[0].c_str());
        return;
    }
    std::printf("  %-46s %8.1f ms\n", label, medianMs(runs, [&] { bench::runTool(args); }));
}

// Writes a binary P6 header and then each row's cols*3 bytes through ptr(y), so rows of a
// non-continuous Mat are also written in order. It assumes 8-bit, three-channel pixels.
bool writePpm(const std::string& path, const cv::Mat& rgb)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << rgb.cols << " " << rgb.rows << "\n255\n";
    for (int y = 0; y < rgb.rows; ++y)
        out.write(reinterpret_cast<const char*>(rgb.ptr(y)), rgb.cols * 3);
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and max raises that to 1, so "abc" means one
    // run; with no argument there are 5.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // 2480 x 3508 pixels is 210 x 297 mm at 300 dpi, since 210 / 25.4 * 300 is about 2480.
    const cv::Size a4(2480, 3508);
    std::printf("Preparing an A4 page at 300 dpi (%d x %d), median of %d runs\n", a4.width, a4.height, runs);

    const cv::Mat page = textPage(a4, 30, cv::Scalar(250, 250, 246), cv::Scalar(20, 20, 20), 2.4);
    const cv::Mat scan = onScannerBackground(page, 2.5, 90, 400);
    ImagePtr colourScan = makeImage(scan, ZT_IMAGE_TYPE_RGB, 300);
    ImagePtr colourPage = makeImage(page, ZT_IMAGE_TYPE_RGB, 300);
    ImagePtr blankPage = makeImage(cv::Mat(a4, CV_8UC3, cv::Scalar(250, 250, 246)), ZT_IMAGE_TYPE_RGB, 300);
    ImagePtr bwPage = makeImage(asType(page, ZT_IMAGE_TYPE_GRAY), ZT_IMAGE_TYPE_BW, 300);
    ZtImage adjusted = nullptr;
    // The destination is made once, outside the timed lambda, so the adjustment figure does not
    // include allocating the image.
    ZtBase_CreateImage(uint32_t(page.cols), uint32_t(page.rows), ZT_IMAGE_TYPE_RGB, ZT_IMAGE_ORIGIN_TOP, &adjusted);
    ImagePtr adjustedHolder(adjusted);

    const ZtImgAutoCropParam param{1u, 1u, 40.0, 8u, 5u};
    std::printf("\nvarIvOriDide\n");
    std::printf("  %-46s %8.1f ms\n", "auto-crop + deskew + fill (colour scan)", medianMs(runs, [&] {
                    ZtImage dst = nullptr;
                    // The two auto-crop figures differ only in the third argument, 1 here and 0
                    // below, matching their "+ fill" labels. Each run destroys its result, so
                    // results do not pile up across runs.
                    ZtImgProc_ImageAutoCrop(colourScan.get(), 1, 1, 1, &param, 0, 0, 0, 1, &dst);
                    ZtBase_DestroyImage(dst);
                }));
    std::printf("  %-46s %8.1f ms\n", "auto-crop + deskew (colour scan)", medianMs(runs, [&] {
                    ZtImage dst = nullptr;
                    ZtImgProc_ImageAutoCrop(colourScan.get(), 1, 1, 0, &param, 0, 0, 0, 1, &dst);
                    ZtBase_DestroyImage(dst);
                }));
    // The blank flag is written by every check but never printed; only the time is reported.
    uint32_t blank = 0;
    std::printf("  %-46s %8.1f ms\n", "blank check, blank colour page",
                medianMs(runs, [&] { ZtImgProc_ImageBlankCheck(blankPage.get(), nullptr, &blank); }));
    std::printf("  %-46s %8.1f ms\n", "blank check, colour text page",
                medianMs(runs, [&] { ZtImgProc_ImageBlankCheck(colourPage.get(), nullptr, &blank); }));
    std::printf("  %-46s %8.1f ms\n", "blank check, 1-bit text page",
                medianMs(runs, [&] { ZtImgProc_ImageBlankCheck(bwPage.get(), nullptr, &blank); }));
    std::printf("  %-46s %8.1f ms\n", "adjust colours (20, 30, 1.2), colour page", medianMs(runs, [&] {
                    ZtImgProc_ImageAdjustColors(colourPage.get(), adjusted, 20, 30, 1.2f);
                }));

    // The same page for the standard tools, in a private folder.
    char folder[] = "/tmp/bench_imgproc-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so the name must be a writable array. On failure the
    // program stops before writing any file.
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = folder;

    // Text recognition as a save with OCR does it: a new manager per page.
    const std::string pdfFile = dir + "/page.pdf";
    // Timed once, with a new manager created and destroyed inside the timing. DestroyOCRMgr is
    // called even when creation failed and `mgr` is still nullptr.
    std::printf("  %-46s %8.1f ms\n", "OCR to searchable PDF, manager per page (1 run)", medianMs(1, [&] {
                    ZtOCRMgr mgr = nullptr;
                    if (ZtImgProc_CreateOCRMgr(&mgr) == ZT_RESULT_OK)
                        ZtImgProc_ImageOCRToFile(mgr, colourPage.get(), 0, pdfFile.c_str());
                    ZtImgProc_DestroyOCRMgr(mgr);
                }));
    // The PDF is removed at once, because only the time is reported.
    std::remove(pdfFile.c_str());
    const std::string scanFile = dir + "/scan.ppm", pageFile = dir + "/page.ppm";
    writePpm(scanFile, scan);
    writePpm(pageFile, page);
    std::printf("\nstandard tools (each reads and writes its files)\n");
    toolFigure("ImageMagick -deskew 40% -trim (colour scan)", runs,
               {"convert", scanFile, "-deskew", "40%", "-fuzz", "15%", "-trim", "+repage", dir + "/out1.ppm"});
    toolFigure("ImageMagick -brightness-contrast (colour page)", runs,
               {"convert", pageFile, "-brightness-contrast", "8x12", "-gamma", "1.2", dir + "/out2.ppm"});
    toolFigure("cjpeg -quality 80: storing the page as JPEG", runs,
               {"cjpeg", "-quality", "80", "-outfile", dir + "/page.jpg", pageFile});
    // Removes every file the tools may have written, so that the later rmdir, which only removes
    // an empty folder, can succeed.
    for (const char* name : {"/scan.ppm", "/page.ppm", "/out1.ppm", "/out2.ppm", "/page.jpg"})
        std::remove((dir + name).c_str());
    rmdir(folder);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    std::printf("\npeak memory of this process: %.0f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
