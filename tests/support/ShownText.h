#ifndef SHOWNTEXT_H
#define SHOWNTEXT_H

// A text (a tool tip, a label) as the user sees it: rich text rendered,
// plain text as it is.

#include <QString>
#include <QTextDocument>

namespace kvtest {

inline QString shownText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

} // namespace kvtest

#endif // SHOWNTEXT_H
