#ifndef DIALOG_INPUT_H
#define DIALOG_INPUT_H

// A small modal dialog asking for one line of text (the new name of a
// scheme). It shows the current value fully selected, trims spaces at both
// ends of what was typed and refuses an empty result. The caller sets the
// window title.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class Dialog_Input;
}

class Dialog_Input : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog_Input(QWidget* parent = nullptr);
    ~Dialog_Input() override;

    // Shows `value`, whole text selected; it is also the result until an
    // accepted Ok.
    void init_value(const QString& value);
    // After an accepted dialog the trimmed text, else the initial value.
    QString get_inputting_value() const;

    // Ok: takes the text trimmed of spaces (U+0020 only) and closes, or warns
    // and stays open when nothing is left.
    void accept() override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    std::unique_ptr<Ui::Dialog_Input> ui;
    QString m_value;
};

#endif // DIALOG_INPUT_H
