// The main window while a PDF page draws and after one is refused. Pages are
// drawn by the image-format library's test build of its drawing program
// (this test runs beside it), which holds or ends a page on request, under
// limits lowered to keep each refusal short.
#include "DialogTestSupport.h"
#include "Dialog_FullScreen.h"
#include "DrawingProcesses.h"
#include "MainWindow.h"
#include "PdfLimitPages.h"
#include "ProgramLog.h"
#include "Widget_StatusBar.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtLineEdit.h"
#include "ui_mainwindow.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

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
    // The colours the view paints now.
    QSet<QRgb> viewColours() const
    {
        QSet<QRgb> seen;
        const QImage shot = m_win->m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                seen.insert(shot.pixel(x, y) | 0xff000000u);
        return seen;
    }
    // The hues of the pages the list paints now (a current item is painted
    // darker): pure colours, their shade aside.
    QSet<QRgb> listColours() const
    {
        QSet<QRgb> seen;
        const QImage shot = m_win->m_thumb->grab().toImage().convertToFormat(QImage::Format_RGB32);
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
    // Lists the file; its first page becomes the current one.
    void open(const QString& path)
    {
        QCOMPARE(m_win->m_thumb->addItems({path}), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(0), 0u);
    }
    bool pageDrawn() const { return !m_win->isPageLoading() && m_win->m_view->hasImage(); }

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
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
        const QString before = status();
        m_win->ui->act_nextPage->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
        m_win->ui->act_nextPage->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && viewColours().contains(kRed), 20000);

        m_win->ui->act_nextPage->trigger();
        QCOMPARE(m_win->m_multiIndex, 3);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Page 4 is being drawn..."), 20000);
        QVERIFY(m_win->isPageLoading());
        QVERIFY(!m_win->m_view->hasImage());
        QVERIFY(!m_win->m_statusBar->deviceStatusIsError());
        QVERIFY(!viewColours().contains(kRed));
        QCOMPARE(label("lbl_size"), QString("0*0*0"));

        QVERIFY(QFile(release).open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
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
        const QString path = write("four.pdf", filledPages({"1 0 0", "0 0 1", "1 0 0", "0 0 1"}));
        open(path);
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
        // (The list's thumbnail is drawn in a process of its own, which
        // ends with it.)
        QTRY_COMPARE_WITH_TIMEOUT(kvtest::drawingProcesses().size(), 1, 20000);
        const QStringList drawer = kvtest::drawingProcesses();
        for (int page = 2; page <= 4; ++page) {
            m_win->ui->act_nextPage->trigger();
            QCOMPARE(m_win->m_multiIndex, page - 1);
            QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && viewColours().contains(page % 2 ? kRed : kBlue), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(kvtest::drawingProcesses(), drawer, 20000);
        }

        // Replaced by another file (as a save does): the first page now
        // blue, drawn from the file as it is.
        QSaveFile replaced(path);
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        replaced.write(filledPages({"0 0 1", "1 0 0", "0 0 1"}));
        QVERIFY(replaced.commit());
        m_win->ui->act_firstPage->trigger();
        QCOMPARE(m_win->m_multiIndex, 0);
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && viewColours().contains(kBlue), 20000);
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
        QTest::addColumn<QString>("step");   // "next", "previous" or a page typed into the page box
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
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(listColours().contains(kRed), 20000);
        if (onPage > 1) {
            m_win->m_pageEdit->setText(QString::number(onPage));
            emit m_win->m_pageEdit->editingFinished();
            QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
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
        } else {
            m_win->m_pageEdit->setText(step);
            emit m_win->m_pageEdit->editingFinished();
        }
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && m_win->m_multiIndex == shown - 1, 20000);
        QCOMPARE(m_win->m_multiPageCount, after);
        QCOMPARE(m_win->m_pageEdit->text(), QString("%1/%2").arg(shown).arg(after));
        QCOMPARE(m_win->ui->act_lastPage->isEnabled(), shown < after);
        QCOMPARE(viewColours().contains(kGreen), shown == after);
        QTRY_VERIFY_WITH_TIMEOUT(listColours().contains(kBlue) && !listColours().contains(kRed), 20000);
        QCOMPARE(status(), told.isEmpty() ? statusBefore : told);
        QCOMPARE(m_win->m_statusBar->deviceStatusIsError(), !told.isEmpty());
        QTRY_COMPARE(kvtest::programLog().count("does not exist: the file has") - missingBefore,
                     told.isEmpty() ? 0 : 1);
        if (!told.isEmpty())
            QVERIFY(kvtest::programLog().contains(QString(told).replace("Page", "page")));

        // Every page of the file as it is now can be reached; the next page
        // asked for ends what was told.
        m_win->ui->act_lastPage->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && viewColours().contains(kGreen), 20000);
        m_win->ui->act_firstPage->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && viewColours().contains(kBlue), 20000);
        QCOMPARE(m_win->m_pageEdit->text(), QString("1/%1").arg(after));
        QCOMPARE(status(), statusBefore);
        QVERIFY(!m_win->m_statusBar->deviceStatusIsError());
    }

    // A file caught while it is written (empty) keeps the count it had;
    // once it is whole, the next page counts it again and the list's
    // thumbnail follows it.
    void fileCaughtWhileWrittenFollowedOnceWhole()
    {
        const QString path = write("written.pdf", pagesBetween(3, "1 0 0", "0.5 0.5 0.5"));
        open(path);
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(listColours().contains(kRed), 20000);
        const auto writeInPlace = [&path](const QByteArray& content) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
        };
        QVERIFY(writeInPlace(QByteArray()));
        m_win->ui->act_nextPage->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->isPageLoading(), 20000);
        QCOMPARE(m_win->m_multiPageCount, 3);

        QVERIFY(writeInPlace(pagesBetween(4, "0 0 1", "0 1 0")));
        m_win->ui->act_nextPage->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && m_win->m_multiIndex == 2, 20000);
        QCOMPARE(m_win->m_multiPageCount, 4);
        QTRY_VERIFY_WITH_TIMEOUT(listColours().contains(kBlue), 20000);
    }

    // The page box finishes when it loses the focus (a menu or a dialog
    // opening): the page shown stays as it is, with its edit, and is not
    // drawn again.
    void pageBoxLeftKeepsThePage()
    {
        open(write("two.pdf", filledPages({"1 0 0", "0 0 1"})));
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
        m_win->ui->act_90Left->trigger();
        QTRY_VERIFY(m_win->m_isModified);
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(m_win->m_pageEdit, &in);
        QCOMPARE(m_win->m_pageEdit->text(), QString("1"));
        emit m_win->m_pageEdit->editingFinished();
        QVERIFY(!m_win->isPageLoading());
        QVERIFY(m_win->m_view->hasImage());
        QVERIFY(m_win->m_isModified);
        // Another page typed is shown.
        m_win->m_pageEdit->setText("2");
        emit m_win->m_pageEdit->editingFinished();
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && viewColours().contains(kBlue), 20000);
    }

    // Save As writes the page shown when it was asked for, also when the
    // view shows another page while its dialog is open.
    void saveAsKeepsItsPage()
    {
        open(write("two.pdf", filledPages({"1 0 0", "0 0 1"})));
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
        m_box->dialogResult = QDialog::Accepted;
        m_box->onDialog = [this](QDialog* dialog) {
            auto* chooser = dialog->findChild<QFileDialog*>("fileDialog");
            if (!chooser)
                return;
            m_win->ui->act_nextPage->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && viewColours().contains(kBlue), 20000);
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

    // The full-screen view tells the same in its page's place: a page that
    // takes long is shown as being drawn, none of the page before; a page
    // that cannot be shown says why.
    void fullScreenTellsOfItsPage()
    {
        const QString release = m_box->home() + "/release";
        qputenv("ZT_IMGFMT_PDF_CHILD_FAULT", "hold:2:" + release.toUtf8());
        const auto letGo = qScopeGuard([&release] { QFile(release).open(QIODevice::WriteOnly); });
        open(write("two.pdf", filledPages({"1 0 0", "0 0 1"})));
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
        const auto fullScreen = [this]() -> ZtImgView* {
            m_win->ui->act_fullscreen->trigger();
            return m_win->m_dlgFullScreen ? m_win->m_dlgFullScreen->findChild<ZtImgView*>("view") : nullptr;
        };
        ZtImgView* view = fullScreen();
        QVERIFY(view);
        Dialog_FullScreen* full = m_win->m_dlgFullScreen;
        auto* next = full->findChild<QPushButton*>("btn_next"); // the next page of the file
        QTRY_VERIFY_WITH_TIMEOUT(view->hasImage() && next->isEnabled(), 20000);
        next->click();
        QTRY_COMPARE_WITH_TIMEOUT(view->pendingText(), QString("Page 2 is being drawn..."), 20000);
        QVERIFY(full->isPageLoading());
        QVERIFY(!view->hasImage());
        QVERIFY(QFile(release).open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasImage(), 20000);
        QCOMPARE(view->pendingText(), QString());
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!m_win->m_dlgFullScreen);

        // A document whose drawing process ends on its first page.
        qputenv("ZT_IMGFMT_PDF_CHILD_FAULT", "exit:1");
        QCOMPARE(m_win->m_thumb->addItems({write("ended.pdf", filledPages({"1 0 0"}))}), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(1), 0u);
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->isPageLoading(), 20000);
        view = fullScreen();
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->pendingText(),
                                  QString("Page 1 could not be shown: the drawing process ended unexpectedly"), 20000);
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
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->isPageLoading(), 60000);
        QVERIFY(!m_win->m_view->hasImage());
        QCOMPARE(status(), "Page 1 could not be shown: " + cause);
        QVERIFY(m_win->m_statusBar->deviceStatusIsError());

        if (!name.endsWith(".pdf"))
            return;
        m_win->ui->act_nextPage->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 20000);
        QCOMPARE(status(), before);
        QVERIFY(!m_win->m_statusBar->deviceStatusIsError());
    }
};

QTEST_MAIN(TestPageDrawing)
#include "tst_page_drawing.moc"
