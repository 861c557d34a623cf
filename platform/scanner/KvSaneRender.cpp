/*
 * Draws scanner pages into byte buffers: either a generated test document (header text, a large
 * centred page number, colour and grey patches, a millimetre rule and numbered sample lines) or a
 * loaded RGB image, cut to the scan window. renderPage first derives the SANE frame parameters
 * from the layout and refuses oversize pages, then draws through a Canvas whose origin is the
 * window's top-left corner in sheet pixels. Brightness, contrast, gamma and an optional tone curve
 * are then applied through lookup tables. Black-and-white pages are drawn in grey into a scratch
 * buffer and packed to one bit per pixel.
 */
#include "KvSaneRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZtImgFmt.h"
#include "ZtBase.h"

namespace kvsane {

namespace {

// A 5 x 7 dot font: seven rows of five bits, the leftmost dot in bit 4.
struct Glyph {
    char c;
    // Row 0 is the top row and is drawn at yMm; rows further down add one dot height each.
    uint8_t rows[7];
};
const Glyph kFont[] = {
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},
};

// The font holds only capitals, so lower-case letters are folded to upper case first; the table is
// searched linearly. Any other character, including control and non-ASCII bytes, gets the last
// entry, which is '?'.
const Glyph& glyphFor(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const Glyph& g : kFont)
        if (g.c == c) return g;
    static const Glyph& unknown = kFont[sizeof kFont / sizeof kFont[0] - 1];
    return unknown;
}

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// A canvas that shows a window of the sheet, drawn in sheet millimetres and
// clipped to the window. It draws into a caller's buffer with three channels
// (R, G, B) or one (grey, by the library's weights), so that buffers can be
// reused from page to page.
class Canvas {
public:
    // The buffer is resized and painted white on every construction, so a reused buffer carries
    // nothing over from the previous page. The window origin is converted to sheet pixels once,
    // and every fill subtracts it; e.g. at 200 dpi a window starting 25.4 mm from the left gives
    // left_ = 200, so sheet pixel 200 lands in column 0.
    Canvas(std::vector<uint8_t>& pixels, int channels, int w, int h, int dpi, double leftMm, double topMm)
        : w_(w), h_(h), ch_(channels), pxPerMm_(dpi / 25.4), left_(leftMm * dpi / 25.4), top_(topMm * dpi / 25.4),
          pixels_(pixels) {
        pixels_.resize(size_t(w) * size_t(h) * size_t(channels));
        std::fill(pixels_.begin(), pixels_.end(), uint8_t(255));
    }

    int width() const { return w_; }
    int height() const { return h_; }
    int channels() const { return ch_; }
    uint8_t* data() { return pixels_.data(); }
    double leftPx() const { return left_; }
    double topPx() const { return top_; }

    // A rectangle in sheet millimetres; edges rounded to the pixel grid.
    void fill(double xMm, double yMm, double wMm, double hMm, Rgb c) {
        fillPx(xMm * pxPerMm_, yMm * pxPerMm_, (xMm + wMm) * pxPerMm_, (yMm + hMm) * pxPerMm_, c);
    }

    // Takes edges in sheet pixels, shifts them by the window origin, rounds each edge on its own
    // and clips to the canvas, so rectangles that share an edge meet without a gap or an overlap.
    // An empty width returns early; empty rows just skip the loop. The grey value is computed once
    // per call, with weights summing to 1000 so white stays 255: (299 + 587 + 114) × 255 / 1000 =
    // 255.
    void fillPx(double x0, double y0, double x1, double y1, Rgb c) {
        long ix0 = std::lround(x0 - left_), ix1 = std::lround(x1 - left_);
        long iy0 = std::lround(y0 - top_), iy1 = std::lround(y1 - top_);
        ix0 = std::max(ix0, 0L);
        iy0 = std::max(iy0, 0L);
        ix1 = std::min(ix1, long(w_));
        iy1 = std::min(iy1, long(h_));
        if (ix0 >= ix1) return;
        const uint8_t grey = uint8_t((299u * c.r + 587u * c.g + 114u * c.b) / 1000u);
        for (long y = iy0; y < iy1; ++y) {
            // After clipping, ix0 < ix1 ≤ w_ and 0 ≤ y < h_, so the offset addresses a pixel of
            // this row.
            uint8_t* p = &pixels_[(size_t(y) * size_t(w_) + size_t(ix0)) * size_t(ch_)];
            if (ch_ == 1) {
                std::memset(p, grey, size_t(ix1 - ix0));
                continue;
            }
            for (long x = ix0; x < ix1; ++x) {
                *p++ = c.r;
                *p++ = c.g;
                *p++ = c.b;
            }
        }
    }

    // Text of dot-font characters `heightMm` tall, left edge at xMm; returns
    // the width drawn in millimetres. Stops at maxRightMm.
    double text(double xMm, double yMm, double heightMm, const std::string& s, Rgb c, double maxRightMm) {
        // A dot is a seventh of the height and each character advances six dots, five of glyph and
        // one of gap. A character is drawn only if its full five-dot width fits before maxRightMm,
        // and the first one that does not ends the string, so text is cut, never wrapped. E.g. at
        // 7 mm, three characters return 18 mm, the trailing gap included.
        double dot = heightMm / 7.0;
        double x = xMm;
        for (char ch : s) {
            if (x + 5 * dot > maxRightMm) break;
            const Glyph& g = glyphFor(ch);
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g.rows[row] & (0x10 >> col)) fill(x + col * dot, yMm + row * dot, dot, dot, c);
            x += 6 * dot;
        }
        return x - xMm;
    }

    // Matches text() without the trailing gap: n characters take 6n − 1 dots. E.g. "12" at 55 mm
    // is 11 dots of 55/7 mm, about 86.4 mm. It ignores any right limit.
    static double textWidth(const std::string& s, double heightMm) {
        return s.empty() ? 0 : (6.0 * double(s.size()) - 1.0) * heightMm / 7.0;
    }

private:
    // left_ and top_ hold the window origin in sheet pixels; pixels_ refers to the caller's
    // vector, which must outlive the canvas.
    int w_, h_, ch_;
    double pxPerMm_;
    double left_, top_;
    std::vector<uint8_t>& pixels_;
};

// Non-ASCII text (device names may hold any UTF-8) shows as '?' per character.
std::string asciiOnly(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += (c >= 0x20) ? char(c) : '?';
        } else if ((c & 0xC0) != 0x80) {
            out += '?';
        }
    }
    return out;
}

// Vertical positions are laid out for a 297 mm sheet and scaled by k on shorter ones; the margin
// and rule come from documentLayout so tests can find them. Everything is drawn in sheet
// coordinates, and the canvas clips to the window, so a partial window shows just that part.
void drawDocument(Canvas& cv, const PageLayout& layout) {
    const double W = layout.sheetWidthMm, H = layout.sheetHeightMm;
    // E.g. a 148.5 mm tall sheet gives k = 0.5; taller sheets keep k = 1.
    const double k = std::min(1.0, H / 297.0);  // vertical scale for short sheets
    const DocumentLayout lay = documentLayout(W, H);
    const double margin = lay.margin;
    const double right = W - margin;

    if (!layout.imprint.empty()) cv.text(margin, 4 * k, 3.5 * k, asciiOnly(layout.imprint), kBlack, right);
    cv.text(margin, 12 * k, 6 * k, "KIVORA VIRTUAL SCANNER", kBlack, right);
    cv.text(margin, 22 * k, 3.5 * k, asciiOnly(layout.device) + "  SN " + asciiOnly(layout.serial), kBlack, right);

    // The page number, big and centred.
    std::string number = std::to_string(layout.pageNumber);
    double numH = 55 * k;
    double numW = Canvas::textWidth(number, numH);
    // The number is shrunk to fit between the margins. E.g. on a 100 mm wide sheet the margin is
    // 10 mm, leaving 80 mm; "1234" is 23 dots, 23 × 55/7 ≈ 180.7 mm, so its height becomes 55 × 80
    // / 180.7 ≈ 24.3 mm.
    if (numW > W - 2 * margin) {
        numH *= (W - 2 * margin) / numW;
        numW = W - 2 * margin;
    }
    // The limit is the sheet width rather than the right margin, so the centred text may run up to
    // the sheet edge.
    cv.text((W - numW) / 2, 32 * k, numH, number, kBlack, W);
    std::string sideText = std::string(layout.side ? "BACK" : "FRONT") + "  SHEET " + std::to_string(layout.sheet);
    double sideH = 6 * k;
    cv.text((W - Canvas::textWidth(sideText, sideH)) / 2, 92 * k, sideH, sideText, kBlack, W);

    // Colour patches, then grey steps.
    const Rgb patches[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {0, 255, 255}, {255, 0, 255},
                           {255, 255, 0}, {0, 0, 0},     {64, 64, 64},  {128, 128, 128}, {192, 192, 192}};
    const int n = int(sizeof patches / sizeof patches[0]);
    // Cells are at most 16 mm, narrower when ten will not fit between the margins; each patch
    // fills 80% of its cell, leaving a white gap, and its height is also scaled by k.
    double cell = std::min(16.0, (W - 2 * margin) / n);
    double patch = cell * 0.8;
    for (int i = 0; i < n; ++i) cv.fill(margin + i * cell, 108 * k, patch, patch * k, patches[i]);

    cv.fill(lay.ruleLeft, lay.ruleTop, lay.ruleLength, lay.ruleThickness, kBlack);
    char label[32];
    // %.0f prints the rule length, 100 or 50, without decimals.
    std::snprintf(label, sizeof label, "%.0f MM", lay.ruleLength);
    cv.text(lay.ruleLeft, lay.ruleTop + 3 * k, 3 * k, label, kBlack, right);

    static const char* const kWords[] = {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
                                         "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS",
                                         "SPHINX OF BLACK QUARTZ, JUDGE MY VOW", "0123456789 +-./:#()"};
    double lineH = 3.5 * k;
    int line = 1;
    // Lines start at 150k mm and are spaced two line heights apart until a line would reach the
    // bottom margin (scaled by k); the four sentences cycle and lines are numbered from 01.
    for (double y = 150 * k; y + lineH < H - margin * k; y += lineH * 2, ++line) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02d ", line);
        cv.text(margin, y, lineH, std::string(prefix) + kWords[(line - 1) % 4], kBlack, right);
    }
}

// Maps each canvas pixel's centre, in sheet pixels at the output dpi, to the image pixel under it
// at the image's own dpi: floor((x + left + 0.5) × imgDpi / dpi). E.g. a 300 dpi image at 200 dpi
// output with the window at 0 sends column 0 to image column 0 and column 1 to column 2. Canvas
// pixels beyond the image keep the canvas white.
void drawSheetImage(Canvas& cv, const SheetImage& img, int dpi) {
    // Nearest pixel of the image under each canvas pixel.
    const double scale = double(img.dpi) / double(dpi);
    const int w = cv.width(), h = cv.height(), ch = cv.channels();
    std::vector<long> srcX(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) srcX[size_t(x)] = long(std::floor((x + cv.leftPx() + 0.5) * scale));
    uint8_t* out = cv.data();
    for (int y = 0; y < h; ++y) {
        long sy = long(std::floor((y + cv.topPx() + 0.5) * scale));
        uint8_t* row = out + size_t(y) * size_t(w) * size_t(ch);
        if (sy < 0 || sy >= img.height) continue;
        const uint8_t* src = img.rgb.data() + size_t(sy) * size_t(img.width) * 3;
        for (int x = 0; x < w; ++x) {
            long sx = srcX[size_t(x)];
            if (sx < 0 || sx >= img.width) continue;
            const uint8_t* s = src + size_t(sx) * 3;
            if (ch == 3)
                std::memcpy(row + size_t(x) * 3, s, 3);
            else
                row[x] = uint8_t((299u * s[0] + 587u * s[1] + 114u * s[2]) / 1000u);
        }
    }
}

// Brightness, contrast and gamma as one table; exactly the identity at 0, 0, 1.0.
void buildAdjustTable(const PageLayout& s, uint8_t lut[256]) {
    // Brightness shifts by up to ±127.5 levels, contrast scales around 128 by (100 + contrast)%,
    // and the clamp comes before gamma so pow never gets a negative base. E.g. brightness 20,
    // contrast 50, v = 100: 125.5, then (125.5 − 128) × 1.5 + 128 = 124.25, stored as 124. A gamma
    // of zero or below is skipped.
    for (int v = 0; v < 256; ++v) {
        double x = v + s.brightness * 1.275;
        x = (x - 128.0) * (100.0 + s.contrast) / 100.0 + 128.0;
        x = std::min(255.0, std::max(0.0, x));
        if (s.gamma > 0 && s.gamma != 1.0) x = 255.0 * std::pow(x / 255.0, 1.0 / s.gamma);
        lut[v] = uint8_t(std::min(255L, std::max(0L, std::lround(x))));
    }
}

}  // namespace

// Truncated, with a hundredth of a pixel of slack for the round-off of
// fixed-point millimetres (50.8 mm arrives as 50.79999).
int pixelsFor(double mm, int dpi) { return int(mm * dpi / 25.4 + 0.01); }

// The margin is 15 mm on sheets at least 150 mm wide, else 10% of the width; the rule is 100 mm
// when that fits between the margins, else 50 mm. E.g. 148 × 210 mm: margin 14.8, space 118.4,
// rule 100 mm, ruleTop 135 × 210/297 ≈ 95.5 mm. drawDocument uses the same k, so both must change
// together.
DocumentLayout documentLayout(double sheetWidthMm, double sheetHeightMm) {
    const double k = std::min(1.0, sheetHeightMm / 297.0);
    const double margin = sheetWidthMm >= 150.0 ? 15.0 : sheetWidthMm * 0.1;
    DocumentLayout l;
    l.margin = margin;
    l.ruleLength = (sheetWidthMm - 2 * margin >= 100.0) ? 100.0 : 50.0;
    l.ruleLeft = margin;
    l.ruleTop = 135 * k;
    l.ruleThickness = 1.0;
    return l;
}

// The window is truncated to whole pixels and at least one each way; e.g. 210 mm at 200 dpi gives
// 1653. Black-and-white is 1-bit grey with lines rounded up to whole bytes, so 1700 pixels need
// 213 bytes. renderPage calls this too, so announced and delivered sizes agree.
SANE_Parameters pageParameters(const PageLayout& layout) {
    SANE_Parameters p{};
    int w = std::max(1, pixelsFor(layout.winWidthMm, layout.dpi));
    int h = std::max(1, pixelsFor(layout.winHeightMm, layout.dpi));
    p.last_frame = SANE_TRUE;
    p.pixels_per_line = w;
    p.lines = h;
    switch (layout.mode) {
    case ColourMode::Colour:
        p.format = SANE_FRAME_RGB;
        p.depth = 8;
        p.bytes_per_line = w * 3;
        break;
    case ColourMode::Grey:
        p.format = SANE_FRAME_GRAY;
        p.depth = 8;
        p.bytes_per_line = w;
        break;
    case ColourMode::Bw:
        p.format = SANE_FRAME_GRAY;
        p.depth = 1;
        p.bytes_per_line = (w + 7) / 8;
        break;
    }
    return p;
}

bool renderPage(const PageLayout& layout, const SheetImage* sheet, Page* page, std::string* error) {
    SANE_Parameters p = pageParameters(layout);
    const uint64_t kMaxBytes = 1024ull * 1024ull * 1024ull;
    // Each side is capped at 65535 and the pixel count times 3 at 1 GiB, for every mode; the
    // product is taken in 64 bits so it cannot overflow. page->params is set only after this check
    // passes.
    if (p.pixels_per_line > 65535 || p.lines > 65535 ||
        uint64_t(p.pixels_per_line) * uint64_t(p.lines) * 3u > kMaxBytes) {
        if (error) *error = "page too large";
        return false;
    }
    page->params = p;
    // Colour pages are drawn in their own buffer; grey and black-and-white
    // ones in one grey channel (the output itself for grey).
    const bool colour = layout.mode == ColourMode::Colour;
    // Colour and grey draw straight into page->data; black-and-white draws into scratch because
    // data is later overwritten with the packed bits, which have a different size.
    std::vector<uint8_t>& target = layout.mode == ColourMode::Bw ? page->scratch : page->data;
    Canvas cv(target, colour ? 3 : 1, p.pixels_per_line, p.lines, layout.dpi, layout.winLeftMm, layout.winTopMm);
    if (sheet)
        drawSheetImage(cv, *sheet, layout.dpi);
    else
        drawDocument(cv, layout);

    uint8_t lut[256];
    buildAdjustTable(layout, lut);
    // With an identity table and no tone curve the drawn pixels are left untouched.
    bool identity = !layout.toneCurve;
    for (int v = 0; v < 256 && identity; ++v) identity = lut[v] == v;
    const size_t n = size_t(p.pixels_per_line) * size_t(p.lines);
    uint8_t* px = cv.data();

    if (colour) {
        if (identity) return true;
        for (size_t i = 0; i < n; ++i) {
            uint8_t r = lut[px[3 * i]], g = lut[px[3 * i + 1]], b = lut[px[3 * i + 2]];
            // The curve holds three 256-entry planes, red at 0, green at 256 and blue at 512,
            // applied after the adjustment table.
            if (layout.toneCurve) {
                r = layout.curve[r];
                g = layout.curve[256 + g];
                b = layout.curve[512 + b];
            }
            px[3 * i] = r;
            px[3 * i + 1] = g;
            px[3 * i + 2] = b;
        }
        return true;
    }
    if (!identity) {
        uint8_t table[256];
        // The adjustment and the first curve plane are composed into one table, so each grey pixel
        // is looked up once.
        for (int v = 0; v < 256; ++v) table[v] = layout.toneCurve ? layout.curve[lut[v]] : lut[v];
        for (size_t i = 0; i < n; ++i) px[i] = table[px[i]];
    }
    // Black-and-white continues with the adjusted grey pixels, so brightness, contrast and gamma
    // shift what the threshold sees.
    if (layout.mode == ColourMode::Grey) return true;

    // 1 bit, most significant bit first, a set bit is white; row padding white.
    const int w = p.pixels_per_line;
    const int threshold = layout.threshold;
    // data now holds the packed rows; the grey pixels stay in scratch, which px points into.
    page->data.resize(size_t(p.bytes_per_line) * size_t(p.lines));
    uint8_t* out = page->data.data();
    for (int y = 0; y < p.lines; ++y) {
        uint8_t* row = out + size_t(y) * size_t(p.bytes_per_line);
        const uint8_t* g = px + size_t(y) * size_t(w);
        const int full = w / 8;
        for (int xb = 0; xb < full; ++xb) {
            const uint8_t* g8 = g + 8 * xb;
            unsigned bits = 0;
            for (int k = 0; k < 8; ++k) bits = (bits << 1) | unsigned(g8[k] >= threshold);
            row[xb] = uint8_t(bits);
        }
        // A partial last byte pads the missing pixels with 1 (white). E.g. w = 10, threshold 128,
        // last pixels 200 and 50: bits 1, 0 and six padding ones give 0xBF.
        if (full < p.bytes_per_line) {
            unsigned bits = 0;
            for (int x = 8 * full; x < 8 * full + 8; ++x) bits = (bits << 1) | unsigned(x >= w || g[x] >= threshold);
            row[full] = uint8_t(bits);
        }
    }
    return true;
}

// Asks the library for top-origin RGB, then checks the type and size it got. Rows are copied one
// at a time because the library's rows are widthStep bytes apart, and the sheet stores packed rows
// of width × 3. Only the horizontal dpi is kept; an image without one is taken as 200 dpi. The
// library image is destroyed both when the check fails and after the copy.
bool loadSheetImage(const std::string& path, SheetImage* sheet, std::string* error) {
    ZtImage img = nullptr;
    ZtResult r = ZtImgFmt_LoadImage(path.c_str(), 0, nullptr, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_ORIGIN_TOP, &img);
    if (r != ZT_RESULT_OK || !img) {
        if (error) *error = std::string("cannot read ") + path + ": " + ZtBase_GetResultText(r);
        return false;
    }
    ZtImageInfo info{};
    ZtByte* data = nullptr;
    uint32_t xDpi = 0, yDpi = 0;
    ZtBase_GetImageInfo(img, &info);
    ZtBase_GetImageData(img, &data);
    ZtBase_GetImageDpi(img, &xDpi, &yDpi);
    if (!data || info.type != ZT_IMAGE_TYPE_RGB || info.width == 0 || info.height == 0) {
        ZtBase_DestroyImage(img);
        if (error) *error = std::string("cannot read ") + path;
        return false;
    }
    sheet->width = int(info.width);
    sheet->height = int(info.height);
    sheet->dpi = xDpi > 0 ? int(xDpi) : 200;
    sheet->rgb.resize(size_t(info.width) * info.height * 3);
    for (uint32_t y = 0; y < info.height; ++y)
        std::memcpy(&sheet->rgb[size_t(y) * info.width * 3], data + size_t(y) * info.widthStep, size_t(info.width) * 3);
    ZtBase_DestroyImage(img);
    return true;
}

}  // namespace kvsane
