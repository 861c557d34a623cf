#ifndef GRAPHICSTEXTEDIT_H
#define GRAPHICSTEXTEDIT_H

// The transparent text editor the annotation scene places over the page while
// the user types; it grows with its text and never shrinks.

#include <QColor>
#include <QTextEdit>

class GraphicsTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit GraphicsTextEdit(QWidget* parent = nullptr);

    // The colour of the text typed next, and the colour an emptied editor
    // returns to.
    void setDefeaultColor(const QColor& color);
    // Widens the editor to its widest line plus 20 and heightens it to its
    // lines plus 40, whichever it needs; it never shrinks.
    void fitToText();

private slots:
    void on_textChanged();

private:
    QColor m_defaultColor;
};

#endif // GRAPHICSTEXTEDIT_H
