// Pure geometry of the page list and of the shared scroll bars: laid-out
// size and bars, clamping, item positions, zoom steps, insertion positions,
// bar rectangles, slider arithmetic, nine-slice centres, and what gets painted.

#include "WidgetTestSupport.h"
#include "ZtImgThumb.h"
#include "ZtScrollBar.h"

#include <QPainter>
#include <QtTest>

#include <memory>

using Rect = ZtImgThumb::ThumbRect;

// Qt Test runs the private slots in the order they are declared, and feeds each slot named with
// _data into the slot of the same name. Each test builds its own list or geometry, so the only
// things shared are m_pages and the files that initTestCase writes.
class TestThumbLayout : public QObject
{
    Q_OBJECT

private:
    // Owns the temporary directory that holds every page file. QTemporaryDir removes it when the
    // test object is destroyed.
    QTemporaryDir m_dir;
    QString m_pages;

    // Builds a shown list of `count` pages named p00, p01, and so on, so count may be at most 12.
    // Text height, bar size and type are set before addItems, so the layout made when the items
    // arrive already uses them. The caller owns the result.
    std::unique_ptr<ZtImgThumb> makeList(int w, int h, ZtImgThumb::ThumbType type, int count, int textHeight = 20,
                                          int scrollSize = 10)
    {
        std::unique_ptr<ZtImgThumb> list(new ZtImgThumb);
        list->resize(w, h);
        list->show(); // resizes reach a shown widget at once
        list->setItemTextHeight(textHeight);
        list->setScrollSize(scrollSize);
        list->setType(type);
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << m_pages + QString("/p%1.png").arg(i, 2, 10, QChar('0'));
        list->addItems(files);
        return list;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        wtest::sandboxHome(m_dir);
        m_pages = m_dir.path() + "/pages";
        QDir().mkpath(m_pages);
        // Writes twelve 100 x 50 blue pages. paintedLooks later looks for that blue on screen.
        for (int i = 0; i < 12; ++i)
            wtest::writePage(m_pages, QString("p%1.png").arg(i, 2, 10, QChar('0')), 100, 50, QColor(0, 0, 255));
    }

    void calcShowSize_data()
    {
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<int>("s");
        QTest::addColumn<int>("T");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("showWidth");
        QTest::addColumn<int>("showHeight");
        QTest::addColumn<bool>("hScroll");
        QTest::addColumn<bool>("vScroll");

        // Ten items of 120 with gaps of 10. Taking the 10-wide bar from 500 leaves 490, which is
        // under four columns (4*120 + 5*10 = 530). Three columns give 3*120 + 4*10 = 400, and four
        // rows of 140 (item plus text 20) give 4*140 + 5*10 = 610, which overflows 400.
        QTest::newRow("grid of 10, vertical bar") << 500 << 400 << 10 << 20 << 2 << 10 << 400 << 610 << false << true;
        // At 530 four columns fit at first and give three rows of 3*140 + 4*10 = 460 > 400. The
        // vertical bar then takes 10 and leaves 520, so the grid falls back to three columns and
        // the same 400 x 610 as the row above.
        QTest::newRow("grid recomputed for the bar") << 530 << 400 << 10 << 20 << 2 << 10 << 400 << 610 << false
                                                     << true;
        // Three items fill only three of the four possible columns; the reported width covers the
        // occupied columns only. One row is 140 + 2*10 = 160.
        QTest::newRow("grid that fits") << 530 << 500 << 10 << 20 << 2 << 3 << 400 << 160 << false << false;
        // A single column is laid out even when it is wider than the view. 140 > 100 needs a
        // horizontal bar, while two rows (2*140 + 3*10 = 310) fit under the height.
        QTest::newRow("grid narrower than an item") << 100 << 400 << 10 << 20 << 2 << 2 << 140 << 310 << true
                                                    << false;
        // A column with no text: three items stack to 3*120 + 4*10 = 400 in a strip 140 wide.
        QTest::newRow("column that fits") << 150 << 600 << 16 << 0 << 1 << 3 << 140 << 400 << false << false;
        // At height 300 the vertical bar leaves 150 - 16 = 134, which is less than 140, so a
        // horizontal bar is needed too.
        QTest::newRow("column with both bars") << 150 << 300 << 16 << 0 << 1 << 3 << 140 << 400 << true << true;
        // A row takes its width from the item count (5*120 + 6*10 = 660) and its height from one
        // cell (120 + 20 + 2*10 = 160).
        QTest::newRow("row that fits") << 900 << 300 << 10 << 20 << 0 << 5 << 660 << 160 << false << false;
        QTest::newRow("row too wide") << 600 << 300 << 10 << 20 << 0 << 5 << 660 << 160 << true << false;
        QTest::newRow("empty") << 600 << 300 << 10 << 20 << 2 << 0 << 0 << 0 << false << false;
    }

    void calcShowSize()
    {
        QFETCH(int, W);
        QFETCH(int, H);
        QFETCH(int, s);
        QFETCH(int, T);
        QFETCH(int, type);
        QFETCH(int, n);
        // The outputs start at values the call must overwrite, so any output left untouched fails
        // its comparison.
        int w = -1, h = -1;
        bool hs = true, vs = true;
        // The fixed 10 and 120 play the part of gap and item size in the arithmetic of the rows
        // above.
        ZtImgThumb::calcShowSize(W, H, 10, s, 120, T, ZtImgThumb::ThumbType(type), n, w, h, hs, vs);
        QTEST(w, "showWidth");
        QTEST(h, "showHeight");
        QTEST(hs, "hScroll");
        QTEST(vs, "vScroll");
    }

    void recalcShowRect_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hScroll");
        QTest::addColumn<bool>("vScroll");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("outLeft");
        QTest::addColumn<double>("outTop");

        // widget 150 x 300, bars 16 thick
        QTest::newRow("column centred") << 1 << false << false << 0.0 << 0.0 << 140.0 << 280.0 << 5.0 << 0.0;
        // The content is 400 high in a 300 view, so the top is pulled back to 300 - 400 = -100.
        // The bar leaves 134 across, and the 140-wide column is centred at (134 - 140) / 2 = -3.
        QTest::newRow("column scrolled past its end") << 1 << false << true << 0.0 << -500.0 << 140.0 << 400.0
                                                      << -3.0 << -100.0;
        // Content shorter than the view is not left scrolled: top -50 returns to 0. The column is
        // still centred across at (150 - 140) / 2 = 5.
        QTest::newRow("column shorter than the view starts at 0") << 1 << false << false << 0.0 << -50.0 << 140.0
                                                                  << 200.0 << 5.0 << 0.0;
        // A row is centred on the other axis at (300 - 160) / 2 = 70, while its left stays at 0.
        QTest::newRow("row centred vertically") << 0 << false << false << 0.0 << 0.0 << 100.0 << 160.0 << 0.0
                                                << 70.0;
        // With both bars the view is 134 x 284. Left -900 is pulled back to 134 - 400 = -266, and
        // the positive top 40 is pulled to 0.
        QTest::newRow("grid clamped on both axes") << 2 << true << true << -900.0 << 40.0 << 400.0 << 600.0
                                                   << -266.0 << 0.0;
    }

    void recalcShowRect()
    {
        QFETCH(int, type);
        QFETCH(bool, hScroll);
        QFETCH(bool, vScroll);
        QFETCH(double, left);
        QFETCH(double, top);
        QFETCH(double, w);
        QFETCH(double, h);
        // The rectangle is built from a position and a size. The call may move it, but the checks
        // below require its size to stay the same.
        Rect r;
        r.left = left;
        r.top = top;
        r.right = left + w;
        r.bottom = top + h;
        ZtImgThumb::recalcShowRect(150, 300, 16, ZtImgThumb::ThumbType(type), hScroll, vScroll, true, r);
        QTEST(r.left, "outLeft");
        QTEST(r.top, "outTop");
        QCOMPARE(r.right - r.left, w);
        QCOMPARE(r.bottom - r.top, h);
    }

    void layoutFollowsTheList()
    {
        // a column of 3 centred in its widget, then scrolled to the end of a
        // longer one; enlarging leaves no empty band under the last item
        auto list = makeList(150, 600, ZtImgThumb::ThumbType_Vertical, 3, 0, 16);
        // Three items need 400 of the 600 height, so there is no bar, and the column is centred at
        // (150 - 140) / 2 = 5.
        QCOMPARE(list->m_thumbRect.left, 5.0);
        QVERIFY(!list->m_vScroll && !list->m_hScroll);

        // Ten items need 10*120 + 11*10 = 1310 in height, more than 400, so the list scrolls to
        // show the last item added.
        auto longList = makeList(300, 400, ZtImgThumb::ThumbType_Vertical, 10, 0, 16);
        QVERIFY(longList->m_vScroll);
        QCOMPARE(longList->m_thumbRect.bottom, 400.0); // the last added item is in view
        // Growing the widget keeps the content's bottom on the view's bottom instead of opening a
        // gap under the last item.
        longList->resize(300, 700);
        QCOMPARE(longList->m_thumbRect.bottom, 700.0);
        // 1400 is above 1310, so the clamp puts the content back at the top and the bar goes away.
        longList->resize(300, 1400); // everything fits: back to the top
        QCOMPARE(longList->m_thumbRect.top, 0.0);
        QVERIFY(!longList->m_vScroll);
    }

    void gridRowsAndColumns()
    {
        // 420 fits three columns (3*120 + 4*10 = 400) but not four (530), so seven items make rows
        // of 3, 3 and 1.
        auto list = makeList(420, 2000, ZtImgThumb::ThumbType_Grid, 7);
        QCOMPARE(list->getTotalCols(), 3);
        QCOMPARE(list->getTotalRows(), 3);
        QCOMPARE(list->getRowCount(2), 1);
        // Index 5 lies in row 5 / 3 = 1 and column 5 % 3 = 2.
        QCOMPARE(list->getItemRow(5), 1);
        QCOMPARE(list->getItemCol(5), 2);
        // Positions are in content coordinates and include the leading gap. Item 4 sits at row 1,
        // column 1, giving x = 10 + 130 and y = 10 + (120 + 20 + 10).
        QCOMPARE(list->getItemPos(4), QPoint(140, 160));
        QCOMPARE(list->setType(ZtImgThumb::ThumbType_Horizontal), ZtResult(0));
        QCOMPARE(list->getTotalRows(), 1);
        // In a single row, item 2 is at 10 + 2*130 = 270, one gap down from the top.
        QCOMPARE(list->getItemPos(2), QPoint(270, 10));
    }

    void zoomSteps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("in");
        QTest::addColumn<QString>("steps"); // sizes after each call, "x" when refused
        // Each step grows the size by a fifth, truncated: 144*1.2 = 172.8 gives 172. The step that
        // would pass 240 is clamped to 240, and at 240 the call is refused.
        QTest::newRow("in from 120") << 120 << true << "144 172 206 240 x";
        // Zooming out stops at 60, the smallest size setItemSize accepts (59 is refused in
        // setters). The step down from 68 falls below 60 and is clamped.
        QTest::newRow("out from 120") << 120 << false << "99 82 68 60 x";
        // 216 grown by a fifth passes 240, so the only accepted step goes straight to 240.
        QTest::newRow("in from 216 is clamped") << 216 << true << "240 x";
    }

    void zoomSteps()
    {
        QFETCH(int, start);
        QFETCH(bool, in);
        QFETCH(QString, steps);
        std::unique_ptr<ZtImgThumb> list(new ZtImgThumb);
        list->resize(400, 400);
        // Code 1 means refused in the current state. This is distinct from 3, which setters
        // returns for out-of-range values.
        QCOMPARE(list->zoomIn(), ZtResult(1)); // empty list
        // The size is set while the list is empty, because once addItem has run the same setter
        // returns 1.
        QCOMPARE(list->setItemSize(start), ZtResult(0));
        QCOMPARE(list->addItem(m_pages + "/p00.png"), ZtResult(0));
        QCOMPARE(list->setItemSize(100), ZtResult(1)); // items exist
        QStringList got;
        // One call is made per expected token, so refused steps are attempted too; "x" stands for
        // any nonzero result.
        for (int i = 0; i < steps.split(' ').size(); ++i) {
            const ZtResult r = in ? list->zoomIn() : list->zoomOut();
            got << (r == 0 ? QString::number(list->m_itemSize) : QString("x"));
        }
        QCOMPARE(got.join(' '), steps);
    }

    void setters_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("result");
        // The rows sit on either side of a limit, with 3 meaning out of range. Gap 40 is the
        // largest accepted, item sizes run from 60 to 240, and text height starts at 0.
        QTest::newRow("gap 40") << 0 << 40 << 0;
        QTest::newRow("gap 41") << 0 << 41 << 3;
        QTest::newRow("bar 9") << 1 << 9 << 3;
        QTest::newRow("bar 20") << 1 << 20 << 0;
        QTest::newRow("slider 64") << 2 << 64 << 0;
        QTest::newRow("slider 7") << 2 << 7 << 3;
        QTest::newRow("item 59") << 3 << 59 << 3;
        QTest::newRow("item 240") << 3 << 240 << 0;
        QTest::newRow("text -1") << 4 << -1 << 3;
        QTest::newRow("text 0") << 4 << 0 << 0;
    }

    void setters()
    {
        QFETCH(int, which);
        QFETCH(int, value);
        QFETCH(int, result);
        // Each row uses a fresh, empty list, so setters that are refused once items exist do not
        // interfere.
        ZtImgThumb list;
        ZtResult r = 0;
        switch (which) {
        case 0:
            r = list.setGapSize(value);
            break;
        case 1:
            r = list.setScrollSize(value);
            break;
        case 2:
            r = list.setMinScrollSliderSize(value);
            break;
        case 3:
            r = list.setItemSize(value);
            break;
        default:
            r = list.setItemTextHeight(value);
            break;
        }
        QCOMPARE(r, ZtResult(result));
    }

    void insertPosition_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QPoint>("content"); // point in content coordinates
        QTest::addColumn<int>("pos");
        QTest::addColumn<QPoint>("pt1");
        QTest::addColumn<QPoint>("pt2");

        // Three items in a 400-wide row occupy x 10 to 130, 140 to 260 and 270 to 390, so the
        // first centre is 70. A point before it inserts at 0. The line is drawn in the middle of
        // the gap before the item, at x 5, and spans the cell's 10 to 150.
        QTest::newRow("row, left of the first centre") << 0 << QPoint(69, 50) << 0 << QPoint(5, 10) << QPoint(5, 150);
        // A point exactly on a centre counts as after that item, so the line goes in the gap
        // between 130 and 140, at 135.
        QTest::newRow("row, on the first centre") << 0 << QPoint(70, 50) << 1 << QPoint(135, 10) << QPoint(135, 150);
        // Past the last item's end at 390, the position equals the count, 3, and the line is 5
        // beyond that end.
        QTest::newRow("row, after the last") << 0 << QPoint(390, 50) << 3 << QPoint(395, 10) << QPoint(395, 150);
        // In a column with steps of 150, item 1 spans y 160 to 300, so 160 is in its upper half.
        // The insert goes before it, with a line across x 10 to 130 at the middle of the gap, 155.
        QTest::newRow("column, upper half of the second") << 1 << QPoint(50, 160) << 1 << QPoint(10, 155)
                                                          << QPoint(130, 155);
        // A 400-wide grid holds all three items in one row, so a point right of that row's last
        // item inserts after it.
        QTest::newRow("grid, right of a row's last item") << 2 << QPoint(395, 50) << 3 << QPoint(395, 10)
                                                          << QPoint(395, 150);
        QTest::newRow("grid, below every row") << 2 << QPoint(50, 299) << 3 << QPoint(395, 10) << QPoint(395, 150);
    }

    void insertPosition()
    {
        QFETCH(int, type);
        QFETCH(QPoint, content);
        // Columns get a tall, narrow widget, and rows and grids a wide one, so the three items fit
        // without scrolling.
        auto list = makeList(type == 1 ? 200 : 400, type == 1 ? 600 : 300, ZtImgThumb::ThumbType(type), 3);
        // getInsertPos answers only while a drag is over the list, so the flag is set directly.
        list->m_dragEnter = true;
        // The table gives content coordinates. Adding the laid-out rectangle's top-left turns them
        // into widget coordinates; for example, the 140-wide column is centred at 30 in the
        // 200-wide widget.
        const QPoint offset(qRound(list->m_thumbRect.left), qRound(list->m_thumbRect.top));
        bool valid = false;
        QPoint pt1, pt2;
        const int pos = list->getInsertPos(content + offset, valid, pt1, pt2);
        QTEST(pos, "pos");
        QVERIFY(valid);
        QTEST(pt1, "pt1");
        QTEST(pt2, "pt2");
    }

    void insertPositionWithoutLine()
    {
        // An empty grid under a drag can only insert at 0, but there is no item to draw a line
        // beside, so valid turns false.
        auto empty = makeList(300, 300, ZtImgThumb::ThumbType_Grid, 0);
        bool valid = true;
        QPoint a, b;
        QCOMPARE(empty->getInsertPos(QPoint(5, 5), valid, a, b), -1); // no drag over the list
        empty->m_dragEnter = true;
        QCOMPARE(empty->getInsertPos(QPoint(5, 5), valid, a, b), 0);
        QVERIFY(!valid);
        // Ten items overflow 300, so the 10-wide vertical bar covers x 290 to 299. A point there
        // gives -1 even during a drag.
        auto full = makeList(300, 300, ZtImgThumb::ThumbType_Vertical, 10);
        full->m_dragEnter = true;
        QCOMPARE(full->getInsertPos(QPoint(295, 150), valid, a, b), -1); // on the vertical bar
    }

    void barRectangles()
    {
        ZtScrollBar::Geometry g;
        g.width = 400;
        g.height = 300;
        g.scrollSize = 16;
        g.hScroll = g.vScroll = true;
        g.right = 800;
        g.bottom = 600;
        // Rectangles are inclusive QRects. The horizontal bar is the bottom 16 rows, 284 to 299.
        // With the vertical bar shown it ends at 383, leaving 384 to 399 for the corner.
        QCOMPARE(ZtScrollBar::hLeftRect(g), QRect(QPoint(0, 284), QPoint(15, 299)));
        QCOMPARE(ZtScrollBar::hRightRect(g), QRect(QPoint(368, 284), QPoint(383, 299)));
        // The track spans the whole bar, arrows included, while each arrow is a 16-pixel square at
        // one end.
        QCOMPARE(ZtScrollBar::hTrackRect(g), QRect(QPoint(0, 284), QPoint(383, 299)));
        QCOMPARE(ZtScrollBar::cornerRect(g), QRect(QPoint(384, 284), QPoint(399, 299)));
        QCOMPARE(ZtScrollBar::vTopRect(g), QRect(QPoint(384, 0), QPoint(399, 15)));
        QCOMPARE(ZtScrollBar::vBottomRect(g), QRect(QPoint(384, 268), QPoint(399, 283)));
        // The corner between the bars is a part of its own and scrolls nothing.
        QCOMPARE(ZtScrollBar::hitTest(g, QPoint(390, 290)), int(ZtScrollBar::Part_NullScroll));
        QCOMPARE(ZtScrollBar::hitTest(g, QPoint(5, 290)), int(ZtScrollBar::Part_HScrollLeft));
        // The slider sits just right of the 16-wide left arrow, so 20 lands on it, while 300 lands
        // on bare track.
        QCOMPARE(ZtScrollBar::hitTest(g, QPoint(20, 290)), int(ZtScrollBar::Part_HScrollSlider));
        QCOMPARE(ZtScrollBar::hitTest(g, QPoint(300, 290)), int(ZtScrollBar::Part_HScroll));
        QCOMPARE(ZtScrollBar::hitTest(g, QPoint(390, 5)), int(ZtScrollBar::Part_VScrollTop));
        QCOMPARE(ZtScrollBar::hitTest(g, QPoint(200, 100)), int(ZtScrollBar::Part_Null));
    }

    void slider_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("shown");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("x2");

        // W = 400, s = 16, no vertical bar: track 368
        QTest::newRow("twice the view, at the start") << 0.0 << 800.0 << 20 << 16 << 199;
        // Scrolled through the rest of the content, the slider ends against the right arrow at
        // 383.
        QTest::newRow("twice the view, at the end") << -400.0 << 800.0 << 20 << 200 << 383;
        // 368 * 400 / 40000 = 3.68 is below the minimum, so the slider is 20 long and runs from 16
        // to 35.
        QTest::newRow("long content, at the start") << 0.0 << 40000.0 << 20 << 16 << 35;
        // At the far end, the minimum-length slider still ends against the arrow, from 364 to 383.
        QTest::newRow("long content, at the end") << -39600.0 << 40000.0 << 20 << 364 << 383;
    }

    void slider()
    {
        QFETCH(double, left);
        QFETCH(double, shown);
        QFETCH(int, minimum);
        ZtScrollBar::Geometry g;
        g.width = 400;
        g.height = 300;
        g.scrollSize = 16;
        g.minSliderSize = minimum;
        g.hScroll = true;
        g.left = left;
        g.right = left + shown;
        g.bottom = 280;
        const QRect r = ZtScrollBar::hSliderRect(g);
        QTEST(r.left(), "x1");
        QTEST(r.right(), "x2");
        // The slider's top is the bar's top, 300 - 16.
        QCOMPARE(r.top(), 284);
    }

    void sliderDrag()
    {
        // proportional: 10 px of slider move the content 10 * S / T
        QCOMPARE(ZtScrollBar::sliderDragDistance(10, 400, 16, false, 0, 736, 20), 20.0);
        // minimum length: the remaining range maps onto the track minus the slider
        QCOMPARE(ZtScrollBar::sliderDragDistance(10, 400, 16, false, 0, 40000, 20), (40000.0 - 400) * 10 / 348);
        // a track shorter than the slider cannot be dragged on, and stays finite
        QCOMPARE(ZtScrollBar::sliderDragDistance(10, 50, 16, true, 0, 40000, 20), 0.0);
    }

    void centres_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("centre"); // as given: left, top, right, bottom in x, y, width, height slots
        QTest::addColumn<bool>("given");
        QTest::addColumn<QRect>("stored");

        // The centre is given as left, top, right, bottom, with right and bottom exclusive.
        // Storing turns it into an inclusive QRect, so 200 and 16 become 199 and 15.
        QTest::newRow("whole image given") << QSize(200, 16) << QRect(0, 0, 200, 16) << true
                                           << QRect(QPoint(0, 0), QPoint(199, 15));
        // Left 2 to right 3 leaves the single pixel at 2, 2.
        QTest::newRow("one pixel centre") << QSize(5, 5) << QRect(2, 2, 3, 3) << true
                                          << QRect(QPoint(2, 2), QPoint(2, 2));
        QTest::newRow("slider caps") << QSize(200, 16) << QRect(4, 0, 196, 16) << true
                                     << QRect(QPoint(4, 0), QPoint(195, 15));
        // A centre that reaches past the image (right 6 on a 5-wide image) is replaced by the
        // whole image, inclusive 0 to 4.
        QTest::newRow("outside the image") << QSize(5, 5) << QRect(0, 0, 6, 5) << true
                                           << QRect(QPoint(0, 0), QPoint(4, 4));
        // Right equal to left makes an empty centre, which is also replaced by the whole image; so
        // is a centre that is not given.
        QTest::newRow("empty") << QSize(5, 5) << QRect(2, 2, 2, 4) << true << QRect(QPoint(0, 0), QPoint(4, 4));
        QTest::newRow("none") << QSize(5, 5) << QRect() << false << QRect(QPoint(0, 0), QPoint(4, 4));
    }

    void centres()
    {
        QFETCH(QSize, image);
        QFETCH(QRect, centre);
        QFETCH(bool, given);
        QImage picture(image, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        const ZtRect c{centre.x(), centre.y(), centre.width(), centre.height()};
        QImage* slot = nullptr;
        // Starts as an empty, invalid QRect, so each row's result comes from the call alone.
        QRect stored(QPoint(0, 0), QPoint(-1, -1));
        ZtScrollBar::storeImage(slot, stored, &picture, given ? &c : nullptr);
        QVERIFY(slot);
        QTEST(stored, "stored");
        // a null image keeps what was there; a null pointer clears
        QImage nothing;
        ZtScrollBar::storeImage(slot, stored, &nothing, nullptr);
        QVERIFY(slot);
        ZtScrollBar::storeImage(slot, stored, nullptr, nullptr);
        QVERIFY(!slot);
    }

    void nineSlice()
    {
        // a 5 x 5 picture: red border of 2, green centre pixel
        QImage picture(5, 5, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.setPixel(2, 2, qRgb(0, 255, 0));
        QImage canvas(40, 20, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            QPainter p(&canvas);
            // The centre is the one middle pixel, so the 2-pixel borders keep their width at the
            // corners, and only the middle stretches across 40 x 20.
            ZtScrollBar::drawImage(p, QRect(0, 0, 40, 20), &picture, QRect(QPoint(2, 2), QPoint(2, 2)));
        }
        QCOMPARE(canvas.pixel(1, 1), qRgb(255, 0, 0));   // corner kept
        QCOMPARE(canvas.pixel(20, 10), qRgb(0, 255, 0)); // centre stretched
        QCOMPARE(canvas.pixel(38, 18), qRgb(255, 0, 0));
        QCOMPARE(canvas.pixel(20, 1), qRgb(255, 0, 0));  // top border stretched along
        // borders wider than the target: the whole picture stretched
        QImage small(3, 3, QImage::Format_RGB32);
        small.fill(Qt::white);
        {
            QPainter p(&small);
            // A 3 x 3 target is smaller than the two 2-pixel borders together, so the picture is
            // scaled whole and its green middle lands on the middle pixel.
            ZtScrollBar::drawImage(p, QRect(0, 0, 3, 3), &picture, QRect(QPoint(2, 2), QPoint(2, 2)));
        }
        QCOMPARE(small.pixel(1, 1), qRgb(0, 255, 0));
    }

    void paintedLooks()
    {
        // flat bars without images; thumbnails centred at their own size
        auto list = makeList(200, 300, ZtImgThumb::ThumbType_Vertical, 6, 0, 16);
        // Reads the last item's thumbnail under the items lock, because the loader thread stores
        // thumbnails while the test runs. A null size means no thumbnail yet.
        const auto thumbnailSize = [&] {
            return wtest::underLock(list->m_itemsLock, [&] {
                const QImage* thumbnail = list->m_frontItems[5]->thumbnail;
                return thumbnail ? thumbnail->size() : QSize();
            });
        };
        // Waits up to 20 s for the loader to reach the last page, so the grab shows its thumbnail.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailSize().isValid(), 20000);
        // Clears the hover state, so a pointer resting over the window cannot make the bar hot in
        // the grab.
        list->m_moveStatus = ZtImgThumb::MouseStatus_Null;
        QImage shot = list->grab().toImage();
        // These rectangles are in widget coordinates, so they index the grabbed image directly.
        const QRect track = list->getVScrollPos();
        const QRect slider = list->getVScrollSliderPos();
        const QRect top = list->getVScrollTopPos();
        // Three pixels above the slider is bare track, drawn in the flat track colour. The slider
        // is darker, and the arrow matches the track.
        QCOMPARE(QColor(shot.pixel(track.center().x(), slider.top() - 3)), QColor(220, 220, 220));
        QCOMPARE(QColor(shot.pixel(slider.center())), QColor(180, 180, 180));
        QCOMPARE(QColor(shot.pixel(top.center())), QColor(220, 220, 220));

        list->m_pressStatus = ZtImgThumb::MouseStatus_VScrollTop; // the bar turns hot, the arrow pressed
        shot = list->grab().toImage();
        QCOMPARE(QColor(shot.pixel(slider.center())), QColor(140, 140, 140));
        QCOMPARE(QColor(shot.pixel(top.center())), QColor(140, 140, 140));
        // Pressing the slider itself darkens it a step beyond the hot bar, from 140 to 100.
        list->m_pressStatus = ZtImgThumb::MouseStatus_VScrollSlider;
        shot = list->grab().toImage();
        QCOMPARE(QColor(shot.pixel(slider.center())), QColor(100, 100, 100));
        list->m_pressStatus = ZtImgThumb::MouseStatus_Null;

        // the last item (current, selected) shows its 100 x 50 page centred in
        // its 120 cell under the selection shade, and the background around it
        const QPoint cell = list->getItemPos(5) + QPoint(qRound(list->m_thumbRect.left), qRound(list->m_thumbRect.top));
        QCOMPARE(thumbnailSize(), QSize(100, 50));
        list->selectItem(5, false);
        list->m_currItem = -1;
        shot = list->grab().toImage();
        // The 100 x 50 page is centred in the 120 cell, so it covers x 10 to 109 and y 35 to 84.
        // The point 12, 40 falls inside it and shows the page's blue.
        QCOMPARE(QColor(shot.pixel(cell + QPoint(12, 40))), QColor(0, 0, 255));
        // The point 5, 20 is inside the cell but outside the page, where the background colour is
        // expected.
        QCOMPARE(QColor(shot.pixel(cell + QPoint(5, 20))), QColor(250, 250, 250));
    }

    // Both bars drawn from images: each part shows the image of its own look
    // (0 normal, 1 hot, 2 pressed), and only the bar touched changes.
    void barImagesByLook_data()
    {
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("move");
        QTest::addColumn<QVector<int>>("looks"); // left, right, h slider, top, bottom, v slider

        using B = ZtScrollBar;
        QTest::newRow("still") << int(B::Part_Null) << int(B::Part_Null) << QVector<int>{0, 0, 0, 0, 0, 0};
        // Hovering the horizontal track makes all three horizontal parts hot and leaves the
        // vertical bar normal.
        QTest::newRow("over the h track") << int(B::Part_Null) << int(B::Part_HScroll) << QVector<int>{1, 1, 1, 0, 0, 0};
        // A held arrow is pressed (look 2) while the rest of its bar is hot (look 1); the other
        // bar does not change.
        QTest::newRow("right arrow held") << int(B::Part_HScrollRight) << int(B::Part_Null)
                                          << QVector<int>{1, 2, 1, 0, 0, 0};
        // Pressing one bar while hovering the other makes both bars hot, and only the held slider
        // shows look 2.
        QTest::newRow("v slider held") << int(B::Part_VScrollSlider) << int(B::Part_HScroll)
                                       << QVector<int>{1, 1, 1, 1, 1, 2};
        QTest::newRow("top arrow held") << int(B::Part_VScrollTop) << int(B::Part_Null) << QVector<int>{0, 0, 0, 2, 1, 1};
        QTest::newRow("bottom arrow held") << int(B::Part_VScrollBottom) << int(B::Part_Null)
                                           << QVector<int>{0, 0, 0, 1, 2, 1};
    }
    void barImagesByLook()
    {
        QFETCH(int, press);
        QFETCH(int, move);
        QFETCH(QVector<int>, looks);

        // A colour per part and look: red carries the part, green the look.
        std::vector<QImage> store;
        // Nineteen images are made: six parts in three looks, plus the track. Reserving 20 stops
        // emplace_back from reallocating, which would invalidate the pointers already handed out.
        store.reserve(20);
        auto solid = [&](int part, int look) {
            store.emplace_back(8, 8, QImage::Format_RGB32);
            // Red 40 * part and green 100 * look record which image a pixel came from. Part 0 is
            // the track, and blue 50 keeps every part distinct from the white background.
            store.back().fill(QColor(40 * part, 100 * look, 50));
            return &store.back();
        };
        ZtScrollBar::Images im;
        for (int look = 0; look < 3; ++look) {
            im.hLeft[look] = solid(1, look);
            im.hRight[look] = solid(2, look);
            im.hSlider[look] = solid(3, look);
            // Each centre covers the whole 8 x 8 image, so the solid colour fills the part however
            // it is stretched.
            im.hSliderCentre[look] = QRect(0, 0, 8, 8);
            im.vTop[look] = solid(4, look);
            im.vBottom[look] = solid(5, look);
            im.vSlider[look] = solid(6, look);
            im.vSliderCentre[look] = QRect(0, 0, 8, 8);
        }
        // Both tracks share one image with no looks, so the track stays (0, 0, 50) whatever is
        // pressed or hovered.
        im.hTrack = im.vTrack = solid(0, 0);
        im.hTrackCentre = im.vTrackCentre = QRect(0, 0, 8, 8);

        ZtScrollBar::Geometry g;
        g.width = 300;
        g.height = 200;
        g.scrollSize = 16;
        g.hScroll = g.vScroll = true;
        g.left = -300; // content three times the view each way, shown in the middle
        g.right = 600;
        g.top = -200;
        g.bottom = 400;
        // Pixels left unpainted stay white, which the corner check relies on.
        QImage shot(g.width, g.height, QImage::Format_RGB32);
        shot.fill(Qt::white);
        {
            QPainter p(&shot);
            ZtScrollBar::draw(p, g, im, press, move);
        }
        const QRect parts[] = {ZtScrollBar::hLeftRect(g), ZtScrollBar::hRightRect(g), ZtScrollBar::hSliderRect(g),
                               ZtScrollBar::vTopRect(g),  ZtScrollBar::vBottomRect(g), ZtScrollBar::vSliderRect(g)};
        // The parts are numbered 1 to 6 in the table's order, matching the red channel that solid
        // gave them.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(QColor(shot.pixel(parts[i].center())), QColor(40 * (i + 1), 100 * looks[i], 50));
        const QRect hTrack = ZtScrollBar::hTrackRect(g);
        // x 20 is past the 16-wide arrow and before the slider. With content three times the view,
        // the slider starts about a third of the way along, so this pixel shows the track image.
        QCOMPARE(QColor(shot.pixel(hTrack.left() + 20, hTrack.center().y())), QColor(0, 0, 50));
        // No image is given for the corner, so it is left unpainted.
        QCOMPARE(QColor(shot.pixel(ZtScrollBar::cornerRect(g).center())), QColor(Qt::white));
    }
};

// Creates the QApplication the widgets need, then runs every slot in order.
QTEST_MAIN(TestThumbLayout)
#include "test_thumb_layout.moc"
