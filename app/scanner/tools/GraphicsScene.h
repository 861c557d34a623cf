#ifndef GRAPHICSSCENE_H
#define GRAPHICSSCENE_H

// The drawing surface of the image editor: the page is its bottom item, and
// the user draws annotations over it with one of six tools in one colour,
// line width and text size, and takes back the item added last.

#include <QBrush>
#include <QFont>
#include <QGraphicsScene>
#include <QPainterPath>
#include <QPen>
#include <QPointF>

class GraphicsTextEdit;
class QGraphicsItem;

// The point turned about `center` by `angle` radians (clockwise on the screen
// for a positive angle, since y grows downwards); computed in double
// precision, each coordinate rounded to single precision.
QPointF rotate(const QPointF& center, const QPointF& point, float angle);
// The Euclidean distance of two points.
float lineLength(const QPointF& a, const QPointF& b);

class GraphicsScene : public QGraphicsScene
{
public:
    // Tools of setItemFlag.
    enum Tool { None = 0, Rect = 1, Ellipse = 2, Line = 3, Text = 4, Arrow = 5, Pen = 6 };

    explicit GraphicsScene(QObject* parent = nullptr);
    ~GraphicsScene() override;

    // Commits an open text editor (or drops an unfinished shape from the
    // pointer), then selects the tool; values outside 1..6 select none.
    void setItemFlag(int flag);
    int itemFlag() const { return m_itemFlag; }
    // Colour of the pen and of the rectangle fill; also of the text typed
    // next in an open editor.
    void setColor(const QColor& color);
    // Point size of editors opened from now on.
    void setTextSize(int size);
    // Width of shapes drawn from now on (rectangle outlines stay 1 wide).
    void setLineWidth(int width);
    // Takes the item added last out of the scene; the page (the bottom item)
    // stays. An open text editor counts as an item: undoing it discards it.
    void unDo();

    // The outline of an arrow from start to its tip at end: a head 25 long
    // and 30 wide on a shaft that tapers to a point at start.
    QPainterPath createArrowPath(const QPointF& start, const QPointF& end) const;

    // The open text editor, or null.
    GraphicsTextEdit* textEdit() const { return m_textEdit; }
    QGraphicsItem* currentItem() const { return m_currentItem; }
    const QPen& pen() const { return m_pen; }
    const QFont& font() const { return m_font; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void commitText();
    void discardText();
    void openTextEditor(const QPointF& at);

    int m_itemFlag = None;
    QGraphicsItem* m_currentItem = nullptr;
    QPointF m_startPoint;
    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
    GraphicsTextEdit* m_textEdit = nullptr;
};

#endif // GRAPHICSSCENE_H
