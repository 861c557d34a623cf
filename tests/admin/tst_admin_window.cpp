// The main window's administrator mode: sign-in against the installation's
// default and the stored record (and the upgrade of the old form), the
// administrator commands, the password change, cache cleaning into the page
// list, and sign-out.
#include "AdminPassword.h"
#include "AdminTestSupport.h"
#include "Dialog_Admin.h"
#include "Dialog_ClrCache.h"
#include "Dialog_LogManager.h"
#include "Dialog_PasswordChange.h"
#include "MainWindow.h"
#include "ZtBase.h"
#include "ZtCfgFile.h"
#include "ZtDesktop.h"
#include "ZtImgThumb.h"
#include "ZtPrompt.h"
#include "ui_mainwindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kDefault = QStringLiteral("Kivora_2024");
const QString kUuid1 = QStringLiteral("0f8e2a9c-1d3b-4c5e-8f70-123456789abc");
const QString kUuid2 = QStringLiteral("a1b2c3d4-e5f6-4789-8abc-def012345678");

} // namespace

class TestAdminWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sandbox;
    QString m_log;
    QStringList m_prompts;   // what was asked: "title|text", or the dialog's class
    QString m_typed;         // what the sign-in dialog is given
    QStringList m_change;    // old, new, confirmation for the password dialog
    int m_answer = QMessageBox::Yes;
    std::function<void(QDialog*)> m_drive; // works a maintenance dialog before it ends
    std::function<void(Dialog_Admin*)> m_onSignIn; // runs once the sign-in dialog has its text

    QString libraryBesideApp() const { return QCoreApplication::applicationDirPath() + "/libKvVersion.so"; }
    QStringList calls() const
    {
        return QString::fromUtf8(atest::readFile(m_log)).split('\n', Qt::SkipEmptyParts);
    }
    static QString record() { return getCfgValue("login", "password", QString()); }

    bool signIn(MainWindow& w, const QString& typed)
    {
        m_typed = typed;
        w.ui->act_signIn->trigger();
        return w.m_isAdmin;
    }

    static QStringList enabledAdminEntries(MainWindow& w)
    {
        QStringList names;
        for (QAction* a : {w.ui->act_signIn, w.ui->act_passwordChange, w.ui->act_signOut, w.ui->act_log,
                           w.ui->act_clrCache, w.ui->act_clearRoller, w.ui->act_driver_log})
            if (a->isEnabled())
                names << a->objectName();
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        for (const char* dir : {"home/Documents", "config", "state", "tmp"})
            QDir().mkpath(m_sandbox.filePath(dir));
        qputenv("HOME", m_sandbox.filePath("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_sandbox.filePath("config").toUtf8());
        qputenv("XDG_STATE_HOME", m_sandbox.filePath("state").toUtf8());
        qputenv("TMPDIR", m_sandbox.filePath("tmp").toUtf8());
        qputenv("KVSANE_SCRIPT", m_sandbox.filePath("no-such.script").toUtf8());
        m_log = m_sandbox.filePath("calls.log");
        qputenv("FAKE_VERSION_LOG", m_log.toUtf8());
        atest::writeInstallIni(m_sandbox.filePath("install.ini"), "[admin]\ndefault_password=" + kDefault.toUtf8() + "\n");
        QFile::remove(libraryBesideApp());
        QVERIFY(QFile::copy(FAKE_FULL, libraryBesideApp()));
        qApp->setQuitOnLastWindowClosed(false);

        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            a.button = QMessageBox::StandardButton(m_answer);
            a.dialogResult = QDialog::Rejected;
            if (auto* box = qobject_cast<QMessageBox*>(r.dialog)) {
                m_prompts << r.title + "|" + box->text();
                a.dialogResult = m_answer;
            } else if (auto* signIn = qobject_cast<Dialog_Admin*>(r.dialog)) {
                m_prompts << "Dialog_Admin";
                signIn->findChild<QLineEdit*>("lineEdit")->setText(m_typed);
                if (m_onSignIn)
                    m_onSignIn(signIn);
                a.dialogResult = QDialog::Accepted; // goes through the dialog's own check
            } else if (auto* change = qobject_cast<Dialog_PasswordChange*>(r.dialog)) {
                m_prompts << "Dialog_PasswordChange";
                const char* fields[] = {"lineEdit_oldPassword", "lineEdit_newPassword", "lineEdit_confirmPassword"};
                for (int i = 0; i < 3; ++i)
                    change->findChild<QLineEdit*>(fields[i])->setText(m_change.value(i));
                a.dialogResult = QDialog::Accepted;
            } else if (r.dialog) {
                m_prompts << r.dialog->metaObject()->className();
                if (m_drive)
                    m_drive(r.dialog);
            } else {
                m_prompts << r.title + "|" + r.text;
            }
            return a;
        });
    }

    void cleanupTestCase()
    {
        QFile::remove(libraryBesideApp());
        ZtPrompt::setAnswerer({});
    }

    void init()
    {
        QFile::remove(m_log);
        m_prompts.clear();
        m_drive = nullptr;
        m_onSignIn = nullptr;
        m_answer = QMessageBox::Yes;
        saveCfgValue("login", "password", QString());
    }

    // The installation's default signs in while nothing is stored; the
    // administrator's entries follow the mode; signing out asks first.
    void signInAndOut()
    {
        MainWindow w;
        QTRY_VERIFY(w.m_versionDll); // made off the GUI thread
        QCOMPARE(enabledAdminEntries(w), QStringList{"act_signIn"});

        QVERIFY(!signIn(w, "kivora_2024"));
        QCOMPARE(m_prompts, (QStringList{"Dialog_Admin", "Warning|Password incorrect. Please try again."}));
        QCOMPARE(enabledAdminEntries(w), QStringList{"act_signIn"});

        m_prompts.clear();
        QVERIFY(signIn(w, kDefault));
        QCOMPARE(m_prompts, QStringList{"Dialog_Admin"});
        QCOMPARE(enabledAdminEntries(w), (QStringList{"act_passwordChange", "act_signOut", "act_log",
                                                      "act_clrCache", "act_clearRoller", "act_driver_log"}));
        QTRY_VERIFY(calls().contains("PostUserLoginInfo|mgr|Scanner"));
        QVERIFY(record().isEmpty()); // the default is not copied into the settings

        // an administrator command is reachable
        m_prompts.clear();
        w.ui->act_log->trigger();
        QCOMPARE(m_prompts, QStringList{"Dialog_LogManager"});

        m_prompts.clear();
        m_answer = QMessageBox::No;
        w.ui->act_signOut->trigger();
        QCOMPARE(m_prompts, QStringList{"Question|Sure to sign out administrator account?"});
        QVERIFY(w.m_isAdmin);

        m_answer = QMessageBox::Yes;
        w.ui->act_signOut->trigger();
        QVERIFY(!w.m_isAdmin);
        QCOMPARE(enabledAdminEntries(w), QStringList{"act_signIn"});
        QTRY_VERIFY(calls().contains("PostUserLogoutInfo|mgr|Scanner"));

        // the commands do nothing once signed out, and the password is asked again
        m_prompts.clear();
        QMetaObject::invokeMethod(&w, "on_act_log_triggered");
        QMetaObject::invokeMethod(&w, "on_act_clrCache_triggered");
        QMetaObject::invokeMethod(&w, "on_act_passwordChange_triggered");
        QVERIFY(m_prompts.isEmpty());
        QVERIFY(signIn(w, kDefault));
        QCOMPARE(m_prompts, QStringList{"Dialog_Admin"});
    }

    // With no administrator password at all (no default in the installation
    // settings, or one that breaks the password rules, and none changed)
    // sign-in says which and where the default is set, instead of calling
    // every typed password wrong; a changed password still signs in.
    void noPasswordSetUp_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("changed"); // a password changed in the program
        QTest::addColumn<QString>("why");  // the first line told
        const QString unusable = "The installation's default administrator password cannot be used, so the "
                                 "administrator cannot sign in: %1 (a password has 8 to 20 characters, each a letter, "
                                 "a digit or one of !@#%^&*()_).";
        QTest::newRow("no default, none changed")
            << QByteArray("[version]\nserver=\n") << false
            << "No administrator password is set up, so the administrator cannot sign in.";
        QTest::newRow("default too short, none changed")
            << QByteArray("[admin]\ndefault_password=short\n") << false
            << unusable.arg("it is shorter than 8 characters");
        QTest::newRow("default too long, none changed")
            << QByteArray("[admin]\ndefault_password=Abcdefghij_0123456789\n") << false
            << unusable.arg("it is longer than 20 characters");
        QTest::newRow("default with a blank, none changed")
            << QByteArray("[admin]\ndefault_password=Kivora admin1\n") << false
            << unusable.arg("it holds characters other than letters, digits and !@#%^&*()_");
        QTest::newRow("no default, one changed") << QByteArray("[version]\nserver=\n") << true << QString();
    }
    void noPasswordSetUp()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, changed);
        QFETCH(QString, why);
        const QString file = m_sandbox.filePath("install-without-admin.ini");
        atest::writeInstallIni(file, ini);
        if (changed)
            saveCfgValue("login", "password", AdminPassword::makeRecord("Changed_pw1", 1000));
        MainWindow w;
        const bool signedIn = signIn(w, changed ? "Changed_pw1" : kDefault);
        atest::writeInstallIni(m_sandbox.filePath("install.ini"), "[admin]\ndefault_password=" + kDefault.toUtf8() + "\n");
        QCOMPARE(signedIn, changed);
        if (changed) {
            QCOMPARE(m_prompts, QStringList{"Dialog_Admin"});
            return;
        }
        QCOMPARE(m_prompts, QStringList{"Warning|" + why + "\nThe default administrator password is set by the key "
                                        "default_password in the section [admin] of the installation settings file "
                                        + file + "."});
        QCOMPARE(enabledAdminEntries(w), QStringList{"act_signIn"});
    }

    // A sign-in dialog closed while its password is checked ends when the
    // check does; a second sign-in that succeeded meanwhile stands: the first
    // one's late result changes nothing.
    void closedSignInLeavesLaterOne()
    {
        MainWindow w;
        QTRY_VERIFY(w.m_versionDll);
        int opened = 0;
        m_onSignIn = [&](Dialog_Admin* dialog) {
            if (++opened > 1)
                return;
            // Delivered inside the first check's wait, before its result is
            // taken: the user closes the dialog and signs in again.
            QMetaObject::invokeMethod(
                dialog,
                [&w, dialog] {
                    dialog->reject();
                    w.ui->act_signIn->trigger();
                },
                Qt::QueuedConnection);
        };
        QVERIFY(signIn(w, kDefault));
        QCOMPARE(opened, 2);
        QCOMPARE(m_prompts, (QStringList{"Dialog_Admin", "Dialog_Admin"}));
        QCOMPARE(enabledAdminEntries(w), (QStringList{"act_passwordChange", "act_signOut", "act_log",
                                                      "act_clrCache", "act_clearRoller", "act_driver_log"}));
        QTRY_VERIFY(calls().contains("PostUserLoginInfo|mgr|Scanner"));
        QCOMPARE(calls().count("PostUserLoginInfo|mgr|Scanner"), 1);
    }

    // A record in the old form signs in with the password it holds and is
    // replaced by the new form at once; the mode is not remembered.
    void oldFormUpgradedAtSignIn()
    {
        const QString legacy = atest::oldForm("Legacy_pw1");
        saveCfgValue("login", "password", legacy);
        {
            MainWindow w;
            QVERIFY(!signIn(w, kDefault));
            QCOMPARE(record(), legacy); // a failed sign-in changes nothing
            QVERIFY(signIn(w, "Legacy_pw1"));
            QVERIFY(AdminPassword::isNewForm(record()));
            QVERIFY(!record().contains("Legacy_pw1"));
        }
        MainWindow again;
        QVERIFY(!again.m_isAdmin);
        QVERIFY(signIn(again, "Legacy_pw1"));
    }

    // The old password is checked through the window; the new one is stored
    // in the new form with a fresh salt each time, and the mode stays on.
    void passwordChange()
    {
        MainWindow w;
        QVERIFY(signIn(w, kDefault));

        m_prompts.clear();
        m_change = QStringList{"Wrong_old1", "Changed_pw1", "Changed_pw1"};
        w.ui->act_passwordChange->trigger();
        QCOMPARE(m_prompts, (QStringList{"Dialog_PasswordChange", "Warning|Old password incorrect.\nPlease try again."}));
        QVERIFY(record().isEmpty());

        m_change = QStringList{kDefault, "Changed_pw1", "Changed_pw1"};
        w.ui->act_passwordChange->trigger();
        const QString first = record();
        QVERIFY(AdminPassword::isNewForm(first));
        QVERIFY(w.m_isAdmin);
        QVERIFY(w.ui->act_signOut->isEnabled());

        m_change = QStringList{"Changed_pw1", "Changed_pw1", "Changed_pw1"};
        w.ui->act_passwordChange->trigger();
        QVERIFY(AdminPassword::isNewForm(record()));
        QVERIFY(record() != first);

        w.ui->act_signOut->trigger();
        QVERIFY(!signIn(w, kDefault));
        QVERIFY(signIn(w, "Changed_pw1"));
    }

    // A new password that could not be stored (a folder where config.ini
    // should be) is reported as not saved, and the old one stays in force.
    void passwordChangeNotStored()
    {
        MainWindow w;
        QVERIFY(signIn(w, kDefault));
        char folder[4096] = {0};
        QCOMPARE(int(ZtBase_GetConfigPath(folder, sizeof folder)), 0);
        const QString blocked = QString::fromUtf8(folder) + "config.ini";
        QVERIFY(QFile::remove(blocked) || !QFile::exists(blocked));
        QVERIFY(QDir().mkpath(blocked));
        m_prompts.clear();
        m_change = QStringList{kDefault, "Changed_pw1", "Changed_pw1"};
        w.ui->act_passwordChange->trigger();
        QCOMPARE(m_prompts, (QStringList{"Dialog_PasswordChange", "Warning|The new password could not be stored."}));
        QVERIFY(QDir().rmdir(blocked));
        QVERIFY(record().isEmpty());
        m_answer = QMessageBox::Yes;
        w.ui->act_signOut->trigger();
        QVERIFY(!signIn(w, "Changed_pw1"));
        QVERIFY(signIn(w, kDefault));
    }

    // Every administrator command checks the sign-in itself, whatever state
    // its menu entry is in.
    void commandsNeedSignIn()
    {
        MainWindow w;
        QStringList opened;
        ZtDesktop::setOpener([&](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        m_prompts.clear();
        for (QAction* a : {w.ui->act_passwordChange, w.ui->act_log, w.ui->act_clrCache, w.ui->act_clearRoller,
                           w.ui->act_device_log, w.ui->act_driver_log}) {
            a->setEnabled(true);
            a->trigger();
        }
        ZtDesktop::setOpener({});
        QCOMPARE(m_prompts, QStringList{});
        QCOMPARE(opened, QStringList{});
    }

    // Cleaning from the window drops the cleaned pages from the list and keeps
    // the others; a clean that left some files drops only those that went.
    void clearCacheUpdatesPageList()
    {
        MainWindow w;
        QVERIFY(signIn(w, kDefault));
        const QString cache = Dialog_ClrCache::getCachePath();
        const QString cached1 = cache + kUuid1 + ".jpg";
        const QString cached2 = cache + kUuid2 + ".jpg";
        const QString elsewhere = m_sandbox.filePath("home/elsewhere.jpg");
        for (const QString& file : {cached1, cached2, elsewhere})
            QVERIFY(atest::writeFile(file, "page"));
        QCOMPARE(w.m_thumb->addItems({cached1, elsewhere, cached2}), 0u);

        m_drive = [](QDialog* dialog) { dialog->findChild<QPushButton*>("btn_clr")->click(); };
        w.ui->act_clrCache->trigger();
        QCOMPARE(m_prompts.mid(1), (QStringList{"Dialog_ClrCache",
                                                "Question|Main window contains temporary files, clear cache would "
                                                "remove all of them.\n Continue to clear?",
                                                "Information|Cache clear successfully."}));
        int count = 0;
        w.m_thumb->getItemCount(&count);
        QCOMPARE(count, 1);
        QString name;
        w.m_thumb->getItemFileName(0, name);
        QCOMPARE(name, elsewhere);
        QVERIFY(QFile::exists(elsewhere));

        // only the page whose file is gone leaves the list
        for (const QString& file : {cached1, cached2})
            QVERIFY(atest::writeFile(file, "page"));
        QCOMPARE(w.m_thumb->addItems({cached1, cached2}), 0u);
        QVERIFY(QFile::remove(cached1));
        Dialog_ClrCache dialog(&w);
        connect(&dialog, &Dialog_ClrCache::clearCache, &w, &MainWindow::on_clearCache);
        emit dialog.clearCache();
        QStringList left;
        w.m_thumb->getItemCount(&count);
        for (int i = 0; i < count; ++i) {
            w.m_thumb->getItemFileName(i, name);
            left << name;
        }
        QCOMPARE(left, (QStringList{elsewhere, cached2}));
    }
};

QTEST_MAIN(TestAdminWindow)
#include "tst_admin_window.moc"
