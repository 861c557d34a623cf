#include "UpgradeFlow.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QTranslator>

#include "MainWindow.h"
#include "UpgradeSystem.h"

namespace {

UpgradeFlow::Reporter& reporter()
{
    static UpgradeFlow::Reporter r;
    return r;
}

void showOutcome(bool success, const QString& reason)
{
    QString text = success ? QObject::tr("install succeed!") : QObject::tr("install failed!");
    if (!success && !reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    QMessageBox box(success ? QMessageBox::Information : QMessageBox::Critical,
                    success ? QObject::tr("tip") : QObject::tr("error"), text);
    QPushButton* yes = box.addButton(QObject::tr("yes"), QMessageBox::AcceptRole);
    box.setDefaultButton(yes);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void UpgradeFlow::setReporter(Reporter r)
{
    reporter() = std::move(r);
}

int UpgradeFlow::run(const UpgradeArgs& args)
{
    // The package replaces the application's files: start only once it has
    // ended. It may take as long as the user keeps it open, so the wait
    // costs nothing meanwhile.
    WaitForAppEnd(args.appName);

    QTranslator translator;
    if (translator.load(QStringLiteral(":translation/upgrade/Upgrade_zh_CN.qm")))
        QCoreApplication::installTranslator(&translator);

    PackageCheck check;
    check.md5 = QString::fromStdString(args.md5);
    check.size = args.sizeValue();
    check.version = QString::fromStdString(args.version);
    bool success = false;
    {
        MainWindow window(args.appName, args.pkgPath, check);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            window.move(area.x() + (area.width() - window.width()) / 2,
                        area.y() + (area.height() - window.height()) / 2);
        }
        QEventLoop loop;
        // Queued after the window's own close, which the same signal
        // triggers; connected before the worker starts, so that a check that
        // fails at once still ends the wait.
        QObject::connect(&window, &MainWindow::closeWnd, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        window.show();
        window.start();
        loop.exec();
        success = window.isInstallSuccess();
        window.hide();
        if (reporter())
            reporter()(success, window.failureReason());
        else
            showOutcome(success, window.failureReason());
        if (success && !AppIsRun(args.appName))
            RunApp(args.appName);
    }
    QCoreApplication::removeTranslator(&translator);
    return 0;
}
