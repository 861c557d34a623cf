#ifndef QN_BASE64_H
#define QN_BASE64_H

// Base64 coder with a replaceable 64-character alphabet. The default
// alphabet is the standard one with "=" padding. Decoding is tolerant: line
// breaks are skipped, characters outside the alphabet count as 0 and the
// first padding character ends the input, so it never fails.
//
// Objects share no state; one object is used by one thread at a time.

#include <string>

namespace qn {

// The standard alphabet: A-Z, a-z, 0-9, "+", "/".
extern const char base64_default_table[];

class base64
{
public:
    // Line length meaning "no line breaks" for encode().
    static constexpr unsigned int no_line_breaks = 0xFFFFFFFFu;

    base64();
    ~base64();

    // Installs `table`, or the default alphabet when it is null.
    bool set_base64_table(const char* table);

    // Installs the first 64 characters of `table` (codes 1 to 127, no
    // repeats) and picks the padding character; keeps the installed table
    // and returns false when it refuses one. A null or short table falls
    // back to the default alphabet.
    bool initialize_base64_table(const char* table);

    // A usable alphabet: not null, at least 64 characters, and none of the
    // first 63 appears again later in the text.
    static bool is_valid_base64_table(const char* table);

    // Base64 text of `size` bytes. A CR LF pair follows every line of the
    // largest multiple of 4 characters not above line_length; a line_length
    // below 4, or no_line_breaks, gives one line. With `padding` the last
    // group is filled up to 4 characters with the padding character.
    std::string encode(const char* data, unsigned long size, unsigned int line_length = no_line_breaks,
                       bool padding = true) const;

    // The bytes of `size` characters of Base64 text (may hold NUL bytes).
    std::string decode(const char* text, unsigned long size) const;

    const char* table() const { return table_; }
    char padding_char() const { return padding_char_; }

private:
    void install(const char* table);

    signed char inverse_table_[128];
    char table_[65];
    char padding_char_;
};

} // namespace qn

#endif
