#ifndef ZTLOADWANTED_H
#define ZTLOADWANTED_H

// While a load waits for a PDF page's drawing process, the image-format
// library asks the loading thread's question, about every 25 ms, whether the
// load's result is still wanted, and ends the drawing at once when it is not
// (the load then fails as cancelled). A load whose page, document or window
// can go away sets its question through one of these for the scope of the
// load; when the scope ends the thread asks what it asked before (nothing,
// on a pool thread that goes on to serve other loads).
//
// The question is asked on the loading thread while the library waits: it
// only reads an atomic, and what it reads must outlive the scope.

#include "ZtImgFmt.h"

#include <atomic>

class ZtLoadWanted
{
public:
    // Wanted while `wanted(user)` answers nonzero (null: always).
    ZtLoadWanted(ZtImgFmtWanted wanted, void* user) : m_before(current())
    {
        set(Question{wanted, user});
    }
    // Wanted until `stop` is set.
    explicit ZtLoadWanted(std::atomic<bool>* stop) : ZtLoadWanted(&untilSet, stop) {}
    ~ZtLoadWanted() { set(m_before); }
    ZtLoadWanted(const ZtLoadWanted&) = delete;
    ZtLoadWanted& operator=(const ZtLoadWanted&) = delete;

    // The question of a load wanted until the std::atomic<bool> at `flag`
    // is set.
    static int untilSet(void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 0 : 1; }

private:
    struct Question {
        ZtImgFmtWanted wanted = nullptr;
        void* user = nullptr;
    };
    // What the calling thread asks now (the library tells nobody).
    static Question& current()
    {
        static thread_local Question question;
        return question;
    }
    static void set(const Question& q)
    {
        current() = q;
        ZtImgFmt_SetThreadWanted(q.wanted, q.user);
    }

    const Question m_before;
};

#endif // ZTLOADWANTED_H
