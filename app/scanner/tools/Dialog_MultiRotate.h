#ifndef DIALOG_MULTIROTATE_H
#define DIALOG_MULTIROTATE_H

// Asks for the turn (a quarter turn left, a half turn, a quarter turn right)
// and the pages (current, selected, odd, even, all) of a batch rotation.

#include <QDialog>

namespace Ui {
class Dialog_MultiRotate;
}
class QButtonGroup;

class Dialog_MultiRotate : public QDialog
{
    Q_OBJECT

public:
    enum Rotation { RotateLeft = 0, Rotate180 = 1, RotateRight = 2 };
    enum Pages { CurrentPage = 0, SelectedPages = 1, OddPages = 2, EvenPages = 3, AllPages = 4 };

    explicit Dialog_MultiRotate(QWidget* parent = nullptr);
    ~Dialog_MultiRotate() override;

    // The ids of the last clicked buttons of the two groups.
    int m_rotationType = RotateLeft;
    int m_pageType = CurrentPage;

    // The list positions a page choice covers in a list of `count` pages with
    // the given current position (-1: none) and selected positions.
    static QList<int> chosenPositions(int pageType, int count, int current, const QList<int>& selected);

private:
    // Connected to the groups by the constructor (not by name).
    void on_rotation_rbtn_clicked(int id);
    void on_page_rbtn_clicked(int id);

    friend class TestBatchRotate;
    Ui::Dialog_MultiRotate* ui;
    QButtonGroup* m_rotationGroup;
    QButtonGroup* m_pageGroup;
};

#endif // DIALOG_MULTIROTATE_H
