// The image view: fitting, zoom steps and limits, turns (a failed turn keeps
// the page), panning, scroll-bar presses, the pixel position and colour
// readout (also on very wide pages), keys, the wheel and drops.

#include "WidgetTestSupport.h"
#include "ZtImgView.h"

#include <QMimeData>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QToolTip>
#include <QUrl>
#include <QtTest>
#include <QThreadPool>

#include <thread>

#include <dlfcn.h>
#include <memory>

// A seam on the base library's quarter turn: the test can make it fail as a
// real turn does when memory runs out, or hold it until the test lets it go.
static bool g_failTurn = false;
static QSemaphore* g_turnGate = nullptr;

extern "C" ZtResult ZtBase_ImageRotateLeft(ZtImage src, ZtImage dst)
{
    using Turn = ZtResult (*)(ZtImage, ZtImage);
    static Turn real = reinterpret_cast<Turn>(dlsym(RTLD_NEXT, "ZtBase_ImageRotateLeft"));
    if (g_turnGate)
        g_turnGate->acquire();
    if (g_failTurn)
        return ZT_RESULT_NO_MEMORY;
    return real(src, dst);
}

class TestImgView : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ZtImgView> m_view;

    static ZtImage solid(int w, int h, QColor colour = QColor(90, 90, 90), uint32_t type = 4)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        return wtest::makeZtImage(image, type);
    }

    // Shows a page in the view; the view keeps its own copy.
    void show(int w, int h, QColor colour = QColor(90, 90, 90), uint32_t type = 4)
    {
        ZtImage image = solid(w, h, colour, type);
        QCOMPARE(m_view->addImage(image), ZtResult(0));
        ZtBase_DestroyImage(image);
    }

    QRectF shown() const
    {
        const ZtRectF& r = m_view->m_showRect;
        return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
    }

    QSize heldSize() const
    {
        ZtImage image = nullptr;
        m_view->getImage(&image);
        ZtImageInfo info = {};
        ZtBase_GetImageInfo(image, &info);
        return QSize(int(info.width), int(info.height));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        wtest::sandboxHome(m_dir);
        qRegisterMetaType<const QObject*>("const QObject*");
    }

    void init()
    {
        g_failTurn = false;
        g_turnGate = nullptr;
        m_view.reset(new ZtImgView);
        m_view->resize(500, 500);
        m_view->show();
        wtest::enter(m_view.get());
    }

    void cleanup() { m_view.reset(); }

    void fit_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("scale");
        QTest::newRow("tall page") << QSize(1000, 2000) << QRectF(125, 0, 250, 500) << 0.25;
        QTest::newRow("small page at 100 percent") << QSize(100, 50) << QRectF(200, 225, 100, 50) << 1.0;
        QTest::newRow("wide page") << QSize(2000, 500) << QRectF(0, 187.5, 500, 125) << 0.25;
    }

    void fit()
    {
        QFETCH(QSize, image);
        QSignalSpy scale(m_view.get(), &ZtImgView::scaleChanged);
        show(image.width(), image.height());
        QTEST(shown(), "rect");
        QCOMPARE(scale.count(), 1);
        QTEST(scale.last().at(0).toDouble(), "scale");
    }

    void zoomLimits()
    {
        show(100, 50);
        QSignalSpy scale(m_view.get(), &ZtImgView::scaleChanged);
        QCOMPARE(m_view->zoomOut(nullptr), ZtResult(0)); // already the fit size
        QCOMPARE(scale.count(), 0);
        QCOMPARE(m_view->zoomIn(nullptr), ZtResult(0));
        QCOMPARE(shown().size(), QSizeF(120, 60));
        int steps = 0;
        while (shown().width() < 2000 && steps < 100) {
            QCOMPARE(m_view->zoomIn(nullptr), ZtResult(0));
            ++steps;
        }
        // lands on 20 times (as the view measures its float rectangle)
        QCOMPARE(m_view->m_showRect.right - m_view->m_showRect.left, 2000.0f);
        QCOMPARE(m_view->m_showRect.bottom - m_view->m_showRect.top, 1000.0f);
        scale.clear();
        QCOMPARE(m_view->zoomIn(nullptr), ZtResult(0));
        QCOMPARE(scale.count(), 0);
        QCOMPARE(m_view->zoomOut(nullptr), ZtResult(0));
        QCOMPARE(scale.count(), 1);
    }

    void zoomWithCtrlStepsOnePercent()
    {
        show(50, 40);
        wtest::key(m_view.get(), Qt::Key_Control, Qt::ControlModifier); // holds Ctrl
        QCOMPARE(m_view->zoomIn(nullptr), ZtResult(0));
        QCOMPARE(shown().size(), QSizeF(51, 41)); // one percent would be half a pixel
        wtest::key(m_view.get(), Qt::Key_Shift, Qt::NoModifier); // lets go
        QCOMPARE(m_view->zoomIn(nullptr), ZtResult(0));
        QCOMPARE(float(shown().width()), 51 * 1.2f);
    }

    void zoomAboutAPoint()
    {
        show(1000, 1000);
        const ZtPoint point{100, 150};
        QCOMPARE(m_view->zoomIn(&point), ZtResult(0));
        // the image pixel under the point stays there: (200, 300) at scale 0.6
        QCOMPARE(shown().left(), 100 - 200 * 0.6);
        QCOMPARE(shown().top(), 150 - 300 * 0.6);
    }

    void realSizeAndBars()
    {
        QCOMPARE(m_view->enableScroll(true), ZtResult(0));
        m_view->resize(500, 400);
        show(1000, 800);
        QVERIFY(!m_view->m_hScroll && !m_view->m_vScroll);
        QSignalSpy scale(m_view.get(), &ZtImgView::scaleChanged);
        QCOMPARE(m_view->realSize(), ZtResult(0));
        QCOMPARE(scale.last().at(0).toDouble(), 1.0);
        QVERIFY(m_view->m_hScroll && m_view->m_vScroll);
        QCOMPARE(shown().size(), QSizeF(1000, 800));
        QCOMPARE(shown().center(), QPointF(250, 200)); // the middle is kept
        QCOMPARE(m_view->enableScroll(false), ZtResult(1)); // an image is held
        QCOMPARE(m_view->setScrollSize(16), ZtResult(1));
        QCOMPARE(m_view->setScrollSize(30), ZtResult(3));

        m_view->resize(600, 400); // any resize refits the whole page
        QCOMPARE(scale.last().at(0).toDouble(), 0.5);
        QVERIFY(!m_view->m_hScroll && !m_view->m_vScroll);
    }

    void fitWidthOfATallPage()
    {
        QCOMPARE(m_view->enableScroll(true), ZtResult(0));
        m_view->resize(400, 300);
        show(500, 2000);
        QCOMPARE(m_view->fitWndWidth(), ZtResult(0));
        QVERIFY(m_view->m_vScroll);
        QVERIFY(!m_view->m_hScroll);
        QCOMPARE(shown().width(), 390.0);
        QCOMPARE(shown().top(), -630.0); // grown about the middle of the fitted page
    }

    void turns()
    {
        ZtImage image = solid(100, 50);
        ZtBase_SetImageDpi(image, 300, 300);
        ZtByte* data = nullptr;
        ZtBase_GetImageData(image, &data);
        data[0] = 255; // top-left pixel red
        data[1] = data[2] = 0;
        QCOMPARE(m_view->addImage(image), ZtResult(0));
        ZtBase_DestroyImage(image);

        QSignalSpy scale(m_view.get(), &ZtImgView::scaleChanged);
        QCOMPARE(m_view->rotate180(), ZtResult(0));
        QCOMPARE(scale.count(), 0);
        ZtImage held = nullptr;
        m_view->getImage(&held);
        ZtBase_GetImageData(held, &data);
        ZtImageInfo info = {};
        ZtBase_GetImageInfo(held, &info);
        QCOMPARE(int(data[49 * info.widthStep + 99 * 3]), 255); // now bottom-right

        QCOMPARE(m_view->rotateLeft(), ZtResult(0));
        QCOMPARE(heldSize(), QSize(50, 100));
        QCOMPARE(scale.count(), 1);
        uint32_t x = 0, y = 0;
        m_view->getImage(&held);
        ZtBase_GetImageDpi(held, &x, &y);
        QCOMPARE(x, 300u);
        QCOMPARE(y, 300u);
        QCOMPARE(m_view->rotateRight(), ZtResult(0));
        QCOMPARE(heldSize(), QSize(100, 50));
    }

    void failedTurnKeepsThePage()
    {
        show(100, 50, QColor(10, 20, 30));
        ZtImage before = nullptr;
        m_view->getImage(&before);
        QSignalSpy scale(m_view.get(), &ZtImgView::scaleChanged);
        g_failTurn = true;
        QCOMPARE(m_view->rotateLeft(), ZtResult(ZT_RESULT_NO_MEMORY));
        ZtImage after = nullptr;
        m_view->getImage(&after);
        QCOMPARE(after, before);
        QCOMPARE(heldSize(), QSize(100, 50));
        ZtByte* data = nullptr;
        ZtBase_GetImageData(after, &data);
        QCOMPARE(int(data[0]), 10); // not a blank page
        QCOMPARE(scale.count(), 0);
    }

    void heldImageAndRefusals()
    {
        ZtImage out = reinterpret_cast<ZtImage>(1);
        QCOMPARE(m_view->getImage(nullptr), ZtResult(3));
        QCOMPARE(m_view->getImage(&out), ZtResult(0));
        QVERIFY(!out);
        QCOMPARE(m_view->fitWndSize(), ZtResult(1));
        QCOMPARE(m_view->zoomIn(nullptr), ZtResult(1));
        QCOMPARE(m_view->rotateLeft(), ZtResult(1));

        show(100, 50);
        ZtImage held = nullptr;
        m_view->getImage(&held);
        QVERIFY(m_view->addImage(nullptr) != 0); // cannot be cloned: the old page stays
        m_view->getImage(&out);
        QCOMPARE(out, held);

        m_view->m_operate = 1; // a pan under way
        QCOMPARE(m_view->fitWndSize(), ZtResult(1));
        QCOMPARE(m_view->showColorInfo(true), ZtResult(1));
        show(60, 60); // a new page ends the pan
        QCOMPARE(m_view->m_operate, 0);

        QSignalSpy scale(m_view.get(), &ZtImgView::scaleChanged);
        QCOMPARE(m_view->clearImage(), ZtResult(0));
        QCOMPARE(scale.last().at(0).toDouble(), 0.0);
        QVERIFY(!m_view->m_showImage);
    }

    void pixelPosition_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("pixel");
        // 1000 x 2000 page fitted at 0.25, left edge at 125
        QTest::newRow("first pixel") << QPoint(125, 0) << QPoint(0, 0);
        QTest::newRow("column 40") << QPoint(135, 10) << QPoint(40, 40);
        QTest::newRow("left of the page") << QPoint(60, 10) << QPoint(0, 0);
        QTest::newRow("last pixel") << QPoint(374, 499) << QPoint(996, 1996);
    }

    void pixelPosition()
    {
        QFETCH(QPoint, pointer);
        show(1000, 2000);
        QSignalSpy pos(m_view.get(), &ZtImgView::mousePos);
        wtest::move(m_view.get(), pointer);
        QCOMPARE(pos.count(), 1);
        QTEST(QPoint(pos.last().at(0).toInt(), pos.last().at(1).toInt()), "pixel");
    }

    void pixelPositionOnAVeryWidePage()
    {
        // 12000 pixels wide at 20 times: products past 32 bits
        show(12000, 400);
        QVERIFY(m_view->m_showImage);
        m_view->m_showRect = ZtRectF{-200000.0f, 0.0f, 40000.0f, 8000.0f};
        QSignalSpy pos(m_view.get(), &ZtImgView::mousePos);
        wtest::move(m_view.get(), QPoint(100, 100));
        QCOMPARE(pos.count(), 1);
        QCOMPARE(pos.last().at(0).toInt(), 10005);
        QCOMPARE(pos.last().at(1).toInt(), 5);
    }

    void colourReadout_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("text");
        QTest::newRow("colour") << 4 << QColor(255, 128, 0) << "X: 12, Y: 34\nRGB(255, 128, 0)\nHTML(#FF8000)";
        QTest::newRow("colour with alpha") << 6 << QColor(1, 2, 3) << "X: 12, Y: 34\nRGB(1, 2, 3)\nHTML(#010203)";
        QTest::newRow("grey") << 2 << QColor(200, 200, 200) << "X: 12, Y: 34\nRGB(200, 200, 200)\nHTML(#C8C8C8)";
        QTest::newRow("black and white") << 1 << QColor(255, 255, 255)
                                         << "X: 12, Y: 34\nRGB(255, 255, 255)\nHTML(#FFFFFF)";
    }

    void colourReadout()
    {
        QFETCH(int, type);
        QFETCH(QColor, colour);
        show(100, 100, colour, uint32_t(type)); // 100 percent, page at (200, 200)
        QCOMPARE(m_view->showColorInfo(true), ZtResult(0));
        wtest::pointAt(m_view.get(), QPoint(212, 234));
        wtest::move(m_view.get(), QPoint(212, 234));
        QTRY_VERIFY(QToolTip::isVisible());
        QTEST(QToolTip::text(), "text");
        QCOMPARE(m_view->cursor().shape(), Qt::CrossCursor);
        wtest::pointAt(m_view.get(), QPoint(50, 50));
        wtest::move(m_view.get(), QPoint(50, 50)); // off the page
        QTRY_VERIFY(!QToolTip::isVisible());
        QCOMPARE(m_view->cursor().shape(), Qt::ArrowCursor);
    }

    void readoutOff()
    {
        show(100, 100);
        QSignalSpy pos(m_view.get(), &ZtImgView::mousePos);
        wtest::move(m_view.get(), QPoint(212, 234));
        QCOMPARE(pos.last().at(0).toInt(), 12);
        QVERIFY(!QToolTip::isVisible());
        QCOMPARE(m_view->cursor().shape(), Qt::ArrowCursor);
    }

    void panning()
    {
        show(1000, 1000);
        QCOMPARE(m_view->realSize(), ZtResult(0)); // 1000 x 1000 in 500 x 500, centred
        const QRectF start = shown();
        QSignalSpy pos(m_view.get(), &ZtImgView::mousePos);
        wtest::press(m_view.get(), QPoint(300, 300), Qt::RightButton);
        QCOMPARE(m_view->m_operate, 0); // the right button does not pan
        wtest::press(m_view.get(), QPoint(300, 300));
        QCOMPARE(m_view->cursor().shape(), Qt::ClosedHandCursor);
        wtest::move(m_view.get(), QPoint(320, 310), Qt::LeftButton);
        QCOMPARE(shown().topLeft(), start.topLeft() + QPointF(20, 10));
        QCOMPARE(pos.count(), 0); // no readout while panning
        QCOMPARE(m_view->zoomIn(nullptr), ZtResult(1));
        wtest::key(m_view.get(), Qt::Key_Escape);
        wtest::release(m_view.get(), QPoint(320, 310), Qt::RightButton); // any release ends the pan
        QCOMPARE(m_view->m_operate, 0);

        wtest::press(m_view.get(), QPoint(300, 300));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(m_view.get(), &leave); // leaving ends it too
        const QRectF afterLeave = shown();
        wtest::move(m_view.get(), QPoint(350, 350), Qt::LeftButton);
        QCOMPARE(shown(), afterLeave);
    }

    void arrowsAndSlider()
    {
        QCOMPARE(m_view->enableScroll(true), ZtResult(0));
        show(2000, 400);
        QCOMPARE(m_view->realSize(), ZtResult(0));
        QVERIFY(m_view->m_hScroll);
        const QPoint left = m_view->getHScrollLeftPos().center();
        const QRectF start = shown();
        wtest::press(m_view.get(), left);
        wtest::move(m_view.get(), QPoint(250, 100), Qt::LeftButton);
        wtest::move(m_view.get(), left, Qt::LeftButton);
        wtest::release(m_view.get(), left);
        QCOMPARE(shown().left(), start.left() + 200); // a tenth of the shown width
        wtest::press(m_view.get(), left);
        wtest::release(m_view.get(), m_view->getHScrollRightPos().center()); // elsewhere: nothing
        QCOMPARE(shown().left(), start.left() + 200);

        QSignalSpy pos(m_view.get(), &ZtImgView::mousePos);
        const QPoint grip = m_view->getHScrollSliderPos().center();
        wtest::press(m_view.get(), grip);
        wtest::wheel(m_view.get(), QPoint(250, 100), 120); // ignored while a part is held
        wtest::move(m_view.get(), grip + QPoint(10, 0), Qt::LeftButton);
        QVERIFY(shown().left() < start.left() + 200);
        QCOMPARE(pos.count(), 1);
        QCOMPARE(pos.last().at(0).toInt(), 0);
        wtest::release(m_view.get(), grip + QPoint(10, 0));

        // the wheel over the bar scrolls by a tenth, elsewhere it zooms
        const QRectF beforeWheel = shown();
        wtest::wheel(m_view.get(), m_view->getHScrollPos().center(), -120);
        QCOMPARE(shown().left(), beforeWheel.left() - 200);
        QSignalSpy scale(m_view.get(), &ZtImgView::scaleChanged);
        wtest::wheel(m_view.get(), QPoint(250, 100), 120);
        QCOMPARE(scale.count(), 1);
    }

    void keysAndDoubleClicks()
    {
        show(100, 100);
        QSignalSpy escape(m_view.get(), &ZtImgView::escape);
        QSignalSpy doubled(m_view.get(), &ZtImgView::doubleClicked);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        key.ignore();
        QApplication::sendEvent(m_view.get(), &key);
        QVERIFY(key.isAccepted()); // consumed, never passed to the parent
        wtest::key(m_view.get(), Qt::Key_Escape);
        QCOMPARE(escape.count(), 1);
        wtest::mouse(m_view.get(), QEvent::MouseButtonDblClick, QPoint(250, 250), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(doubled.count(), 1);
        m_view->m_dragEnter = true;
        wtest::mouse(m_view.get(), QEvent::MouseButtonDblClick, QPoint(250, 250), Qt::LeftButton, Qt::LeftButton);
        wtest::key(m_view.get(), Qt::Key_Escape);
        QCOMPARE(doubled.count(), 1);
        QCOMPARE(escape.count(), 1);
    }

    void drops()
    {
        QSignalSpy dropped(m_view.get(), &ZtImgView::drop);
        QMimeData text;
        text.setText("no urls");
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view.get(), &refused);
        QVERIFY(!refused.isAccepted());
        QVERIFY(!m_view->m_dragEnter);

        QMimeData files;
        files.setUrls({QUrl::fromLocalFile("/tmp/b.jpg"), QUrl("https://example.invalid/a.png"),
                       QUrl::fromLocalFile("/tmp/a.png")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view.get(), &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(m_view->m_dragEnter);
        QCOMPARE(m_view->showColorInfo(true), ZtResult(1)); // busy while a drag is over it
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view.get(), &drop);
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.last().at(1).toStringList(), QStringList({"/tmp/b.jpg", "", "/tmp/a.png"}));
        QVERIFY(!m_view->m_dragEnter);
    }

    void largePageIsDrawnFromReducedCopies()
    {
        // left half red, right half blue, with a grey stripe one pixel wide
        QImage page(3000, 2000, QImage::Format_RGB32);
        page.fill(QColor(220, 30, 30));
        for (int y = 0; y < 2000; ++y)
            for (int x = 1500; x < 3000; ++x)
                page.setPixel(x, y, qRgb(30, 30, 220));
        ZtImage image = wtest::makeZtImage(page, 4);
        QCOMPARE(m_view->addImage(image), ZtResult(0));
        ZtBase_DestroyImage(image);
        // Until the copies built on a pool thread arrive, a coarse sample
        // stands in for them.
        QVERIFY(m_view->m_reducing);
        QCOMPARE(m_view->m_reduced.size(), size_t(1));
        QCOMPARE(m_view->m_reduced.front().size(), QSize(1000, 666));
        QCOMPARE(QColor(m_view->m_reduced.front().pixel(100, 300)), QColor(220, 30, 30));
        QCOMPARE(QColor(m_view->m_reduced.front().pixel(900, 300)), QColor(30, 30, 220));
        const QImage early = m_view->grab().toImage();
        QCOMPARE(QColor(early.pixel(100, 250)), QColor(220, 30, 30));
        QCOMPARE(QColor(early.pixel(400, 250)), QColor(30, 30, 220));
        QTRY_VERIFY(!m_view->m_reducing);
        QCOMPARE(m_view->m_reduced.front().size(), QSize(1500, 1000));
        const QImage shot = m_view->grab().toImage(); // fitted: 500 x 333 at (0, 83)
        QCOMPARE(QColor(shot.pixel(100, 250)), QColor(220, 30, 30));
        QCOMPARE(QColor(shot.pixel(400, 250)), QColor(30, 30, 220));
        QCOMPARE(QColor(shot.pixel(250, 20)), QColor(250, 250, 250));
        // zoomed past the copies, the page's own pixels are drawn
        for (int i = 0; i < 12; ++i)
            m_view->zoomIn(nullptr);
        QCOMPARE(m_view->paintSource(m_view->m_showRect.right - m_view->m_showRect.left), m_view->m_qImage);
    }

    // A page with a block of `mark` in its top-left corner (200 x 100) on
    // `ground`, in the given type.
    static ZtImage markedPage(int w, int h, uint32_t type, QColor mark, QColor ground)
    {
        QImage page(w, h, QImage::Format_RGB32);
        page.fill(ground);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                page.setPixel(x, y, mark.rgb());
        return wtest::makeZtImage(page, type);
    }

    // The colour of pixel (x, y) of a page, as the view would show it.
    static QColor pagePixel(ZtImage image, int x, int y)
    {
        const ZtImageInfo info = [image] {
            ZtImageInfo i = {};
            ZtBase_GetImageInfo(image, &i);
            return i;
        }();
        ZtByte* data = nullptr;
        ZtBase_GetImageData(image, &data);
        const ZtByte* row = data + size_t(y) * info.widthStep;
        switch (info.type) {
        case 1: {
            const int v = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
            return QColor(v, v, v);
        }
        case 2: return QColor(row[x], row[x], row[x]);
        default: {
            const int n = info.type == 4 ? 3 : 4;
            return QColor(row[n * x], row[n * x + 1], row[n * x + 2]);
        }
        }
    }

    // Where the view shows page pixel (x, y) of its held page.
    QPoint shownAt(double fx, double fy) const
    {
        const QRectF r = shown();
        return QPoint(int(r.left() + fx * r.width()), int(r.top() + fy * r.height()));
    }

    void largePageTurns_data()
    {
        QTest::addColumn<uint32_t>("type");
        QTest::addColumn<QString>("turns"); // L, R, H in order
        QTest::addColumn<QPointF>("markAt"); // the corner the mark ends in, as fractions of the page
        const struct {
            const char* name;
            uint32_t type;
        } types[] = {{"1-bit", 1}, {"grey", 2}, {"colour", 4}, {"colour with alpha", 6}};
        for (const auto& t : types) {
            QTest::newRow(qPrintable(QString("%1 left").arg(t.name))) << t.type << "L" << QPointF(0.02, 0.98);
            QTest::newRow(qPrintable(QString("%1 right").arg(t.name))) << t.type << "R" << QPointF(0.98, 0.02);
            QTest::newRow(qPrintable(QString("%1 half").arg(t.name))) << t.type << "H" << QPointF(0.98, 0.98);
        }
        // several turns in a row, each before the one before it is done
        QTest::newRow("colour left left") << 4u << "LL" << QPointF(0.98, 0.98);
        QTest::newRow("colour left right half") << 4u << "LRH" << QPointF(0.98, 0.98);
        QTest::newRow("1-bit right half right") << 1u << "RHR" << QPointF(0.02, 0.02);
    }

    // A large page is turned on a pool thread: the page held is the turned
    // one whenever it is asked for, with its resolution turned too, and the
    // picture is right at once and after the copies arrive.
    void largePageTurns()
    {
        QFETCH(uint32_t, type);
        QFETCH(QString, turns);
        QFETCH(QPointF, markAt);
        const bool colour = type == 4 || type == 6;
        const QColor mark = colour ? QColor(200, 40, 40) : QColor(255, 255, 255);
        const QColor ground = colour ? QColor(40, 40, 200) : QColor(0, 0, 0);
        ZtImage image = markedPage(1600, 1000, type, mark, ground);
        ZtBase_SetImageDpi(image, 600, 300);
        QCOMPARE(m_view->takeImage(image), ZtResult(0));
        QTRY_VERIFY(!m_view->m_reducing);

        // A left turn is held until the picture has been looked at.
        QSemaphore gate;
        g_turnGate = &gate;
        // Whatever happens below, no turn waits on `gate` once it is gone.
        const auto letGo = qScopeGuard([&gate] {
            gate.release(1000);
            QThreadPool::globalInstance()->waitForDone();
            g_turnGate = nullptr;
        });
        bool quarter = false;
        for (const QChar t : turns) {
            const ZtResult r = t == 'L' ? m_view->rotateLeft() : t == 'R' ? m_view->rotateRight() : m_view->rotate180();
            QCOMPARE(r, ZtResult(0));
            if (t != 'H')
                quarter = !quarter;
        }
        const QSize size = quarter ? QSize(1000, 1600) : QSize(1600, 1000);
        const ZtImageInfo info = m_view->imageInfo(); // known before the pixels are
        QCOMPARE(QSize(int(info.width), int(info.height)), size);
        const QImage early = m_view->grab().toImage();
        QCOMPARE(QColor(early.pixel(shownAt(markAt.x(), markAt.y()))), mark);
        QCOMPARE(QColor(early.pixel(shownAt(1 - markAt.x(), 1 - markAt.y()))), ground);
        if (turns.contains('L'))
            QVERIFY(m_view->m_pending);
        gate.release(int(turns.count('L')));

        ZtImage held = nullptr;
        m_view->getImage(&held); // waits for the turn
        g_turnGate = nullptr;
        QVERIFY(held);
        const int mx = int(markAt.x() * size.width()), my = int(markAt.y() * size.height());
        QCOMPARE(pagePixel(held, mx, my), mark);
        QCOMPARE(pagePixel(held, size.width() - 1 - mx, size.height() - 1 - my), ground);
        uint32_t xDpi = 0, yDpi = 0;
        ZtBase_GetImageDpi(held, &xDpi, &yDpi);
        QCOMPARE(xDpi, quarter ? 300u : 600u);
        QCOMPARE(yDpi, quarter ? 600u : 300u);

        QTRY_VERIFY(!m_view->m_reducing);
        QVERIFY(m_view->m_qImage);
        QCOMPARE(m_view->m_qImage->size(), size);
        const QImage late = m_view->grab().toImage();
        QCOMPARE(QColor(late.pixel(shownAt(markAt.x(), markAt.y()))), mark);
        QCOMPARE(QColor(late.pixel(shownAt(1 - markAt.x(), 1 - markAt.y()))), ground);
    }

    void failedLargeTurnKeepsThePage()
    {
        ZtImage image = markedPage(1600, 1000, 4, QColor(200, 40, 40), QColor(40, 40, 200));
        QCOMPARE(m_view->takeImage(image), ZtResult(0));
        g_failTurn = true;
        QCOMPARE(m_view->rotateRight(), ZtResult(0));
        QCOMPARE(m_view->rotateLeft(), ZtResult(0)); // fails on the pool thread
        ZtImage held = nullptr;
        m_view->getImage(&held);
        QCOMPARE(held, image); // the page as it was before the turns
        QCOMPARE(pagePixel(held, 5, 5), QColor(200, 40, 40));
        QCOMPARE(heldSize(), QSize(1600, 1000));
        QTRY_VERIFY(!m_view->m_reducing);
        QVERIFY(m_view->m_qImage);
        QCOMPARE(m_view->m_qImage->size(), QSize(1600, 1000));
    }

    // A page handed over is shown without a copy; a large 1-bit page is
    // drawn from its coarse sample until its grey paint image is made.
    void takenPagesAreNotCopied()
    {
        ZtImage image = markedPage(1600, 1000, 1, QColor(255, 255, 255), QColor(0, 0, 0));
        QCOMPARE(m_view->takeImage(image), ZtResult(0));
        ZtImage held = nullptr;
        m_view->getImage(&held);
        QCOMPARE(held, image);
        QVERIFY(!m_view->m_qImage);
        const QImage early = m_view->grab().toImage();
        QCOMPARE(QColor(early.pixel(shownAt(0.02, 0.02))), QColor(255, 255, 255));
        QCOMPARE(QColor(early.pixel(shownAt(0.5, 0.5))), QColor(0, 0, 0));
        QTRY_VERIFY(m_view->m_qImage);
        QCOMPARE(m_view->m_qImage->format(), QImage::Format_Grayscale8);
        QCOMPARE(m_view->takeImage(nullptr), ZtResult(1));
        m_view->getImage(&held);
        QCOMPARE(held, image); // a refused page changes nothing
    }

    // While the next page is on its way, the picture of the last one stays
    // but the page itself is let go.
    void detachedPictureStaysUntilTheNextPage()
    {
        show(100, 50, QColor(200, 40, 40));
        const QPoint centre = shownAt(0.5, 0.5);
        m_view->detachImage();
        ZtImage held = reinterpret_cast<ZtImage>(1);
        m_view->getImage(&held);
        QVERIFY(!held);
        QVERIFY(!m_view->hasImage());
        QCOMPARE(m_view->rotateLeft(), ZtResult(1));
        QCOMPARE(QColor(m_view->grab().toImage().pixel(centre)), QColor(200, 40, 40));
        show(100, 50, QColor(40, 200, 40));
        QCOMPARE(QColor(m_view->grab().toImage().pixel(centre)), QColor(40, 200, 40));
        m_view->detachImage();
        m_view->clearImage();
        QCOMPARE(QColor(m_view->grab().toImage().pixel(centre)), QColor(250, 250, 250));
    }

    // A page still on its way after a moment: the view shows none of the
    // last page's picture, only its text, until the next page or a clear.
    void pendingPageShowsTextOnly()
    {
        const auto colours = [this] {
            QSet<QRgb> seen;
            const QImage shot = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    seen.insert(shot.pixel(x, y) & 0xffffff);
            return seen;
        };
        const QRgb background = qRgb(250, 250, 250) & 0xffffff;
        show(100, 50, QColor(200, 40, 40));
        m_view->detachImage();
        m_view->showPending(QStringLiteral("Page 4 is being drawn..."));
        QVERIFY(!m_view->hasImage());
        QCOMPARE(m_view->rotateLeft(), ZtResult(1));
        QSet<QRgb> seen = colours();
        QVERIFY(!seen.contains(qRgb(200, 40, 40) & 0xffffff));
        QVERIFY2(seen.size() > 1, "the text is drawn");
        show(100, 50, QColor(40, 200, 40));
        seen = colours();
        QCOMPARE(seen, (QSet<QRgb>{background, qRgb(40, 200, 40) & 0xffffff}));
        m_view->showPending(QStringLiteral("Page 5 is being drawn..."));
        m_view->clearImage();
        QCOMPARE(colours(), QSet<QRgb>{background});
    }

    // A page prepared on another thread is shown without a copy; copies of
    // an earlier page that arrive late are not taken; a view destroyed while
    // its copies are being built is safe.
    void preparedPageAndLateCopies()
    {
        QImage big(2400, 1600, QImage::Format_RGB32);
        big.fill(QColor(10, 200, 10));
        ZtImage first = wtest::makeZtImage(big, 4);
        QCOMPARE(m_view->addImage(first), ZtResult(0));
        ZtBase_DestroyImage(first);
        QVERIFY(m_view->m_reducing);

        QImage other(2000, 1000, QImage::Format_RGB32);
        other.fill(QColor(200, 10, 10));
        ZtImage owned = wtest::makeZtImage(other, 4);
        ZtImgView::Prepared prepared;
        std::thread([&prepared, owned] { prepared = ZtImgView::prepare(owned); }).join();
        QVERIFY(prepared.isValid());
        // the first page's copies are done and on their way to the view
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(m_view->takePrepared(std::move(prepared)), ZtResult(0));
        ZtImage shown = nullptr;
        m_view->getImage(&shown);
        QCOMPARE(shown, owned); // taken, not copied
        // its own copies are built off the GUI thread; the first page's,
        // arriving now, belong to no page shown
        QVERIFY(m_view->m_reducing);
        QCoreApplication::sendPostedEvents(m_view.get());
        QVERIFY(m_view->m_reduced.empty() || m_view->m_reduced.front().size() == QSize(1000, 500));
        QTRY_VERIFY(!m_view->m_reducing);
        QCOMPARE(m_view->m_reduced.front().size(), QSize(1000, 500));
        QCOMPARE(m_view->takePrepared(ZtImgView::Prepared()), ZtResult(1));

        auto doomed = std::make_unique<ZtImgView>();
        ZtImage third = wtest::makeZtImage(big, 4);
        QCOMPARE(doomed->addImage(third), ZtResult(0));
        ZtBase_DestroyImage(third);
        doomed.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void destroyingOwnerWithAnImageIsSafe()
    {
        struct Owner : QWidget {
            std::unique_ptr<QList<double>> seen{new QList<double>};
            ZtImgView* view = new ZtImgView(this);
            Owner() { connect(view, &ZtImgView::scaleChanged, this, [this](double s) { seen->append(s); }); }
            ~Owner() override { seen.reset(); }
        };
        Owner* owner = new Owner;
        ZtImage image = solid(20, 20);
        QCOMPARE(owner->view->addImage(image), ZtResult(0));
        ZtBase_DestroyImage(image);
        QCOMPARE(owner->seen->size(), 1);
        delete owner;
    }
};

QTEST_MAIN(TestImgView)
#include "test_imgview.moc"
