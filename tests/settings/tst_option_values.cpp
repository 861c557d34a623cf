// Option values in their three forms (driver word or text, dialog value,
// saved text), the scheme comparisons built on them, and the scheme-name
// input dialog.
#include "Dialog_Input.h"
#include "ZtPrompt.h"
#include "config.h"
#include "zt_optionvalue.h"
#include "zt_settingdialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <climits>
#include <cmath>
#include <limits>

// Registers SANE_Value_Type with the meta-type system so QTest::addColumn and QFETCH can carry it
// as a data column.
Q_DECLARE_METATYPE(SANE_Value_Type)

namespace {

// Builds a descriptor for an option the user can set. The size defaults to 4 bytes, one word, and
// for strings it is the byte limit including the terminator. The name and title are string
// literals, so the copy that is returned keeps valid pointers.
SANE_Option_Descriptor descriptor(SANE_Value_Type type, SANE_Int size = 4)
{
    SANE_Option_Descriptor d{};
    d.name = "o";
    d.title = "option";
    d.type = type;
    d.size = size;
    d.cap = SANE_CAP_SOFT_SELECT;
    return d;
}

// Makes one entry per name with the other three fields the same for every entry, so is_covered can
// tell entries apart only by their names.
std::vector<_opt_val> named(const QStringList& names)
{
    std::vector<_opt_val> opts;
    for (const QString& n : names)
        opts.push_back(_opt_val{n.toStdString(), "", "1", ""});
    return opts;
}

} // namespace

class TestOptionValues : public QObject
{
    Q_OBJECT

private slots:
    // Clears the prompt answerer after each test so the one installed by nameInput does not answer
    // prompts in later tests.
    void cleanup() { ZtPrompt::setAnswerer({}); }
    void valuesCountAsEqual_data();
    void valuesCountAsEqual();
    void savedTextForms_data();
    void savedTextForms();
    void readingSavedTexts_data();
    void readingSavedTexts();
    void textsCutOnCharacterBoundaries_data();
    void textsCutOnCharacterBoundaries();
    void driverWords_data();
    void driverWords();
    void coveredSchemes_data();
    void coveredSchemes();
    void nameInput_data();
    void nameInput();
};

// Equality depends on the type. Fixed values count as equal within 1e-05, so 12.000004 matches
// 12.0 (4e-06 apart) but 12.00002 does not. Bools compare by truth against ints, strings compare
// with case, and buttons always match.
void TestOptionValues::valuesCountAsEqual_data()
{
    QTest::addColumn<SANE_Value_Type>("type");
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("fixed within 1e-05") << SANE_TYPE_FIXED << QVariant(12.000004) << QVariant(12.0) << true;
    QTest::newRow("fixed 2e-05 apart") << SANE_TYPE_FIXED << QVariant(12.00002) << QVariant(12.0) << false;
    QTest::newRow("bool against int") << SANE_TYPE_BOOL << QVariant(true) << QVariant(1) << true;
    QTest::newRow("bool differs") << SANE_TYPE_BOOL << QVariant(false) << QVariant(1) << false;
    QTest::newRow("int") << SANE_TYPE_INT << QVariant(300) << QVariant(300) << true;
    QTest::newRow("int differs") << SANE_TYPE_INT << QVariant(300) << QVariant(301) << false;
    QTest::newRow("text by case") << SANE_TYPE_STRING << QVariant("A4") << QVariant("a4") << false;
    QTest::newRow("button always equal") << SANE_TYPE_BUTTON << QVariant(1) << QVariant(2) << true;
}

void TestOptionValues::valuesCountAsEqual()
{
    QFETCH(SANE_Value_Type, type);
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(bool, equal);
    QCOMPARE(zt_optionvalue::equal(type, a, b), equal);
}

// Each row gives the type word and the text expected in the saved entry. A fixed 1.5 is written
// with six decimals as "1.500000" and typed "float". A button is not converted, so the expected
// texts are the entry's earlier "old" and "kept", left untouched.
void TestOptionValues::savedTextForms_data()
{
    QTest::addColumn<SANE_Value_Type>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("valueText");
    QTest::newRow("bool on") << SANE_TYPE_BOOL << QVariant(1) << true << "bool" << "true";
    QTest::newRow("bool off") << SANE_TYPE_BOOL << QVariant(false) << true << "bool" << "false";
    QTest::newRow("int") << SANE_TYPE_INT << QVariant(-25) << true << "int" << "-25";
    QTest::newRow("fixed, six decimals with a point") << SANE_TYPE_FIXED << QVariant(1.5) << true << "float"
                                                      << "1.500000";
    QTest::newRow("string") << SANE_TYPE_STRING << QVariant("三联试卷") << true << "string" << "三联试卷";
    QTest::newRow("button") << SANE_TYPE_BUTTON << QVariant(1) << false << "old" << "kept";
}

void TestOptionValues::savedTextForms()
{
    QFETCH(SANE_Value_Type, type);
    QFETCH(QVariant, value);
    QFETCH(bool, converted);
    QFETCH(QString, typeText);
    QFETCH(QString, valueText);
    // Starts from a filled entry so the button row can show that a failed conversion leaves type
    // and value as they were. The name is never touched.
    _opt_val out{"name", "old", "kept", ""};
    QCOMPARE(zt_settingdialog::set_opt_value_for_OPTVAL(value, type, &out), converted);
    QCOMPARE(QString::fromStdString(out.type), typeText);
    QCOMPARE(QString::fromStdString(out.value), valueText);
    QCOMPARE(out.name, std::string("name"));
}

// Reading is lenient. A bool is true only for the exact text "true". An int takes its leading
// digits, 300 from "300dpi", and 0 when there are none. A fixed value accepts a decimal comma,
// giving 1.5 from "1,5".
void TestOptionValues::readingSavedTexts_data()
{
    QTest::addColumn<SANE_Value_Type>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("true") << SANE_TYPE_BOOL << "true" << QVariant(true);
    QTest::newRow("True is not true") << SANE_TYPE_BOOL << "True" << QVariant(false);
    QTest::newRow("int with a tail") << SANE_TYPE_INT << "300dpi" << QVariant(300);
    QTest::newRow("int unreadable") << SANE_TYPE_INT << "dpi" << QVariant(0);
    QTest::newRow("fixed") << SANE_TYPE_FIXED << "1.250000" << QVariant(1.25);
    QTest::newRow("fixed with a decimal comma") << SANE_TYPE_FIXED << "1,5" << QVariant(1.5);
    QTest::newRow("string") << SANE_TYPE_STRING << "A5横向" << QVariant("A5横向");
}

void TestOptionValues::readingSavedTexts()
{
    QFETCH(SANE_Value_Type, type);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    const QVariant read = zt_optionvalue::saved_to_value(type, text.toStdString());
    // Two checks are made. equal() allows the fixed tolerance, while the string forms must match
    // exactly, which also catches a value read as the wrong type.
    QVERIFY(zt_optionvalue::equal(type, read, value));
    QCOMPARE(read.toString(), value.toString());
}

// A string option of size n holds at most n - 1 bytes of UTF-8, and the cut falls only before a
// whole character. With size 8, "ab字字" takes 2 + 3 + 3 = 8 bytes, one too many, so "ab字" (5 bytes)
// is sent. With size 4, "x" plus a four-byte character needs 5 bytes, leaving "x".
void TestOptionValues::textsCutOnCharacterBoundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size"); // the option's size: at most size - 1 bytes
    QTest::addColumn<QString>("sent");
    QTest::newRow("fits") << "abc" << 4 << "abc";
    QTest::newRow("ascii cut") << "abcdef" << 4 << "abc";
    QTest::newRow("inside a three-byte character") << "ab字字" << 8 << "ab字";
    QTest::newRow("after a whole character") << "a字b" << 5 << "a字";
    QTest::newRow("inside a four-byte character") << "x\U0001F600" << 4 << "x";
    QTest::newRow("no room") << "字" << 1 << "";
}

void TestOptionValues::textsCutOnCharacterBoundaries()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QString, sent);
    const SANE_Option_Descriptor d = descriptor(SANE_TYPE_STRING, size);
    zt_optionvalue v(&d);
    // The returned value, the terminated bytes in the buffer and raw() must all give the same cut
    // text.
    QCOMPARE(v.set_value(text).toString(), sent);
    QCOMPARE(QString::fromUtf8(static_cast<const char*>(v.data())), sent);
    QCOMPARE(v.raw().toString(), sent);
}

void TestOptionValues::driverWords_data()
{
    QTest::addColumn<SANE_Value_Type>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("word");
    QTest::addColumn<QVariant>("back"); // the dialog form read from that word
    QTest::newRow("fixed truncated toward zero") << SANE_TYPE_FIXED << QVariant(1.57) << 102891
                                                 << QVariant(102891 / 65536.0);
    QTest::newRow("negative fixed") << SANE_TYPE_FIXED << QVariant(-0.5) << -32768 << QVariant(-0.5);
    QTest::newRow("fixed typed as text") << SANE_TYPE_FIXED << QVariant("2.5 mm") << 163840 << QVariant(2.5);
    QTest::newRow("fixed beyond the word") << SANE_TYPE_FIXED << QVariant(1e12) << INT_MAX
                                           << QVariant(INT_MAX / 65536.0);
    QTest::newRow("fixed not a number") << SANE_TYPE_FIXED << QVariant(std::numeric_limits<double>::quiet_NaN())
                                        << 0 << QVariant(0.0);
    QTest::newRow("int typed as text") << SANE_TYPE_INT << QVariant("42abc") << 42 << QVariant(42);
    QTest::newRow("empty text as int") << SANE_TYPE_INT << QVariant("") << 0 << QVariant(0);
    QTest::newRow("bool from any non-zero") << SANE_TYPE_BOOL << QVariant(7) << 1 << QVariant(1);
}

void TestOptionValues::driverWords()
{
    QFETCH(SANE_Value_Type, type);
    QFETCH(QVariant, value);
    QFETCH(int, word);
    QFETCH(QVariant, back);
    const SANE_Option_Descriptor d = descriptor(type);
    zt_optionvalue v(&d);
    v.set_value(value);
    // word() and raw() must agree. value() must read back the dialog form of that word, such as
    // 102891 / 65536 for the 1.57 row, not the 1.57 that was set.
    QCOMPARE(v.word(), word);
    QCOMPARE(v.raw().toInt(), word);
    QVERIFY(zt_optionvalue::equal(type, v.value(), back));
}

// a is covered by b when every name of a is among the names of b, so an empty a is covered by
// anything. The rows expect false when a has more entries than b.
void TestOptionValues::coveredSchemes_data()
{
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("covered");
    QTest::newRow("empty is covered") << QStringList{} << QStringList{"x"} << true;
    QTest::newRow("names within") << QStringList{"x"} << QStringList{"y", "x"} << true;
    QTest::newRow("same names") << QStringList{"x", "y"} << QStringList{"y", "x"} << true;
    QTest::newRow("more entries") << QStringList{"x", "y"} << QStringList{"x"} << false;
    QTest::newRow("a name missing") << QStringList{"x", "z"} << QStringList{"x", "y"} << false;
}

void TestOptionValues::coveredSchemes()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, covered);
    std::vector<_opt_val> va = named(a), vb = named(b);
    QCOMPARE(zt_settingdialog::is_covered(va, vb), covered);
}

// The dialog is given " Scan A ", and a null typed string leaves it untouched. Spaces around the
// text are trimmed but tabs are kept. Text that trims to nothing raises one warning, does not
// accept, and keeps the offered value as stored. Cancel never warns and also keeps the offered
// value.
void TestOptionValues::nameInput_data()
{
    QTest::addColumn<QString>("typed");  // null: left as offered
    QTest::addColumn<QString>("button"); // pushButton (Ok) or pushButton_2 (Cancel)
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("warned");
    QTest::newRow("spaces around") << "  Office  " << "pushButton" << true << "Office" << false;
    QTest::newRow("tabs stay") << "\tOffice\t" << "pushButton" << true << "\tOffice\t" << false;
    QTest::newRow("only spaces") << "   " << "pushButton" << false << " Scan A " << true;
    QTest::newRow("empty") << "" << "pushButton" << false << " Scan A " << true;
    QTest::newRow("offered name") << QString() << "pushButton" << true << "Scan A" << false;
    QTest::newRow("cancel after editing") << "Other" << "pushButton_2" << false << " Scan A " << false;
}

void TestOptionValues::nameInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(bool, accepted);
    QFETCH(QString, value);
    QFETCH(bool, warned);

    // Records each prompt and answers Ok at once, so the warning never waits for a user and the
    // test can count and inspect it.
    QList<ZtPrompt::Request> asked;
    ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
        asked << r;
        ZtPrompt::Answer a;
        a.button = QMessageBox::Ok;
        return a;
    });
    Dialog_Input dlg;
    // The dialog has a fixed size of 320 by 89.
    QCOMPARE(dlg.size(), QSize(320, 89));
    dlg.init_value(" Scan A ");
    auto* edit = dlg.findChild<QLineEdit*>("lineEdit");
    // init_value selects the whole offered text, spaces included.
    QCOMPARE(edit->selectedText(), QString(" Scan A "));
    if (!typed.isNull())
        edit->setText(typed);
    QSignalSpy acceptedSpy(&dlg, &QDialog::accepted);
    QSignalSpy rejectedSpy(&dlg, &QDialog::rejected);
    dlg.findChild<QPushButton*>(button)->click();

    QCOMPARE(acceptedSpy.count(), accepted ? 1 : 0);
    // Only the Cancel button rejects. Ok with an illegal name neither accepts nor rejects.
    QCOMPARE(rejectedSpy.count(), button == "pushButton_2" ? 1 : 0);
    QCOMPARE(dlg.get_inputting_value(), value);
    QCOMPARE(asked.size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(asked[0].kind, ZtPrompt::Kind::Warning);
        QCOMPARE(asked[0].title, QString("错误"));
        QCOMPARE(asked[0].text, QString("输入非法"));
        // After the warning the typed text stays in the line edit, so the user can correct it.
        QCOMPARE(edit->text(), typed); // the dialog stays as it was
    }
}

QTEST_MAIN(TestOptionValues)
#include "tst_option_values.moc"
