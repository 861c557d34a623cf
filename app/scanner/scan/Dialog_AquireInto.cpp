/*
 * The batch-scan dialog loads its controls from the config file's [aquire] section, keeps them
 * consistent while the user edits, writes them back on OK, and packs them into an
 * AquireIntoSaveParam together with the [saveParam] quality settings. Loaded values are checked
 * first: the folder must be absolute and normalisable, and the prefix must be legal, or defaults
 * replace them. The format combo's index picks the extension and decides which controls are
 * enabled. The digit count, start index and prefix feed a live example of the first file name.
 */
#include "Dialog_AquireInto.h"
#include "ui_Dialog_AquireInto.h"

#include "Dialog_WriteSettings.h"
#include "ZtBase.h"
#include "ZtCfgFile.h"
#include "ZtPrompt.h"
#include "ZtStartFolder.h"
#include "ZtUIGlobal.h"

#include <QFileInfo>
#include <QPushButton>
#include <QValidator>

namespace {

const char* const kDefaultPrefix = "ZAReze";
// Ordered like the format combo: getSaveParam() maps indices 0..6 to these and falls back to "jpg"
// for any other index.
const char* const kExtensions[] = { "jpg", "bmp", "png", "tif", "pdf", "ofd", "gif" };

// Refuses what cannot be typed into a file-name prefix; an empty prefix is
// allowed (intermediate).
class PrefixValidator : public QValidator
{
public:
    explicit PrefixValidator(QObject* parent)
        : QValidator(parent)
    {
    }

    // An empty prefix is Intermediate, so the user can clear the field. Otherwise a keystroke that
    // would make the prefix illegal is refused, because Invalid rejects the edit.
    State validate(QString& input, int&) const override
    {
        if (input.isEmpty())
            return Intermediate;
        return Dialog_AquireInto::isLegalNamePrefix(input) ? Acceptable : Invalid;
    }
};

// A folder as the chooser hands it over: absolute, normal, ending in "/".
// Gives "" for a folder that is not absolute or cannot be normalised.
QString checkedFolder(QString folder)
{
    // A relative folder gives "". For example, "/home/u/scans" becomes "/home/u/scans/" before
    // normalising, while "scans" is refused.
    if (!folder.startsWith(QLatin1Char('/')))
        return QString();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return getStdFileName(folder);
}

} // namespace

Dialog_AquireInto::Dialog_AquireInto(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_AquireInto)
{
    ui->setupUi(this);
    ui->lineEdit_fileName->setValidator(new PrefixValidator(ui->lineEdit_fileName));

    const QString fallback = defaultFolder();
    // An empty stored folder stays empty and leaves OK disabled. A stored folder that is not
    // absolute or cannot be normalised is replaced by the default one.
    QString folder = getCfgValue("aquire", "aquireIntoPath", fallback);
    if (!folder.isEmpty()) {
        folder = checkedFolder(folder);
        if (folder.isEmpty())
            folder = fallback;
    }
    ui->lineEdit_directory->setText(folder);
    ui->cbtn_subFolder->setChecked(getCfgValue("aquire", "subFolderByTime", false));
    ui->cbtn_subFolderByBlank->setChecked(getCfgValue("aquire", "subFolderByBlank", false));
    ui->cbtn_subFolderByColor->setChecked(getCfgValue("aquire", "subFolderByColor", false));
    QString prefix = getCfgValue("aquire", "namePrefix", kDefaultPrefix);
    // An empty prefix is kept. A stored prefix with a forbidden character or "..", such as "a/b",
    // falls back to the default prefix.
    if (!prefix.isEmpty() && !isLegalNamePrefix(prefix))
        prefix = QString::fromLatin1(kDefaultPrefix);
    ui->lineEdit_fileName->setText(prefix);

    ui->spin_index->setValue(getCfgValue("aquire", "startIndex", 1));
    // The combo index is one less than the digit count, so the stored default 2 gives three
    // digits.
    ui->cbox_digit->setCurrentIndex(getCfgValue("aquire", "digit", 2));
    ui->cbox_evenOdd->setCurrentIndex(getCfgValue("aquire", "evenOdd", 0));
    ui->cbox_format->setCurrentIndex(getCfgValue("aquire", "format", 0));
    ui->cbtn_multiFile->setChecked(getCfgValue("aquire", "multiFile", false));
    if (getCfgValue("aquire", "multiAll", true))
        ui->radio_multiAll->setChecked(true);
    else
        ui->radio_multiCustom->setChecked(true);
    ui->spinBox_multiPages->setValue(getCfgValue("aquire", "multiPages", 1));

    // Fills the example label from the loaded prefix, digits and start index.
    on_spin_index_valueChanged(0);

    // The same rules as a change of format makes: a type that holds one page
    // never carries the multi-page switch, even when the file says so.
    on_cbox_format_currentIndexChanged(ui->cbox_format->currentIndex());
    // toggled fires only when the state changes, so the radios and the page spin box are enabled
    // here directly to match whatever state was loaded.
    const bool multi = ui->cbtn_multiFile->isChecked();
    ui->radio_multiAll->setEnabled(multi);
    ui->radio_multiCustom->setEnabled(multi);
    ui->spinBox_multiPages->setEnabled(multi && ui->radio_multiCustom->isChecked());

    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!ui->lineEdit_directory->text().isEmpty());
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("ok"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("cancel"));
    ui->spin_index->setFixedWidth(160);
    ui->cbox_digit->setFixedWidth(80);
}

Dialog_AquireInto::~Dialog_AquireInto()
{
    delete ui;
}

QString Dialog_AquireInto::defaultFolder()
{
    // Both buffers start zeroed and get a forced final '\0', so they are terminated even if a call
    // fills them completely.
    char documents[512] = {};
    char process[512] = {};
    ZtBase_GetDocumentsPath(documents, sizeof documents);
    ZtBase_GetProcessName(process, sizeof process);
    documents[sizeof documents - 1] = '\0';
    process[sizeof process - 1] = '\0';
    return getStdFileName(QString::fromUtf8(documents) + QString::fromUtf8(process) + "/AquireInto/");
}

bool Dialog_AquireInto::isLegalNamePrefix(const QString& prefix)
{
    // Rejects path separators and the characters Windows forbids in names. ".." is refused as a
    // whole, while a single dot is allowed.
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : prefix)
        if (forbidden.contains(c))
            return false;
    return !prefix.contains(QLatin1String(".."));
}

AquireIntoSaveParam Dialog_AquireInto::getSaveParam() const
{
    AquireIntoSaveParam p;
    p.m_savePath = ui->lineEdit_directory->text();
    if (!p.m_savePath.isEmpty() && !p.m_savePath.endsWith(QLatin1Char('/')))
        p.m_savePath += QLatin1Char('/');
    p.m_isUseSubfolderByTime = ui->cbtn_subFolder->isChecked();
    p.m_isUseSubfolderByBlankPages = ui->cbtn_subFolderByBlank->isChecked();
    p.m_isUseSubfolderByColor = ui->cbtn_subFolderByColor->isChecked();
    p.m_jpegQuality = getCfgValue("saveParam", "jpegQuality", 80);
    p.m_tiffCompressionBW = getCfgValue("saveParam", "tiffCompBW", 1);
    p.m_tiffCompression = getCfgValue("saveParam", "tiffCompClr", 1);
    p.m_tiffQuality = getCfgValue("saveParam", "tiffQuality", 80);
    p.m_fileNamePrefix = ui->lineEdit_fileName->text();
    p.m_fileNameStartIndex = ui->spin_index->value();
    // The digit count is the combo index plus one; for example, index 2 gives three digits.
    p.m_fileNameDigits = ui->cbox_digit->currentIndex() + 1;
    p.m_fileNameOddEvenType = ui->cbox_evenOdd->currentIndex();
    const int format = ui->cbox_format->currentIndex();
    // For any format index above 6, the extension falls back to "jpg" and m_isOcr is set.
    p.m_fileNameExt = QString::fromLatin1(format >= 0 && format <= 6 ? kExtensions[format] : kExtensions[0]);
    p.m_isOcr = format > 6;
    p.m_isSaveAsMultiPage = ui->cbtn_multiFile->isChecked();
    // Type 0 means every page goes into one file; the custom radio gives type 1, which uses
    // m_customMultiPages.
    p.m_multiPagesType = ui->radio_multiAll->isChecked() ? 0 : 1;
    p.m_customMultiPages = ui->spinBox_multiPages->value();
    return p;
}

void Dialog_AquireInto::on_btn_directory_clicked()
{
    // The target already typed is where the user is looking; else the last
    // folder chosen here.
    const QString typed = ui->lineEdit_directory->text();
    // The typed target is used as the start folder only when it is an existing directory.
    const QString start = !typed.isEmpty() && QFileInfo(typed).isDir() ? typed : startFolder("batch");
    const QString chosen = ZtPrompt::getExistingDirectory(this, tr("Browse directory"), start);
    if (chosen.isEmpty())
        return;
    // The folder is remembered as chosen, even when checkedFolder() refuses it and the field keeps
    // its old text.
    rememberFolder("batch", chosen);
    const QString folder = checkedFolder(chosen);
    if (!folder.isEmpty())
        ui->lineEdit_directory->setText(folder);
}

void Dialog_AquireInto::on_btn_option_clicked()
{
    Dialog_WriteSettings dlg(ui->cbox_format->currentIndex(), this);
    ZtPrompt::execDialog(&dlg);
}

void Dialog_AquireInto::on_cbox_format_currentIndexChanged(int index)
{
    // Only indices 3..6 (tif, pdf, ofd, gif) can hold several pages, so other formats clear the
    // switch. The options button is enabled only for jpg (0) and tif (3), the formats whose
    // quality settings getSaveParam() reads.
    const bool multi = index >= 3 && index <= 6;
    ui->cbtn_multiFile->setEnabled(multi);
    if (!multi)
        ui->cbtn_multiFile->setChecked(false);
    ui->btn_option->setEnabled(index == 0 || index == 3);
}

void Dialog_AquireInto::on_lineEdit_directory_textChanged(const QString& text)
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
}

void Dialog_AquireInto::accept()
{
    // Settings are saved before the dialog closes, so the next dialog opens with them.
    on_buttonBox_accepted();
    QDialog::accept();
}

void Dialog_AquireInto::on_buttonBox_accepted()
{
    // The digit count is stored as its combo index, and the format as its combo index, as the
    // constructor reads them back.
    saveCfgValue("aquire", "aquireIntoPath", ui->lineEdit_directory->text());
    saveCfgValue("aquire", "namePrefix", ui->lineEdit_fileName->text());
    saveCfgValue("aquire", "subFolderByTime", ui->cbtn_subFolder->isChecked());
    saveCfgValue("aquire", "subFolderByBlank", ui->cbtn_subFolderByBlank->isChecked());
    saveCfgValue("aquire", "subFolderByColor", ui->cbtn_subFolderByColor->isChecked());
    saveCfgValue("aquire", "startIndex", ui->spin_index->value());
    saveCfgValue("aquire", "digit", ui->cbox_digit->currentIndex());
    saveCfgValue("aquire", "evenOdd", ui->cbox_evenOdd->currentIndex());
    saveCfgValue("aquire", "format", ui->cbox_format->currentIndex());
    saveCfgValue("aquire", "multiFile", ui->cbtn_multiFile->isChecked());
    saveCfgValue("aquire", "multiAll", ui->radio_multiAll->isChecked());
    saveCfgValue("aquire", "multiPages", ui->spinBox_multiPages->value());
}

void Dialog_AquireInto::on_cbox_digit_currentIndexChanged(int)
{
    // A new digit count changes the example name, so the label is rebuilt.
    on_spin_index_valueChanged(0);
}

void Dialog_AquireInto::on_cbtn_multiFile_toggled(bool checked)
{
    ui->radio_multiAll->setEnabled(checked);
    ui->radio_multiCustom->setEnabled(checked);
    // The page spin box counts only when files are multi-page and the custom split is chosen.
    ui->spinBox_multiPages->setEnabled(checked && ui->radio_multiCustom->isChecked());
}

void Dialog_AquireInto::on_radio_multiCustom_toggled(bool checked)
{
    ui->spinBox_multiPages->setEnabled(checked && ui->cbtn_multiFile->isEnabled());
}

void Dialog_AquireInto::on_lineEdit_fileName_textChanged(const QString&)
{
    // The prefix is part of the example name, so the label is rebuilt.
    on_spin_index_valueChanged(0);
}

void Dialog_AquireInto::on_spin_index_valueChanged(int)
{
    const int digits = ui->cbox_digit->currentIndex() + 1;
    // The width is a minimum, not a cut: prefix "ZAReze", index 1 and three digits give
    // "ZAReze001", while index 12345 stays "ZAReze12345".
    const QString number = QString("%1").arg(ui->spin_index->value(), digits, 10, QLatin1Char('0'));
    ui->lab_digitExp->setText(tr("e.g. '%1%2'").arg(ui->lineEdit_fileName->text(), number));
}
