/*
 * On focus, cuts "page/count" down to its page number and selects it.
 */
#include "ZtLineEdit.h"

ZtLineEdit::ZtLineEdit(QWidget* parent) : QLineEdit(parent)
{
}

void ZtLineEdit::focusInEvent(QFocusEvent* event)
{
    const QString current = text();
    const int slash = current.indexOf(QLatin1Char('/'));
    // "3/12" becomes "3"; text without a slash is kept whole.
    if (slash >= 0)
        setText(current.left(slash));
    selectAll();
    QLineEdit::focusInEvent(event);
}
