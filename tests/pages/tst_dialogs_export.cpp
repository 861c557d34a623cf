// The export dialog: its embedded file chooser, the page range, the file
// types, the remembered choices and the question before replacing files.
#include <QtTest>

#include "Dialog_Export.h"
#include "DialogTestSupport.h"
#include "QueuedInput.h"
#include "ZtCfgFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <atomic>

// Registers std::vector<int> with the meta-type system, which QTest::addColumn and QFETCH need
// before a data column can hold page index lists.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// The file chooser embedded in the export dialog, found by object name; callers dereference the
// result without a check.
QFileDialog* fileDialog(Dialog_Export& d)
{
    return d.findChild<QFileDialog*>("fileDialog");
}

QLineEdit* nameEdit(Dialog_Export& d)
{
    return d.findChild<QLineEdit*>("nameEdit");
}

// The chooser's own name field, looked up by object name inside the embedded chooser rather than
// in the export dialog.
QLineEdit* hiddenNameEdit(Dialog_Export& d)
{
    return fileDialog(d)->findChild<QLineEdit*>("fileNameEdit");
}

// QVERIFY in a helper records the failure and returns from this helper only, so the calling test
// goes on with the type left unchanged.
void chooseType(Dialog_Export& d, int index)
{
    QVERIFY(dtest::chooseType(fileDialog(d), index));
}

// Types a name into the dialog's own field in `folder` and presses Return.
void acceptName(Dialog_Export& d, const QString& folder, const QString& name)
{
    // The folder is set before the name goes in, so the typed name is taken relative to `folder`.
    fileDialog(d)->setDirectory(folder);
    nameEdit(d)->setText(name);
    QTest::keyClick(nameEdit(d), Qt::Key_Return);
}

// The -99 seed shows whether getSaveIndexs replaces the vector: pageChoices expects {} before
// acceptance, so a seed left in place would fail that comparison.
std::vector<int> indexes(Dialog_Export& d)
{
    std::vector<int> out{ -99 };
    d.getSaveIndexs(out);
    return out;
}

} // namespace

// Each test function and data row runs between init and cleanup, so every one starts with a fresh
// sandboxed home, config and folders.
class TestDialogExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void embeddedNameField_data();
    void embeddedNameField();
    void pageRange_data();
    void pageRange();
    void pageChoices();
    void acceptedName_data();
    void acceptedName();
    void folderTypedIsEnteredNotAccepted_data();
    void folderTypedIsEnteredNotAccepted();
    void fileTypes();
    void storedChoices();
    void cancelStoresNothing();
    void replaceQuestion_data();
    void replaceQuestion();
    void replaceRefusedKeepsChoosing();
    void startsInLastFolder();
    void countTakesInput_data();
    void countTakesInput();

private:
    // Owned per test function and replaced in init, so config files and touched files never carry
    // over between rows.
    std::unique_ptr<dtest::Sandbox> m_box;
};

void TestDialogExport::init()
{
    m_box.reset(new dtest::Sandbox);
    QVERIFY(m_box->isValid());
}

// Destroying the sandbox here ends the prompt answerer and the temporary home before the next
// row's init.
void TestDialogExport::cleanup()
{
    m_box.reset();
}

// `type` is the index stored under export/suffix before the dialog is made; the rows show 0 gives
// .jpg and 4 gives .pdf. Only the chosen type's extension counts: under type 0, "scan.png" keeps
// .png as part of the name and becomes "scan.png.jpg".
void TestDialogExport::embeddedNameField_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("seen");
    QTest::newRow("extension added") << 0 << "scan" << "scan.jpg";
    QTest::newRow("extension in any case kept") << 0 << "scan.JPG" << "scan.JPG";
    QTest::newRow("other extension kept as name") << 0 << "scan.png" << "scan.png.jpg";
    QTest::newRow("pdf") << 4 << "report" << "report.pdf";
    QTest::newRow("nothing typed") << 0 << "" << ".jpg";
}

void TestDialogExport::embeddedNameField()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, seen);
    // Stored before construction, because the dialog picks its file type from this value when it
    // is made.
    saveCfgValue("export", "suffix", type);
    Dialog_Export d(3, { 0 });
    // The dialog's own field stands where the chooser's was, which it feeds.
    QVERIFY(nameEdit(d));
    QVERIFY(hiddenNameEdit(d));
    QVERIFY(!nameEdit(d)->isHidden());
    QVERIFY(hiddenNameEdit(d)->isHidden());
    QCOMPARE(nameEdit(d)->parentWidget(), fileDialog(d));

    // Setting "x" first makes the switch to `typed` a real change even in the empty row, so the
    // feed into the hidden field runs for every row.
    nameEdit(d)->setText("x");
    nameEdit(d)->setText(typed);
    // The hidden field holds the name with the extension the dialog adds, as listed in the `seen`
    // column.
    QCOMPARE(hiddenNameEdit(d)->text(), seen);
    // The Save button is found by its translated label, since the chooser gives it no object name
    // here.
    QPushButton* save = nullptr;
    for (QPushButton* b : fileDialog(d)->findChildren<QPushButton*>())
        if (b->text() == QFileDialog::tr("&Save"))
            save = b;
    QVERIFY(save);
    // Save follows what was typed, not the hidden text: with nothing typed the hidden field reads
    // ".jpg", yet Save is disabled.
    QCOMPARE(save->isEnabled(), !typed.isEmpty());
}

// Expected lists are zero-based, sorted and free of duplicates. Trace "6,1-2,2": pages 6,1,2,2
// become 1,2,6 and then {0,1,5}. Any illegal text falls back to the chosen pages, given as
// {7,3,3}, which become {3,7}.
void TestDialogExport::pageRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("legal");
    QTest::addColumn<std::vector<int>>("expected");
    // Ten pages; pages 8 and 4 (twice) are chosen.
    const std::vector<int> chosen{ 3, 7 };
    QTest::newRow("list") << "1,3,6" << true << std::vector<int>{ 0, 2, 5 };
    QTest::newRow("range") << "3-6" << true << std::vector<int>{ 2, 3, 4, 5 };
    QTest::newRow("short range") << "2-4" << true << std::vector<int>{ 1, 2, 3 };
    QTest::newRow("one-page range") << "1-1" << true << std::vector<int>{ 0 };
    QTest::newRow("sorted, no duplicates") << "6,1-2,2" << true << std::vector<int>{ 0, 1, 5 };
    QTest::newRow("repeated") << "2,2,1" << true << std::vector<int>{ 0, 1 };
    QTest::newRow("last page") << "10" << true << std::vector<int>{ 9 };
    QTest::newRow("whole range") << "1-10" << true << std::vector<int>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    QTest::newRow("empty") << "" << false << chosen;
    QTest::newRow("backwards") << "4-2" << false << chosen;
    QTest::newRow("zero") << "0" << false << chosen;
    QTest::newRow("past the end") << "11" << false << chosen;
    QTest::newRow("range past the end") << "9-11" << false << chosen;
    QTest::newRow("double hyphen") << "3--5" << false << chosen;
    QTest::newRow("leading hyphen") << "-3" << false << chosen;
    QTest::newRow("open range") << "3-" << false << chosen;
    QTest::newRow("second hyphen") << "3-5-" << false << chosen;
    QTest::newRow("trailing comma") << "1," << false << chosen;
    QTest::newRow("leading comma") << ",1" << false << chosen;
    QTest::newRow("empty part") << "1,,2" << false << chosen;
    QTest::newRow("bad part after good ones") << "1,2,12" << false << chosen;
    // A number too large for int is rejected, not wrapped into some page.
    QTest::newRow("number beyond int") << "99999999999" << false << chosen;
}

void TestDialogExport::pageRange()
{
    QFETCH(QString, text);
    QFETCH(bool, legal);
    QFETCH(std::vector<int>, expected);
    // Ten pages, with the chosen list unsorted and holding a duplicate, so the fallback rows also
    // check sorting and merging.
    Dialog_Export d(10, { 7, 3, 3 });
    auto* radio = d.findChild<QRadioButton*>("radio_nominatedPages");
    auto* field = d.findChild<QLineEdit*>("lineEdit_nominatePages");
    auto* warning = d.findChild<QLabel*>("lab_warning");
    // The range field stays locked until the nominated-pages radio is picked.
    QVERIFY(!field->isEnabled());
    radio->click();
    QVERIFY(field->isEnabled());
    QTest::keyClicks(field, text);
    QCOMPARE(field->text(), text);
    // The warning shows exactly when the text is illegal, and it updates while typing.
    QCOMPARE(warning->isHidden(), legal);
    if (!legal)
        QCOMPARE(warning->text(), QString("Input is not valid.\nPage range will be 'Chosen Pages'."));

    acceptName(d, m_box->out(), "scan");
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(indexes(d), expected);
    // Stored export type 2 belongs to the nominated radio even when illegal text made the pages
    // fall back. The other tests show 0 for chosen pages and 1 for all pages.
    QCOMPARE(getCfgValue("export", "exportType", -1), 2);
}

// The chooser starts in the documents folder, then where the last export went.
void TestDialogExport::startsInLastFolder()
{
    // Canonical paths are compared because the chooser's directory and the sandbox path may name
    // the same folder in different forms, such as through a symlinked temporary folder.
    const auto canonical = [](const QString& path) { return QDir(path).canonicalPath(); };
    {
        // The first dialog is closed at the end of this block, so the folder it accepted is
        // already stored when the second dialog reads it.
        Dialog_Export d(2, {});
        QCOMPARE(canonical(fileDialog(d)->directory().absolutePath()), canonical(m_box->home() + "/Documents"));
        acceptName(d, m_box->out(), "scan");
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    Dialog_Export next(2, {});
    QCOMPARE(canonical(fileDialog(next)->directory().absolutePath()), canonical(m_box->out()));
}

// Four separate dialogs cover the validator and warning, chosen pages, all pages, and an empty
// document.
void TestDialogExport::pageChoices()
{
    {
        // The validator lets only digits, commas and hyphens in.
        Dialog_Export d(10, {});
        d.findChild<QRadioButton*>("radio_nominatedPages")->click();
        auto* field = d.findChild<QLineEdit*>("lineEdit_nominatePages");
        // Space, letter and semicolon are refused one by one: "1 a;2-3" leaves "12-3".
        QTest::keyClicks(field, "1 a;2-3");
        QCOMPARE(field->text(), QString("12-3"));
        // Leaving the nominated pages hides the warning and locks the field.
        field->clear();
        QVERIFY(!d.findChild<QLabel*>("lab_warning")->isHidden());
        d.findChild<QRadioButton*>("radio_allPages")->click();
        QVERIFY(d.findChild<QLabel*>("lab_warning")->isHidden());
        QVERIFY(!field->isEnabled());
    }
    {
        // Nothing is reported before acceptance; afterwards {2,0,2} comes back as {0,2}.
        Dialog_Export d(4, { 2, 0, 2 });
        QCOMPARE(indexes(d), std::vector<int>{}); // nothing before acceptance
        QVERIFY(d.getSavePath().isEmpty());
        acceptName(d, m_box->out(), "scan");
        QCOMPARE(indexes(d), (std::vector<int>{ 0, 2 }));
        QCOMPARE(getCfgValue("export", "exportType", -1), 0);
    }
    {
        // With all pages picked the chosen list {2} is ignored and every one of the four pages is
        // returned.
        Dialog_Export d(4, { 2 });
        d.findChild<QRadioButton*>("radio_allPages")->click();
        acceptName(d, m_box->out(), "scan");
        QCOMPARE(indexes(d), (std::vector<int>{ 0, 1, 2, 3 }));
        QCOMPARE(getCfgValue("export", "exportType", -1), 1);
    }
    {
        // A document of zero pages still accepts and reports an empty list.
        Dialog_Export d(0, {});
        d.findChild<QRadioButton*>("radio_allPages")->click();
        acceptName(d, m_box->out(), "scan");
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(indexes(d), std::vector<int>{});
    }
}

// `name` is the base name without extension, and `ext` is always lower case. A typed extension is
// dropped, in any case, only when it matches the chosen type; 3 gives .tif and 6 gives .gif.
void TestDialogExport::acceptedName_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::newRow("plain") << 4 << "report" << "report" << ".pdf";
    QTest::newRow("extension dropped") << 4 << "report.pdf" << "report" << ".pdf";
    QTest::newRow("extension in capitals dropped") << 4 << "report.PDF" << "report" << ".pdf";
    QTest::newRow("other ending kept") << 4 << "report.old" << "report.old" << ".pdf";
    QTest::newRow("gif") << 6 << "a.b" << "a.b" << ".gif";
    QTest::newRow("non-ascii") << 3 << "扫描件" << "扫描件" << ".tif";
}

void TestDialogExport::acceptedName()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(QString, ext);
    saveCfgValue("export", "suffix", type);
    Dialog_Export d(2, { 1 });
    // The extension is known before acceptance, straight from the stored suffix.
    QCOMPARE(d.getSaveExt(), ext);
    // The folder is given with a doubled slash, and getSavePath returns it with a single trailing
    // slash.
    acceptName(d, m_box->out() + "//", typed);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.getSavePath(), m_box->out() + "/");
    QCOMPARE(d.getSaveName(), name);
    QCOMPARE(d.getSaveExt(), ext);
    QVERIFY(!d.isOcr());
    // Accepting writes the type back to export/suffix.
    QCOMPARE(getCfgValue("export", "suffix", -1), type);
    // The folder is empty, so no replace question or other prompt is asked.
    QVERIFY(m_box->requests.isEmpty());
}

void TestDialogExport::folderTypedIsEnteredNotAccepted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("folder with separator") << "sub/";
    QTest::newRow("full folder path") << "FULL";
}

void TestDialogExport::folderTypedIsEnteredNotAccepted()
{
    // A folder typed into the name field is no base name: the export would
    // otherwise write bare numbers (001.jpg, ...) into it.
    QFETCH(QString, typed);
    // The subfolder must exist, so the typed text names a real folder.
    const QString sub = m_box->out() + "/sub";
    QVERIFY(QDir().mkpath(sub));
    Dialog_Export d(2, { 1 });
    // "FULL" stands for the absolute path of the subfolder with a trailing slash; the other row
    // types a relative folder.
    acceptName(d, m_box->out(), typed == "FULL" ? sub + "/" : typed);
    QVERIFY(d.result() != int(QDialog::Accepted));
    // No base name is kept from the refused attempt, and the same dialog can still accept a real
    // name afterwards.
    QVERIFY(d.getSaveName().isEmpty());
    acceptName(d, sub, "report");
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.getSavePath(), sub + "/");
    QCOMPARE(d.getSaveName(), QString("report"));
}

// Starts as TIF with the multi-page switch stored on, then walks the types to check which controls
// each one offers.
void TestDialogExport::fileTypes()
{
    saveCfgValue("export", "suffix", 3);
    saveCfgValue("export", "saveAsMulti", true);
    Dialog_Export d(2, { 0, 1 });
    auto* multi = d.findChild<QCheckBox*>("check_saveAsMulti");
    auto* option = d.findChild<QPushButton*>("btn_option");
    QVERIFY(multi->isEnabled() && multi->isChecked());
    QVERIFY(option->isEnabled());
    QCOMPARE(d.getSaveExt(), QString(".tif"));

    // JPG both clears and locks the switch, while the options button stays usable.
    chooseType(d, 0); // JPG: one page per file
    QVERIFY(!multi->isEnabled());
    QVERIFY(!multi->isChecked());
    QVERIFY(option->isEnabled());
    QCOMPARE(d.getSaveExt(), QString(".jpg"));
    // Types 1 and 2 lock both the options button and the switch.
    for (int type : { 1, 2 }) {
        chooseType(d, type);
        QVERIFY(!option->isEnabled());
        QVERIFY(!multi->isEnabled());
    }
    // Type 5 unlocks the switch but leaves it cleared from the JPG step; the click that follows
    // turns it on.
    chooseType(d, 5);
    QVERIFY(multi->isEnabled());
    QVERIFY(!multi->isChecked());
    multi->click();

    // The option button opens the save options for the chosen type.
    chooseType(d, 3);
    // The switch set under type 5 is still on after moving to TIF, so its state carries over
    // between multi-page types.
    QVERIFY(multi->isChecked());
    QString shownTitle;
    // The sandbox hook records the title of the dialog the options button opens.
    m_box->onDialog = [&](QDialog* dlg) { shownTitle = dlg->windowTitle(); };
    option->click();
    QCOMPARE(shownTitle, QString("Write Settings"));

    acceptName(d, m_box->out(), "all");
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // Accepting stores both the type and the switch.
    QVERIFY(d.isSaveAsMultiPage());
    QCOMPARE(d.getSaveExt(), QString(".tif"));
    QCOMPARE(getCfgValue("export", "suffix", -1), 3);
    QCOMPARE(getCfgValue("export", "saveAsMulti", false), true);
}

void TestDialogExport::storedChoices()
{
    // The stored suffix 9 lies past the offered types; the dialog falls back to JPG, type 0, with
    // its name filter.
    m_box->writeConfig("[export]\nsuffix=9\nexportType=2\nsaveAsMulti=1\n"
                       "[saveParam]\njpegQuality=55\ntiffCompBW=2\ntiffCompClr=0\ntiffQuality=33\n");
    Dialog_Export d(5, { 1 });
    QCOMPARE(d.getSaveExt(), QString(".jpg"));
    QCOMPARE(fileDialog(d)->selectedNameFilter(), QString("JPG - JPEG / JFIF(*.jpg)"));
    // JPG holds one page: the remembered switch is off and locked.
    QVERIFY(!d.findChild<QCheckBox*>("check_saveAsMulti")->isEnabled());
    QVERIFY(!d.isSaveAsMultiPage());
    // A stored export type of 2 picks the nominated radio, and its field starts empty.
    QVERIFY(d.findChild<QRadioButton*>("radio_nominatedPages")->isChecked());
    QVERIFY(!d.findChild<QLabel*>("lab_warning")->isHidden()); // the field starts empty
    QCOMPARE(d.getJpegQuality(), 55);
    QCOMPARE(d.getTiffCompressionBW(), 2);
    QCOMPARE(d.getTiffCompression(), 0);
    QCOMPARE(d.getTiffQuality(), 33);
    // Read at the moment of the call.
    saveCfgValue("saveParam", "jpegQuality", 70);
    QCOMPARE(d.getJpegQuality(), 70);
}

void TestDialogExport::cancelStoresNothing()
{
    Dialog_Export d(3, { 0 });
    d.show();
    // Rejecting the embedded chooser closes the whole export dialog as rejected.
    fileDialog(d)->reject();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(!d.isVisible());
    // No config file is written at all on cancel.
    QVERIFY(!QFile::exists(m_box->configFile()));
    QVERIFY(d.getSavePath().isEmpty());
}

// Several files are named from the base name with a three-digit page number, and a lone file gets
// the bare name. Numbering counts every page of each entry: in "multi-page entry", pages 2 and 3
// hold 3 and 1 pages, giving scan001 to scan004, so only scan004.jpg is in the way. A multi-page
// TIF is one file, scan.tif.
void TestDialogExport::replaceQuestion_data()
{
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QString>("pages");       // nominated range of 5 pages
    QTest::addColumn<int>("extraPagesOf2");   // more pages held by entry 2
    QTest::addColumn<QStringList>("present"); // files in the folder
    QTest::addColumn<QStringList>("asked");   // files named in the question
    QTest::newRow("one page, free") << false << "1" << 0 << QStringList{ "scan001.jpg" } << QStringList{};
    QTest::newRow("one page taken") << false << "1" << 0 << QStringList{ "scan.jpg" } << QStringList{ "scan.jpg" };
    QTest::newRow("numbered taken") << false << "1-3" << 0 << QStringList{ "scan.jpg", "scan002.jpg", "scan003.jpg", "scan004.jpg" }
                                    << QStringList{ "scan002.jpg", "scan003.jpg" };
    QTest::newRow("multi-page entry") << false << "2-3" << 2 << QStringList{ "scan004.jpg", "scan005.jpg" }
                                      << QStringList{ "scan004.jpg" };
    QTest::newRow("one page of several") << false << "2" << 2 << QStringList{ "scan.jpg", "scan003.jpg" }
                                         << QStringList{ "scan003.jpg" };
    QTest::newRow("multi-page file") << true << "1-5" << 0 << QStringList{ "scan001.tif", "scan.tif" }
                                     << QStringList{ "scan.tif" };
}

void TestDialogExport::replaceQuestion()
{
    QFETCH(bool, multi);
    QFETCH(QString, pages);
    QFETCH(int, extraPagesOf2);
    QFETCH(QStringList, present);
    QFETCH(QStringList, asked);
    for (const QString& f : present)
        m_box->touch(m_box->out() + "/" + f);
    saveCfgValue("export", "suffix", multi ? 3 : 0);
    saveCfgValue("export", "saveAsMulti", multi);
    Dialog_Export d(5, {});
    // The page counter gets the chosen zero-based indexes and returns a page count for each; index
    // 1, the second entry, holds 1 + extraPagesOf2 pages.
    d.setPageCounter([&](const std::vector<int>& chosen) {
        QList<int> counts;
        for (int index : chosen)
            counts << (index == 1 ? 1 + extraPagesOf2 : 1);
        return counts;
    });
    d.findChild<QRadioButton*>("radio_nominatedPages")->click();
    d.findChild<QLineEdit*>("lineEdit_nominatePages")->setText(pages);
    // Answering Yes lets acceptance go on, so every row ends accepted.
    m_box->button = QMessageBox::Yes;
    acceptName(d, m_box->out(), "scan");
    QCOMPARE(d.result(), int(QDialog::Accepted));
    if (asked.isEmpty()) {
        QVERIFY(m_box->requests.isEmpty());
        return;
    }
    QCOMPARE(m_box->requests.size(), 1);
    const ZtPrompt::Request& r = m_box->requests.first();
    QCOMPARE(r.kind, ZtPrompt::Kind::Question);
    // The question defaults to No, so replacing files takes an explicit choice.
    QCOMPARE(r.defaultButton, QMessageBox::No);
    // Each present file is named in the question exactly when the row expects it to be.
    for (const QString& f : present)
        QCOMPARE(r.text.contains(f), asked.contains(f));
}

void TestDialogExport::replaceRefusedKeepsChoosing()
{
    // Fourteen files, scan001.jpg to scan014.jpg, all in the way of an all-pages export of
    // fourteen pages.
    for (int i = 1; i <= 14; ++i)
        m_box->touch(m_box->out() + QString("/scan%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
    Dialog_Export d(14, {});
    d.show();
    d.findChild<QRadioButton*>("radio_allPages")->click();
    m_box->button = QMessageBox::No;
    acceptName(d, m_box->out(), "scan");
    // One question for all fourteen files, with a short list.
    QCOMPARE(m_box->requests.size(), 1);
    // The question lists the first ten names and sums up the rest: 14 − 10 gives "and 4 more".
    QVERIFY(m_box->requests.first().text.contains("scan010.jpg"));
    QVERIFY(!m_box->requests.first().text.contains("scan011.jpg"));
    QVERIFY(m_box->requests.first().text.contains("and 4 more"));
    // Answering No leaves the dialog and chooser open, with no path kept and no config written.
    QVERIFY(d.result() != QDialog::Accepted);
    QVERIFY(d.isVisible());
    QVERIFY(fileDialog(d)->isVisible());
    QVERIFY(d.getSavePath().isEmpty());
    QVERIFY(!QFile::exists(m_box->configFile()));

    // Another name, no files in the way: accepted without a question.
    acceptName(d, m_box->out(), "fresh");
    // The request count is still one, so the new name was accepted without a second question.
    QCOMPARE(m_box->requests.size(), 1);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.getSaveName(), QString("fresh"));
}

// The pages are counted, and the names checked, off the GUI thread while the
// dialog takes input (queued as a window system queues it): Escape ends the
// dialog with nothing accepted; the multi-page switch and the page choice,
// which the names come from, stay as they are until the count has ended.
void TestDialogExport::countTakesInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("multi-page switch clicked") << "switch";
    QTest::newRow("page choice clicked") << "pages";
}

// The counter blocks on a worker thread while a timer on the GUI thread queues input, which shows
// the event loop keeps turning during the count.
void TestDialogExport::countTakesInput()
{
    QFETCH(QString, input);
    saveCfgValue("export", "suffix", 3); // TIF: the switch and the save options are offered
    saveCfgValue("export", "saveAsMulti", false);
    Dialog_Export d(3, { 1 });
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* multi = d.findChild<QCheckBox*>("check_saveAsMulti");
    auto* option = d.findChild<QPushButton*>("btn_option");
    auto* allPages = d.findChild<QRadioButton*>("radio_allPages");
    QVERIFY(multi->isEnabled() && option->isEnabled() && allPages->isEnabled());

    // The count ends once the test has given its input (or after a few
    // seconds, when it never could).
    QThread* gui = QThread::currentThread();
    // The flags are atomic because the counter thread and the GUI timer read and write them at the
    // same time.
    std::atomic<bool> counting{ false }, release{ false }, offGui{ false };
    // The counter spins until the test releases it, or for 4000 ms at most, so the test cannot
    // hang. It returns one count for the whole chosen list.
    d.setPageCounter([&](const std::vector<int>& chosen) {
        offGui = QThread::currentThread() != gui;
        counting = true;
        QElapsedTimer waited;
        waited.start();
        while (!release && waited.elapsed() < 4000)
            QThread::msleep(5);
        counting = false;
        return QList<int>() << int(chosen.size());
    });
    int step = 0; // 1: input queued, 2: handed out
    bool heldOff = false;
    // The 10 ms ticks fire only while the GUI loop turns, so reaching step 2 shows the dialog kept
    // taking events during the count.
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, [&] {
        // Before the count starts, and after release, the tick does nothing.
        if (!counting || step == 2)
            return;
        if (step == 1) { // the input came in with the loop's turn before
            step = 2;
            release = true;
            return;
        }
        step = 1;
        // During the count the switch, the options button and the page choice must all be locked.
        heldOff = !multi->isEnabled() && !option->isEnabled() && !allPages->isEnabled();
        if (input == "escape")
            kvtest::queueKey(&d, Qt::Key_Escape);
        else
            kvtest::queueClick(input == "switch" ? static_cast<QWidget*>(multi) : allPages);
    });
    tick.start();
    // Pressing Return starts the count; this call returns once the count has ended and the dialog
    // has handled the queued input.
    acceptName(d, m_box->out(), "scan");
    tick.stop();
    // Release is set again in case no tick ever saw the count, so the counter thread stops
    // waiting.
    release = true;

    QVERIFY(offGui);
    QCOMPARE(step, 2);
    QVERIFY(heldOff);
    if (input == "escape") {
        // Escape during the count ends the dialog unaccepted, with no path and no indexes kept.
        QVERIFY(d.result() != QDialog::Accepted);
        QVERIFY(!d.isVisible());
        QVERIFY(d.getSavePath().isEmpty());
        QVERIFY(indexes(d).empty());
        return;
    }
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The queued click changed nothing: the switch stays off, and the chosen page {1} is still
    // used instead of all pages.
    QVERIFY(!d.isSaveAsMultiPage());
    QCOMPARE(indexes(d), std::vector<int>{ 1 });
    // After the count the type's rule holds again.
    QVERIFY(multi->isEnabled() && option->isEnabled() && allPages->isEnabled());
}

QTEST_MAIN(TestDialogExport)
#include "tst_dialogs_export.moc"
