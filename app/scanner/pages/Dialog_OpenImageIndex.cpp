/*
 * Offers a spin box bounded to 1..count, opened on the current page, and turns the chosen number
 * back into a 0-based index.
 */
#include "Dialog_OpenImageIndex.h"
#include "ui_Dialog_OpenImageIndex.h"

#include <QPushButton>

Dialog_OpenImageIndex::Dialog_OpenImageIndex(int count, int current, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_OpenImageIndex)
{
    ui->setupUi(this);
    ui->spinBox->setMinimum(1);
    ui->spinBox->setMaximum(count);
    // Shown 1-based: current 2 shows 3, and getIndex() returns 2 unless it is changed.
    ui->spinBox->setValue(current + 1);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("ok"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("cancel"));
}

Dialog_OpenImageIndex::~Dialog_OpenImageIndex()
{
    delete ui;
}

int Dialog_OpenImageIndex::getIndex() const
{
    return ui->spinBox->value() - 1;
}

void Dialog_OpenImageIndex::on_spinBox_valueChanged(int)
{
}
