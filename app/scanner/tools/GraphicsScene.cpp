/*
 * Draws annotations as scene items under mouse control: a press adds an item of the current tool
 * at the pointer, moves reshape it through m_currentItem, and a release finishes it or, with the
 * text tool, opens a GraphicsTextEdit in a proxy widget. While that editor is open, m_textEdit is
 * set and moves do nothing; a release outside it or a tool change turns it into a plain text item,
 * and an undo drops it. Pen, brush and font are shared state read as items are made.
 */
#include "GraphicsScene.h"

#include "GraphicsTextEdit.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>

#include <cmath>

QPointF rotate(const QPointF& center, const QPointF& point, float angle)
{
    // Computed in double: centre (0,0), point (1,0) and angle π/2 give (0,1), below the centre on
    // the screen.
    const double a = angle;
    const double dx = point.x() - center.x();
    const double dy = point.y() - center.y();
    const double x = center.x() + dx * std::cos(a) - dy * std::sin(a);
    const double y = center.y() + dy * std::cos(a) + dx * std::sin(a);
    return QPointF(static_cast<float>(x), static_cast<float>(y));
}

float lineLength(const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

GraphicsScene::GraphicsScene(QObject* parent)
    : QGraphicsScene(parent), m_pen(QBrush(QColor(255, 0, 0, 255)), 1, Qt::SolidLine),
      m_brush(QColor(255, 255, 255, 255), Qt::SolidPattern)
{
    m_font.setFamily(tr("SongTi"));
    m_font.setWeight(QFont::Normal);
    m_font.setItalic(false);
}

GraphicsScene::~GraphicsScene()
{
    // The editor has no parent widget: deleting it also removes its proxy.
    delete m_textEdit;
    m_textEdit = nullptr;
}

void GraphicsScene::setItemFlag(int flag)
{
    if (m_textEdit)
        commitText();
    else
        m_currentItem = nullptr; // a shape left unfinished stays as drawn
    m_itemFlag = (flag >= Rect && flag <= Pen) ? flag : None;
}

void GraphicsScene::setColor(const QColor& color)
{
    m_pen.setColor(color);
    m_brush.setColor(color);
    if (m_textEdit)
        m_textEdit->setDefeaultColor(color);
}

void GraphicsScene::setTextSize(int size)
{
    m_font.setPointSize(size);
}

void GraphicsScene::setLineWidth(int width)
{
    m_pen.setWidth(width);
}

void GraphicsScene::unDo()
{
    const QList<QGraphicsItem*> all = items(Qt::DescendingOrder);
    // Only top-level items count: a proxy's inner parts go with it.
    QGraphicsItem* top = nullptr;
    int count = 0;
    for (QGraphicsItem* item : all) {
        if (item->parentItem())
            continue;
        if (!top)
            top = item;
        ++count;
    }
    // A single top-level item is the page, which undo never removes; an empty scene returns here
    // too.
    if (count <= 1 || !top)
        return;
    if (m_textEdit && top == m_textEdit->graphicsProxyWidget()) {
        discardText();
        return;
    }
    // Clearing the pointer keeps a drag still in progress from reshaping a deleted item.
    if (top == m_currentItem)
        m_currentItem = nullptr;
    removeItem(top);
    delete top;
}

QPainterPath GraphicsScene::createArrowPath(const QPointF& start, const QPointF& end) const
{
    const float pi = static_cast<float>(M_PI);
    float theta = 0;
    const double dx = end.x() - start.x();
    const double dy = end.y() - start.y();
    // atan alone covers only the right half (−π/2..π/2), so vertical lines and the left half are
    // settled here: start (0,0) and end (−10,−10) give atan(1) = π/4, less π, so −3π/4, pointing
    // up and left.
    if (end.x() == start.x())
        theta = end.y() > start.y() ? pi / 2 : -pi / 2;
    else if (end.x() < start.x() && std::fabs(dy) < 1e-6)
        theta = pi;
    else {
        theta = static_cast<float>(std::atan(dy / dx));
        if (end.x() < start.x() && end.y() < start.y())
            theta -= pi;
        else if (end.x() < start.x() && end.y() > start.y())
            theta += pi;
    }
    const float length = lineLength(start, end);
    // The head is laid out along the positive x axis and then turned by theta about start: for
    // length 100 the barb tips sit at x 75, 15 to either side, the inner corners at x 78, 10 to
    // either side. Arrows shorter than 25 get their heads behind start.
    const QPointF p1 = rotate(start, start + QPointF(length - 25, -15), theta);
    const QPointF p2 = rotate(start, start + QPointF(length - 22, -10), theta);
    const QPointF p3 = rotate(start, start + QPointF(length - 22, 10), theta);
    const QPointF p4 = rotate(start, start + QPointF(length - 25, 15), theta);

    QPainterPath path;
    path.moveTo(end);
    path.lineTo(p1);
    path.lineTo(p2);
    path.lineTo(start);
    path.lineTo(p3);
    path.lineTo(p4);
    path.lineTo(end);
    return path;
}

void GraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The base class is not called: drawn items never take the press.
    const QPointF at = event->scenePos();
    m_startPoint = at;
    switch (m_itemFlag) {
    // Filled with the brush and outlined 1 wide in the same colour, so the line width never
    // changes a rectangle.
    case Rect: {
        QPen outline(QBrush(m_brush.color()), 1, Qt::SolidLine);
        m_currentItem = addRect(QRectF(at, QSizeF(1, 1)), outline, m_brush);
        break;
    }
    case Ellipse:
        m_currentItem = addEllipse(QRectF(at, QSizeF(1, 1)), m_pen, Qt::NoBrush);
        break;
    case Line:
        m_currentItem = addLine(QLineF(at, at), m_pen);
        break;
    case Arrow:
        m_currentItem = addPath(createArrowPath(m_startPoint, at), m_pen, QBrush(m_pen.color(), Qt::SolidPattern));
        break;
    case Pen: {
        QPainterPath path(at);
        path.lineTo(at + QPointF(1, 1));
        m_currentItem = addPath(path, m_pen, Qt::NoBrush);
        break;
    }
    default:
        break;
    }
}

void GraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_currentItem || m_textEdit)
        return;
    const QPointF at = event->scenePos();
    // Points outside the scene rect are skipped, so the shape stays at the last point inside.
    if (!sceneRect().contains(at))
        return;
    // normalized() lets a drag go up or left: start (50,50) to (20,30) gives the rectangle at
    // (20,30), 30 wide and 20 high.
    const QRectF spanned = QRectF(m_startPoint, at).normalized();
    switch (m_itemFlag) {
    case Rect:
        if (auto* item = qgraphicsitem_cast<QGraphicsRectItem*>(m_currentItem))
            item->setRect(spanned);
        break;
    case Ellipse:
        if (auto* item = qgraphicsitem_cast<QGraphicsEllipseItem*>(m_currentItem))
            item->setRect(spanned);
        break;
    case Line:
        if (auto* item = qgraphicsitem_cast<QGraphicsLineItem*>(m_currentItem))
            item->setLine(QLineF(m_startPoint, at));
        break;
    case Arrow:
        if (auto* item = qgraphicsitem_cast<QGraphicsPathItem*>(m_currentItem))
            item->setPath(createArrowPath(m_startPoint, at));
        break;
    case Pen:
        if (auto* item = qgraphicsitem_cast<QGraphicsPathItem*>(m_currentItem)) {
            QPainterPath path = item->path();
            path.lineTo(at);
            item->setPath(path);
        }
        break;
    default:
        break;
    }
}

void GraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        QGraphicsScene::mouseReleaseEvent(event);
        return;
    }
    const QPointF at = event->scenePos();
    if (m_textEdit) {
        if (m_itemFlag != Text)
            return;
        const QGraphicsProxyWidget* proxy = m_textEdit->graphicsProxyWidget();
        // A release inside the editor's own rectangle goes to the editor; one outside turns its
        // text into a fixed item.
        if (proxy && QRectF(proxy->pos(), proxy->size()).contains(at)) {
            QGraphicsScene::mouseReleaseEvent(event);
            return;
        }
        commitText();
        return;
    }
    m_currentItem = nullptr; // the shape in progress is finished
    if (m_itemFlag == Text)
        openTextEditor(at);
}

void GraphicsScene::openTextEditor(const QPointF& at)
{
    // The editor has no parent widget; addWidget wraps it in a proxy that the scene places at the
    // release point.
    auto* edit = new GraphicsTextEdit(nullptr);
    edit->setDefeaultColor(m_pen.color());
    edit->setFont(m_font);
    edit->resize(0, 0); // starts as small as an empty line and grows with the text
    edit->fitToText();
    QGraphicsProxyWidget* proxy = addWidget(edit, Qt::FramelessWindowHint);
    proxy->setPos(at);
    m_currentItem = proxy;
    m_textEdit = edit;
    // Focus goes to the proxy and to the widget inside it, so keys reach the editor at once.
    setFocusItem(proxy);
    edit->setFocus();
}

void GraphicsScene::commitText()
{
    GraphicsTextEdit* edit = m_textEdit;
    const QString text = edit->toPlainText();
    const QFont font = edit->font();
    QPointF pos;
    if (QGraphicsProxyWidget* proxy = edit->graphicsProxyWidget()) {
        // The position is rounded to whole scene units and read before the proxy leaves the scene.
        pos = QPointF(qRound(proxy->pos().x()), qRound(proxy->pos().y()));
        removeItem(proxy);
    }
    // The item gets the plain text, the editor's font and the current pen colour, so colours set
    // on single characters while typing are not kept.
    QGraphicsTextItem* item = addText(text, font);
    item->setPos(pos);
    item->setDefaultTextColor(m_pen.color());
    m_textEdit = nullptr;
    m_currentItem = nullptr;
    delete edit; // deletes its proxy as well
}

void GraphicsScene::discardText()
{
    GraphicsTextEdit* edit = m_textEdit;
    // Both members are cleared before the editor is deleted, so nothing points at it afterwards.
    m_textEdit = nullptr;
    m_currentItem = nullptr;
    delete edit;
}
