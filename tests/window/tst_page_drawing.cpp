// The main window while a PDF page draws, after one is refused, and while
// the file shown changes on disk (replaced, grown, unreadable, gone). Pages are
// drawn by the image-format library's test build of its drawing program
// (this test runs beside it), which holds or ends a page on request, under
// limits lowered to keep each refusal short.
#include "DialogTestSupport.h"
#include "Dialog_ClrCache.h"
#include "Dialog_FullScreen.h"
#include "DrawingProcesses.h"
#include "MainWindow.h"
#include "PdfLimitPages.h"
#include "ProgramLog.h"
#include "Widget_StatusBar.h"
#include "ZtFileWatch.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtLineEdit.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// The limits of the refusals: thumbnail CPU seconds and megabytes, full
// load CPU seconds and megabytes (a hostile page passes them many times
// over, a sound one stays far below).
const char kLowered[] = "1,400,2,400";

// Fills of whole pages, as the view paints them.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kGreen = qRgb(0, 255, 0);

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

// A document of 200-point pages, each filled with one colour ("r g b").
QByteArray filledPages(const QStringList& colours)
{
    kvpdf::Builder doc;
    for (const QString& colour : colours)
        doc.addPage(kvpdf::kPageSide, kvpdf::kPageSide, "<< >>",
                    colour.toStdString() + " rg 0 0 200 200 re f");
    return bytes(doc.pdf());
}

// A document whose first page says more than a drawing may (poppler, told
// of an unknown operator again and again); its second page is sound.
QByteArray floodingPages()
{
    kvpdf::Builder doc;
    std::string said;
    for (int i = 0; i < 300000; ++i)
        said += "z\n";
    doc.addPage(kvpdf::kPageSide, kvpdf::kPageSide, "<< >>", said);
    doc.addPage(kvpdf::kPageSide, kvpdf::kPageSide, "<< >>", "0 0 1 rg 0 0 200 200 re f");
    return bytes(doc.pdf());
}

// A document of `count` pages: the first filled with `first`, the last with
// `last` (when there are two or more), those between grey.
QByteArray pagesBetween(int count, const QString& first, const QString& last)
{
    QStringList colours;
    for (int i = 0; i < count; ++i)
        colours << (i == 0 ? first : i == count - 1 ? last : QStringLiteral("0.5 0.5 0.5"));
    return filledPages(colours);
}

// A picture of one colour in `format` ("JPEG", "PNG").
QByteArray picture(const char* format, QRgb colour)
{
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return data;
}

// A JPEG cut short in its coded data.
QByteArray truncatedJpeg()
{
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return data.left(data.size() / 2);
}

} // namespace

class TestPageDrawing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<dtest::Sandbox> m_box;
    std::unique_ptr<MainWindow> m_win;

    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_box->out() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qWarning("could not write %s", qPrintable(path));
        return path;
    }
    QString label(const char* name) const { return m_win->m_statusBar->findChild<QLabel*>(name)->text(); }
    QString status() const { return label("lbl_devSts"); }
    // The hues of the pages a widget paints now (a current item is painted
    // darker, a JPEG's fill is a shade off): pure colours, their shade aside.
    static QSet<QRgb> hues(QWidget* widget)
    {
        QSet<QRgb> seen;
        const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                const int top = std::max({c.red(), c.green(), c.blue()});
                if (top >= 64 && std::min({c.red(), c.green(), c.blue()}) < top / 8)
                    seen.insert(qRgb(c.red() == top ? 255 : 0, c.green() == top ? 255 : 0, c.blue() == top ? 255 : 0));
            }
        }
        return seen;
    }
    QSet<QRgb> viewColours() const { return hues(m_win->m_view); }
    QSet<QRgb> listColours() const { return hues(m_win->m_thumb); }
    // Lists the file; its first page becomes the current one.
    void open(const QString& path)
    {
        QCOMPARE(m_win->m_thumb->addItems({path}), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(0), 0u);
    }
    bool pageDrawn() const { return !m_win->isPageLoading() && m_win->m_view->hasImage(); }
    // Waits until the window has no page and the list no thumbnail on its
    // way. That comes as quickly whether or not what a row then checks came
    // about, so a broken mechanism fails its row at once instead of waiting
    // out a bound; the bound is only for a machine that draws slowly.
    bool settled(int ms = 20000) const
    {
        return QTest::qWaitFor([this] { return !m_win->isPageLoading() && !m_win->m_thumb->isLoading(); }, ms);
    }
    // Waits for `done` (bounded, without the doubled wait of QTRY on failure).
    static bool waitFor(const std::function<bool()>& done, int ms = 20000) { return QTest::qWaitFor(done, ms); }
    // Replaces the file at `path` by `content`, by a rename (as a save does)
    // or written over in place.
    static bool replace(const QString& path, const QByteArray& content, bool inPlace = false)
    {
        if (inPlace) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
        }
        QSaveFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.commit();
    }
    // The window loses the focus to another and gets it back, as when the
    // user comes back to it.
    void comeBack()
    {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(waitFor([&other] { return other.isActiveWindow(); }, 5000));
        m_win->activateWindow();
        QVERIFY(waitFor([this] { return m_win->isActiveWindow(); }, 5000));
    }
    // Presses the list's item `index` as the user's mouse does.
    void pressItem(int index)
    {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(m_win->m_thumb, &enter);
        QPoint at;
        for (int y = 0; y < m_win->m_thumb->height() && at.isNull(); y += 4) {
            ZtImgThumb::MouseStatus status = ZtImgThumb::MouseStatus_Null;
            if (m_win->m_thumb->getItemIndex(QPoint(m_win->m_thumb->width() / 3, y), status) == index)
                at = QPoint(m_win->m_thumb->width() / 3, y);
        }
        QVERIFY(!at.isNull());
        QTest::mousePress(m_win->m_thumb, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(m_win->m_thumb, Qt::LeftButton, Qt::NoModifier, at);
    }
    // The size of the page the view of `widget` holds.
    static QSize heldSize(ZtImgView* view)
    {
        const ZtImageInfo info = view->imageInfo();
        return view->hasImage() ? QSize(int(info.width), int(info.height)) : QSize();
    }
    void typePage(int page)
    {
        m_win->m_pageEdit->setText(QString::number(page));
        emit m_win->m_pageEdit->editingFinished();
    }

private slots:
    void init()
    {
        m_box.reset(new dtest::Sandbox);
        QVERIFY(m_box->isValid());
        // No scanner: the status text stays the test's own.
        qputenv("KVSANE_SCRIPT", (m_box->home() + "/no-such.script").toUtf8());
        m_win.reset(new MainWindow);
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
    }

    void cleanup()
    {
        if (m_win)
            m_win->m_confirmClose = false;
        m_win.reset();
        m_box.reset();
        qunsetenv("ZT_IMGFMT_PDF_CHILD_FAULT");
        qunsetenv("ZT_IMGFMT_PDF_LIMITS");
    }

    // Stepping onto a page that takes long to draw: once a moment has
    // passed the view shows that it is being drawn, none of the page before,
    // and so does the status bar; the window answers meanwhile. When the
    // page comes the status bar says again what it said before.
    void slowPageIsShownAsBeingDrawn()
    {
        const QString release = m_box->home() + "/release";
        qputenv("ZT_IMGFMT_PDF_CHILD_FAULT", "hold:4:" + release.toUtf8());
        // Whatever fails below, the held page is let go.
        const auto letGo = qScopeGuard([&release] { QFile(release).open(QIODevice::WriteOnly); });
        open(write("four.pdf", filledPages({"0.5 0.5 0.5", "0.5 0.5 0.5", "1 0 0", "0 0 1"})));
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        const QString before = status();
        m_win->ui->act_nextPage->trigger();
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        m_win->ui->act_nextPage->trigger();
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kRed));

        m_win->ui->act_nextPage->trigger();
        QCOMPARE(m_win->m_multiIndex, 3);
        QVERIFY(waitFor([this] { return status() == "Page 4 is being drawn..."; }, 5000));
        QVERIFY(m_win->isPageLoading());
        QVERIFY(!m_win->m_view->hasImage());
        QVERIFY(!m_win->m_statusBar->deviceStatusIsError());
        QVERIFY(!viewColours().contains(kRed));
        QCOMPARE(label("lbl_size"), QString("0*0*0"));

        QVERIFY(QFile(release).open(QIODevice::WriteOnly));
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        QVERIFY(viewColours().contains(kBlue));
        QCOMPARE(status(), before);
        QCOMPARE(label("lbl_size"), QString("556*556*24"));
    }

    // Paging through a document draws its pages in one drawing process,
    // which stays while the document is shown: its file is parsed and its
    // fonts loaded once. A change of the file on disk is read anew, and
    // closing the document ends its process.
    void pagingKeepsOneDrawingProcess()
    {
        QString left; // (none left over from a case before)
        QVERIFY2(kvtest::noDrawingLeft(&left), qPrintable(left));
        const QString path = write("four.pdf", filledPages({"1 0 0", "0 0 1", "1 0 0", "0 0 1"}));
        open(path);
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        // (The list's thumbnail is drawn in a process of its own, which
        // ends with it.)
        QVERIFY2(waitFor([] { return kvtest::drawingProcesses().size() == 1; }, 10000),
                 qPrintable(kvtest::drawingProcessesDescribed()));
        const QStringList drawer = kvtest::drawingProcesses();
        for (int page = 2; page <= 4; ++page) {
            m_win->ui->act_nextPage->trigger();
            QCOMPARE(m_win->m_multiIndex, page - 1);
            QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(page % 2 ? kRed : kBlue));
            QVERIFY2(waitFor([&drawer] { return kvtest::drawingProcesses() == drawer; }, 10000),
                     qPrintable(kvtest::drawingProcessesDescribed()));
        }

        // Replaced by another file (as a save does): the first page now
        // blue, drawn from the file as it is.
        QSaveFile replaced(path);
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        replaced.write(filledPages({"0 0 1", "1 0 0", "0 0 1"}));
        QVERIFY(replaced.commit());
        m_win->ui->act_firstPage->trigger();
        QCOMPARE(m_win->m_multiIndex, 0);
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kBlue));
        QVERIFY(!viewColours().contains(kRed));

        m_win->ui->act_closeAll->trigger();
        QVERIFY2(kvtest::drawingEndsWithin(5000), qPrintable(kvtest::drawingProcessesDescribed()));
    }

    void replacedFileShownAsItIsNow_data()
    {
        QTest::addColumn<int>("before");     // pages of the file when it was counted
        QTest::addColumn<int>("onPage");     // the page shown when it is replaced
        QTest::addColumn<int>("after");      // pages of the file that replaces it
        QTest::addColumn<bool>("inPlace");   // written over (same inode), else renamed over
        QTest::addColumn<QString>("step");   // "next", "previous", "last" or a page typed into the page box
        QTest::addColumn<int>("shown");      // the page shown then
        QTest::addColumn<QString>("told");   // the status then (empty: as before)
        QTest::newRow("fewer pages, the next one still there") << 6 << 1 << 3 << false << "next" << 2 << "";
        QTest::newRow("fewer pages, the next one past the end")
            << 6 << 4 << 3 << false << "next" << 3 << "Page 5 does not exist: the file has 3 pages now";
        QTest::newRow("fewer pages, the one before past the end, written in place")
            << 6 << 6 << 2 << true << "previous" << 2 << "Page 5 does not exist: the file has 2 pages now";
        QTest::newRow("fewer pages, a page typed past the end")
            << 6 << 1 << 3 << false << "5" << 3 << "Page 5 does not exist: the file has 3 pages now";
        QTest::newRow("more pages") << 2 << 1 << 6 << false << "next" << 2 << "";
        QTest::newRow("more pages, written in place") << 2 << 2 << 6 << true << "previous" << 1 << "";
        // The last page is the one the file has now, in one step.
        QTest::newRow("more pages, the last page") << 3 << 1 << 6 << false << "last" << 6 << "";
        QTest::newRow("fewer pages, the last page, written in place") << 6 << 2 << 3 << true << "last" << 3 << "";
    }

    // A document replaced on disk while it is shown: the next page asked for
    // finds it changed, and the page count, the page box and the list's
    // thumbnail follow the file as it is now. A page asked for past its new
    // end is told of (and logged), and its last page shown instead, until
    // another page is asked for.
    void replacedFileShownAsItIsNow()
    {
        QFETCH(int, before);
        QFETCH(int, onPage);
        QFETCH(int, after);
        QFETCH(bool, inPlace);
        QFETCH(QString, step);
        QFETCH(int, shown);
        QFETCH(QString, told);
        const QString path = write("doc.pdf", pagesBetween(before, "1 0 0", "0.5 0.5 0.5"));
        open(path);
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        QVERIFY(settled());
        QVERIFY(listColours().contains(kRed));
        if (onPage > 1) {
            m_win->m_pageEdit->setText(QString::number(onPage));
            emit m_win->m_pageEdit->editingFinished();
            QVERIFY(settled());
        QVERIFY(pageDrawn());
        }
        QCOMPARE(m_win->m_multiPageCount, before);
        QCOMPARE(m_win->m_multiIndex, onPage - 1);
        const QString statusBefore = status();

        // The new first page blue, its last green.
        const QByteArray replacement = pagesBetween(after, "0 0 1", "0 1 0");
        if (inPlace) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(replacement), qint64(replacement.size()));
        } else {
            QSaveFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(replacement);
            QVERIFY(f.commit());
        }
        const int missingBefore = kvtest::programLog().count("does not exist: the file has");
        if (step == "next") {
            m_win->ui->act_nextPage->trigger();
        } else if (step == "previous") {
            m_win->ui->act_previousPage->trigger();
        } else if (step == "last") {
            m_win->ui->act_lastPage->trigger();
        } else {
            m_win->m_pageEdit->setText(step);
            emit m_win->m_pageEdit->editingFinished();
        }
        QVERIFY(settled());
        QVERIFY(pageDrawn() && m_win->m_multiIndex == shown - 1);
        QCOMPARE(m_win->m_multiPageCount, after);
        QCOMPARE(m_win->m_pageEdit->text(), QString("%1/%2").arg(shown).arg(after));
        QCOMPARE(m_win->ui->act_lastPage->isEnabled(), shown < after);
        QCOMPARE(viewColours().contains(kGreen), shown == after);
        QVERIFY(settled());
        QVERIFY(listColours().contains(kBlue) && !listColours().contains(kRed));
        QCOMPARE(status(), told.isEmpty() ? statusBefore : told);
        QCOMPARE(m_win->m_statusBar->deviceStatusIsError(), !told.isEmpty());
        const int missingTold = told.isEmpty() ? 0 : 1;
        waitFor([&] { return kvtest::programLog().count("does not exist: the file has") - missingBefore == missingTold; },
                5000);
        QCOMPARE(kvtest::programLog().count("does not exist: the file has") - missingBefore, missingTold);
        if (!told.isEmpty())
            QVERIFY(kvtest::programLog().contains(QString(told).replace("Page", "page")));

        // Every page of the file as it is now can be reached; the next page
        // asked for ends what was told.
        m_win->ui->act_lastPage->trigger();
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kGreen));
        m_win->ui->act_firstPage->trigger();
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kBlue));
        QCOMPARE(m_win->m_pageEdit->text(), QString("1/%1").arg(after));
        QCOMPARE(status(), statusBefore);
        QVERIFY(!m_win->m_statusBar->deviceStatusIsError());
    }

    // A file caught while it is written (empty) keeps the count it had;
    // once it is whole, the next step asks again for the page it could not
    // show, counts the file again, and the list's thumbnail follows it.
    void fileCaughtWhileWrittenFollowedOnceWhole()
    {
        const QString path = write("written.pdf", pagesBetween(3, "1 0 0", "0.5 0.5 0.5"));
        open(path);
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        QVERIFY(settled());
        QVERIFY(listColours().contains(kRed));
        const auto writeInPlace = [&path](const QByteArray& content) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
        };
        QVERIFY(writeInPlace(QByteArray()));
        m_win->ui->act_nextPage->trigger();
        QVERIFY(settled());
        QCOMPARE(m_win->m_multiPageCount, 3);

        QVERIFY(writeInPlace(pagesBetween(4, "0 0 1", "0 1 0")));
        // (The page that could not be shown is asked for again.)
        m_win->ui->act_nextPage->trigger();
        QVERIFY(settled());
        QVERIFY(pageDrawn() && m_win->m_multiIndex == 1);
        QCOMPARE(m_win->m_multiPageCount, 4);
        QVERIFY(settled());
        QVERIFY(listColours().contains(kBlue));
    }

    void replacedPictureFollowedByTheList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("road"); // how the window comes back to the page: "selected again" or "activated"
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("a jpeg, selected again") << "x.jpg" << "selected again" << false;
        QTest::newRow("a png written in place, selected again") << "x.png" << "selected again" << true;
        QTest::newRow("a one-page pdf, selected again") << "x.pdf" << "selected again" << false;
        QTest::newRow("a jpeg, the window activated") << "x.jpg" << "activated" << false;
        QTest::newRow("a pdf written in place, the window activated") << "x.pdf" << "activated" << true;
    }

    // A picture replaced on disk while it is shown: once the window comes
    // back to it (selected again, or the window activated again), the view
    // and the list's thumbnail both show it as it is now, for every kind of
    // page file.
    void replacedPictureFollowedByTheList()
    {
        QFETCH(QString, name);
        QFETCH(QString, road);
        QFETCH(bool, inPlace);
        const auto content = [&name](QRgb colour) {
            if (name.endsWith(".pdf"))
                return filledPages({colour == kRed ? "1 0 0" : "0 0 1"});
            return picture(name.endsWith(".png") ? "PNG" : "JPEG", colour);
        };
        const QString path = write(name, content(kRed));
        QCOMPARE(m_win->m_thumb->addItems({path, write("other.png", picture("PNG", kGreen))}), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(0), 0u);
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kRed));
        QVERIFY(listColours().contains(kRed));

        QVERIFY(replace(path, content(kBlue), inPlace));
        if (road == "activated") {
            comeBack();
        } else {
            QCOMPARE(m_win->m_thumb->setCurrItem(1), 0u);
            QVERIFY(settled());
            QCOMPARE(m_win->m_thumb->setCurrItem(0), 0u);
        }
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kBlue));
        QVERIFY(listColours().contains(kBlue));
        QVERIFY(!listColours().contains(kRed));
    }

    void fileThatNoLongerOpens_data()
    {
        QTest::addColumn<QByteArray>("content"); // what replaces the document (null: it is deleted)
        QTest::addColumn<QString>("cause");
        QTest::newRow("text") << QByteArray("not a document\n") << "the file is damaged";
        QTest::newRow("empty") << QByteArray("") << "the file is damaged";
        QTest::newRow("a jpeg") << picture("JPEG", kGreen) << "the file is damaged";
        QTest::newRow("deleted") << QByteArray() << "the file is not found";
    }

    // A document replaced by something that does not open, or deleted,
    // while it is shown: the next page says why it cannot be shown, in red
    // and in the log; the list shows the item as it shows a file that cannot
    // be read; the page steps do not walk on over pages that are not there.
    // Once the file is whole again the next step shows it as it is now.
    void fileThatNoLongerOpens()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        const QString path = write("doc.pdf", pagesBetween(6, "1 0 0", "0.5 0.5 0.5"));
        open(path);
        QVERIFY(settled());
        QVERIFY(pageDrawn() && listColours().contains(kRed));
        typePage(2);
        QVERIFY(settled());
        QVERIFY(pageDrawn());

        if (content.isNull())
            QVERIFY(QFile::remove(path));
        else
            QVERIFY(replace(path, content));
        const QString told = "Page 3 could not be shown: " + cause;
        for (int step = 0; step < 2; ++step) {
            m_win->ui->act_nextPage->trigger();
            QVERIFY(settled());
            QVERIFY(!m_win->m_view->hasImage());
            QCOMPARE(m_win->m_multiIndex, 2);
            QCOMPARE(status(), told);
            QVERIFY(m_win->m_statusBar->deviceStatusIsError());
            QVERIFY(!listColours().contains(kRed));
        }
        QVERIFY(waitFor([] { return kvtest::programLog().contains("page 3 could not be shown"); }, 5000));

        QVERIFY(replace(path, pagesBetween(4, "0 0 1", "0 1 0")));
        m_win->ui->act_nextPage->trigger();
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        QCOMPARE(m_win->m_multiIndex, 2);
        QCOMPARE(m_win->m_multiPageCount, 4);
        QVERIFY(!m_win->m_statusBar->deviceStatusIsError());
        QVERIFY(listColours().contains(kBlue));
    }

    void grownFileReachedAtOnce_data()
    {
        QTest::addColumn<int>("onPage");
        QTest::addColumn<int>("typed"); // the gained page typed into the page box (0: the window activated, then next)
        QTest::newRow("on its last page, the window activated, then next") << 3 << 0;
        QTest::newRow("on its last page, a gained page typed") << 3 << 5;
        QTest::newRow("in its middle, its new last page typed") << 2 << 6;
    }

    // A document that grew on disk while shown: the pages it gained are
    // reached at once, by the next-page step and by their number.
    void grownFileReachedAtOnce()
    {
        QFETCH(int, onPage);
        QFETCH(int, typed);
        const QString path = write("doc.pdf", pagesBetween(3, "1 0 0", "0.5 0.5 0.5"));
        open(path);
        QVERIFY(settled());
        typePage(onPage);
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        QCOMPARE(m_win->ui->act_nextPage->isEnabled(), onPage < 3);

        QVERIFY(replace(path, pagesBetween(6, "0 0 1", "0 1 0"), true));
        int shown = typed;
        if (typed == 0) {
            comeBack();
            QVERIFY(settled());
            QVERIFY(m_win->ui->act_nextPage->isEnabled());
            m_win->ui->act_nextPage->trigger();
            shown = onPage + 1;
        } else {
            typePage(typed);
        }
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        QCOMPARE(m_win->m_multiIndex, shown - 1);
        QCOMPARE(m_win->m_multiPageCount, 6);
        QCOMPARE(m_win->m_pageEdit->text(), QString("%1/6").arg(shown));
        QCOMPARE(viewColours().contains(kGreen), shown == 6);
        QVERIFY(listColours().contains(kBlue));
    }

    void fullScreenLeftAfterAChange_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("replaced three times") << false;
        QTest::newRow("replaced three times, then deleted") << true;
    }

    // The full-screen view walks a document that is replaced under it: the
    // list follows what it finds at once, and the window, once full screen
    // ends, shows its own page as the file is then.
    void fullScreenLeftAfterAChange()
    {
        QFETCH(bool, deleted);
        const QString path = write("doc.pdf", pagesBetween(3, "1 0 0", "0.5 0.5 0.5"));
        open(path);
        QVERIFY(settled());
        QVERIFY(pageDrawn() && listColours().contains(kRed));
        m_win->ui->act_fullscreen->trigger();
        Dialog_FullScreen* full = m_win->m_dlgFullScreen;
        QVERIFY(full);
        const auto fullSettled = [this, full] {
            return waitFor([this, full] { return !full->isPageLoading() && !m_win->m_thumb->isLoading(); });
        };
        QVERIFY(fullSettled());
        auto* next = full->findChild<QPushButton*>("btn_next");
        auto* previous = full->findChild<QPushButton*>("btn_pre");
        const QStringList firsts{"0 1 0", "1 0 0", "0 0 1"};
        for (int round = 0; round < 3; ++round) {
            QVERIFY(replace(path, pagesBetween(4 + round, firsts[round], "0.5 0.5 0.5")));
            (round % 2 ? previous : next)->click();
            QVERIFY(fullSettled());
        }
        // What the full-screen view found reached the list.
        QVERIFY(listColours().contains(kBlue));
        QVERIFY(!listColours().contains(kRed) && !listColours().contains(kGreen));
        QVERIFY(replace(path, pagesBetween(5, "0 1 0", "0.5 0.5 0.5")));
        if (deleted)
            QVERIFY(QFile::remove(path));
        QTest::keyClick(full->findChild<ZtImgView*>("view"), Qt::Key_Escape);
        QVERIFY(!m_win->m_dlgFullScreen);
        QVERIFY(settled());
        QCOMPARE(m_win->m_multiIndex, 0);
        if (deleted) {
            QVERIFY(!m_win->m_view->hasImage());
            QCOMPARE(status(), QString("Page 1 could not be shown: the file is not found"));
            QVERIFY(m_win->m_statusBar->deviceStatusIsError());
            QVERIFY(!listColours().contains(kBlue) && !listColours().contains(kGreen));
        } else {
            QVERIFY(pageDrawn() && viewColours().contains(kGreen));
            QCOMPARE(m_win->m_multiPageCount, 5);
            QVERIFY(listColours().contains(kGreen) && !listColours().contains(kBlue));
        }
    }

    void followedWhileUntouched_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how"); // "renamed over", "in place", "grown on its last page", "deleted"
        QTest::newRow("a jpeg renamed over") << "x.jpg" << "renamed over";
        QTest::newRow("a png written in place") << "x.png" << "in place";
        QTest::newRow("a pdf renamed over") << "x.pdf" << "renamed over";
        QTest::newRow("a pdf grown while its last page is shown") << "x.pdf" << "grown on its last page";
        QTest::newRow("a png deleted") << "x.png" << "deleted";
        QTest::newRow("another item in view renamed over") << "x.png" << "other renamed over";
    }
    // Another program changes the file shown while nobody touches the
    // window: once the change has settled, the view, the page box, the ▶
    // step and the list's thumbnail follow it.
    void followedWhileUntouched()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        const bool pdf = name.endsWith(".pdf");
        const auto content = [&](QRgb colour, int pages) {
            if (pdf) {
                QStringList colours;
                for (int i = 0; i < pages; ++i)
                    colours << (colour == kRed ? "1 0 0" : "0 0 1");
                return filledPages(colours);
            }
            return picture(name.endsWith(".png") ? "PNG" : "JPEG", colour);
        };
        const bool grown = how == "grown on its last page";
        const QString path = write(name, content(kRed, grown ? 3 : 1));
        const QString other = write("other.png", picture("PNG", kGreen));
        QCOMPARE(m_win->m_thumb->addItems({path, other}), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(0), 0u);
        QVERIFY(settled());
        if (grown) {
            typePage(3);
            QVERIFY(settled());
            QVERIFY(!m_win->ui->act_nextPage->isEnabled());
        }
        QVERIFY(pageDrawn() && viewColours().contains(kRed));
        QVERIFY(listColours().contains(kRed));

        if (how == "other renamed over") {
            // The list follows its item; the view keeps its page.
            QVERIFY(listColours().contains(kGreen));
            QVERIFY(replace(other, picture("PNG", kBlue)));
            QVERIFY(waitFor(
                [this] {
                    return !m_win->isPageLoading() && !m_win->m_thumb->isLoading() && listColours().contains(kBlue);
                },
                10000));
            QVERIFY(!listColours().contains(kGreen));
            QVERIFY(viewColours().contains(kRed) && !viewColours().contains(kBlue));
            return;
        }
        if (how == "deleted")
            QVERIFY(QFile::remove(path));
        else
            QVERIFY(replace(path, content(kBlue, grown ? 6 : 1), how == "in place"));
        // (Bounded: the change settles within a second or so.)
        if (how == "deleted") {
            QVERIFY(waitFor([this] { return status() == "Page 1 could not be shown: the file is not found"; }, 10000));
            QVERIFY(settled());
            QVERIFY(!m_win->m_view->hasImage());
            QVERIFY(!listColours().contains(kRed));
            return;
        }
        QVERIFY(waitFor([this] { return pageDrawn() && viewColours().contains(kBlue); }, 10000));
        QVERIFY(settled());
        QVERIFY(listColours().contains(kBlue) && !listColours().contains(kRed));
        if (grown) {
            QCOMPARE(m_win->m_pageEdit->text(), QString("3/6"));
            QVERIFY(m_win->ui->act_nextPage->isEnabled());
            m_win->ui->act_nextPage->trigger();
            QVERIFY(settled());
            QVERIFY(pageDrawn());
            QCOMPARE(m_win->m_pageEdit->text(), QString("4/6"));
        }
    }

    // A change told while the page is still being read (the read began
    // before it): the page is read again as the file is now.
    void changeWhileThePageIsReadFollowed()
    {
        const QString release = m_box->home() + "/release";
        qputenv("ZT_IMGFMT_PDF_CHILD_FAULT", "hold:2:" + release.toUtf8());
        const auto letGo = qScopeGuard([&release] { QFile(release).open(QIODevice::WriteOnly); });
        const QString path = write("two.pdf", filledPages({"1 0 0", "1 0 0"}));
        open(path);
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        int told = 0;
        const QObject listening; // (the count ends with this test)
        connect(m_win->m_fileWatch, &ZtFileWatch::settled, &listening,
                [&told](const QString&, const ZtFileLook&) { ++told; });
        m_win->ui->act_nextPage->trigger();
        QVERIFY(m_win->isPageLoading());
        QVERIFY(replace(path, filledPages({"0 0 1", "0 0 1"})));
        QVERIFY(waitFor([&told] { return told > 0; }, 10000));
        QVERIFY(m_win->isPageLoading());
        QVERIFY(QFile(release).open(QIODevice::WriteOnly));
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kBlue) && !viewColours().contains(kRed));
        QCOMPARE(m_win->m_multiIndex, 1);
    }

    // A file being written while it is shown is not shown half-written:
    // the window waits until it is whole.
    void halfWrittenFileNotShown()
    {
        const QString path = write("x.png", picture("PNG", kRed));
        open(path);
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kRed));
        ZtFileWatch* watch = m_win->m_fileWatch;
        watch->giveUpMs = 600000; // (a slow machine: the half is never taken as damaged)
        const QByteArray blue = picture("PNG", kBlue);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(blue.left(blue.size() / 2)), qint64(blue.size() / 2));
        QVERIFY(f.flush());
        // The watch looked at it, quiet, again and again.
        QVERIFY(waitFor([watch, &path] { return watch->looksAt(path) >= 3; }, 10000));
        QVERIFY(!m_win->isPageLoading());
        QVERIFY(pageDrawn() && viewColours().contains(kRed));
        QVERIFY(!m_win->m_statusBar->deviceStatusIsError());
        QCOMPARE(f.write(blue.mid(blue.size() / 2)), qint64(blue.size() - blue.size() / 2));
        f.close();
        QVERIFY(waitFor([this] { return pageDrawn() && viewColours().contains(kBlue); }, 10000));
        QVERIFY(settled());
        QVERIFY(listColours().contains(kBlue));
    }

    // A file renamed over the one shown is read again when its item, the
    // current one, is pressed again (the watch of the files shown held
    // back, so that only the press can tell).
    void pressingTheShownItemReadsItsFile()
    {
        const QString path = write("x.png", picture("PNG", kRed));
        QCOMPARE(m_win->m_thumb->addItems({path, write("other.png", picture("PNG", kGreen))}), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(0), 0u);
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kRed));
        const QSignalBlocker quiet(m_win->m_fileWatch);
        QVERIFY(m_win->m_fileWatch->signalsBlocked());
        QVERIFY(replace(path, picture("PNG", kBlue)));
        pressItem(0);
        QCOMPARE(m_win->m_currIndex, 0);
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kBlue));
        QVERIFY(listColours().contains(kBlue));
    }

    // Full screen follows its file while nobody touches it (a document that
    // grew: its next page can be reached at once), and the window, once
    // full screen ends, shows its own page of the file as it is now.
    void fullScreenFollowsAGrownFile()
    {
        const QString path = write("doc.pdf", pagesBetween(3, "1 0 0", "0.5 0.5 0.5"));
        open(path);
        QVERIFY(settled());
        typePage(3);
        QVERIFY(settled());
        m_win->ui->act_fullscreen->trigger();
        Dialog_FullScreen* full = m_win->m_dlgFullScreen;
        QVERIFY(full);
        auto* next = full->findChild<QPushButton*>("btn_next");
        QVERIFY(waitFor([full] { return !full->isPageLoading(); }));
        QVERIFY(!next->isEnabled());
        QVERIFY(replace(path, pagesBetween(6, "0 0 1", "0 1 0"), true));
        QVERIFY(waitFor([next] { return next->isEnabled(); }, 10000));
        next->click();
        QVERIFY(waitFor([full] { return !full->isPageLoading(); }));
        QCOMPARE(full->shownPage(), 3);
        QTest::keyClick(full->findChild<ZtImgView*>("view"), Qt::Key_Escape);
        QVERIFY(!m_win->m_dlgFullScreen);
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        QCOMPARE(m_win->m_pageEdit->text(), QString("3/6"));
    }

    // Full screen shows an edited page with its edit, also when the user
    // comes back to it there; leaving full screen elsewhere leaves the
    // window's edited page as it was.
    void fullScreenShowsTheEdit()
    {
        const QString path = write("x.jpg", picture("JPEG", kRed));
        QCOMPARE(m_win->m_thumb->addItems({path, write("other.png", picture("PNG", kGreen))}), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(0), 0u);
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        m_win->ui->act_90Left->trigger();
        QTRY_VERIFY(m_win->m_isModified);
        QCOMPARE(heldSize(m_win->m_view), QSize(150, 200));
        m_win->ui->act_fullscreen->trigger();
        Dialog_FullScreen* full = m_win->m_dlgFullScreen;
        QVERIFY(full);
        auto* view = full->findChild<ZtImgView*>("view");
        QVERIFY(waitFor([full] { return !full->isPageLoading(); }));
        QCOMPARE(heldSize(view), QSize(150, 200));
        // Away to the other file and back.
        full->findChild<QPushButton*>("btn_nextPage")->click();
        QVERIFY(waitFor([full] { return !full->isPageLoading(); }));
        QCOMPARE(heldSize(view), QSize(200, 150));
        full->findChild<QPushButton*>("btn_prePage")->click();
        QVERIFY(waitFor([full] { return !full->isPageLoading(); }));
        QCOMPARE(heldSize(view), QSize(150, 200));
        // Left on the other file: the window keeps its own page and its
        // edit, with no question.
        full->findChild<QPushButton*>("btn_nextPage")->click();
        QVERIFY(waitFor([full] { return !full->isPageLoading(); }));
        QStringList asked;
        m_box->onDialog = [&asked](QDialog* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                asked << box->text();
        };
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!m_win->m_dlgFullScreen);
        QVERIFY(asked.isEmpty());
        QCOMPARE(m_win->m_currIndex, 0);
        QVERIFY(m_win->m_isModified);
        QCOMPARE(heldSize(m_win->m_view), QSize(150, 200));
    }

    // The page box finishes when it loses the focus (a menu or a dialog
    // opening): the page shown stays as it is, with its edit, and is not
    // drawn again.
    void pageBoxLeftKeepsThePage()
    {
        open(write("two.pdf", filledPages({"1 0 0", "0 0 1"})));
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        m_win->ui->act_90Left->trigger();
        QTRY_VERIFY(m_win->m_isModified);
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(m_win->m_pageEdit, &in);
        QCOMPARE(m_win->m_pageEdit->text(), QString("1"));
        emit m_win->m_pageEdit->editingFinished();
        QVERIFY(!m_win->isPageLoading());
        QVERIFY(m_win->m_view->hasImage());
        QVERIFY(m_win->m_isModified);
        // Another page typed is shown once the edit is let go.
        m_box->dialogResult = QMessageBox::No;
        m_win->m_pageEdit->setText("2");
        emit m_win->m_pageEdit->editingFinished();
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kBlue));
    }

    // Save As writes the page shown when it was asked for, also when the
    // view shows another page while its dialog is open.
    void saveAsKeepsItsPage()
    {
        open(write("two.pdf", filledPages({"1 0 0", "0 0 1"})));
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        m_box->dialogResult = QDialog::Accepted;
        m_box->onDialog = [this](QDialog* dialog) {
            auto* chooser = dialog->findChild<QFileDialog*>("fileDialog");
            if (!chooser)
                return;
            m_win->ui->act_nextPage->trigger();
            QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kBlue));
            chooser->setDirectory(m_box->out());
            chooser->findChild<QLineEdit*>("fileNameEdit")->setText("held");
            chooser->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
        };
        m_win->ui->act_saveAs->trigger();
        QImage saved(m_box->out() + "/held.jpg");
        QVERIFY(!saved.isNull());
        const QColor centre = saved.pixelColor(saved.width() / 2, saved.height() / 2);
        QVERIFY2(centre.red() > 200 && centre.blue() < 50, qPrintable(centre.name()));
    }

    // Save writes the page shown when it was asked for, to the item of that
    // page, also when another page is shown while its dialog is open.
    void saveKeepsItsPage()
    {
        const QString cache = Dialog_ClrCache::getCachePath();
        QVERIFY(QDir().mkpath(cache));
        const QString cached = cache + "scanned.jpg";
        {
            QFile f(cached);
            const QByteArray red = picture("JPEG", kRed);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(red) == red.size());
        }
        const QString other = write("other.jpg", picture("JPEG", kBlue));
        QCOMPARE(m_win->m_thumb->addItems({cached, other}), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(0), 0u);
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kRed));
        QVERIFY(m_win->ui->act_save->isEnabled());
        m_box->dialogResult = QDialog::Accepted;
        m_box->onDialog = [this](QDialog* dialog) {
            auto* chooser = dialog->findChild<QFileDialog*>("fileDialog");
            if (!chooser)
                return;
            // Another page shown, and drawn over the memory the page
            // saved had, unless the save holds it.
            for (int item : {1, 0, 1}) {
                m_win->m_thumb->setCurrItem(item);
                QVERIFY(settled());
            }
            QVERIFY(pageDrawn() && viewColours().contains(kBlue));
            chooser->setDirectory(m_box->out());
            chooser->findChild<QLineEdit*>("fileNameEdit")->setText("kept");
            chooser->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
        };
        m_win->ui->act_save->trigger();
        const QString kept = m_box->out() + "/kept.jpg";
        QImage saved(kept);
        QVERIFY(!saved.isNull());
        const QColor centre = saved.pixelColor(saved.width() / 2, saved.height() / 2);
        QVERIFY2(centre.red() > 200 && centre.blue() < 50, qPrintable(centre.name()));
        // The saved page's item is the saved file; the page shown stays.
        QString name;
        QCOMPARE(m_win->m_thumb->getItemFileName(0, name), 0u);
        QCOMPARE(name, kept);
        QCOMPARE(m_win->m_thumb->getItemFileName(1, name), 0u);
        QCOMPARE(name, other);
        QCOMPARE(m_win->m_currFilePath, other);
    }

    // The last page of a file unchanged since it was counted is read as
    // any page is, the file not counted again (counting reads all of a
    // long file).
    void lastPageOfAnUnchangedFileNotCountedAgain()
    {
        open(write("doc.pdf", pagesBetween(4, "1 0 0", "0 1 0")));
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        const auto counts = std::make_shared<std::atomic<int>>(0);
        const auto decode = m_win->m_pageDecoder;
        m_win->m_pageDecoder = [counts, decode](const std::string& path, int index, int* pageCount) {
            if (pageCount)
                ++*counts;
            return decode(path, index, pageCount);
        };
        m_win->ui->act_lastPage->trigger();
        QVERIFY(settled());
        QVERIFY(pageDrawn() && viewColours().contains(kGreen));
        QCOMPARE(m_win->m_pageEdit->text(), QString("4/4"));
        QCOMPARE(counts->load(), 0);
    }

    // A page saved over its file is not read again when the window comes
    // back to it: the file holds what the view shows.
    void pageSavedInPlaceNotReadAgain()
    {
        open(write("x.jpg", picture("JPEG", kRed)));
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        m_win->ui->act_90Left->trigger();
        QTRY_VERIFY(m_win->m_isModified);
        m_win->ui->act_save->trigger();
        QVERIFY(!m_win->m_isModified);
        comeBack();
        QVERIFY(!m_win->isPageLoading());
        QVERIFY(m_win->m_view->hasImage());
    }

    // The full-screen view tells the same in its page's place: a page that
    // takes long is shown as being drawn, none of the page before; a page
    // that cannot be shown says why.
    void fullScreenTellsOfItsPage()
    {
        const QString release = m_box->home() + "/release";
        qputenv("ZT_IMGFMT_PDF_CHILD_FAULT", "hold:2:" + release.toUtf8());
        const auto letGo = qScopeGuard([&release] { QFile(release).open(QIODevice::WriteOnly); });
        open(write("two.pdf", filledPages({"1 0 0", "0 0 1"})));
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        const auto fullScreen = [this]() -> ZtImgView* {
            m_win->ui->act_fullscreen->trigger();
            return m_win->m_dlgFullScreen ? m_win->m_dlgFullScreen->findChild<ZtImgView*>("view") : nullptr;
        };
        ZtImgView* view = fullScreen();
        QVERIFY(view);
        Dialog_FullScreen* full = m_win->m_dlgFullScreen;
        auto* next = full->findChild<QPushButton*>("btn_next"); // the next page of the file
        QVERIFY(waitFor([full] { return !full->isPageLoading(); }));
        QVERIFY(view->hasImage() && next->isEnabled());
        next->click();
        QVERIFY(waitFor([view] { return view->pendingText() == "Page 2 is being drawn..."; }, 5000));
        QVERIFY(full->isPageLoading());
        QVERIFY(!view->hasImage());
        QVERIFY(QFile(release).open(QIODevice::WriteOnly));
        QVERIFY(waitFor([full] { return !full->isPageLoading(); }));
        QVERIFY(view->hasImage());
        QCOMPARE(view->pendingText(), QString());
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!m_win->m_dlgFullScreen);

        // A document whose drawing process ends on its first page.
        qputenv("ZT_IMGFMT_PDF_CHILD_FAULT", "exit:1");
        QCOMPARE(m_win->m_thumb->addItems({write("ended.pdf", filledPages({"1 0 0"}))}), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(1), 0u);
        QVERIFY(settled());
        view = fullScreen();
        QVERIFY(view);
        QVERIFY(waitFor([this] { return !m_win->m_dlgFullScreen->isPageLoading(); }));
        QCOMPARE(view->pendingText(), QString("Page 1 could not be shown: the drawing process ended unexpectedly"));
        QVERIFY(!view->hasImage());
    }

    void refusedPageNamesItsCause_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("cause");
        using namespace kvpdf;
        const bool sound = true; // a sound second page beside the refused one
        const QByteArray none;
        QTest::newRow("past the CPU-time limit")
            << "cpu.pdf" << bytes(imagePagePdf(stripesImage(2000), 2000, sound)) << none
            << "stopped at the CPU-time limit (2 s)";
        QTest::newRow("past the memory limit")
            << "memory.pdf" << bytes(imagePagePdf(jbig2Image(60000), 1, sound)) << none
            << "stopped at the memory limit (400 MB)";
        QTest::newRow("an image claiming more than its data holds")
            << "claim.pdf"
            << bytes(imagePagePdf(Image{"/Width 20000 /Height 20000 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                        std::string(3000, '\x80')},
                                  1, sound))
            << none << "the file is damaged: an image claims more than its data holds";
        QTest::newRow("the drawing process ends")
            << "ended.pdf" << bytes(imagePagePdf(stripesImage(200), 1, sound)) << QByteArray("exit:1")
            << "the drawing process ended unexpectedly";
        QTest::newRow("saying too much")
            << "flood.pdf" << floodingPages() << none << "stopped at the message limit (1024 KiB)";
        QTest::newRow("a jpeg cut short") << "cut.jpg" << truncatedJpeg() << none << "the file is damaged";
    }

    // A page that cannot be shown says so in the status bar, as an error,
    // with its cause; the document's next page is shown and the status
    // bar says again what it said before.
    void refusedPageNamesItsCause()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, fault);
        QFETCH(QString, cause);
        qputenv("ZT_IMGFMT_PDF_LIMITS", kLowered);
        if (!fault.isEmpty())
            qputenv("ZT_IMGFMT_PDF_CHILD_FAULT", fault);
        const QString before = status();
        open(write(name, content));
        QVERIFY(settled(60000));
        QVERIFY(!m_win->m_view->hasImage());
        QCOMPARE(status(), "Page 1 could not be shown: " + cause);
        QVERIFY(m_win->m_statusBar->deviceStatusIsError());

        if (!name.endsWith(".pdf"))
            return;
        m_win->ui->act_nextPage->trigger();
        QVERIFY(settled());
        QVERIFY(pageDrawn());
        QCOMPARE(status(), before);
        QVERIFY(!m_win->m_statusBar->deviceStatusIsError());
    }
};

QTEST_MAIN(TestPageDrawing)
#include "tst_page_drawing.moc"
