#ifndef ZTIMGTHUMB_P_H
#define ZTIMGTHUMB_P_H

// What the thumbnail list's source files share and nothing else includes: a
// scoped base-library lock, the modifier state, rounding and the font.

#include "ZtBase.h"

#include <QGuiApplication>

#include <cmath>

namespace {

// Holds one of the widget's base-library locks for a scope.
class LockHolder
{
public:
    explicit LockHolder(ZtLock lock) : m_lock(lock) { ZtBase_EnterLock(m_lock); }
    ~LockHolder() { ZtBase_LeaveLock(m_lock); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    ZtLock m_lock;
};

// Modifier state compared for equality: Ctrl alone, Shift alone, or neither.
enum class Mods { None, Ctrl, Shift };

inline Mods currentMods()
{
    const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
    if (m == Qt::ControlModifier)
        return Mods::Ctrl;
    if (m == Qt::ShiftModifier)
        return Mods::Shift;
    return Mods::None;
}

inline int nearestInt(double v)
{
    return static_cast<int>(std::round(v));
}

const char* const kFontFamily = "微软雅黑";

} // namespace

#endif // ZTIMGTHUMB_P_H
