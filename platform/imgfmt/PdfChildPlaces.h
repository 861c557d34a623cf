// The program's PDF drawing processes as a whole (PdfChild.h is one
// document's): the one thread that starts them all, the fixed number of
// places each road has, and the question a thread's loads ask to know
// whether they are still wanted.
#pragma once

#include <chrono>
#include <functional>
#include <sys/types.h>

#include "ZtImgFmt.h"

namespace ztimg {

class PdfChild;

// How often a waiting load looks at its drawing process and asks whether
// it is still wanted.
constexpr std::chrono::milliseconds kWatchTick{25};

// Runs `job` on the thread that starts every drawing process and lives as
// long as the program (a process dies with the thread that started it); on
// the calling thread when no such thread can be had.
int runOnSpawningThread(const std::function<int()>& job);

// The places for drawing processes, ZT_IMGFMT_PDF_*_PROCESSES of each road
// program-wide. A document (`owner`) holds one from its process's start
// until the process is gone; it is busy while a request is on its way.
// The request of `owner` begins: true when its place is still held, now
// busy; false when its process was ended to make room meanwhile.
bool enterPlace(const PdfChild* owner);
// Its request has ended: the place is idle.
void leavePlace(const PdfChild* owner);
// A busy place for a new process of `owner` on `road`, of `most` there: the
// longest idle process of another document is ended to make room, or the
// call waits for one to become idle. OK, or CANCELLED when the load
// stopped being wanted while it waited.
ZtResult takePlace(const PdfChild* owner, int road, unsigned most);
// The process that holds the place of `owner` is `pid`.
void placeStarted(const PdfChild* owner, pid_t pid);
// `owner` gives up its place: free now when its process is gone or never
// started; held until `ending`, its process made to end, has ended (then
// placeGone(ending)), so that the total of live processes holds.
void givePlace(const PdfChild* owner, pid_t ending = -1);
void placeGone(pid_t pid);

} // namespace ztimg
