// The dialogs of abnormal pages: each new one opens where the ones before it
// stay visible.
#include <QtTest>

#include "dialog_wrong_img.h"

class TestAbnormalDialogs : public QObject
{
    Q_OBJECT

private slots:
    void cascade_data()
    {
        QTest::addColumn<QList<QPoint>>("taken");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("expect");

        const QPoint base(100, 100);
        const QRect screen(0, 0, 1000, 800);
        QTest::newRow("the first: where Qt puts it") << QList<QPoint>{} << screen << base;
        QTest::newRow("the second: one step down and right") << QList<QPoint>{base} << screen << QPoint(132, 132);
        QTest::newRow("the third") << QList<QPoint>{base, QPoint(132, 132)} << screen << QPoint(164, 164);
        QTest::newRow("the first closed: its place is free again")
            << QList<QPoint>{QPoint(132, 132)} << screen << base;
        QTest::newRow("no screen known") << QList<QPoint>{base} << QRect() << QPoint(132, 132);
        QTest::newRow("at the screen's edge: kept on the screen")
            << QList<QPoint>{base, QPoint(132, 132)} << QRect(0, 0, 440, 340) << QPoint(140, 140);
    }

    void cascade()
    {
        QFETCH(QList<QPoint>, taken);
        QFETCH(QRect, area);
        QFETCH(QPoint, expect);
        QCOMPARE(dialog_wrong_img::cascadePosition(QPoint(100, 100), taken, QSize(300, 200), area), expect);
    }

    // Two pages of one scan: the second dialog does not hide the first.
    void twoDialogsApart()
    {
        QWidget window;
        window.resize(900, 700);
        window.show();
        auto* first = new dialog_wrong_img(&window, QStringLiteral("/nonexistent/a.jpg"), 0, 2);
        auto* second = new dialog_wrong_img(&window, QStringLiteral("/nonexistent/b.jpg"), 1, 3);
        first->show();
        second->show();
        QVERIFY(first->isVisible() && second->isVisible());
        QVERIFY(first->pos() != second->pos());
        QCOMPARE(second->pos() - first->pos(), QPoint(32, 32));
    }
};

QTEST_MAIN(TestAbnormalDialogs)
#include "tst_abnormal_dialogs.moc"
