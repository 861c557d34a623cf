// The option table of the virtual scanner and the rules every set follows.
#ifndef KVSANEOPTIONS_H
#define KVSANEOPTIONS_H

#include <sane/sane.h>

#include <array>
#include <string>
#include <vector>

namespace kvsane {

// Option indexes; the table below has one row per index.
enum Opt {
    OPT_NUM_OPTS = 0,
    OPT_GROUP_BASIC,
    OPT_MODE,
    OPT_RESOLUTION,
    OPT_PAPER,
    OPT_SOURCE,
    OPT_DOUBLE_FEED,
    OPT_GROUP_ENHANCE,
    OPT_BRIGHTNESS,
    OPT_CONTRAST,
    OPT_GAMMA,
    OPT_THRESHOLD,
    OPT_TONE_CURVE,
    OPT_GROUP_AREA,
    OPT_CUSTOM_AREA,
    OPT_TL_X,
    OPT_TL_Y,
    OPT_BR_X,
    OPT_BR_Y,
    OPT_GROUP_ADVANCED,
    OPT_IMPRINT,
    OPT_FEED_TIMEOUT,
    OPT_CALIBRATE,
    OPT_RESET,
    OPT_COUNT
};

// Texts of the list options, shared with the scan code.
extern const char* const kModeColour;  // "24位彩色"
extern const char* const kModeGrey;    // "256级灰度"
extern const char* const kModeBw;      // "黑白"
extern const char* const kSourceSimplex;
extern const char* const kSourceDuplex;
extern const char* const kPaperOriginal;  // "匹配原始尺寸": the sheet's own size

// Millimetre size of a paper name of the paper option; false for the
// original-size entry and unknown names.
bool paperSize(const std::string& name, double* widthMm, double* heightMm);

// Largest area the virtual scanners read, in millimetres.
constexpr double kMaxWidthMm = 297.0;
constexpr double kMaxLengthMm = 840.0;

// One value of any option type: a word, or a text.
struct OptValue {
    SANE_Word word = 0;
    std::string text;
    bool operator==(const OptValue& o) const { return word == o.word && text == o.text; }
    bool operator!=(const OptValue& o) const { return !(*this == o); }
};

class OptionSet;
// A change hook runs after a value was stored; it adjusts other options and
// returns the info flags (SANE_INFO_RELOAD_OPTIONS / _PARAMS) of the change.
using OptHook = SANE_Int (*)(OptionSet& set);

struct OptRow {
    Opt index;
    const char* name;
    const char* title;
    const char* desc;
    SANE_Value_Type type;
    SANE_Unit unit;
    SANE_Int size;
    SANE_Int cap;
    SANE_Constraint_Type constraintType;
    const SANE_Range* range;         // SANE_CONSTRAINT_RANGE
    const SANE_Word* wordList;       // SANE_CONSTRAINT_WORD_LIST (first word = count)
    const SANE_String_Const* strings;// SANE_CONSTRAINT_STRING_LIST (null-ended)
    SANE_Word defWord;
    const char* defText;
    SANE_Word softMin, softMax;      // limits of an unconstrained integer (min > max: none)
    OptHook hook;
};

// The table, one row per Opt, in index order.
const std::array<OptRow, OPT_COUNT>& optionTable();

// Brings *value (a word, or a zero-terminated text in a buffer of at least
// desc.size bytes) within what the descriptor allows: clamps to a range,
// rounds to its step, snaps to the nearest word of a list, picks the list
// entry of a string that differs only in case, cuts a text to size - 1 bytes.
// Sets SANE_INFO_INEXACT in *info (when info is not null) if the value moved.
// SANE_STATUS_INVAL: a boolean other than 0/1, or a text outside its list.
SANE_Status constrain_value(const SANE_Option_Descriptor& desc, void* value, SANE_Int* info);

// The options of one device: descriptors (whose pointers stay put for the
// set's lifetime) and current values.
class OptionSet {
public:
    OptionSet();

    int count() const { return OPT_COUNT; }
    const SANE_Option_Descriptor* descriptor(int opt) const;
    const OptValue& value(int opt) const { return values_[opt]; }
    const OptValue& defaultValue(int opt) const { return defaults_[opt]; }
    const std::string& text(int opt) const { return values_[opt].text; }
    SANE_Word word(int opt) const { return values_[opt].word; }
    bool active(int opt) const { return (descs_[opt].cap & SANE_CAP_INACTIVE) == 0; }

    // Every value to its default and the capabilities to the table's.
    void restoreDefaults();

    // Reads option `opt` into `value` (a word, or a text buffer of the
    // descriptor's size).
    SANE_Status get(int opt, void* value) const;
    // Sets option `opt` from `value`; the adjusted value is written back into
    // `value`. *info gets the inexact and reload flags. Buttons take a null
    // value. Checks: index, settable, active, type.
    SANE_Status set(int opt, void* value, SANE_Int* info);
    // Writes the default of `opt` into `value` (a word, or a text of at most
    // the descriptor's size).
    SANE_Status getDefault(int opt, void* value) const;

    // Used by hooks: store a value / switch an option active without flags.
    void store(int opt, const OptValue& v) { values_[opt] = v; }
    void setActive(int opt, bool on);
    // Last button pressed (for the device log); cleared by the reader.
    int takeButton() { int b = button_; button_ = -1; return b; }
    void pressButton(int opt) { button_ = opt; }

private:
    std::array<SANE_Option_Descriptor, OPT_COUNT> descs_{};
    std::array<OptValue, OPT_COUNT> values_{};
    std::array<OptValue, OPT_COUNT> defaults_{};
    int button_ = -1;
};

}  // namespace kvsane

#endif
