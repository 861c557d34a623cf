/*
 * Splits fed bytes at each '\n' and hands every finished line to the callback, holding at most a
 * head and a bounded tail of the open line. add() fills m_head up to kLineHead, then keeps only
 * recent bytes in m_tail and sets m_cut once any are dropped. complete() joins head, "..." and
 * tail, trimmed to whole UTF-8 characters, then resets all three fields for the next line.
 * finish() must follow the last feed() for an unterminated line to be heard.
 */
#include "KvOutputLines.h"

#include <algorithm>
#include <cstring>

namespace kvinstall {

namespace {

bool continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// Where `text` ends without a character cut short at its end.
size_t wholeEnd(const std::string& text)
{
    size_t lead = text.size();
    // Steps back over at most four continuation bytes. With a trailing lone 0xc3, length is 2 but
    // one byte remains, so that byte is left out.
    while (lead > 0 && text.size() - lead < 4 && continuation(text[lead - 1]))
        --lead;
    // All continuation bytes, with no lead byte, keeps the text whole.
    if (lead == 0)
        return text.size();
    const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
    const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    return text.size() - (lead - 1) < length ? lead - 1 : text.size();
}

} // namespace

void OutputLines::feed(const char* data, size_t size)
{
    while (size > 0) {
        const char* end = static_cast<const char*>(std::memchr(data, '\n', size));
        const size_t n = end ? size_t(end - data) : size;
        add(data, n);
        if (!end)
            return;
        complete();
        data += n + 1;
        size -= n + 1;
    }
}

void OutputLines::finish()
{
    if (!m_head.empty() || !m_tail.empty())
        complete();
}

void OutputLines::add(const char* data, size_t size)
{
    if (m_head.size() < kLineHead) {
        const size_t take = std::min(size, kLineHead - m_head.size());
        m_head.append(data, take);
        data += take;
        size -= take;
    }
    if (size == 0)
        return;
    // A piece this long replaces the whole tail. It is a cut if earlier tail bytes or the piece's
    // own front are lost.
    if (size >= kLineTail) {
        m_cut = m_cut || !m_tail.empty() || size > kLineTail;
        m_tail.assign(data + size - kLineTail, kLineTail);
        return;
    }
    m_tail.append(data, size);
    // Dropped a piece at a time, not at every byte.
    if (m_tail.size() > 2 * kLineTail) {
        m_tail.erase(0, m_tail.size() - kLineTail);
        m_cut = true;
    }
}

void OutputLines::complete()
{
    // add() lets the tail grow to twice kLineTail, so it is cut back here.
    if (m_tail.size() > kLineTail) {
        m_tail.erase(0, m_tail.size() - kLineTail);
        m_cut = true;
    }
    std::string line;
    if (m_cut) {
        size_t start = 0;
        // Skips continuation bytes so that the tail begins on a whole character.
        while (start < m_tail.size() && continuation(m_tail[start]))
            ++start;
        line.reserve(kLineHead + 3 + kLineTail);
        line.append(m_head, 0, wholeEnd(m_head));
        line += "...";
        line.append(m_tail, start, std::string::npos);
    } else {
        line = m_head + m_tail;
    }
    m_head.clear();
    m_tail.clear();
    m_cut = false;
    m_line(line);
}

} // namespace kvinstall
