#ifndef DIALOG_MOVETO_H
#define DIALOG_MOVETO_H

#include <QDialog>

namespace Ui {
class Dialog_MoveTo;
}

// Asks for the 1-based position to which the selected pages move.
class Dialog_MoveTo : public QDialog
{
    Q_OBJECT

public:
    // count: pages in the list; current: 0-based index of the current page
    // (0 when there is none). The box offers 1..count (1..1 for an empty list).
    Dialog_MoveTo(int count, int current, QWidget* parent = nullptr);
    ~Dialog_MoveTo() override;

    // The chosen position as a 0-based index.
    int getMoveToIndex() const;

private:
    Ui::Dialog_MoveTo* ui;
};

#endif // DIALOG_MOVETO_H
