#ifndef DIALOG_UPGRADE_H
#define DIALOG_UPGRADE_H

#include "ZtUpdateCheck.h"
#include "ZtVersionClient.h"

#include <QDialog>
#include <QString>
#include <QVector>

class QListWidgetItem;

namespace Ui {
class Dialog_upgrade;
}

// The modal dialog of the update command: compares the installed version
// with the newest offered one (the list's first entry), offers the upgrade to
// it or a list of every offered version, and hands back the chosen version
// text. A version that is installed already, or whose package cannot be
// installed safely (see ZtUpdateCheck), is refused with the reason and the
// dialog stays open. Server texts are shown as plain text.
class Dialog_upgrade : public QDialog
{
    Q_OBJECT

public:
    // `list` holds `count` (at least 1) entries and is read only here;
    // `installed` is the installed version, as installedVersion() tells it.
    Dialog_upgrade(ZtVersionClient* dll, ZtVersionInfo* list, unsigned count, const QString& installed,
                   QWidget* parent = nullptr);
    ~Dialog_upgrade() override;

    // The chosen version text; meaningful after an accepted run.
    QString getVersionNum() const { return m_versionNum; }

    // The tool tip text of an entry (plain text; empty for none).
    static QString toolTipText(const QString& desc, const QString& bug);

    // The installed version as the package tool tells it. It waits on a
    // child process: call it off the GUI thread.
    static QString installedVersion(ZtVersionClient* dll);

private slots:
    void on_pbtn_upgrade_clicked();
    void on_pbtn_selectVersion_clicked();
    void on_pbtn_install_clicked();
    void on_pbtn_cancel_clicked();
    void on_listWidget_itemDoubleClicked(QListWidgetItem* item);

private:
    void choose(int row);

    Ui::Dialog_upgrade* ui;
    ZtVersionClient* m_dll;
    QVector<ZtUpdateCheck::Plan> m_plans; // one per list row
    QString m_installed;
    QString m_versionNum;
};

#endif // DIALOG_UPGRADE_H
