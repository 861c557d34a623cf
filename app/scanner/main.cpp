#include "MainWindow.h"
#include "ZtBase.h"
#include "ZtPrompt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>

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

    // Settings, logs and scanned pages live in the user's own folders; with
    // no home folder there are none, and a shared one would expose them.
    char folder[4096] = {0};
    if (ZtBase_GetConfigPath(folder, sizeof folder) == ZT_RESULT_NOT_FOUND
        || ZtBase_GetLogFilePath(folder, sizeof folder) == ZT_RESULT_NOT_FOUND
        || ZtBase_GetDocumentsPath(folder, sizeof folder) == ZT_RESULT_NOT_FOUND) {
        const QString text = QCoreApplication::translate(
            "main", "Your home folder is unknown (HOME is not set and the system has no entry for your user), so "
                    "there is no private place for settings, logs and scanned pages. Set HOME and start again.");
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        ZtPrompt::critical(nullptr, QCoreApplication::translate("main", "error"), text, QMessageBox::Ok);
        return 1;
    }

    MainWindow window;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        window.move(MainWindow::centredPosition(primary->size(), window.geometry().size()));
    window.show();
    return app.exec();
}
