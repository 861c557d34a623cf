#ifndef DIALOG_INSERTINDEX_H
#define DIALOG_INSERTINDEX_H

#include <QDialog>

class QButtonGroup;

namespace Ui {
class Dialog_InsertIndex;
}

// Asks where pages scanned by "insert from scanner" go in the page list:
// 0 before the first page, 1 before the current page, 2 after the current
// page, 3 after the last page. The choice is remembered in config.ini
// ("insertScan"/"insertType") when the user confirms.
class Dialog_InsertIndex : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog_InsertIndex(QWidget* parent = nullptr);
    ~Dialog_InsertIndex() override;

    // The chosen position; read it after exec() returned Accepted. A stored
    // value outside 0..3 is kept as it is (the caller appends then).
    int m_insertType = 3;

    // Ok (and an accept() from the prompt seam) stores the choice first.
    void accept() override;

private:
    // Connected to the button group (its name matches no child).
    void on_rbtn_clicked(int id);
    // Stores the choice; run by accept().
    void on_buttonBox_accepted();

    Ui::Dialog_InsertIndex* ui;
    QButtonGroup* m_group;
};

#endif // DIALOG_INSERTINDEX_H
