// PDF page benchmark: loading one page of small PDF files whose pages are
// huge (7000 x 7000 points) or ordinary (A4), as the application's page
// reader does (200 dpi asked; a page past the page budget comes smaller,
// at the oversize budget). Each load runs in a child process of its own, so
// its peak memory is its own; beside it, pdftoppm renders the same page at
// the same resolution (the scale our reader chose) into a PPM file.
//
//   page              ours: wall, CPU, peak    pdftoppm: wall, CPU, peak    ratios
//
// Then hostile files, which our reader refuses as damaged: a page drawing a
// JPEG image that claims 20000 x 20000 pixels and holds 16 x 16 (beside
// pdftoppm), and a JPEG file claiming as much, padded with comment segments
// to the size a bit a block would need (beside djpeg -scale 1/8, the
// cheapest decode a thumbnail could ask for).
//
// Usage: bench_imgfmt_pdf_page [work folder]. pdftoppm comes with
// scripts/setup.sh --bench.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "BenchClock.h"
#include "BenchTool.h"
#include "ZtImgFmt.h"

namespace {

using bench::cpuOf;
using bench::now;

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
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
            "] /Resources << /Font << /F1 5 0 R >>" + (image.empty() ? "" : " /XObject << /Im0 6 0 R >>") +
            " >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    if (!image.empty())
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(iw) + " /Height " +
                          std::to_string(ih) + " /ColorSpace /" + space + " /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                          std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream");
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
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

// Our side in a child: the page as the application's reader loads it.
Run runOurs(const std::string& pdf)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Run();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Run r;
        const double t0 = now();
        ZtImgFmtReader reader = nullptr;
        ZtImage img = nullptr;
        r.result = ZtImgFmt_OpenImageReader(pdf.c_str(), 0, &reader);
        if (r.result == ZT_RESULT_OK)
            r.result = ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, ZT_IMAGE_ORIGIN_TOP, &img);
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
        ZtImgFmt_CloseImageReader(reader);
        if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Run r;
    if (pid < 0 || read(fds[0], &r, sizeof r) != ssize_t(sizeof r))
        r = Run();
    close(fds[0]);
    int status = 0;
    rusage u{};
    if (pid > 0)
        wait4(pid, &status, 0, &u);
    r.cpu = cpuOf(u);
    r.peakMiB = u.ru_maxrss / 1024.0;
    return r;
}

// pdftoppm rendering the page at `dpi` into a PPM file.
Run runPdftoppm(const std::string& pdf, uint32_t dpi, const std::string& outPrefix)
{
    const bench::ToolRun t = bench::runTool({"pdftoppm", "-r", std::to_string(dpi), "-singlefile", pdf, outPrefix});
    Run r;
    if (!t.ok)
        return r;
    r.wall = t.wall;
    r.cpu = t.cpu;
    r.peakMiB = t.peakMiB;
    unlink((outPrefix + ".ppm").c_str());
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string dir = argc > 1 ? argv[1] : "";
    if (dir.empty()) {
        char tmpl[] = "/tmp/bench_pdf_XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = tmpl;
    }

    // An image to place on a page: a photo-like block, JPEG-coded by us.
    std::string photo;
    {
        ZtImage img = nullptr;
        ZtBase_CreateImage(1200, 900, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_ORIGIN_TOP, &img);
        ZtImageInfo info{};
        ZtByte* d = nullptr;
        ZtBase_GetImageInfo(img, &info);
        ZtBase_GetImageData(img, &d);
        for (uint32_t y = 0; y < 900; ++y)
            for (uint32_t x = 0; x < 1200; ++x) {
                ZtByte* p = d + size_t(y) * info.widthStep + 3 * x;
                p[0] = ZtByte(x * 255 / 1200);
                p[1] = ZtByte(y * 255 / 900);
                p[2] = ZtByte((x + y) / 9);
            }
        const std::string jpg = dir + "/photo.jpg";
        ZtImgFmt_SaveImage(img, 0, nullptr, jpg.c_str());
        ZtBase_DestroyImage(img);
        photo = readFile(jpg);
        unlink(jpg.c_str());
    }

    struct Case {
        const char* name;
        std::string pdf;
    };
    const double huge = 7000, a4w = 595.28, a4h = 841.89;
    std::vector<Case> cases = {
        {"7000 pt, blank", makePdf(huge, huge, "")},
        {"7000 pt, drawing", makePdf(huge, huge, drawing(huge, huge))},
        {"7000 pt, photo", makePdf(huge, huge, "q 6800 0 0 5100 100 1000 cm /Im0 Do Q\n", photo, 1200, 900)},
        {"A4, drawing", makePdf(a4w, a4h, drawing(a4w, a4h))},
        {"A4, photo", makePdf(a4w, a4h, "q 500 0 0 375 40 300 cm /Im0 Do Q\n", photo, 1200, 900)},
    };
    std::printf("one PDF page loaded as the page reader does (200 dpi asked), beside pdftoppm at the same dpi\n");
    std::printf("%-18s %-18s %9s %9s %9s | %9s %9s %9s | %6s %6s %6s\n", "page", "loads as", "ours wall", "ours cpu",
                "ours peak", "tool wall", "tool cpu", "tool peak", "wall", "cpu", "peak");
    for (const Case& c : cases) {
        const std::string file = dir + "/page.pdf";
        if (!writeFile(file, c.pdf))
            return 1;
        const Run ours = runOurs(file);
        if (ours.wall < 0 || ours.result != ZT_RESULT_OK) {
            std::printf("%-18s our load failed\n", c.name);
            continue;
        }
        const Run tool = runPdftoppm(file, ours.dpi, dir + "/tool");
        char size[32];
        std::snprintf(size, sizeof size, "%ux%u %udpi", ours.width, ours.height, ours.dpi);
        if (tool.wall < 0) {
            std::printf("%-18s %-18s %7.2f s %7.2f s %5.0f MiB | pdftoppm not run (missing or failed)\n", c.name, size,
                        ours.wall, ours.cpu, ours.peakMiB);
            continue;
        }
        std::printf("%-18s %-18s %7.2f s %7.2f s %5.0f MiB | %7.2f s %7.2f s %5.0f MiB | %6.2f %6.2f %6.2f\n", c.name,
                    size, ours.wall, ours.cpu, ours.peakMiB, tool.wall, tool.cpu, tool.peakMiB, ours.wall / tool.wall,
                    tool.cpu > 0 ? ours.cpu / tool.cpu : 0.0, ours.peakMiB / tool.peakMiB);
    }
    std::printf("(target: at most about 500 MiB and 2 s for any page)\n");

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
        std::vector<std::string> tool;
    };
    const std::string pdfFile = dir + "/claim.pdf", jpgFile = dir + "/claim.jpg";
    const Hostile hostile[] = {
        {"PDF page, claiming JPEG", pdfFile,
         makePdf(200, 200, "q 200 0 0 200 0 0 cm /Im0 Do Q\n", claiming, 20000, 20000, "DeviceCMYK"),
         {"pdftoppm", "-r", "200", "-singlefile", pdfFile, dir + "/tool"}},
        {"padded JPEG file", jpgFile, padded, {"djpeg", "-scale", "1/8", "-outfile", "/dev/null", jpgFile}},
    };
    std::printf("\nhostile files, refused by our reader, beside a tool that reads them\n");
    std::printf("%-24s %8s %9s %9s %9s | %-9s %9s %9s %9s | %6s %6s %6s\n", "file", "size", "ours wall", "ours cpu",
                "ours peak", "tool", "tool wall", "tool cpu", "tool peak", "wall", "cpu", "peak");
    for (const Hostile& h : hostile) {
        if (!writeFile(h.file, h.bytes))
            return 1;
        const Run ours = runOurs(h.file);
        const bench::ToolRun tool = bench::runTool(h.tool);
        unlink((dir + "/tool.ppm").c_str());
        unlink(h.file.c_str());
        std::printf("%-24s %6zu K %7.2f s %7.2f s %5.0f MiB | %-9s", h.name, h.bytes.size() / 1024, ours.wall, ours.cpu,
                    ours.peakMiB, h.tool[0].c_str());
        if (ours.result == ZT_RESULT_OK)
            std::printf(" (ours loaded it: not refused!)");
        if (!tool.ok)
            std::printf(" (exit status not 0)");
        if (tool.wall <= 0) {
            std::printf(" not run (missing)\n");
            continue;
        }
        std::printf(" %7.2f s %7.2f s %5.0f MiB | %6.2f %6.2f %6.2f\n", tool.wall, tool.cpu, tool.peakMiB,
                    ours.wall / tool.wall, tool.cpu > 0 ? ours.cpu / tool.cpu : 0.0, ours.peakMiB / tool.peakMiB);
    }
    if (argc <= 1) {
        unlink((dir + "/page.pdf").c_str());
        rmdir(dir.c_str());
    }
    return 0;
}
