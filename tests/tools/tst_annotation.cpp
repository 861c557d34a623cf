// The annotation scene (arrow outline, the six tools, text editors, undo)
// and the image editor dialog (zoom steps, fitting, exported picture).
#include "Dialog_ImageEditor.h"
#include "GraphicsScene.h"
#include "GraphicsTextEdit.h"
#include "ToolsTestSupport.h"
#include "ui_Dialog_ImageEditor.h"

#include <QColorDialog>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Sent synchronously to the scene. A move carries no button in button() but the held button in
// buttons(); a release names its button but reports no buttons held, as real mouse input does.
void mouse(QGraphicsScene& scene, QEvent::Type type, const QPointF& at, Qt::MouseButton button = Qt::LeftButton)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : button);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : button);
    QCoreApplication::sendEvent(&scene, &event);
}

// Press, then a move only when the points differ, then release. Equal points therefore make a
// plain click with no move event.
void drag(QGraphicsScene& scene, const QPointF& from, const QPointF& to)
{
    mouse(scene, QEvent::GraphicsSceneMousePress, from);
    if (from != to)
        mouse(scene, QEvent::GraphicsSceneMouseMove, to);
    mouse(scene, QEvent::GraphicsSceneMouseRelease, to);
}

// A scene holding a white page of 200 x 100 at the origin.
std::unique_ptr<GraphicsScene> pageScene()
{
    auto scene = std::make_unique<GraphicsScene>();
    QPixmap page(200, 100);
    page.fill(Qt::white);
    // The page pixmap is the scene's only top-level item at first, so topLevelCount starts at 1.
    scene->addPixmap(page);
    return scene;
}

// Walks from the top of the stacking order and returns the first item without a parent, which is
// the most recently added top-level shape at equal z. Returns null for an empty scene.
QGraphicsItem* topItem(QGraphicsScene& scene)
{
    const QList<QGraphicsItem*> items = scene.items(Qt::DescendingOrder);
    for (QGraphicsItem* item : items)
        if (!item->parentItem())
            return item;
    return nullptr;
}

// Counts parentless items only, so a shape's children never add to the total.
int topLevelCount(QGraphicsScene& scene)
{
    int n = 0;
    for (QGraphicsItem* item : scene.items())
        n += item->parentItem() ? 0 : 1;
    return n;
}

} // namespace

// Tests the drawing scene's arrow geometry, six tools, text editor and undo. It also covers the
// image editor dialog's zoom steps, fitting, tool buttons, colour choice and exported picture.
class TestAnnotation : public QObject
{
    Q_OBJECT

private slots:
    // Barbs lie 25 back from the tip along the shaft and 15 to either side. For example, (0,0) to
    // (-30,-40) has length 50 and direction (-0.6,-0.8), so the base is (-15,-20) and the normal
    // (0.8,-0.6). The barbs are then (-15,-20) minus and plus 15 times the normal: (-27,-11) and
    // (-3,-29). A click points straight up.
    void arrowOutline_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QPointF>("barb1");
        QTest::addColumn<QPointF>("barb2");
        QTest::newRow("to the right") << QPointF(0, 0) << QPointF(100, 0) << QPointF(75, -15) << QPointF(75, 15);
        QTest::newRow("click: points up, barbs 25 below")
            << QPointF(10, 10) << QPointF(10, 10) << QPointF(-5, 35) << QPointF(25, 35);
        QTest::newRow("right to left on one level")
            << QPointF(100, 50) << QPointF(0, 50) << QPointF(25, 65) << QPointF(25, 35);
        QTest::newRow("straight down") << QPointF(0, 0) << QPointF(0, 100) << QPointF(15, 75) << QPointF(-15, 75);
        QTest::newRow("straight up") << QPointF(0, 100) << QPointF(0, 0) << QPointF(-15, 25) << QPointF(15, 25);
        QTest::newRow("up and left") << QPointF(0, 0) << QPointF(-30, -40) << QPointF(-27, -11) << QPointF(-3, -29);
        QTest::newRow("down and left") << QPointF(0, 0) << QPointF(-30, 40) << QPointF(-3, 29) << QPointF(-27, 11);
        QTest::newRow("shorter than the head: barbs behind the start")
            << QPointF(0, 0) << QPointF(10, 0) << QPointF(-15, -15) << QPointF(-15, 15);
    }
    void arrowOutline()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(QPointF, barb1);
        QFETCH(QPointF, barb2);
        GraphicsScene scene;
        const QPainterPath path = scene.createArrowPath(start, end);
        // Seven elements in order: tip, first barb, first inner corner, start, second inner
        // corner, second barb, tip again.
        QCOMPARE(path.elementCount(), 7);
        const auto at = [&](int i) { return QPointF(path.elementAt(i).x, path.elementAt(i).y); };
        const auto near = [](const QPointF& a, const QPointF& b) {
            return std::fabs(a.x() - b.x()) < 1e-3 && std::fabs(a.y() - b.y()) < 1e-3;
        };
        QVERIFY(near(at(0), end));
        QVERIFY(near(at(6), end)); // closed at the tip
        QVERIFY(near(at(3), start));
        QVERIFY2(near(at(1), barb1), qPrintable(QString("barb %1,%2").arg(at(1).x()).arg(at(1).y())));
        QVERIFY2(near(at(5), barb2), qPrintable(QString("barb %1,%2").arg(at(5).x()).arg(at(5).y())));
        // The inner corners lie 3 further on and 5 nearer the shaft.
        const QPointF dir = end == start ? QPointF(0, -1) : (end - start) / lineLength(start, end);
        // The direction turned a quarter: for a shaft to the right, (1,0) gives (0,1), downward on
        // screen. The first barb at (75,-15) then has its inner corner at (78,-10).
        const QPointF normal(-dir.y(), dir.x());
        QVERIFY(near(at(2), barb1 + 3 * dir + 5 * normal));
        QVERIFY(near(at(4), barb2 + 3 * dir - 5 * normal));
    }

    // A 3-4-5 triangle gives length 5. Turning (20,10) by a quarter about (10,10), the first
    // argument, gives (10,20).
    void rotateAndLength()
    {
        QCOMPARE(lineLength(QPointF(1, 1), QPointF(4, 5)), 5.0f);
        const QPointF p = rotate(QPointF(10, 10), QPointF(20, 10), float(M_PI / 2));
        QVERIFY(std::fabs(p.x() - 10) < 1e-5 && std::fabs(p.y() - 20) < 1e-5); // clockwise on screen
    }

    // Rectangles and ellipses are normalised, so dragging from (40,30) to (10,10) gives x 10, y
    // 10, 30 wide and 20 high. A click makes a 1 by 1 shape. A move to (500,500), outside the 200
    // by 100 page, leaves the line at zero length.
    void tools_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRectF>("shape"); // rectangle / line ends / path bounds
        QTest::newRow("rectangle") << int(GraphicsScene::Rect) << QPointF(40, 30) << QPointF(10, 10)
                                   << QRectF(10, 10, 30, 20);
        QTest::newRow("rectangle click: 1 x 1") << int(GraphicsScene::Rect) << QPointF(5, 6) << QPointF(5, 6)
                                                << QRectF(5, 6, 1, 1);
        QTest::newRow("ellipse") << int(GraphicsScene::Ellipse) << QPointF(10, 30) << QPointF(40, 10)
                                 << QRectF(10, 10, 30, 20);
        QTest::newRow("line") << int(GraphicsScene::Line) << QPointF(10, 10) << QPointF(40, 30)
                              << QRectF(QPointF(10, 10), QPointF(40, 30));
        QTest::newRow("pen click: one diagonal unit") << int(GraphicsScene::Pen) << QPointF(7, 7) << QPointF(7, 7)
                                                      << QRectF(7, 7, 1, 1);
        QTest::newRow("pen stroke") << int(GraphicsScene::Pen) << QPointF(7, 7) << QPointF(50, 20)
                                    << QRectF(7, 7, 43, 13);
        QTest::newRow("move outside the scene keeps the shape")
            << int(GraphicsScene::Line) << QPointF(10, 10) << QPointF(500, 500) << QRectF(10, 10, 0, 0);
        QTest::newRow("no tool draws nothing") << int(GraphicsScene::None) << QPointF(10, 10) << QPointF(40, 30)
                                               << QRectF();
    }
    void tools()
    {
        QFETCH(int, tool);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QRectF, shape);
        auto scene = pageScene();
        // Width 5 is set before drawing. The ellipse uses it, while rectangles keep a 1-pixel
        // outline.
        scene->setLineWidth(5);
        scene->setItemFlag(tool);
        drag(*scene, from, to);
        // Release ends the drawing, so no item is left in progress.
        QVERIFY(!scene->currentItem());
        if (tool == GraphicsScene::None) {
            QCOMPARE(topLevelCount(*scene), 1);
            return;
        }
        // The page plus exactly one new shape.
        QCOMPARE(topLevelCount(*scene), 2);
        QGraphicsItem* item = topItem(*scene);
        if (auto* rect = qgraphicsitem_cast<QGraphicsRectItem*>(item)) {
            QCOMPARE(rect->rect(), shape);
            QCOMPARE(rect->pen().width(), 1); // rectangle outlines stay thin
            QCOMPARE(rect->brush().color(), QColor(Qt::white)); // filled white until a colour is chosen
        } else if (auto* ellipse = qgraphicsitem_cast<QGraphicsEllipseItem*>(item)) {
            QCOMPARE(ellipse->rect(), shape);
            QCOMPARE(ellipse->pen().width(), 5);
            QCOMPARE(ellipse->pen().color(), QColor(Qt::red));
            QCOMPARE(ellipse->brush().style(), Qt::NoBrush);
        } else if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item)) {
            QCOMPARE(line->line().p1(), shape.topLeft());
            QCOMPARE(line->line().p2(), shape.bottomRight());
        } else if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(item)) {
            QCOMPARE(path->path().boundingRect(), shape);
            QCOMPARE(path->brush().style(), Qt::NoBrush);
        } else {
            QFAIL("unexpected item");
        }
    }

    // Blue set before drawing fills the arrow, and its outline equals createArrowPath for the same
    // two points.
    void arrowToolFillsWithPenColour()
    {
        auto scene = pageScene();
        scene->setColor(Qt::blue);
        scene->setItemFlag(GraphicsScene::Arrow);
        drag(*scene, QPointF(10, 50), QPointF(100, 50));
        auto* arrow = qgraphicsitem_cast<QGraphicsPathItem*>(topItem(*scene));
        QVERIFY(arrow);
        QCOMPARE(arrow->path(), scene->createArrowPath(QPointF(10, 50), QPointF(100, 50)));
        QCOMPARE(arrow->brush().color(), QColor(Qt::blue));
    }

    // Width and colour are applied only to shapes drawn later. The line keeps the width of 1 and
    // red colour it was drawn with.
    void laterSettingsLeaveDrawnShapes()
    {
        auto scene = pageScene();
        scene->setItemFlag(GraphicsScene::Line);
        drag(*scene, QPointF(1, 1), QPointF(50, 50));
        auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(topItem(*scene));
        scene->setLineWidth(8);
        scene->setColor(Qt::green);
        QCOMPARE(line->pen().width(), 1);
        QCOMPARE(line->pen().color(), QColor(Qt::red));
    }

    // Undo removes the most recent shape first. The page is never removed, even when undo is
    // called more times than there are shapes.
    void undo()
    {
        auto scene = pageScene();
        scene->unDo(); // only the page: it stays
        QCOMPARE(topLevelCount(*scene), 1);
        scene->setItemFlag(GraphicsScene::Rect);
        drag(*scene, QPointF(1, 1), QPointF(20, 20));
        scene->setItemFlag(GraphicsScene::Line);
        drag(*scene, QPointF(1, 1), QPointF(20, 20));
        scene->unDo();
        QVERIFY(qgraphicsitem_cast<QGraphicsRectItem*>(topItem(*scene)));
        scene->unDo();
        scene->unDo();
        QCOMPARE(topLevelCount(*scene), 1);
        QVERIFY(qgraphicsitem_cast<QGraphicsPixmapItem*>(topItem(*scene)));
    }

    // The editor opens with the text size set at that moment. Later size changes leave it alone,
    // but the colour chosen while it is open is used when it is committed. The position
    // (20.4,30.6) is rounded to (20,31).
    void textEditorCommit()
    {
        auto scene = pageScene();
        scene->setTextSize(48);
        scene->setItemFlag(GraphicsScene::Text);
        drag(*scene, QPointF(20.4, 30.6), QPointF(20.4, 30.6));
        GraphicsTextEdit* edit = scene->textEdit();
        QVERIFY(edit);
        QCOMPARE(edit->font().pointSize(), 48);
        QTest::keyClicks(edit, "Hello");
        scene->setTextSize(10); // not the open editor's
        scene->setColor(Qt::blue);
        QCOMPARE(edit->font().pointSize(), 48);
        drag(*scene, QPointF(20.4, 30.6) + QPointF(5, 5), QPointF(20.4, 30.6) + QPointF(5, 5)); // inside: stays
        QCOMPARE(scene->textEdit(), edit);
        drag(*scene, QPointF(5, 5), QPointF(5, 5)); // outside: committed, no new editor
        QVERIFY(!scene->textEdit());
        auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(topItem(*scene));
        QVERIFY(text);
        QCOMPARE(text->toPlainText(), QString("Hello"));
        QCOMPARE(text->pos(), QPointF(20, 31));
        QCOMPARE(text->font().pointSize(), 48);
        QCOMPARE(text->defaultTextColor(), QColor(Qt::blue)); // the colour chosen last
        QCOMPARE(topLevelCount(*scene), 2);
        // A tool change commits an open editor too.
        drag(*scene, QPointF(50, 50), QPointF(50, 50));
        QVERIFY(scene->textEdit());
        scene->setItemFlag(GraphicsScene::None);
        QVERIFY(!scene->textEdit());
        QCOMPARE(topLevelCount(*scene), 3);
    }

    // Width is the text's advance plus 20 and never shrinks. Height follows the line count: three
    // lines give three line spacings plus 40.
    void textEditorGrows()
    {
        GraphicsTextEdit edit;
        edit.resize(30, 30);
        edit.setPlainText("a rather long line of text");
        const QFontMetrics metrics(edit.font());
        QCOMPARE(edit.width(), metrics.horizontalAdvance("a rather long line of text") + 20);
        const int width = edit.width();
        edit.setPlainText("x\ny\nz");
        QCOMPARE(edit.width(), width); // never shrinks
        QCOMPARE(edit.height(), edit.document()->lineCount() * metrics.lineSpacing() + 40);
    }

    // Undo with an open editor deletes the editor along with its uncommitted text. Switching tools
    // afterwards commits nothing, and the next text click opens an empty editor.
    void undoWithOpenEditorLeavesNoDanglingEditor()
    {
        auto scene = pageScene();
        scene->setItemFlag(GraphicsScene::Text);
        drag(*scene, QPointF(10, 10), QPointF(10, 10));
        QPointer<GraphicsTextEdit> edit = scene->textEdit();
        QVERIFY(edit);
        QTest::keyClicks(edit, "gone");
        scene->unDo();
        QVERIFY(!scene->textEdit());
        QVERIFY(!scene->currentItem());
        QVERIFY(edit.isNull()); // freed, not left behind
        QCOMPARE(topLevelCount(*scene), 1);
        scene->setItemFlag(GraphicsScene::None); // nothing left to commit
        QCOMPARE(topLevelCount(*scene), 1);
        drag(*scene, QPointF(10, 10), QPointF(10, 10)); // the next click opens a fresh editor
        scene->setItemFlag(GraphicsScene::Text);
        drag(*scene, QPointF(10, 10), QPointF(10, 10));
        QVERIFY(scene->textEdit());
        QVERIFY(scene->textEdit()->toPlainText().isEmpty());
    }

    // Returns the index of the first step strictly above the fit, but never beyond the last index.
    // The rows imply 15 steps, from 0.1 at index 0 to 6.0 at index 14, with 1.0 at index 7.
    void scaleIndexAbove_data()
    {
        QTest::addColumn<float>("fit");
        QTest::addColumn<int>("index");
        QTest::newRow("between steps") << 0.35f << 3;
        QTest::newRow("exactly on a step: the step above") << 1.0f << 8;
        QTest::newRow("below the first step") << 0.05f << 0;
        QTest::newRow("on the first step") << 0.1f << 1;
        QTest::newRow("on the last step") << 6.0f << 14;
        QTest::newRow("above the last step") << 9.0f << 14;
    }
    void scaleIndexAbove()
    {
        QFETCH(float, fit);
        QFETCH(int, index);
        QCOMPARE(Dialog_ImageEditor::scaleIndexAbove(fit), index);
    }

    // Scale -1 stands for the fit scale itself, and -2 for the step just above the fit index.
    // Clicks on disabled buttons are skipped, so surplus clicks do nothing. A 2 by 2 page fits
    // above 6.0, so its index is already 14 and zoom in is disabled.
    void editorZoom_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QString>("clicks"); // i = in, o = out, f = fit, 1 = 1:1
        QTest::addColumn<float>("scale");
        QTest::addColumn<bool>("inEnabled");
        QTest::addColumn<bool>("outEnabled");
        QTest::newRow("fit then out to the first step") << QSize(4000, 6000) << "ooooooooooooooo" << 0.1f << true << false;
        QTest::newRow("tiny page: above the last step") << QSize(2, 2) << "" << -1.0f << false << true;
        QTest::newRow("tiny page, out: the last step") << QSize(2, 2) << "o" << 6.0f << false << true;
        QTest::newRow("in to the last step") << QSize(4000, 6000) << "iiiiiiiiiiiiiii" << 6.0f << false << true;
        QTest::newRow("1:1 keeps the position") << QSize(4000, 6000) << "1i" << -2.0f << true << true;
    }
    void editorZoom()
    {
        QFETCH(QSize, page);
        QFETCH(QString, clicks);
        QFETCH(float, scale);
        QFETCH(bool, inEnabled);
        QFETCH(bool, outEnabled);
        Dialog_ImageEditor dialog;
        dialog.resize(900, 700);
        dialog.show();
        QImage picture(page, QImage::Format_RGB888);
        picture.fill(Qt::white);
        dialog.setImage(picture);
        auto* view = dialog.findChild<QGraphicsView*>("graphicsView");
        // The fit scale is the smaller of the two axis ratios, each taken as view size minus 5
        // over page size.
        const float fit = qMin(float(view->width() - 5) / page.width(), float(view->height() - 5) / page.height());
        QCOMPARE(float(view->transform().m11()), fit);
        const int fitIndex = Dialog_ImageEditor::scaleIndexAbove(fit);
        QCOMPARE(dialog.scaleIndex(), fitIndex);
        for (QChar c : clicks) {
            const char* name = c == 'i' ? "btn_zoomIn" : c == 'o' ? "btn_zoomOut" : c == 'f' ? "btn_fit" : "btn_zoom";
            auto* button = dialog.findChild<QPushButton*>(name);
            if (button->isEnabled())
                button->click();
        }
        if (scale == -1.0f)
            scale = fit;
        else if (scale == -2.0f) // one step above the fit position
            scale = Dialog_ImageEditor::m_scaled[fitIndex + 1];
        QCOMPARE(float(view->transform().m11()), scale);
        // Zooming always scales both axes equally.
        QCOMPARE(view->transform().m22(), view->transform().m11());
        QCOMPARE(dialog.findChild<QPushButton*>("btn_zoomIn")->isEnabled(), inEnabled);
        QCOMPARE(dialog.findChild<QPushButton*>("btn_zoomOut")->isEnabled(), outEnabled);
        // The dialog is in fit mode exactly when no zoom button was clicked.
        QCOMPARE(dialog.fitMode(), clicks.isEmpty());
    }

    // Refitting happens through event processing, hence the retrying check. Once zoom in has been
    // clicked, fit mode ends, and a later resize leaves the scale alone.
    void editorRefitsOnResizeOnlyInFitMode()
    {
        Dialog_ImageEditor dialog;
        dialog.resize(900, 700);
        dialog.show();
        QImage picture(1000, 1000, QImage::Format_RGB888);
        picture.fill(Qt::white);
        dialog.setImage(picture);
        auto* view = dialog.findChild<QGraphicsView*>("graphicsView");
        const qreal before = view->transform().m11();
        dialog.resize(600, 500);
        QTRY_VERIFY(view->transform().m11() < before);
        dialog.findChild<QPushButton*>("btn_zoomIn")->click();
        const qreal zoomed = view->transform().m11();
        dialog.resize(900, 700);
        QTest::qWait(0);
        QCOMPARE(view->transform().m11(), zoomed);
    }

    // Before any page is set the export is null. Afterwards the export has the page's size and
    // resolution whatever the view zoom, is RGB888, shows transparent areas as white, and cuts
    // away anything drawn past the page's edge.
    void exportedPicture()
    {
        Dialog_ImageEditor dialog;
        QCOMPARE(dialog.exportImage().isNull(), true); // no page yet
        // A half-transparent page of 120 x 80 at 300 x 200 dpi.
        QImage picture(120, 80, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        for (int y = 0; y < 80; ++y)
            for (int x = 60; x < 120; ++x)
                picture.setPixel(x, y, qRgb(0, 0, 0));
        picture.setDotsPerMeterX(11811);
        picture.setDotsPerMeterY(7874);
        dialog.setImage(picture);
        dialog.findChild<QGraphicsView*>("graphicsView")->scale(3, 3); // the zoom does not matter
        GraphicsScene* scene = dialog.scene();
        scene->setColor(Qt::blue);
        scene->setItemFlag(GraphicsScene::Rect);
        drag(*scene, QPointF(100, 60), QPointF(110, 70));
        scene->addRect(QRectF(110, 70, 200, 200), QPen(Qt::blue), QBrush(Qt::blue)); // reaches beyond the page
        const QImage out = dialog.exportImage();
        QCOMPARE(out.size(), QSize(120, 80));
        QCOMPARE(out.format(), QImage::Format_RGB888);
        QCOMPARE(out.dotsPerMeterX(), 11811);
        QCOMPARE(out.dotsPerMeterY(), 7874);
        QCOMPARE(out.pixelColor(10, 10), QColor(Qt::white)); // transparent page: white, never garbage
        QCOMPARE(out.pixelColor(70, 10), QColor(Qt::black));
        QCOMPARE(out.pixelColor(110, 70), QColor(Qt::blue));
        QCOMPARE(out.pixelColor(119, 79), QColor(Qt::blue)); // cut at the page's edge
    }

    // Tool buttons are exclusive, and clicking the checked one again clears the tool. Text size 72
    // reaches the scene's font, and line-width index 3 gives width 8. A rejected colour dialog
    // changes nothing; an accepted one sets the button's background and border and the scene's
    // pen.
    void toolButtonsAndColour()
    {
        Dialog_ImageEditor dialog;
        QImage picture(50, 50, QImage::Format_RGB888);
        picture.fill(Qt::white);
        dialog.setImage(picture);
        auto* rect = dialog.findChild<QPushButton*>("btn_rect");
        auto* line = dialog.findChild<QPushButton*>("btn_line");
        rect->click();
        QCOMPARE(dialog.scene()->itemFlag(), int(GraphicsScene::Rect));
        line->click();
        QCOMPARE(dialog.scene()->itemFlag(), int(GraphicsScene::Line));
        QVERIFY(!rect->isChecked());
        line->click(); // the checked tool again: no tool
        QCOMPARE(dialog.scene()->itemFlag(), int(GraphicsScene::None));

        auto* combo = dialog.findChild<QComboBox*>("comboBox_textSize");
        combo->setCurrentText("72");
        QCOMPARE(dialog.scene()->font().pointSize(), 72);
        dialog.findChild<QComboBox*>("comboBox_lineWidth")->setCurrentIndex(3);
        QCOMPARE(dialog.scene()->pen().width(), 8);

        // Its onDialog hook answers the colour dialog in place of a user for the rest of this
        // test.
        ttest::Sandbox box;
        auto* color = dialog.findChild<QPushButton*>("btn_color");
        const QString redSheet = color->styleSheet();
        box.onDialog = [](QDialog* d, ZtPrompt::Answer& a) {
            static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0x12, 0x34, 0x56));
            a.dialogResult = QDialog::Rejected;
        };
        color->click();
        QCOMPARE(color->styleSheet(), redSheet);
        QCOMPARE(dialog.scene()->pen().color(), QColor(Qt::red));
        box.onDialog = [](QDialog* d, ZtPrompt::Answer& a) {
            static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0x12, 0x34, 0x56));
            a.dialogResult = QDialog::Accepted;
        };
        color->click();
        QCOMPARE(color->styleSheet(), QString("QPushButton{background-color:#123456;border:1px solid #123456}"));
        QCOMPARE(dialog.scene()->pen().color(), QColor(0x12, 0x34, 0x56));
    }

    // OK commits the open editor before accepting, so the typed text is painted into the exported
    // picture. It is found by scanning the top-left 120 by 60 area for any non-white pixel.
    void okCommitsOpenText()
    {
        Dialog_ImageEditor dialog;
        QImage picture(200, 100, QImage::Format_RGB888);
        picture.fill(Qt::white);
        dialog.setImage(picture);
        dialog.findChild<QPushButton*>("btn_text")->click();
        drag(*dialog.scene(), QPointF(5, 5), QPointF(5, 5));
        QTest::keyClicks(dialog.scene()->textEdit(), "WWWW");
        dialog.findChild<QPushButton*>("btn_ok")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.scene()->textEdit());
        const QImage out = dialog.exportImage();
        bool inked = false;
        for (int y = 0; y < 60 && !inked; ++y)
            for (int x = 0; x < 120 && !inked; ++x)
                inked = out.pixelColor(x, y) != QColor(Qt::white);
        QVERIFY(inked); // the text is part of the picture
    }
};

// Creates the application, runs every slot of TestAnnotation and returns its status.
QTEST_MAIN(TestAnnotation)
#include "tst_annotation.moc"
