/*
 * Lists the log folder's "*.log" files in a list widget and acts on its rows. A double click opens
 * one file through ZtDesktop, export copies the selected rows into a folder the user picks, and
 * clear removes only the program's own logs through MaintenanceFolder. The folder is read once
 * from the base library in the constructor and kept in m_folder. Every path is built from it and
 * the row's text by filePath. fillList rebuilds the list at start and after clearing, and turns
 * export on only while rows exist.
 */
#include "Dialog_LogManager.h"
#include "ui_Dialog_LogManager.h"

#include "MaintenanceFolder.h"
#include "ZtBase.h"
#include "ZtDesktop.h"
#include "ZtPrompt.h"

#include <QDir>
#include <QFile>
#include <QListWidgetItem>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

Dialog_LogManager::Dialog_LogManager(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_LogManager)
    , m_suffix(QStringLiteral("log"))
{
    ui->setupUi(this);
    // The buffer is zero-filled, so the text still ends inside it when the base library writes
    // less than its size.
    char folder[512] = {0};
    ZtBase_GetLogFilePath(folder, sizeof(folder));
    m_folder = QString::fromUtf8(folder);
    ui->lineEdit_directory->setText(m_folder);
    // The folder shows whole, from its start, as far as the screen allows.
    ui->lineEdit_directory->setCursorPosition(0);
    // A tip would render markup in the folder's name: escaped, always.
    ui->lineEdit_directory->setToolTip(Qt::convertFromPlainText(m_folder));
    const QFontMetrics metrics = ui->lineEdit_directory->fontMetrics();
    // The minimum width is the whole path plus two average characters and 12 pixels, capped at
    // 640. A 300-pixel path with 7-pixel characters gives 326; a 900-pixel path gives 640.
    ui->lineEdit_directory->setMinimumWidth(
        qMin(metrics.horizontalAdvance(m_folder) + 2 * metrics.averageCharWidth() + 12, 640));

    // Item 6 of the type box becomes "log(*.log)" and stays selected. The box and the folder
    // button are turned off because neither the suffix nor the folder is chosen here.
    ui->cbox_fileType->setItemText(6, m_suffix + QStringLiteral("(*.") + m_suffix + QLatin1Char(')'));
    ui->cbox_fileType->setCurrentIndex(6);
    ui->cbox_fileType->setEnabled(false);
    ui->btn_directory->setEnabled(false);
    ui->listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fillList();
}

Dialog_LogManager::~Dialog_LogManager()
{
    delete ui;
}

QStringList Dialog_LogManager::listLogFiles(const QString& folder)
{
    // QDir with an empty path would read the current directory, so an empty folder gives no rows
    // instead.
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files | QDir::NoSymLinks,
                                  QDir::Name | QDir::IgnoreCase);
}

bool Dialog_LogManager::isOwnLogFile(const QString& name)
{
    char process[512] = {0};
    ZtBase_GetProcessName(process, sizeof(process));
    // When no process name is known, no file counts as the program's own, so clearing removes
    // nothing.
    if (!process[0])
        return false;
    // The pattern is anchored at both ends and the name is escaped. For a process "scan",
    // "scan_12345678.log" matches, while "scan_1234.log" and "xscan_12345678.log" do not.
    const QRegularExpression pattern(QStringLiteral("\\A%1_[0-9]{8}\\.log\\z")
                                         .arg(QRegularExpression::escape(QString::fromUtf8(process))));
    return pattern.match(name).hasMatch();
}

void Dialog_LogManager::fillList()
{
    ui->listWidget->clear();
    ui->listWidget->addItems(listLogFiles(m_folder));
    ui->btn_export->setEnabled(ui->listWidget->count() > 0);
}

QString Dialog_LogManager::filePath(const QString& name) const
{
    return QDir(m_folder).filePath(name);
}

void Dialog_LogManager::on_listWidget_itemDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString path = filePath(item->text());
    if (!ZtDesktop::openLocalFile(path, this))
        ZtDesktop::reportMissing(this, path);
}

void Dialog_LogManager::on_btn_export_clicked()
{
    const QList<QListWidgetItem*> selected = ui->listWidget->selectedItems();
    if (selected.isEmpty()) {
        ZtPrompt::warning(this, tr("Warning"), tr("Please select file in the list."), QMessageBox::Ok);
        return;
    }
    // Nothing is copied when no folder comes back from the choice.
    const QString target = ZtPrompt::getExistingDirectory(this, tr("Choose saving path"));
    if (target.isEmpty())
        return;

    // Every selected file is tried, even after one fails. failed counts the failures for the
    // summary, such as 2 of 5.
    int failed = 0;
    for (const QListWidgetItem* item : selected) {
        // QFile::copy never replaces a file that is there already.
        if (!QFile::copy(filePath(item->text()), QDir(target).filePath(item->text())))
            ++failed;
    }
    if (failed == 0) {
        ZtPrompt::information(this, tr("Information"), tr("Log files export finished."), QMessageBox::Ok);
        return;
    }
    ZtPrompt::warning(this, tr("Warning"),
                      tr("Log files export finished.") + QLatin1Char('\n')
                          + tr("%1 of %2 files could not be copied; a file of that name may be there already.")
                                .arg(failed)
                                .arg(selected.size()),
                      QMessageBox::Ok);
}

void Dialog_LogManager::on_btn_cancel_clicked()
{
    close();
}

void Dialog_LogManager::on_btn_clear_clicked()
{
    // Only the program's own logs go: the question names them.
    char process[512] = {0};
    ZtBase_GetProcessName(process, sizeof(process));
    const QString question = tr("The program's log files (%1_yyyymmdd.log) will be removed; other files in the "
                                "log folder are kept.\nContinue to clear?")
                                 .arg(QString::fromUtf8(process));
    // Any answer but Yes leaves the folder as it is.
    if (ZtPrompt::question(this, tr("Question"), question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    // The base library must not write into a file while it goes.
    ZtBase_DisableInfo();
    // Removal goes by isOwnLogFile, not by the list, so other "*.log" files in the folder stay.
    const MaintenanceFolder::Result result = MaintenanceFolder::removeOwnFiles(m_folder, &isOwnLogFile);
    ZtBase_EnableInfo();

    fillList();
    // left counts every "*.log" file still listed, including ones the program did not write. So a
    // clear with no failures but left above 0 still reports the counts rather than "All log files
    // cleared".
    const int left = ui->listWidget->count();
    if (result.failed.isEmpty() && left == 0) {
        ZtPrompt::information(this, tr("Information"), tr("All log files cleared."), QMessageBox::Ok);
        return;
    }
    const QString text = tr("%1 log files cleared, %2 left in the folder.").arg(result.removed.size()).arg(left);
    if (result.failed.isEmpty())
        ZtPrompt::information(this, tr("Information"), text, QMessageBox::Ok);
    else
        ZtPrompt::warning(this, tr("Warning"),
                          text + QLatin1Char('\n')
                              + tr("%1 of the program's log files could not be removed.").arg(result.failed.size()),
                          QMessageBox::Ok);
}
