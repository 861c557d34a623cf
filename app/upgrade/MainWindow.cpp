/*
 * Checks and installs the package on a worker thread that start() opens, while the window shows a
 * waiting animation and a line of text. The worker talks to the window only through the
 * installWaiting and closeWnd signals, both connected queued, so their slots run on the window's
 * thread. The worker writes the failure reason and the success flag before it sets m_done and
 * emits closeWnd, so whoever reads them after the close sees the result. Until m_done is set,
 * closeEvent turns every close away.
 */
#include "MainWindow.h"

#include <QCloseEvent>
#include <QMovie>

#include "ui_MainWindow.h"

MainWindow::MainWindow(const std::string& appName, const std::string& pkgPath, const PackageCheck& check,
                       QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_appName(appName)
    , m_pkgPath(pkgPath)
    , m_check(check)
{
    ui->setupUi(this);
    setWindowTitle(tr("Installation"));
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    ui->label_text->setText(tr("Installation in progress, please wait..."));

    auto* movie = new QMovie(QStringLiteral(":images/image_rsc/logo/waiting.gif"), QByteArray(), this);
    ui->label_gif->setMovie(movie);
    movie->setCacheMode(QMovie::CacheAll);
    movie->setScaledSize(ui->label_gif->size());
    movie->start();
    ui->label_gif->show();

    // Queued, so close() runs on the window's thread even when the worker emits, and only after
    // the emitting code has moved on.
    connect(this, &MainWindow::closeWnd, this, &QWidget::close, Qt::QueuedConnection);
    connect(this, &MainWindow::installWaiting, this, &MainWindow::showWaiting, Qt::QueuedConnection);
}

void MainWindow::showWaiting(bool waitingForLock, const QString& program, const QString& pid)
{
    QString text = tr("Installation in progress, please wait...");
    // Both names known: the text names the holder; waiting with either one empty: the general
    // waiting text; not waiting: back to the first text.
    if (waitingForLock && !program.isEmpty() && !pid.isEmpty())
        text = tr("Waiting for another program that is using the package system (%1, process %2) to finish...")
                   .arg(program, pid);
    else if (waitingForLock)
        text = tr("Waiting for another program that is using the package system to finish...");
    ui->label_text->setText(text);
}

void MainWindow::start()
{
    if (m_started)
        return;
    m_started = true;
    // A second call returns at once. When the thread cannot be opened, the window records a reason
    // and marks itself done, then closes through the same queued closeWnd, so a loop waiting for
    // it still ends.
    if (ZtBase_OpenThread(&MainWindow::ThreadFunc, this, &m_thread) != ZT_RESULT_OK) {
        // No worker: nothing is installed, and the window says so by closing.
        m_thread = nullptr;
        m_failureReason = tr("The installation could not be started.");
        m_done = true;
        QMetaObject::invokeMethod(this, &MainWindow::closeWnd, Qt::QueuedConnection);
    }
}

MainWindow::~MainWindow()
{
    if (m_thread) {
        ZtBase_CloseThread(m_thread);
        m_thread = nullptr;
    }
    delete ui;
}

void MainWindow::ThreadFunc(ZtThread, ZtPointer param)
{
    auto* self = static_cast<MainWindow*>(param);
    // Called on the worker thread; the queued connection carries the three values to showWaiting
    // on the window's thread.
    const auto progress = [self](bool waitingForLock, const QString& program, const QString& pid) {
        emit self->installWaiting(waitingForLock, program, pid);
    };
    self->m_failureReason = Upgrade(self->m_pkgPath, self->m_check, progress);
    // Success means exactly an empty reason; m_done comes after both so that closeEvent accepts
    // only once the result is written.
    self->m_installSuccess = self->m_failureReason.isEmpty();
    self->m_done = true;
    emit self->closeWnd();
}

QString MainWindow::Upgrade(const std::string& pkgPath, const PackageCheck& check, const InstallProgress& progress)
{
    const QString path = QString::fromStdString(pkgPath);
    PackageFields fields;
    const QString refused = VerifyPackage(path, check, fields);
    if (!refused.isEmpty())
        return refused;
    return InstallPackage(path, check, fields, progress);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_done)
        event->accept();
    else
        event->ignore();
}
