// The administrator password record: the check in every state of the record,
// the legacy form, the new form's salt and damage, the password rules and the
// installation's default.
#include "AdminPassword.h"
#include "AdminTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Records made here use a small work factor: the scheme is the same.
const int kFast = 1000;

} // namespace

class TestAdminPassword : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sandbox;

private slots:
    void initTestCase() { QVERIFY(m_sandbox.isValid()); }

    void check_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("installedDefault");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");

        // makeRecord returns one string of five '$'-separated fields: empty, scheme, iterations,
        // Base64 salt and Base64 hash.
        const QString fresh = AdminPassword::makeRecord("NewPass_99", kFast);
        const QString hashedDefault = AdminPassword::makeRecord("Default_1234", kFast);
        // Rows with an empty record use the installed default; once any record is stored, only
        // that record decides and the default stops signing in.
        const QString parts = fresh.section('$', 0, 2); // "$pbkdf2-sha256$1000"
        const QString salt = fresh.section('$', 3, 3);
        const QString hash = fresh.section('$', 4, 4);

        // The plain default is compared exactly, so a change of case or a trailing blank is
        // refused.
        QTest::newRow("no record: plain default") << "" << "Kivora_2024" << "Kivora_2024" << true;
        QTest::newRow("no record: default in other case") << "" << "Kivora_2024" << "kivora_2024" << false;
        QTest::newRow("no record: default with a blank") << "" << "Kivora_2024" << "Kivora_2024 " << false;
        // A default that is itself a record is checked like a stored record, so typing the record
        // text is refused.
        QTest::newRow("no record: hashed default") << "" << hashedDefault << "Default_1234" << true;
        QTest::newRow("no record: hashed default, wrong") << "" << hashedDefault << "Default_12345" << false;
        QTest::newRow("no record: the hashed text typed") << "" << hashedDefault << hashedDefault << false;
        // A plain default that fails the password rules, here by being under eight characters, is
        // refused even when typed exactly.
        QTest::newRow("no record: default breaks the rules") << "" << "short" << "short" << false;
        QTest::newRow("no record, no default: empty typed") << "" << "" << "" << false;

        QTest::newRow("new form") << fresh << "Kivora_2024" << "NewPass_99" << true;
        QTest::newRow("new form: other case") << fresh << "" << "newpass_99" << false;
        QTest::newRow("new form: default no longer signs in") << fresh << "Kivora_2024" << "Kivora_2024" << false;
        QTest::newRow("new form: empty typed") << fresh << "" << "" << false;

        // atest::oldForm writes the given password in the legacy layout that decodeOldForm reads.
        QTest::newRow("old form") << atest::oldForm("abc12345") << "Kivora_2024" << "abc12345" << true;
        QTest::newRow("old form: other case") << atest::oldForm("abc12345") << "" << "ABC12345" << false;
        QTest::newRow("old form: the stored text typed")
            << atest::oldForm("abc12345") << "" << atest::oldForm("abc12345") << false;
        QTest::newRow("old form: default no longer signs in")
            << atest::oldForm("abc12345") << "Kivora_2024" << "Kivora_2024" << false;
        // Two characters past the last whole group are ignored by the decoder (see the oldForm
        // rows), so the password still matches.
        QTest::newRow("old form: extra characters ignored")
            << atest::oldForm("Pass_word1") + "xy" << "" << "Pass_word1" << true;

        // Every damaged record must be refused, and, as the last row shows, a damaged record never
        // falls back to the installed default.
        QTest::newRow("damaged: hash cut short") << fresh.left(fresh.size() - 4) << "" << "NewPass_99" << false;
        QTest::newRow("damaged: salt not Base64")
            << parts + "$@@@$" + hash << "" << "NewPass_99" << false;
        QTest::newRow("damaged: iterations not a number")
            << "$pbkdf2-sha256$many$" + salt + "$" + hash << "" << "NewPass_99" << false;
        // An iteration count past the bound is refused rather than attempted, so a record cannot
        // stall a sign-in for a long time.
        QTest::newRow("damaged: iterations beyond the bound")
            << "$pbkdf2-sha256$2000000000$" + salt + "$" + hash << "" << "NewPass_99" << false;
        // A sound record of more rounds than a few times our own would hold
        // every sign-in for seconds: refused.
        QTest::newRow("rounds far beyond our own")
            << AdminPassword::makeRecord("NewPass_99", 5 * AdminPassword::kIterations) << "" << "NewPass_99" << false;
        // The iteration count feeds the derivation, so 1001 rounds with the same salt yield a
        // different hash and the comparison fails.
        QTest::newRow("damaged: iterations changed")
            << "$pbkdf2-sha256$1001$" + salt + "$" + hash << "" << "NewPass_99" << false;
        // Dropping the salt leaves four fields instead of five.
        QTest::newRow("damaged: a part missing") << parts + "$" + hash << "" << "NewPass_99" << false;
        QTest::newRow("damaged: marker only, default not used")
            << "$pbkdf2-sha256$" << "Kivora_2024" << "Kivora_2024" << false;
    }

    void check()
    {
        QFETCH(QString, record);
        QFETCH(QString, installedDefault);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        // Each row feeds check with the stored record, the installed default and the typed text,
        // in that order.
        QCOMPARE(AdminPassword::check(record, installedDefault, typed), accepted);
    }

    // Worked by hand from the legacy layout.
    void oldForm_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("plain");
        // The rows show text read in groups of four, with trailing characters past the last whole
        // group ignored.
        QTest::newRow("seven characters") << "aebfcgd+" << "abcdefg";
        QTest::newRow("two characters past the groups") << "aebfcgd+XY" << "abcdefg";
        QTest::newRow("twelve characters, a whole group of filler") << "aei+bfj+cgk+dhl+" << "abcdefghijkl";
        // Fewer than four characters form no group, so nothing decodes.
        QTest::newRow("shorter than a group") << "abc" << "";
        QTest::newRow("empty") << "" << "";
    }

    void oldForm()
    {
        QFETCH(QString, stored);
        QFETCH(QString, plain);
        QCOMPARE(AdminPassword::decodeOldForm(stored), plain);
        // For these rows, any non-empty stored text counts as the old form.
        QCOMPARE(AdminPassword::isOldForm(stored), !stored.isEmpty());
    }

    // The writer the tests use agrees with the hand-worked rows.
    void oldWriterRoundTrip()
    {
        // The writer must reproduce the hand-worked row exactly before its round trips prove
        // anything.
        QCOMPARE(atest::oldForm("abcdefg"), QStringLiteral("aebfcgd+"));
        for (const QString& password : {QStringLiteral("a"), QStringLiteral("Admin_12"), QStringLiteral("x1!@#%^&*()_yz")})
            QCOMPARE(AdminPassword::decodeOldForm(atest::oldForm(password)), password);
    }

    // Every record gets its own salt; the written form names the scheme and
    // the program's work factor.
    void newForm()
    {
        const QString a = AdminPassword::makeRecord("Same_pass1");
        const QString b = AdminPassword::makeRecord("Same_pass1");
        // Same password, yet the records differ because each gets a fresh random salt.
        QVERIFY(a != b);
        for (const QString& record : {a, b}) {
            QVERIFY(AdminPassword::isNewForm(record));
            QVERIFY(!AdminPassword::isOldForm(record));
            const QStringList parts = record.split('$');
            QCOMPARE(parts.size(), 5);
            QCOMPARE(parts.at(1), QStringLiteral("pbkdf2-sha256"));
            QCOMPARE(parts.at(2).toInt(), AdminPassword::kIterations);
            // The salt decodes to 16 bytes and the hash to 32, the output size of SHA-256.
            QCOMPARE(QByteArray::fromBase64(parts.at(3).toLatin1()).size(), 16);
            QCOMPARE(QByteArray::fromBase64(parts.at(4).toLatin1()).size(), 32);
            QVERIFY(!record.contains("Same_pass1"));
            QVERIFY(AdminPassword::matches(record, "Same_pass1"));
        }
    }

    void rules_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("obeys");
        // Together the rows fix the rule: 8 to 20 characters, each an ASCII letter, a digit or one
        // of !@#%^&*()_.
        QTest::newRow("seven") << "abcdefg" << false;
        QTest::newRow("eight") << "abcdefgh" << true;
        QTest::newRow("twenty") << QString(20, 'a') << true;
        QTest::newRow("twenty-one") << QString(21, 'a') << false;
        QTest::newRow("all specials") << "!@#%^&*()_" << true;
        QTest::newRow("a blank") << "abcd efgh" << false;
        QTest::newRow("a dollar") << "abcd$efgh" << false;
        QTest::newRow("a hyphen") << "abcd-efgh" << false;
        QTest::newRow("a plus") << "abcd+efgh" << false;
        QTest::newRow("a line break at the end") << "abcdefgh\n" << false;
        QTest::newRow("not ASCII") << QStringLiteral("abcdéfgh") << false;
    }

    void rules()
    {
        QFETCH(QString, password);
        QFETCH(bool, obeys);
        QCOMPARE(AdminPassword::obeysRules(password), obeys);
    }

    void installedDefault_data()
    {
        // An empty QByteArray means no settings file is written, so the "no file" row finds none.
        QTest::addColumn<QByteArray>("ini"); // empty: no file
        QTest::addColumn<QString>("value");
        const QString hashed = AdminPassword::makeRecord("Default_1234", kFast);
        QTest::newRow("no file") << QByteArray() << "";
        QTest::newRow("no key") << QByteArray("[version]\nserver=127.0.0.1\n") << "";
        QTest::newRow("plain, obeys the rules") << QByteArray("[admin]\ndefault_password = Kivora_2024\n")
                                                << "Kivora_2024";
        QTest::newRow("plain, too short") << QByteArray("[admin]\ndefault_password=short\n") << "";
        QTest::newRow("plain, a character not allowed") << QByteArray("[admin]\ndefault_password=Kivora-2024\n")
                                                        << "";
        // A hashed default is returned unchanged, with no rule check applied to its text.
        QTest::newRow("hashed") << "[admin]\ndefault_password=" + hashed.toUtf8() + "\n" << hashed;
    }

    void installedDefault()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, value);
        const QString path = m_sandbox.filePath("install.ini");
        // The previous row's file is removed first, so the "no file" row really finds none; the
        // environment variable points installedDefault at this path.
        QFile::remove(path);
        qputenv("KIVORA_INSTALL_INI", path.toUtf8());
        if (!ini.isEmpty())
            atest::writeInstallIni(path, ini);
        QCOMPARE(AdminPassword::installedDefault(), value);
    }

    // The installation settings the build puts beside the programs hold the
    // default the README names, as a record, not as the password.
    void shippedDefault()
    {
        // KV_SHIPPED_INSTALL_INI is the path of the settings file the build ships beside the
        // programs.
        qputenv("KIVORA_INSTALL_INI", KV_SHIPPED_INSTALL_INI);
        const QString shipped = AdminPassword::installedDefault();
        QVERIFY(AdminPassword::isNewForm(shipped));
        // An empty record makes check fall back to the shipped default, which must accept the
        // README's password and refuse it in another case.
        QVERIFY(AdminPassword::check(QString(), shipped, "Kivora_admin1"));
        QVERIFY(!AdminPassword::check(QString(), shipped, "kivora_admin1"));
    }

    // The installation settings the README's update walkthrough writes (they
    // replace the shipped ones) keep the default the README names working.
    void readmeWalkthroughDefault()
    {
        QFile readme(KV_README);
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        // Takes the password the README names in backticks after "as shipped".
        const QRegularExpressionMatch named = QRegularExpression("as\\s+shipped `([^`]+)`").match(text);
        QVERIFY(named.hasMatch());
        // Captures the printf format string from the walkthrough's shell line that writes the
        // settings file.
        const QRegularExpressionMatch written =
            QRegularExpression("printf '([^']*)' \"\\$PWD\" > /tmp/kv-install\\.ini").match(text);
        QVERIFY2(written.hasMatch(), "the walkthrough's settings line was not found");
        QProcess writer;
        // Runs printf with the captured format and one argument, as the walkthrough's shell line
        // does.
        writer.start("printf", {written.captured(1), "/src"});
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitCode(), 0);
        const QString path = m_sandbox.filePath("walkthrough.ini");
        // The printf output becomes the walkthrough's settings file, and the README's password
        // must then sign in with no stored record.
        atest::writeInstallIni(path, writer.readAllStandardOutput());
        QVERIFY(AdminPassword::check(QString(), AdminPassword::installedDefault(), named.captured(1)));
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application, which suits these tests since none
// of them opens a window.
QTEST_GUILESS_MAIN(TestAdminPassword)
#include "tst_admin_password.moc"
