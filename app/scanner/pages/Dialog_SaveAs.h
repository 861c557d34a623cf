#ifndef DIALOG_SAVEAS_H
#define DIALOG_SAVEAS_H

#include <QDialog>
#include <QString>

namespace Ui {
class Dialog_SaveAs;
}

// Asks for the path of one file into which the current page is saved, in one
// of the seven file types (0 JPG .. 6 GIF), optionally inside a new
// sub-folder named after the current date and time. Writes no image itself.
// Remembers the type and the sub-folder switch in config.ini section "saveAs".
// Before it accepts, it asks once when the final path (with its extension and
// sub-folder) names an existing file.
class Dialog_SaveAs : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog_SaveAs(QWidget* parent = nullptr);
    ~Dialog_SaveAs() override;

    // The folder the embedded file dialog shows; call before exec().
    void set_current_directory(const QString& path);

    // The full path chosen, valid after acceptance, empty before.
    QString getSavePath() const;
    // After acceptance with the dated sub-folder asked for: why that folder
    // (the folder of getSavePath()) could not be made, as an errno value;
    // 0 when it is there or none was asked for.
    int subFolderError() const { return m_subFolderError; }

    // Save options as config.ini holds them at the moment of the call.
    int getJpegQuality() const;
    int getTiffCompressionBW() const;
    int getTiffCompression() const;
    int getTiffQuality() const;
    bool isOcr() const;

private slots:
    void on_btn_option_clicked();

private:
    // Connected in code (their names match no child).
    void on_dialog_accepted();
    void on_filterSelected(const QString& filterName);

    Ui::Dialog_SaveAs* ui;
    QString m_savePath;
    int m_suffixIndex = 0;
    int m_subFolderError = 0;
};

#endif // DIALOG_SAVEAS_H
