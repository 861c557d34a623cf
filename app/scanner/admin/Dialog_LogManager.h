#ifndef DIALOG_LOGMANAGER_H
#define DIALOG_LOGMANAGER_H

#include <QDialog>
#include <QStringList>

class QListWidgetItem;

namespace Ui {
class Dialog_LogManager;
}

// The application's own log files: lists the "*.log" files of the base
// library's log folder, opens one with the desktop, copies selected ones into
// a folder of the user's choice and clears them. Clearing removes only the
// log files the program writes there (isOwnLogFile); links are neither
// listed nor followed.
class Dialog_LogManager : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog_LogManager(QWidget* parent = nullptr);
    ~Dialog_LogManager() override;

    // The "*.log" files of `folder` (any case), names only, sorted by name
    // ignoring case; hidden files and links are left out.
    static QStringList listLogFiles(const QString& folder);
    // Whether a file name is one the base library gives this program's log:
    // "<process name>_<yyyymmdd>.log".
    static bool isOwnLogFile(const QString& name);

private slots:
    void on_btn_export_clicked();
    void on_btn_cancel_clicked();
    void on_btn_clear_clicked();
    void on_listWidget_itemDoubleClicked(QListWidgetItem* item);

private:
    void fillList();
    QString filePath(const QString& name) const;

    Ui::Dialog_LogManager* ui;
    QString m_folder;
    QString m_suffix;
};

#endif // DIALOG_LOGMANAGER_H
