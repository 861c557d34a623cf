// The tone-curve editor: curve computation by its solver, the key points it
// accepts, the mouse rules of the canvas and the dialog's presets and
// tables.
#include "CanvasMouse.h"
#include "Widget.h"
#include "setPicClrTool.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <cstring>

using namespace canvasmouse;

using Points = QList<QPoint>;
using Checks = QVector<QPair<int, int>>; // input level -> expected output
// Registers Checks with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Checks)

namespace {

// The straight two-point curve; refused lists, the reset button and Cancel are expected to leave a
// channel at it.
const Points kIdentity = {QPoint(0, 0), QPoint(255, 255)};

// Reports an item's enabled flag; false when the combo box's model is not a QStandardItemModel.
bool itemEnabled(QComboBox* combo, int item)
{
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    return model && (model->item(item)->flags() & Qt::ItemIsEnabled);
}

} // namespace

class TestToneCurve : public QObject
{
    Q_OBJECT

private slots:
    void curveThroughKeyPoints_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<Checks>("checks");
        Checks identity, inverse;
        // Full-range tables: identity maps each level to itself, inverse to 255 minus it.
        for (int i = 0; i < 256; ++i) {
            identity << qMakePair(i, i);
            inverse << qMakePair(i, 255 - i);
        }
        QTest::newRow("identity pair") << kIdentity << identity;
        QTest::newRow("inverse pair") << Points{QPoint(0, 255), QPoint(255, 0)} << inverse;
        // The darker preset's points; the same curve is checked again through the dialog in
        // presetTables.
        QTest::newRow("darker preset")
            << Points{QPoint(0, 0), QPoint(255, 255), QPoint(130, 101)}
            << Checks{{32, 19}, {64, 42}, {130, 101}, {200, 180}};
        // With ends at x 33 and 185, levels up to 33 stay at 255 and levels from 185 on stay at 0;
        // 34 already drops to 253.
        Checks negative{{34, 253}, {119, 127}};
        for (int i = 0; i <= 33; ++i)
            negative << qMakePair(i, 255);
        for (int i = 185; i < 256; ++i)
            negative << qMakePair(i, 0);
        QTest::newRow("colour-negative red") << Points{QPoint(33, 255), QPoint(185, 0), QPoint(119, 127)}
                                             << negative;
        // Expects 26 at input 1 although a key point sits at (1, 27): the computed level is
        // truncated, not rounded.
        QTest::newRow("truncated, not rounded")
            << Points{QPoint(0, 0), QPoint(255, 255), QPoint(1, 27)} << Checks{{1, 26}};
        Checks flat;
        for (int i = 0; i <= 10; ++i)
            flat << qMakePair(i, 30);
        for (int i = 200; i < 256; ++i)
            flat << qMakePair(i, 220);
        // Outside its end points the curve is held at their levels: 30 up to x 10 and 220 from x
        // 200.
        QTest::newRow("flat beyond the end points") << Points{QPoint(10, 30), QPoint(200, 220)} << flat;
        QTest::newRow("four points")
            << Points{QPoint(0, 0), QPoint(255, 255), QPoint(64, 100), QPoint(192, 160)}
            << Checks{{0, 0}, {64, 100}, {192, 160}, {255, 255}};
    }
    void curveThroughKeyPoints()
    {
        QFETCH(Points, points);
        QFETCH(Checks, checks);
        Widget w;
        // Channel 2 is the one getRedALLPoint reads back, so the call both returns and stores the
        // 256-entry table.
        const QVector<int> values = w.drawLineFromPoint(points, 2);
        QCOMPARE(values.size(), 256);
        QCOMPARE(w.getRedALLPoint(), values);
        for (const auto& c : checks)
            QVERIFY2(values[c.first] == c.second,
                     qPrintable(QString("input %1 gives %2, not %3").arg(c.first).arg(values[c.first]).arg(c.second)));
    }

    // Lists that cannot be a channel's key points leave the channel as it
    // was; two points at one x would make the curve's system singular.
    void keyPointListsRefused_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<bool>("taken");
        // Two to four points are taken; more than four, fewer than two, a repeated x, a middle x
        // outside the ends, ends out of order or a level above 255 are refused.
        QTest::newRow("three points") << Points{QPoint(0, 0), QPoint(255, 255), QPoint(100, 90)} << true;
        QTest::newRow("five points")
            << Points{QPoint(0, 0), QPoint(255, 255), QPoint(50, 40), QPoint(100, 90), QPoint(150, 160)} << false;
        QTest::newRow("one point") << Points{QPoint(0, 0)} << false;
        QTest::newRow("two middle points at one x")
            << Points{QPoint(0, 0), QPoint(255, 255), QPoint(128, 120), QPoint(128, 140)} << false;
        QTest::newRow("middle point past an end") << Points{QPoint(10, 0), QPoint(200, 255), QPoint(220, 90)} << false;
        QTest::newRow("ends swapped") << Points{QPoint(255, 255), QPoint(0, 0)} << false;
        QTest::newRow("level above 255") << Points{QPoint(0, 0), QPoint(255, 300)} << false;
    }
    void keyPointListsRefused()
    {
        QFETCH(Points, points);
        QFETCH(bool, taken);
        Widget w;
        // The master setter and the blue setter must refuse the same lists.
        w.setRgbKeyPoint(points);
        w.setBlueKeyPoint(points);
        QCOMPARE(w.getRgbKeyPoint(), taken ? points : kIdentity);
        QCOMPARE(w.getBlueKeyPoint(), taken ? points : kIdentity);
        // A refused list also leaves blue's full table equal to the identity curve, which is
        // computed here with channel -1 for comparison.
        if (!taken)
            QCOMPARE(w.getBlueALLPoint(), w.drawLineFromPoint(kIdentity, -1));
    }

    // The mouse on a shown canvas: select within 6 units, add beyond,
    // remove middle points with the right button, drag within the
    // neighbours.
    void leftPress_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("selected");
        QTest::addColumn<Points>("after");
        const Points three{QPoint(0, 0), QPoint(255, 255), QPoint(128, 128)};
        const Points four{QPoint(0, 0), QPoint(255, 255), QPoint(64, 64), QPoint(192, 192)};
        // (134, 134) is 6 units from (128, 128) on each axis, within reach; (135, 135) is 7 away,
        // so a new point is appended at index 3.
        QTest::newRow("6 units from a key point selects it") << three << QPoint(134, 134) << 2 << three;
        QTest::newRow("7 units away adds a point")
            << three << QPoint(135, 135) << 3 << (Points(three) << QPoint(135, 135));
        // Four points are the limit, so a press away from them adds nothing and selects nothing.
        QTest::newRow("a full list adds nothing") << four << QPoint(128, 128) << -1 << four;
        QTest::newRow("off the curve selects nothing") << three << QPoint(60, 120) << -1 << three;
        // The press lies 7 units above (128, 128), out of reach, but its x is already used, so no
        // point is added.
        QTest::newRow("the x of a key point is not taken twice") << three << QPoint(128, 135) << -1 << three;
    }
    void leftPress()
    {
        QFETCH(Points, points);
        QFETCH(QPoint, at);
        QFETCH(int, selected);
        QFETCH(Points, after);
        Widget w;
        // Each canvas case uses a shown 556 x 484 canvas; press takes positions in curve levels,
        // not widget pixels.
        QVERIFY(shown(w, QSize(556, 484)));
        w.setRgbKeyPoint(points);
        QSignalSpy checked(&w, &Widget::dragPointChecked);
        QSignalSpy coord(&w, &Widget::mouseCoordSig);
        press(w, at.x(), at.y());
        QCOMPARE(w.selectedIndex(), selected);
        QCOMPARE(w.getRgbKeyPoint(), after);
        // dragPointChecked reports whether a point ended up selected, and mouseCoordSig fires once
        // with the press position in curve levels.
        QVERIFY(!checked.isEmpty());
        QCOMPARE(checked.last().at(0).toBool(), selected >= 0);
        QCOMPARE(coord.size(), 1);
        QCOMPARE(coord.last().at(0).toPoint(), at);
    }

    void rightClickRemovesMiddlePoints_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("left");
        // Removal does not use the 6-unit selection reach: a press 7 units right of the middle
        // point at its level removes it, one 6 units above leaves it, and an end point stays.
        QTest::newRow("7 units beside a middle point") << QPoint(135, 128) << 2;
        QTest::newRow("6 units above it") << QPoint(128, 134) << 3;
        QTest::newRow("on an end point") << QPoint(0, 0) << 3;
    }
    void rightClickRemovesMiddlePoints()
    {
        QFETCH(QPoint, at);
        QFETCH(int, left);
        Widget w;
        QVERIFY(shown(w, QSize(556, 484)));
        w.setRgbKeyPoint({QPoint(0, 0), QPoint(255, 255), QPoint(128, 128)});
        press(w, at.x(), at.y(), Qt::RightButton);
        QCOMPARE(w.getRgbKeyPoint().size(), left);
    }

    void dragStopsAtNeighbours_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<QPoint>("grab");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QPoint>("lands");
        const Points four{QPoint(0, 0), QPoint(255, 255), QPoint(100, 100), QPoint(150, 150)};
        // In x order the key points are 0, 100, 150 and 255. A dragged point stops one level short
        // of its neighbour, so the left end stops at 99, the middle at 149 and the right end at
        // 151, while the output level follows the mouse freely.
        QTest::newRow("left end point to the right") << four << QPoint(0, 0) << QPoint(180, 20) << QPoint(99, 20);
        QTest::newRow("middle point across the other") << four << QPoint(100, 100) << QPoint(200, 120)
                                                       << QPoint(149, 120);
        QTest::newRow("right end point to the left") << four << QPoint(255, 255) << QPoint(20, 240)
                                                     << QPoint(151, 240);
        QTest::newRow("free move") << four << QPoint(150, 150) << QPoint(160, 90) << QPoint(160, 90);
    }
    void dragStopsAtNeighbours()
    {
        QFETCH(Points, points);
        QFETCH(QPoint, grab);
        QFETCH(QPoint, to);
        QFETCH(QPoint, lands);
        Widget w;
        QVERIFY(shown(w, QSize(556, 484)));
        w.setRgbKeyPoint(points);
        QSignalSpy changed(&w, &Widget::lineChangeSig);
        press(w, grab.x(), grab.y());
        const int index = w.selectedIndex();
        QVERIFY(index >= 0);
        dragTo(w, to.x(), to.y());
        release(w);
        // One lineChangeSig covers the whole press, drag and release.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(w.getRgbKeyPoint().at(index), lands);
        QCOMPARE(w.selectedIndex(), index); // the selection outlives the release
    }

    void typedInputLevelKeepsTheOrder_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("lands");
        // The selected point sits at 100 between 0 and 150; a typed x that reaches or passes a
        // neighbour is refused, and the point stays at 100.
        QTest::newRow("between its neighbours") << 120 << 120;
        QTest::newRow("past the other middle point") << 160 << 100;
        QTest::newRow("onto the other middle point") << 150 << 100;
        QTest::newRow("onto the left end") << 0 << 100;
    }
    void typedInputLevelKeepsTheOrder()
    {
        QFETCH(int, x);
        QFETCH(int, lands);
        Widget w;
        QVERIFY(shown(w, QSize(556, 484)));
        w.setRgbKeyPoint({QPoint(0, 0), QPoint(255, 255), QPoint(100, 100), QPoint(150, 150)});
        press(w, 100, 100);
        QCOMPARE(w.selectedIndex(), 2);
        w.setXCoorVal(x);
        QCOMPARE(w.getRgbKeyPoint().at(2).x(), lands);
    }

    void positionOutsideThePlotIsLimited()
    {
        Widget w;
        QVERIFY(shown(w, QSize(556, 484)));
        QSignalSpy coord(&w, &Widget::mouseCoordSig);
        // Corner pixels of the widget lie outside the plot; the press and the move both report
        // positions held to 0..255, the top-right pixel as (255, 255) and the bottom-left as (0,
        // 0), the move even with no button held.
        mouse(&w, QEvent::MouseButtonPress, QPoint(w.width() - 1, 0), Qt::RightButton, Qt::RightButton);
        mouse(&w, QEvent::MouseMove, QPoint(0, w.height() - 1), Qt::NoButton, Qt::NoButton);
        QCOMPARE(coord.size(), 2);
        QCOMPARE(coord[0].at(0).toPoint(), QPoint(255, 255));
        QCOMPARE(coord[1].at(0).toPoint(), QPoint(0, 0));
    }

    // The dialog's colour table: per input level blue, green, red, each
    // channel's curve after the master curve.
    void presetTables_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QVector<int>>("entries"); // level, blue, green, red, ...
        QTest::addColumn<Points>("master");
        QVector<int> identity, negative;
        for (int i = 0; i < 256; ++i) {
            identity << i << i << i << i;
            negative << i << 255 - i << 255 - i << 255 - i;
        }
        QTest::newRow("custom") << 0 << identity << kIdentity;
        QTest::newRow("negative") << 1 << negative << Points{QPoint(0, 255), QPoint(255, 0)};
        // Colour negative leaves the master at the identity and works through the channel curves:
        // level 119 becomes blue 0, green 28, red 127, where red matches the colour-negative red
        // row above.
        QTest::newRow("colour negative") << 2 << QVector<int>{0, 255, 255, 255, 200, 0, 0, 0, 119, 0, 28, 127}
                                         << kIdentity;
        QTest::newRow("darker") << 3 << QVector<int>{64, 42, 42, 42, 130, 101, 101, 101}
                                << Points{QPoint(0, 0), QPoint(255, 255), QPoint(130, 101)};
        QTest::newRow("lighter") << 4 << QVector<int>{0, 0, 0, 0, 103, 125, 125, 125, 255, 255, 255, 255}
                                 << Points{QPoint(0, 0), QPoint(255, 255), QPoint(103, 125)};
    }
    void presetTables()
    {
        QFETCH(int, preset);
        QFETCH(QVector<int>, entries);
        QFETCH(Points, master);
        setPicClrTool dlg;
        // Mode 0 is colour, the mode whose table carries three channel planes.
        dlg.setColorMode(0);
        dlg.findChild<QComboBox*>("comboBox")->setCurrentIndex(preset);
        dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // 768 bytes hold 256 levels of three bytes each: blue at 3i, green at 3i + 1 and red at 3i
        // + 2.
        unsigned char table[768];
        QVERIFY(dlg.getRGBTable(table, sizeof table));
        for (int k = 0; k + 3 < entries.size(); k += 4) {
            const int i = entries[k];
            QCOMPARE(QVector<int>({table[3 * i], table[3 * i + 1], table[3 * i + 2]}),
                     QVector<int>({entries[k + 1], entries[k + 2], entries[k + 3]}));
        }
        // Four key-point lists come back, with the master first.
        const QVector<Points> keys = dlg.getRGBKeyTable();
        QCOMPARE(keys.size(), 4);
        QCOMPARE(keys[0], master);
    }

    void colourTableNeedsItsLength()
    {
        setPicClrTool dlg;
        unsigned char table[768];
        std::memset(table, 0xAB, sizeof table);
        // A length one byte short of 768 is refused and the table is left untouched, as its 0xAB
        // fill shows.
        QVERIFY(!dlg.getRGBTable(table, 767));
        for (unsigned char b : table)
            QCOMPARE(int(b), 0xAB);
    }

    void greyModeOffersTheGreyCurveOnly()
    {
        setPicClrTool dlg;
        // Mode 1 is grey: the channel box selects and enables only item 1, the canvas follows it,
        // and preset 2, colour negative, is disabled.
        dlg.setColorMode(1);
        auto* channel = dlg.findChild<QComboBox*>("colorSetCmb");
        auto* preset = dlg.findChild<QComboBox*>("comboBox");
        QCOMPARE(channel->currentIndex(), 1);
        QCOMPARE(dlg.canvas()->currentChannel(), 1);
        for (int i = 0; i < channel->count(); ++i)
            QCOMPARE(itemEnabled(channel, i), i == 1);
        for (int i = 0; i < preset->count(); ++i)
            QCOMPARE(itemEnabled(preset, i), i != 2);

        // The master presets leave the grey curve at the identity.
        dlg.setGrayKeyPoint({QPoint(0, 255), QPoint(255, 0)});
        // Choosing preset 1 puts a grey curve set to the inverse back at the identity, in both its
        // table and its key points.
        preset->setCurrentIndex(1);
        unsigned char grey[256];
        // The 256-byte table holds one output level per input level.
        dlg.getGrayTable(grey, sizeof grey);
        for (int i = 0; i < 256; ++i)
            QCOMPARE(int(grey[i]), i);
        QCOMPARE(dlg.getGrayKeyTable(), kIdentity);
    }

    // A drag on a preset's curve keeps its other points and marks the curve
    // the user's own; on another channel it changes only that channel.
    void draggingAPresetMakesItCustom()
    {
        setPicClrTool dlg;
        dlg.setColorMode(0);
        QVERIFY(shown(dlg, QSize(400, 500)));
        auto* preset = dlg.findChild<QComboBox*>("comboBox");
        // Preset 3, darker, puts its middle point at (130, 101), which the press there selects.
        preset->setCurrentIndex(3);
        Widget& w = *dlg.canvas();
        press(w, 130, 101);
        QCOMPARE(w.selectedIndex(), 2);
        QVERIFY(dlg.findChild<QLineEdit*>("inputEdt")->isEnabled());
        dragTo(w, 140, 110);
        release(w);
        // The drag switches the preset box to item 0, custom, and keeps the preset's other points;
        // the input field shows the new x.
        QCOMPARE(preset->currentIndex(), 0);
        QCOMPARE(dlg.getRgbKeyPoint(), (Points{QPoint(0, 0), QPoint(255, 255), QPoint(140, 110)}));
        QCOMPARE(dlg.findChild<QLineEdit*>("inputEdt")->text(), QStringLiteral("140"));

        // Item 2 edits red. The input field is disabled after the switch; the press on red's
        // straight curve at (128, 128) adds a point, which the drag then lowers to 60.
        dlg.findChild<QComboBox*>("colorSetCmb")->setCurrentIndex(2);
        QVERIFY(!dlg.findChild<QLineEdit*>("inputEdt")->isEnabled());
        press(w, 128, 128);
        dragTo(w, 128, 60);
        release(w);
        // Only red changes: the master keeps its dragged point and green stays straight.
        QCOMPARE(dlg.getRedKeyPoint(), (Points{QPoint(0, 0), QPoint(255, 255), QPoint(128, 60)}));
        QCOMPARE(dlg.getRgbKeyPoint(), (Points{QPoint(0, 0), QPoint(255, 255), QPoint(140, 110)}));
        QCOMPARE(dlg.getGreenKeyPoint(), kIdentity);
    }

    void typedLevelsMoveTheSelectedPoint()
    {
        setPicClrTool dlg;
        dlg.setColorMode(0);
        QVERIFY(shown(dlg, QSize(400, 500)));
        dlg.setRgbKeyPoint({QPoint(0, 0), QPoint(255, 255), QPoint(128, 128)});
        Widget& w = *dlg.canvas();
        press(w, 128, 128);
        release(w);
        // Output 90 applies to the selected point; input 300 lies beyond 255 and leaves x at 128.
        dlg.findChild<QLineEdit*>("outputEdt")->setText("90");
        dlg.findChild<QLineEdit*>("inputEdt")->setText("300");
        QCOMPARE(dlg.getRgbKeyPoint().at(2), QPoint(128, 90));
        dlg.findChild<QLineEdit*>("inputEdt")->setText("");
        QCOMPARE(dlg.getRgbKeyPoint().at(2), QPoint(128, 90)); // 0 lies on the left end point
    }

    void cancelResetsAndResetButtonClearsAChannel()
    {
        setPicClrTool dlg;
        dlg.setColorMode(0);
        dlg.setRedKeyPoint({QPoint(0, 40), QPoint(255, 200)});
        dlg.setBlueKeyPoint({QPoint(0, 10), QPoint(255, 250)});
        dlg.findChild<QComboBox*>("colorSetCmb")->setCurrentIndex(2);
        // The reset button clears only the channel shown, red here; blue keeps its points.
        dlg.findChild<QPushButton*>("pushButton")->click();
        QCOMPARE(dlg.getRedKeyPoint(), kIdentity);
        QCOMPARE(dlg.getBlueKeyPoint(), (Points{QPoint(0, 10), QPoint(255, 250)}));
        // Cancel rejects the dialog, and blue, set before, returns to the identity as well.
        dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(dlg.getBlueKeyPoint(), kIdentity);
    }
};

QTEST_MAIN(TestToneCurve)
#include "tst_tone_curve.moc"
