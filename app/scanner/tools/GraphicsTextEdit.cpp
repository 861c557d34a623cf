/*
 * Keeps a transparent editor with no scroll bars just large enough for its text: every text change
 * calls fitToText, which grows the widget from the font's metrics.
 */
#include "GraphicsTextEdit.h"

#include <QFontMetrics>
#include <QTextDocument>

GraphicsTextEdit::GraphicsTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setStyleSheet(QStringLiteral("QTextEdit{background-color: transparent; border: 3px solid red;}"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setWindowFlags(Qt::FramelessWindowHint);
    connect(this, &QTextEdit::textChanged, this, &GraphicsTextEdit::on_textChanged);
}

void GraphicsTextEdit::setDefeaultColor(const QColor& color)
{
    m_defaultColor = color;
    setTextColor(color);
}

void GraphicsTextEdit::on_textChanged()
{
    fitToText();
    if (toPlainText().isEmpty())
        setTextColor(m_defaultColor);
}

void GraphicsTextEdit::fitToText()
{
    const QFontMetrics metrics(font());
    const QString text = toPlainText();
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const int high = document()->lineCount() * metrics.lineSpacing();

    int w = width();
    int h = height();
    if (widest + 19 >= w)
        w = widest + 20;
    if (high + 39 >= h)
        h = high + 40;
    if (w != width() || h != height())
        resize(w, h);
}
