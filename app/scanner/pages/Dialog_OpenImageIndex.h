#ifndef DIALOG_OPENIMAGEINDEX_H
#define DIALOG_OPENIMAGEINDEX_H

#include <QDialog>

namespace Ui {
class Dialog_OpenImageIndex;
}

// Asks for the 1-based number of the page to make current.
class Dialog_OpenImageIndex : public QDialog
{
    Q_OBJECT

public:
    // count: pages in the list (at least 1: the window opens it only then);
    // current: 0-based index of the current page (0 when there is none).
    Dialog_OpenImageIndex(int count, int current, QWidget* parent = nullptr);
    ~Dialog_OpenImageIndex() override;

    // The chosen page as a 0-based index.
    int getIndex() const;

private slots:
    void on_spinBox_valueChanged(int);

private:
    Ui::Dialog_OpenImageIndex* ui;
};

#endif // DIALOG_OPENIMAGEINDEX_H
