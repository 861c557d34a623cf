#include "ZtDesktop.h"

#include "ZtPrompt.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QWidget>

namespace {

ZtDesktop::Opener& opener()
{
    static ZtDesktop::Opener instance;
    return instance;
}

} // namespace

void ZtDesktop::reportUnopened(QWidget* parent, const QString& path, const QString& reason)
{
    ZtPrompt::warning(parent, tr("Warning"),
                      tr("The file could not be opened:\n%1\n\n%2\nPlease open it with a program of your choice.")
                          .arg(path, reason),
                      QMessageBox::Ok);
}

void ZtDesktop::setOpener(Opener opener)
{
    ::opener() = std::move(opener);
}

bool ZtDesktop::openUrl(const QUrl& url)
{
    if (::opener())
        return ::opener()(url);
    return QDesktopServices::openUrl(url);
}

void ZtDesktop::reportMissing(QWidget* parent, const QString& path)
{
    reportUnopened(parent, path, tr("It does not exist or is not a regular file."));
}

bool ZtDesktop::openLocalFile(const QString& path, QWidget* parent)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    const QString file = info.absoluteFilePath();
    if (::opener()) {
        if (!::opener()(QUrl::fromLocalFile(file)))
            reportUnopened(parent, file, tr("The desktop could not open it."));
        return true;
    }

    // The opener may wait for the viewer it starts: the window never waits
    // for it, and hears of its end through the event loop. The process is
    // the application's, so it outlives the window that asked; an absolute
    // path never reads as an option.
    QPointer<QWidget> owner(parent);
    auto* process = new QProcess(QCoreApplication::instance());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    QObject::connect(process, &QProcess::errorOccurred, process, [process, owner, file](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash is followed by finished()
        process->deleteLater();
        reportUnopened(owner.data(), file,
                       tr("The desktop's file opener (xdg-open, from the package xdg-utils) could not be started."));
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [process, owner, file, clock](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         if (clock.elapsed() > kVerdictMs)
                             return;
                         const QString reason =
                             status == QProcess::NormalExit
                                 ? tr("The desktop found no program that opens it (xdg-open ended with status %1).")
                                       .arg(code)
                                 : tr("The desktop's file opener (xdg-open) ended abnormally.");
                         reportUnopened(owner.data(), file, reason);
                     });
    // Quitting lets an opener still running go (the viewer it started stays
    // open) and reads no verdict of it: a box shown while the application is
    // torn down aborts the program.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process, [process] {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
        process->deleteLater();
    });
    process->start(QStringLiteral("xdg-open"), QStringList{file});
    return true;
}
