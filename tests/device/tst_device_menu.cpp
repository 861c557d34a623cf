/*
 * Exercises the device menu on its own, with no scanner behind it. Each case builds a fresh
 * device_menu, feeds it scheme lists made by model() through update(), and reads the result back:
 * submenu titles, entry texts, tool tips, check marks and the scanOptionsChanged signal. texts()
 * and submenus() turn the menu into plain strings and submenu lists so the comparisons stay short.
 * initTestCase() runs first and moves the home, config and state folders into a temporary folder,
 * so no case reads or writes the user's own. Cases share no menu and no other state.
 */
#include "device_menu.h"
#include "ShownText.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class DeviceMenuTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsWithNoDevice();
    void entriesInSchemeOrderWithToolTips();
    void choosingEntries();
    void oneExclusiveGroupForAllDevices();
    void enableDisableByTitle();
    void rebuildKeepsPlacesAndClearsChecks();
    void setOptionChecked_data();
    void setOptionChecked();

private:
    static _dev_configs model(const char* name, int saved);
    static QStringList texts(const QMenu* menu);
    static QList<QMenu*> submenus(const QMenu* menu);
};

void DeviceMenuTest::initTestCase()
{
    // Static, so the folder outlives initTestCase() and stays in place for every case; it is
    // removed when the program exits.
    static QTemporaryDir home;
    QVERIFY(home.isValid());
    // Set before any menu is built. The config and state folders sit inside the temporary home and
    // need not exist yet.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
}

// A model with the default scheme and `saved` schemes "s1".."sN"; scheme k
// holds k option values.
_dev_configs DeviceMenuTest::model(const char* name, int saved)
{
    _dev_configs cfg;
    cfg.name = name;
    // Example: model("ABC", 2) adds s1 holding opt1=100, and s2 holding opt1=100 and opt2=200. The
    // default scheme is never pushed here, yet the cases read s1 at schemes[1], so cfg.schemes
    // starts with the default already in it.
    for (int k = 1; k <= saved; ++k) {
        _opt_scheme s;
        s.name = "s" + std::to_string(k);
        for (int v = 1; v <= k; ++v)
            s.opts.push_back({"opt" + std::to_string(v), "int", std::to_string(v * 100), ""});
        cfg.schemes.push_back(s);
    }
    return cfg;
}

QStringList DeviceMenuTest::texts(const QMenu* menu)
{
    QStringList out;
    // A submenu shows as its title in brackets, so a device can be told apart from a plain entry
    // such as the "no device" placeholder.
    for (const QAction* a : menu->actions())
        out << (a->menu() ? "[" + a->menu()->title() + "]" : a->text());
    return out;
}

QList<QMenu*> DeviceMenuTest::submenus(const QMenu* menu)
{
    QList<QMenu*> out;
    for (const QAction* a : menu->actions()) {
        if (a->menu())
            out << a->menu();
    }
    return out;
}

void DeviceMenuTest::startsWithNoDevice()
{
    device_menu menu(nullptr);
    // A fresh menu holds a single placeholder entry, and that entry is disabled.
    QCOMPARE(texts(&menu), QStringList("no device"));
    QVERIFY(!menu.actions().first()->isEnabled());
    // A null list and an empty list both leave the placeholder as it was.
    menu.update(nullptr);
    std::vector<_dev_configs> none;
    menu.update(&none);
    QCOMPARE(texts(&menu), QStringList("no device"));

    // The first device replaces the placeholder with its own submenu, even when it has no saved
    // schemes.
    std::vector<_dev_configs> one{model("ABC", 0)};
    menu.update(&one);
    QCOMPARE(texts(&menu), QStringList("[ABC]"));

    // Once a submenu exists, an update without devices only disables it.
    menu.update(nullptr);
    QCOMPARE(texts(&menu), QStringList("[ABC]"));
    // Both the submenu and the action that opens it from the parent menu are disabled.
    QVERIFY(!menu.find_device_menu("ABC")->isEnabled());
    QVERIFY(!menu.find_device_menu("ABC")->menuAction()->isEnabled());
}

void DeviceMenuTest::entriesInSchemeOrderWithToolTips()
{
    device_menu menu(nullptr);
    std::vector<_dev_configs> configs{model("ABC", 2)};
    menu.update(&configs);
    QMenu* sub = menu.find_device_menu("ABC");
    QVERIFY(sub);
    QVERIFY(sub->toolTipsVisible());
    QCOMPARE(texts(sub), (QStringList{QString::fromUtf8(default_scheme_name), "s1", "s2"}));
    const QList<QAction*> entries = sub->actions();
    // The default scheme shows a fixed line; a saved scheme shows one "name: value" line per
    // option, so s2 gives two lines.
    QCOMPARE(kvtest::shownText(entries[0]->toolTip()), QString("default setting"));
    QCOMPARE(kvtest::shownText(entries[2]->toolTip()), QString("opt1: 100\nopt2: 200"));
    for (QAction* a : entries) {
        QVERIFY(a->isCheckable());
        QVERIFY(!a->isChecked());
        // Each entry carries its device name as a property; checkedEntry() in the window tests
        // reads the same property.
        QCOMPARE(a->property("device_name").toString(), QString("ABC"));
    }
    QCOMPARE(menu.find_device_config("ABC", "s2"), entries[2]);
    // Lookup is exact: neither a scheme name in another case nor a unit title with a suffix finds
    // the entry.
    QVERIFY(!menu.find_device_config("ABC", "S2"));
    QVERIFY(!menu.find_device_config("ABC - 1", "s2"));

    // Names and values from the driver and the scheme file are shown as
    // they are, never as markup.
    _dev_configs marked = model("MARK", 1);
    // schemes[1] is s1, because index 0 is the default scheme. Its options are replaced by one
    // value whose name and value hold markup characters.
    marked.schemes[1].opts = {_opt_val()};
    marked.schemes[1].opts[0].name = "<b>mode</b>";
    marked.schemes[1].opts[0].value = "<img src='x'> & more";
    std::vector<_dev_configs> two{marked};
    menu.update(&two);
    const QString tip = menu.find_device_menu("MARK")->actions().at(1)->toolTip();
    QCOMPARE(kvtest::shownText(tip), QString("<b>mode</b>: <img src='x'> & more"));
}

void DeviceMenuTest::choosingEntries()
{
    device_menu menu(nullptr);
    std::vector<_dev_configs> configs{model("ABC", 2)};
    menu.update(&configs);
    // The spy is made after update(), so only the triggers below are counted.
    QSignalSpy spy(&menu, &device_menu::scanOptionsChanged);
    QAction* s1 = menu.find_device_config("ABC", "s1");
    QAction* s2 = menu.find_device_config("ABC", "s2");

    s1->trigger();
    QCOMPARE(spy.count(), 1);
    // The arguments are device, scheme and whether the entry is now checked.
    QCOMPARE(spy.last(), (QList<QVariant>{"ABC", "s1", true}));
    QVERIFY(s1->isChecked());

    s2->trigger();
    QCOMPARE(spy.last(), (QList<QVariant>{"ABC", "s2", true}));
    QVERIFY(s2->isChecked());
    QVERIFY(!s1->isChecked());

    // Choosing the checked entry again unchecks it and reports false.
    s2->trigger();
    // This is the third emission: every trigger reports, including the one that unchecks.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.last(), (QList<QVariant>{"ABC", "s2", false}));
    QVERIFY(!s2->isChecked());
    // ... and choosing it once more checks it again.
    s2->trigger();
    QCOMPARE(spy.last(), (QList<QVariant>{"ABC", "s2", true}));
    QVERIFY(s2->isChecked());
}

void DeviceMenuTest::oneExclusiveGroupForAllDevices()
{
    device_menu menu(nullptr);
    std::vector<_dev_configs> configs{model("A", 1), model("B", 1)};
    menu.update(&configs);
    QAction* a = menu.find_device_config("A", "s1");
    QAction* b = menu.find_device_config("B", QString::fromUtf8(default_scheme_name));
    QVERIFY(a->actionGroup());
    // A single exclusive group spans all devices, so checking an entry in one submenu clears a
    // check in any other submenu.
    QCOMPARE(a->actionGroup(), b->actionGroup());
    QVERIFY(a->actionGroup()->isExclusive());

    // This call comes before the spy exists, so only b's trigger is counted.
    menu.setOptionChecked("A", "s1", true);
    QVERIFY(a->isChecked());
    QSignalSpy spy(&menu, &device_menu::scanOptionsChanged);
    b->trigger();
    QVERIFY(b->isChecked());
    QVERIFY(!a->isChecked());
    QCOMPARE(spy.last(), (QList<QVariant>{"B", QString::fromUtf8(default_scheme_name), true}));
}

void DeviceMenuTest::enableDisableByTitle()
{
    device_menu menu(nullptr);
    std::vector<_dev_configs> configs{model("A", 0), model("B", 0), model("C", 0)};
    menu.update(&configs);
    // Matching is by exact title: "B - 1" and lowercase "a" match nothing, so only B goes offline.
    menu.disconnectedDevice("B");
    menu.disconnectedDevice("B - 1"); // titles are configuration names
    menu.disconnectedDevice("a");
    QList<QString> online;
    menu.get_online_devices(online);
    QCOMPARE(online, (QList<QString>{"A", "C"}));
    QVERIFY(!menu.find_device_menu("B")->menuAction()->isEnabled());
    menu.connectedDevice("B");
    // An unknown title is ignored and enables nothing.
    menu.connectedDevice("nothing");
    online.clear();
    menu.get_online_devices(online);
    QCOMPARE(online, (QList<QString>{"A", "B", "C"}));
}

void DeviceMenuTest::rebuildKeepsPlacesAndClearsChecks()
{
    device_menu menu(nullptr);
    std::vector<_dev_configs> first{model("A", 1), model("B", 1)};
    menu.update(&first);
    QMenu* subA = menu.find_device_menu("A");
    QAction* oldA = menu.find_device_config("A", "s1");
    QAction* keptB = menu.find_device_config("B", "s1");
    oldA->trigger();
    QVERIFY(oldA->isChecked());

    // Only A comes back, with a new scheme: B stays in place, disabled, with
    // its entries; A is rebuilt in its old place with nothing checked.
    std::vector<_dev_configs> second{model("C", 0), model("A", 2)};
    // C is new, A comes back with one more scheme, and B is missing from the list.
    menu.update(&second);
    // The order stays A, B, C whatever the order of the new list: known devices keep their places
    // and new ones go after them.
    QCOMPARE(texts(&menu), (QStringList{"[A]", "[B]", "[C]"}));
    // The same QMenu object is reused for A; only its entries are rebuilt.
    QCOMPARE(menu.find_device_menu("A"), subA);
    QCOMPARE(texts(subA), (QStringList{QString::fromUtf8(default_scheme_name), "s1", "s2"}));
    QVERIFY(menu.find_device_menu("A")->isEnabled());
    QVERIFY(!menu.find_device_menu("B")->isEnabled());
    // B's entry is the same object as before, because B was not in the update.
    QCOMPARE(menu.find_device_config("B", "s1"), keptB);
    for (QAction* a : subA->actions())
        QVERIFY(!a->isChecked());
    // No duplicate submenu appears for A.
    QCOMPARE(submenus(&menu).size(), 3);

    // The entry that replaced the checked one is a new choice.
    QSignalSpy spy(&menu, &device_menu::scanOptionsChanged);
    menu.find_device_config("A", "s1")->trigger();
    // The trigger reports true: the new entry is unchecked, so it is taken as a fresh choice
    // rather than as unchecking.
    QCOMPARE(spy.last(), (QList<QVariant>{"A", "s1", true}));
}

void DeviceMenuTest::setOptionChecked_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("checkedAfter");  // "device/scheme" shown checked, or ""
    QTest::addColumn<bool>("againReportsFalse"); // choosing A/s1 next reports false
    QTest::newRow("check another") << "B" << "s1" << true << "B/s1" << false;
    QTest::newRow("uncheck the checked") << "A" << "s1" << false << "" << false;
    // Unchecking an entry that is not checked changes nothing, so A/s1 stays the counted choice
    // and triggering it next reports false.
    QTest::newRow("uncheck another: nothing") << "B" << "s1" << false << "A/s1" << true;
    // The mark on A/s1 stays, but A/s1 stops being the counted choice, so triggering it next
    // reports true instead of unchecking.
    QTest::newRow("unknown, checked: marks stay, no entry counted")
        << "Z" << "s1" << true << "A/s1" << false;
    // An unknown scheme changes nothing: A/s1 stays checked and counted.
    QTest::newRow("unknown scheme, unchecked: nothing") << "A" << "zz" << false << "A/s1" << true;
}

void DeviceMenuTest::setOptionChecked()
{
    QFETCH(QString, device);
    QFETCH(QString, scheme);
    QFETCH(bool, checked);
    QFETCH(QString, checkedAfter);
    QFETCH(bool, againReportsFalse);

    device_menu menu(nullptr);
    std::vector<_dev_configs> configs{model("A", 1), model("B", 1)};
    menu.update(&configs);
    menu.setOptionChecked("A", "s1", true);
    QVERIFY(menu.find_device_config("A", "s1")->isChecked());

    menu.setOptionChecked(device, scheme, checked);
    QStringList shown;
    // Collects every checked entry across all submenus as "title/text", so a stray second check
    // would also show up.
    for (QMenu* sub : submenus(&menu)) {
        for (QAction* a : sub->actions()) {
            if (a->isChecked())
                shown << sub->title() + "/" + a->text();
        }
    }
    QCOMPARE(shown, checkedAfter.isEmpty() ? QStringList() : QStringList(checkedAfter));

    QSignalSpy spy(&menu, &device_menu::scanOptionsChanged);
    menu.find_device_config("A", "s1")->trigger();
    // The third argument is false only when the trigger was taken as unchecking the counted
    // choice.
    QCOMPARE(spy.last().at(2).toBool(), !againReportsFalse);
}

QTEST_MAIN(DeviceMenuTest)
#include "tst_device_menu.moc"
