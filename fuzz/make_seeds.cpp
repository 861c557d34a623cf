// Writes the seed corpus of every harness under the folder given as the
// argument, one sub-folder per harness (named as the harness without its
// "fuzz_" prefix): small pages of every image format written by the library
// itself (multi-page files with more than four pages, 1-bit, grey, colour),
// and sample settings files, scheme files, scanner scripts, tone curves and
// server answers.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ZtImgFmt.h"

namespace {

// Root folder from the single command-line argument; set in main before any call to folder().
std::string g_root;

// The path returned ends in "/", so callers append file names directly.
std::string folder(const std::string& name)
{
    const std::string dir = g_root + "/" + name + "/";
    // mkdir's result is ignored: a folder left by an earlier run is reused and its files are
    // overwritten.
    mkdir(dir.c_str(), 0755);
    return dir;
}

void writeText(const std::string& dir, const std::string& name, const std::string& text)
{
    // Opened in binary mode so that the NUL bytes and exact byte counts of the seed texts reach
    // the file unchanged; a file that cannot be opened is silently skipped.
    FILE* f = std::fopen((dir + name).c_str(), "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Makes a w by h image of the given type. Its pixels are a pattern driven by byte index, row and
// seed, so pages with different seeds differ. Its resolution is 50 + seed dpi in both directions.
ZtImage page(uint32_t type, uint32_t w, uint32_t h, uint32_t seed)
{
    ZtImage img = nullptr;
    ZtBase_CreateImage(w, h, type, ZT_IMAGE_ORIGIN_TOP, &img);
    ZtImageInfo info{};
    ZtByte* d = nullptr;
    ZtBase_GetImageInfo(img, &info);
    ZtBase_GetImageData(img, &d);
    // The fill covers widthStep bytes per row, which includes any row padding and not only the
    // visible pixels.
    for (uint32_t i = 0; i < info.widthStep * h; ++i)
        d[i] = ZtByte((i * 7 + seed * 31 + (i / info.widthStep) * 3) & 0xff);
    ZtBase_SetImageDpi(img, 50 + seed, 50 + seed);
    return img;
}

// Writes seeds for one image extension into the harness folder: four single-page files, one per
// pixel type, then one multi-page file.
void images(const char* ext, const char* harness)
{
    const std::string dir = folder(harness);
    const uint32_t types[] = {ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_RGBA};
    for (uint32_t t = 0; t < 4; ++t) {
        // Each type gets its own width (9 to 12) and its own save settings; the first type, t ==
        // 0, gets a different second value.
        ZtImage img = page(types[t], 9 + t, 7, t);
        ZtImgFmtSaveInfo save{uint32_t(30 + 20 * t), t == 0 ? 4u : 5u, 60};
        ZtImgFmt_SaveImage(img, 0, &save, (dir + "page" + std::to_string(t) + "." + ext).c_str());
        ZtBase_DestroyImage(img);
    }
    // Six pages of mixed types (single-page formats keep the first).
    ZtImgFmtWriter w = nullptr;
    // If the writer cannot be opened, only the four single-page seeds are left for this format.
    if (ZtImgFmt_OpenImageWriter((dir + "pages." + ext).c_str(), 0, &w) != ZT_RESULT_OK)
        return;
    const uint32_t compressions[] = {1, 4, 5, 7};
    // The six pages cycle through only the first three types, and their sizes grow from 5x4 to
    // 10x9. The four compression values repeat every four pages.
    for (uint32_t i = 0; i < 6; ++i) {
        ZtImage img = page(types[i % 3], 5 + i, 4 + i, i);
        ZtImgFmtSaveInfo save{50, compressions[i % 4], 50};
        ZtImgFmt_SaveImageToWriter(w, img, &save);
        ZtBase_DestroyImage(img);
    }
    ZtImgFmt_CloseImageWriter(w);
}

} // namespace

int main(int argc, char** argv)
{
    // Anything other than exactly one folder argument prints the usage and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    mkdir(g_root.c_str(), 0755);
    // Each pair is an extension and the corpus folder of the image harness that reads it.
    const char* formats[][2] = {{"jpg", "imgfmt_jpeg"}, {"png", "imgfmt_png"}, {"bmp", "imgfmt_bmp"},
                                {"tif", "imgfmt_tiff"}, {"gif", "imgfmt_gif"},  {"pdf", "imgfmt_pdf"},
                                {"ofd", "imgfmt_ofd"}};
    for (const auto& f : formats)
        images(f[0], f[1]);

    const std::string ini = folder("ini");
    writeText(ini, "config.ini",
              "; settings\n[saveParam]\njpegQuality=80\ntiffCompBW=1\ntiffCompClr=2\ntiffQuality=75\n\n"
              "[log]\nautoScroll = 1\n[aquire]\nsavePath=/home/u/Documents/\n");
    // Edge cases for the settings reader: leading non-ASCII bytes, CRLF line ends, a comment,
    // sections that differ only in case, an unclosed section, empty keys and values, an empty
    // section name, and signed and hex numbers.
    writeText(ini, "odd.ini", "\xEF\xBB\xBF[A]\r\nk = v \r\n# c\n[a]\nK=second\n[b\nx=\n=y\n[]\nnum=+12\nneg=-0x5\n");

    const std::string schemes = folder("schemes");
    const std::string doc =
        "{\"Kivora KV-S1\":[{\"cur_sel\":1},{\"scheme\":\"Grey\",\"opts\":[{\"name\":\"分辨率\",\"extra\":\"\","
        "\"value\":\"300\"},{\"name\":\"颜色模式\",\"extra\":\"\",\"value\":\"灰度\"}]},{\"scheme\":\"Curve\","
        "\"opts\":[{\"name\":\"启用色调曲线\",\"extra\":\"/x/curve.dat\",\"value\":\"true\"}]}],"
        "\"Kivora\":{\"Deep\":[{\"cur_sel\":-1}]}}";
    // First byte 1: the scheme file is the Base64 of what follows the NUL.
    writeText(schemes, "plain", std::string("\x01[scanner]\nother=1\n", 20) + std::string(1, '\0') + doc);
    // The length is given explicitly because the literal starts with a NUL, which would otherwise
    // make the string empty.
    writeText(schemes, "raw", std::string("\x00[General]\n", 11) + std::string(1, '\0') + "e30=");

    // The script declares two [device] sections; the first sets nearly every key, the second only
    // a name.
    const std::string script = folder("kvsane_script");
    writeText(script, "full",
              "# a full device\n[device]\nname = KV-S1 - A\nserial = SN1\nfirmware = 9.9\nvendor = V\nmodel = M\n"
              "arrive = 0, 5000\nleave = 0x10\nopenable = no\narrive-opened = 1, 0\nfeeder = 3, 0\nppm = 12.5\n"
              "sheet-files = a.png, /b.tif\nsheet-size = A5\nsheet-status = 2:2, 4:3\njam-ends-scan = off\n"
              "asleep = true\nwake-ms = 250\nsleep-after-ms = 1000\nrefuse-start = 8\nrefuse-start-count = 2\n"
              "refuse-option = 分辨率, brightness\nio-status = 0x0C0DE115:9\nroller = 77\n[device]\nname = B\n");

    const std::string curve = folder("tone_curve");
    // Curves the editor draws (the reader takes no other): a colour curve
    // with two to four points per list, and a grey one.
    std::string block(808, '\0');
    // Row k holds a point count followed by that many x,y byte pairs. At most four points fit in
    // the nine bytes.
    const unsigned char points[4][9] = {{2, 0, 0, 255, 255},
                                        {4, 0, 10, 255, 240, 150, 160, 100, 90},
                                        {3, 10, 0, 245, 255, 128, 100},
                                        {4, 0, 255, 255, 0, 60, 200, 200, 40}};
    // List k's count goes to byte 4 + k and its points to bytes 8 + 8k onward. Each list gets
    // eight bytes, enough for four points.
    for (size_t k = 0; k < 4; ++k) {
        block[4 + k] = char(points[k][0]);
        for (size_t b = 0; b < size_t(2 * points[k][0]); ++b)
            block[8 + 8 * k + b] = char(points[k][1 + b]);
    }
    // The 768-byte table at offset 40 falls from 255 to 0 three times.
    for (int i = 0; i < 768; ++i)
        block[40 + size_t(i)] = char(255 - (i & 0xff));
    // The harness reads the twelve bytes after the 808-byte curve as the page settings. For
    // example, the second byte, 0x20 = 32, gives 10 + 32 % 90 = 42 dpi.
    writeText(curve, "curve", block + std::string("\x01\x20\x40\x40\x30\x30\x60\x60\x10\x90\x32\x80", 12));
    std::string grey(808, '\0');
    const unsigned char greyPoints[] = {3, 0, 30, 230, 255, 90, 60};
    grey[4] = char(greyPoints[0]);
    for (size_t b = 0; b < 6; ++b)
        grey[8 + b] = char(greyPoints[1 + b]);
    for (int i = 0; i < 256; ++i)
        grey[40 + size_t(i)] = char(i);
    // Only two page bytes follow, so the harness reads every later setting as 0.
    writeText(curve, "grey", grey + std::string("\x00\x40", 2));

    const std::string answers = folder("version_answers");
    // The leading NUL selects the settings case (0 % 4). It is built with std::string(1, '\0')
    // because a literal starting with NUL would be empty.
    writeText(answers, "settings",
              std::string(1, '\0') + "{\"code\":1,\"data\":{\"report_switch\":1,\"collapse_switch\":0,\"device_info_switch\":1}}");
    // The second entry has an empty version text, which is fed to the comparison.
    writeText(answers, "versions",
              "\x01{\"code\":1,\"data\":[{\"v\":\"1.2.3.4\",\"desc\":\"d\",\"bug\":\"b\",\"full\":\"http://h/p.deb\","
              "\"md5\":\"0123456789abcdef0123456789abcdef\",\"size\":\"12345\"},{\"v\":\"\"}]}");
    writeText(answers, "upload", "\x02{\"code\":1,\"data\":{\"url\":\"http://h/c.dmp\"}}");
    writeText(answers, "plain", "\x03{\"code\":0,\"msg\":\"no\"}");
    return 0;
}
