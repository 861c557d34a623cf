#ifndef ZT_OPTIONVALUE_H
#define ZT_OPTIONVALUE_H

// One scanner option's value in the three forms the settings dialog meets:
//  - the driver's form: one 32-bit word (bool 0/1, int, fixed = value x 65536)
//    or a zero-terminated UTF-8 text in a buffer of the option's size;
//  - the dialog's form (a QVariant): int for bool and int options, double in
//    option units for fixed-point options, QString for strings;
//  - the text form of a saved scheme (_opt_val type and value): "bool"
//    "true"/"false", "int" "%d", "float" "%f" in the C locale, "string" the
//    text.
// This is the one place that knows how each option type is held; the dialog
// works on these forms without asking for the type again.

#include <QVariant>

#include <sane/sane.h>

#include <string>
#include <vector>

struct _opt_val;

class zt_optionvalue
{
public:
    // A zeroed buffer fit for the option: one word, or 2 x size + 4 bytes
    // for a string (room for what any driver call may write).
    explicit zt_optionvalue(const SANE_Option_Descriptor* desc);

    // Whether the dialog keeps a value for options of this descriptor:
    // bool, int, fixed or string.
    static bool holds_value(const SANE_Option_Descriptor* desc);

    SANE_Value_Type type() const { return type_; }
    // The buffer handed to the driver.
    void* data() { return buffer_.data(); }
    SANE_Word word() const;
    std::string text() const; // up to the first zero byte

    // As the option table keeps it: int (the raw word, also for fixed) or
    // QString; int 0 for other types.
    QVariant raw() const;
    // In the dialog's form.
    QVariant value() const;

    // Puts a value into the buffer. `v` is in the dialog's form, or a text
    // as the user typed it, read as the option's kind of number (leading
    // decimal or C-locale floating number, 0 when none). Texts are cut to
    // size - 1 bytes on a character boundary. Returns the value sent, in the
    // dialog's form (for fixed, the exact number asked for, before the
    // word's truncation).
    QVariant set_value(const QVariant& v);

    // After the driver took the buffer set by set_value: whether it left
    // another value there than the one asked for (for a text, the text as
    // given, before any cut).
    bool differs_from_request() const;
    // The value to keep after the driver's answer: a fixed-point number the
    // driver took unchanged stays the exact number asked for (the word only
    // truncates it); anything else is what the buffer holds.
    QVariant kept_value() const;

    // Conversions that need only the type.
    static QVariant raw_to_value(SANE_Value_Type type, const QVariant& raw);
    // A saved text in the dialog's form; a null QVariant for other types.
    static QVariant saved_to_value(SANE_Value_Type type, const std::string& text);
    // Writes type and value text of `v` into `out`; false (and `out`
    // untouched) for other types.
    static bool value_to_saved(SANE_Value_Type type, const QVariant& v, _opt_val* out);
    // Whether two values in the dialog's form count as the same: ints,
    // bools, texts equal; fixed-point values closer than 1e-05. Other types
    // are always equal.
    static bool equal(SANE_Value_Type type, const QVariant& a, const QVariant& b);

    // The longest head of `text` of at most `max_bytes` bytes that does not
    // end inside a UTF-8 sequence.
    static std::string cut_utf8(const std::string& text, size_t max_bytes);
    // The leading decimal integer of a text as strtol reads it, clamped to
    // int; 0 when there is none.
    static int leading_int(const std::string& text);
    // A double in option units as the driver's word: x 65536, truncated
    // toward zero, clamped to the word's range (0 for NaN).
    static SANE_Word to_fixed(double value);

private:
    SANE_Value_Type type_;
    size_t text_size_; // the option's size: the text holds at most size - 1 bytes
    std::vector<char> buffer_;
    QVariant requested_;   // the last set_value, in the dialog's form, uncut
    SANE_Word sent_word_ = 0;
};

#endif // ZT_OPTIONVALUE_H
