// The batch-scan settings dialog and the profile it hands over.
#include <QtTest>

#include "DialogTestSupport.h"
#include "Dialog_AquireInto.h"
#include "ZtCfgFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Finds a widget of the dialog by its object name. A missing name stops the whole run with qFatal,
// which prints the name, so a widget renamed in the form is reported by name and no test goes on
// with a null pointer.
template <typename T>
T* child(QDialog& d, const char* name)
{
    T* w = d.findChild<T*>(name);
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Returns the Ok button of the box named "buttonBox". Each test reads it again, so every call
// returns the button as it is at that moment.
QPushButton* okButton(QDialog& d)
{
    return child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok);
}

} // namespace

class TestDialogBatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaults();
    void exampleName_data();
    void exampleName();
    void storedValuesChecked_data();
    void storedValuesChecked();
    void typedPrefix();
    void browse_data();
    void browse();
    void formatSwitch();
    void roundTrip();
    void optionsBelongToTheirDialog();

private:
    // A fresh sandbox for each test function, made in init and dropped in cleanup. Tests read its
    // home folder and config file, give it the answers for prompts (paths, dialogResult,
    // onDialog), and read the prompts it recorded in requests.
    std::unique_ptr<dtest::Sandbox> m_box;
};

void TestDialogBatch::init()
{
    // A new sandbox for every test, so no settings or config file carry over from the test before
    // it. An invalid one fails the test before any dialog is made.
    m_box.reset(new dtest::Sandbox);
    QVERIFY(m_box->isValid());
}

void TestDialogBatch::cleanup()
{
    // Destroying the sandbox after each test keeps the next init from starting on top of the old
    // one.
    m_box.reset();
}

// A dialog opened with nothing stored: these are the widget states and the profile it hands over
// before the user changes anything.
void TestDialogBatch::defaults()
{
    Dialog_AquireInto d;
    QCOMPARE(child<QLabel>(d, "lab_digitExp")->text(), QString("e.g. 'ZAReze001'"));
    QVERIFY(child<QPushButton>(d, "btn_option")->isEnabled());
    // The multi-page controls start disabled because the default format is jpg (m_fileNameExt
    // below), a single-page format.
    QVERIFY(!child<QCheckBox>(d, "cbtn_multiFile")->isEnabled());
    QVERIFY(!child<QRadioButton>(d, "radio_multiAll")->isEnabled());
    QVERIFY(!child<QRadioButton>(d, "radio_multiCustom")->isEnabled());
    QVERIFY(!child<QSpinBox>(d, "spinBox_multiPages")->isEnabled());
    QVERIFY(okButton(d)->isEnabled());
    QCOMPARE(okButton(d)->text(), QString("ok"));

    const AquireIntoSaveParam p = d.getSaveParam();
    // The default folder lies under the sandbox home and ends with the application name and
    // "AquireInto/", so it follows whatever home the sandbox sets.
    QVERIFY2(p.m_savePath.startsWith(m_box->home() + "/"), qPrintable(p.m_savePath));
    QVERIFY2(p.m_savePath.endsWith("/" + QCoreApplication::applicationName() + "/AquireInto/"), qPrintable(p.m_savePath));
    QVERIFY(!p.m_isUseSubfolderByTime && !p.m_isUseSubfolderByBlankPages && !p.m_isUseSubfolderByColor);
    QCOMPARE(p.m_jpegQuality, 80);
    QCOMPARE(p.m_tiffCompressionBW, 1);
    QCOMPARE(p.m_tiffCompression, 1);
    QCOMPARE(p.m_tiffQuality, 80);
    QCOMPARE(p.m_fileNamePrefix, QString("ZAReze"));
    QCOMPARE(p.m_fileNameStartIndex, 1);
    QCOMPARE(p.m_fileNameDigits, 3);
    QCOMPARE(p.m_fileNameOddEvenType, 0);
    QCOMPARE(p.m_fileNameExt, QString("jpg"));
    QVERIFY(!p.m_isOcr);
    QVERIFY(!p.m_isSaveAsMultiPage);
    QCOMPARE(p.m_multiPagesType, 0);
    QCOMPARE(p.m_customMultiPages, 1);
    // Nothing is written before the user confirms.
    QVERIFY(!QFile::exists(m_box->configFile()));
}

// digitIndex is the combo index; the digit count is one more (checked below). For example, index 2
// gives 3 digits, but 12345 is longer and is shown whole, not cut. Index 4 with start 0 gives
// "00000". "a%2b" is shown as typed, not treated as a placeholder.
void TestDialogBatch::exampleName_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("digitIndex");
    QTest::addColumn<QString>("example");
    QTest::newRow("never cut") << "ZAReze" << 12345 << 2 << "ZAReze12345";
    QTest::newRow("zero-filled") << "ZAReze" << 0 << 4 << "ZAReze00000";
    QTest::newRow("no prefix") << "" << 7 << 1 << "07";
    QTest::newRow("one digit") << "p" << 42 << 0 << "p42";
    QTest::newRow("placeholder-like prefix") << "a%2b" << 5 << 1 << "a%2b05";
}

void TestDialogBatch::exampleName()
{
    QFETCH(QString, prefix);
    QFETCH(int, start);
    QFETCH(int, digitIndex);
    QFETCH(QString, example);
    Dialog_AquireInto d;
    child<QLineEdit>(d, "lineEdit_fileName")->setText(prefix);
    child<QSpinBox>(d, "spin_index")->setValue(start);
    child<QComboBox>(d, "cbox_digit")->setCurrentIndex(digitIndex);
    QCOMPARE(child<QLabel>(d, "lab_digitExp")->text(), "e.g. '" + example + "'");
    const AquireIntoSaveParam p = d.getSaveParam();
    QCOMPARE(p.m_fileNamePrefix, prefix);
    QCOMPARE(p.m_fileNameStartIndex, start);
    QCOMPARE(p.m_fileNameDigits, digitIndex + 1);
}

// Each row writes a folder and a prefix to the config before the dialog opens. A folder gets a
// normalised form with a trailing separator. A relative folder becomes the default folder. A
// prefix holding a slash, backslash, colon or ".." is replaced by "ZAReze". Empty values are kept
// as they are.
void TestDialogBatch::storedValuesChecked_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("shownFolder"); // "default": the default folder
    QTest::addColumn<QString>("shownPrefix");
    QTest::newRow("clean") << "/data/scans/" << "doc" << "/data/scans/" << "doc";
    QTest::newRow("no trailing separator") << "/data/scans" << "doc" << "/data/scans/" << "doc";
    QTest::newRow("folder not normal") << "/data//x/../scans" << "a.b" << "/data/scans/" << "a.b";
    QTest::newRow("relative folder") << "scans/here" << "doc" << "default" << "doc";
    QTest::newRow("empty folder stays") << "" << "doc" << "" << "doc";
    QTest::newRow("prefix with slash") << "/d/" << "../../etc/x" << "/d/" << "ZAReze";
    QTest::newRow("prefix with backslash") << "/d/" << "a\\b" << "/d/" << "ZAReze";
    QTest::newRow("prefix is parent") << "/d/" << ".." << "/d/" << "ZAReze";
    QTest::newRow("prefix holds dots") << "/d/" << "a..b" << "/d/" << "ZAReze";
    QTest::newRow("prefix with colon") << "/d/" << "c:x" << "/d/" << "ZAReze";
    QTest::newRow("empty prefix stays") << "/d/" << "" << "/d/" << "";
    QTest::newRow("non-ascii") << "/数据/扫描" << "文件" << "/数据/扫描/" << "文件";
}

void TestDialogBatch::storedValuesChecked()
{
    QFETCH(QString, folder);
    QFETCH(QString, prefix);
    QFETCH(QString, shownFolder);
    QFETCH(QString, shownPrefix);
    saveCfgValue("aquire", "aquireIntoPath", folder);
    saveCfgValue("aquire", "namePrefix", prefix);
    Dialog_AquireInto d;
    // "default" is resolved at run time because the default folder depends on the sandbox home.
    if (shownFolder == "default")
        shownFolder = Dialog_AquireInto::defaultFolder();
    QCOMPARE(child<QLineEdit>(d, "lineEdit_directory")->text(), shownFolder);
    QCOMPARE(child<QLineEdit>(d, "lineEdit_fileName")->text(), shownPrefix);
    // Ok is enabled exactly when a folder is shown, so the "empty folder stays" row also checks
    // that Ok is disabled.
    QCOMPARE(okButton(d)->isEnabled(), !shownFolder.isEmpty());
    const AquireIntoSaveParam p = d.getSaveParam();
    QCOMPARE(p.m_savePath, shownFolder);
    QCOMPARE(p.m_fileNamePrefix, shownPrefix);
}

void TestDialogBatch::typedPrefix()
{
    Dialog_AquireInto d;
    auto* field = child<QLineEdit>(d, "lineEdit_fileName");
    field->clear();
    // Traced key by key: "/" is refused, then "b" and "." are kept, "\" is refused, and the next
    // "." would make ".." so it is refused. "c" is kept, ":*?\"<>|" are refused, and "d" is kept,
    // which gives "ab.cd".
    QTest::keyClicks(field, "a/b.\\.c:*?\"<>|d");
    QCOMPARE(field->text(), QString("ab.cd"));
    QCOMPARE(child<QLabel>(d, "lab_digitExp")->text(), QString("e.g. 'ab.cd001'"));
}

void TestDialogBatch::browse_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("shown");
    // An empty chosen path stands for a cancelled chooser: the folder stored before, "/before/",
    // stays.
    QTest::newRow("separator added") << "/srv/batch" << "/srv/batch/";
    QTest::newRow("separator kept") << "/srv/batch/" << "/srv/batch/";
    QTest::newRow("normalised") << "/srv//a/../batch" << "/srv/batch/";
    QTest::newRow("cancelled") << "" << "/before/";
}

void TestDialogBatch::browse()
{
    QFETCH(QString, chosen);
    QFETCH(QString, shown);
    saveCfgValue("aquire", "aquireIntoPath", QString("/before/"));
    Dialog_AquireInto d;
    // The sandbox answers the next prompt with this path.
    m_box->paths = QStringList{ chosen };
    child<QToolButton>(d, "btn_directory")->click();
    // Clicking browse must raise exactly one prompt, a directory chooser with this title.
    QCOMPARE(m_box->requests.size(), 1);
    QCOMPARE(m_box->requests.first().kind, ZtPrompt::Kind::Directory);
    QCOMPARE(m_box->requests.first().text, QString("Browse directory"));
    // The folder typed before does not exist: the chooser starts in the
    // documents folder, never in the program's own.
    QCOMPARE(QDir(m_box->requests.first().directory).canonicalPath(),
             QDir(m_box->home() + "/Documents").canonicalPath());
    // The chosen folder is normalised the same way as a stored one, in the field and in the
    // profile alike.
    QCOMPARE(child<QLineEdit>(d, "lineEdit_directory")->text(), shown);
    QCOMPARE(d.getSaveParam().m_savePath, shown);
}

// Format indices map to extensions as in exts below: 0 jpg, 1 bmp, 2 png, 3 tif, 4 pdf, 5 ofd, 6
// gif. The multi-page and option controls follow the chosen format.
void TestDialogBatch::formatSwitch()
{
    Dialog_AquireInto d;
    auto* format = child<QComboBox>(d, "cbox_format");
    auto* multi = child<QCheckBox>(d, "cbtn_multiFile");
    auto* all = child<QRadioButton>(d, "radio_multiAll");
    auto* custom = child<QRadioButton>(d, "radio_multiCustom");
    auto* pages = child<QSpinBox>(d, "spinBox_multiPages");
    auto* option = child<QPushButton>(d, "btn_option");

    format->setCurrentIndex(3);
    QVERIFY(multi->isEnabled() && option->isEnabled());
    multi->click();
    QVERIFY(all->isEnabled() && custom->isEnabled());
    QVERIFY(!pages->isEnabled()); // "all pages" is selected
    custom->click();
    QVERIFY(pages->isEnabled());
    QVERIFY(d.getSaveParam().m_isSaveAsMultiPage);

    // Switching to a single-page format also unchecks the multi-page box, not only disables it.
    format->setCurrentIndex(2); // PNG holds one page
    QVERIFY(!multi->isEnabled() && !multi->isChecked());
    QVERIFY(!all->isEnabled() && !custom->isEnabled() && !pages->isEnabled());
    QVERIFY(!option->isEnabled());
    QVERIFY(!d.getSaveParam().m_isSaveAsMultiPage);

    // Going back to tif enables the box again but does not restore its check.
    format->setCurrentIndex(3);
    QVERIFY(multi->isEnabled() && !multi->isChecked());

    // gif allows several pages but has no save options.
    format->setCurrentIndex(6);
    QVERIFY(multi->isEnabled());
    QVERIFY(!option->isEnabled());
    QCOMPARE(d.getSaveParam().m_fileNameExt, QString("gif"));

    const char* exts[] = { "jpg", "bmp", "png", "tif", "pdf", "ofd", "gif" };
    for (int i = 0; i < 7; ++i) {
        format->setCurrentIndex(i);
        QCOMPARE(d.getSaveParam().m_fileNameExt, QString(exts[i]));
        QVERIFY(!d.getSaveParam().m_isOcr);
    }
    // With no selection (-1), the extension falls back to jpg.
    format->setCurrentIndex(-1);
    QCOMPARE(d.getSaveParam().m_fileNameExt, QString("jpg"));
}

// Ok writes the profile to the "aquire" group, and a dialog opened afterwards reads it back. The
// first dialog is scoped so that it is gone before the stored values are checked.
void TestDialogBatch::roundTrip()
{
    saveCfgValue("aquire", "aquireIntoPath", QString("/srv/batch/"));
    {
        Dialog_AquireInto d;
        // The plain subfolder box is stored as subFolderByTime, as the table below expects.
        child<QCheckBox>(d, "cbtn_subFolder")->click();
        child<QCheckBox>(d, "cbtn_subFolderByColor")->click();
        child<QLineEdit>(d, "lineEdit_fileName")->setText("inv");
        child<QSpinBox>(d, "spin_index")->setValue(40);
        // Index 4 is stored as 4 and handed over as 5 digits. Format 4 is pdf, which allows the
        // multi-page options clicked next.
        child<QComboBox>(d, "cbox_digit")->setCurrentIndex(4);
        child<QComboBox>(d, "cbox_evenOdd")->setCurrentIndex(2);
        child<QComboBox>(d, "cbox_format")->setCurrentIndex(4);
        child<QCheckBox>(d, "cbtn_multiFile")->click();
        child<QRadioButton>(d, "radio_multiCustom")->click();
        child<QSpinBox>(d, "spinBox_multiPages")->setValue(25);
        okButton(d)->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    // Integer keys with the values Ok must have stored. The -1 default of getCfgValue would show
    // up as a missing key.
    const struct {
        const char* key;
        int value;
    } stored[] = { { "subFolderByTime", 1 }, { "subFolderByBlank", 0 }, { "subFolderByColor", 1 },
                   { "startIndex", 40 },     { "digit", 4 },             { "evenOdd", 2 },
                   { "format", 4 },          { "multiFile", 1 },         { "multiAll", 0 },
                   { "multiPages", 25 } };
    for (const auto& s : stored)
        QVERIFY2(getCfgValue("aquire", s.key, -1) == s.value, s.key);
    QCOMPARE(getCfgValue("aquire", "aquireIntoPath", QString()), QString("/srv/batch/"));
    QCOMPARE(getCfgValue("aquire", "namePrefix", QString()), QString("inv"));

    Dialog_AquireInto next;
    QVERIFY(child<QRadioButton>(next, "radio_multiCustom")->isChecked());
    QVERIFY(child<QSpinBox>(next, "spinBox_multiPages")->isEnabled());
    // "inv" with 40 padded to 5 digits gives "inv00040".
    QCOMPARE(child<QLabel>(next, "lab_digitExp")->text(), QString("e.g. 'inv00040'"));
    const AquireIntoSaveParam p = next.getSaveParam();
    QCOMPARE(p.m_savePath, QString("/srv/batch/"));
    QVERIFY(p.m_isUseSubfolderByTime && !p.m_isUseSubfolderByBlankPages && p.m_isUseSubfolderByColor);
    QCOMPARE(p.m_fileNamePrefix, QString("inv"));
    QCOMPARE(p.m_fileNameStartIndex, 40);
    QCOMPARE(p.m_fileNameDigits, 5);
    QCOMPARE(p.m_fileNameOddEvenType, 2);
    QCOMPARE(p.m_fileNameExt, QString("pdf"));
    QVERIFY(p.m_isSaveAsMultiPage);
    QCOMPARE(p.m_multiPagesType, 1);
    QCOMPARE(p.m_customMultiPages, 25);

    // Cancel keeps the stored profile.
    child<QComboBox>(next, "cbox_format")->setCurrentIndex(0);
    // The format was changed to jpg just before Cancel; the stored format and multi-page switch
    // must still be the ones saved by Ok.
    child<QDialogButtonBox>(next, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(getCfgValue("aquire", "format", -1), 4);
    QCOMPARE(getCfgValue("aquire", "multiFile", false), true);

    // A single-page format never comes back with the multi-page switch on.
    saveCfgValue("aquire", "format", 1);
    // The config still says multiFile is true, but format 1 is bmp, so the dialog opens with the
    // box unchecked.
    Dialog_AquireInto bmp;
    QVERIFY(!child<QCheckBox>(bmp, "cbtn_multiFile")->isChecked());
    QVERIFY(!bmp.getSaveParam().m_isSaveAsMultiPage);
}

// The save-options dialog is a separate dialog whose choices are stored on their own. The sandbox
// runs onDialog on it and then closes it with dialogResult.
void TestDialogBatch::optionsBelongToTheirDialog()
{
    Dialog_AquireInto d;
    child<QComboBox>(d, "cbox_format")->setCurrentIndex(3);
    child<QSpinBox>(d, "spin_index")->setValue(9);
    m_box->dialogResult = QDialog::Accepted;
    m_box->onDialog = [](QDialog* options) {
        // For tif, the black-and-white compression choice is visible.
        QVERIFY(!options->findChild<QComboBox*>("cbox_tif_bw")->isHidden());
        options->findChild<QComboBox*>("cbox_tif_bw")->setCurrentIndex(2);
        options->findChild<QComboBox*>("cbox_tif_color")->setCurrentIndex(2);
        options->findChild<QSpinBox*>("spin_tif_quality")->setValue(55);
    };
    child<QPushButton>(d, "btn_option")->click();
    // The one recorded request is the options dialog.
    QCOMPARE(m_box->requests.size(), 1);
    // The record reads the save options when it is asked for.
    const AquireIntoSaveParam p = d.getSaveParam();
    QCOMPARE(p.m_tiffCompressionBW, 2);
    QCOMPARE(p.m_tiffCompression, 2);
    QCOMPARE(p.m_tiffQuality, 55);
    // Cancelling the batch dialog does not undo the accepted options: tiffQuality 55 is stored
    // under "saveParam". Start index 9 is never stored, so the read gives the -1 default.
    child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(getCfgValue("saveParam", "tiffQuality", -1), 55);
    QCOMPARE(getCfgValue("aquire", "startIndex", -1), -1);
}

QTEST_MAIN(TestDialogBatch)
#include "tst_dialogs_batch.moc"
