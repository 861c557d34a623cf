#ifndef ZTLINEEDIT_H
#define ZTLINEEDIT_H

#include <QLineEdit>

// The page box of the tool bar: shows "page/count"; on focus it keeps only
// the page number, selected, so that typing replaces it.
class ZtLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit ZtLineEdit(QWidget* parent);

protected:
    void focusInEvent(QFocusEvent* event) override;
};

#endif // ZTLINEEDIT_H
