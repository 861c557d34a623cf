#include "Dialog_Input.h"
#include "ui_Dialog_Input.h"

#include "ZtPrompt.h"

Dialog_Input::Dialog_Input(QWidget* parent) : QDialog(parent), ui(new Ui::Dialog_Input)
{
    ui->setupUi(this);
}

Dialog_Input::~Dialog_Input() = default;

void Dialog_Input::init_value(const QString& value)
{
    m_value = value;
    ui->lineEdit->setText(value);
    ui->lineEdit->selectAll();
}

QString Dialog_Input::get_inputting_value() const
{
    return m_value;
}

void Dialog_Input::accept()
{
    // Only the space character is trimmed: a tab typed at either end is
    // part of the name.
    const QByteArray typed = ui->lineEdit->text().toUtf8();
    int begin = 0;
    int end = typed.size();
    while (begin < end && typed.at(begin) == ' ')
        ++begin;
    while (end > begin && typed.at(end - 1) == ' ')
        --end;
    if (begin == end) {
        // Shown as they stand, like the form's own texts.
        ZtPrompt::warning(this, QString::fromUtf8("错误"), QString::fromUtf8("输入非法"), QMessageBox::Ok);
        return;
    }
    m_value = QString::fromUtf8(typed.mid(begin, end - begin));
    QDialog::accept();
}

void Dialog_Input::on_pushButton_clicked()
{
    accept();
}

void Dialog_Input::on_pushButton_2_clicked()
{
    reject();
}
