#ifndef CANVASMOUSE_H
#define CANVASMOUSE_H

// The mouse on the tone-curve canvas, in curve units: presses, drags and
// releases where the canvas reads the wanted curve position. Positions need
// the laid-out geometry of a shown widget.

#include "Widget.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QtTest>

namespace canvasmouse {

// A widget position that the canvas reads as the curve position (x, y).
inline QPoint widgetPos(const Widget& w, int x, int y)
{
    QPoint best(-1, -1);
    for (int px = 0; px < w.width() && best.x() < 0; ++px) {
        if (w.curvePosition(QPoint(px, w.height() / 2)).x() == x)
            best.setX(px);
    }
    for (int py = w.height() - 1; py >= 0 && best.y() < 0; --py) {
        if (w.curvePosition(QPoint(w.width() / 2, py)).y() == y)
            best.setY(py);
    }
    return best;
}

inline void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

inline void press(Widget& w, int x, int y, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(&w, QEvent::MouseButtonPress, widgetPos(w, x, y), button, button);
}

inline void dragTo(Widget& w, int x, int y)
{
    mouse(&w, QEvent::MouseMove, widgetPos(w, x, y), Qt::NoButton, Qt::LeftButton);
}

inline void release(Widget& w)
{
    mouse(&w, QEvent::MouseButtonRelease, QPoint(0, 0), Qt::LeftButton, Qt::NoButton);
}

inline bool shown(QWidget& w, const QSize& size)
{
    w.resize(size);
    w.show();
    return QTest::qWaitForWindowExposed(&w);
}

} // namespace canvasmouse

#endif // CANVASMOUSE_H
