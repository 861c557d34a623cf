// Schemes in the settings dialog against the virtual scanner: applying and
// cancelling, what OK saves, the scheme management box and tone-curve files,
// and the whole round through the scheme store and the Device menu.
#include "SettingsTestSupport.h"

#include "CanvasMouse.h"
#include "ToneCurveBlocks.h"
#include "config.h"
#include "device_menu.h"
#include "setPicClrTool.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextEdit>

using namespace stest;

using Points = QList<QPoint>;

namespace {

// Script for the two virtual devices, given to sandboxHome in initTestCase; scanner.open uses
// these exact names. Only the second device carries a refuse-option line, naming the resolution
// title, and refusedOptionStopsApplying relies on it refusing that option.
const QByteArray kScript = "[device]\nname = Kivora KV-T1 - A\narrive = 0\n"
                           "[device]\nname = Kivora KV-T2 - B\narrive = 0\nrefuse-option = 分辨率\n";

// "name:title=value;title=value|name:..." -> a configuration whose user
// schemes are these (the default scheme first, as always).
_dev_configs makeConfig(const QString& encoded, int curSel)
{
    // Only user schemes are pushed here, so a user scheme at cur_sel N sits at schemes[N + 1] and
    // -1 means no user scheme is current. cur_sel is stored as given, even when it points past the
    // schemes built below.
    _dev_configs c;
    c.name = "Kivora KV-T1";
    c.cur_sel = curSel;
    // Without this early return, splitting an empty string would still yield one empty piece and
    // add a nameless scheme.
    if (encoded.isEmpty())
        return c;
    for (const QString& s : encoded.split('|')) {
        // The name is everything before the first colon, so "S2:亮度=20;纸张尺寸=A5" gives the scheme
        // "S2" with two options.
        const int colon = s.indexOf(':');
        _opt_scheme scheme;
        scheme.name = s.left(colon).toStdString();
        const QString opts = s.mid(colon + 1);
        // A scheme written as "A:" keeps an empty option list rather than getting one option with
        // an empty title.
        if (!opts.isEmpty()) {
            for (const QString& kv : opts.split(';')) {
                // Only the first '=' splits title from value, so the value keeps any later '='
                // characters.
                const int eq = kv.indexOf('=');
                scheme.opts.push_back(optVal(kv.left(eq).toStdString(), kv.mid(eq + 1).toStdString()));
            }
        }
        c.schemes.push_back(scheme);
    }
    return c;
}

// Inverse of makeConfig for comparisons. It starts at index 1 so the default scheme never appears,
// and it drops cur_sel and each option's extra file path. A scheme without options encodes as
// "name:", and no user schemes at all encodes as the empty string.
QString encode(const _dev_configs& c)
{
    QStringList schemes;
    for (size_t s = 1; s < c.schemes.size(); ++s) {
        QStringList opts;
        for (const _opt_val& v : c.schemes[s].opts)
            opts << QString::fromStdString(v.name + "=" + v.value);
        schemes << QString::fromStdString(c.schemes[s].name) + ":" + opts.join(';');
    }
    return schemes.join('|');
}

// Sets a saved value on the device directly, as applying a scheme does.
void setOnDevice(SANE_Handle h, const std::string& title, const std::string& value)
{
    // QVERIFY and QCOMPARE inside this helper return only from the helper: a failure is recorded,
    // but the caller's test goes on.
    const int opt = optionOf(h, title.c_str());
    const SANE_Option_Descriptor* d = sane_kvsane_get_option_descriptor(h, opt);
    QVERIFY(d);
    // String values are copied into a zero-filled 256-byte buffer, at most 255 characters, so the
    // text is always terminated.
    char buf[256] = {0};
    SANE_Word w = 0;
    void* data = &w;
    if (d->type == SANE_TYPE_STRING) {
        std::strncpy(buf, value.c_str(), sizeof buf - 1);
        data = buf;
    } else if (d->type == SANE_TYPE_BOOL) {
        // Only the exact text "true" sets a bool; any other text, "1" included, sets it false.
        w = value == "true";
    } else if (d->type == SANE_TYPE_FIXED) {
        // Fixed-point values go through config::value_to_number and SANE_FIX. Every type not
        // handled above is read with atoi.
        w = SANE_FIX(config::value_to_number(value));
    } else {
        w = std::atoi(value.c_str());
    }
    SANE_Int info = 0;
    QCOMPARE(sane_kvsane_control_option(h, opt, SANE_ACTION_SET_VALUE, data, &info), SANE_STATUS_GOOD);
}

// Puts the device into the state the current scheme saved, as if the application had applied it
// before opening the dialog. Without this, the dialog would start from device defaults that
// disagree with cfg.cur_sel.
void putSchemeOnDevice(SANE_Handle h, const _dev_configs& c)
{
    // Does nothing when no scheme is current (-1) or cur_sel points past the user schemes, e.g.
    // cur_sel 4 with a single user scheme.
    if (c.cur_sel < 0 || size_t(c.cur_sel) + 1 >= c.schemes.size())
        return;
    for (const _opt_val& v : c.schemes[size_t(c.cur_sel) + 1].opts)
        setOnDevice(h, v.name, v.value);
}

// "title=value": the user sets it through its control.
void userEdits(zt_settingdialog& dlg, SANE_Handle h, const QStringList& edits)
{
    // Edits run in order, so {"亮度=10", "亮度=0"} changes the option and then returns it to its
    // starting value.
    for (const QString& e : edits) {
        const int eq = e.indexOf('=');
        const int opt = optionOf(h, e.left(eq).toUtf8().constData());
        // An unknown title fails with the edit text in the message instead of driving option 0.
        QVERIFY2(opt > 0, qPrintable(e));
        userSets(dlg, opt, e.mid(eq + 1));
    }
}

// Compares raw bytes with kvtest's reset curve, showing that the dialog holds no curve read from a
// file.
bool isResetBlock(const _user_gamma& g)
{
    return kvtest::bytesOf(g) == kvtest::bytesOf(kvtest::resetCurve());
}

// A missing or unreadable file gives an empty array, so comparing it with expected curve bytes
// fails rather than passing.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Drives zt_settingdialog against two virtual devices opened once for the whole run. init resets
// both devices to their defaults before each test, and cleanup clears any prompt answerer left
// behind. A test that uses tone-curve files expects them in configFolder.
class TestSettingDialogSchemes : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Started with two devices to match the two [device] sections in kScript.
    VirtualScanner scanner;
    // Ordinary device that takes every option.
    SANE_Handle dev = nullptr;
    // Second device, which refuses the option named in its script section.
    SANE_Handle refusing = nullptr;
    // Folder under the sandbox home where the tests expect tone-curve files to be written.
    QString configFolder;

private slots:
    // The sandbox is prepared before the scanner starts. The configuration folder is created up
    // front, because curve files are expected to land there.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        sandboxHome(dir, kScript);
        configFolder = dir.path() + "/home/.config/" + QCoreApplication::applicationName();
        QVERIFY(QDir().mkpath(configFolder));
        QVERIFY(scanner.start(2));
        dev = scanner.open("Kivora KV-T1 - A");
        refusing = scanner.open("Kivora KV-T2 - B");
        QVERIFY(dev && refusing);
    }
    // Many assertions compare against defaults (resolution 200, 亮度 0, paper A4, colour mode
    // 24位彩色). Those values hold only because both devices are reset before every test.
    void init()
    {
        restoreDefaults(dev);
        restoreDefaults(refusing);
    }
    // Removes any answerer installed with setAnswerer, e.g. the curve-editor answerer in
    // drawnCurvesReadBack, so it cannot answer prompts in the next test.
    void cleanup() { ZtPrompt::setAnswerer({}); }
    // Both handles are closed before the scanner stops.
    void cleanupTestCase()
    {
        sane_kvsane_close(dev);
        sane_kvsane_close(refusing);
        VirtualScanner::stop();
    }

    // Each *_data function supplies the rows for the test function of the same name.
    void endingSetsBackOnlyChangedOptions_data();
    void endingSetsBackOnlyChangedOptions();
    void cancelReturnsToTheSchemesSavedValue();
    void cancelAfterApplyingAnotherScheme();
    void applyingKeepsTheValueTheDeviceTook();
    void refusedOptionStopsApplying();
    void saveDecisions_data();
    void saveDecisions();
    void schemeBoxStartsFromTheCurrentScheme();
    void choosingAnotherSchemeOnlyShowsIt();
    void deleting_data();
    void deleting();
    void deletingAll();
    void renaming_data();
    void renaming();
    void curveFileNamesNeverRepeat();
    void curveFileFolder();
    void curvePathsOutsideTheFolderIgnored_data();
    void curvePathsOutsideTheFolderIgnored();
    void curveNotStoredIsReported();
    void toneCurveSchemeWritesAndReadsItsFile();
    void drawnCurvesReadBack_data();
    void drawnCurvesReadBack();
    void damagedCurveFileLeavesTheResetBlock_data();
    void damagedCurveFileLeavesTheResetBlock();
    void unchangedToneCurveSchemeRewritesItsFile();
    void wholeRoundThroughStoreAndMenu();
};

// An empty ending means the dialog is closed directly, as the title bar does. Cancel and close
// must undo changes on the device; OK keeps them.
void TestSettingDialogSchemes::endingSetsBackOnlyChangedOptions_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("setBack");
    QTest::newRow("cancel button") << "btn_cancel" << true;
    QTest::newRow("title bar close") << "" << true;
    QTest::newRow("ok button") << "btn_ok" << false;
}

// Run with a CountingDriver that records every option set in log, so the test can count what the
// ending itself writes.
void TestSettingDialogSchemes::endingSetsBackOnlyChangedOptions()
{
    QFETCH(QString, ending);
    QFETCH(bool, setBack);

    std::vector<CountingDriver::Set> log;
    _dev_configs cfg = makeConfig("", -1);
    zt_settingdialog dlg(std::make_unique<CountingDriver>(dev, &log), nullptr, &cfg);
    // The resolution ends changed (200 to 300). 亮度 ends back at its starting 0, so it must not be
    // set back.
    userEdits(dlg, dev, {"分辨率=300", "亮度=10", "亮度=0"});
    // Clearing the log here means only sets made while ending the dialog are counted.
    log.clear();
    if (ending.isEmpty())
        dlg.close();
    else
        button(dlg, ending.toUtf8().constData())->click();

    if (setBack) {
        // Exactly one set is expected: the resolution goes back to 200. 亮度 is skipped because its
        // final value equals its initial one.
        QCOMPARE(log.size(), size_t(1));
        QCOMPARE(log[0].opt, optionOf(dev, "分辨率"));
        QCOMPARE(driverWord(dev, "分辨率"), 200);
        QCOMPARE(dlg.get_changed_items(), 0);
    } else {
        QVERIFY(log.empty());
        QCOMPARE(driverWord(dev, "分辨率"), 300);
        // OK with no earlier schemes saves a new scheme named after the changed option's title and
        // value, e.g. "分辨率(300)".
        QCOMPARE(encode(cfg), QString("分辨率(300):分辨率=300"));
    }
    QCOMPARE(driverWord(dev, "亮度"), 0);
}

void TestSettingDialogSchemes::cancelReturnsToTheSchemesSavedValue()
{
    // The device does not hold what the current scheme saved.
    _dev_configs cfg = makeConfig("S:分辨率=300", 0);
    // putSchemeOnDevice is deliberately not called, so the device shows its default 200 while the
    // current scheme S says 300.
    zt_settingdialog dlg(dev, nullptr, &cfg);
    const int res = optionOf(dev, "分辨率");
    QCOMPARE(shown(dlg, res), QString("200"));
    // Assumes the resolution appears among the initial values; initial would be end() otherwise.
    auto initial = std::find_if(dlg.initials().begin(), dlg.initials().end(),
                                [&](const zt_settingdialog::_changed_opt& c) { return c.opt == res; });
    // The dialog shows what the device holds (200) but remembers the scheme's saved 300 as the
    // value to return to.
    QCOMPARE(initial->val.toInt(), 300);
    userEdits(dlg, dev, {"分辨率=400"});
    dlg.close();
    // Closing sets the resolution to 300, the scheme's value, not 200, which the device held when
    // the dialog opened.
    QCOMPARE(driverWord(dev, "分辨率"), 300);
}

void TestSettingDialogSchemes::cancelAfterApplyingAnotherScheme()
{
    // S1 is current and loaded on the device (resolution 300). Index 1 in the combo is S2.
    _dev_configs cfg = makeConfig("S1:分辨率=300|S2:亮度=20;纸张尺寸=A5", 0);
    putSchemeOnDevice(dev, cfg);
    zt_settingdialog dlg(dev, nullptr, &cfg);
    auto* combo = dlg.findChild<QComboBox*>("scheme_combo");
    combo->setCurrentIndex(1);
    QCOMPARE(driverWord(dev, "亮度"), 0); // choosing alone touches nothing
    button(dlg, "btn_apply")->click();
    QCOMPARE(cfg.cur_sel, 1);
    QCOMPARE(driverWord(dev, "亮度"), 20);
    QCOMPARE(driverText(dev, "纸张尺寸"), QString("A5"));
    // Applying S2 first returns options to their defaults, so S1's resolution 300 becomes 200 even
    // though S2 does not name it.
    QCOMPARE(driverWord(dev, "分辨率"), 200); // restored to its default first
    QCOMPARE(shown(dlg, optionOf(dev, "分辨率")), QString("200"));
    QCOMPARE(shown(dlg, optionOf(dev, "亮度")), QString("20"));

    dlg.close();
    // The options the applied scheme names go back; the default resolution
    // stays, since that scheme does not name it.
    QCOMPARE(driverWord(dev, "亮度"), 0);
    QCOMPARE(driverText(dev, "纸张尺寸"), QString("A4"));
    QCOMPARE(driverWord(dev, "分辨率"), 200);
    // Closing still counts a change, and cur_sel keeps S2 as current: cancelling does not take
    // back applying a scheme.
    QVERIFY(dlg.get_changed_items() > 0);
    QCOMPARE(cfg.cur_sel, 1);
}

void TestSettingDialogSchemes::applyingKeepsTheValueTheDeviceTook()
{
    // Scheme T asks for resolution 250; the device takes 240.
    _dev_configs cfg = makeConfig("S:纸张尺寸=A5|T:分辨率=250;伽玛=1.5", 0);
    zt_settingdialog dlg(dev, nullptr, &cfg);
    dlg.findChild<QComboBox*>("scheme_combo")->setCurrentIndex(1);
    button(dlg, "btn_apply")->click();
    QCOMPARE(driverWord(dev, "分辨率"), 240);
    // After applying, scheme T stores the value the device took (240), not the 250 it asked for.
    QCOMPARE(encode(cfg), QString("S:纸张尺寸=A5|T:分辨率=240;伽玛=1.5"));
    // The fixed-point gamma is shown with two decimals, "1.50".
    QCOMPARE(shown(dlg, optionOf(dev, "伽玛")), QString("1.50"));
}

void TestSettingDialogSchemes::refusedOptionStopsApplying()
{
    // This device refuses the resolution: what was set before it is undone.
    _dev_configs cfg = makeConfig("S:颜色模式=256级灰度;分辨率=300;亮度=20", -1);
    // No scheme is current (-1), yet index 0 can be chosen and applied. The options are set in the
    // order the scheme lists them.
    zt_settingdialog dlg(refusing, nullptr, &cfg);
    dlg.findChild<QComboBox*>("scheme_combo")->setCurrentIndex(0);
    button(dlg, "btn_apply")->click();
    // The colour mode, set before the refused resolution, is set back to 24位彩色. 亮度, listed after
    // the resolution, is never set and stays 0. The shown control follows the device.
    QCOMPARE(driverText(refusing, "颜色模式"), QString("24位彩色"));
    QCOMPARE(driverWord(refusing, "亮度"), 0);
    QCOMPARE(shown(dlg, optionOf(refusing, "颜色模式")), QString("24位彩色"));
}

void TestSettingDialogSchemes::saveDecisions_data()
{
    // Each row gives the starting schemes and current index, the user's edits, the answer to any
    // overwrite question, and the expected schemes, current index, change count and whether a
    // question was asked.
    QTest::addColumn<QString>("schemes");
    QTest::addColumn<int>("curSel");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCurSel");
    QTest::addColumn<int>("expectedChanged");
    QTest::addColumn<bool>("asked");

    // Stored as ints, because the answer column is an int and is turned back into a button in
    // saveDecisions.
    const int yes = QMessageBox::Yes, no = QMessageBox::No;
    QTest::newRow("unchanged current scheme") << "S:分辨率=300" << 0 << QStringList{} << no << "S:分辨率=300" << 0 << 0
                                              << false;
    // Setting the only changed option back to its default saves nothing new. cur_sel drops to -1
    // and one change is counted.
    QTest::newRow("all back to the defaults") << "S:分辨率=300" << 0 << QStringList{"分辨率=200"} << no
                                              << "S:分辨率=300" << -1 << 1 << false;
    QTest::newRow("defaults without a current scheme") << "" << -1 << QStringList{"亮度=5", "亮度=0"} << no << ""
                                                       << -1 << 0 << false;
    // Text values name the scheme, joined by " + " in the order edited. The numeric resolution
    // adds nothing to the name but is still saved.
    QTest::newRow("named after its texts")
        << "" << -1 << QStringList{"颜色模式=256级灰度", "纸张尺寸=A5", "分辨率=300"} << no
        << "256级灰度 + A5:颜色模式=256级灰度;纸张尺寸=A5;分辨率=300" << 0 << 1 << false;
    // A taken name gets a suffix: "-1", then "-2" when "-1" is taken too. The new scheme is
    // appended and becomes current.
    QTest::newRow("name taken once")
        << "256级灰度 + A5:印字内容=x" << -1 << QStringList{"颜色模式=256级灰度", "纸张尺寸=A5"} << no
        << "256级灰度 + A5:印字内容=x|256级灰度 + A5-1:颜色模式=256级灰度;纸张尺寸=A5" << 1 << 1 << false;
    QTest::newRow("name taken twice")
        << "256级灰度 + A5:印字内容=x|256级灰度 + A5-1:印字内容=y" << -1
        << QStringList{"颜色模式=256级灰度", "纸张尺寸=A5"} << no
        << "256级灰度 + A5:印字内容=x|256级灰度 + A5-1:印字内容=y|256级灰度 + A5-2:颜色模式=256级灰度;纸张尺寸=A5" << 2
        << 1 << false;
    // Only the first three text values go into the name; 印字内容 is saved but left out of it.
    QTest::newRow("the first three texts only")
        << "" << -1 << QStringList{"颜色模式=黑白", "纸张尺寸=B5", "扫描页面=双面", "印字内容=abc"} << no
        << "黑白 + B5 + 双面:颜色模式=黑白;纸张尺寸=B5;扫描页面=双面;印字内容=abc" << 0 << 1 << false;
    QTest::newRow("named after title and value") << "" << -1 << QStringList{"分辨率=300"} << no
                                                 << "分辨率(300):分辨率=300" << 0 << 1 << false;
    // Fixed-point values are written with six decimals in both name and value: 1.25 becomes
    // "1.250000".
    QTest::newRow("fixed point in the C form") << "" << -1 << QStringList{"伽玛=1.25"} << no
                                               << "伽玛(1.250000):伽玛=1.250000" << 0 << 1 << false;
    // The existing scheme at index 0 is replaced in that same place by the new scheme. The new
    // scheme still takes "-1", since its plain name was taken when it was named.
    QTest::newRow("covered scheme replaced in its place")
        << "分辨率(300):分辨率=400|C:印字内容=z" << -1 << QStringList{"分辨率=300"} << no
        << "分辨率(300)-1:分辨率=300|C:印字内容=z" << 0 << 1 << false;
    // The current scheme was changed, so the user is asked. Yes overwrites S in place; No (next
    // row) keeps S and appends a new scheme, which becomes current at index 2.
    QTest::newRow("changed current overwritten")
        << "S:分辨率=300|T:亮度=10" << 0 << QStringList{"分辨率=400"} << yes << "S:分辨率=400|T:亮度=10" << 0 << 1
        << true;
    QTest::newRow("changed current kept, new one added")
        << "S:分辨率=300|T:亮度=10" << 0 << QStringList{"分辨率=400"} << no
        << "S:分辨率=300|T:亮度=10|分辨率(400):分辨率=400" << 2 << 1 << true;
    // The threshold is set only while 黑白 is chosen. Once the mode is back to 24位彩色 that value is
    // inactive, and nothing is saved.
    QTest::newRow("inactive value not saved")
        << "" << -1 << QStringList{"颜色模式=黑白", "黑白阈值=100", "颜色模式=24位彩色"} << no << "" << -1 << 0
        << false;
}

void TestSettingDialogSchemes::saveDecisions()
{
    QFETCH(QString, schemes);
    QFETCH(int, curSel);
    QFETCH(QStringList, edits);
    QFETCH(int, answer);
    QFETCH(QString, expected);
    QFETCH(int, expectedCurSel);
    QFETCH(int, expectedChanged);
    QFETCH(bool, asked);

    PromptLog prompts;
    prompts.answerWith(QMessageBox::StandardButton(answer));
    _dev_configs cfg = makeConfig(schemes, curSel);
    // The device is loaded with the current scheme first, so the dialog starts where the
    // application would have left it.
    putSchemeOnDevice(dev, cfg);
    zt_settingdialog dlg(dev, nullptr, &cfg);
    userEdits(dlg, dev, edits);
    button(dlg, "btn_ok")->click();

    QCOMPARE(encode(cfg), expected);
    QCOMPARE(cfg.cur_sel, expectedCurSel);
    QCOMPARE(dlg.get_changed_items(), expectedChanged);
    QCOMPARE(prompts.requests.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(prompts.requests[0].kind, ZtPrompt::Kind::Question);
        // The question names the current scheme and ends with the name the new scheme would get.
        QVERIFY(prompts.requests[0].text.contains("S"));
        QVERIFY(prompts.requests[0].text.endsWith("分辨率(400)"));
    }
}

void TestSettingDialogSchemes::schemeBoxStartsFromTheCurrentScheme()
{
    struct Case {
        QString schemes;
        int curSel;
        int index;
        bool enabled;
    };
    // Cases: no schemes; second of two current; a scheme but none current; and cur_sel 4, past the
    // only scheme. With nothing current the combo shows no selection and all four scheme buttons
    // are disabled.
    const Case cases[] = {{"", -1, -1, false}, {"A:亮度=1|B:亮度=2", 1, 1, true}, {"A:亮度=1", -1, -1, false},
                          {"A:亮度=1", 4, -1, false}};
    for (const Case& c : cases) {
        _dev_configs cfg = makeConfig(c.schemes, c.curSel);
        zt_settingdialog dlg(dev, nullptr, &cfg);
        auto* combo = dlg.findChild<QComboBox*>("scheme_combo");
        // The combo lists only user schemes, one fewer than cfg.schemes.
        QCOMPARE(combo->count(), int(cfg.schemes.size()) - 1);
        QCOMPARE(combo->currentIndex(), c.index);
        for (const char* name : {"btn_rename", "btn_delete", "btn_apply", "btn_delete_all"})
            QCOMPARE(button(dlg, name)->isEnabled(), c.enabled);
    }
}

void TestSettingDialogSchemes::choosingAnotherSchemeOnlyShowsIt()
{
    std::vector<CountingDriver::Set> log;
    _dev_configs cfg = makeConfig("A:分辨率=300", -1);
    // Scheme B is added with name and value that look like markup, to check they are shown as
    // plain text.
    cfg.schemes.push_back(_opt_scheme{"<b>B</b>", {optVal("印字内容", "<i>x & y</i>"), optVal("分辨率", "400")}});
    zt_settingdialog dlg(std::make_unique<CountingDriver>(dev, &log), nullptr, &cfg);
    auto* combo = dlg.findChild<QComboBox*>("scheme_combo");
    auto* info = dlg.findChild<QTextEdit*>("info_edit");
    QVERIFY(info->toPlainText().isEmpty());

    combo->setCurrentIndex(1);
    // Choosing a scheme enables Apply even when no scheme is current.
    QVERIFY(button(dlg, "btn_apply")->isEnabled());
    // Texts of the scheme file are shown as they are, never as markup.
    QStringList lines;
    // The info box shows each title followed by a colon, then its value on its own line. Blank
    // lines are skipped and spaces trimmed before comparing.
    for (const QString& line : info->toPlainText().split('\n', Qt::SkipEmptyParts))
        lines << line.trimmed();
    QCOMPARE(lines, (QStringList{"印字内容:", "<i>x & y</i>", "分辨率:", "400"}));
    // The box is still formatted as HTML (h6 headings), so the scheme's texts must be escaped to
    // come out as plain text.
    QVERIFY(info->toHtml().contains("<h6"));
    // Choosing only shows the scheme: nothing is set on the device, cur_sel stays -1 and no change
    // is counted.
    QVERIFY(log.empty());
    QCOMPARE(cfg.cur_sel, -1);
    QCOMPARE(dlg.get_changed_items(), 0);
}

void TestSettingDialogSchemes::deleting_data()
{
    // curSel is the current scheme, chosen is the combo index deleted. With schemes A, B, C:
    // deleting the current one leaves none current and resets the device. Deleting one before it
    // shifts cur_sel down by one. Deleting one after it keeps cur_sel.
    QTest::addColumn<int>("curSel");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCurSel");
    QTest::addColumn<bool>("deviceAtDefaults");

    const int yes = QMessageBox::Yes, no = QMessageBox::No;
    QTest::newRow("the current scheme") << 1 << 1 << yes << "A:亮度=10|C:亮度=30" << -1 << true;
    QTest::newRow("one before the current") << 2 << 0 << yes << "B:亮度=20|C:亮度=30" << 1 << false;
    QTest::newRow("one after the current") << 0 << 2 << yes << "A:亮度=10|B:亮度=20" << 0 << false;
    QTest::newRow("answered no") << 1 << 1 << no << "A:亮度=10|B:亮度=20|C:亮度=30" << 1 << false;
}

void TestSettingDialogSchemes::deleting()
{
    QFETCH(int, curSel);
    QFETCH(int, chosen);
    QFETCH(int, answer);
    QFETCH(QString, expected);
    QFETCH(int, expectedCurSel);
    QFETCH(bool, deviceAtDefaults);

    PromptLog prompts;
    prompts.answerWith(QMessageBox::StandardButton(answer));
    _dev_configs cfg = makeConfig("A:亮度=10|B:亮度=20|C:亮度=30", curSel);
    putSchemeOnDevice(dev, cfg);
    const SANE_Word before = driverWord(dev, "亮度");
    // Every row has curSel >= 0, so this index is valid. The name is kept to check that the same
    // scheme stays current after the indexes shift.
    const std::string current = cfg.schemes[size_t(curSel) + 1].name;
    zt_settingdialog dlg(dev, nullptr, &cfg);
    auto* combo = dlg.findChild<QComboBox*>("scheme_combo");
    combo->setCurrentIndex(chosen);
    button(dlg, "btn_delete")->click();

    QCOMPARE(prompts.requests.size(), 1);
    // The prompt quotes the chosen scheme's name; 'A' + chosen matches the names A, B, C built
    // above.
    QVERIFY(prompts.requests[0].text.contains(QString("\"%1\"").arg(QChar('A' + chosen))));
    QCOMPARE(encode(cfg), expected);
    QCOMPARE(cfg.cur_sel, expectedCurSel);
    QCOMPARE(dlg.current_scheme(), expectedCurSel);
    QCOMPARE(combo->count(), int(cfg.schemes.size()) - 1);
    // The device returns to its defaults only when the current scheme was deleted. Otherwise it
    // keeps the current scheme's 亮度.
    QCOMPARE(driverWord(dev, "亮度"), deviceAtDefaults ? 0 : before);
    if (expectedCurSel >= 0)
        QCOMPARE(cfg.schemes[size_t(expectedCurSel) + 1].name, current);
    // A change is counted only when the delete was confirmed.
    QCOMPARE(dlg.get_changed_items() > 0, answer == QMessageBox::Yes);
}

void TestSettingDialogSchemes::deletingAll()
{
    PromptLog prompts;
    prompts.answerWith(QMessageBox::Yes);
    const QString curve = configFolder + "/all.gma";
    const _user_gamma block = kvtest::colourCurve(3);
    // A valid curve file is written into the configuration folder, so deleting the scheme that
    // names it is expected to remove it.
    QCOMPARE(config::save_2_file(curve, &block, sizeof block), 0);
    _dev_configs cfg = makeConfig("A:亮度=10|B:亮度=20", 1);
    // The third optVal argument becomes the option's extra field, the path of the scheme's
    // tone-curve file.
    cfg.schemes[1].opts.push_back(optVal("启用色调曲线", "true", curve.toStdString()));
    putSchemeOnDevice(dev, cfg);
    zt_settingdialog dlg(dev, nullptr, &cfg);
    button(dlg, "btn_delete_all")->click();
    // Only the default scheme remains. The combo is empty, the button disables itself, the curve
    // file is gone, and the device is back at defaults.
    QCOMPARE(cfg.schemes.size(), size_t(1));
    QCOMPARE(cfg.cur_sel, -1);
    QCOMPARE(dlg.findChild<QComboBox*>("scheme_combo")->count(), 0);
    QVERIFY(!button(dlg, "btn_delete_all")->isEnabled());
    QVERIFY(!QFile::exists(curve));
    QCOMPARE(driverWord(dev, "亮度"), 0);
    // Deleting all schemes counts as one change.
    QCOMPARE(dlg.get_changed_items(), 1);
}

void TestSettingDialogSchemes::renaming_data()
{
    QTest::addColumn<QString>("typed"); // empty: the name dialog is cancelled
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("warned");
    // A new name is trimmed before use. A name taken by another scheme, or by the default scheme,
    // brings a warning and keeps "A". Typing the same name changes nothing and warns about
    // nothing.
    QTest::newRow("new name") << "Office" << "Office" << false;
    QTest::newRow("spaces trimmed") << "  Office  " << "Office" << false;
    QTest::newRow("name of another scheme") << "B" << "A" << true;
    QTest::newRow("name of the default scheme") << "默认设置" << "A" << true;
    QTest::newRow("unchanged") << "A" << "A" << false;
    QTest::newRow("cancelled") << "" << "A" << false;
}

void TestSettingDialogSchemes::renaming()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(bool, warned);

    PromptLog prompts;
    QString offered;
    // Answers the name dialog: it records the name offered, then either rejects it (empty typed)
    // or types the new name and accepts.
    prompts.answerWith(QMessageBox::Ok, [&](QDialog* d) {
        offered = d->findChild<QLineEdit*>("lineEdit")->text();
        if (typed.isEmpty())
            return int(QDialog::Rejected);
        d->findChild<QLineEdit*>("lineEdit")->setText(typed);
        return int(QDialog::Accepted);
    });
    _dev_configs cfg = makeConfig("A:亮度=10|B:亮度=20", 0);
    zt_settingdialog dlg(dev, nullptr, &cfg);
    auto* combo = dlg.findChild<QComboBox*>("scheme_combo");
    button(dlg, "btn_rename")->click();

    QCOMPARE(offered, QString("A"));
    QCOMPARE(QString::fromStdString(cfg.schemes[1].name), expected);
    QCOMPARE(combo->itemText(0), expected);
    QCOMPARE(combo->currentIndex(), 0);
    bool warning = false;
    for (const auto& r : prompts.requests)
        warning = warning || r.kind == ZtPrompt::Kind::Warning;
    QCOMPARE(warning, warned);
    const bool renamed = expected != "A";
    // Only an actual rename counts as a change.
    QCOMPARE(dlg.get_changed_items(), renamed ? 1 : 0);

    // Cancel does not take a new name back.
    dlg.close();
    QCOMPARE(QString::fromStdString(cfg.schemes[1].name), expected);
    QCOMPARE(dlg.get_changed_items(), renamed ? 1 : 0);
}

void TestSettingDialogSchemes::curveFileNamesNeverRepeat()
{
    config store;
    store.load(QString());
    _dev_configs cfg = makeConfig("", -1);
    zt_settingdialog dlg(dev, nullptr, &cfg);
    dlg.set_config_file(&store);

    // Files already stand under the plain names of the next few seconds.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList planted;
    for (int s = 0; s < 5; ++s) {
        // "yyyyMMddhhmmss" gives 14 digits, the \d{14} the expected name is matched against.
        planted << configFolder + "/" + now.addSecs(s).toString("yyyyMMddhhmmss") + ".gma";
        QFile f(planted.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString first = dlg.gen_gamma_file_path();
    QVERIFY2(QRegularExpression("/\\d{14}-1\\.gma$").match(first).hasMatch(), qPrintable(first));
    // Generating a path does not create the file.
    QVERIFY(!QFile::exists(first));

    // A name a scheme already uses is taken too, even without its file.
    cfg.schemes.push_back(_opt_scheme{"T", {optVal("启用色调曲线", "true", first.toStdString())}});
    const QString second = dlg.gen_gamma_file_path();
    QVERIFY(second != first);
    QVERIFY(!QFile::exists(second));
    // Creating `second` makes it taken, so `third` must differ from both.
    QFile(second).open(QIODevice::WriteOnly);
    const QString third = dlg.gen_gamma_file_path();
    QVERIFY(third != second && third != first);
    for (const QString& f : planted + QStringList{second})
        QFile::remove(f);
}

// Tone-curve files lie in the configuration folder, wherever the device
// configuration file was opened from.
void TestSettingDialogSchemes::curveFileFolder()
{
    _dev_configs cfg = makeConfig("", -1);
    zt_settingdialog dlg(dev, nullptr, &cfg);
    QCOMPARE(QFileInfo(dlg.gen_gamma_file_path()).path(), configFolder);
    config store;
    store.load(dir.path() + "/elsewhere/scanner.conf");
    dlg.set_config_file(&store);
    // Loading the store from another folder does not move where curve files go.
    QCOMPARE(QFileInfo(dlg.gen_gamma_file_path()).path(), configFolder);
}

// A scheme file decides no file outside the configuration folder: a
// tone-curve path elsewhere (or one that is no tone-curve file) is not
// read, not overwritten and not removed; the curve gets a file of its own.
void TestSettingDialogSchemes::curvePathsOutsideTheFolderIgnored_data()
{
    // A leading @ stands for the configuration folder; any other path is taken relative to the
    // sandbox. The sub-folder row shows that only files directly in the configuration folder
    // count.
    QTest::addColumn<QString>("where"); // relative to the sandbox; @ = configuration folder
    QTest::newRow("another folder") << "shared/curve.gma";
    QTest::newRow("up out of the folder") << "@/../curve.gma";
    QTest::newRow("the settings file") << "@/config.ini";
    QTest::newRow("a sub-folder") << "@/sub/curve.gma";
}

void TestSettingDialogSchemes::curvePathsOutsideTheFolderIgnored()
{
    QFETCH(QString, where);
    const QString victim = where.startsWith('@') ? configFolder + where.mid(1) : dir.path() + "/" + where;
    QVERIFY(QDir().mkpath(QFileInfo(victim).absolutePath()));
    // The planted file holds a valid curve, so reading it would show up as a non-reset curve.
    const _user_gamma planted = kvtest::colourCurve(5);
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(&planted), sizeof planted);
    }
    const QByteArray before = fileBytes(victim);
    config store;
    store.load(QString());
    // cur_sel 0 is given before T is pushed, so T becomes the current scheme.
    _dev_configs cfg = makeConfig("", 0);
    cfg.schemes.push_back(_opt_scheme{"T", {optVal("启用色调曲线", "true", victim.toStdString())}});
    putSchemeOnDevice(dev, cfg);
    {
        // The dialog is destroyed at the end of this block, before the files are checked.
        zt_settingdialog dlg(dev, nullptr, &cfg);
        dlg.set_config_file(&store);
        QVERIFY(isResetBlock(dlg.tone_curve())); // not read
        dlg.set_tone_curve(kvtest::colourCurve(9));
        button(dlg, "btn_ok")->click();
    }
    QCOMPARE(fileBytes(victim), before); // not overwritten
    // OK points the scheme at a new file of its own, in the configuration folder, holding the
    // curve that was set.
    const QString own = QString::fromStdString(cfg.schemes[1].opts[0].extra);
    QCOMPARE(QFileInfo(own).path(), configFolder);
    QVERIFY(own.endsWith(".gma"));
    const _user_gamma block = kvtest::colourCurve(9);
    QCOMPARE(fileBytes(own), QByteArray(reinterpret_cast<const char*>(&block), sizeof block));

    // Deleting a scheme that names the outside file leaves it alone.
    cfg.schemes[1].opts[0].extra = victim.toStdString();
    PromptLog prompts;
    prompts.answerWith(QMessageBox::Yes);
    zt_settingdialog again(dev, nullptr, &cfg);
    button(again, "btn_delete")->click();
    QCOMPARE(fileBytes(victim), before);
    QFile::remove(own);
    QFile::remove(victim);
}

// A curve that could not be written (a folder in its file's place) is
// reported, not passed over.
void TestSettingDialogSchemes::curveNotStoredIsReported()
{
    const QString blocked = configFolder + "/blocked.gma";
    // A directory stands where the curve file should go, so writing it must fail.
    QVERIFY(QDir().mkpath(blocked));
    config store;
    store.load(QString());
    _dev_configs cfg = makeConfig("", 0);
    cfg.schemes.push_back(_opt_scheme{"T", {optVal("启用色调曲线", "true", blocked.toStdString())}});
    putSchemeOnDevice(dev, cfg);
    PromptLog prompts;
    prompts.answerWith(QMessageBox::Ok);
    {
        zt_settingdialog dlg(dev, nullptr, &cfg);
        dlg.set_config_file(&store);
        dlg.set_tone_curve(kvtest::colourCurve(4));
        button(dlg, "btn_ok")->click();
    }
    QStringList texts;
    for (const ZtPrompt::Request& r : prompts.requests)
        texts << r.title + "|" + r.text;
    // Exactly one prompt is expected: a warning with this title and text.
    QCOMPARE(texts, QStringList{"Warning|The tone curve could not be saved."});
    QVERIFY(QFileInfo(blocked).isDir());
    QDir(blocked).removeRecursively();
}

void TestSettingDialogSchemes::toneCurveSchemeWritesAndReadsItsFile()
{
    config store;
    store.load(QString());
    _dev_configs cfg = makeConfig("", -1);
    const _user_gamma block = kvtest::colourCurve(11);
    {
        zt_settingdialog dlg(dev, nullptr, &cfg);
        dlg.set_config_file(&store);
        QVERIFY(isResetBlock(dlg.tone_curve()));
        // Switching the tone curve on and setting a curve makes OK save a new scheme whose first
        // option is the switch, with the curve file path in its extra field.
        userEdits(dlg, dev, {"启用色调曲线=true"});
        dlg.set_tone_curve(block);
        button(dlg, "btn_ok")->click();
    }
    QCOMPARE(cfg.schemes.size(), size_t(2));
    const _opt_val& tone = cfg.schemes[1].opts.at(0);
    QCOMPARE(tone.name, std::string("启用色调曲线"));
    QCOMPARE(tone.value, std::string("true"));
    // The curve file is expected beside the store's file.
    QCOMPARE(QFileInfo(QString::fromStdString(tone.extra)).path(), QFileInfo(store.get_file()).path());
    QVERIFY(QString::fromStdString(tone.extra).endsWith(".gma"));
    QCOMPARE(fileBytes(QString::fromStdString(tone.extra)),
             QByteArray(reinterpret_cast<const char*>(&block), sizeof block));

    // Reopened on that scheme, the dialog holds the curve again; deleting
    // the scheme removes its file.
    // The file's name is taken before the delete frees the scheme.
    const QString curveFile = QString::fromStdString(tone.extra);
    PromptLog prompts;
    prompts.answerWith(QMessageBox::Yes);
    zt_settingdialog again(dev, nullptr, &cfg);
    // A dialog opened on the scheme reads the file back byte for byte.
    QCOMPARE(std::memcmp(&again.tone_curve(), &block, sizeof block), 0);
    button(again, "btn_delete")->click();
    QVERIFY(!QFile::exists(curveFile));
}

// Every curve the editor draws is kept in a file that reads back as a
// curve: the scheme applies it and the editor shows it again. The curve is
// drawn in the editor as a user would (presets, drags, the points the
// settings dialog hands over), saved by OK, and read by a dialog opened anew.
void TestSettingDialogSchemes::drawnCurvesReadBack_data()
{
    // Each drag row is three points: where the grab starts, where the pointer is taken, and where
    // the point should end up. E.g. the left end dragged to (255, 40) must stop at (254, 40).
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("drawn");          // the editor opened and confirmed
    QTest::addColumn<int>("preset");          // chosen in the editor, -1 none
    QTest::addColumn<QVector<Points>>("set"); // handed to the editor: grey, or master, red, green, blue
    QTest::addColumn<QVector<QPoint>>("drag"); // grab, to, where it lands: on the channel shown
    const QString colour = "24位彩色", grey = "256级灰度";
    const QPoint lo(0, 0), hi(255, 255);
    const QVector<Points> none;
    const QVector<QPoint> still;
    // The first row switches the curve on without opening the editor; the rest open it and
    // confirm.
    QTest::newRow("switch on, no curve drawn") << colour << false << -1 << none << still;
    QTest::newRow("default curves, colour") << colour << true << -1 << none << still;
    QTest::newRow("default curve, grey") << grey << true << -1 << none << still;
    QTest::newRow("negative") << colour << true << 1 << none << still;
    QTest::newRow("colour negative, end points moved in") << colour << true << 2 << none << still;
    QTest::newRow("left end point dragged to the far right")
        << grey << true << -1 << none << QVector<QPoint>{lo, QPoint(255, 40), QPoint(254, 40)};
    QTest::newRow("right end point dragged to the far left")
        << colour << true << -1 << none << QVector<QPoint>{hi, QPoint(0, 200), QPoint(1, 200)};
    // The middle points are handed over unsorted and must read back exactly as given.
    QTest::newRow("four points at the edge, middle points unsorted")
        << grey << true << -1 << QVector<Points>{{lo, QPoint(3, 255), QPoint(2, 10), QPoint(1, 200)}} << still;
    QTest::newRow("four points on every colour curve")
        << colour << true << -1
        << QVector<Points>{{QPoint(0, 255), QPoint(255, 0), QPoint(200, 30), QPoint(50, 180)},
                           {QPoint(1, 0), QPoint(254, 255), QPoint(100, 90), QPoint(150, 160)},
                           {lo, hi, QPoint(128, 0), QPoint(129, 255)},
                           {QPoint(252, 255), QPoint(255, 0), QPoint(254, 100)}}
        << still;
}

void TestSettingDialogSchemes::drawnCurvesReadBack()
{
    QFETCH(QString, mode);
    QFETCH(bool, drawn);
    QFETCH(int, preset);
    QFETCH(QVector<Points>, set);
    QFETCH(QVector<QPoint>, drag);
    const bool greyMode = mode == "256级灰度";
    // Grey mode has a single key list; colour mode has four (master, red, green, blue).
    auto listsOf = [greyMode](const setPicClrTool& tool) {
        return greyMode ? QVector<Points>{tool.getGrayKeyTable()} : tool.getRGBKeyTable();
    };
    const Points id{QPoint(0, 0), QPoint(255, 255)};
    // Starting value: straight lines for every channel. When the editor is never opened, reopening
    // it must still show these.
    QVector<Points> drawnLists = greyMode ? QVector<Points>{id} : QVector<Points>{id, id, id, id};

    config store;
    store.load(QString());
    _dev_configs cfg = makeConfig("", -1);
    _user_gamma kept;
    {
        zt_settingdialog dlg(dev, nullptr, &cfg);
        dlg.set_config_file(&store);
        userEdits(dlg, dev, {"颜色模式=" + mode, "启用色调曲线=true"});
        // Answers only the curve editor, leaving every other prompt with a default Answer. It
        // applies the row's preset, points and drag, records the editor's lists, and confirms.
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            auto* tool = qobject_cast<setPicClrTool*>(r.dialog);
            if (!tool)
                return a;
            if (preset >= 0)
                tool->findChild<QComboBox*>("comboBox")->setCurrentIndex(preset);
            if (greyMode && !set.isEmpty())
                tool->setGrayKeyTable(set[0]);
            else if (!set.isEmpty())
                tool->setRGBKeyTable(set);
            if (!drag.isEmpty()) {
                Widget& canvas = *tool->canvas();
                // If the editor cannot be shown at 400x500 the drag cannot happen, and the editor
                // is left unconfirmed.
                if (!canvasmouse::shown(*tool, QSize(400, 500)))
                    return a;
                canvasmouse::press(canvas, drag[0].x(), drag[0].y());
                canvasmouse::dragTo(canvas, drag[1].x(), drag[1].y());
                canvasmouse::release(canvas);
                // Hidden after the drag so the editor is not left on screen.
                tool->hide();
            }
            drawnLists = listsOf(*tool);
            a.dialogResult = QDialog::Accepted;
            return a;
        });
        if (drawn)
            button(dlg, "btn_tone_curve")->click();
        // The curve is taken before OK, to compare it with what the saved file holds.
        kept = dlg.tone_curve();
        button(dlg, "btn_ok")->click();
    }
    if (!set.isEmpty())
        QCOMPARE(drawnLists, set);
    if (!drag.isEmpty())
        QVERIFY2(drawnLists[0].contains(drag[2]), "the drag did not land where the editor stops it");
    QCOMPARE(cfg.schemes.size(), size_t(2));
    // The tone switch's position among the saved options is not fixed here, since the colour mode
    // is saved too, so it is looked up.
    const int tone = zt_settingdialog::find_opt_setting("启用色调曲线", cfg.schemes[1].opts);
    QVERIFY(tone >= 0);
    const QString file = QString::fromStdString(cfg.schemes[1].opts[size_t(tone)].extra);
    QCOMPARE(fileBytes(file), kvtest::bytesOf(kept));

    _user_gamma read;
    // The buffer is filled with 0xAB first, so any byte load_custom_gamma fails to write shows as
    // a mismatch.
    std::memset(&read, 0xAB, sizeof read);
    QVERIFY(config::load_custom_gamma(file.toUtf8().constData(), &read));
    QCOMPARE(kvtest::bytesOf(read), kvtest::bytesOf(kept));

    // Opened anew on the scheme: the curve is there, and the editor shows it.
    zt_settingdialog again(dev, nullptr, &cfg);
    QCOMPARE(kvtest::bytesOf(again.tone_curve()), kvtest::bytesOf(kept));
    QVector<Points> shownLists;
    // Only records what the reopened editor shows; the default Answer leaves it unconfirmed, so
    // the curve stays unchanged.
    ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
        if (auto* tool = qobject_cast<setPicClrTool*>(r.dialog))
            shownLists = listsOf(*tool);
        return ZtPrompt::Answer();
    });
    button(again, "btn_tone_curve")->click();
    QCOMPARE(shownLists, drawnLists);
    QFile::remove(file);
}

void TestSettingDialogSchemes::damagedCurveFileLeavesTheResetBlock_data()
{
    // A null array, not merely an empty one, means no file is written.
    QTest::addColumn<QByteArray>("file"); // null: no file
    const QByteArray curve = kvtest::bytesOf(kvtest::colourCurve());
    QByteArray five = curve;
    five[5] = 5;
    // The row names put a whole curve at 808 bytes. One byte short, one extra zero byte, and a
    // count of 5 at byte 5 must each make the file unreadable as a curve.
    QTest::newRow("807 bytes") << curve.left(807);
    QTest::newRow("809 bytes") << curve + '\0';
    QTest::newRow("a count of 5") << five;
    QTest::newRow("no file") << QByteArray();
    for (const kvtest::ImpossibleCurve& impossible : kvtest::impossibleCurves())
        QTest::newRow(impossible.kind) << impossible.bytes;
}

void TestSettingDialogSchemes::damagedCurveFileLeavesTheResetBlock()
{
    QFETCH(QByteArray, file);
    const QString path = configFolder + "/damaged.gma";
    // Clears the file a previous row left behind.
    QFile::remove(path);
    if (!file.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    _dev_configs cfg = makeConfig("", 0);
    cfg.schemes.push_back(_opt_scheme{"T", {optVal("启用色调曲线", "true", path.toStdString())}});
    zt_settingdialog dlg(dev, nullptr, &cfg);
    // Whatever the file holds, the dialog keeps the reset curve.
    QVERIFY(isResetBlock(dlg.tone_curve()));
    // Deleting the scheme leaves a file that is no tone-curve file alone.
    PromptLog prompts;
    prompts.answerWith(QMessageBox::Yes);
    button(dlg, "btn_delete")->click();
    // Deleting the scheme leaves the file alone when it exists, since it is no tone-curve file.
    // With no file there is nothing to find.
    QCOMPARE(QFile::exists(path), !file.isNull());
}

void TestSettingDialogSchemes::unchangedToneCurveSchemeRewritesItsFile()
{
    config store;
    store.load(QString());
    const QString named = configFolder + "/named.gma";
    const _user_gamma oldBlock = kvtest::colourCurve(1);
    QCOMPARE(config::save_2_file(named, &oldBlock, sizeof oldBlock), 0);

    struct Case {
        std::string extra;
        int changed;
    };
    // First case: the scheme names an existing file holding an old curve. OK rewrites that same
    // file with the new curve and counts no change. Second case: the scheme names no file, so OK
    // makes one, stores its path in extra, and counts one change.
    for (const Case& c : {Case{named.toStdString(), 0}, Case{std::string(), 1}}) {
        _dev_configs cfg = makeConfig("", 0);
        cfg.schemes.push_back(_opt_scheme{"T", {optVal("启用色调曲线", "true", c.extra)}});
        putSchemeOnDevice(dev, cfg);
        zt_settingdialog dlg(dev, nullptr, &cfg);
        dlg.set_config_file(&store);
        const _user_gamma newBlock = kvtest::colourCurve(77);
        dlg.set_tone_curve(newBlock);
        button(dlg, "btn_ok")->click();
        QCOMPARE(cfg.schemes.size(), size_t(2));
        QCOMPARE(cfg.cur_sel, 0);
        QCOMPARE(dlg.get_changed_items(), c.changed);
        const std::string& extra = cfg.schemes[1].opts[0].extra;
        if (!c.extra.empty())
            QCOMPARE(extra, c.extra);
        QCOMPARE(fileBytes(QString::fromStdString(extra)),
                 QByteArray(reinterpret_cast<const char*>(&newBlock), sizeof newBlock));
    }
}

void TestSettingDialogSchemes::wholeRoundThroughStoreAndMenu()
{
    // What the main window does around the dialog: a working copy of the
    // device's configuration, the dialog, then store, menu and check.
    config store;
    // runDialog below does what the main window does around the dialog.
    store.load(QString());
    std::vector<_dev_configs> configs;
    device_menu menu;
    const QString device = "Kivora KV-T1 - A";
    const QString model = QString::fromStdString(config::device_to_config_dev_name(device));

    int saved = 0;
    // Takes the device's configuration out of `configs` (or starts a fresh one under the model
    // name) and runs the dialog on that copy. The copy always goes back to the front. Only when
    // something changed is it saved to the store and the menu rebuilt, with the current scheme
    // checked (the default scheme at index 0 when none is current). Returns the change count.
    auto runDialog = [&](const std::function<void(zt_settingdialog&)>& user) -> int {
        _dev_configs work;
        work.name = model.toStdString();
        // Removed from the list while the dialog runs, so the copy put back later is not
        // duplicated.
        const int found = config::find_config(device, configs);
        if (found >= 0) {
            work = configs[size_t(found)];
            configs.erase(configs.begin() + found);
        }
        int changed = 0;
        {
            zt_settingdialog dlg(dev, nullptr, &work);
            dlg.set_config_file(&store);
            user(dlg);
            changed = dlg.get_changed_items();
        }
        configs.insert(configs.begin(), work);
        if (changed) {
            saved = store.save_scanner_configs(&work);
            menu.update(&configs);
            // A cur_sel of -1 or past the end falls back to the default scheme's entry.
            const bool has = work.cur_sel >= 0 && size_t(work.cur_sel) + 1 < work.schemes.size();
            const std::string checked = work.schemes[has ? size_t(work.cur_sel) + 1 : 0].name;
            menu.setOptionChecked(model, QString::fromStdString(checked), true);
        }
        return changed;
    };
    // Text of the checked entry in the model's submenu; empty if there is no submenu or nothing is
    // checked.
    auto checkedEntry = [&]() {
        QMenu* sub = menu.find_device_menu(model);
        for (QAction* a : sub ? sub->actions() : QList<QAction*>()) {
            if (a->isChecked())
                return a->text();
        }
        return QString();
    };

    PromptLog prompts;
    // Questions are answered No, and the name dialog gets "Office".
    prompts.answerWith(QMessageBox::No, [](QDialog* d) {
        d->findChild<QLineEdit*>("lineEdit")->setText("Office");
        return int(QDialog::Accepted);
    });

    // 1. Paper, resolution and colour mode changed, saved with OK.
    QVERIFY(runDialog([&](zt_settingdialog& dlg) {
        userEdits(dlg, dev, {"纸张尺寸=A5", "分辨率=300", "颜色模式=256级灰度"});
        button(dlg, "btn_ok")->click();
    }));
    QCOMPARE(saved, 0);
    // The name is built from the text values in the order edited. The numeric resolution is saved
    // but not named.
    QCOMPARE(checkedEntry(), QString("A5 + 256级灰度"));
    _dev_configs stored;
    // Schemes are reloaded from the store, to check what was written rather than the copy in
    // memory.
    store.reload_schemes();
    store.load_scanner_configs(device, &stored);
    QCOMPARE(encode(stored), QString("A5 + 256级灰度:纸张尺寸=A5;分辨率=300;颜色模式=256级灰度"));
    QCOMPARE(stored.cur_sel, 0);

    // 2. Reopened: the same values; changes cancelled are undone on the device.
    QVERIFY(!runDialog([&](zt_settingdialog& dlg) {
        QCOMPARE(shown(dlg, optionOf(dev, "纸张尺寸")), QString("A5"));
        QCOMPARE(shown(dlg, optionOf(dev, "分辨率")), QString("300"));
        QCOMPARE(shown(dlg, optionOf(dev, "颜色模式")), QString("256级灰度"));
        QCOMPARE(dlg.findChild<QComboBox*>("scheme_combo")->currentText(), QString("A5 + 256级灰度"));
        userEdits(dlg, dev, {"分辨率=600", "亮度=30"});
        QCOMPARE(driverWord(dev, "分辨率"), 600);
        // Cancel undoes both edits on the device, and the dialog reports no change, so nothing is
        // saved.
        button(dlg, "btn_cancel")->click();
    }));
    QCOMPARE(driverWord(dev, "分辨率"), 300);
    QCOMPARE(driverWord(dev, "亮度"), 0);

    // 3. Renamed, then deleted: the menu follows.
    QVERIFY(runDialog([&](zt_settingdialog& dlg) {
        // The rename survives Cancel, so this run still counts a change and the menu shows
        // "Office".
        button(dlg, "btn_rename")->click();
        button(dlg, "btn_cancel")->click();
    }));
    QCOMPARE(checkedEntry(), QString("Office"));
    // Yes now confirms deleting the current scheme.
    prompts.answerWith(QMessageBox::Yes);
    QVERIFY(runDialog([&](zt_settingdialog& dlg) {
        button(dlg, "btn_delete")->click();
        button(dlg, "btn_ok")->click();
    }));
    // With no user scheme left, the default scheme's entry is checked, and the device's paper is
    // back at its default A4.
    QCOMPARE(checkedEntry(), QString("默认设置"));
    QCOMPARE(configs.front().schemes.size(), size_t(1));
    QCOMPARE(driverText(dev, "纸张尺寸"), QString("A4"));
}

QTEST_MAIN(TestSettingDialogSchemes)
#include "tst_settingdialog_schemes.moc"
