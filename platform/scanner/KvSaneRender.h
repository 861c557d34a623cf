// Pages of the virtual scanner: recognisable rendered documents, or sheets
// taken from image files, cut to the scan window and converted to the mode.
#ifndef KVSANERENDER_H
#define KVSANERENDER_H

#include <sane/sane.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvsane {

enum class ColourMode { Colour, Grey, Bw };

// A sheet read from an image file: packed R,G,B rows, and the file's dpi.
struct SheetImage {
    int width = 0;
    int height = 0;
    int dpi = 200;
    std::vector<uint8_t> rgb;
};

struct PageLayout {
    int dpi = 200;
    ColourMode mode = ColourMode::Colour;
    // The sheet and the scan window on it, in millimetres from its top-left corner.
    double sheetWidthMm = 210, sheetHeightMm = 297;
    double winLeftMm = 0, winTopMm = 0, winWidthMm = 210, winHeightMm = 297;
    // Image adjustments: identity at 0, 0, 1.0 without a tone curve.
    int brightness = 0;   // -100..100
    int contrast = 0;     // -100..100
    double gamma = 1.0;
    int threshold = 128;  // 黑白: grey values >= threshold are white
    bool toneCurve = false;
    uint8_t curve[768] = {};  // grey: 0..255; colour: red, green, blue planes
    // What the rendered document shows.
    std::string imprint;
    std::string device;
    std::string serial;
    int pageNumber = 1;  // in the scan, from 1
    int sheet = 1;
    int side = 0;        // 0 front, 1 back
};

// A page; its buffers may be handed to renderPage again for the next page.
struct Page {
    SANE_Parameters params{};
    std::vector<uint8_t> data;
    std::vector<uint8_t> scratch;  // the grey drawing of a black-and-white page
};

// Pixels for a length at a resolution: millimetres x dpi / 25.4, truncated
// (within a hundredth of a pixel).
int pixelsFor(double mm, int dpi);

// Parameters a page of this layout will have (also before any scan).
SANE_Parameters pageParameters(const PageLayout& layout);

// Renders one page. `sheet` null: a rendered document; otherwise that image
// placed at the sheet's top-left corner at its own resolution. False with a
// message when the page would be too large.
bool renderPage(const PageLayout& layout, const SheetImage* sheet, Page* page, std::string* error);

// Reads the first page of an image file as an RGB sheet (through the image
// library). False with a message when it cannot.
bool loadSheetImage(const std::string& path, SheetImage* sheet, std::string* error);

// Geometry of the rendered document, in millimetres on the sheet, so that
// tests can find what they look for.
struct DocumentLayout {
    double margin;
    double ruleLeft, ruleTop, ruleLength, ruleThickness;
};
DocumentLayout documentLayout(double sheetWidthMm, double sheetHeightMm);

}  // namespace kvsane

#endif
