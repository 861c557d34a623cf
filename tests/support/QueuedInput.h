#ifndef QUEUEDINPUT_H
#define QUEUEDINPUT_H

// The user's input as the window system delivers it: queued, and handed to
// the widgets by whichever event loop runs next. A loop that excludes user
// input leaves it in the queue, as it does with a real mouse and keyboard.
// (QTest's own clicks and keys are delivered at once, past any loop, so they
// cannot tell whether a waiting window takes input.)
//
// Qt declares these entries of its window-system interface in a private
// header, which Debian ships in a package that pulls in many development
// files; QtGui exports them. Only the asynchronous deliveries used here are
// declared, with Qt's own signatures.

#include <QEvent>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <QWindow>

class QWindowSystemInterface
{
public:
    struct AsynchronousDelivery {};
    template <typename Delivery>
    static bool handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global, Qt::MouseButtons state,
                                 Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers mods,
                                 Qt::MouseEventSource source);
    template <typename Delivery>
    static bool handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                               const QString& text, bool autorep, ushort count);
    template <typename Delivery>
    static bool handleCloseEvent(QWindow* window);
};

namespace kvtest {

// Queues a left click at `pos` of a shown widget (default: its centre).
inline bool queueClick(QWidget* widget, QPoint pos = QPoint(-1, -1))
{
    if (!widget || !widget->window()->windowHandle())
        return false;
    if (pos == QPoint(-1, -1))
        pos = widget->rect().center();
    QWindow* window = widget->window()->windowHandle();
    const QPointF local = widget->mapTo(widget->window(), pos);
    const QPointF global = widget->mapToGlobal(pos);
    using D = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<D>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                QEvent::MouseButtonPress, Qt::NoModifier, Qt::MouseEventNotSynthesized);
    QWindowSystemInterface::handleMouseEvent<D>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                QEvent::MouseButtonRelease, Qt::NoModifier,
                                                Qt::MouseEventNotSynthesized);
    return true;
}

// Queues a press and a release of `key` for the focus widget of a shown
// window; `text` is what the key types.
inline bool queueKey(QWidget* window, int key, const QString& text = QString(),
                     Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    if (!window || !window->window()->windowHandle())
        return false;
    QWindow* handle = window->window()->windowHandle();
    using D = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleKeyEvent<D>(handle, QEvent::KeyPress, key, mods, text, false, 1);
    QWindowSystemInterface::handleKeyEvent<D>(handle, QEvent::KeyRelease, key, mods, text, false, 1);
    return true;
}

// Queues a click on the close button of a shown window's title bar.
inline bool queueCloseButton(QWidget* window)
{
    if (!window || !window->window()->windowHandle())
        return false;
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window->window()->windowHandle());
    return true;
}

// Queues typing `text` (letters, digits and the like) into the focus widget.
inline bool queueTyping(QWidget* window, const QString& text)
{
    for (const QChar c : text) {
        const int key = c.isLetter() ? int(Qt::Key_A) + (c.toUpper().unicode() - 'A')
                        : c.isDigit() ? int(Qt::Key_0) + (c.unicode() - '0')
                                      : int(c.unicode());
        if (!queueKey(window, key, QString(c)))
            return false;
    }
    return true;
}

} // namespace kvtest

#endif // QUEUEDINPUT_H
