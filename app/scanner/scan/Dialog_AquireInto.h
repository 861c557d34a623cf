#ifndef DIALOG_AQUIREINTO_H
#define DIALOG_AQUIREINTO_H

#include "AquireIntoSaveParam.h"

#include <QDialog>
#include <QString>

namespace Ui {
class Dialog_AquireInto;
}

// The batch-scan settings: target folder, sub-folder switches, file-name
// prefix and index, page filter, format and multi-page files. Loaded from
// config.ini section "aquire" when built, written back when the user accepts.
// Values read from the file are checked as typed ones are: a folder is made
// absolute-normal with a trailing "/" (else the default folder is used), a
// prefix with a separator or ".." falls back to the default prefix.
class Dialog_AquireInto : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog_AquireInto(QWidget* parent = nullptr);
    ~Dialog_AquireInto() override;

    // The profile as the controls show it now, with the save options read
    // from config.ini at the moment of the call.
    AquireIntoSaveParam getSaveParam() const;

    // The default target: documents folder + program name + "/AquireInto/".
    static QString defaultFolder();
    // A prefix is legal when it holds none of \ / : * ? " < > | and no "..".
    static bool isLegalNamePrefix(const QString& prefix);

    // Ok (and an accept() from the prompt seam) stores the profile first.
    void accept() override;

private slots:
    void on_btn_directory_clicked();
    void on_btn_option_clicked();
    void on_cbox_format_currentIndexChanged(int index);
    void on_lineEdit_directory_textChanged(const QString& text);
    void on_cbox_digit_currentIndexChanged(int);
    void on_cbtn_multiFile_toggled(bool checked);
    void on_radio_multiCustom_toggled(bool checked);
    void on_lineEdit_fileName_textChanged(const QString&);
    void on_spin_index_valueChanged(int);

private:
    // Writes the twelve "aquire" keys; run by accept().
    void on_buttonBox_accepted();

    Ui::Dialog_AquireInto* ui;
};

#endif // DIALOG_AQUIREINTO_H
