// The dialogs of abnormal pages: each new one opens where the ones before it
// stay visible.
#include <QtTest>

#include "ZtImgView.h"
#include "dialog_wrong_img.h"

#include <QImage>
#include <QTemporaryDir>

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
        QTest::newRow("the first as a window manager reports it: by its frame")
            << QList<QPoint>{QPoint(99, 80)} << screen << QPoint(132, 132);
        QTest::newRow("a step away: free") << QList<QPoint>{QPoint(68, 132)} << screen << base;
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

    // The page is shown once it is read; a page that cannot be read leaves
    // the view empty.
    void showsItsPage()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath("jam.png");
        QImage page(120, 80, QImage::Format_RGB32);
        page.fill(Qt::gray);
        QVERIFY(page.save(good));
        QFile broken(dir.filePath("broken.jpg"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a picture") > 0);
        broken.close();

        dialog_wrong_img shown(nullptr, good, 0, 2);
        dialog_wrong_img empty(nullptr, broken.fileName(), 1, 2);
        auto* view = shown.findChild<ZtImgView*>();
        QVERIFY(view);
        QTRY_VERIFY(view->hasImage());
        QCOMPARE(view->imageInfo().width, 120u);
        QTRY_VERIFY(!empty.isPageLoading());
        QVERIFY(!empty.findChild<ZtImgView*>()->hasImage());
    }

    // Two pages of one scan: the second dialog does not hide the first.
    void twoDialogsApart()
    {
        QWidget window;
        window.resize(900, 700);
        window.show();
        auto* first = new dialog_wrong_img(&window, QStringLiteral("/nonexistent/a.jpg"), 0, 2);
        auto* second = new dialog_wrong_img(&window, QStringLiteral("/nonexistent/b.jpg"), 1, 3);
        auto* third = new dialog_wrong_img(&window, QStringLiteral("/nonexistent/c.jpg"), 2, 3);
        first->show();
        const QPoint placed = first->pos();
        second->show();
        QVERIFY(first->isVisible() && second->isVisible());
        QCOMPARE(second->pos() - placed, QPoint(32, 32));
        // A window manager reports the first by its frame, a little off
        // from where it was placed: the third still opens clear of both.
        first->move(placed + QPoint(-1, -20));
        third->show();
        QCOMPARE(third->pos() - placed, QPoint(64, 64));
    }
};

QTEST_MAIN(TestAbnormalDialogs)
#include "tst_abnormal_dialogs.moc"
