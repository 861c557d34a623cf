/*
 * Encodes and decodes Base64 with a replaceable alphabet. install() is the one place the alphabet
 * changes: it copies 64 characters into table_, rebuilds inverse_table_ for decoding and picks a
 * padding character that is not in the alphabet. The constructor and initialize_base64_table both
 * go through it, and encode and decode only read this state.
 */
#include "qn_base64.h"

#include <cstring>

namespace qn {

const char base64_default_table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

base64::base64()
{
    install(base64_default_table);
}

base64::~base64() = default;

bool base64::set_base64_table(const char* table)
{
    // A null table becomes the default one. When the default is already installed, the memcmp in
    // initialize_base64_table returns true at once.
    return initialize_base64_table(table ? table : base64_default_table);
}

bool base64::is_valid_base64_table(const char* table)
{
    if (!table)
        return false;
    const size_t len = std::strlen(table);
    if (len < 64)
        return false;
    for (size_t i = 0; i < 63; ++i) {
        // strchr searches to the end of the text, so a table longer than 64 is also refused when
        // one of its first 63 characters reappears after position 63.
        if (std::strchr(table + i + 1, table[i]))
            return false;
    }
    return true;
}

bool base64::initialize_base64_table(const char* table)
{
    if (table && std::strlen(table) >= 64) {
        if (std::memcmp(table, table_, 64) == 0)
            return true;
        if (!is_valid_base64_table(table))
            return false;
        for (int i = 0; i < 64; ++i) {
            const unsigned char c = static_cast<unsigned char>(table[i]);
            if (c < 1 || c > 127)
                return false;
        }
        install(table);
        return true;
    }
    // For a null or short table: with the default installed, null is a success and a short table a
    // refusal; otherwise the default is installed.
    if (std::memcmp(table_, base64_default_table, 64) == 0)
        return table == nullptr;
    install(base64_default_table);
    return true;
}

void base64::install(const char* table)
{
    std::memcpy(table_, table, 64);
    table_[64] = '\0';
    // The inverse table is zeroed first, so a character outside the alphabet decodes as 0, the
    // same as the alphabet's first character.
    std::memset(inverse_table_, 0, sizeof inverse_table_);
    for (int i = 0; i < 64; ++i)
        inverse_table_[static_cast<unsigned char>(table_[i])] = static_cast<signed char>(i);

    // The padding character must not be a table character: "=" when free,
    // else "!", else the first free one from the double quote upward.
    auto in_table = [this](char c) { return std::memchr(table_, c, 64) != nullptr; };
    padding_char_ = '=';
    if (!in_table('='))
        return;
    padding_char_ = '!';
    if (!in_table('!'))
        return;
    // Once "!" is in the table, at most 63 of the 92 codes from 34 to 125 can be table characters,
    // so this loop always finds a free one.
    for (int c = 34; c <= 125; ++c) {
        if (!in_table(static_cast<char>(c))) {
            padding_char_ = static_cast<char>(c);
            return;
        }
    }
}

std::string base64::encode(const char* data, unsigned long size, unsigned int line_length, bool padding) const
{
    std::string out;
    if (!data || size == 0)
        return out;
    out.reserve((size + 2) / 3 * 4 + (line_length >= 4 ? size / line_length * 2 + 2 : 0));

    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    // Example: line_length 10 gives break_after 6. The column reaches 8 > 6 after two groups, so
    // lines are 8 characters long, the largest multiple of 4 not above 10.
    const unsigned int break_after = line_length - 4u; // wraps for lengths below 4: no breaks
    unsigned int column = 0;
    unsigned long i = 0;
    for (; i + 3 <= size; i += 3) {
        // Three bytes make four 6-bit indices: "Man" (77, 97, 110) gives 19, 22, 5, 46, which is
        // "TWFu".
        const unsigned b0 = p[i], b1 = p[i + 1], b2 = p[i + 2];
        out += table_[b0 >> 2];
        out += table_[((b0 & 3) << 4) | (b1 >> 4)];
        out += table_[((b1 & 15) << 2) | (b2 >> 6)];
        out += table_[b2 & 63];
        column += 4;
        if (column > break_after) {
            out += "\r\n";
            column = 0;
        }
    }
    const unsigned long rest = size - i;
    // One leftover byte gives two characters ("M" becomes "TQ"), and two leftover bytes give
    // three; padding fills the group to four.
    if (rest == 1) {
        const unsigned b0 = p[i];
        out += table_[b0 >> 2];
        out += table_[(b0 & 3) << 4];
        if (padding) {
            out += padding_char_;
            out += padding_char_;
        }
    } else if (rest == 2) {
        const unsigned b0 = p[i], b1 = p[i + 1];
        out += table_[b0 >> 2];
        out += table_[((b0 & 3) << 4) | (b1 >> 4)];
        out += table_[(b1 & 15) << 2];
        if (padding)
            out += padding_char_;
    }
    return out;
}

std::string base64::decode(const char* text, unsigned long size) const
{
    std::string out;
    if (!text || size == 0)
        return out;
    out.reserve(size / 4 * 3 + 3);

    unsigned int bits = 0;
    int pending = 0;
    for (unsigned long i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n')
            continue;
        // Anything after the first padding character is ignored.
        if (c == padding_char_)
            break;
        const unsigned char u = static_cast<unsigned char>(c);
        // Codes above 127 fall outside inverse_table_ and count as 0.
        const unsigned int v = u < 128 ? static_cast<unsigned char>(inverse_table_[u]) : 0u;
        bits = (bits << 6) | v;
        if (++pending == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            pending = 0;
        }
    }
    switch (pending) {
    case 3: // 18 bits: two bytes and two spare bits
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
        break;
    case 2: // 12 bits: one byte and four spare bits
        out += static_cast<char>((bits >> 4) & 0xFF);
        break;
    case 1: // a lone value: its six bits followed by two zero bits
        out += static_cast<char>((bits << 2) & 0xFF);
        break;
    default:
        break;
    }
    return out;
}

} // namespace qn
