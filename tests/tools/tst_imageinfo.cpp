// The image information dialog: its rows, and the texts of sizes.
#include "Dialog_ImageInfo.h"
#include "ui_Dialog_ImageInfo.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

// Qt Test runs these private slots in the order declared; each slot named with "_data" supplies
// the rows for the slot of the same name, which fetches the columns by name.
class TestImageInfo : public QObject
{
    Q_OBJECT

private:
    // Flattens a group's children into "column0=column1" strings, so that one QCOMPARE checks both
    // labels and values in order; a group with no children gives an empty list.
    static QStringList rows(QTreeWidgetItem* group)
    {
        QStringList list;
        for (int i = 0; i < group->childCount(); ++i)
            list << group->child(i)->text(0) + "=" + group->child(i)->text(1);
        return list;
    }

private slots:
    void makeList_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("made");
        QTest::newRow("equal") << QStringList{"a", "b"} << QStringList{"1", "2"} << QStringList{"1", "2"};
        // Three keys and one value: the two missing values are filled with "None", so the result
        // is as long as the keys.
        QTest::newRow("too few: None") << QStringList{"a", "b", "c"} << QStringList{"1"}
                                       << QStringList{"1", "None", "None"};
        // The extra values "3" and "4" are dropped: the result still follows the number of keys.
        QTest::newRow("too many: cut") << QStringList{"a", "b"} << QStringList{"1", "2", "3", "4"}
                                       << QStringList{"1", "2"};
        // An empty string is still a value that is present, so it is kept rather than replaced by
        // "None".
        QTest::newRow("empty value stays empty") << QStringList{"a", "b"} << QStringList{"", "2"}
                                                 << QStringList{"", "2"};
        // With no keys, nothing is made, even when values are given.
        QTest::newRow("no keys") << QStringList{} << QStringList{"1"} << QStringList{};
    }

    void makeList()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, values);
        QFETCH(QStringList, made);
        QCOMPARE(Dialog_ImageInfo::makeList(keys, values), made);
    }

    void fileSizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "0.00 B (0)";
        QTest::newRow("1,000 stays bytes") << qint64(1000) << "1000.00 B (1,000)";
        // The switch to KB is strict: 1024 bytes stays "1024.00 B", and only 1025 (1025 / 1024 ≈
        // 1.001) becomes "1.00 KB".
        QTest::newRow("exactly 1,024 stays bytes") << qint64(1024) << "1024.00 B (1,024)";
        QTest::newRow("1,025 is KB") << qint64(1025) << "1.00 KB (1,025)";
        // 1572864 / 1024 / 1024 = 1.5, so this is shown as MB with the exact byte count grouped by
        // commas.
        QTest::newRow("1.5 MB") << qint64(1572864) << "1.50 MB (1,572,864)";
        QTest::newRow("GB") << qint64(5) * 1024 * 1024 * 1024 << "5.00 GB (5,368,709,120)";
        // 3 × 1024⁴ bytes is 3072 GB: GB is the largest unit, so larger sizes keep counting in GB.
        QTest::newRow("past GB stays GB") << qint64(3) * 1024 * 1024 * 1024 * 1024 << "3072.00 GB (3,298,534,883,328)";
    }

    void fileSizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(Dialog_ImageInfo::fileSizeText(bytes), text);
    }

    void printSizeText_data()
    {
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("height");
        QTest::addColumn<uint>("xDpi");
        QTest::addColumn<uint>("yDpi");
        QTest::addColumn<QString>("text");
        // 2480 / 300 ≈ 8.27 inches, × 2.54 = 21.00 cm; 3508 / 300 ≈ 11.69 inches = 29.70 cm.
        QTest::newRow("A4 at 300 dpi") << 2480u << 3508u << 300u << 300u << "21.00 x 29.70 cm, 8.27 x 11.69 inches";
        // A resolution of zero gives zero sizes, not a division failure.
        QTest::newRow("no resolution") << 2480u << 3508u << 0u << 0u << "0.00 x 0.00 cm, 0.00 x 0.00 inches";
        // Width is divided by xDpi and height by yDpi: 200 / 200 = 1 inch, and 200 / 100 = 2
        // inches.
        QTest::newRow("two resolutions") << 200u << 200u << 200u << 100u << "2.54 x 5.08 cm, 1.00 x 2.00 inches";
    }

    void printSizeText()
    {
        QFETCH(uint, width);
        QFETCH(uint, height);
        QFETCH(uint, xDpi);
        QFETCH(uint, yDpi);
        QFETCH(QString, text);
        QCOMPARE(Dialog_ImageInfo::printSizeText(width, height, xDpi, yDpi), text);
    }

    void depth_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("model");
        QTest::newRow("black and white") << 1u << 1 << "Mono";
        QTest::newRow("grey") << 2u << 8 << "Gray";
        QTest::newRow("colour") << 4u << 24 << "Color";
        QTest::newRow("colour with alpha") << 6u << 32 << "Color";
        // An unknown type code falls back to depth 1, which then reads as "Mono".
        QTest::newRow("unknown") << 9u << 1 << "Mono";
    }

    void depth()
    {
        QFETCH(uint, type);
        QFETCH(int, depth);
        QFETCH(QString, model);
        QCOMPARE(Dialog_ImageInfo::depthOf(type), depth);
        // The colour model is derived from the depth found above, so both 24 and 32 must give
        // "Color".
        QCOMPARE(Dialog_ImageInfo::colorModelOf(depth), model);
    }

    void tree()
    {
        // The image keys are empty, so the image value "ignored" is cut and the Image group has no
        // rows; the two missing file values read "None".
        Dialog_ImageInfo d({"File name", "File path", "Format"}, {"scan"}, {}, {"ignored"}, nullptr);
        QTreeWidget* tree = d.findChild<QTreeWidget*>("treeWidget");
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("File"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QString("Image"));
        QCOMPARE(rows(tree->topLevelItem(0)), (QStringList{"File name=scan", "File path=None", "Format=None"}));
        QCOMPARE(tree->topLevelItem(1)->childCount(), 0);
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(d.size(), QSize(600, 400));
        QCOMPARE(d.windowTitle(), QString("Image information"));
    }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("ok") << "ok";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window close") << "close";
    }

    void closing()
    {
        QFETCH(QString, how);
        Dialog_ImageInfo d({"a"}, {"1"}, {"b"}, {"2"}, nullptr);
        d.show();
        // Waits until the window is exposed, so that the clicks and key presses below reach a
        // shown dialog.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QPushButton* ok = d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QCOMPARE(ok->text(), QString("ok"));
        if (how == "ok")
            QTest::mouseClick(ok, Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.close();
        // Each of the three ways (OK, Escape, close) must leave the dialog hidden.
        QVERIFY(!d.isVisible());
    }
};

QTEST_MAIN(TestImageInfo)
#include "tst_imageinfo.moc"
