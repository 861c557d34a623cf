// The terminal the program was started from shows its warnings and errors
// only: the traces of what the window does (pages decoded, drags, windows
// closed) go to the debug log, and there only on request.
#include "DialogTestSupport.h"
#include "MainWindow.h"
#include "TerminalCapture.h"
#include "ZtBase.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"

#include <QImage>
#include <QMimeData>
#include <QtTest>

namespace {

void drag(QWidget* target, const QMimeData& files)
{
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    for (const QPoint& step : {at, QPoint(at.x(), target->height() - 2)}) {
        QDragMoveEvent over(step, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &over);
    }
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
}

} // namespace

class TestQuietTerminal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<dtest::Sandbox> m_box;

private slots:
    void initTestCase()
    {
        m_box.reset(new dtest::Sandbox);
        QVERIFY(m_box->isValid());
        // A virtual scanner without devices: the window's state stays the
        // test's own.
        const QString script = m_box->home() + "/empty.script";
        m_box->touch(script);
        QFile(script).resize(0);
        qputenv("KVSANE_SCRIPT", script.toUtf8());
        // Debug lines asked for, so the test sees that the traces were made.
        qputenv("KIVORA_LOG_DEBUG", "1");
        // Qt writes its messages to stderr even with no terminal attached.
        qputenv("QT_FORCE_STDERR_LOGGING", "1");
    }

    void cleanupTestCase() { m_box.reset(); }

    // A page shown, files dragged over the page list and the view, the
    // window closed: the terminal gets no line but warnings and errors, and
    // the debug log has the traces.
    void tracesOnlyInTheDebugLog()
    {
        const QString page = m_box->out() + "/page.png";
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(page));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(page)});

        kvtest::TerminalCapture terminal;
        QVERIFY(terminal.capturing());
        {
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            auto* thumbs = window.findChild<ZtImgThumb*>();
            auto* view = window.findChild<ZtImgView*>();
            QVERIFY(thumbs && view);
            QCOMPARE(thumbs->addItems({page}), ZtResult(0));
            QCOMPARE(thumbs->setCurrItem(0), ZtResult(0));
            QVERIFY(QTest::qWaitFor([&] { return view->hasImage(); }, 10000));
            drag(thumbs, files);
            drag(view, files);
        }
        const QStringList lines = terminal.finish();

        const QStringList traces = lines.filter(QRegularExpression("^(?!warning: |critical: |fatal: )"));
        QVERIFY2(traces.isEmpty(), qPrintable(traces.join('\n')));
        const QString log = kvtest::logText();
        for (const char* trace : {"[DEBUG]", "createImage", "thumbnails: drag enters", "thumbnails: insert position",
                                  "image view: drag enters"})
            QVERIFY2(log.contains(QLatin1String(trace)), trace);
    }
};

QTEST_MAIN(TestQuietTerminal)
#include "tst_quiet_terminal.moc"
