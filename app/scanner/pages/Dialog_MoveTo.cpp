#include "Dialog_MoveTo.h"
#include "ui_Dialog_MoveTo.h"

Dialog_MoveTo::Dialog_MoveTo(int count, int current, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_MoveTo)
{
    ui->setupUi(this);
    // Maximum first: with no pages the minimum then lifts the range to 1..1.
    ui->spinBox->setMaximum(count);
    ui->spinBox->setMinimum(1);
    ui->spinBox->setValue(current + 1);
}

Dialog_MoveTo::~Dialog_MoveTo()
{
    delete ui;
}

int Dialog_MoveTo::getMoveToIndex() const
{
    return ui->spinBox->value() - 1;
}
