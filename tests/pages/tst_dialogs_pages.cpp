// The three page-position dialogs: insert position, move to, open page.
#include <QtTest>

#include "DialogTestSupport.h"
#include "Dialog_InsertIndex.h"
#include "Dialog_MoveTo.h"
#include "Dialog_OpenImageIndex.h"
#include "ZtCfgFile.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Clicks a standard button of the dialog's box named "buttonBox", taking the same path as a user's
// click.
void press(QDialog& d, QDialogButtonBox::StandardButton which)
{
    d.findChild<QDialogButtonBox*>("buttonBox")->button(which)->click();
}

} // namespace

class TestDialogPages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void insertPosition_data();
    void insertPosition();
    void insertCancelStoresNothing();
    void insertAcceptedThroughPrompt();
    void numberDialogs_data();
    void numberDialogs();

private:
    // A fresh sandbox per test, so each stored insert type starts from the row's own config.
    std::unique_ptr<dtest::Sandbox> m_box;
};

void TestDialogPages::init()
{
    m_box.reset(new dtest::Sandbox);
    QVERIFY(m_box->isValid());
}

void TestDialogPages::cleanup()
{
    m_box.reset();
}

// `result` is the stored insert type: 0 first, 1 before current, 2 after current, 3 last. No
// setting checks "last" and yields 3. An unknown stored 7 also checks "last", but Ok keeps 7
// unless another button is clicked.
void TestDialogPages::insertPosition_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("click");  // button clicked before Ok, or none
    QTest::addColumn<int>("result");
    QTest::newRow("no setting") << QByteArray() << "rbtn_last" << "" << 3;
    QTest::newRow("stored before current") << QByteArray("[insertScan]\ninsertType=1\n") << "rbtn_beforeCurr" << "" << 1;
    QTest::newRow("stored first") << QByteArray("[insertScan]\ninsertType=0\n") << "rbtn_first" << "" << 0;
    QTest::newRow("unknown value kept") << QByteArray("[insertScan]\ninsertType=7\n") << "rbtn_last" << "" << 7;
    QTest::newRow("clicked after current") << QByteArray() << "rbtn_last" << "rbtn_afterCurr" << 2;
    QTest::newRow("clicked first over stored") << QByteArray("[insertScan]\ninsertType=2\n") << "rbtn_afterCurr"
                                               << "rbtn_first" << 0;
}

void TestDialogPages::insertPosition()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, checked);
    QFETCH(QString, click);
    QFETCH(int, result);
    // The "no setting" row writes no config, so the dialog's default is used.
    if (!config.isEmpty())
        m_box->writeConfig(config);
    Dialog_InsertIndex d;
    QVERIFY(d.findChild<QRadioButton*>(checked)->isChecked());
    if (!click.isEmpty())
        d.findChild<QRadioButton*>(click)->click();
    // The Ok button of the dialog's button box is labelled "ok".
    QCOMPARE(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(), QString("ok"));
    press(d, QDialogButtonBox::Ok);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.m_insertType, result);
    // Ok writes the same value the dialog reports in m_insertType.
    QCOMPARE(getCfgValue("insertScan", "insertType", -1), result);
}

void TestDialogPages::insertCancelStoresNothing()
{
    m_box->writeConfig("[insertScan]\ninsertType=1\n");
    Dialog_InsertIndex d;
    d.findChild<QRadioButton*>("rbtn_first")->click();
    press(d, QDialogButtonBox::Cancel);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // Cancel leaves the stored 1 in place, although "first" was clicked.
    QCOMPARE(getCfgValue("insertScan", "insertType", -1), 1);
}

void TestDialogPages::insertAcceptedThroughPrompt()
{
    // A dialog accepted through the prompt seam stores as Ok does.
    Dialog_InsertIndex d;
    d.findChild<QRadioButton*>("rbtn_afterCurr")->click();
    m_box->dialogResult = QDialog::Accepted;
    // execDialog hands the dialog to the sandbox answerer, which returns Accepted without showing
    // it; storing still happens, with the after-current value 2.
    QCOMPARE(ZtPrompt::execDialog(&d), int(QDialog::Accepted));
    QCOMPARE(getCfgValue("insertScan", "insertType", -1), 2);
}

// The spin box shows current + 1 (current 4 shows 5) and the result is the entered value − 1.
// QSpinBox clamps what is entered: 40 becomes 12 and gives 11, 0 becomes 1 and gives 0. An empty
// list still offers the range 1 to 1.
void TestDialogPages::numberDialogs_data()
{
    QTest::addColumn<bool>("moveTo");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("entered");
    QTest::addColumn<int>("index");
    QTest::newRow("move: current page") << true << 12 << 4 << 5 << 1 << 12 << 1 << 0;
    QTest::newRow("move: typed past the end") << true << 12 << 4 << 5 << 1 << 12 << 40 << 11;
    QTest::newRow("move: empty list") << true << 0 << 0 << 1 << 1 << 1 << 1 << 0;
    QTest::newRow("open: no current page") << false << 12 << 0 << 1 << 1 << 12 << 12 << 11;
    QTest::newRow("open: current page") << false << 3 << 2 << 3 << 1 << 3 << 2 << 1;
    QTest::newRow("open: typed zero") << false << 3 << 2 << 3 << 1 << 3 << 0 << 0;
}

void TestDialogPages::numberDialogs()
{
    QFETCH(bool, moveTo);
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(int, shown);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, entered);
    QFETCH(int, index);
    std::unique_ptr<QDialog> d;
    if (moveTo)
        d.reset(new Dialog_MoveTo(count, current));
    else
        d.reset(new Dialog_OpenImageIndex(count, current));
    auto* spin = d->findChild<QSpinBox*>("spinBox");
    QCOMPARE(spin->value(), shown);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    spin->setValue(entered);
    press(*d, QDialogButtonBox::Ok);
    QCOMPARE(d->result(), int(QDialog::Accepted));
    if (moveTo)
        QCOMPARE(static_cast<Dialog_MoveTo*>(d.get())->getMoveToIndex(), index);
    else
        QCOMPARE(static_cast<Dialog_OpenImageIndex*>(d.get())->getIndex(), index);
    // Neither number dialog writes the config file.
    QVERIFY(!QFile::exists(m_box->configFile()));
}

QTEST_MAIN(TestDialogPages)
#include "tst_dialogs_pages.moc"
