#include "MainWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTranslator>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MainWindow::initResources();

    // The interface is Chinese whenever the catalogues are there, whatever
    // the system language.
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral(":translation/qt_zh_CN.qm")))
        app.installTranslator(&qtTranslator);
    QTranslator appTranslator;
    if (appTranslator.load(QStringLiteral(":translation/Scanner_zh_CN.qm")))
        app.installTranslator(&appTranslator);

    MainWindow window;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        window.move(MainWindow::centredPosition(primary->size(), window.geometry().size()));
    window.show();
    return app.exec();
}
