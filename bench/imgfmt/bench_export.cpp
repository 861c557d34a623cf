// Export benchmark: 100 A4 300-dpi pages into one file, timed against the
// usual command-line tools doing the same job on the same input files.
//
//   colour JPEG pages -> one PDF               vs img2pdf (which passes JPEG
//                                                 through; given raw pages it
//                                                 would compress losslessly)
//     through the application's export worker (the export dialog's thread:
//     pages read ahead, JPEG files kept as they are when that changes
//     nothing), once with pages stored at the export's quality, and once
//     with the default options: pages cached at the library's default
//     quality (85) exported at the save options' default (80), which are
//     decoded and coded again;
//   colour pages      -> one LZW TIFF          vs ImageMagick convert, with a
//                                                 private policy file that
//                                                 allows the size
//   1-bit pages       -> one G4 TIFF           vs tiffcp -c g4
//
// Inputs are single-page files written first (a handful of distinct pages,
// listed over and over up to the page count). Both sides read those files and
// write one output; the figures are wall and CPU seconds, and the ratio
// ours / tool (lower is better).
//
// Usage: bench_imgfmt_export [--pdf-only] [pages (100)] [distinct pages (10)] [work folder]
// (--pdf-only: the two JPEG -> PDF lines alone)
// Tools that are not installed are reported as such (scripts/setup.sh --bench
// installs them).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "BenchClock.h"
#include "BenchExportWorker.h"
#include "BenchTool.h"
#include "ZtImgFmt.h"

#include <QApplication>
#include <QStringList>

namespace {

using bench::now;
using bench::processCpu;

// Wall and CPU seconds of one side; wall < 0 when it did not run.
struct Timing {
    double wall = -1;
    double cpu = 0;
};

// A document-like page: white paper, lines of "text", a photo block and
// colour patches, with a little noise as a scanner gives.
ZtImage makePage(uint32_t type, uint32_t seed)
{
    const uint32_t w = 2480, h = 3508;
    ZtImage img = nullptr;
    if (ZtBase_CreateImage(w, h, type, ZT_IMAGE_ORIGIN_TOP, &img) != ZT_RESULT_OK)
        return nullptr;
    ZtImageInfo info{};
    ZtByte* d = nullptr;
    ZtBase_GetImageInfo(img, &info);
    ZtBase_GetImageData(img, &d);
    uint32_t noise = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < h; ++y) {
        ZtByte* row = d + size_t(y) * info.widthStep;
        const bool textLine = (y / 40) % 2 == 1 && y > 300 && y < 3200 && (y % 40) > 8;
        for (uint32_t x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            int r = 245, g = 245, b = 240;
            if (textLine && x > 200 && x < 2280 && ((x / 14 + y / 40 + seed) % 5) != 0 && ((x * 7 + y * 3) % 11) < 6)
                r = g = b = 30;
            if (y > 2000 && y < 2900 && x > 300 && x < 1400) { // photo
                r = int((x * 255 / 1400 + seed * 30) % 256);
                g = int((y - 2000) * 255 / 900);
                b = int(((x + y) / 9) % 256);
            }
            if (y > 2100 && y < 2400 && x > 1600 && x < 2200) { // colour patch
                r = 200;
                g = 40 + int(seed * 20 % 200);
                b = 60;
            }
            const int n = int(noise >> 29) - 4;
            r = std::min(255, std::max(0, r + n));
            g = std::min(255, std::max(0, g + n));
            b = std::min(255, std::max(0, b + n));
            if (type == ZT_IMAGE_TYPE_RGB) {
                row[3 * x] = ZtByte(r);
                row[3 * x + 1] = ZtByte(g);
                row[3 * x + 2] = ZtByte(b);
            } else if (type == ZT_IMAGE_TYPE_BW) {
                if ((r + g + b) / 3 >= 128)
                    row[x / 8] |= ZtByte(0x80 >> (x % 8));
            }
        }
    }
    ZtBase_SetImageDpi(img, 300, 300);
    return img;
}

bool haveTool(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string candidate = all.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A tool's wall and CPU time, wall -1 when it failed.
Timing runTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    const bench::ToolRun r = bench::runTool(args, env);
    return r.ok ? Timing{r.wall, r.cpu} : Timing();
}

// Our side: read every input and append it to one writer.
Timing runOurs(const std::vector<std::string>& inputs, const std::string& out, uint32_t compression, bool* ok)
{
    const double t0 = now(), c0 = processCpu();
    ZtImgFmtWriter w = nullptr;
    *ok = ZtImgFmt_OpenImageWriter(out.c_str(), 0, &w) == ZT_RESULT_OK;
    for (const auto& in : inputs) {
        ZtImage img = nullptr;
        if (!*ok || ZtImgFmt_LoadImage(in.c_str(), 0, nullptr, 0, 1, &img) != ZT_RESULT_OK) {
            *ok = false;
            break;
        }
        ZtImgFmtSaveInfo info{85, compression, 80};
        *ok = ZtImgFmt_SaveImageToWriter(w, img, &info) == ZT_RESULT_OK;
        ZtBase_DestroyImage(img);
    }
    if (ZtImgFmt_CloseImageWriter(w) != ZT_RESULT_OK)
        *ok = false;
    return Timing{now() - t0, processCpu() - c0};
}

// The application's export worker writing every input into one file at
// `quality`; timed until its final message.
Timing runExportWorker(const std::vector<std::string>& inputs, const std::string& dir, const std::string& name,
                       int quality, bool* ok)
{
    QStringList files;
    for (const auto& in : inputs)
        files << QString::fromStdString(in);
    const bench::ExportRun run = bench::runExportWorker(files, dir, name, quality);
    if (!run.message.startsWith("export succeed"))
        *ok = false;
    return Timing{run.wall, run.cpu};
}

// Our side without the reading: pages already in memory, as the scanning
// application hands them over.
double runOursFromMemory(const std::vector<ZtImage>& pages, size_t count, const std::string& out,
                         uint32_t compression)
{
    const double t0 = now();
    ZtImgFmtWriter w = nullptr;
    if (ZtImgFmt_OpenImageWriter(out.c_str(), 0, &w) != ZT_RESULT_OK)
        return -1;
    for (size_t i = 0; i < count; ++i) {
        ZtImgFmtSaveInfo info{85, compression, 80};
        ZtImgFmt_SaveImageToWriter(w, pages[i % pages.size()], &info);
    }
    const bool ok = ZtImgFmt_CloseImageWriter(w) == ZT_RESULT_OK;
    return ok ? now() - t0 : -1;
}

long long fileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

void report(const char* job, const Timing& ours, const std::string& ourFile, const char* tool, const Timing& theirs,
            const std::string& theirFile)
{
    if (theirs.wall < 0) {
        std::printf("%-24s ours %6.2f s, CPU %6.2f s (%6.1f MB)   %-14s not run (missing or failed)\n", job, ours.wall,
                    ours.cpu, fileSize(ourFile) / 1e6, tool);
        return;
    }
    std::printf("%-24s ours %6.2f s, CPU %6.2f s (%6.1f MB)   %-14s %6.2f s, CPU %6.2f s (%6.1f MB)   "
                "ours/tool: wall %.2f, CPU %.2f\n",
                job, ours.wall, ours.cpu, fileSize(ourFile) / 1e6, tool, theirs.wall, theirs.cpu,
                fileSize(theirFile) / 1e6, ours.wall / theirs.wall, theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0.0);
}

// ImageMagick's default policy refuses pages this large; the benchmark runs
// it with a policy of its own in a private folder.
std::string writePolicy(const std::string& dir)
{
    const std::string folder = dir + "/magick";
    mkdir(folder.c_str(), 0700);
    FILE* f = std::fopen((folder + "/policy.xml").c_str(), "w");
    if (!f)
        return std::string();
    std::fputs("<policymap>\n"
               "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
               "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
               "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
               "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
               "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
               "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
               "</policymap>\n",
               f);
    std::fclose(f);
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they come
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv); // the export worker is a dialog's thread
    const bool pdfOnly = argc > 1 && std::strcmp(argv[1], "--pdf-only") == 0;
    if (pdfOnly) {
        --argc;
        ++argv;
    }
    const size_t pages = argc > 1 ? size_t(std::atoi(argv[1])) : 100;
    const size_t distinct = argc > 2 ? size_t(std::atoi(argv[2])) : 10;
    std::string dir = argc > 3 ? argv[3] : "";
    if (dir.empty()) {
        char tmpl[] = "/tmp/bench_imgfmt_XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = tmpl;
    }
    std::printf("export of %zu A4 300-dpi pages (%zu distinct), %ld cores, folder %s\n", pages, distinct,
                sysconf(_SC_NPROCESSORS_ONLN), dir.c_str());

    std::vector<ZtImage> colour, bw;
    std::vector<std::string> colourFiles, jpegFiles, bwFiles;
    // Pages as the scanner caches them, at the library's default quality;
    // exported at that quality or at the save options' default.
    const uint32_t cacheQuality = ZT_IMGFMT_DEFAULT_JPEG_QUALITY, defaultExportQuality = 80;
    ZtImgFmtSaveInfo raw{85, ZT_IMGFMT_TIFF_COMPRESSION_NONE, 80};
    for (size_t i = 0; i < distinct; ++i) {
        colour.push_back(makePage(ZT_IMAGE_TYPE_RGB, uint32_t(i)));
        bw.push_back(makePage(ZT_IMAGE_TYPE_BW, uint32_t(i)));
        const std::string c = dir + "/colour" + std::to_string(i) + ".tif", b = dir + "/bw" + std::to_string(i) + ".tif";
        const std::string j = dir + "/colour" + std::to_string(i) + ".jpg";
        const ZtImgFmtSaveInfo cached{cacheQuality, 0, 0};
        if (!colour.back() || !bw.back() || ZtImgFmt_SaveImage(colour.back(), 0, &raw, c.c_str()) != ZT_RESULT_OK ||
            ZtImgFmt_SaveImage(colour.back(), 0, &cached, j.c_str()) != ZT_RESULT_OK ||
            ZtImgFmt_SaveImage(bw.back(), 0, &raw, b.c_str()) != ZT_RESULT_OK) {
            std::fprintf(stderr, "could not write the input pages\n");
            return 1;
        }
    }
    for (size_t i = 0; i < pages; ++i) {
        colourFiles.push_back(dir + "/colour" + std::to_string(i % distinct) + ".tif");
        jpegFiles.push_back(dir + "/colour" + std::to_string(i % distinct) + ".jpg");
        bwFiles.push_back(dir + "/bw" + std::to_string(i % distinct) + ".tif");
    }

    bool ok = true;
    // JPEG-coded colour pages to PDF through the export worker, at the
    // pages' own quality and with the default options.
    for (const bool same : {true, false}) {
        const std::string ours = dir + (same ? "/ours.pdf" : "/ours_other.pdf");
        const uint32_t quality = same ? cacheQuality : defaultExportQuality;
        const Timing t = runExportWorker(jpegFiles, dir, same ? "ours" : "ours_other", int(quality), &ok);
        std::vector<std::string> i2p{"img2pdf", "-o", dir + "/img2pdf.pdf"};
        i2p.insert(i2p.end(), jpegFiles.begin(), jpegFiles.end());
        report(same ? "JPEG -> PDF, same q" : "JPEG -> PDF, default q", t, ours, "img2pdf",
               haveTool("img2pdf") ? runTool(i2p) : Timing(), dir + "/img2pdf.pdf");
    }
    // Colour pages to one LZW TIFF.
    if (!pdfOnly) {
        const std::string ours = dir + "/ours_lzw.tif";
        const Timing t = runOurs(colourFiles, ours, ZT_IMGFMT_TIFF_COMPRESSION_LZW, &ok);
        std::vector<std::string> cmd{"convert"};
        cmd.insert(cmd.end(), colourFiles.begin(), colourFiles.end());
        for (const char* a : {"-compress", "lzw"})
            cmd.push_back(a);
        cmd.push_back(dir + "/convert_lzw.tif");
        const std::string policy = writePolicy(dir);
        report("colour -> TIFF (LZW)", t, ours, "convert",
               haveTool("convert") && !policy.empty() ? runTool(cmd, {"MAGICK_CONFIGURE_PATH=" + policy}) : Timing(),
               dir + "/convert_lzw.tif");
    }
    // 1-bit pages to one G4 TIFF.
    if (!pdfOnly) {
        const std::string ours = dir + "/ours_g4.tif";
        const Timing t = runOurs(bwFiles, ours, ZT_IMGFMT_TIFF_COMPRESSION_G4, &ok);
        std::vector<std::string> cmd{"tiffcp", "-c", "g4"};
        cmd.insert(cmd.end(), bwFiles.begin(), bwFiles.end());
        cmd.push_back(dir + "/tiffcp_g4.tif");
        report("1-bit -> TIFF (G4)", t, ours, "tiffcp -c g4", haveTool("tiffcp") ? runTool(cmd) : Timing(),
               dir + "/tiffcp_g4.tif");
    }
    // The application's own path: pages in memory straight into the writer.
    if (!pdfOnly)
        std::printf("from memory (no reading): PDF %.2f s, LZW TIFF %.2f s, G4 TIFF %.2f s\n",
                    runOursFromMemory(colour, pages, dir + "/mem.pdf", 0),
                    runOursFromMemory(colour, pages, dir + "/mem_lzw.tif", ZT_IMGFMT_TIFF_COMPRESSION_LZW),
                    runOursFromMemory(bw, pages, dir + "/mem_g4.tif", ZT_IMGFMT_TIFF_COMPRESSION_G4));

    for (ZtImage i : colour)
        ZtBase_DestroyImage(i);
    for (ZtImage i : bw)
        ZtBase_DestroyImage(i);
    if (argc <= 3) {
        // Our own temporary folder goes again.
        const char* names[] = {"ours.pdf", "ours_other.pdf", "img2pdf.pdf", "ours_lzw.tif", "convert_lzw.tif", "ours_g4.tif",
                               "tiffcp_g4.tif", "mem.pdf", "mem_lzw.tif", "mem_g4.tif", "magick/policy.xml"};
        for (const char* n : names)
            unlink((dir + "/" + n).c_str());
        for (size_t i = 0; i < distinct; ++i) {
            unlink((dir + "/colour" + std::to_string(i) + ".tif").c_str());
            unlink((dir + "/bw" + std::to_string(i) + ".tif").c_str());
            unlink((dir + "/colour" + std::to_string(i) + ".jpg").c_str());
        }
        rmdir((dir + "/magick").c_str());
        rmdir(dir.c_str());
    }
    if (!ok) {
        std::fprintf(stderr, "our export failed\n");
        return 1;
    }
    return 0;
}
