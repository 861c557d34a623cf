// Splits a program's output into lines as it comes, in bounded memory
// however long a line is. The install step reads apt-get's output with it,
// and the runner what the privilege agent and the step print: a maintainer
// script may print a line of any length, with or without its end.
//
// A line longer than kLineHead + kLineTail bytes is kept as its first
// kLineHead bytes (which say whose line it is: "Setting up ...", "dpkg:
// error processing ...", "E: ..."), "...", and its last kLineTail bytes
// (where a script's last words stand), both ends at whole UTF-8 characters.
// Plain C++, no Qt, no system calls.
#ifndef KVOUTPUTLINES_H
#define KVOUTPUTLINES_H

#include <cstddef>
#include <functional>
#include <string>

namespace kvinstall {

constexpr size_t kLineHead = 1024;
constexpr size_t kLineTail = 4096;

class OutputLines
{
public:
    // Hears each line, without its "\n" (a "\r" before it stays).
    using Line = std::function<void(const std::string&)>;
    explicit OutputLines(Line line) : m_line(std::move(line)) {}

    // A piece of the output.
    void feed(const char* data, size_t size);
    // The output has ended: a line left open counts.
    void finish();

    // The bytes held of the open line (at most kLineHead + 2 * kLineTail).
    size_t held() const { return m_head.size() + m_tail.size(); }
    // The open line as far as it came, while it is no longer than
    // kLineHead bytes (empty past that).
    std::string openStart() const { return m_tail.empty() ? m_head : std::string(); }

private:
    void add(const char* data, size_t size);
    void complete();

    Line m_line;
    std::string m_head;  // the open line's first bytes
    std::string m_tail;  // its last bytes since the head was full
    bool m_cut = false;  // bytes between the two were dropped
};

} // namespace kvinstall

#endif // KVOUTPUTLINES_H
