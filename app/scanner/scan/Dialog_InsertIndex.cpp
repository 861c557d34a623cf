/*
 * Asks where inserted scan pages go, keeping the choice in m_insertType: the button group's ids
 * feed it on each click, and accept() writes it to config before the dialog closes.
 */
#include "Dialog_InsertIndex.h"
#include "ui_Dialog_InsertIndex.h"

#include "ZtCfgFile.h"

#include <QButtonGroup>
#include <QPushButton>

Dialog_InsertIndex::Dialog_InsertIndex(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_InsertIndex)
    , m_group(new QButtonGroup)
{
    ui->setupUi(this);
    // The ids 0..3 are the stored position values, so idClicked hands on_rbtn_clicked the value to
    // keep as it is.
    m_group->addButton(ui->rbtn_first, 0);
    m_group->addButton(ui->rbtn_beforeCurr, 1);
    m_group->addButton(ui->rbtn_afterCurr, 2);
    m_group->addButton(ui->rbtn_last, 3);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("ok"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("cancel"));
    connect(m_group, &QButtonGroup::idClicked, this, &Dialog_InsertIndex::on_rbtn_clicked);

    m_insertType = getCfgValue("insertScan", "insertType", 3);
    switch (m_insertType) {
    case 0: ui->rbtn_first->setChecked(true); break;
    case 1: ui->rbtn_beforeCurr->setChecked(true); break;
    case 2: ui->rbtn_afterCurr->setChecked(true); break;
    // A stored value outside 0..3 checks "last" yet stays in m_insertType until a button is
    // clicked.
    default: ui->rbtn_last->setChecked(true); break;
    }
}

Dialog_InsertIndex::~Dialog_InsertIndex()
{
    // The group was made without a parent, so nothing else deletes it.
    delete m_group;
    delete ui;
}

void Dialog_InsertIndex::on_rbtn_clicked(int id)
{
    m_insertType = id;
}

void Dialog_InsertIndex::accept()
{
    on_buttonBox_accepted();
    QDialog::accept();
}

void Dialog_InsertIndex::on_buttonBox_accepted()
{
    saveCfgValue("insertScan", "insertType", m_insertType);
}
