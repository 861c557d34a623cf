// The generated form of the settings dialog and its control handlers: one
// control per option kind, pages by group, hidden and inactive rows, every
// change sent to the driver at once and the driver's answer shown back.
#include "SettingsTestSupport.h"
#include "ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>

using namespace stest;

namespace {

// This device script is installed into the sandboxed home before the virtual scanner starts. Every
// test that does not build its own table driver works on the device it describes.
const QByteArray kScript = "[device]\nname = Kivora KV-T1 - A\narrive = 0\n";

// Returns the page index of an option's first control, found by which page widget contains that
// control. It returns -1 when there is no tab widget or the option has no control, as for group
// rows.
int tabOf(const zt_settingdialog& dlg, int opt)
{
    auto* tabs = dlg.findChild<QTabWidget*>("tab_options");
    const QList<QWidget*> ctrls = dlg.find_control(opt);
    if (!tabs || ctrls.isEmpty())
        return -1;
    for (int t = 0; t < tabs->count(); ++t) {
        if (tabs->widget(t)->isAncestorOf(ctrls.first()))
            return t;
    }
    return -1;
}

// Returns the first label whose text matches exactly. Rows label themselves with the title
// followed by " : ".
QLabel* labelWithText(const zt_settingdialog& dlg, const QString& text)
{
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
        if (l->text() == text)
            return l;
    }
    return nullptr;
}

// A range from 0 to 100 with a quant of 0, that is, with no step.
const SANE_Range kPercent = {0, 100, 0};

} // namespace

class TestSettingDialogForm : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    VirtualScanner scanner;
    // One handle is opened in initTestCase and shared by every test. init restores the defaults
    // before each test so that a changed option does not carry into the next one.
    SANE_Handle dev = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The home directory is redirected into the temporary one, with the script in it, before
        // the scanner starts, so the device is read from there.
        sandboxHome(dir, kScript);
        QVERIFY(scanner.start(1));
        dev = scanner.open("Kivora KV-T1 - A");
        QVERIFY(dev);
    }
    void init() { restoreDefaults(dev); }
    void cleanup() { ZtPrompt::setAnswerer({}); }
    void cleanupTestCase()
    {
        // The handle is closed before the scanner is stopped.
        sane_kvsane_close(dev);
        VirtualScanner::stop();
    }

    void controlsByOptionKind_data();
    void controlsByOptionKind();
    void driverDescriptionsShownAsText_data();
    void driverDescriptionsShownAsText();
    void pagesFollowGroups_data();
    void pagesFollowGroups();
    void rangesOfControls();
    void buttonOptionsStandBeforeOk();
    void handlersSendAndShowTheDriversValue_data();
    void handlersSendAndShowTheDriversValue();
    void reloadRefreshesValuesAndVisibility();
    void inexactAndReloadTogetherRefreshOnce();
    void spinBoxWithoutRangeTakesTheDriversValueOnce();
    void inactiveOptionAppearsWithItsLabelAfterReload();
    void escapeDoesNotClose();
};

// Each title maps to the control classes its row holds, in layout order. A string list gets a
// combo of value type 0 and a word list gets one of type 1; ranges get a slider and a spin box.
// The threshold row is not shown while it is inactive, the area corner is not shown whether active
// or not, and a button option gets no row control at all.
void TestSettingDialogForm::controlsByOptionKind_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<int>("comboType");
    QTest::addColumn<bool>("shown");
    QTest::newRow("string list") << "颜色模式" << QStringList{"QComboBox"} << 0 << true;
    QTest::newRow("integer word list") << "分辨率" << QStringList{"QComboBox"} << 1 << true;
    QTest::newRow("integer range") << "亮度" << QStringList{"QSlider", "QSpinBox"} << -1 << true;
    QTest::newRow("fixed-point range") << "伽玛" << QStringList{"QSlider", "QDoubleSpinBox"} << -1 << true;
    QTest::newRow("boolean") << "双张检测" << QStringList{"QCheckBox"} << -1 << true;
    QTest::newRow("free text") << "印字内容" << QStringList{"QLineEdit"} << -1 << true;
    QTest::newRow("integer without constraint") << "等待纸张超时（秒）" << QStringList{"QSpinBox"} << -1 << true;
    QTest::newRow("inactive option") << "黑白阈值" << QStringList{"QSlider", "QSpinBox"} << -1 << false;
    QTest::newRow("custom area switch") << "自定义扫描区域" << QStringList{"QCheckBox"} << -1 << true;
    QTest::newRow("tone-curve switch") << "启用色调曲线" << QStringList{"QCheckBox"} << -1 << true;
    QTest::newRow("area corner, active or not") << "扫描区域左侧（mm）" << QStringList{"QSlider", "QDoubleSpinBox"} << -1
                                                << false;
    QTest::newRow("button") << "校准" << QStringList{} << -1 << false;
}

void TestSettingDialogForm::controlsByOptionKind()
{
    QFETCH(QString, title);
    QFETCH(QStringList, classes);
    QFETCH(int, comboType);
    QFETCH(bool, shown);

    const int opt = optionOf(dev, title.toUtf8().constData());
    QVERIFY(opt > 0);
    zt_settingdialog dlg(dev, nullptr, nullptr);
    QStringList made;
    for (QWidget* w : dlg.find_control(opt)) {
        made << w->metaObject()->className();
        // Each control carries its option number in controls_id, which is how a handler knows
        // which option to send, and each control has a tool tip.
        QCOMPARE(w->property("controls_id").toInt(), opt);
        QCOMPARE(w->toolTip().isEmpty(), false);
    }
    QCOMPARE(made, classes);
    if (comboType >= 0)
        QCOMPARE(controlOf<QComboBox>(dlg, opt)->property("combox_value_type").toInt(), comboType);
    QCOMPARE(dlg.is_option_shown(opt), shown);
    // The label goes with its row.
    if (QLabel* label = labelWithText(dlg, title + " : "))
        QCOMPARE(!label->isHidden(), shown || classes.isEmpty());
}

// Each table entry becomes one driver row: "o" is a bool option and "gX" is a group titled X.
// Options before the first group go onto the first group's page, and a table with no group gives
// one untitled page.
void TestSettingDialogForm::pagesFollowGroups_data()
{
    QTest::addColumn<QString>("table");    // o: an option, gX: a group titled X
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QList<int>>("tabOfOption"); // tab of each option row, -1 for groups
    QTest::newRow("groups after options") << "o,o,gX,o,gY,o" << QStringList{"X", "Y"}
                                          << QList<int>{0, 0, -1, 0, -1, 1};
    QTest::newRow("no group") << "o,o" << QStringList{""} << QList<int>{0, 0};
    QTest::newRow("group first") << "gA,o,gB,o,o" << QStringList{"A", "B"} << QList<int>{-1, 0, -1, 1, 1};
}

void TestSettingDialogForm::pagesFollowGroups()
{
    QFETCH(QString, table);
    QFETCH(QStringList, tabs);
    QFETCH(QList<int>, tabOfOption);

    auto drv = std::make_unique<TableDriver>();
    std::vector<QByteArray> titles; // kept alive for the descriptors
    const QStringList rows = table.split(',');
    // The vector is reserved for every row up front so it never reallocates while the driver holds
    // the constData pointers.
    titles.reserve(size_t(rows.size()));
    for (const QString& r : rows) {
        // Options are named "opt" plus their row index, and group titles drop the leading g.
        titles.push_back(r.startsWith('g') ? r.mid(1).toUtf8() : QByteArray("opt") + QByteArray::number(int(titles.size())));
        drv->add("x", titles.back().constData(), r.startsWith('g') ? SANE_TYPE_GROUP : SANE_TYPE_BOOL, 0);
    }
    zt_settingdialog dlg(std::move(drv), nullptr, nullptr);
    QCOMPARE(dlg.page_titles(), tabs);
    for (int k = 0; k < tabOfOption.size(); ++k)
        QCOMPARE(tabOf(dlg, k + 1), tabOfOption[k]);
}

// A fixed range is shown in hundredths: 297 mm is a slider maximum of 29700 and 12.5 is a position
// of 1250, with a spin box of two decimals and a step of 0.01. An integer without a constraint
// gets a range of 1 to 500, and a range's quant of 5 does not become the spin box step.
void TestSettingDialogForm::rangesOfControls()
{
    static const SANE_Range area = {0, SANE_FIX(297.0), 0};
    static const SANE_Range level = {-50, 50, 5};
    auto drv = std::make_unique<TableDriver>();
    const int free = drv->add("n", "free number", SANE_TYPE_INT, 30);
    const int mm = drv->add("mm", "millimetres", SANE_TYPE_FIXED, SANE_FIX(12.5), SANE_CONSTRAINT_RANGE, &area);
    const int lvl = drv->add("l", "level", SANE_TYPE_INT, 10, SANE_CONSTRAINT_RANGE, &level);
    zt_settingdialog dlg(std::move(drv), nullptr, nullptr);

    auto* spin = controlOf<QSpinBox>(dlg, free);
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 500);
    QCOMPARE(spin->value(), 30);

    auto* slider = controlOf<QSlider>(dlg, mm);
    auto* dspin = controlOf<QDoubleSpinBox>(dlg, mm);
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 29700);
    QCOMPARE(slider->value(), 1250);
    QCOMPARE(dspin->minimum(), 0.0);
    QCOMPARE(dspin->maximum(), 297.0);
    QCOMPARE(dspin->singleStep(), 0.01);
    QCOMPARE(dspin->decimals(), 2);
    QCOMPARE(dspin->value(), 12.5);

    QCOMPARE(controlOf<QSlider>(dlg, lvl)->minimum(), -50);
    QCOMPARE(controlOf<QSpinBox>(dlg, lvl)->maximum(), 50);
    QCOMPARE(controlOf<QSpinBox>(dlg, lvl)->singleStep(), 1);
}

void TestSettingDialogForm::buttonOptionsStandBeforeOk()
{
    zt_settingdialog dlg(dev, nullptr, nullptr);
    QPushButton* ok = button(dlg, "btn_ok");
    QVERIFY(ok);
    // The buttons row is Ok's parent. Its layout is read in order, with a spacer written as "|".
    QWidget* row = ok->parentWidget();
    auto* layout = qobject_cast<QHBoxLayout*>(row->layout());
    QStringList order;
    for (int k = 0; k < layout->count(); ++k) {
        if (auto* b = qobject_cast<QPushButton*>(layout->itemAt(k)->widget()))
            order << b->text();
        else if (layout->itemAt(k)->spacerItem())
            order << "|";
    }
    // Each button option is put at the front: the last one first.
    QCOMPARE(order, (QStringList{"恢复默认设置", "校准", "|", ok->text(), button(dlg, "btn_cancel")->text()}));
}

// Each row sets a control and expects the value the driver then holds and the value the dialog
// shows. The contrast range steps by 5, so 7 becomes 5 and 13 becomes 15. A fixed 1.57 is sent as
// int(1.57 * 65536), and the slider shows 157 hundredths. Slider position 5, meaning 0.05, is
// raised to 0.10. The print text holds 63 bytes: "a" and 20 three-byte characters make 61, and a
// 21st would make 64.
void TestSettingDialogForm::handlersSendAndShowTheDriversValue_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariantList>("values"); // set one after the other
    QTest::addColumn<QString>("driver");      // the driver's value afterwards
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<int>("sliderPos"); // -1: no slider

    const QString han = QString::fromUtf8("字");
    QTest::newRow("spin box snapped to the range's step") << "对比度" << "spin" << QVariantList{7} << "5" << "5" << 5;
    QTest::newRow("slider snapped to the range's step") << "对比度" << "slider" << QVariantList{13} << "15" << "15"
                                                        << 15;
    QTest::newRow("spin box without range clamped") << "等待纸张超时（秒）" << "spin" << QVariantList{400} << "300"
                                                    << "300" << -1;
    QTest::newRow("fixed point from the spin box") << "伽玛" << "dspin" << QVariantList{1.57}
                                                   << QString::number(int(1.57 * 65536)) << "1.57" << 157;
    QTest::newRow("fixed point from the slider") << "伽玛" << "slider" << QVariantList{250}
                                                 << QString::number(SANE_FIX(2.5)) << "2.50" << 250;
    QTest::newRow("fixed point clamped") << "伽玛" << "slider" << QVariantList{5} << QString::number(SANE_FIX(0.1))
                                         << "0.10" << 10;
    QTest::newRow("integer list") << "分辨率" << "combo" << QVariantList{"300"} << "300" << "300" << -1;
    QTest::newRow("string list") << "纸张尺寸" << "combo" << QVariantList{"A5"} << "A5" << "A5" << -1;
    QTest::newRow("check box") << "双张检测" << "check" << QVariantList{false} << "0" << "false" << -1;
    QTest::newRow("text cut between characters") << "印字内容" << "edit" << QVariantList{"a" + han.repeated(30)}
                                                 << "a" + han.repeated(20) << "a" + han.repeated(20) << -1;
    QTest::newRow("text cut to size less one") << "印字内容" << "edit" << QVariantList{QString(70, 'a')}
                                               << QString(63, 'a') << QString(63, 'a') << -1;
    QTest::newRow("cleared text") << "印字内容" << "edit" << QVariantList{"abc", ""} << "" << "" << -1;
}

void TestSettingDialogForm::handlersSendAndShowTheDriversValue()
{
    QFETCH(QString, title);
    QFETCH(QString, control);
    QFETCH(QVariantList, values);
    QFETCH(QString, driver);
    QFETCH(QString, shownText);
    QFETCH(int, sliderPos);

    const QByteArray t = title.toUtf8();
    const int opt = optionOf(dev, t.constData());
    zt_settingdialog dlg(dev, nullptr, nullptr);
    for (const QVariant& v : values) {
        // A slider is moved directly so that its own handler runs; other controls go through
        // userSets.
        if (control == "slider")
            controlOf<QSlider>(dlg, opt)->setValue(v.toInt());
        else
            userSets(dlg, opt, v);
    }
    const SANE_Option_Descriptor* d = sane_kvsane_get_option_descriptor(dev, opt);
    // Strings are compared as the driver's text and other types by its word, so a fixed value
    // compares as an integer, such as 163840 for 2.5.
    QCOMPARE(d->type == SANE_TYPE_STRING ? driverText(dev, t.constData())
                                         : QString::number(driverWord(dev, t.constData())),
             driver);
    QCOMPARE(shown(dlg, opt), shownText);
    if (sliderPos >= 0)
        QCOMPARE(controlOf<QSlider>(dlg, opt)->value(), sliderPos);

    // The change is recorded as the option now holds it.
    auto entry = std::find_if(dlg.changes().begin(), dlg.changes().end(),
                              [&](const zt_settingdialog::_changed_opt& c) { return c.opt == opt; });
    QVERIFY(entry != dlg.changes().end());
    // The change list holds the dialog form, so a fixed word is compared as word / 65536 within
    // 1e-4.
    if (d->type == SANE_TYPE_FIXED)
        QVERIFY(qAbs(entry->val.toDouble() - driver.toInt() / 65536.0) < 1e-4);
    else if (d->type == SANE_TYPE_STRING)
        QCOMPARE(entry->val.toString(), driver);
    else
        QCOMPARE(entry->val.toInt(), driver.toInt());
}

// The threshold row shows only in one colour mode and hides again, with its label, in another. The
// custom area switch makes the corners active while they stay hidden. The restore-defaults button
// resets the device, and every row then shows the defaults.
void TestSettingDialogForm::reloadRefreshesValuesAndVisibility()
{
    const int mode = optionOf(dev, "颜色模式");
    const int threshold = optionOf(dev, "黑白阈值");
    const int area = optionOf(dev, "自定义扫描区域");
    const int left = optionOf(dev, "扫描区域左侧（mm）");
    const int brightness = optionOf(dev, "亮度");
    zt_settingdialog dlg(dev, nullptr, nullptr);
    QLabel* areaLabel = labelWithText(dlg, "自定义扫描区域 : ");
    QVERIFY(areaLabel);

    QVERIFY(!dlg.is_option_shown(threshold));
    userSets(dlg, mode, "黑白");
    QVERIFY(dlg.is_option_shown(threshold));
    QVERIFY(!labelWithText(dlg, "黑白阈值 : ")->isHidden());
    userSets(dlg, mode, "256级灰度");
    QVERIFY(!dlg.is_option_shown(threshold));
    QVERIFY(labelWithText(dlg, "黑白阈值 : ")->isHidden());

    // The corners become active with the custom area but stay hidden.
    userSets(dlg, area, true);
    QCOMPARE(driverWord(dev, "自定义扫描区域"), SANE_TRUE);
    QVERIFY(!dlg.is_option_shown(left));
    QVERIFY(dlg.is_option_shown(area));
    QVERIFY(!areaLabel->isHidden());

    // A button that resets the device shows the defaults everywhere.
    userSets(dlg, brightness, 40);
    QCOMPARE(driverWord(dev, "亮度"), 40);
    // The button is found by its text, since a button option has no control in find_control.
    for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
        if (b->text() == "恢复默认设置")
            b->click();
    }
    QCOMPARE(driverWord(dev, "亮度"), 0);
    QCOMPARE(shown(dlg, brightness), QString("0"));
    QCOMPARE(shown(dlg, mode), QString("24位彩色"));
    QCOMPARE(shown(dlg, area), QString("false"));
}

// The driver answers with both INEXACT and RELOAD_OPTIONS. The test expects the stored 50 in both
// controls and only one set call, so updating the controls to 50 sends nothing back to the driver.
void TestSettingDialogForm::inexactAndReloadTogetherRefreshOnce()
{
    auto drv = std::make_unique<TableDriver>();
    TableDriver* raw = drv.get();
    const int opt = drv->add("p", "percent", SANE_TYPE_INT, 10, SANE_CONSTRAINT_RANGE, &kPercent);
    // Stores 50 but leaves 70 in the buffer: a separate write-back would
    // show 70, the full refresh shows what the driver holds.
    raw->on_set = [raw](int o, void* value, SANE_Int* info) {
        const SANE_Word stored = 50, left = 70;
        raw->store(o, &stored);
        std::memcpy(value, &left, 4);
        *info = SANE_INFO_INEXACT | SANE_INFO_RELOAD_OPTIONS;
        return SANE_STATUS_GOOD;
    };
    zt_settingdialog dlg(std::move(drv), nullptr, nullptr);
    controlOf<QSpinBox>(dlg, opt)->setValue(33);
    QCOMPARE(controlOf<QSpinBox>(dlg, opt)->value(), 50);
    QCOMPARE(controlOf<QSlider>(dlg, opt)->value(), 50);
    QCOMPARE(raw->sets.size(), size_t(1));
}

// The driver clamps to 300 in both its store and the caller's buffer without reporting it. The
// dialog must show 300 from the buffer, send only once and record 300 as the change.
void TestSettingDialogForm::spinBoxWithoutRangeTakesTheDriversValueOnce()
{
    auto drv = std::make_unique<TableDriver>();
    TableDriver* raw = drv.get();
    const int opt = drv->add("n", "number", SANE_TYPE_INT, 100);
    // The driver takes at most 300 and says nothing about it.
    raw->on_set = [raw](int o, void* value, SANE_Int*) {
        SANE_Word w;
        std::memcpy(&w, value, 4);
        w = std::min<SANE_Word>(w, 300);
        std::memcpy(value, &w, 4);
        raw->store(o, &w);
        return SANE_STATUS_GOOD;
    };
    zt_settingdialog dlg(std::move(drv), nullptr, nullptr);
    controlOf<QSpinBox>(dlg, opt)->setValue(400);
    QCOMPARE(controlOf<QSpinBox>(dlg, opt)->value(), 300);
    QCOMPARE(raw->sets.size(), size_t(1));
    QCOMPARE(dlg.changes().last().val.toInt(), 300);
}

// dep starts inactive, and the read-only option has SOFT_DETECT but not SOFT_SELECT. Each set
// stores the value, sets or clears dep's INACTIVE bit according to the switch's word, and asks for
// a reload.
void TestSettingDialogForm::inactiveOptionAppearsWithItsLabelAfterReload()
{
    auto drv = std::make_unique<TableDriver>();
    TableDriver* raw = drv.get();
    const int sw = drv->add("s", "switch", SANE_TYPE_BOOL, 0);
    const int dep = drv->add("d", "dependent", SANE_TYPE_INT, 5, SANE_CONSTRAINT_RANGE, &kPercent, 4,
                             SANE_CAP_SOFT_SELECT | SANE_CAP_INACTIVE);
    const int fixedCap = drv->add("f", "read only", SANE_TYPE_BOOL, 1, SANE_CONSTRAINT_NONE, nullptr, 4,
                                  SANE_CAP_SOFT_DETECT);
    raw->on_set = [raw, dep](int o, void* value, SANE_Int* info) {
        raw->store(o, value);
        SANE_Int& cap = raw->rows[size_t(dep)].desc.cap;
        // A non-zero switch word clears INACTIVE and zero sets it, so turning the switch on and
        // off toggles the dependent row.
        cap = raw->rows[size_t(o)].word ? (cap & ~SANE_CAP_INACTIVE) : (cap | SANE_CAP_INACTIVE);
        *info = SANE_INFO_RELOAD_OPTIONS;
        return SANE_STATUS_GOOD;
    };
    zt_settingdialog dlg(std::move(drv), nullptr, nullptr);
    QVERIFY(!dlg.is_option_shown(dep));
    QVERIFY(labelWithText(dlg, "dependent : ")->isHidden());
    // An option the user cannot set is shown but disabled.
    QVERIFY(dlg.is_option_shown(fixedCap));
    QVERIFY(!controlOf<QCheckBox>(dlg, fixedCap)->isEnabled());

    userSets(dlg, sw, true);
    QVERIFY(dlg.is_option_shown(dep));
    QVERIFY(!labelWithText(dlg, "dependent : ")->isHidden());
    QVERIFY(controlOf<QSpinBox>(dlg, dep)->isEnabled());
    userSets(dlg, sw, false);
    QVERIFY(!dlg.is_option_shown(dep));
}

void TestSettingDialogForm::escapeDoesNotClose()
{
    zt_settingdialog dlg(dev, nullptr, nullptr);
    // The dialog is shown and exposed so the key goes to a real window. Escape must leave it open,
    // while close() still closes it.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    dlg.close();
    QVERIFY(!dlg.isVisible());
}

// A driver's option description is shown in the tool tip as the text it
// is, never as markup.
void TestSettingDialogForm::driverDescriptionsShownAsText_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("slider") << "亮度";
    QTest::newRow("button") << "校准";
}

void TestSettingDialogForm::driverDescriptionsShownAsText()
{
    QFETCH(QString, title);
    const int opt = optionOf(dev, title.toUtf8().constData());
    QVERIFY(opt > 0);
    // The driver's descriptor, as a device with such a text would give it.
    auto* d = const_cast<SANE_Option_Descriptor*>(sane_kvsane_get_option_descriptor(dev, opt));
    QVERIFY(d);
    static const char kMarked[] = "<b>Lamp</b> <img src=\"x.png\"> & more";
    const char* const own = d->desc;
    d->desc = kMarked;
    QStringList tips;
    {
        // The dialog is scoped so it is gone before desc is restored. A button option's tip is
        // taken from the push button whose text is the title.
        zt_settingdialog dlg(dev, nullptr, nullptr);
        for (QWidget* w : dlg.find_control(opt))
            tips << w->toolTip();
        for (QPushButton* b : dlg.findChildren<QPushButton*>())
            if (b->text() == title)
                tips << b->toolTip();
    }
    // desc is restored before any check, so a failure that returns early still leaves the shared
    // descriptor as it was for later tests.
    d->desc = own;
    QVERIFY(!tips.isEmpty());
    for (const QString& tip : tips) {
        // Each tip, passed through kvtest::shownText, must give the raw text, markup characters
        // included.
        QCOMPARE(kvtest::shownText(tip), QString::fromUtf8(kMarked));
    }
}

QTEST_MAIN(TestSettingDialogForm)
#include "tst_settingdialog_form.moc"
