// PDF page benchmark: loading one page of a PDF file as the application's
// readers do, beside pdftoppm doing the same. Each load of ours runs in a
// child process of its own, so its peak memory is its own; its CPU time and
// peak include those of every process it waited for, so a page drawn in a
// child process of the library's counts whole (see runOurs). pdftoppm
// renders the same page at the same resolution, or to the same size for a
// thumbnail, into a PPM image sent to /dev/null, with the allocator set
// as the library sets it for its drawing process (huge pages on request).
// A real page's figures are each side's fastest of eleven runs, the two
// sides taking turns.
//
//   page              ours: wall, CPU, peak    pdftoppm: wall, CPU, peak    ours/pdftoppm
//
// Pages, loaded as the page reader does (200 dpi asked; a page past the
// page budget comes smaller, at the oversize budget): small files whose
// pages are huge (7000 x 7000 points) or ordinary (A4); a real text page
// (the GPL's text typeset by groff, made PDF by Ghostscript's ps2pdf, fonts
// embedded); a vector page of 20000 paths; a page of 5000 glyphs of a Type 3
// font drawn as inline image masks; a large photo page (1860 x 2631 points,
// a photo-like JPEG of about 3 MB put in a PDF by img2pdf). Then the
// thumbnail road: that photo page loaded as the thumbnail list loads it
// (ZtImgFmt_LoadImageReduced at the list's item size), beside pdftoppm
// -scale-to that size.
//
// Then whole documents, every page in turn at 200 dpi through one reader
// (ZtImgFmt_OpenPdfReader, then ZtImgFmt_LoadImageFromPdfReader for each
// page), beside one pdftoppm -r 200 drawing the whole document: bash(1)
// typeset by groff and made PDF by ps2pdf, its fonts not embedded (found on
// the system), embedded as ps2pdf embeds them (compact Type 1), and embedded
// as Type 1 fonts (PDF 1.1). The best of three runs of each side.
//
// Then hostile files, drawn or refused by our reader: a page drawing a JPEG
// image that claims 20000 x 20000 pixels and holds 16 x 16 (beside
// pdftoppm), and a JPEG file claiming as much, padded with comment segments
// to the size a bit a block would need (beside djpeg -scale 1/8, the
// cheapest decode a thumbnail could ask for); and the pages of the PDF
// limit tests (tests/imgfmt/PdfLimitPages.h), each on the road its test
// takes, beside pdftoppm doing the whole work (it has no limits).
//
// Usage: bench_imgfmt_pdf_page [work folder]. pdftoppm, img2pdf, groff and
// ps2pdf come with scripts/setup.sh --bench.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "BenchClock.h"
#include "BenchTool.h"
#include "PdfBuilder.h"
#include "PdfLimitPages.h"
#include "ZtImgFmt.h"

namespace {

using bench::cpuOf;
using bench::now;

// The side the thumbnail list asks its pages for: its items' size, as the
// main window sets it.
constexpr uint32_t kThumbnailSide = 120;

enum class Road { Full, Thumbnail };

struct Run {
    double wall = -1; // -1: did not run
    double cpu = 0;
    double peakMiB = 0;
    uint32_t width = 0, height = 0, dpi = 0;
    ZtResult result = ZT_RESULT_FAIL;
};

// A one-page PDF of `w` x `h` points whose page draws `content`, with an
// optional image XObject /Im0 (`image`, DCT-coded, `iw` x `ih`).
std::string makePdf(double w, double h, const std::string& content, const std::string& image = std::string(),
                    int iw = 0, int ih = 0, const std::string& space = "DeviceRGB")
{
    kvpdf::Builder doc;
    const int font = doc.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string xobjects;
    if (!image.empty())
        xobjects = " /XObject << /Im0 " +
                   kvpdf::Builder::ref(doc.add(kvpdf::stream(
                       "/Type /XObject /Subtype /Image /Width " + std::to_string(iw) + " /Height " + std::to_string(ih) +
                           " /ColorSpace /" + space + " /BitsPerComponent 8 /Filter /DCTDecode",
                       image))) +
                   " >>";
    doc.addPage(w, h, "<< /Font << /F1 " + kvpdf::Builder::ref(font) + " >>" + xobjects + " >>", content);
    return doc.pdf();
}

// A 16 x 16 grey page, progressive, in `space` (colour or CMYK), its frame
// header then made to claim 20000 x 20000 pixels.
std::string claimingJpeg(J_COLOR_SPACE space, bool arithmetic)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = space == JCS_CMYK ? 4 : 3;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    c.arith_code = arithmetic;
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(16 * 4, 0x80);
    while (c.next_scanline < 16) {
        JSAMPROW r[1] = {row.data()};
        jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string jpg(reinterpret_cast<const char*>(out), size);
    std::free(out);
    const size_t sof = jpg.find(arithmetic ? "\xff\xca" : "\xff\xc2");
    if (sof == std::string::npos || sof + 9 > jpg.size())
        return std::string();
    for (size_t at : {sof + 5, sof + 7}) { // height, width
        jpg[at] = char(20000 >> 8);
        jpg[at + 1] = char(20000 & 0xff);
    }
    return jpg;
}

// A page of text lines and ruled boxes, as a drawing or a form is.
std::string drawing(double w, double h)
{
    std::string c = "0.2 0.3 0.8 RG 2 w\n";
    for (double y = 100; y < h - 100; y += 400)
        for (double x = 100; x < w - 400; x += 600)
            c += std::to_string(x) + " " + std::to_string(y) + " 500 300 re S\n";
    c += "BT /F1 36 Tf 0 0 0 rg\n";
    for (double y = h - 150; y > 150; y -= 120)
        c += "1 0 0 1 150 " + std::to_string(y) + " Tm (The quick brown fox jumps over the lazy dog 0123456789) Tj\n";
    c += "ET\n";
    return c;
}

// A pseudo-random number in [0, n), the same on every run.
uint32_t nextRandom(uint32_t& seed, uint32_t n)
{
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
}

// An A4 page of `paths` stroked paths of three segments each, in colours
// changing every hundred paths, as a plan or a chart is.
std::string vectorPaths(int paths)
{
    uint32_t seed = 7;
    std::string c = "0.5 w 1 J 1 j\n";
    for (int i = 0; i < paths; ++i) {
        if (i % 100 == 0)
            c += kvpdf::num(nextRandom(seed, 100) / 100.0) + " " + kvpdf::num(nextRandom(seed, 100) / 100.0) + " " +
                 kvpdf::num(nextRandom(seed, 100) / 100.0) + " RG\n";
        uint32_t x = 20 + nextRandom(seed, 555), y = 20 + nextRandom(seed, 800);
        c += std::to_string(x) + " " + std::to_string(y) + " m";
        for (int k = 0; k < 3; ++k) {
            x = std::min(575u, std::max(20u, x + nextRandom(seed, 61) - 30));
            y = std::min(821u, std::max(20u, y + nextRandom(seed, 61) - 30));
            c += " " + std::to_string(x) + " " + std::to_string(y) + " l";
        }
        c += " S\n";
    }
    return c;
}

// An A4 page of `glyphs` characters of a Type 3 font whose 26 glyphs (A to
// Z) are each a 16 x 16 inline image mask, in lines of 100.
std::string type3Pdf(int glyphs)
{
    kvpdf::Builder doc;
    std::string procs, names;
    for (int g = 0; g < 26; ++g) {
        std::string mask;
        for (int row = 0; row < 16; ++row) {
            const uint16_t bits = uint16_t((0x8001u | (1u << ((row + g) % 16)) | (1u << ((31 - row - g) % 16))));
            mask += char(bits >> 8);
            mask += char(bits & 0xff);
        }
        const std::string proc = "16 0 0 0 16 16 d1\nq 16 0 0 16 0 0 cm BI /IM true /W 16 /H 16 /BPC 1 ID\n" + mask +
                                 "\nEI Q";
        const std::string name = std::string("g") + char('a' + g);
        procs += " /" + name + " " + kvpdf::Builder::ref(doc.add(kvpdf::stream("", proc)));
        names += " /" + name;
    }
    std::string widths;
    for (int g = 0; g < 26; ++g)
        widths += " 16";
    const int font = doc.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 16 16] /FontMatrix [0.0625 0 0 0.0625 0 0]"
                             " /CharProcs <<" + procs + " >> /Encoding << /Type /Encoding /Differences [65" + names +
                             "] >> /FirstChar 65 /LastChar 90 /Widths [" + widths + " ] /Resources << >> >>");
    std::string c = "BT /T3 5 Tf 0 0 0 rg\n";
    for (int i = 0; i < glyphs; i += 100) {
        c += "1 0 0 1 45 " + std::to_string(800 - (i / 100) * 15) + " Tm (";
        for (int k = i; k < std::min(glyphs, i + 100); ++k)
            c += char('A' + k % 26);
        c += ") Tj\n";
    }
    c += "ET\n";
    doc.addPage(595.28, 841.89, "<< /Font << /T3 " + kvpdf::Builder::ref(font) + " >> >>", c);
    return doc.pdf();
}

// A photo-like colour picture of `w` x `h` pixels at `dpi`, JPEG-coded by
// us into `file`: smooth light and shade under a coarse grain, so that it
// codes in a few bits a pixel, as a camera's photo does.
bool writePhoto(const std::string& file, uint32_t w, uint32_t h, uint32_t dpi)
{
    ZtImage img = nullptr;
    if (ZtBase_CreateImage(w, h, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_ORIGIN_TOP, &img) != ZT_RESULT_OK)
        return false;
    ZtImageInfo info{};
    ZtByte* d = nullptr;
    ZtBase_GetImageInfo(img, &info);
    ZtBase_GetImageData(img, &d);
    uint32_t seed = 11;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            ZtByte* p = d + size_t(y) * info.widthStep + 3 * x;
            const double shade = 0.5 + 0.25 * std::sin(x / 97.0) * std::cos(y / 131.0) + 0.2 * std::sin((x + y) / 41.0);
            for (int k = 0; k < 3; ++k) {
                const int grain = int(nextRandom(seed, 97)) - 48;
                const double v = 255 * shade * (0.7 + 0.15 * k * double(x) / w) + grain;
                p[k] = ZtByte(std::min(255.0, std::max(0.0, v)));
            }
        }
    ZtBase_SetImageDpi(img, dpi, dpi);
    const ZtImgFmtSaveInfo save{92, 0, 0};
    const ZtResult r = ZtImgFmt_SaveImage(img, 0, &save, file.c_str());
    ZtBase_DestroyImage(img);
    return r == ZT_RESULT_OK;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string readFile(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

long fileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// Our side in a child: the first page as the application's page reader
// loads it, or as the thumbnail list does (with the library's drawing
// process counted, see runInChild).
Run runOurs(const std::string& pdf, Road road = Road::Full)
{
    return bench::runInChild<Run>([&] {
        Run r;
        const double t0 = now();
        ZtImage img = nullptr;
        if (road == Road::Thumbnail) {
            r.result = ZtImgFmt_LoadImageReduced(pdf.c_str(), 0, kThumbnailSide, nullptr, ZT_IMAGE_TYPE_RGB, 1, &img);
        } else {
            ZtImgFmtReader reader = nullptr;
            r.result = ZtImgFmt_OpenImageReader(pdf.c_str(), 0, &reader);
            if (r.result == ZT_RESULT_OK)
                r.result = ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, ZT_IMAGE_ORIGIN_TOP, &img);
            ZtImgFmt_CloseImageReader(reader);
        }
        r.wall = now() - t0;
        if (r.result == ZT_RESULT_OK) {
            ZtImageInfo info{};
            ZtBase_GetImageInfo(img, &info);
            uint32_t yDpi = 0;
            ZtBase_GetImageDpi(img, &r.dpi, &yDpi);
            r.width = info.width;
            r.height = info.height;
        }
        ZtBase_DestroyImage(img);
        return r;
    });
}

// Our side of a whole document, in a child: every page in turn through one
// reader at 200 dpi, as the application pages through a document or exports
// it. `pages` is the document's page count.
struct DocRun : Run {
    uint32_t pages = 0;
};

DocRun runOursDocument(const std::string& pdf)
{
    return bench::runInChild<DocRun>([&] {
        DocRun d;
        const double t0 = now();
        ZtPdfReader reader = nullptr;
        d.result = ZtImgFmt_OpenPdfReader(pdf.c_str(), &reader);
        if (d.result == ZT_RESULT_OK)
            d.result = ZtImgFmt_GetPdfPageCount(reader, &d.pages);
        const float scale = 200.0f / 72;
        for (uint32_t i = 0; i < d.pages && d.result == ZT_RESULT_OK; ++i) {
            ZtImage img = nullptr;
            d.result = ZtImgFmt_LoadImageFromPdfReader(reader, i, scale, scale, ZT_IMAGE_TYPE_RGB,
                                                           ZT_IMAGE_ORIGIN_TOP, &img);
            ZtBase_DestroyImage(img);
        }
        if (reader)
            ZtImgFmt_ClosePdfReader(reader);
        d.wall = now() - t0;
        d.dpi = 200;
        return d;
    });
}

// pdftoppm's environment: glibc's allocator set as the library sets it for
// its drawing process (PdfChild.cpp), so that both sides' page bitmaps
// fault in alike.
std::vector<std::string> pdftoppmEnvironment()
{
    const char* own = std::getenv("GLIBC_TUNABLES");
    return {std::string("GLIBC_TUNABLES=") + (own && *own ? std::string(own) + ":" : "") + "glibc.malloc.hugetlb=1"};
}

// pdftoppm rendering the first page (or every page: `whole`) as `size` says
// ("-r", "200" or "-scale-to", "120") into PPM images on its output, thrown
// away.
Run runPdftoppm(const std::string& pdf, const std::vector<std::string>& size, bool whole = false)
{
    std::vector<std::string> args = {"pdftoppm"};
    args.insert(args.end(), size.begin(), size.end());
    if (!whole)
        args.push_back("-singlefile");
    args.push_back(pdf);
    const bench::ToolRun t = bench::runTool(args, pdftoppmEnvironment());
    Run r;
    if (!t.ok)
        return r;
    r.wall = t.wall;
    r.cpu = t.cpu;
    r.peakMiB = t.peakMiB;
    return r;
}

void printHeader(const char* first, const char* second)
{
    std::printf("%-40s %-20s %9s %9s %9s | %9s %9s %9s | %6s %6s %6s\n", first, second, "ours wall", "ours cpu",
                "ours peak", "tool wall", "tool cpu", "tool peak", "wall", "cpu", "peak");
}

// One row: ours (its result `got`, e.g. the size it loaded as) beside the
// tool's run, and ours/tool.
void printRow(const char* name, const std::string& got, const Run& ours, const Run& tool)
{
    std::printf("%-40s %-20s %7.3f s %7.3f s %5.0f MiB |", name, got.c_str(), ours.wall, ours.cpu, ours.peakMiB);
    if (tool.wall < 0) {
        std::printf(" pdftoppm not run (missing or failed)\n");
        return;
    }
    std::printf(" %7.3f s %7.3f s %5.0f MiB | %6.2f %6.2f %6.2f\n", tool.wall, tool.cpu, tool.peakMiB,
                ours.wall / tool.wall, tool.cpu > 0 ? ours.cpu / tool.cpu : 0.0, ours.peakMiB / tool.peakMiB);
}

std::string loadedAs(const Run& r)
{
    char text[40];
    std::snprintf(text, sizeof text, "%ux%u %udpi", r.width, r.height, r.dpi);
    return text;
}

// Each side's fastest of a few runs of a real page, the two sides taking
// turns: a page takes tens of milliseconds, which whatever else the machine
// does swings more than the difference measured, and a swing that lasts a
// few seconds then falls on both sides alike. `tool` is given our first
// run (the resolution our load came at).
constexpr int kRuns = 11;
template <typename Ours, typename Tool>
std::pair<Run, Run> fastestSideBySide(Ours ours, Tool tool)
{
    const auto keepFaster = [](Run& best, const Run& r) {
        if (r.wall >= 0 && (best.wall < 0 || r.wall < best.wall))
            best = r;
    };
    Run mine = ours();
    if (mine.wall < 0 || mine.result != ZT_RESULT_OK)
        return {mine, Run()};
    const Run first = mine;
    Run theirs = tool(first);
    for (int i = 1; i < kRuns; ++i) {
        keepFaster(mine, ours());
        keepFaster(theirs, tool(first));
    }
    return {mine, theirs};
}

} // namespace


int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string dir = bench::workFolder(argc, argv, "bench_pdf");
    if (dir.empty()) {
        std::perror("mkdtemp");
        return 1;
    }

    // An image to place on a page: a photo-like block, JPEG-coded by us.
    const std::string smallPhoto = dir + "/photo.jpg";
    if (!writePhoto(smallPhoto, 1200, 900, 0))
        return 1;
    const std::string photo = readFile(smallPhoto);
    unlink(smallPhoto.c_str());

    // Pages made by the tools a user's documents come from: the GPL's text
    // typeset by groff and made PDF by ps2pdf, and a large photo (1860 x
    // 2631 pixels at 72 dpi: as many points) put in a PDF by img2pdf.
    const std::string textPs = dir + "/text.ps", textPdf = dir + "/text.pdf";
    const bool haveText = bench::runTool({"groff", "-Tps", "-dpaper=a4", "-P-pa4", "/usr/share/common-licenses/GPL-3"}, {}, textPs).ok &&
                          bench::runTool({"ps2pdf", textPs, textPdf}).ok;
    unlink(textPs.c_str());
    const std::string bigPhoto = dir + "/big.jpg", photoPdf = dir + "/photo.pdf";
    const bool havePhoto = writePhoto(bigPhoto, 1860, 2631, 72) &&
                           bench::runTool({"img2pdf", bigPhoto, "-o", photoPdf}).ok;
    unlink(bigPhoto.c_str());

    struct Case {
        const char* name;
        std::string pdf; // the bytes, or empty when `file` is made already
        std::string file;
    };
    const double huge = 7000, a4w = 595.28, a4h = 841.89;
    std::vector<Case> cases = {
        {"7000 pt, blank", makePdf(huge, huge, ""), ""},
        {"7000 pt, drawing", makePdf(huge, huge, drawing(huge, huge)), ""},
        {"7000 pt, photo", makePdf(huge, huge, "q 6800 0 0 5100 100 1000 cm /Im0 Do Q\n", photo, 1200, 900), ""},
        {"A4, drawing", makePdf(a4w, a4h, drawing(a4w, a4h)), ""},
        {"A4, photo", makePdf(a4w, a4h, "q 500 0 0 375 40 300 cm /Im0 Do Q\n", photo, 1200, 900), ""},
        {"A4, 20000 paths", makePdf(a4w, a4h, vectorPaths(20000)), ""},
        {"A4, 5000 Type 3 glyphs (image masks)", type3Pdf(5000), ""},
    };
    if (haveText)
        cases.push_back({"A4 text (groff, ps2pdf), page 1", "", textPdf});
    else
        std::printf("(no text page: groff or ps2pdf missing)\n");
    if (havePhoto)
        cases.push_back({"1860 x 2631 pt photo (img2pdf)", "", photoPdf});
    else
        std::printf("(no photo page: img2pdf missing)\n");
    std::printf("one PDF page loaded as the page reader does (200 dpi asked), beside pdftoppm at the same dpi\n");
    printHeader("page", "loads as");
    for (const Case& c : cases) {
        const std::string file = c.file.empty() ? dir + "/page.pdf" : c.file;
        if (c.file.empty() && !writeFile(file, c.pdf))
            return 1;
        const auto [ours, tool] = fastestSideBySide([&] { return runOurs(file); }, [&](const Run& first) {
            return runPdftoppm(file, {"-r", std::to_string(first.dpi)});
        });
        if (ours.wall < 0 || ours.result != ZT_RESULT_OK) {
            std::printf("%-40s our load failed\n", c.name);
            continue;
        }
        printRow(c.name, loadedAs(ours), ours, tool);
    }
    std::printf("(target: at most about 500 MiB and 2 s for any page)\n");

    if (havePhoto) {
        std::printf("\nthe thumbnail road: the photo page (a %.1f MB PDF) as the thumbnail list loads it (%u pixels "
                    "asked), beside pdftoppm -scale-to %u\n",
                    fileSize(photoPdf) / 1e6, kThumbnailSide, kThumbnailSide);
        printHeader("page", "loads as");
        const auto [ours, tool] = fastestSideBySide([&] { return runOurs(photoPdf, Road::Thumbnail); },
                                                    [&](const Run&) {
                                                        return runPdftoppm(photoPdf, {"-scale-to",
                                                                                      std::to_string(kThumbnailSide)});
                                                    });
        if (ours.wall < 0 || ours.result != ZT_RESULT_OK)
            std::printf("%-40s our load failed\n", "1860 x 2631 pt photo, thumbnail");
        else
            printRow("1860 x 2631 pt photo, thumbnail", loadedAs(ours), ours, tool);
    }

    // Whole documents: bash(1)'s manual page, three ways.
    const std::string manual = "/usr/share/man/man1/bash.1.gz";
    const std::string manualPs = dir + "/bash.ps";
    const bool haveManualPs = fileSize(manual) > 0 &&
                              bench::runTool({"sh", "-c", "gzip -dc \"$0\" | groff -man -Tps -dpaper=a4 -P-pa4", manual},
                                             {}, manualPs)
                                  .ok &&
                              fileSize(manualPs) > 0;
    struct Document {
        const char* name;
        std::vector<std::string> options; // ps2pdf's
    };
    const Document documents[] = {
        {"bash(1), fonts not embedded", {"-dEmbedAllFonts=false"}},
        {"bash(1), fonts embedded (Type 1C)", {}},
        {"bash(1), fonts embedded (Type 1)", {"-dCompatibilityLevel=1.1", "-dPDFSETTINGS=/prepress"}},
    };
    std::printf("\nwhole documents, every page in turn at 200 dpi through one reader, beside one pdftoppm -r 200 "
                "drawing the whole document\n");
    printHeader("document", "pages");
    for (const Document& d : documents) {
        const std::string docPdf = dir + "/document.pdf";
        std::vector<std::string> ps2pdf = {"ps2pdf"};
        ps2pdf.insert(ps2pdf.end(), d.options.begin(), d.options.end());
        ps2pdf.insert(ps2pdf.end(), {manualPs, docPdf});
        if (!haveManualPs || !bench::runTool(ps2pdf).ok) {
            std::printf("%-40s not made (bash's manual page, groff or ps2pdf missing)\n", d.name);
            continue;
        }
        constexpr int kDocRuns = 3;
        DocRun ours;
        Run tool;
        for (int i = 0; i < kDocRuns; ++i) {
            const DocRun mine = runOursDocument(docPdf);
            if (mine.wall < 0 || mine.result != ZT_RESULT_OK) {
                ours = mine;
                break;
            }
            if (ours.wall < 0 || mine.wall < ours.wall)
                ours = mine;
            const Run theirs = runPdftoppm(docPdf, {"-r", "200"}, true);
            if (theirs.wall >= 0 && (tool.wall < 0 || theirs.wall < tool.wall))
                tool = theirs;
        }
        unlink(docPdf.c_str());
        if (ours.wall < 0 || ours.result != ZT_RESULT_OK) {
            std::printf("%-40s our load failed\n", d.name);
            continue;
        }
        printRow(d.name, std::to_string(ours.pages) + " pages", ours, tool);
    }
    unlink(manualPs.c_str());

    // Hostile files: a 16 x 16 progressive JPEG whose frame header claims
    // 20000 x 20000 pixels, CMYK in the PDF page, colour and arithmetic-coded
    // in the file.
    const std::string claiming = claimingJpeg(JCS_CMYK, false);
    const std::string arithmetic = claimingJpeg(JCS_RGB, true);
    if (claiming.empty() || arithmetic.empty())
        return 1;
    // The latter with zero-filled comments before the frame header: a bit for
    // each of its 9.4 million blocks, were they coded data.
    std::string padded = arithmetic.substr(0, 2);
    for (int bytes = 9375000 / 8 + 4096; bytes > 0; bytes -= 65533) {
        const int body = std::min(bytes, 65533);
        padded += std::string("\xff\xfe") + char((body + 2) >> 8) + char((body + 2) & 0xff) + std::string(size_t(body), '\0');
    }
    padded += arithmetic.substr(2);
    struct Hostile {
        const char* name;
        std::string file;
        std::string bytes;
        Road road;
        std::vector<std::string> tool; // empty: pdftoppm as the road asks
    };
    const std::string pdfFile = dir + "/hostile.pdf", jpgFile = dir + "/claim.jpg";
    using namespace kvpdf;
    const Hostile hostile[] = {
        {"PDF page, claiming JPEG", pdfFile,
         makePdf(200, 200, "q 200 0 0 200 0 0 cm /Im0 Do Q\n", claiming, 20000, 20000, "DeviceCMYK"), Road::Full, {}},
        {"padded JPEG file", jpgFile, padded, Road::Full, {"djpeg", "-scale", "1/8", "-outfile", "/dev/null", jpgFile}},
        {"ccitt g4 60000 x 60000", pdfFile, imagePagePdf(g4Image(60000)), Road::Full, {}},
        {"jbig2 60000 x 60000", pdfFile, imagePagePdf(jbig2Image(60000)), Road::Full, {}},
        {"jpx claiming 20000 x 20000", pdfFile, imagePagePdf(jpxImage(20000)), Road::Full, {}},
        {"2000 x 2000 image drawn 2000 times", pdfFile, imagePagePdf(stripesImage(2000), 2000), Road::Full, {}},
        {"forms 6 deep, each drawing 10 times", pdfFile, nestedFormsPdf(6, 10), Road::Full, {}},
        {"flate in flate 40000 x 40000", pdfFile, imagePagePdf(flateInFlateImage(40000)), Road::Full, {}},
        {"2 GiB of zeros before a jpeg", pdfFile, imagePagePdf(jpegAfterZerosImage(uint64_t(2) << 30)), Road::Full, {}},
        {"dc-only jpeg 20000 x 20000, thumbnail", pdfFile, imagePagePdf(dcOnlyJpegImage(20000)), Road::Thumbnail, {}},
    };
    std::printf("\nhostile files, loaded by our reader (full load at 200 dpi, or thumbnail), beside a tool that "
                "reads them whole\n");
    std::printf("%-40s %8s %-9s %9s %9s %9s | %-9s %9s %9s %9s | %6s %6s %6s\n", "file", "size", "ours", "ours wall",
                "ours cpu", "ours peak", "tool", "tool wall", "tool cpu", "tool peak", "wall", "cpu", "peak");
    for (const Hostile& h : hostile) {
        if (!writeFile(h.file, h.bytes))
            return 1;
        const Run ours = runOurs(h.file, h.road);
        const std::vector<std::string> tool =
            !h.tool.empty() ? h.tool
            : h.road == Road::Thumbnail
                ? std::vector<std::string>{"pdftoppm", "-scale-to", std::to_string(kThumbnailSide), "-singlefile",
                                           h.file}
                : std::vector<std::string>{"pdftoppm", "-r", "200", "-singlefile", h.file};
        const bench::ToolRun t = bench::runTool(tool, tool[0] == "pdftoppm" ? pdftoppmEnvironment()
                                                                           : std::vector<std::string>());
        unlink(h.file.c_str());
        const char* result = ours.result == ZT_RESULT_OK ? "drawn" : ours.result == ZT_RESULT_CORRUPT ? "refused" : "failed";
        std::printf("%-40s %6zu K %-9s %7.2f s %7.2f s %5.0f MiB | %-9s", h.name, h.bytes.size() / 1024, result,
                    ours.wall, ours.cpu, ours.peakMiB, tool[0].c_str());
        if (!t.ok)
            std::printf(" (exit status not 0)");
        if (t.wall <= 0) {
            std::printf(" not run (missing)\n");
            continue;
        }
        std::printf(" %7.2f s %7.2f s %5.0f MiB | %6.2f %6.2f %6.2f\n", t.wall, t.cpu, t.peakMiB, ours.wall / t.wall,
                    t.cpu > 0 ? ours.cpu / t.cpu : 0.0, ours.peakMiB / t.peakMiB);
    }
    unlink(textPdf.c_str());
    unlink(photoPdf.c_str());
    if (argc <= 1) {
        unlink((dir + "/page.pdf").c_str());
        rmdir(dir.c_str());
    }
    return 0;
}
