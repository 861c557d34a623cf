/*
 * Hosts a non-native save file dialog inside this dialog and turns its accepted name into a full
 * path. The path gets the selected filter's extension when the name lacks it, and an optional
 * folder named after the current time. The result is then normalised. It asks before replacing a
 * file, then creates the dated folder, keeping an errno instead of failing, and stores the filter
 * position and the sub-folder switch under "saveAs". Filters and extensions share positions, so
 * one index picks both.
 */
#include "Dialog_SaveAs.h"
#include "ui_Dialog_SaveAs.h"

#include "Dialog_WriteSettings.h"
#include "ZtCfgFile.h"
#include "ZtPrompt.h"
#include "ZtStartFolder.h"
#include "ZtUIGlobal.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace {

const char* const kFilters =
    "JPG - JPEG / JFIF(*.jpg);;BMP - Windows Bitmap(*.bmp);;PNG - Portable Network Graphics(*.png);;"
    "TIF - TIFF Revision 6(*.tif);;PDF - Portable Document Format(*.pdf);;"
    "OFD - Open Fixed-layout Document(*.ofd);;GIF - Graphics Interchange Format(*.gif)";

// Same order as kFilters: a filter's position in nameFilters() is the index into this table.
const char* const kExtensions[] = { ".jpg", ".bmp", ".png", ".tif", ".pdf", ".ofd", ".gif" };
constexpr int kTypeCount = int(sizeof kExtensions / sizeof kExtensions[0]);

} // namespace

Dialog_SaveAs::Dialog_SaveAs(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_SaveAs)
{
    if (objectName().isEmpty())
        setObjectName("Dialog_SaveAs");
    ui->setupUi(this);

    QFileDialog* fd = ui->fileDialog;
    fd->setAcceptMode(QFileDialog::AcceptSave);
    // Clearing the window flags lets the file dialog sit in this dialog's layout as a child widget
    // instead of opening as a window of its own.
    fd->setWindowFlags(fd->windowFlags() & ~(Qt::Window | Qt::Dialog));
    // The dialog asks itself before replacing a file: the file dialog would
    // ask for the name as typed, not for the path with its extension.
    fd->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly | QFileDialog::DontConfirmOverwrite);
    fd->setSizeGripEnabled(false);
    fd->setNameFilter(QString::fromLatin1(kFilters));
    fd->setDirectory(startFolder("saveAs"));
    connect(fd, &QDialog::accepted, this, &Dialog_SaveAs::on_dialog_accepted);
    connect(fd, &QDialog::rejected, this, &QWidget::close);
    connect(fd, &QFileDialog::filterSelected, this, &Dialog_SaveAs::on_filterSelected);

    // A stored type outside 0..6 is clamped, so the extension lookup stays inside the table; for
    // example, 9 becomes 6 (GIF).
    m_suffixIndex = qBound(0, getCfgValue("saveAs", "suffix", 0), kTypeCount - 1);
    fd->selectNameFilter(fd->nameFilters().value(m_suffixIndex));
    // Only JPG (0) and TIFF (3) have controls in the write settings dialog.
    ui->btn_option->setEnabled(m_suffixIndex == 0 || m_suffixIndex == 3);
    ui->cbox_subFolder->setChecked(false);
    ui->cbox_subFolder->setChecked(getCfgValue("saveAs", "subFolderByTime", false));
}

Dialog_SaveAs::~Dialog_SaveAs()
{
    delete ui;
}

void Dialog_SaveAs::set_current_directory(const QString& path)
{
    ui->fileDialog->setDirectory(path);
}

QString Dialog_SaveAs::getSavePath() const
{
    return m_savePath;
}

int Dialog_SaveAs::getJpegQuality() const
{
    return Dialog_WriteSettings::storedJpegQuality();
}

int Dialog_SaveAs::getTiffCompressionBW() const
{
    return Dialog_WriteSettings::storedTiffCompressionBW();
}

int Dialog_SaveAs::getTiffCompression() const
{
    return Dialog_WriteSettings::storedTiffCompression();
}

int Dialog_SaveAs::getTiffQuality() const
{
    return Dialog_WriteSettings::storedTiffQuality();
}

bool Dialog_SaveAs::isOcr() const
{
    return false;
}

void Dialog_SaveAs::on_dialog_accepted()
{
    const QString ext = QString::fromLatin1(kExtensions[m_suffixIndex]);
    const QString file = ui->fileDialog->selectedFiles().value(0);
    // With no slash, lastIndexOf gives -1: the folder is then empty and the name is the whole
    // string.
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    QString folder = file.left(qMax(slash, 0));
    const QString chosenFolder = folder;
    const QString name = file.mid(slash + 1);

    const bool subFolder = ui->cbox_subFolder->isChecked();
    // The sub-folder name is year-month-day hour.minute.second, two digits each.
    if (subFolder)
        folder += QLatin1Char('/') + QDateTime::currentDateTime().toString("yy-MM-dd hh.mm.ss");

    QString path = folder + QLatin1Char('/') + name;
    // For example, "scan" with JPG selected becomes "scan.jpg", while "scan.jpg" stays as it is.
    if (!name.endsWith(ext))
        path += ext;
    // A path the base library cannot normalise stays as composed, never "".
    const QString normal = getStdFileName(path);
    if (!normal.isEmpty())
        path = normal;

    if (QFileInfo::exists(path)) {
        const QString text = tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
        if (ZtPrompt::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes) {
            // Declining shows the embedded file dialog again, since it closed on acceptance, so
            // another name can be chosen; nothing is stored.
            ui->fileDialog->show();
            return;
        }
    }
    // Made now, before anything is saved. Why a folder cannot be made is kept
    // for the caller, who reports it instead of the save into it.
    m_subFolderError = 0;
    if (subFolder && !QFileInfo(folder).isDir()) {
        // errno is cleared before the call and copied right after it, so the recorded value
        // belongs to this mkdir.
        errno = 0;
        const int made = ::mkdir(QFile::encodeName(folder).constData(), 0777);
        const int error = errno;
        // Made meanwhile (an acceptance in the same second) is made.
        if (made != 0 && !QFileInfo(folder).isDir())
            m_subFolderError = error != 0 ? error : EIO;
    }

    // The folder remembered is the one chosen, not the dated sub-folder, so the next save does not
    // start inside it.
    rememberFolder("saveAs", chosenFolder);
    m_savePath = path;
    saveCfgValue("saveAs", "suffix", m_suffixIndex);
    saveCfgValue("saveAs", "subFolderByTime", subFolder);
    accept();
}

void Dialog_SaveAs::on_filterSelected(const QString& filterName)
{
    // An unknown filter name leaves the index and the option button as they were.
    const int index = ui->fileDialog->nameFilters().indexOf(filterName);
    if (index < 0)
        return;
    m_suffixIndex = index;
    ui->btn_option->setEnabled(index == 0 || index == 3);
}

void Dialog_SaveAs::on_btn_option_clicked()
{
    // The settings dialog stores its own values on Ok; the getters above read them back from
    // config.
    Dialog_WriteSettings dlg(m_suffixIndex, this);
    ZtPrompt::execDialog(&dlg);
}
