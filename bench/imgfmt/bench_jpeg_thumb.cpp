// JPEG thumbnail benchmark: the thumbnail list's load of one JPEG file
// (ZtImgFmt_LoadImageReduced, 256 pixels asked: a decode at 1/8 for every
// file here), beside djpeg -scale 1/8 decoding the same file, the cheapest
// decode a thumbnail could ask of libjpeg. Each side runs in a child process
// of its own, so its peak memory is its own; each side's fastest of three
// runs is shown.
//
//   file              ours: result, wall, CPU, peak    djpeg: wall, CPU, peak    ours/djpeg
//
// Photos as cameras write them (baseline, and progressive with libjpeg's
// usual ten scans), then files that hold a bit a block yet claim a page
// whose progressive decode would keep a gigabyte of coefficients, and one
// whose many scans cost far more work than their bytes: those the thumbnail
// road refuses as too large (djpeg decodes them whole).
//
// Usage: bench_imgfmt_jpeg_thumb [work folder]. djpeg comes with
// scripts/setup.sh --bench (libjpeg-turbo-progs).
#include <cstdio>
#include <cstdlib>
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
    ZtResult result = ZT_RESULT_FAIL;
};

// Entropy-coded bits, 0xFF bytes stuffed, padded with ones.
class BitWriter {
public:
    void put(uint32_t bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = uint8_t((m_byte << 1) | ((bits >> i) & 1));
            if (++m_used == 8)
                flushByte();
        }
    }
    std::string finish()
    {
        while (m_used)
            put(1, 1);
        return m_out;
    }

private:
    void flushByte()
    {
        m_out += char(m_byte);
        if (m_byte == 0xFF)
            m_out += '\0';
        m_byte = 0;
        m_used = 0;
    }
    std::string m_out;
    uint8_t m_byte = 0;
    int m_used = 0;
};

std::string segment(uint8_t marker, const std::string& body)
{
    const size_t n = body.size() + 2;
    return std::string("\xFF", 1) + char(marker) + char(n >> 8) + char(n & 0xFF) + body;
}

// A progressive page of `w` x `h`, grey or colour (three components, none
// subsampled), its first scan the DC of every block, one bit a block: all
// zero bits (a flat page), or pseudo-random ones (junk, which the decoder
// reads as codes of any length). Then `acScans` scans of the first
// component's AC coefficients that each code the whole band as runs of
// empty blocks, a few bytes a scan.
std::string handMadeProgressive(uint16_t w, uint16_t h, int comps, bool junk, int acScans)
{
    std::string frame{char(8), char(h >> 8), char(h & 0xFF), char(w >> 8), char(w & 0xFF), char(comps)};
    for (int c = 0; c < comps; ++c)
        frame += std::string{char(c + 1), char(0x11), char(0)};
    const uint64_t blocks = uint64_t((w + 7) / 8) * ((h + 7) / 8) * comps;
    // DC table 0: one code of one bit, for category 0 (no change).
    const std::string dcTable = std::string{char(0x00), char(1)} + std::string(15, '\0') + char(0);
    // AC table 0: one code of one bit, for a run of 2^14 and more empty blocks.
    const std::string acTable = std::string{char(0x10), char(1)} + std::string(15, '\0') + char(0xE0);
    std::string jpg("\xFF\xD8", 2);
    jpg += segment(0xDB, char(0) + std::string(64, char(1)));
    jpg += segment(0xC2, frame);
    jpg += segment(0xC4, dcTable + acTable);
    std::string dcScan{char(comps)};
    for (int c = 0; c < comps; ++c)
        dcScan += std::string{char(c + 1), char(0)};
    dcScan += std::string{char(0), char(0), char(0)};
    jpg += segment(0xDA, dcScan);
    std::string data((blocks + 7) / 8, '\0');
    uint32_t seed = 12345;
    for (char& b : data) {
        if (!junk)
            break;
        seed = seed * 1103515245u + 12345u;
        b = char((seed >> 16) & 0x7F); // never 0xFF: no stuffing needed
    }
    jpg += data;
    const uint64_t bandBlocks = uint64_t((w + 7) / 8) * ((h + 7) / 8);
    for (int s = 0; s < acScans; ++s) {
        jpg += segment(0xDA, std::string{char(1), char(1), char(0), char(1), char(63), char(0)});
        BitWriter bits;
        for (uint64_t left = bandBlocks; left > 0;) {
            const uint64_t run = left < 16384 ? 16384 : std::min<uint64_t>(left, 32767);
            bits.put(0, 1);
            bits.put(uint32_t(run - 16384), 14);
            left -= std::min(left, run);
        }
        jpg += bits.finish();
    }
    return jpg + std::string("\xFF\xD9", 2);
}

// A photo-like colour page (gradients and noise) coded by libjpeg at
// quality 85, 4:2:0, baseline or with libjpeg's usual progression.
std::string photo(uint32_t w, uint32_t h, bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    uint32_t seed = 1;
    while (c.next_scanline < h) {
        const uint32_t y = c.next_scanline;
        for (uint32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) & 15);
            row[3 * x] = uint8_t((x * 255 / w + noise) & 0xFF);
            row[3 * x + 1] = uint8_t((y * 255 / h + noise) & 0xFF);
            row[3 * x + 2] = uint8_t(((x ^ y) >> 3) + noise);
        }
        JSAMPROW r[1] = {row.data()};
        jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string jpg(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return jpg;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Our side in a child: the thumbnail list's load.
Run runOurs(const std::string& file)
{
    return bench::runInChild<Run>([&] {
        Run r;
        const double t0 = now();
        ZtImage img = nullptr;
        r.result = ZtImgFmt_LoadImageReduced(file.c_str(), 0, 256, nullptr, 0, ZT_IMAGE_ORIGIN_TOP, &img);
        r.wall = now() - t0;
        ZtBase_DestroyImage(img);
        return r;
    });
}

Run runDjpeg(const std::string& file)
{
    const bench::ToolRun t = bench::runTool({"djpeg", "-scale", "1/8", file});
    Run r;
    r.result = t.ok ? ZT_RESULT_OK : ZT_RESULT_FAIL;
    if (t.wall > 0) {
        r.wall = t.wall;
        r.cpu = t.cpu;
        r.peakMiB = t.peakMiB;
    }
    return r;
}

// The fastest of a few runs of one side (its CPU time and peak from that
// run), so a moment's load on the machine counts against neither side.
template <typename Side>
Run fastestOf(int runs, Side side)
{
    Run best;
    for (int i = 0; i < runs; ++i) {
        const Run r = side();
        if (r.wall >= 0 && (best.wall < 0 || r.wall < best.wall))
            best = r;
    }
    return best;
}

const char* resultName(ZtResult r)
{
    switch (r) {
    case ZT_RESULT_OK:
        return "ok";
    case ZT_RESULT_CORRUPT:
        return "corrupt";
    case ZT_RESULT_TOO_LARGE:
        return "too large";
    default:
        return "failed";
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string dir = bench::workFolder(argc, argv, "bench_jpeg_thumb");
    if (dir.empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    struct Case {
        const char* name;
        std::string (*make)();
    };
    const std::vector<Case> cases = {
        {"photo 4000x3000 baseline", [] { return photo(4000, 3000, false); }},
        {"photo 4000x3000 progressive", [] { return photo(4000, 3000, true); }},
        {"photo 8000x6000 progressive", [] { return photo(8000, 6000, true); }},
        {"DC-only grey 20000x20000", [] { return handMadeProgressive(20000, 20000, 1, false, 0); }},
        {"DC-only colour 15000x15000", [] { return handMadeProgressive(15000, 15000, 3, false, 0); }},
        {"junk colour 15000x15000", [] { return handMadeProgressive(15000, 15000, 3, true, 0); }},
        {"grey 4000x4000, 2000 scans", [] { return handMadeProgressive(4000, 4000, 1, false, 2000); }},
    };
    // The files are made in a child of their own: the encoder's memory
    // would otherwise stay in this process's peak, which every child it
    // starts (djpeg too) reports as its own.
    auto fileOf = [&](size_t i) { return dir + "/case" + std::to_string(i) + ".jpg"; };
    const pid_t maker = fork();
    if (maker == 0) {
        for (size_t i = 0; i < cases.size(); ++i)
            if (!writeFile(fileOf(i), cases[i].make()))
                _exit(1);
        _exit(0);
    }
    int status = 0;
    if (maker < 0 || waitpid(maker, &status, 0) != maker || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cannot write the files into %s\n", dir.c_str());
        return 1;
    }
    std::printf("%-30s %9s | %-10s %8s %8s %9s | %8s %8s %9s | %10s %10s\n", "file", "bytes", "ours", "wall s",
                "CPU s", "peak MiB", "wall s", "CPU s", "peak MiB", "wall ratio", "CPU ratio");
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string file = fileOf(i);
        struct stat st {};
        stat(file.c_str(), &st);
        const Run ours = fastestOf(3, [&] { return runOurs(file); });
        const Run ref = fastestOf(3, [&] { return runDjpeg(file); });
        std::printf("%-30s %9lld | %-10s %8.3f %8.3f %9.1f | %8.3f %8.3f %9.1f | %10.3f %10.3f\n", cases[i].name,
                    (long long)st.st_size, resultName(ours.result), ours.wall, ours.cpu, ours.peakMiB, ref.wall,
                    ref.cpu, ref.peakMiB, ref.wall > 0 ? ours.wall / ref.wall : 0.0,
                    ref.cpu > 0 ? ours.cpu / ref.cpu : 0.0);
        unlink(file.c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
