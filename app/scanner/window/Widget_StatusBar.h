#ifndef WIDGET_STATUSBAR_H
#define WIDGET_STATUSBAR_H

#include <QWidget>

class QAction;
class QLabel;
class Ui_Widget_StatusBar;

// Content of the main window's status bar: device status (red for errors),
// page position, image size, mouse position and zoom with its two buttons.
class Widget_StatusBar : public QWidget
{
    Q_OBJECT
public:
    Widget_StatusBar(QAction* zoomIn, QAction* zoomOut, QWidget* parent);
    ~Widget_StatusBar() override;

    void setPageInfo(int count, int index);
    void setPixelInfo(int width, int height, int bits);
    void setMousePosInfo(int x, int y);
    void setScale(double scale);
    void setDeviceStatusInfo(const QString& text, bool error);
    // The status text shown, and whether it is shown as an error.
    QString deviceStatusInfo() const;
    bool deviceStatusIsError() const { return m_statusError; }

    bool eventFilter(QObject* obj, QEvent* event) override;

signals:
    void statusInfoDblClick();

private:
    Ui_Widget_StatusBar* ui;
    QLabel* m_lblZoom;
    bool m_statusError = false;
};

#endif // WIDGET_STATUSBAR_H
