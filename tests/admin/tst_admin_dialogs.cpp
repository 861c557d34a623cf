// The administrator dialogs: sign-in and password change (enabling, typing
// rules, checks), cache cleaning (size text, folder walks, cleaning a fixture
// folder with links that lead out) and the log manager (listing, export,
// clearing a fixture folder).
#include "AdminTestSupport.h"
#include "DialogTestSupport.h"
#include "Dialog_Admin.h"
#include "Dialog_ClrCache.h"
#include "Dialog_LogManager.h"
#include "Dialog_PasswordChange.h"
#include "QueuedInput.h"
#include "ZtBase.h"
#include "ZtDesktop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <QtTest>


namespace {

// Fixed lower-case UUIDs for fixture file names. kUuid3 names the files and links that a clean
// must leave in place.
const QString kUuid1 = QStringLiteral("0f8e2a9c-1d3b-4c5e-8f70-123456789abc");
const QString kUuid2 = QStringLiteral("a1b2c3d4-e5f6-4789-8abc-def012345678");
const QString kUuid3 = QStringLiteral("11111111-2222-4333-8444-555555555555");

// The zeroed buffer yields an empty name if nothing is written. The result builds the expected
// cache path and log names.
QString processName()
{
    char name[512] = {0};
    ZtBase_GetProcessName(name, sizeof(name));
    return QString::fromUtf8(name);
}

// Searches the whole child tree by objectName. qFatal stops the run with the missing name, so a
// renamed widget fails loudly instead of being dereferenced as null.
template <typename T>
T* child(QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

} // namespace

// Most slots run inside a dtest::Sandbox and install an atest::Recorder, so prompts are answered
// and recorded and never block the run.
class TestAdminDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Loads the Scanner resource bundle so the dialogs find their images; signIn relies on it when
    // it checks that the admin icon is not null.
    void initTestCase() { Q_INIT_RESOURCE(Scanner); }

    // ---------------------------------------------------------------- sign-in

    // The check (a costly hash) runs off the GUI thread for both dialogs,
    // which take input meanwhile: a click on "Show password" is acted on at
    // once, Escape or the close button closes the dialog (rejected, whatever
    // the check finds).
    // The checked text is read only and the command off until the check
    // ends, and accepting again starts no second check.
    void takeInputWhileChecking_data()
    {
        QTest::addColumn<bool>("change"); // the password change, else the sign-in
        QTest::addColumn<int>("closeBy"); // Qt::Key_Escape, 1 the close button, 0 a click on "Show password"
        // Each dialog is tried with three inputs given during the check: a click that must take
        // effect at once, and two ways of closing.
        QTest::newRow("sign-in, show password") << false << 0;
        QTest::newRow("sign-in, Escape") << false << int(Qt::Key_Escape);
        QTest::newRow("sign-in, close button") << false << 1;
        QTest::newRow("password change, show password") << true << 0;
        QTest::newRow("password change, Escape") << true << int(Qt::Key_Escape);
        QTest::newRow("password change, close button") << true << 1;
    }
    void takeInputWhileChecking()
    {
        QFETCH(bool, change);
        QFETCH(int, closeBy);
        const bool close = closeBy != 0;
        dtest::Sandbox sandbox;
        atest::Recorder box;
        // The check ends once the test has seen the input acted on (or after
        // a few seconds, when it never is).
        std::atomic<bool> release{false};
        std::atomic<int> checks{0};
        QList<QThread*> threads;
        // Counts calls, records the calling thread, then waits until the test releases it (or 4 s
        // pass, so a dialog that never handles the input cannot hang the run; actedOn then fails).
        // Only "Right_pass1" passes.
        auto check = [&](const QString& typed) {
            ++checks;
            threads << QThread::currentThread();
            QElapsedTimer waited;
            waited.start();
            while (!release && waited.elapsed() < 4000)
                QThread::msleep(5);
            return typed == "Right_pass1";
        };
        std::unique_ptr<QDialog> dialog;
        QLineEdit* checked = nullptr;
        QPushButton* command = nullptr;
        // The old password is the checked field. New and confirm are equal and 8 or more
        // characters long, so OK is enabled and acceptance can succeed.
        if (change) {
            auto* d = new Dialog_PasswordChange(check);
            dialog.reset(d);
            checked = child<QLineEdit>(*d, "lineEdit_oldPassword");
            checked->setText("Right_pass1");
            child<QLineEdit>(*d, "lineEdit_newPassword")->setText("Other_pass1");
            child<QLineEdit>(*d, "lineEdit_confirmPassword")->setText("Other_pass1");
            command = child<QPushButton>(*d, "btn_ok");
        } else {
            auto* d = new Dialog_Admin(check);
            dialog.reset(d);
            checked = child<QLineEdit>(*d, "lineEdit");
            checked->setText("Right_pass1");
            command = child<QPushButton>(*d, "btn_signIn");
        }
        auto* show = child<QCheckBox>(*dialog, "cbtn_showPassword");
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QVERIFY(command->isEnabled());

        bool queued = false, actedOn = false, commandOff = false, readOnly = false;
        QTimer tick;
        tick.setInterval(20);
        // The first tick comes while the check is pending: it records the command and field state,
        // accepts a second time and queues the input as real events. Later ticks wait until that
        // input has taken effect and then release the check.
        connect(&tick, &QTimer::timeout, [&] {
            if (!queued) {
                queued = true;
                commandOff = !command->isEnabled();
                readOnly = checked->isReadOnly();
                // A second accept during the check must not start another; the count of 1 asserted
                // below proves it.
                dialog->accept(); // Return again: no second check
                if (closeBy == Qt::Key_Escape)
                    kvtest::queueKey(dialog.get(), Qt::Key_Escape);
                else if (close)
                    kvtest::queueCloseButton(dialog.get());
                else
                    kvtest::queueClick(show, QPoint(6, show->height() / 2)); // on its box
                return;
            }
            // Runs at most once, because release stays set after the first time the input takes
            // effect.
            if (!release && (close ? !dialog->isVisible() : show->isChecked())) {
                actedOn = true;
                release = true;
            }
        });
        tick.start();
        // The test relies on this call not returning until the check ends while events are still
        // processed; otherwise the timer never fires and queued stays false.
        dialog->accept();
        tick.stop();
        // Lets the check finish even if the input never took effect, so the worker is not left
        // waiting.
        release = true;

        QVERIFY(queued);
        QVERIFY2(actedOn, "the input waited for the check");
        QVERIFY(commandOff);
        QVERIFY(readOnly);
        QCOMPARE(checks.load(), 1);
        QVERIFY(threads.first() != qApp->thread());
        QVERIFY(box.asked.isEmpty());
        // Closing rejects even though the check returns true for the typed text; the show-password
        // click leaves the dialog to be accepted.
        QCOMPARE(dialog->result(), int(close ? QDialog::Rejected : QDialog::Accepted));
        QVERIFY(!dialog->isVisible());
        if (change)
            QCOMPARE(static_cast<Dialog_PasswordChange*>(dialog.get())->getNewPassword(),
                     close ? QString() : QStringLiteral("Other_pass1"));
        // Read-only lasts only while the check runs.
        QVERIFY(!checked->isReadOnly());
    }

    void signIn()
    {
        dtest::Sandbox sandbox;
        atest::Recorder box;
        QStringList checked;
        Dialog_Admin dlg([&](const QString& typed) {
            checked << typed;
            return typed == "Right_pass1";
        });
        auto* edit = child<QLineEdit>(dlg, "lineEdit");
        auto* signIn = child<QPushButton>(dlg, "btn_signIn");
        auto* show = child<QCheckBox>(dlg, "cbtn_showPassword");
        QVERIFY(!child<QLabel>(dlg, "lab_adminIcon")->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(dlg.windowFlags() & Qt::WindowCloseButtonHint, Qt::WindowCloseButtonHint);
        QVERIFY(!(dlg.windowFlags() & Qt::WindowContextHelpButtonHint));

        // Sign-in is enabled only while the field has text, and the field keeps at most 20
        // characters: typing 21 leaves 20.
        QVERIFY(!signIn->isEnabled());
        QTest::keyClicks(edit, "x");
        QVERIFY(signIn->isEnabled());
        QTest::keyClick(edit, Qt::Key_Backspace);
        QVERIFY(!signIn->isEnabled());
        QTest::keyClicks(edit, QString(21, 'a'));
        QCOMPARE(edit->text(), QString(20, 'a'));

        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        show->setChecked(true);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        show->setChecked(false);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);

        // a wrong password warns and keeps the dialog open with its text
        dlg.show();
        edit->setText("wrong_pass");
        QTest::mouseClick(signIn, Qt::LeftButton);
        QCOMPARE(checked, QStringList{"wrong_pass"});
        QCOMPARE(box.asked, QStringList{"Warning|Password incorrect. Please try again."});
        QVERIFY(dlg.isVisible());
        QCOMPARE(edit->text(), QStringLiteral("wrong_pass"));

        // accepting by any way goes through the check
        dlg.accept();
        QVERIFY(dlg.isVisible());
        QCOMPARE(checked.size(), 2);

        edit->setText("Right_pass1");
        QTest::mouseClick(signIn, Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.getPassword(), QStringLiteral("Right_pass1"));
        // The second entry is the warning from the direct accept; the right password adds none.
        QCOMPARE(box.asked.size(), 2);

        dlg.show();
        QTest::mouseClick(child<QPushButton>(dlg, "btn_cancel"), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    // ------------------------------------------------------- password change

    // Typed in this order; OK follows the field typed last.
    void changeEnabling_data()
    {
        QTest::addColumn<QStringList>("typing"); // "old|new|confirm:text"
        QTest::addColumn<bool>("enabled");
        // The rows show that OK is decided by the field edited last. A seven-character old
        // password typed first is passed over once new and confirm are typed, but typed last it
        // turns OK off. Differing new and confirm entries still enable OK, because changeOk shows
        // the mismatch is caught on OK.
        QTest::newRow("nothing typed") << QStringList{} << false;
        QTest::newRow("old seven typed last") << QStringList{"new:abcdefgh", "confirm:abcdefgh", "old:abcdefg"}
                                              << false;
        QTest::newRow("old seven typed first") << QStringList{"old:abcdefg", "new:abcdefgh", "confirm:abcdefgh"}
                                               << true;
        QTest::newRow("confirmation seven") << QStringList{"old:abcdefgh", "new:abcdefgh", "confirm:abcdefg"}
                                            << false;
        QTest::newRow("new seven") << QStringList{"old:abcdefgh", "new:abcdefg", "confirm:abcdefgh"} << false;
        QTest::newRow("entries differ, all long enough")
            << QStringList{"old:abcdefgh", "new:abcdefgh", "confirm:12345678"} << true;
    }

    void changeEnabling()
    {
        QFETCH(QStringList, typing);
        QFETCH(bool, enabled);
        Dialog_PasswordChange dlg([](const QString&) { return true; });
        for (const QString& step : typing) {
            // Example: "new:abcdefgh" types "abcdefgh" into "lineEdit_newPassword".
            const QString field = "lineEdit_" + step.section(':', 0, 0) + "Password";
            QTest::keyClicks(child<QLineEdit>(dlg, field.toLatin1().constData()), step.section(':', 1));
        }
        QCOMPARE(child<QPushButton>(dlg, "btn_ok")->isEnabled(), enabled);
    }

    void changeTyping()
    {
        Dialog_PasswordChange dlg([](const QString&) { return true; });
        for (const char* name : {"lineEdit_oldPassword", "lineEdit_newPassword", "lineEdit_confirmPassword"}) {
            auto* field = child<QLineEdit>(dlg, name);
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            // The filter drops the blank, "$", "-" and "+", so "a b$-^_+" becomes "ab^_". The 20
            // extra 'x' characters are cut at the 20-character limit.
            QTest::keyClicks(field, "a b$-^_+");
            QCOMPARE(field->text(), QStringLiteral("ab^_"));
            QTest::keyClicks(field, QString(20, 'x'));
            QCOMPARE(field->text().size(), 20);
        }
        auto* show = child<QCheckBox>(dlg, "cbtn_showPassword");
        show->setChecked(true);
        QCOMPARE(child<QLineEdit>(dlg, "lineEdit_newPassword")->echoMode(), QLineEdit::Normal);
        show->setChecked(false);
        // After unchecking, the mode is PasswordEchoOnEdit, not the Password mode the fields start
        // in.
        QCOMPARE(child<QLineEdit>(dlg, "lineEdit_confirmPassword")->echoMode(), QLineEdit::PasswordEchoOnEdit);
    }

    void changeOk_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("warning"); // empty: accepted
        const QString wrongOld = "Old password incorrect.\nPlease try again.";
        const QString mismatch =
            "New password and confirm password are not matched.\nPlease make sure the two passwords are the same.";
        // The old password is checked before the two entries are compared, so a wrong old password
        // gives the old-password warning even when the entries also differ. A new password equal
        // to the old one is accepted.
        QTest::newRow("all right") << "Current_1" << "Changed_22" << "Changed_22" << "";
        QTest::newRow("new equals old") << "Current_1" << "Current_1" << "Current_1" << "";
        QTest::newRow("old wrong") << "current_1" << "Changed_22" << "Changed_22" << wrongOld;
        QTest::newRow("old wrong and entries differ") << "Current_2" << "Changed_22" << "Changed_23" << wrongOld;
        QTest::newRow("old right, entries differ") << "Current_1" << "Changed_22" << "Changed_23" << mismatch;
    }

    void changeOk()
    {
        QFETCH(QString, old);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(QString, warning);
        dtest::Sandbox sandbox;
        atest::Recorder box;
        QStringList checked;
        Dialog_PasswordChange dlg([&](const QString& typed) {
            checked << typed;
            return typed == "Current_1";
        });
        QTest::keyClicks(child<QLineEdit>(dlg, "lineEdit_oldPassword"), old);
        QTest::keyClicks(child<QLineEdit>(dlg, "lineEdit_newPassword"), fresh);
        QTest::keyClicks(child<QLineEdit>(dlg, "lineEdit_confirmPassword"), confirm);
        dlg.show();
        QTest::mouseClick(child<QPushButton>(dlg, "btn_ok"), Qt::LeftButton);
        // The check runs exactly once, with the old password as typed, in every row.
        QCOMPARE(checked, QStringList{old});
        if (warning.isEmpty()) {
            QVERIFY(box.asked.isEmpty());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.getNewPassword(), fresh);
        } else {
            QCOMPARE(box.asked, QStringList{"Warning|" + warning});
            QVERIFY(dlg.isVisible());
            QVERIFY(dlg.getNewPassword().isEmpty());
            // After a warning the dialog stays open with the confirmation text kept and no new
            // password taken.
            QCOMPARE(child<QLineEdit>(dlg, "lineEdit_confirmPassword")->text(), confirm);
        }
    }

    // Text put in without typing cannot slip past the rules.
    void changeRefusesRuleBreakingText()
    {
        // setText bypasses the typing filter. Accepting must still refuse the blank-containing
        // password, with one prompt and no password taken.
        dtest::Sandbox sandbox;
        atest::Recorder box;
        Dialog_PasswordChange dlg([](const QString&) { return true; });
        child<QLineEdit>(dlg, "lineEdit_oldPassword")->setText("Current_1");
        child<QLineEdit>(dlg, "lineEdit_newPassword")->setText("has blank 1");
        child<QLineEdit>(dlg, "lineEdit_confirmPassword")->setText("has blank 1");
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(dlg.getNewPassword().isEmpty());
        QCOMPARE(box.asked.size(), 1);
    }

    // ------------------------------------------------------------ cache

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("exact");
        // A value is divided by 1024 only while it is greater than 1024, and units stop at GB.
        // Example: 1234567 / 1024 = 1205.6, which is greater than 1024, so a second division gives
        // 1.177, shown as "1.18" MB. 1024 itself stays "1024.00" B. The exact text groups digits
        // with commas.
        QTest::newRow("nothing") << qint64(0) << "0.00" << "B" << "(0 Byte)";
        QTest::newRow("123 bytes") << qint64(123) << "123.00" << "B" << "(123 Byte)";
        QTest::newRow("1024 bytes stay bytes") << qint64(1024) << "1024.00" << "B" << "(1,024 Byte)";
        QTest::newRow("1025 bytes") << qint64(1025) << "1.00" << "KB" << "(1,025 Byte)";
        QTest::newRow("1 MiB stays KB") << qint64(1048576) << "1024.00" << "KB" << "(1,048,576 Byte)";
        QTest::newRow("1234567 bytes") << qint64(1234567) << "1.18" << "MB" << "(1,234,567 Byte)";
        QTest::newRow("1.5 GiB") << qint64(1610612736) << "1.50" << "GB" << "(1,610,612,736 Byte)";
        QTest::newRow("1536 GiB stay GB") << qint64(1536) * 1024 * 1024 * 1024 << "1536.00" << "GB"
                                          << "(1,649,267,441,664 Byte)";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, size);
        QFETCH(QString, unit);
        QFETCH(QString, exact);
        QString shownUnit;
        QCOMPARE(Dialog_ClrCache::scaledSize(bytes, &shownUnit), size);
        QCOMPARE(shownUnit, unit);
        QCOMPARE(Dialog_ClrCache::byteCountText(bytes), exact);
    }

    void cacheFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        // Only a lower-case UUID followed by exactly ".jpg" or ".bmp" counts as a cache file; a
        // leading dot or a trailing suffix excludes the name.
        QTest::newRow("colour page") << kUuid1 + ".jpg" << true;
        QTest::newRow("black-and-white page") << kUuid1 + ".bmp" << true;
        QTest::newRow("other suffix") << kUuid1 + ".png" << false;
        QTest::newRow("upper-case UUID") << kUuid1.toUpper() + ".jpg" << false;
        QTest::newRow("hidden") << "." + kUuid1 + ".jpg" << false;
        QTest::newRow("a name of the user's") << "holiday.jpg" << false;
        QTest::newRow("UUID with more after it") << kUuid1 + ".jpg.txt" << false;
    }

    void cacheFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        QCOMPARE(Dialog_ClrCache::isCacheFileName(name), ours);
    }

    void cachePath()
    {
        dtest::Sandbox sandbox;
        atest::Recorder box;
        // The cache path lies under the sandbox home in Documents/<process name>/Cache/ and ends
        // with a slash.
        QCOMPARE(Dialog_ClrCache::getCachePath(), sandbox.home() + "/Documents/" + processName() + "/Cache/");
    }

    // A cache folder with the program's pages, a hidden file, a file of the
    // user's, a sub-folder, and links leading out of the folder and back
    // into it: the walks count what lies inside without following links,
    // and clearing removes only the program's pages.
    void clearCacheFixture()
    {
        // Expected totals: 100 + 200 + 7 + 30 = 337 bytes in 4 files. The 50-byte hidden file and
        // the 1000-byte target of the link are not counted. After clearing, 7 + 30 = 37 bytes in 2
        // files remain.
        dtest::Sandbox sandbox;
        atest::Recorder box;
        const QString cache = Dialog_ClrCache::getCachePath();
        const QString outside = sandbox.home() + "/outside/";
        QVERIFY(atest::writeFile(cache + kUuid1 + ".jpg", QByteArray(100, 'j')));
        QVERIFY(atest::writeFile(cache + kUuid2 + ".bmp", QByteArray(200, 'b')));
        QVERIFY(atest::writeFile(cache + "." + kUuid3 + ".jpg", QByteArray(50, 'h')));
        QVERIFY(atest::writeFile(cache + "notes.txt", QByteArray(7, 'n')));
        QVERIFY(atest::writeFile(cache + "sub/" + kUuid3 + ".jpg", QByteArray(30, 's')));
        QVERIFY(atest::writeFile(outside + kUuid3 + ".jpg", QByteArray(1000, 'o')));
        // This link has a cache-page name but is a link, so it must survive the clean and its
        // target must stay intact.
        QVERIFY(QFile::link(outside + kUuid3 + ".jpg", cache + kUuid3 + ".jpg"));
        QVERIFY(QFile::link(outside, cache + "out"));
        QVERIFY(QFile::link(cache, cache + "loop"));

        Dialog_ClrCache dlg;
        QSignalSpy cleared(&dlg, &Dialog_ClrCache::clearCache);
        QCOMPARE(child<QLineEdit>(dlg, "lineEdit")->text(), cache);
        QCOMPARE(child<QLabel>(dlg, "lab_size")->text(), QStringLiteral("337.00"));
        QCOMPARE(child<QLabel>(dlg, "lab_unit")->text(), QStringLiteral("B"));
        QCOMPARE(child<QLabel>(dlg, "lab_sizeByB")->text(), QStringLiteral("(337 Byte)"));
        QCOMPARE(child<QLabel>(dlg, "lab_num")->text(), QStringLiteral("4"));

        // No changes nothing
        box.button = QMessageBox::No;
        // Answering No emits no clearCache signal and removes nothing.
        QTest::mouseClick(child<QPushButton>(dlg, "btn_clr"), Qt::LeftButton);
        QCOMPARE(cleared.count(), 0);
        QVERIFY(QFile::exists(cache + kUuid1 + ".jpg"));
        QCOMPARE(box.asked, QStringList{"Question|Main window contains temporary files, clear cache would "
                                            "remove all of them.\n Continue to clear?"});

        box.button = QMessageBox::Yes;
        QTest::mouseClick(child<QPushButton>(dlg, "btn_clr"), Qt::LeftButton);
        QCOMPARE(cleared.count(), 1);
        // The six items left are the hidden file, notes.txt, the entry under sub and the three
        // links.
        QCOMPARE(box.asked.last(), QStringLiteral("Information|Cache clear successfully.\n6 items that the "
                                                      "program did not write were left in the cache folder."));
        QVERIFY(!QFile::exists(cache + kUuid1 + ".jpg"));
        QVERIFY(!QFile::exists(cache + kUuid2 + ".bmp"));
        for (const QString& kept : {"." + kUuid3 + ".jpg", QStringLiteral("notes.txt"), "sub/" + kUuid3 + ".jpg"})
            QVERIFY2(QFile::exists(cache + kept), qPrintable(kept));
        for (const QString& link : {kUuid3 + ".jpg", QStringLiteral("out"), QStringLiteral("loop")})
            QVERIFY2(QFileInfo(cache + link).isSymLink(), qPrintable(link));
        QCOMPARE(atest::readFile(outside + kUuid3 + ".jpg"), QByteArray(1000, 'o'));
        QCOMPARE(child<QLabel>(dlg, "lab_sizeByB")->text(), QStringLiteral("(37 Byte)"));
        QCOMPARE(child<QLabel>(dlg, "lab_num")->text(), QStringLiteral("2"));
    }

    void clearCacheEmptyOrMissing()
    {
        dtest::Sandbox sandbox;
        atest::Recorder box;
        box.button = QMessageBox::Yes;
        const QString cache = Dialog_ClrCache::getCachePath();
        {
            // With no cache folder, the click only reports that nothing is cached; no signal is
            // emitted and the folder is not created.
            Dialog_ClrCache dlg;
            QSignalSpy cleared(&dlg, &Dialog_ClrCache::clearCache);
            QTest::mouseClick(child<QPushButton>(dlg, "btn_clr"), Qt::LeftButton);
            QCOMPARE(box.asked, QStringList{"Information|No cached file is available"});
            QCOMPARE(cleared.count(), 0);
            QVERIFY(!QFileInfo::exists(cache));
        }
        box.asked.clear();
        QVERIFY(QDir().mkpath(cache));
        // An empty existing folder shows 0.00 B, clears successfully, emits the signal and keeps
        // the folder.
        Dialog_ClrCache dlg;
        QSignalSpy cleared(&dlg, &Dialog_ClrCache::clearCache);
        QCOMPARE(child<QLabel>(dlg, "lab_size")->text() + child<QLabel>(dlg, "lab_unit")->text(),
                 QStringLiteral("0.00B"));
        QCOMPARE(child<QLabel>(dlg, "lab_num")->text(), QStringLiteral("0"));
        QTest::mouseClick(child<QPushButton>(dlg, "btn_clr"), Qt::LeftButton);
        QCOMPARE(box.asked.size(), 2);
        QCOMPARE(box.asked.last(), QStringLiteral("Information|Cache clear successfully."));
        QCOMPARE(cleared.count(), 1);
        QVERIFY(QFileInfo(cache).isDir());
    }

    // A clean that fails part-way says so, still tells the page list that
    // pages went, and shows what is left.
    void clearCachePartly()
    {
        dtest::Sandbox sandbox;
        atest::Recorder box;
        box.button = QMessageBox::Yes;
        const QString cache = Dialog_ClrCache::getCachePath();
        QVERIFY(atest::writeFile(cache + kUuid1 + ".jpg", "page"));
        QVERIFY(atest::writeFile(cache + kUuid2 + ".jpg", "page"));
        // The stub refuses the kUuid2 page. The remover is reset right after each click, before
        // any comparison, so a failed comparison that leaves the test cannot leave the stub in
        // place for later tests.
        MaintenanceFolder::setRemover([](const QString& path) { return !path.contains(kUuid2) && QFile::remove(path); });
        Dialog_ClrCache dlg;
        QSignalSpy cleared(&dlg, &Dialog_ClrCache::clearCache);
        QTest::mouseClick(child<QPushButton>(dlg, "btn_clr"), Qt::LeftButton);
        MaintenanceFolder::setRemover({});
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(box.asked.last(), QStringLiteral("Warning|Cache clear failed or incompletely clear.\n1 cached "
                                                  "files removed, 1 could not be removed."));
        QCOMPARE(child<QLabel>(dlg, "lab_num")->text(), QStringLiteral("1"));
        QVERIFY(QFile::exists(cache + kUuid2 + ".jpg"));

        // nothing removed at all: the list is not told
        MaintenanceFolder::setRemover([](const QString&) { return false; });
        QTest::mouseClick(child<QPushButton>(dlg, "btn_clr"), Qt::LeftButton);
        MaintenanceFolder::setRemover({});
        // Still 1: a clean that removed nothing emits no second clearCache signal.
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(box.asked.last(), QStringLiteral("Warning|Cache clear failed or incompletely clear.\n0 cached "
                                                  "files removed, 1 could not be removed."));
    }

    // Relative or empty folders are never cleaned.
    void cleanRefusesRelativeFolders()
    {
        dtest::Sandbox sandbox;
        atest::Recorder box;
        QVERIFY(atest::writeFile(sandbox.home() + "/rel/" + kUuid1 + ".jpg", "page"));
        const QString before = QDir::currentPath();
        // The working directory is set so "rel/" would resolve to the fixture. The surviving file
        // therefore proves the refusal, not a missed path. It is restored before asserting.
        QDir::setCurrent(sandbox.home());
        const MaintenanceFolder::Result relative = Dialog_ClrCache::clrCache(QStringLiteral("rel/"));
        const MaintenanceFolder::Result empty = Dialog_ClrCache::clrCache(QString());
        QDir::setCurrent(before);
        QVERIFY(relative.refused && empty.refused);
        QVERIFY(QFile::exists(sandbox.home() + "/rel/" + kUuid1 + ".jpg"));
    }

    // ------------------------------------------------------------- logs

    // The log folder holds the program's logs of two days, other files with
    // the suffix in both cases, a hidden log, a text file, a log named like
    // the program's without a date, and a link to a log outside.
    void logFixture(const dtest::Sandbox& sandbox, QString& folder, QString& own1, QString& own2)
    {
        char path[512] = {0};
        // The log folder comes from ZtBase and must lie in the sandbox, which the next check
        // verifies before anything is written there.
        ZtBase_GetLogFilePath(path, sizeof(path));
        folder = QString::fromUtf8(path);
        QVERIFY(folder.startsWith(sandbox.home()));
        // Dated names count as the program's own logs; the "_undated" file shares the prefix but
        // must be treated as someone else's.
        own1 = processName() + "_20260101.log";
        own2 = processName() + "_20260102.log";
        for (const QString& name : {own1, own2, QStringLiteral("a.log"), QStringLiteral("B.LOG"),
                                    QStringLiteral("c.txt"), QStringLiteral(".hidden.log"),
                                    processName() + "_undated.log"})
            QVERIFY(atest::writeFile(folder + name, name.toUtf8()));
        QVERIFY(atest::writeFile(sandbox.home() + "/outside/secret.log", "secret"));
        QVERIFY(QFile::link(sandbox.home() + "/outside/secret.log", folder + "linked.log"));
    }

    // Item texts in the order the list shows them.
    static QStringList listed(Dialog_LogManager& dlg)
    {
        QStringList names;
        auto* list = child<QListWidget>(dlg, "listWidget");
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }

    void logList()
    {
        dtest::Sandbox sandbox;
        atest::Recorder box;
        QString folder, own1, own2;
        logFixture(sandbox, folder, own1, own2);
        Dialog_LogManager dlg;
        // The suffix match ignores case (B.LOG is listed). c.txt, .hidden.log and linked.log are
        // not listed.
        QCOMPARE(listed(dlg), (QStringList{"a.log", "B.LOG", own1, own2, processName() + "_undated.log"}));
        QCOMPARE(child<QLineEdit>(dlg, "lineEdit_directory")->text(), folder);
        auto* types = child<QComboBox>(dlg, "cbox_fileType");
        QCOMPARE(types->currentText(), QStringLiteral("log(*.log)"));
        QVERIFY(!types->isEnabled());
        QVERIFY(!child<QPushButton>(dlg, "btn_directory")->isEnabled());
        QVERIFY(child<QPushButton>(dlg, "btn_export")->isEnabled());
        QCOMPARE(child<QListWidget>(dlg, "listWidget")->selectionMode(), QAbstractItemView::ExtendedSelection);

        QList<QUrl> opened;
        // The opener replaces desktop opening and records the URL, so a double-click must pass the
        // item's file URL.
        ZtDesktop::setOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        auto* list = child<QListWidget>(dlg, "listWidget");
        emit list->itemDoubleClicked(list->item(0));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folder + "a.log")});
        QVERIFY(box.asked.isEmpty());
        // A file gone since the list was filled is named, not passed over.
        QVERIFY(QFile::remove(folder + "a.log"));
        // Once the file is deleted, a double-click warns with the full path and does not call the
        // opener again.
        emit list->itemDoubleClicked(list->item(0));
        ZtDesktop::setOpener({});
        QCOMPARE(opened.size(), 1);
        QCOMPARE(box.asked, QStringList{"Warning|The file could not be opened:\n" + folder +
                                        "a.log\n\nIt does not exist or is not a regular file.\n"
                                        "Please open it with a program of your choice."});
    }

    void logExport()
    {
        dtest::Sandbox sandbox;
        atest::Recorder box;
        QString folder, own1, own2;
        logFixture(sandbox, folder, own1, own2);
        Dialog_LogManager dlg;
        auto* list = child<QListWidget>(dlg, "listWidget");
        auto* exportButton = child<QPushButton>(dlg, "btn_export");

        QTest::mouseClick(exportButton, Qt::LeftButton);
        // Export without a selection only warns.
        QCOMPARE(box.asked, QStringList{"Warning|Please select file in the list."});

        list->item(0)->setSelected(true); // a.log
        list->item(2)->setSelected(true); // own1
        box.asked.clear();
        QTest::mouseClick(exportButton, Qt::LeftButton); // chooser cancelled
        // An empty paths list stands for a cancelled chooser, so only the chooser prompt is
        // recorded.
        QCOMPARE(box.asked, QStringList{"Choose saving path|Choose saving path"});

        QVERIFY(atest::writeFile(sandbox.out() + "/a.log", "mine"));
        box.paths = QStringList{sandbox.out()};
        box.asked.clear();
        QTest::mouseClick(exportButton, Qt::LeftButton);
        // An existing file is not overwritten: the "mine" a.log survives and counts as the one
        // copy that failed.
        QCOMPARE(atest::readFile(sandbox.out() + "/a.log"), QByteArray("mine"));
        QCOMPARE(atest::readFile(sandbox.out() + "/" + own1), own1.toUtf8());
        QCOMPARE(box.asked, (QStringList{"Choose saving path|Choose saving path",
                                         "Warning|Log files export finished.\n1 of 2 files could not be copied; "
                                         "a file of that name may be there already."}));
        // Export leaves the list unchanged at five entries.
        QCOMPARE(listed(dlg).size(), 5);

        QFile::remove(sandbox.out() + "/a.log");
        QFile::remove(sandbox.out() + "/" + own1);
        box.asked.clear();
        // The selection from before is still in place, so this export copies both files and
        // reports plain success.
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QCOMPARE(box.asked.last(), QStringLiteral("Information|Log files export finished."));
    }

    // Clearing takes the program's own logs, wherever the selection is, and
    // leaves other files, the link and what it points to; the list and the
    // message show what is left.
    void logClear()
    {
        dtest::Sandbox sandbox;
        atest::Recorder box;
        QString folder, own1, own2;
        logFixture(sandbox, folder, own1, own2);
        Dialog_LogManager dlg;
        child<QListWidget>(dlg, "listWidget")->item(0)->setSelected(true);

        box.button = QMessageBox::No;
        // Answering No removes nothing; the question names the dated log pattern.
        QTest::mouseClick(child<QPushButton>(dlg, "btn_clear"), Qt::LeftButton);
        QVERIFY(QFile::exists(folder + own1));
        QCOMPARE(box.asked, QStringList{"Question|The program's log files (" + processName()
                                        + "_yyyymmdd.log) will be removed; other files in the log folder are "
                                          "kept.\nContinue to clear?"});

        box.button = QMessageBox::Yes;
        box.asked.clear();
        QTest::mouseClick(child<QPushButton>(dlg, "btn_clear"), Qt::LeftButton);
        // The a.log selection is ignored. "3 left" counts the listed files (a.log, B.LOG and the
        // undated log), not c.txt, the hidden log or the link.
        QCOMPARE(box.asked.last(), QStringLiteral("Information|2 log files cleared, 3 left in the folder."));
        QVERIFY(!QFile::exists(folder + own1) && !QFile::exists(folder + own2));
        for (const QString& kept : {QStringLiteral("a.log"), QStringLiteral("B.LOG"), QStringLiteral("c.txt"),
                                    QStringLiteral(".hidden.log"), processName() + "_undated.log"})
            QVERIFY2(QFile::exists(folder + kept), qPrintable(kept));
        QVERIFY(QFileInfo(folder + "linked.log").isSymLink());
        QCOMPARE(atest::readFile(sandbox.home() + "/outside/secret.log"), QByteArray("secret"));
        QCOMPARE(listed(dlg), (QStringList{"a.log", "B.LOG", processName() + "_undated.log"}));
        QVERIFY(child<QPushButton>(dlg, "btn_export")->isEnabled());

        // with only the program's logs left, a failed removal is reported,
        // and a second clear takes everything
        for (const QString& name : listed(dlg))
            QFile::remove(folder + name);
        QVERIFY(atest::writeFile(folder + own1, "again"));
        QVERIFY(atest::writeFile(folder + own2, "again"));
        Dialog_LogManager again;
        // The stub refuses own2 and is reset right after the click, so it does not outlast this
        // clean.
        MaintenanceFolder::setRemover([&](const QString& path) { return !path.endsWith(own2) && QFile::remove(path); });
        QTest::mouseClick(child<QPushButton>(again, "btn_clear"), Qt::LeftButton);
        MaintenanceFolder::setRemover({});
        QCOMPARE(box.asked.last(), QStringLiteral("Warning|1 log files cleared, 1 left in the folder.\n1 of the "
                                                  "program's log files could not be removed."));
        QCOMPARE(listed(again), QStringList{own2});
        box.asked.clear();
        QTest::mouseClick(child<QPushButton>(again, "btn_clear"), Qt::LeftButton);
        QCOMPARE(box.asked.last(), QStringLiteral("Information|All log files cleared."));
        QVERIFY(listed(again).isEmpty());
        // With the list empty, export is disabled.
        QVERIFY(!child<QPushButton>(again, "btn_export")->isEnabled());
    }
};

// QTEST_MAIN builds the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAdminDialogs)
#include "tst_admin_dialogs.moc"
