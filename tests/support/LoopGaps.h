#ifndef LOOPGAPS_H
#define LOOPGAPS_H

// Whether the GUI thread's event loop keeps turning during a command: a 20 ms
// timer runs through the command and the longest wait between its ticks (up
// to the command's end) is kept. A command that blocks the GUI thread leaves
// a gap as long as the block.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace kvtest {

struct LoopGaps {
    qint64 took = 0;   // ms the command took
    qint64 maxGap = 0; // longest ms between ticks, or to the end
    int ticks = 0;
};

// Runs `command`; `onTick` (if any) is called at each tick.
inline LoopGaps measureLoopGaps(const std::function<void()>& command, const std::function<void()>& onTick = {})
{
    LoopGaps gaps;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++gaps.ticks;
        gaps.maxGap = std::max(gaps.maxGap, clock.elapsed() - last);
        last = clock.elapsed();
        if (onTick)
            onTick();
    });
    clock.start();
    timer.start();
    command();
    timer.stop();
    gaps.took = clock.elapsed();
    gaps.maxGap = std::max(gaps.maxGap, gaps.took - last);
    return gaps;
}

} // namespace kvtest

#endif // LOOPGAPS_H
