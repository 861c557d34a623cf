#include "Dialog_Export.h"
#include "ui_Dialog_Export.h"

#include "Dialog_WriteSettings.h"
#include "ZtCfgFile.h"
#include "ZtOffGuiThread.h"
#include "ZtPrompt.h"
#include "ZtStartFolder.h"
#include "ZtUIGlobal.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <atomic>

const SupportFileType g_support_type[g_support_type_count] = {
    { ".jpg", "JPG - JPEG / JFIF", 1 },
    { ".bmp", "BMP - Windows Bitmap", 0 },
    { ".png", "PNG - Portable Network Graphics", 0 },
    { ".tif", "TIF - TIFF Revision 6", 3 },
    { ".pdf", "PDF - Portable Document Format", 2 },
    { ".ofd", "OFD - Open Fixed-layout Document", 2 },
    { ".gif", "GIF - Graphics Interchange Format", 2 },
};

namespace {

bool indexSortCompare(int a, int b)
{
    return a < b;
}

bool indexUniqueCompare(int a, int b)
{
    return a == b;
}

void sortUnique(std::vector<int>& v)
{
    std::sort(v.begin(), v.end(), indexSortCompare);
    v.erase(std::unique(v.begin(), v.end(), indexUniqueCompare), v.end());
}

// One comma-separated part of a page range: "N" or "N-M", 1-based. Gives the
// 1-based bounds when the part is legal for pageCount pages.
bool parseRangePart(const QString& part, int pageCount, int* first, int* last)
{
    QString a, b;
    bool hyphen = false;
    for (const QChar c : part) {
        if (c == QLatin1Char('-')) {
            if (a.isEmpty() || hyphen)
                return false;
            hyphen = true;
        } else {
            (hyphen ? b : a).append(c);
        }
    }
    if (a.isEmpty())
        return false;
    const int n = a.toInt(); // 0 when not a number or too large for an int
    if (!hyphen) {
        if (n < 1 || n > pageCount)
            return false;
        *first = *last = n;
        return true;
    }
    if (b.isEmpty())
        return false;
    const int m = b.toInt();
    if (n < 1 || n > m || m > pageCount)
        return false;
    *first = n;
    *last = m;
    return true;
}

QString nameFilter(const SupportFileType& t)
{
    return t.desc + "(*" + t.ext + ")";
}

} // namespace

Dialog_Export::Dialog_Export(int pageCount, const std::vector<int>& chosen, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_Export)
    , m_pageCount(pageCount)
    , m_chosenIndexs(chosen)
{
    ui->setupUi(this);

    QFileDialog* fd = ui->fileDialog;
    fd->setAcceptMode(QFileDialog::AcceptSave);
    fd->setWindowFlags(fd->windowFlags() & ~(Qt::Window | Qt::Dialog));
    // The dialog asks itself before replacing files, for every file the
    // export would write (the file dialog would ask only for the name typed).
    fd->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly | QFileDialog::DontConfirmOverwrite);
    fd->setSizeGripEnabled(false);
    QStringList filters;
    for (const SupportFileType& t : g_support_type)
        filters << nameFilter(t);
    fd->setNameFilters(filters);
    fd->setDirectory(startFolder("export"));
    connect(fd, &QDialog::accepted, this, &Dialog_Export::on_dialog_accepted);
    connect(fd, &QDialog::rejected, this, &QWidget::close);
    connect(fd, &QFileDialog::filterSelected, this, &Dialog_Export::on_filterSelected);

    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName("nameEdit");
    m_nameEdit->hide();
    m_fileDialog = fd;

    // The file dialog's own name field, its save button (found by the text
    // the file dialog gives it in the current language) and its list view.
    _find_ctrl editCtrl;
    editCtrl.kind = 2;
    _find_ctrl buttonCtrl;
    buttonCtrl.kind = 1;
    buttonCtrl.text = getStdString(QFileDialog::tr("&Save"));
    _find_ctrl listCtrl;
    listCtrl.kind = 3;
    for (_find_ctrl* c : { &editCtrl, &buttonCtrl, &listCtrl })
        for (QObject* child : fd->children())
            if (find_ctrls(child, c))
                break;
    m_dlgNameEdit = qobject_cast<QLineEdit*>(editCtrl.found);
    m_saveButton = qobject_cast<QPushButton*>(buttonCtrl.found);
    m_listView = qobject_cast<QListView*>(listCtrl.found);

    if (m_dlgNameEdit && m_saveButton && m_listView && fd->layout()) {
        delete fd->layout()->replaceWidget(m_dlgNameEdit, m_nameEdit, Qt::FindChildrenRecursively);
        m_dlgNameEdit->hide();
        m_nameEdit->show();
        connect(m_nameEdit, &QLineEdit::textChanged, this, &Dialog_Export::on_file_dialog_textChanged);
        connect(m_nameEdit, &QLineEdit::returnPressed, this, &Dialog_Export::on_file_dialog_returnPressed);
        // The field would pass Return on to the file dialog, whose default
        // button would then accept a second time: the key ends here.
        m_nameEdit->installEventFilter(this);
        connect(fd, &QFileDialog::currentChanged, this, &Dialog_Export::on_file_dialog_textChanged);
        fd->setFocus();
        m_nameEdit->setFocus(Qt::OtherFocusReason);
    }

    m_group = new QButtonGroup(this);
    m_group->addButton(ui->radio_chosenPages, 0);
    m_group->addButton(ui->radio_allPages, 1);
    m_group->addButton(ui->radio_nominatedPages, 2);
    ui->lineEdit_nominatePages->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9,-]+$"), ui->lineEdit_nominatePages));

    int suffix = getCfgValue("export", "suffix", 0);
    if (suffix < 0 || suffix >= g_support_type_count)
        suffix = 0;
    m_suffixIndex = suffix;
    fd->selectNameFilter(filters.at(suffix));
    m_saveExt = g_support_type[suffix].ext;
    ui->check_saveAsMulti->setChecked(getCfgValue("export", "saveAsMulti", false));
    applyTypeRule();

    const int exportType = getCfgValue("export", "exportType", 0);
    if (exportType == 0 || exportType == 1) {
        (exportType == 0 ? ui->radio_chosenPages : ui->radio_allPages)->setChecked(true);
        ui->lab_nominatePages->setEnabled(false);
        ui->lineEdit_nominatePages->setEnabled(false);
        ui->lab_warning->hide();
    } else {
        ui->radio_nominatedPages->setChecked(true);
        ui->lab_nominatePages->setEnabled(true);
        ui->lineEdit_nominatePages->setEnabled(true);
        updateWarning();
    }
}

Dialog_Export::~Dialog_Export()
{
    delete ui;
}

void Dialog_Export::setPageCounter(PageCounter counter)
{
    m_pageCounter = std::move(counter);
}

QString Dialog_Export::getSavePath() const
{
    return m_savePath;
}

QString Dialog_Export::getSaveName() const
{
    return m_saveName;
}

QString Dialog_Export::getSaveExt() const
{
    return m_saveExt;
}

void Dialog_Export::getSaveIndexs(std::vector<int>& out) const
{
    out = m_saveIndexs;
}

bool Dialog_Export::isSaveAsMultiPage() const
{
    return ui->check_saveAsMulti->isChecked();
}

bool Dialog_Export::isOcr() const
{
    return g_support_type[m_suffixIndex].flags & 4;
}

int Dialog_Export::getJpegQuality() const
{
    return Dialog_WriteSettings::storedJpegQuality();
}

int Dialog_Export::getTiffCompressionBW() const
{
    return Dialog_WriteSettings::storedTiffCompressionBW();
}

int Dialog_Export::getTiffCompression() const
{
    return Dialog_WriteSettings::storedTiffCompression();
}

int Dialog_Export::getTiffQuality() const
{
    return Dialog_WriteSettings::storedTiffQuality();
}

void Dialog_Export::on_dialog_accepted()
{
    if (m_counting)
        return;
    const QString file = m_fileDialog->selectedFiles().value(0);
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    const QString folder = file.left(slash + 1);
    QString name = file.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && is_support_file_type(name.mid(dot)))
        name.truncate(dot);
    // A folder typed into the name field ("dir/" becomes "dir/.jpg") leaves no
    // base name: the export would write bare numbers into it. Go into the
    // folder and keep choosing, as a file chooser does.
    if (name.isEmpty() || QFileInfo(file).isDir()) {
        const QFileInfo target(QFileInfo(file).isDir() ? file : folder);
        if (target.isDir())
            m_fileDialog->setDirectory(target.absoluteFilePath());
        m_nameEdit->clear();
        m_fileDialog->show();
        return;
    }

    // A folder the base library cannot normalise (far too long) is used as
    // the file dialog gave it: an empty folder would send the files to the
    // working folder.
    m_savePath = getStdFileName(folder);
    if (m_savePath.isEmpty())
        m_savePath = folder;
    m_saveName = name;
    m_saveExt = g_support_type[m_suffixIndex].ext;
    makeSaveIndexs();

    // Counting the pages parses long files whole, and every page gets a name
    // that is looked up on disk: seconds for a long list, all of it off the
    // GUI thread while the dialog takes input. Closing the dialog stops it.
    setCounting(true);
    QStringList existing;
    std::atomic<bool> closed{false};
    const QMetaObject::Connection stop = connect(this, &QDialog::finished, this, [&closed] { closed = true; });
    const bool open = ZtOffGuiThread::stillOpenAfter(this, [&] {
        ZtOffGuiThread::runBusy([&, folder = m_savePath, name = m_saveName, ext = m_saveExt,
                                 counter = m_pageCounter, indexes = m_saveIndexs, multi = isSaveAsMultiPage()] {
            int checked = 0;
            for (const QString& target : exportTargets(name, ext, counter, indexes, multi)) {
                if (++checked % 1024 == 0 && closed)
                    return;
                if (QFileInfo::exists(folder + target))
                    existing << target;
            }
        });
    });
    disconnect(stop);
    setCounting(false);
    if (!open) {
        m_savePath.clear();
        m_saveName.clear();
        m_saveIndexs.clear();
        return;
    }
    if (!existing.isEmpty() && !confirmReplace(existing)) {
        // Back to choosing: nothing accepted, nothing remembered.
        m_savePath.clear();
        m_saveName.clear();
        m_saveIndexs.clear();
        m_fileDialog->show();
        return;
    }

    rememberFolder("export", folder);
    saveCfgValue("export", "suffix", m_suffixIndex);
    saveCfgValue("export", "exportType", m_group->checkedId() < 0 ? 0 : m_group->checkedId());
    saveCfgValue("export", "saveAsMulti", ui->check_saveAsMulti->isChecked());
    accept();
}

void Dialog_Export::on_filterSelected(const QString& filterName)
{
    const int index = m_fileDialog->nameFilters().indexOf(filterName);
    if (index < 0 || index >= g_support_type_count)
        return;
    m_suffixIndex = index;
    m_saveExt = g_support_type[index].ext;
    applyTypeRule();
}

void Dialog_Export::on_btn_option_clicked()
{
    Dialog_WriteSettings dlg(m_suffixIndex, this);
    ZtPrompt::execDialog(&dlg);
}

void Dialog_Export::on_radio_nominatedPages_toggled(bool checked)
{
    ui->lab_nominatePages->setEnabled(checked);
    ui->lineEdit_nominatePages->setEnabled(checked);
    if (!checked)
        ui->lab_warning->hide();
    else
        updateWarning();
}

void Dialog_Export::on_lineEdit_nominatePages_textChanged(const QString&)
{
    updateWarning();
}

void Dialog_Export::updateWarning()
{
    ui->lab_warning->setVisible(!isNominatedPagesLegal(ui->lineEdit_nominatePages->text()));
    ui->lab_warning->setText(tr("Input is not valid.\nPage range will be 'Chosen Pages'."));
}

void Dialog_Export::on_file_dialog_textChanged(const QString& path)
{
    if (m_nameEdit && sender() == m_nameEdit) {
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        if (m_listView && m_listView->selectionModel())
            m_listView->selectionModel()->clearSelection();
        if (dot < 0 || path.mid(dot).compare(m_saveExt, Qt::CaseInsensitive) != 0)
            m_dlgNameEdit->setText(path + m_saveExt);
        else
            m_dlgNameEdit->setText(path);
    } else if (m_nameEdit) {
        m_nameEdit->setText(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    }
    if (m_saveButton)
        m_saveButton->setEnabled(!path.isEmpty());
}

bool Dialog_Export::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_nameEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit m_nameEdit->returnPressed();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Dialog_Export::on_file_dialog_returnPressed()
{
    if (m_saveButton)
        emit m_saveButton->clicked(false);
}

bool Dialog_Export::is_support_file_type(const QString& ext) const
{
    return ext.compare(g_support_type[m_suffixIndex].ext, Qt::CaseInsensitive) == 0;
}

bool Dialog_Export::isNominatedPagesLegal(const QString& text) const
{
    if (text.isEmpty())
        return false;
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        int first = 0, last = 0;
        if (!parseRangePart(part, m_pageCount, &first, &last))
            return false;
    }
    return true;
}

void Dialog_Export::makeSaveIndexs()
{
    m_saveIndexs.clear();
    if (ui->radio_allPages->isChecked()) {
        for (int i = 0; i < m_pageCount; ++i)
            m_saveIndexs.push_back(i);
    } else if (ui->radio_nominatedPages->isChecked() && !ui->lineEdit_nominatePages->text().isEmpty()) {
        const QStringList parts = ui->lineEdit_nominatePages->text().split(QLatin1Char(','), Qt::KeepEmptyParts);
        for (const QString& part : parts) {
            int first = 0, last = 0;
            if (!parseRangePart(part, m_pageCount, &first, &last)) {
                m_saveIndexs = m_chosenIndexs;
                break;
            }
            for (int n = first; n <= last; ++n)
                m_saveIndexs.push_back(n - 1);
        }
    } else {
        m_saveIndexs = m_chosenIndexs;
    }
    sortUnique(m_saveIndexs);
}

// The file names (without folder) the export of `indexes` will write, their
// pages counted by `counter`. Any thread: it reads no widget.
QStringList Dialog_Export::exportTargets(const QString& name, const QString& ext, const PageCounter& counter,
                                         const std::vector<int>& indexes, bool multi)
{
    QStringList names;
    if (indexes.empty())
        return names;
    if (multi) {
        names << name + ext;
        return names;
    }
    const QList<int> counts = counter ? counter(indexes) : QList<int>();
    long long pages = 0;
    for (size_t i = 0; i < indexes.size(); ++i)
        pages += int(i) < counts.size() ? std::max(0, counts.at(int(i))) : 1;
    if (indexes.size() == 1 && pages == 1) {
        names << name + ext;
        return names;
    }
    for (long long n = 1; n <= pages; ++n)
        names << name + QString("%1").arg(n, 3, 10, QLatin1Char('0')) + ext;
    return names;
}

void Dialog_Export::setCounting(bool counting)
{
    m_counting = counting;
    ui->groupBox->setEnabled(!counting);
    applyTypeRule();
}

// The multi-page switch and the save options follow the type (which cannot
// change while the pages are counted: the file dialog is closed) and stay off
// for the count. A type that holds one page never carries the switch, even
// when config.ini says so (the worker could not write such a file).
void Dialog_Export::applyTypeRule()
{
    const int flags = g_support_type[m_suffixIndex].flags;
    ui->check_saveAsMulti->setEnabled(!m_counting && (flags & 2));
    if (!(flags & 2))
        ui->check_saveAsMulti->setChecked(false);
    ui->btn_option->setEnabled(!m_counting && (flags & 1));
}

bool Dialog_Export::confirmReplace(const QStringList& existing)
{
    const int shown = 10;
    QString list = QStringList(existing.mid(0, shown)).join(QLatin1Char('\n'));
    if (existing.size() > shown)
        list += QLatin1Char('\n') + tr("and %1 more").arg(existing.size() - shown);
    const QString text = tr("These files already exist and will be replaced:\n%1\nDo you want to replace them?").arg(list);
    return ZtPrompt::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}
