/*
 * Builds the option descriptors and values of one virtual scanner device from a constant table,
 * and applies the value rules of every set. Each table row, checked at compile time to sit at its
 * own index, gives an option's descriptor fields, default and optional change hook; OptionSet
 * copies these into per-device descriptor and value arrays. set() copies the caller's value,
 * passes it through constrain_value, clamps unconstrained integers to the row's soft limits and
 * writes the adjusted value back. Only when the stored value really changes does it run the row's
 * hook, which keeps dependent options in step and adds its reload flags to *info.
 */
#include "KvSaneOptions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sane/saneopts.h>
#include <vector>

namespace kvsane {

// Stored option texts are compared byte for byte against these (modeHook compares with kModeBw),
// so each must equal its entry in kModes, kSources or kPaperNames exactly.
const char* const kModeColour = "24位彩色";
const char* const kModeGrey = "256级灰度";
const char* const kModeBw = "黑白";
const char* const kSourceSimplex = "单面";
const char* const kSourceDuplex = "双面";
const char* const kPaperOriginal = "匹配原始尺寸";

namespace {

// Null-ended as a SANE string list needs; OptionSet sizes each string descriptor to its longest
// entry plus the terminator.
const SANE_String_Const kModes[] = {kModeColour, kModeGrey, kModeBw, nullptr};
const SANE_String_Const kSources[] = {kSourceSimplex, kSourceDuplex, nullptr};

// Width and height of a named paper, in millimetres.
struct Paper {
    const char* name;
    double w, h;
};
// The paper names the settings dialog draws, in its order.
const Paper kPapers[] = {
    {"A3", 297, 420},          {"8开", 270, 390},         {"16开", 190, 270},
    {"16开横向", 270, 190},    {"A4", 210, 297},          {"A4横向", 297, 210},
    {"A5", 148, 210},          {"A5横向", 210, 148},      {"A6", 105, 148},
    {"A6横向", 148, 105},      {"B4", 250, 353},          {"B5", 176, 250},
    {"B5横向", 250, 176},      {"B6", 125, 176},          {"B6横向", 176, 125},
    {"Letter", 215.9, 279.4},  {"Letter横向", 279.4, 215.9}, {"Double Letter", 215.9, 558.8},
    {"LEGAL", 215.9, 355.6},   {"三联试卷", 270, 560},    {"最大扫描尺寸", kMaxWidthMm, kMaxLengthMm},
};

// Holds every kPapers name plus kPaperOriginal; that last entry has no size in kPapers, so
// paperSize returns false for it and paperHook leaves the area corners alone.
const SANE_String_Const kPaperNames[] = {
    "A3", "8开", "16开", "16开横向", "A4", "A4横向", "A5", "A5横向", "A6", "A6横向", "B4", "B5", "B5横向",
    "B6", "B6横向", "Letter", "Letter横向", "Double Letter", "LEGAL", "三联试卷", "最大扫描尺寸", kPaperOriginal,
    nullptr};

// A SANE word list: the first word is the count (7), followed by the values constrain_value snaps
// to.
const SANE_Word kResolutions[] = {7, 100, 150, 200, 240, 300, 400, 600};

const SANE_Range kBrightnessRange = {-100, 100, 1};
// Quant 5 makes constrain_value round to steps of 5 from -100, so 12 becomes 10.
const SANE_Range kContrastRange = {-100, 100, 5};
// Quant 0 means any fixed-point value in the range is kept, with no stepping.
const SANE_Range kGammaRange = {SANE_FIX(0.1), SANE_FIX(4.0), 0};
const SANE_Range kThresholdRange = {1, 255, 1};
// Fixed-point millimetres, so the corner options can span the whole readable area.
const SANE_Range kXRange = {0, SANE_FIX(kMaxWidthMm), 0};
const SANE_Range kYRange = {0, SANE_FIX(kMaxLengthMm), 0};

constexpr SANE_Int kSoft = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
// Descriptor size of a one-word value (int, fixed, bool).
constexpr SANE_Int kWord = sizeof(SANE_Word);

// Returns true only when the activity really flipped, so hooks report SANE_INFO_RELOAD_OPTIONS
// just for real changes.
bool setActiveFlag(OptionSet& s, int opt, bool on) {
    bool was = s.active(opt);
    s.setActive(opt, on);
    return was != on;
}

SANE_Int modeHook(OptionSet& s) {
    // The threshold is active only while the mode text equals kModeBw.
    bool changed = setActiveFlag(s, OPT_THRESHOLD, s.text(OPT_MODE) == kModeBw);
    return SANE_INFO_RELOAD_PARAMS | (changed ? SANE_INFO_RELOAD_OPTIONS : 0);
}

// Hook of options that only change the image parameters.
SANE_Int paramsHook(OptionSet&) { return SANE_INFO_RELOAD_PARAMS; }

// Without a custom area the scan area follows the paper: a real device
// shows the paper's corners in its area options.
SANE_Int paperHook(OptionSet& s) {
    double w = 0, h = 0;
    // With a custom area, or for the original-size entry or an unknown name, the corners keep
    // their values.
    if (s.word(OPT_CUSTOM_AREA) || !paperSize(s.text(OPT_PAPER), &w, &h))
        return SANE_INFO_RELOAD_PARAMS;
    // For A4 this yields corners (0,0) and (210,297) in fixed point, the same as the corner
    // defaults.
    const SANE_Word corners[4][2] = {{OPT_TL_X, 0}, {OPT_TL_Y, 0}, {OPT_BR_X, SANE_FIX(w)}, {OPT_BR_Y, SANE_FIX(h)}};
    bool changed = false;
    for (const auto& c : corners) {
        if (s.word(c[0]) != c[1]) {
            OptValue v;
            v.word = c[1];
            // store() bypasses set(), so no corner hook runs and the corners can be written while
            // inactive.
            s.store(c[0], v);
            changed = true;
        }
    }
    return SANE_INFO_RELOAD_PARAMS | (changed ? SANE_INFO_RELOAD_OPTIONS : 0);
}

SANE_Int areaHook(OptionSet& s) {
    bool on = s.word(OPT_CUSTOM_AREA) != 0;
    bool changed = false;
    // The four corners are active exactly while the custom-area switch is on; their values stay as
    // they were.
    for (int o : {OPT_TL_X, OPT_TL_Y, OPT_BR_X, OPT_BR_Y}) changed |= setActiveFlag(s, o, on);
    return SANE_INFO_RELOAD_PARAMS | (changed ? SANE_INFO_RELOAD_OPTIONS : 0);
}

SANE_Int calibrateHook(OptionSet& s) {
    // Records the press for the device log; a calibration changes no option, so no reload flags.
    s.pressButton(OPT_CALIBRATE);
    return 0;
}

SANE_Int resetHook(OptionSet& s) {
    // Also puts every capability back to the table's, which undoes the activity changes of the
    // other hooks.
    s.restoreDefaults();
    s.pressButton(OPT_RESET);
    return SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
}

// name, title, desc, type, unit, size, cap, constraint, range, words, strings,
// default word, default text, soft min, soft max, hook
constexpr std::array<OptRow, OPT_COUNT> kTable = {{
    {OPT_NUM_OPTS, SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS, SANE_TYPE_INT,
     SANE_UNIT_NONE, kWord, SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_NONE, nullptr, nullptr, nullptr, OPT_COUNT, "",
     1, 0, nullptr},
    {OPT_GROUP_BASIC, "", "基本设置", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0, SANE_CONSTRAINT_NONE, nullptr,
     nullptr, nullptr, 0, "", 1, 0, nullptr},
    {OPT_MODE, "mode", "颜色模式", "彩色、灰度或黑白", SANE_TYPE_STRING, SANE_UNIT_NONE, 0, kSoft,
     SANE_CONSTRAINT_STRING_LIST, nullptr, nullptr, kModes, 0, "24位彩色", 1, 0, modeHook},
    {OPT_RESOLUTION, "resolution", "分辨率", "扫描分辨率（每英寸点数）", SANE_TYPE_INT, SANE_UNIT_DPI, kWord,
     kSoft, SANE_CONSTRAINT_WORD_LIST, nullptr, kResolutions, nullptr, 200, "", 1, 0, paramsHook},
    {OPT_PAPER, "paper-size", "纸张尺寸", "扫描的纸张尺寸", SANE_TYPE_STRING, SANE_UNIT_NONE, 0, kSoft,
     SANE_CONSTRAINT_STRING_LIST, nullptr, nullptr, kPaperNames, 0, "A4", 1, 0, paperHook},
    {OPT_SOURCE, "source", "扫描页面", "单面或双面扫描", SANE_TYPE_STRING, SANE_UNIT_NONE, 0, kSoft,
     SANE_CONSTRAINT_STRING_LIST, nullptr, nullptr, kSources, 0, "单面", 1, 0, nullptr},
    {OPT_DOUBLE_FEED, "double-feed", "双张检测", "检测一次送入的两张纸", SANE_TYPE_BOOL, SANE_UNIT_NONE, kWord,
     kSoft, SANE_CONSTRAINT_NONE, nullptr, nullptr, nullptr, SANE_TRUE, "", 1, 0, nullptr},
    {OPT_GROUP_ENHANCE, "", "图像调整", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0, SANE_CONSTRAINT_NONE, nullptr,
     nullptr, nullptr, 0, "", 1, 0, nullptr},
    {OPT_BRIGHTNESS, "brightness", "亮度", "图像亮度", SANE_TYPE_INT, SANE_UNIT_NONE, kWord, kSoft,
     SANE_CONSTRAINT_RANGE, &kBrightnessRange, nullptr, nullptr, 0, "", 1, 0, nullptr},
    {OPT_CONTRAST, "contrast", "对比度", "图像对比度（步长 5）", SANE_TYPE_INT, SANE_UNIT_NONE, kWord, kSoft,
     SANE_CONSTRAINT_RANGE, &kContrastRange, nullptr, nullptr, 0, "", 1, 0, nullptr},
    {OPT_GAMMA, "gamma", "伽玛", "伽玛校正值", SANE_TYPE_FIXED, SANE_UNIT_NONE, kWord, kSoft, SANE_CONSTRAINT_RANGE,
     &kGammaRange, nullptr, nullptr, SANE_FIX(1.0), "", 1, 0, nullptr},
    {OPT_THRESHOLD, "threshold", "黑白阈值", "黑白模式下亮于此值的像素为白", SANE_TYPE_INT, SANE_UNIT_NONE, kWord,
     kSoft | SANE_CAP_INACTIVE, SANE_CONSTRAINT_RANGE, &kThresholdRange, nullptr, nullptr, 128, "", 1, 0, nullptr},
    {OPT_TONE_CURVE, "custom-gamma", "启用色调曲线", "使用自定义色调曲线", SANE_TYPE_BOOL, SANE_UNIT_NONE, kWord,
     kSoft, SANE_CONSTRAINT_NONE, nullptr, nullptr, nullptr, SANE_FALSE, "", 1, 0, nullptr},
    {OPT_GROUP_AREA, "", "扫描区域", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0, SANE_CONSTRAINT_NONE, nullptr,
     nullptr, nullptr, 0, "", 1, 0, nullptr},
    {OPT_CUSTOM_AREA, "custom-area", "自定义扫描区域", "只扫描纸张上的一个区域", SANE_TYPE_BOOL, SANE_UNIT_NONE,
     kWord, kSoft, SANE_CONSTRAINT_NONE, nullptr, nullptr, nullptr, SANE_FALSE, "", 1, 0, areaHook},
    {OPT_TL_X, SANE_NAME_SCAN_TL_X, "扫描区域左侧（mm）", "扫描区域左边界", SANE_TYPE_FIXED, SANE_UNIT_MM, kWord,
     kSoft | SANE_CAP_INACTIVE, SANE_CONSTRAINT_RANGE, &kXRange, nullptr, nullptr, 0, "", 1, 0, paramsHook},
    {OPT_TL_Y, SANE_NAME_SCAN_TL_Y, "扫描区域上侧（mm）", "扫描区域上边界", SANE_TYPE_FIXED, SANE_UNIT_MM, kWord,
     kSoft | SANE_CAP_INACTIVE, SANE_CONSTRAINT_RANGE, &kYRange, nullptr, nullptr, 0, "", 1, 0, paramsHook},
    {OPT_BR_X, SANE_NAME_SCAN_BR_X, "扫描区域右侧（mm）", "扫描区域右边界", SANE_TYPE_FIXED, SANE_UNIT_MM, kWord,
     kSoft | SANE_CAP_INACTIVE, SANE_CONSTRAINT_RANGE, &kXRange, nullptr, nullptr, SANE_FIX(210.0), "", 1, 0,
     paramsHook},
    {OPT_BR_Y, SANE_NAME_SCAN_BR_Y, "扫描区域下侧（mm）", "扫描区域下边界", SANE_TYPE_FIXED, SANE_UNIT_MM, kWord,
     kSoft | SANE_CAP_INACTIVE, SANE_CONSTRAINT_RANGE, &kYRange, nullptr, nullptr, SANE_FIX(297.0), "", 1, 0,
     paramsHook},
    {OPT_GROUP_ADVANCED, "", "高级设置", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0, SANE_CONSTRAINT_NONE, nullptr,
     nullptr, nullptr, 0, "", 1, 0, nullptr},
    {OPT_IMPRINT, "imprinter-text", "印字内容", "印在每页顶部的文字", SANE_TYPE_STRING, SANE_UNIT_NONE, 64, kSoft,
     SANE_CONSTRAINT_NONE, nullptr, nullptr, nullptr, 0, "", 1, 0, nullptr},
    {OPT_FEED_TIMEOUT, "feed-timeout", "等待纸张超时（秒）", "进纸器等待纸张的秒数（1 到 300）", SANE_TYPE_INT,
     SANE_UNIT_NONE, kWord, kSoft, SANE_CONSTRAINT_NONE, nullptr, nullptr, nullptr, 30, "", 1, 300, nullptr},
    {OPT_CALIBRATE, "calibrate", "校准", "校准扫描头", SANE_TYPE_BUTTON, SANE_UNIT_NONE, 0, SANE_CAP_SOFT_SELECT,
     SANE_CONSTRAINT_NONE, nullptr, nullptr, nullptr, 0, "", 1, 0, calibrateHook},
    {OPT_RESET, "restore-defaults", "恢复默认设置", "所有选项恢复为默认值", SANE_TYPE_BUTTON, SANE_UNIT_NONE, 0,
     SANE_CAP_SOFT_SELECT, SANE_CONSTRAINT_NONE, nullptr, nullptr, nullptr, 0, "", 1, 0, resetHook},
}};

constexpr bool tableInOrder() {
    for (int i = 0; i < OPT_COUNT; ++i)
        if (kTable[i].index != i) return false;
    return true;
}
// Lets every array in this file be indexed directly by an Opt value.
static_assert(tableInOrder(), "one option row per index, in index order");

// UTF-8 continuation bytes have the top two bits 10.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Folds only ASCII letters; other bytes must match exactly, and both strings must end at the same
// place.
bool equalsAsciiNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

const std::array<OptRow, OPT_COUNT>& optionTable() { return kTable; }

bool paperSize(const std::string& name, double* widthMm, double* heightMm) {
    // Linear search with an exact byte match; on failure the outputs are left unchanged.
    for (const Paper& p : kPapers) {
        if (name == p.name) {
            *widthMm = p.w;
            *heightMm = p.h;
            return true;
        }
    }
    return false;
}

SANE_Status constrain_value(const SANE_Option_Descriptor& desc, void* value, SANE_Int* info) {
    if (!value) return SANE_STATUS_INVAL;
    switch (desc.type) {
    case SANE_TYPE_BOOL: {
        SANE_Word w;
        std::memcpy(&w, value, sizeof w);
        return (w == SANE_FALSE || w == SANE_TRUE) ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        SANE_Word w;
        std::memcpy(&w, value, sizeof w);
        // Widened to 64 bits so the step arithmetic below cannot overflow a SANE_Word.
        int64_t v = w;
        if (desc.constraint_type == SANE_CONSTRAINT_RANGE && desc.constraint.range) {
            const SANE_Range& r = *desc.constraint.range;
            if (v < r.min) v = r.min;
            if (v > r.max) v = r.max;
            if (r.quant > 0) {
                // Rounds to the nearest step, halves upward: contrast 12 gives (12 + 100 + 2) / 5
                // = 22 steps, so -100 + 110 = 10.
                int64_t steps = (v - r.min + r.quant / 2) / r.quant;
                v = r.min + steps * r.quant;
                // Rounding may land one step above max when max is not on a step; step back
                // inside.
                if (v > r.max) v -= r.quant;
            }
        } else if (desc.constraint_type == SANE_CONSTRAINT_WORD_LIST && desc.constraint.word_list &&
                   desc.constraint.word_list[0] > 0) {
            const SANE_Word* list = desc.constraint.word_list;
            // Starts from the first entry; a strictly closer one replaces it, so a tie keeps the
            // earlier entry: 350 stays 300, and 250 snaps to 240.
            int64_t best = list[1];
            for (SANE_Word i = 1; i <= list[0]; ++i) {
                int64_t d = v > list[i] ? v - list[i] : list[i] - v;
                int64_t bd = v > best ? v - best : best - v;
                if (d < bd) best = list[i];
            }
            v = best;
        }
        // The caller's word is rewritten only when it moved.
        if (v != w) {
            SANE_Word nw = SANE_Word(v);
            std::memcpy(value, &nw, sizeof nw);
            if (info) *info |= SANE_INFO_INEXACT;
        }
        return SANE_STATUS_GOOD;
    }
    case SANE_TYPE_STRING: {
        char* s = static_cast<char*>(value);
        // A size of 0 is treated as 1, which cuts any text to empty.
        size_t size = desc.size > 0 ? size_t(desc.size) : 1;
        size_t len = strnlen(s, size);
        if (len >= size) {
            // Cut to size - 1 bytes, never inside a UTF-8 sequence.
            size_t cut = size - 1;
            while (cut > 0 && isContinuation(static_cast<unsigned char>(s[cut]))) --cut;
            s[cut] = '\0';
            if (info) *info |= SANE_INFO_INEXACT;
        }
        if (desc.constraint_type == SANE_CONSTRAINT_STRING_LIST && desc.constraint.string_list) {
            // An exact match wins before any case-folded one.
            for (const SANE_String_Const* p = desc.constraint.string_list; *p; ++p)
                if (std::strcmp(s, *p) == 0) return SANE_STATUS_GOOD;
            for (const SANE_String_Const* p = desc.constraint.string_list; *p; ++p) {
                // The list entry is taken only if it fits the buffer together with its terminator.
                if (equalsAsciiNoCase(s, *p) && std::strlen(*p) < size) {
                    std::strcpy(s, *p);
                    if (info) *info |= SANE_INFO_INEXACT;
                    return SANE_STATUS_GOOD;
                }
            }
            // An unmatched text fails, though the buffer may already have been cut above.
            return SANE_STATUS_INVAL;
        }
        return SANE_STATUS_GOOD;
    }
    default:
        return SANE_STATUS_GOOD;
    }
}

// Descriptors live in member arrays, so the pointers descriptor() hands out stay valid for the
// set's lifetime.
OptionSet::OptionSet() {
    for (int i = 0; i < OPT_COUNT; ++i) {
        const OptRow& row = kTable[i];
        SANE_Option_Descriptor& d = descs_[i];
        d.name = row.name;
        d.title = row.title;
        d.desc = row.desc;
        d.type = row.type;
        d.unit = row.unit;
        d.size = row.size;
        d.cap = row.cap;
        d.constraint_type = row.constraintType;
        switch (row.constraintType) {
        case SANE_CONSTRAINT_RANGE: d.constraint.range = row.range; break;
        case SANE_CONSTRAINT_WORD_LIST: d.constraint.word_list = row.wordList; break;
        case SANE_CONSTRAINT_STRING_LIST: d.constraint.string_list = row.strings; break;
        default: d.constraint.range = nullptr; break;
        }
        // String-list options get a size of their longest entry in bytes plus one, replacing the
        // row's 0; OPT_IMPRINT has no list and keeps 64.
        if (row.type == SANE_TYPE_STRING && row.strings) {
            size_t longest = 0;
            for (const SANE_String_Const* p = row.strings; *p; ++p) longest = std::max(longest, std::strlen(*p));
            d.size = SANE_Int(longest + 1);
        }
        OptValue def;
        def.word = row.defWord;
        // A null default text is stored as an empty string, so OptValue always holds a valid text.
        def.text = row.defText ? row.defText : "";
        defaults_[i] = def;
    }
    // Fills the current values and capabilities from the defaults just built.
    restoreDefaults();
}

const SANE_Option_Descriptor* OptionSet::descriptor(int opt) const {
    // Out-of-range indexes give null rather than touching the array.
    if (opt < 0 || opt >= OPT_COUNT) return nullptr;
    return &descs_[opt];
}

void OptionSet::restoreDefaults() {
    for (int i = 0; i < OPT_COUNT; ++i) {
        values_[i] = defaults_[i];
        descs_[i].cap = kTable[i].cap;
    }
}

void OptionSet::setActive(int opt, bool on) {
    // Only the SANE_CAP_INACTIVE bit changes; the other capability bits stay.
    if (on)
        descs_[opt].cap &= ~SANE_CAP_INACTIVE;
    else
        descs_[opt].cap |= SANE_CAP_INACTIVE;
}

// The output buffer must hold d.size bytes for a text; a text is cut to size - 1 bytes and always
// terminated.
static void writeValue(const SANE_Option_Descriptor& d, const OptValue& v, void* out) {
    if (d.type == SANE_TYPE_STRING) {
        size_t n = std::min(v.text.size(), size_t(d.size > 0 ? d.size - 1 : 0));
        std::memcpy(out, v.text.data(), n);
        static_cast<char*>(out)[n] = '\0';
    } else {
        std::memcpy(out, &v.word, sizeof v.word);
    }
}

SANE_Status OptionSet::get(int opt, void* value) const {
    // Index 0 is readable: its word is the option count.
    if (opt < 0 || opt >= OPT_COUNT || !value) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& d = descs_[opt];
    if (d.type == SANE_TYPE_GROUP || d.type == SANE_TYPE_BUTTON) return SANE_STATUS_INVAL;
    // Inactive options can be read: their value is kept for when they return.
    writeValue(d, values_[opt], value);
    return SANE_STATUS_GOOD;
}

SANE_Status OptionSet::getDefault(int opt, void* value) const {
    // Unlike get(), index 0 is refused here.
    if (opt <= 0 || opt >= OPT_COUNT || !value) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& d = descs_[opt];
    if (d.type == SANE_TYPE_GROUP || d.type == SANE_TYPE_BUTTON) return SANE_STATUS_INVAL;
    writeValue(d, defaults_[opt], value);
    return SANE_STATUS_GOOD;
}

SANE_Status OptionSet::set(int opt, void* value, SANE_Int* info) {
    // Cleared first so every early failure reports no flags.
    if (info) *info = 0;
    if (opt < 0 || opt >= OPT_COUNT) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& d = descs_[opt];
    const OptRow& row = kTable[opt];
    // An option must be both settable and active; inactive ones can be read but not set.
    if (!SANE_OPTION_IS_SETTABLE(d.cap) || !SANE_OPTION_IS_ACTIVE(d.cap)) return SANE_STATUS_INVAL;
    if (d.type == SANE_TYPE_GROUP) return SANE_STATUS_INVAL;
    // Buttons take no value; their hook alone decides the flags.
    if (d.type == SANE_TYPE_BUTTON) {
        SANE_Int flags = row.hook ? row.hook(*this) : 0;
        if (info) *info = flags;
        return SANE_STATUS_GOOD;
    }
    if (!value) return SANE_STATUS_INVAL;

    SANE_Int flags = 0;
    OptValue nv;
    if (d.type == SANE_TYPE_STRING) {
        // One byte larger than the descriptor size and zeroed, so even an unterminated caller text
        // of d.size bytes ends here; constrain_value then cuts it to size - 1.
        std::vector<char> buf(size_t(d.size) + 1, '\0');
        const char* in = static_cast<const char*>(value);
        std::memcpy(buf.data(), in, strnlen(in, size_t(d.size)));
        SANE_Status st = constrain_value(d, buf.data(), &flags);
        if (st != SANE_STATUS_GOOD) return st;
        nv.text = buf.data();
    } else {
        SANE_Word w;
        std::memcpy(&w, value, sizeof w);
        SANE_Status st = constrain_value(d, &w, &flags);
        if (st != SANE_STATUS_GOOD) return st;
        // Soft limits apply only to unconstrained integers whose min is not above max: a feed
        // timeout of 0 becomes 1, of 500 becomes 300, each flagged inexact.
        if (d.type == SANE_TYPE_INT && d.constraint_type == SANE_CONSTRAINT_NONE && row.softMin <= row.softMax) {
            SANE_Word c = w < row.softMin ? row.softMin : (w > row.softMax ? row.softMax : w);
            if (c != w) {
                w = c;
                flags |= SANE_INFO_INEXACT;
            }
        }
        nv.word = w;
    }
    // The adjusted value goes back to the caller even when nothing changes.
    writeValue(d, nv, value);
    // An unchanged value runs no hook, so only the inexact flag can be reported.
    if (nv == values_[opt]) {
        if (info) *info = flags & SANE_INFO_INEXACT;
        return SANE_STATUS_GOOD;
    }
    values_[opt] = nv;
    // The hook runs after the new value is stored, since hooks read the set's current values.
    if (row.hook) flags |= row.hook(*this);
    if (info) *info = flags;
    return SANE_STATUS_GOOD;
}

}  // namespace kvsane
