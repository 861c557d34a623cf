// The page list's input: clicks with and without Ctrl and Shift, the rubber
// band, dragging pages out, keys in every layout, the wheel, the context
// menu, double clicks, scroll-bar arrows and drops.

#include "WidgetTestSupport.h"
#include "ZtImgThumb.h"
#include "ZtUIGlobal.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <memory>

// Drives a ZtImgThumb page list with synthetic mouse, key, wheel, context-menu and drag-and-drop
// events, then checks its selection, current item, anchor, scroll offset, item size and emitted
// signals. initTestCase writes twelve page images into a temporary directory once. Each test
// builds a fresh shown list through makeList, and cleanup destroys it so no state carries over.
// Positions come from centre, which shifts an item's reported position by the list's scroll
// origin, and clicks turns compact scripts into press and release pairs. Several tests read or set
// the list's members directly, so they depend on its internal field names.
class TestThumbInput : public QObject
{
    Q_OBJECT

private:
    // Holds the page images for the whole run; initTestCase fails at once if it could not be
    // created.
    QTemporaryDir m_dir;
    // Directory of p0.png to p11.png, filled once by initTestCase; makeList names its files from
    // it, so counts above 12 would name files that were never written.
    QString m_pages;
    // The list under test, replaced by makeList and released by cleanup after every test.
    std::unique_ptr<ZtImgThumb> m_list;

    // A shown list of `count` pages in a 420 pixel wide grid (three columns).
    void makeList(int count, ZtImgThumb::ThumbType type = ZtImgThumb::ThumbType_Grid, QSize size = QSize(420, 1000))
    {
        // Resetting the pointer destroys any previous list, so each call starts from a new widget
        // with no selection or scroll state.
        m_list.reset(new ZtImgThumb);
        m_list->resize(size);
        m_list->show();
        QCOMPARE(m_list->setType(type), ZtResult(0));
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << m_pages + QString("/p%1.png").arg(i);
        // With zero pages addItems is skipped, leaving an empty list, which the empty-list drop
        // row relies on.
        if (count)
            QCOMPARE(m_list->addItems(files), ZtResult(0));
        wtest::enter(m_list.get());
    }

    // Maps an item index to widget coordinates: getItemPos is offset by the rounded left and top
    // of m_thumbRect, which moves as the list scrolls, then shifted by 60 pixels each way.
    // Example: with m_thumbRect at (0, -60) and an item reported at (140, 120), the point is (200,
    // 120).
    QPoint centre(int index)
    {
        const QPoint offset(qRound(m_list->m_thumbRect.left), qRound(m_list->m_thumbRect.top));
        return m_list->getItemPos(index) + offset + QPoint(60, 60);
    }

    // Joins the indexes of selected front items in ascending order with spaces, e.g. items 1 and 3
    // selected give "1 3"; no selection gives an empty string.
    QString selection()
    {
        QStringList selected;
        for (int i = 0; i < int(m_list->m_frontItems.size()); ++i)
            if (m_list->m_frontItems[i]->selected)
                selected << QString::number(i);
        return selected.join(' ');
    }

    // Reads the modifier letter of a click or key script: c Ctrl, s Shift, a Alt, x Ctrl with
    // Shift; any other letter, such as n, means no modifier.
    static Qt::KeyboardModifiers modsOf(QChar c)
    {
        switch (c.unicode()) {
        case 'c':
            return Qt::ControlModifier;
        case 's':
            return Qt::ShiftModifier;
        case 'a':
            return Qt::AltModifier;
        case 'x':
            return Qt::ControlModifier | Qt::ShiftModifier;
        default:
            return Qt::NoModifier;
        }
    }

    // Runs clicks written as <button><item or e for empty space><modifier>:
    // "L2c" is a left click on item 2 with Ctrl, "Ren" a right click on
    // empty space without modifiers.
    void clicks(const QString& script)
    {
        // Far below the rows of the five- and six-item grids the click tests use, so a click here
        // hits no item.
        const QPoint empty(415, 990);
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
            const Qt::MouseButton button = step[0] == 'L' ? Qt::LeftButton : Qt::RightButton;
            // Only one digit is read for the item, so scripts can address items 0 to 9; e picks
            // the empty point instead.
            const QPoint at = step[1] == 'e' ? empty : centre(step.mid(1, 1).toInt());
            const Qt::KeyboardModifiers mods = modsOf(step[2]);
            // Press and release go to the same point with no move between, so no drag or rubber
            // band can start from a script step.
            wtest::press(m_list.get(), at, button, mods);
            wtest::release(m_list.get(), at, button, mods);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        wtest::sandboxHome(m_dir);
        // Registers the type by name so QSignalSpy can record signal arguments of that type.
        qRegisterMetaType<const QObject*>("const QObject*");
        m_pages = m_dir.path() + "/pages";
        QDir().mkpath(m_pages);
        for (int i = 0; i < 12; ++i)
            wtest::writePage(m_pages, QString("p%1.png").arg(i));
    }

    // Runs after every test function and every data row, so no selection, scroll or drag state
    // leaks into the next.
    void cleanup() { m_list.reset(); }

    // Each row starts from a five-item grid, runs a click script and expects the selection string,
    // current item and anchor. The rows show Ctrl toggling on release and moving current and
    // anchor, Shift extending from an anchor it never moves, Alt being ignored, a right click
    // keeping a selection that contains its item, and empty space clearing the selection unless
    // Ctrl or Shift is held, without touching the current item.
    void mouseSelection_data()
    {
        QTest::addColumn<int>("start"); // made current, selected and anchor; -1: nothing and no anchor
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("anchor");

        QTest::newRow("click selects only the item") << 0 << "L2n" << "2" << 2 << 2;
        QTest::newRow("ctrl-click adds at the release") << 0 << "L3c" << "0 3" << 3 << 3;
        QTest::newRow("ctrl-click again removes, stays current") << 0 << "L3c L3c" << "0" << 3 << 3;
        QTest::newRow("shift-click selects from the anchor") << 1 << "L3s" << "1 2 3" << 3 << 1;
        QTest::newRow("shift-clicks never move the anchor") << 1 << "L3s L0s" << "0 1" << 0 << 1;
        // With no anchor, Shift-click selects only the clicked item and leaves the anchor at -1.
        QTest::newRow("shift-click without anchor") << -1 << "L2s" << "2" << 2 << -1;
        QTest::newRow("alt-click is a plain click") << 0 << "L4a" << "4" << 4 << 4;
        QTest::newRow("right-click selects an unselected item") << 0 << "R2n" << "2" << 2 << 2;
        QTest::newRow("right-click keeps a selection it is in") << 1 << "L3s R2n" << "1 2 3" << 2 << 2;
        // Ctrl with the right button changes neither selection, current item nor anchor.
        QTest::newRow("ctrl right-click changes nothing") << 0 << "R3c" << "0" << 0 << 0;
        QTest::newRow("right-click on empty space deselects") << 1 << "Ren" << "" << 1 << 1;
        QTest::newRow("shift right-click on empty space keeps") << 1 << "Res" << "1" << 1 << 1;
        QTest::newRow("click on empty space deselects") << 1 << "Len" << "" << 1 << 1;
        QTest::newRow("ctrl-click on empty space keeps") << 1 << "Lec" << "1" << 1 << 1;
    }

    void mouseSelection()
    {
        QFETCH(int, start);
        QFETCH(QString, script);
        makeList(5);
        if (start >= 0) {
            QCOMPARE(m_list->setCurrItem(start), ZtResult(0));
        } else {
            QCOMPARE(m_list->resetCurrItem(), ZtResult(0));
            // The anchor is cleared by hand so the row really runs with no anchor, as a start of
            // -1 means.
            m_list->m_anchorItem = -1;
        }
        clicks(script);
        QTEST(selection(), "selected");
        QTEST(m_list->m_currItem, "current");
        QTEST(m_list->m_anchorItem, "anchor");
        // After every script no operation is pending and no item is held pressed, so each release
        // finished what its press began.
        QVERIFY(m_list->m_operate == 0 && m_list->m_pushItem == -1);
    }

    // Pressing inside a multiple selection makes the item current at once but keeps the selection,
    // so a drag can still carry it; only the release narrows it to that item, emitting
    // itemSelectingChanged once and no further currItemChanged.
    void clickInsideASelection()
    {
        makeList(5);
        QCOMPARE(m_list->setCurrItem(1), ZtResult(0));
        clicks("L3s");
        QSignalSpy selecting(m_list.get(), &ZtImgThumb::itemSelectingChanged);
        QSignalSpy current(m_list.get(), &ZtImgThumb::currItemChanged);
        wtest::press(m_list.get(), centre(2));
        QCOMPARE(selection(), QString("1 2 3")); // kept while the button is down
        QCOMPARE(current.count(), 1);
        QCOMPARE(m_list->m_pushItem, 2);
        wtest::release(m_list.get(), centre(2));
        QCOMPARE(selection(), QString("2"));
        QCOMPARE(selecting.count(), 1);
        QCOMPARE(current.count(), 1); // the release never changes the current item
    }

    void dragOutCarriesTheSelection()
    {
        makeList(5);
        // The drag picture is the current item's thumbnail: wait for the loader,
        // so the picture does not depend on how far it got.
        for (int i = 0; i < 5; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(
                wtest::underLock(m_list->m_itemsLock, [&] { return m_list->m_frontItems[i]->thumbnail != nullptr; }),
                10000);
        QCOMPARE(m_list->setCurrItem(1), ZtResult(0));
        clicks("L3s");
        wtest::press(m_list.get(), centre(2));
        // A move of exactly startDragDistance with the button held on a selected item is enough to
        // start a drag, found as a QDrag child of the list.
        wtest::move(m_list.get(), centre(2) + QPoint(QApplication::startDragDistance(), 0), Qt::LeftButton);
        QDrag* drag = m_list->findChild<QDrag*>();
        QVERIFY(drag);
        const QList<QUrl> urls = drag->mimeData()->urls();
        QCOMPARE(urls.size(), 3);
        // The first URL is page 1, the lowest selected item; getStdFileName puts the expected path
        // in the same form the list reports.
        QCOMPARE(urls.first().toLocalFile(), getStdFileName(m_pages + "/p1.png"));
        QVERIFY(!drag->pixmap().isNull());
        // Starting the drag leaves no pending operation, so the later release is not handled as a
        // click.
        QCOMPARE(m_list->m_operate, 0);
        wtest::release(m_list.get(), centre(2));
        QCOMPARE(selection(), QString("1 2 3")); // the release after a drag changes nothing
    }

    void noDragFromAnUnselectedCurrentItem()
    {
        makeList(5);
        QCOMPARE(m_list->setCurrItem(0), ZtResult(0));
        wtest::press(m_list.get(), centre(3), Qt::LeftButton, Qt::ControlModifier); // current, not yet selected
        wtest::move(m_list.get(), centre(3) + QPoint(40, 0), Qt::LeftButton);
        QVERIFY(!m_list->findChild<QDrag*>());
        // The 40 pixel move starts no drag because item 3 is not yet selected; m_operate stays at
        // 1 until the Ctrl release, which then adds item 3.
        QCOMPARE(m_list->m_operate, 1);
        wtest::release(m_list.get(), centre(3), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(selection(), QString("0 3"));
    }

    void rubberBand()
    {
        makeList(6);
        // A point the band tests use as empty space, at the right edge of the first row.
        const QPoint empty(415, 50);
        // a short move and a release: a click on empty space
        wtest::press(m_list.get(), empty);
        // A one-pixel move is too short to start a band, so the release counts as a click on empty
        // space.
        wtest::move(m_list.get(), empty + QPoint(-1, 0), Qt::LeftButton);
        QVERIFY(!m_list->m_selecting);
        wtest::release(m_list.get(), empty);
        QCOMPARE(selection(), QString());

        QCOMPARE(m_list->setCurrItem(0), ZtResult(0));
        wtest::press(m_list.get(), empty);
        // The move reaches band size, so m_selecting turns on and the old selection is dropped.
        wtest::move(m_list.get(), QPoint(135, 50), Qt::LeftButton);
        QVERIFY(m_list->m_selecting);
        QCOMPARE(selection(), QString()); // a band starts a new selection
        QCOMPARE(m_list->setCurrItem(2), ZtResult(1)); // busy meanwhile
        wtest::move(m_list.get(), QPoint(135, 200), Qt::LeftButton);
        // The band from (415, 50) to (135, 200) spans the second and third columns of the first
        // two rows of the three-column grid: items 1 and 2, then 4 and 5.
        QCOMPARE(selection(), QString("1 2 4 5"));
        wtest::release(m_list.get(), QPoint(135, 200));
        QVERIFY(!m_list->m_selecting && !m_list->m_showSelectRect);
        QCOMPARE(selection(), QString("1 2 4 5"));
        // The band never moves the current item, which stays 0 from before it began.
        QCOMPARE(m_list->m_currItem, 0);
    }

    // Rows set a layout, item count and start item, send a key script and expect current item and
    // selection. A seven-item grid has rows 0-2, 3-5 and 6, so Down from 4 or 5 lands on 6, the
    // last item, rather than stopping; Up from 4 goes to 1; Right at the last item and Left at the
    // first stay put.
    void keys_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("keys"); // <key><modifier>: L R U D H E A, modifiers as for clicks
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("selected");

        const int grid = ZtImgThumb::ThumbType_Grid, column = ZtImgThumb::ThumbType_Vertical,
                  row = ZtImgThumb::ThumbType_Horizontal;
        QTest::newRow("grid down from 4 to the last") << grid << 7 << 4 << "Dn" << 6 << "6";
        QTest::newRow("grid down from 5 to the last") << grid << 7 << 5 << "Dn" << 6 << "6";
        QTest::newRow("grid down from the last row") << grid << 7 << 6 << "Dn" << 6 << "6";
        QTest::newRow("grid up") << grid << 7 << 4 << "Un" << 1 << "1";
        QTest::newRow("grid right at the end") << grid << 7 << 6 << "Rn" << 6 << "6";
        QTest::newRow("grid left at the start") << grid << 7 << 0 << "Ln" << 0 << "0";
        // Shift moves from anchor 2: two steps reach 0, and the third Left stays at 0 with 0 to 2
        // selected.
        QTest::newRow("shift left past the start") << grid << 7 << 2 << "Ls Ls Ls" << 0 << "0 1 2";
        // Down in a three-column grid goes from 1 to 4, and Shift selects every item from the
        // anchor to it.
        QTest::newRow("shift down from the anchor") << grid << 7 << 1 << "Ds" << 4 << "1 2 3 4";
        QTest::newRow("alt left is left") << grid << 7 << 3 << "La" << 2 << "2";
        QTest::newRow("ctrl shift left is left") << grid << 7 << 3 << "Lx" << 2 << "2";
        // Ctrl with an arrow leaves current item and selection unchanged, whereas Ctrl with Shift
        // moves like a plain arrow.
        QTest::newRow("ctrl left is not handled") << grid << 7 << 3 << "Lc" << 3 << "3";
        QTest::newRow("ctrl a selects all") << grid << 7 << 3 << "Ac" << 3 << "0 1 2 3 4 5 6";
        QTest::newRow("plain a is not handled") << grid << 7 << 3 << "An" << 3 << "3";
        QTest::newRow("home and end") << grid << 7 << 3 << "Hn En" << 6 << "6";
        QTest::newRow("shift end") << grid << 7 << 2 << "Es" << 6 << "2 3 4 5 6";
        // A vertical column ignores horizontal arrows and a horizontal row ignores vertical ones;
        // the remaining arrows move by one item.
        QTest::newRow("column ignores left") << column << 4 << 2 << "Ln" << 2 << "2";
        QTest::newRow("column up is one item") << column << 4 << 2 << "Un" << 1 << "1";
        QTest::newRow("row ignores down") << row << 4 << 2 << "Dn" << 2 << "2";
        QTest::newRow("row right") << row << 4 << 2 << "Rn" << 3 << "3";
    }

    void keys()
    {
        QFETCH(int, type);
        QFETCH(int, count);
        QFETCH(int, start);
        QFETCH(QString, keys);
        makeList(count, ZtImgThumb::ThumbType(type), QSize(420, 2000));
        QCOMPARE(m_list->setCurrItem(start), ZtResult(0));
        const QMap<QChar, int> codes{{'L', Qt::Key_Left}, {'R', Qt::Key_Right}, {'U', Qt::Key_Up},
                                     {'D', Qt::Key_Down}, {'H', Qt::Key_Home},  {'E', Qt::Key_End},
                                     {'A', Qt::Key_A}};
        // Each token is a key letter then a modifier letter; a letter missing from codes would
        // send key code 0, the QMap::value default.
        for (const QString& k : keys.split(' '))
            wtest::key(m_list.get(), codes.value(k[0]), modsOf(k[1]));
        QTEST(m_list->m_currItem, "current");
        QTEST(selection(), "selected");
        // setCurrItem put the anchor at start, and no key script may move it.
        QCOMPARE(m_list->m_anchorItem, start); // keys never move the anchor
    }

    // With no current item, plain arrows change nothing and emit no currItemChanged, while
    // Shift+Right still moves, starting from the anchor.
    void keysWithoutCurrentItem()
    {
        makeList(4);
        QCOMPARE(m_list->resetCurrItem(), ZtResult(0));
        QSignalSpy current(m_list.get(), &ZtImgThumb::currItemChanged);
        wtest::key(m_list.get(), Qt::Key_Right);
        wtest::key(m_list.get(), Qt::Key_Down);
        QCOMPARE(m_list->m_currItem, -1);
        QCOMPARE(current.count(), 0);
        wtest::key(m_list.get(), Qt::Key_Right, Qt::ShiftModifier); // from the anchor (3)
        QCOMPARE(m_list->m_currItem, 3);
        QCOMPARE(current.count(), 1);
    }

    void wheel()
    {
        makeList(12, ZtImgThumb::ThumbType_Vertical, QSize(200, 400));
        QCOMPARE(m_list->setCurrItem(0), ZtResult(0));
        const double top = m_list->m_thumbRect.top;
        // One notch of -120 moves m_thumbRect.top 60 pixels towards the end; the opposite notch
        // restores it exactly.
        wtest::wheel(m_list.get(), QPoint(50, 50), -120);
        QCOMPARE(m_list->m_thumbRect.top, top - 60); // half an item towards the end
        wtest::wheel(m_list.get(), QPoint(50, 50), 120);
        QCOMPARE(m_list->m_thumbRect.top, top);
        wtest::wheel(m_list.get(), QPoint(50, 50), 120, Qt::ControlModifier);
        QCOMPARE(m_list->m_itemSize, 144);
        wtest::wheel(m_list.get(), QPoint(50, 50), -120, Qt::ControlModifier);
        QCOMPARE(m_list->m_itemSize, 119); // 144 / 1.2 in single precision, truncated
        // With m_dragEnter set the plain wheel no longer scrolls, so top stays where it was.
        m_list->m_dragEnter = true;
        wtest::wheel(m_list.get(), QPoint(50, 50), -120);
        QCOMPARE(m_list->m_thumbRect.top, top);
    }

    void arrowsOfTheBar()
    {
        makeList(12, ZtImgThumb::ThumbType_Vertical, QSize(200, 400));
        QCOMPARE(m_list->setCurrItem(0), ZtResult(0));
        QVERIFY(m_list->m_vScroll);
        // The arrows scroll on release, and only when released over the same part that was
        // pressed; one step is 60 pixels, the same as a wheel notch.
        const QPoint bottom = m_list->getVScrollBottomPos().center();
        const QPoint top = m_list->getVScrollTopPos().center();
        const double start = m_list->m_thumbRect.top;
        wtest::press(m_list.get(), bottom);
        QCOMPARE(m_list->m_pressStatus, ZtImgThumb::MouseStatus_VScrollBottom);
        QCOMPARE(m_list->m_thumbRect.top, start); // nothing scrolls on the press
        wtest::release(m_list.get(), bottom);
        QCOMPARE(m_list->m_thumbRect.top, start - 60);
        wtest::press(m_list.get(), bottom);
        wtest::release(m_list.get(), top); // released over another part
        QCOMPARE(m_list->m_thumbRect.top, start - 60);
        // the slider follows the pointer
        const QPoint grip = m_list->getVScrollSliderPos().center();
        // Dragging the grip 20 pixels down scrolls further towards the end than the single arrow
        // step did.
        wtest::press(m_list.get(), grip);
        wtest::move(m_list.get(), grip + QPoint(0, 20), Qt::LeftButton);
        QVERIFY(m_list->m_thumbRect.top < start - 60);
        wtest::release(m_list.get(), grip + QPoint(0, 20));
    }

    void contextMenuAndDoubleClick()
    {
        makeList(12, ZtImgThumb::ThumbType_Vertical, QSize(200, 400));
        QCOMPARE(m_list->setCurrItem(1), ZtResult(0));
        // The cast picks the int overload, the list's signal, instead of the QWidget event handler
        // of the same name.
        QSignalSpy menu(m_list.get(), static_cast<void (ZtImgThumb::*)(int)>(&ZtImgThumb::contextMenuEvent));
        QSignalSpy doubled(m_list.get(), &ZtImgThumb::itemDoubleClicked);
        QContextMenuEvent onItem(QContextMenuEvent::Mouse, centre(1));
        QApplication::sendEvent(m_list.get(), &onItem);
        // A context-menu event over the scroll bar emits nothing, so the spy holds only the event
        // on item 1.
        QContextMenuEvent onBar(QContextMenuEvent::Mouse, m_list->getVScrollPos().center());
        QApplication::sendEvent(m_list.get(), &onBar);
        QCOMPARE(menu.count(), 1);
        QCOMPARE(menu.last().at(0).toInt(), 1);

        // A double click on the selected current item emits itemDoubleClicked with its index; once
        // selectItem(1, false) deselects it, another double click emits nothing.
        wtest::mouse(m_list.get(), QEvent::MouseButtonDblClick, centre(1), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(doubled.count(), 1);
        QCOMPARE(doubled.last().at(0).toInt(), 1);
        // Each double click is closed by a release, so no press is left pending before the next
        // event.
        wtest::release(m_list.get(), centre(1));
        QCOMPARE(m_list->selectItem(1, false), ZtResult(0));
        wtest::mouse(m_list.get(), QEvent::MouseButtonDblClick, centre(1), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(doubled.count(), 1); // current but not selected
        wtest::release(m_list.get(), centre(1));
    }

    // Rows give item count, drop point and expected insert position; at x 195 of the 200 pixel
    // wide list the point is on the scroll bar and the position is -1.
    void drops_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("pos");
        QTest::newRow("empty list") << 0 << QPoint(50, 50) << 0;
        QTest::newRow("before the second item") << 3 << QPoint(100, 160) << 1;
        QTest::newRow("over the scroll bar") << 12 << QPoint(195, 200) << -1;
    }

    void drops()
    {
        QFETCH(int, count);
        QFETCH(QPoint, at);
        makeList(count, ZtImgThumb::ThumbType_Vertical, QSize(200, 400));
        if (count)
            QCOMPARE(m_list->setCurrItem(0), ZtResult(0));
        QSignalSpy dropped(m_list.get(), &ZtImgThumb::drop);
        // Mime data with text but no URLs is refused at drag enter.
        QMimeData text;
        text.setText("no urls");
        QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_list.get(), &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData files;
        // One local file and one non-local URL: the drop signal reports the local path and an
        // empty string in the other's place, keeping the list's length.
        files.setUrls({QUrl::fromLocalFile(m_pages + "/p0.png"), QUrl("https://example.invalid/x.png")});
        QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_list.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent over(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_list.get(), &over);
        QCOMPARE(m_list->removeItem(0, ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(1)); // busy meanwhile
        QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_list.get(), &drop);
        QCOMPARE(dropped.count(), 1);
        // Argument 1 holds the paths and argument 2, checked against the row, the insert position.
        QCOMPARE(dropped.last().at(1).toStringList(), QStringList({m_pages + "/p0.png", QString()}));
        QTEST(dropped.last().at(2).toInt(), "pos");
        // The drop clears the drag-enter flag and hides the insertion marker.
        QVERIFY(!m_list->m_dragEnter && !m_list->m_showInsert);
        int n = -1;
        m_list->getItemCount(&n);
        QCOMPARE(n, count); // the list itself adds nothing
    }

    // Leaving the widget ends a pending press, clears the hot item and m_mouseIn, but keeps
    // m_dragEnter, which the drop path clears instead.
    void leaveEndsPressesButNotDrops()
    {
        makeList(3);
        QCOMPARE(m_list->setCurrItem(0), ZtResult(0));
        wtest::press(m_list.get(), centre(1));
        m_list->m_dragEnter = true;
        m_list->notify_mouse_leave();
        QCOMPARE(m_list->m_operate, 0);
        QCOMPARE(m_list->m_hotItem, -1);
        QVERIFY(!m_list->m_mouseIn);
        QVERIFY(m_list->m_dragEnter);
    }
};

// Creates the application object the widgets need and runs each private slot in turn, with its
// data rows.
QTEST_MAIN(TestThumbInput)
#include "test_thumb_input.moc"
