// The Save As dialog and the save options dialog.
#include <QtTest>

#include "DialogTestSupport.h"
#include "Dialog_SaveAs.h"
#include "Dialog_WriteSettings.h"
#include "ZtCfgFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

namespace {

// Looks up the file chooser inside a dialog by its object name "fileDialog"; the result is null if
// the dialog holds no child of that name.
QFileDialog* fileDialog(QDialog& d)
{
    return d.findChild<QFileDialog*>("fileDialog");
}

// Types a name into the file dialog's field in `folder` and presses Save.
void acceptName(Dialog_SaveAs& d, const QString& folder, const QString& name)
{
    QFileDialog* fd = fileDialog(d);
    // The folder is set before the name is typed, so the Save click resolves the bare name against
    // `folder` rather than whatever directory the chooser opened in.
    d.set_current_directory(folder);
    // "fileNameEdit" and "buttonBox" are object names of the widgets in Qt's own drawn file
    // dialog, so this lookup works only when the chooser is not a native one.
    fd->findChild<QLineEdit*>("fileNameEdit")->setText(name);
    fd->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
}

} // namespace

// init gives each test function its own dtest::Sandbox and cleanup destroys it, so config values
// and prompt records from one function do not reach the next.
class TestDialogSaving : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveAsPath_data();
    void saveAsPath();
    void saveAsDatedSubFolder();
    void saveAsReplaceQuestion();
    void saveAsTypes_data();
    void saveAsTypes();
    void saveAsCancelStoresNothing();
    void saveAsStartsInLastFolder();

    void optionsVisibility_data();
    void optionsVisibility();
    void optionsDefaults();
    void optionsRoundTrip();

private:
    std::unique_ptr<dtest::Sandbox> m_box;
};

void TestDialogSaving::init()
{
    m_box.reset(new dtest::Sandbox);
    // A sandbox that fails to set up fails the test function here, before any dialog is built on
    // it.
    QVERIFY(m_box->isValid());
}

void TestDialogSaving::cleanup()
{
    m_box.reset();
}

void TestDialogSaving::saveAsPath_data()
{
    // `type` is the stored suffix index; the rows show 0 as JPG, 3 as TIF, 4 as PDF and 6 as GIF.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::newRow("extension added") << 0 << "photo" << "photo.jpg";
    QTest::newRow("extension kept") << 0 << "photo.jpg" << "photo.jpg";
    // The extension test is case-sensitive: "photo.JPG" does not end in ".jpg", so ".jpg" is
    // appended, giving "photo.JPG.jpg".
    QTest::newRow("case-sensitive ending") << 0 << "photo.JPG" << "photo.JPG.jpg";
    // Only the chosen type's extension counts: with type 3, "scan.jpg" gets ".tif" appended.
    QTest::newRow("other ending") << 3 << "scan.jpg" << "scan.jpg.tif";
    QTest::newRow("pdf") << 4 << "report" << "report.pdf";
    QTest::newRow("non-ascii") << 6 << "页面" << "页面.gif";
}

void TestDialogSaving::saveAsPath()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, file);
    // Stored before the dialog is built, so the dialog opens with this type preselected.
    saveCfgValue("saveAs", "suffix", type);
    Dialog_SaveAs d;
    QVERIFY(d.getSavePath().isEmpty());
    acceptName(d, m_box->out(), typed);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.getSavePath(), m_box->out() + "/" + file);
    // The -1 and true fallbacks differ from the expected values, so these checks pass only if
    // acceptance actually wrote both keys.
    QCOMPARE(getCfgValue("saveAs", "suffix", -1), type);
    QCOMPARE(getCfgValue("saveAs", "subFolderByTime", true), false);
    QVERIFY(m_box->requests.isEmpty());
    QVERIFY(!d.isOcr());
}

// The chooser starts in the documents folder, then where the last page went.
void TestDialogSaving::saveAsStartsInLastFolder()
{
    // Comparing canonical paths keeps symlinked sandbox folders from failing an otherwise equal
    // comparison.
    const auto canonical = [](const QString& path) { return QDir(path).canonicalPath(); };
    {
        // The inner scope destroys the first dialog before the second is built, so the second can
        // only learn the folder from what acceptance stored.
        Dialog_SaveAs d;
        QCOMPARE(canonical(d.findChild<QFileDialog*>()->directory().absolutePath()),
                 canonical(m_box->home() + "/Documents"));
        acceptName(d, m_box->out(), "photo");
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    Dialog_SaveAs next;
    QCOMPARE(canonical(next.findChild<QFileDialog*>()->directory().absolutePath()), canonical(m_box->out()));
}

void TestDialogSaving::saveAsDatedSubFolder()
{
    {
        Dialog_SaveAs d;
        d.findChild<QCheckBox*>("cbox_subFolder")->click();
        // The two timestamps bracket acceptance, so the folder's time stamp must fall between
        // them.
        const QDateTime before = QDateTime::currentDateTime();
        acceptName(d, m_box->out(), "photo");
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(d.result(), int(QDialog::Accepted));

        const QString path = d.getSavePath();
        QVERIFY2(path.startsWith(m_box->out() + "/") && path.endsWith("/photo.jpg"), qPrintable(path));
        const QString folder = QFileInfo(path).path();
        const QString stamp = QFileInfo(folder).fileName();
        QCOMPARE(QFileInfo(folder).path(), m_box->out());
        // Named after the moment of acceptance, made at once.
        const QDateTime named = QDateTime::fromString(stamp, "yy-MM-dd hh.mm.ss").addYears(100);
        QVERIFY2(named.isValid(), qPrintable(stamp));
        // secsTo counts whole seconds, so a stamp truncated to the second still passes. For
        // example, with before at 10:00:00.700, a stamp of 10:00:00 gives secsTo(before) == 0.
        QVERIFY(named.secsTo(before) <= 0 && named.secsTo(after) >= 0);
        QVERIFY(QFileInfo(folder).isDir());
        // Acceptance creates the dated folder but not the file; only the path is handed back.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(getCfgValue("saveAs", "subFolderByTime", false), true);
    }
    // Remembered for the next time.
    Dialog_SaveAs next;
    // A fresh dialog restores the checkbox from the stored subFolderByTime value.
    QVERIFY(next.findChild<QCheckBox*>("cbox_subFolder")->isChecked());
}

void TestDialogSaving::saveAsReplaceQuestion()
{
    // The existing file is "photo.jpg", while the name typed is "photo"; the question must be
    // raised for the name after its extension is added.
    m_box->touch(m_box->out() + "/photo.jpg");
    Dialog_SaveAs d;
    d.show();
    // The name typed does not exist; the file it becomes does.
    m_box->button = QMessageBox::No;
    acceptName(d, m_box->out(), "photo");
    QCOMPARE(m_box->requests.size(), 1);
    QCOMPARE(m_box->requests.first().kind, ZtPrompt::Kind::Question);
    QVERIFY(m_box->requests.first().text.contains("photo.jpg"));
    QCOMPARE(m_box->requests.first().defaultButton, QMessageBox::No);
    // Declining keeps the dialog unaccepted and the chooser open, so the user can type another
    // name.
    QVERIFY(d.result() != QDialog::Accepted);
    QVERIFY(fileDialog(d)->isVisible());
    QVERIFY(d.getSavePath().isEmpty());
    // The config file not existing proves a declined replace stores nothing at all, not even the
    // suffix.
    QVERIFY(!QFile::exists(m_box->configFile()));

    m_box->button = QMessageBox::Yes;
    acceptName(d, m_box->out(), "photo.jpg");
    // `requests` is not cleared between attempts, so 2 means exactly one more question was asked.
    QCOMPARE(m_box->requests.size(), 2);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.getSavePath(), m_box->out() + "/photo.jpg");
}

void TestDialogSaving::saveAsTypes_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("option");
    QTest::newRow("jpg") << 0 << "JPG - JPEG / JFIF(*.jpg)" << true;
    QTest::newRow("tif") << 3 << "TIF - TIFF Revision 6(*.tif)" << true;
    QTest::newRow("png") << 2 << "PNG - Portable Network Graphics(*.png)" << false;
    // Index 9 lies past the list and lands on the GIF filter; -2 below lands on JPG, as the next
    // row shows.
    QTest::newRow("above the list") << 9 << "GIF - Graphics Interchange Format(*.gif)" << false;
    QTest::newRow("negative") << -2 << "JPG - JPEG / JFIF(*.jpg)" << true;
}

void TestDialogSaving::saveAsTypes()
{
    QFETCH(int, stored);
    QFETCH(QString, filter);
    QFETCH(bool, option);
    saveCfgValue("saveAs", "suffix", stored);
    Dialog_SaveAs d;
    QCOMPARE(fileDialog(d)->selectedNameFilter(), filter);
    auto* button = d.findChild<QPushButton*>("btn_option");
    QCOMPARE(button->isEnabled(), option);

    // Choosing a type in the file dialog switches the option button.
    const bool expected[] = { true, false, false, true, false, false, false };
    // The order alternates between types with and without options, so the button is checked
    // switching both on and off.
    for (int type : { 3, 1, 0, 4, 5, 6, 2 }) {
        QVERIFY(dtest::chooseType(fileDialog(d), type));
        QCOMPARE(button->isEnabled(), expected[type]);
    }
    QVERIFY(dtest::chooseType(fileDialog(d), 3));
    QString shownTitle;
    // The sandbox hands this hook each dialog it sees opened, which here is the options dialog the
    // button brings up.
    m_box->onDialog = [&](QDialog* dlg) { shownTitle = dlg->windowTitle(); };
    button->click();
    QCOMPARE(shownTitle, QString("Write Settings"));
    acceptName(d, m_box->out(), "x");
    // The type chosen in the chooser, not the one stored at construction, decides the extension
    // and the stored suffix.
    QCOMPARE(d.getSavePath(), m_box->out() + "/x.tif");
    QCOMPARE(getCfgValue("saveAs", "suffix", -1), 3);
}

void TestDialogSaving::saveAsCancelStoresNothing()
{
    m_box->writeConfig("[saveParam]\njpegQuality=61\ntiffCompBW=0\ntiffCompClr=2\ntiffQuality=12\n");
    Dialog_SaveAs d;
    d.show();
    // Rejecting the embedded chooser is enough to close and reject the outer dialog.
    fileDialog(d)->reject();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(!d.isVisible());
    QVERIFY(d.getSavePath().isEmpty());
    // A -1 result means the suffix key was never written on cancel.
    QCOMPARE(getCfgValue("saveAs", "suffix", -1), -1);
    // The option getters read the file whenever they are asked.
    QCOMPARE(d.getJpegQuality(), 61);
    QCOMPARE(d.getTiffCompressionBW(), 0);
    QCOMPARE(d.getTiffCompression(), 2);
    QCOMPARE(d.getTiffQuality(), 12);
}

void TestDialogSaving::optionsVisibility_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("jpeg");
    QTest::addColumn<bool>("tiff");
    QTest::newRow("jpg") << 0 << true << false;
    QTest::newRow("tif") << 3 << false << true;
    QTest::newRow("png") << 2 << false << false;
}

void TestDialogSaving::optionsVisibility()
{
    QFETCH(int, type);
    QFETCH(bool, jpeg);
    QFETCH(bool, tiff);
    Dialog_WriteSettings d(type);
    // isHidden is used because the dialog is never shown: isVisible would be false for every
    // widget, whatever its own state.
    for (const char* name : { "lab_slider_jpg_low", "lab_slider_jpg_high", "slider_jpg_quality", "spin_jpg_quality" })
        QCOMPARE(!d.findChild<QWidget*>(name)->isHidden(), jpeg);
    for (const char* name : { "lab_tif_bw", "cbox_tif_bw", "lab_tif_color", "cbox_tif_color", "spin_tif_quality" })
        QCOMPARE(!d.findChild<QWidget*>(name)->isHidden(), tiff);
    // The quality label stays shown for every type, including PNG.
    QVERIFY(!d.findChild<QLabel*>("lab_jpg_quality")->isHidden());
}

void TestDialogSaving::optionsDefaults()
{
    // With no config file, the TIFF dialog starts from built-in defaults: quality 80 and LZW for
    // both lists.
    Dialog_WriteSettings d(3);
    auto* color = d.findChild<QComboBox*>("cbox_tif_color");
    auto* tifQuality = d.findChild<QSpinBox*>("spin_tif_quality");
    QCOMPARE(d.findChild<QSpinBox*>("spin_jpg_quality")->value(), 80);
    QCOMPARE(d.findChild<QSlider*>("slider_jpg_quality")->value(), 80);
    QCOMPARE(d.findChild<QComboBox*>("cbox_tif_bw")->currentText(), QString("LZW"));
    QCOMPARE(color->currentText(), QString("LZW"));
    QCOMPARE(tifQuality->value(), 80);
    // The TIFF quality counts only for JPEG-compressed pages.
    QVERIFY(!tifQuality->isEnabled());
    // Colour index 2 turns the TIFF quality spin on; index 0 turns it off again.
    color->setCurrentIndex(2);
    QVERIFY(tifQuality->isEnabled());
    color->setCurrentIndex(0);
    QVERIFY(!tifQuality->isEnabled());
}

void TestDialogSaving::optionsRoundTrip()
{
    m_box->writeConfig("[saveParam]\njpegQuality=60\ntiffCompBW=2\ntiffCompClr=2\ntiffQuality=40\n");
    {
        Dialog_WriteSettings d(0);
        auto* slider = d.findChild<QSlider*>("slider_jpg_quality");
        auto* spin = d.findChild<QSpinBox*>("spin_jpg_quality");
        QCOMPARE(spin->value(), 60);
        // The slider and spin box follow each other in both directions.
        slider->setValue(35);
        QCOMPARE(spin->value(), 35);
        spin->setValue(36);
        QCOMPARE(slider->value(), 36);
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        // Cancel leaves the stored quality at the loaded 60 despite the edits.
        QCOMPARE(getCfgValue("saveParam", "jpegQuality", 0), 60);
    }
    {
        Dialog_WriteSettings d(0);
        d.findChild<QSlider*>("slider_jpg_quality")->setValue(35);
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    // All four keys written; the hidden TIFF values as they were loaded.
    QCOMPARE(getCfgValue("saveParam", "jpegQuality", 0), 35);
    QCOMPARE(getCfgValue("saveParam", "tiffCompBW", 0), 2);
    QCOMPARE(getCfgValue("saveParam", "tiffCompClr", 0), 2);
    QCOMPARE(getCfgValue("saveParam", "tiffQuality", 0), 40);
    {
        Dialog_WriteSettings d(3);
        QCOMPARE(d.findChild<QSpinBox*>("spin_jpg_quality")->value(), 35);
        d.findChild<QComboBox*>("cbox_tif_bw")->setCurrentIndex(0);
        d.findChild<QComboBox*>("cbox_tif_color")->setCurrentIndex(1);
        d.findChild<QSpinBox*>("spin_tif_quality")->setValue(90);
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
    QCOMPARE(getCfgValue("saveParam", "jpegQuality", 0), 35);
    // The -1 fallbacks make a stored 0 distinguishable from a missing key.
    QCOMPARE(getCfgValue("saveParam", "tiffCompBW", -1), 0);
    QCOMPARE(getCfgValue("saveParam", "tiffCompClr", -1), 1);
    QCOMPARE(getCfgValue("saveParam", "tiffQuality", -1), 90);
}

// QTEST_MAIN builds the application object that the dialogs need before any slot runs.
QTEST_MAIN(TestDialogSaving)
#include "tst_dialogs_saving.moc"
