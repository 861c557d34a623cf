/*
 * Converts a scanner option's value between the driver's buffer, the dialog's QVariant and a saved
 * scheme's text. An object is sized from the option's descriptor and handed to the driver through
 * data() for a read, or filled by set_value before a set. After the driver answers,
 * differs_from_request and kept_value compare the buffer with what set_value recorded in
 * requested_ and sent_word_. The static helpers need only the option type.
 */
#include "zt_optionvalue.h"

#include "config.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool is_value_type(SANE_Value_Type type)
{
    return type == SANE_TYPE_BOOL || type == SANE_TYPE_INT || type == SANE_TYPE_FIXED || type == SANE_TYPE_STRING;
}

bool is_text(const QVariant& v)
{
    return v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray;
}

} // namespace

zt_optionvalue::zt_optionvalue(const SANE_Option_Descriptor* desc)
    : type_(desc ? desc->type : SANE_TYPE_GROUP),
      text_size_(desc && desc->size > 0 ? static_cast<size_t>(desc->size) : 0)
{
    // Example: a string option of size 32 gets 2 x 32 + 4 = 68 bytes, and a string option of size
    // 0 gets 4 bytes; any other type gets one word.
    size_t bytes = sizeof(SANE_Word);
    if (type_ == SANE_TYPE_STRING)
        bytes = 2 * text_size_ + 4;
    buffer_.assign(bytes, '\0');
}

bool zt_optionvalue::holds_value(const SANE_Option_Descriptor* desc)
{
    return desc && is_value_type(desc->type);
}

SANE_Word zt_optionvalue::word() const
{
    SANE_Word w = 0;
    std::memcpy(&w, buffer_.data(), sizeof w);
    return w;
}

std::string zt_optionvalue::text() const
{
    // strnlen bounds the scan by the buffer, so a buffer with no zero byte yields the whole
    // buffer.
    return std::string(buffer_.data(), strnlen(buffer_.data(), buffer_.size()));
}

QVariant zt_optionvalue::raw() const
{
    switch (type_) {
    case SANE_TYPE_BOOL:
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: return int(word());
    case SANE_TYPE_STRING: return QString::fromUtf8(text().c_str());
    default: return 0;
    }
}

QVariant zt_optionvalue::value() const
{
    return raw_to_value(type_, raw());
}

QVariant zt_optionvalue::set_value(const QVariant& v)
{
    // Zeroing first keeps a zero byte after the text copied below, since at most size - 1 bytes
    // are copied.
    std::fill(buffer_.begin(), buffer_.end(), '\0');
    const std::string typed = is_text(v) ? v.toString().toUtf8().toStdString() : std::string();
    SANE_Word w = 0;
    switch (type_) {
    case SANE_TYPE_BOOL:
        // Any nonzero number, or a text whose leading integer is nonzero, becomes SANE_TRUE: "2"
        // and "-1" both turn it on, and "abc" turns it off.
        w = (is_text(v) ? leading_int(typed) : v.toInt()) != 0 ? SANE_TRUE : SANE_FALSE;
        requested_ = int(w);
        break;
    case SANE_TYPE_INT:
        w = is_text(v) ? leading_int(typed) : v.toInt();
        requested_ = int(w);
        break;
    case SANE_TYPE_FIXED: {
        const double d = is_text(v) ? config::value_to_number(typed) : v.toDouble();
        w = to_fixed(d);
        // Example: 0.1 gives the word trunc(6553.6) = 6553, while requested_ keeps 0.1 for
        // kept_value.
        requested_ = d;
        break;
    }
    case SANE_TYPE_STRING: {
        requested_ = v.toString();
        // requested_ keeps the whole text, so a text that had to be cut later counts as differing
        // from the request.
        const std::string cut = cut_utf8(v.toString().toUtf8().toStdString(), text_size_ ? text_size_ - 1 : 0);
        std::memcpy(buffer_.data(), cut.data(), cut.size());
        return value();
    }
    default:
        requested_ = QVariant();
        return value();
    }
    std::memcpy(buffer_.data(), &w, sizeof w);
    sent_word_ = w;
    return requested_;
}

bool zt_optionvalue::differs_from_request() const
{
    if (type_ == SANE_TYPE_STRING)
        return QString::fromUtf8(text().c_str()) != requested_.toString();
    return word() != sent_word_;
}

QVariant zt_optionvalue::kept_value() const
{
    // Example: 0.1 sent as 6553 and left unchanged gives back 0.1; had the driver stored 6554, the
    // result would be 6554 / 65536.
    if (type_ == SANE_TYPE_FIXED && word() == sent_word_)
        return requested_;
    return value();
}

QVariant zt_optionvalue::raw_to_value(SANE_Value_Type type, const QVariant& raw)
{
    switch (type) {
    case SANE_TYPE_BOOL:
    case SANE_TYPE_INT: return raw.toInt();
    case SANE_TYPE_FIXED: return raw.toInt() / 65536.0;
    case SANE_TYPE_STRING: return raw.toString();
    default: return 0;
    }
}

QVariant zt_optionvalue::saved_to_value(SANE_Value_Type type, const std::string& text)
{
    switch (type) {
    case SANE_TYPE_BOOL: return text == "true";
    case SANE_TYPE_INT: return leading_int(text);
    case SANE_TYPE_FIXED: return config::value_to_number(text);
    case SANE_TYPE_STRING: return QString::fromUtf8(text.c_str());
    default: return QVariant();
    }
}

bool zt_optionvalue::value_to_saved(SANE_Value_Type type, const QVariant& v, _opt_val* out)
{
    if (!out)
        return false;
    switch (type) {
    case SANE_TYPE_BOOL:
        out->type = "bool";
        out->value = v.toBool() ? "true" : "false";
        return true;
    case SANE_TYPE_INT:
        out->type = "int";
        out->value = std::to_string(v.toInt());
        return true;
    case SANE_TYPE_FIXED:
        out->type = "float";
        out->value = config::number_to_value(v.toDouble());
        return true;
    case SANE_TYPE_STRING:
        out->type = "string";
        out->value = v.toString().toUtf8().toStdString();
        return true;
    default: return false;
    }
}

bool zt_optionvalue::equal(SANE_Value_Type type, const QVariant& a, const QVariant& b)
{
    switch (type) {
    case SANE_TYPE_BOOL: return a.toBool() == b.toBool();
    case SANE_TYPE_INT: return a.toInt() == b.toInt();
    case SANE_TYPE_FIXED: return std::fabs(a.toDouble() - b.toDouble()) < 1e-05;
    case SANE_TYPE_STRING: return a.toString() == b.toString();
    default: return true;
    }
}

std::string zt_optionvalue::cut_utf8(const std::string& text, size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    // Example: bytes 61 C3 A9 with max_bytes 2: text[2] is a continuation byte, so cut moves back
    // to 1 and only the first byte is kept.
    size_t cut = max_bytes;
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

int zt_optionvalue::leading_int(const std::string& text)
{
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // long may be wider than int, so a value past int's range, such as "3000000000", is clamped to
    // INT_MAX.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

SANE_Word zt_optionvalue::to_fixed(double value)
{
    if (std::isnan(value))
        return 0;
    // Example: 1.5 gives 98304; -0.00001 gives trunc(-0.65536), which is 0.
    const double w = std::trunc(value * 65536.0);
    if (w >= 2147483647.0)
        return INT_MAX;
    if (w <= -2147483648.0)
        return INT_MIN;
    return static_cast<SANE_Word>(w);
}
