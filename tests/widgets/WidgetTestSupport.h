#ifndef WIDGETTESTSUPPORT_H
#define WIDGETTESTSUPPORT_H

// Shared fixtures of the image-widget tests: a sandboxed home, page files on
// disk, base-library images built from QImages, prompt answering and
// synthetic input that carries its modifier state like real input does.

#include "ZtBase.h"
#include "ZtPrompt.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <cstring>

namespace wtest {

// Points HOME and the XDG folders into a fresh temporary folder.
inline void sandboxHome(QTemporaryDir& dir)
{
    const QString home = dir.path() + "/home";
    QDir().mkpath(home + "/.config");
    QDir().mkpath(home + "/.local/state");
    QDir().mkpath(home + "/Documents");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
}

// What `read` returns, read under `lock`: items' thumbnails are stored by
// the loader's thread under the list's items lock, so a test reads them so
// too (a lambda of a test class the list befriends may name its members).
template <typename Read>
auto underLock(ZtLock lock, Read read) -> decltype(read())
{
    ZtBase_EnterLock(lock);
    auto value = read();
    ZtBase_LeaveLock(lock);
    return value;
}

// Writes a w x h page filled with `colour` and returns its path.
inline QString writePage(const QString& folder, const QString& name, int w = 40, int h = 30,
                         QColor colour = QColor(200, 80, 40))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + "/" + name;
    image.save(path);
    return path;
}

// A base-library image holding the pixels of `source` in the given type
// (2 grey, 4 RGB, 6 RGBA, 1 black and white with a set bit for white).
inline ZtImage makeZtImage(const QImage& source, uint32_t type)
{
    ZtImage image = nullptr;
    if (ZtBase_CreateImage(source.width(), source.height(), type, 1, &image) != 0)
        return nullptr;
    ZtImageInfo info = {};
    ZtBase_GetImageInfo(image, &info);
    ZtByte* data = nullptr;
    ZtBase_GetImageData(image, &data);
    QImage converted;
    switch (type) {
    case 2:
        converted = source.convertToFormat(QImage::Format_Grayscale8);
        break;
    case 4:
        converted = source.convertToFormat(QImage::Format_RGB888);
        break;
    case 6:
        converted = source.convertToFormat(QImage::Format_RGBA8888);
        break;
    default: {
        const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < grey.height(); ++y) {
            ZtByte* row = data + static_cast<size_t>(y) * info.widthStep;
            std::memset(row, 0, info.widthStep);
            for (int x = 0; x < grey.width(); ++x)
                if (grey.constScanLine(y)[x] >= 128)
                    row[x / 8] |= static_cast<ZtByte>(0x80 >> (x % 8));
        }
        return image;
    }
    }
    const int bytes = converted.bytesPerLine() < static_cast<int>(info.widthStep) ? converted.bytesPerLine()
                                                                                  : static_cast<int>(info.widthStep);
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(data + static_cast<size_t>(y) * info.widthStep, converted.constScanLine(y), bytes);
    return image;
}

// Records every prompt and answers message boxes with `button`.
struct PromptRecorder {
    QList<ZtPrompt::Request> requests;
    QMessageBox::StandardButton button = QMessageBox::No;

    void install()
    {
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& request) {
            requests.append(request);
            ZtPrompt::Answer answer;
            answer.button = request.kind == ZtPrompt::Kind::Question ? button : QMessageBox::Ok;
            return answer;
        });
    }
    ~PromptRecorder() { ZtPrompt::setAnswerer(ZtPrompt::Answerer()); }
    QString lastText() const { return requests.isEmpty() ? QString() : requests.last().text; }
};

// Input delivered as the window system delivers it (spontaneous), so that
// the application's modifier state follows the event.
inline void sendSpontaneous(QWidget* widget, QEvent* event)
{
    QSpontaneKeyEvent::setSpontaneous(event);
    qApp->notify(widget, event);
}

inline void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
                  Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, mods);
    sendSpontaneous(w, &event);
}

inline void press(QWidget* w, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, pos, button, button, mods);
}

inline void release(QWidget* w, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton,
                    Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton, mods);
}

// A pointer move as the widget receives it (the window system's own moves,
// which would repeat it, are not involved).
inline void move(QWidget* w, const QPoint& pos, Qt::MouseButtons buttons = Qt::NoButton,
                 Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent event(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, mods);
    QApplication::sendEvent(w, &event);
}

// Puts the global pointer over a point of the widget (widgets read it back
// for their hover state and cursor) and lets the window system's move arrive.
inline void pointAt(QWidget* w, const QPoint& pos)
{
    QCursor::setPos(w->mapToGlobal(pos));
    QCoreApplication::processEvents();
}

inline void wheel(QWidget* w, const QPoint& pos, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    sendSpontaneous(w, &event);
}

inline void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, k, mods);
    sendSpontaneous(w, &event);
}

inline void enter(QWidget* w)
{
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(w, &event);
}

} // namespace wtest

#endif // WIDGETTESTSUPPORT_H
