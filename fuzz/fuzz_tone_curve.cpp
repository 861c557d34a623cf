// libFuzzer harness for tone-curve files: the input's first 808 bytes are
// the file (shorter inputs make a shorter file), the rest chooses the page
// the virtual scanner renders through the curve (mode, resolution, window,
// adjustments), so a curve that loads is used as the driver would use it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSandbox.h"
#include "KvSaneRender.h"
#include "config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzzsandbox::configFolder() + "curve.dat";
    const size_t curveBytes = std::min(size, sizeof(_user_gamma));
    fuzzsandbox::writeFile(file, data, curveBytes);
    _user_gamma curve;
    std::memset(&curve, 0, sizeof curve);
    if (!config::load_custom_gamma(file.c_str(), &curve))
        return 0;
    for (int i = 0; i < 4; ++i)
        if (curve.pt_count[i] > 4)
            std::abort();
    const uint8_t* p = data + curveBytes;
    const size_t left = size - curveBytes;
    auto at = [&](size_t i) { return i < left ? p[i] : uint8_t(0); };
    kvsane::PageLayout layout;
    layout.mode = kvsane::ColourMode(at(0) % 3);
    layout.dpi = 10 + at(1) % 90;
    layout.sheetWidthMm = 20 + at(2);
    layout.sheetHeightMm = 20 + at(3);
    layout.winLeftMm = at(4) % 30;
    layout.winTopMm = at(5) % 30;
    layout.winWidthMm = 1 + at(6);
    layout.winHeightMm = 1 + at(7);
    layout.brightness = int(at(8) % 201) - 100;
    layout.contrast = int(at(9) % 201) - 100;
    layout.gamma = 0.1 + at(10) / 50.0;
    layout.threshold = at(11);
    layout.toneCurve = true;
    std::memcpy(layout.curve, curve.table, sizeof layout.curve);
    kvsane::Page page;
    std::string error;
    kvsane::renderPage(layout, nullptr, &page, &error);
    return 0;
}
