/*
 * Builds the batch-rotation dialog: two button groups give each radio button an id from the class
 * enums, and each click stores that id in m_rotationType or m_pageType for the caller to read
 * afterwards. The static chosenPositions, which uses none of the dialog's state, turns a page id
 * into zero-based list positions.
 */
#include "Dialog_MultiRotate.h"

#include "ui_Dialog_MultiRotate.h"

#include <QButtonGroup>
#include <QPushButton>

Dialog_MultiRotate::Dialog_MultiRotate(QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_MultiRotate), m_rotationGroup(new QButtonGroup), m_pageGroup(new QButtonGroup)
{
    ui->setupUi(this);
    // The button ids are the enum values, so the ids idClicked passes to the slots compare
    // directly with Rotation and Pages.
    m_rotationGroup->addButton(ui->rbtn_clockwise, RotateLeft);
    m_rotationGroup->addButton(ui->rbtn_180degree, Rotate180);
    m_rotationGroup->addButton(ui->rbtn_anticlockwise, RotateRight);
    m_pageGroup->addButton(ui->rbtn_currPage, CurrentPage);
    m_pageGroup->addButton(ui->rbtn_selectedPage, SelectedPages);
    m_pageGroup->addButton(ui->rbtn_evenPage, OddPages);
    m_pageGroup->addButton(ui->rbtn_oddPage, EvenPages);
    m_pageGroup->addButton(ui->rbtn_allPage, AllPages);

    ui->rbtn_clockwise->setText(tr("90°"));
    ui->rbtn_180degree->setText(tr("180°"));
    ui->rbtn_anticlockwise->setText(tr("-90°"));
    ui->rbtn_currPage->setText(tr("Current page"));
    ui->rbtn_selectedPage->setText(tr("Selected pages"));
    ui->rbtn_evenPage->setText(tr("All odd pages"));
    ui->rbtn_oddPage->setText(tr("All even pages"));
    ui->rbtn_allPage->setText(tr("All pages"));
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("ok"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("cancel"));

    connect(m_rotationGroup, &QButtonGroup::idClicked, this,
            &Dialog_MultiRotate::on_rotation_rbtn_clicked);
    connect(m_pageGroup, &QButtonGroup::idClicked, this,
            &Dialog_MultiRotate::on_page_rbtn_clicked);
}

Dialog_MultiRotate::~Dialog_MultiRotate()
{
    // The groups were made without a parent, so the dialog deletes them itself; the buttons belong
    // to the form.
    delete m_rotationGroup;
    delete m_pageGroup;
    delete ui;
}

QList<int> Dialog_MultiRotate::chosenPositions(int pageType, int count, int current, const QList<int>& selected)
{
    QList<int> positions;
    // count 0 gives an empty list for every choice, and an unknown pageType falls to default and
    // gives an empty list too.
    switch (pageType) {
    case CurrentPage:
        if (current >= 0 && current < count)
            positions.append(current);
        break;
    case SelectedPages:
        // Selected positions outside 0..count-1 are dropped and the rest sorted; a position listed
        // twice appears twice.
        for (int i : selected)
            if (i >= 0 && i < count)
                positions.append(i);
        std::sort(positions.begin(), positions.end());
        break;
    case OddPages:
    case EvenPages:
        // Positions count from 0, so OddPages walks 0, 2, 4 (pages 1, 3, 5); with count 5 OddPages
        // gives {0,2,4} and EvenPages {1,3}.
        for (int i = pageType == OddPages ? 0 : 1; i < count; i += 2)
            positions.append(i);
        break;
    case AllPages:
        for (int i = 0; i < count; ++i)
            positions.append(i);
        break;
    default:
        break;
    }
    return positions;
}

void Dialog_MultiRotate::on_rotation_rbtn_clicked(int id)
{
    m_rotationType = id;
}

void Dialog_MultiRotate::on_page_rbtn_clicked(int id)
{
    m_pageType = id;
}
