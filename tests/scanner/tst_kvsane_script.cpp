// The script file of the virtual scanner: keys, values and what is refused.
#include "KvSaneScript.h"

#include <QtTest>

using namespace kvsane;

// Data-driven tests of parseScript: everyKey parses one script that sets every key, and problems
// feeds one faulty line per row and checks the single problem it reports.
class TestKvSaneScript : public QObject {
    Q_OBJECT
private slots:
    void everyKey();
    void problems_data();
    void problems();
};

// Beyond the keys themselves, the script checks that lines starting with # and ; are skipped,
// padding around keys and values is trimmed, hex numbers are read, and no/off/true count as
// booleans.
void TestKvSaneScript::everyKey() {
    // The name keeps its inner spaces and " - ", while "  serial = SN1 " loses its padding and
    // becomes "SN1".
    const Script s = parseScript(
        "# a full device\n"
        "[device]\n"
        "name = KV-S1 - A\n  serial = SN1 \nfirmware = 9.9\nvendor = V\nmodel = M\n"
        "arrive = 0, 5000\nleave = 0x10\nopenable = no\narrive-opened = 1, 0\nfeeder = 3, 0\nppm = 12.5\n"
        "sheet-files = /a.png, /b.tif\nsheet-size = A5\nsheet-status = 2:2, 4:3\njam-ends-scan = off\n"
        "asleep = true\nwake-ms = 250\nsleep-after-ms = 1000\nrefuse-start = 8\nrefuse-start-count = 2\n"
        "refuse-option = 分辨率, brightness\nio-status = 0x0C0DE115:9\nroller = 77\n"
        "; second device with defaults\n[device]\nname = B\n");
    // On failure the message shows the first problem, so an unexpected refusal names its line.
    QVERIFY2(s.problems.empty(), s.problems.empty() ? "" : s.problems.front().c_str());
    QCOMPARE(int(s.devices.size()), 2);
    const DeviceScript& d = s.devices[0];
    QCOMPARE(QString::fromStdString(d.name), QString("KV-S1 - A"));
    QCOMPARE(QString::fromStdString(d.serial), QString("SN1"));
    QCOMPARE(d.arrive, (std::vector<long>{0, 5000}));
    // leave = 0x10 is read as hex and held as 16.
    QCOMPARE(d.leave, (std::vector<long>{16}));
    // feederGiven is set only because a feeder key appeared; openable and jam-ends-scan are turned
    // off by "no" and "off".
    QVERIFY(!d.openable && !d.jamEndsScan && d.asleep && d.feederGiven);
    QCOMPARE(d.arriveOpened, (std::vector<long>{1, 0}));
    QCOMPARE(d.feeder, (std::vector<int>{3, 0}));
    QCOMPARE(d.ppm, 12.5);
    QCOMPARE(int(d.sheetFiles.size()), 2);
    // "4:3" in sheet-status maps sheet 4 to status 3.
    QCOMPARE(d.sheetStatus.at(4), 3);
    QCOMPARE(d.wakeMs, 250L);
    QCOMPARE(d.sleepAfterMs, 1000L);
    QCOMPARE(d.refuseStart, 8);
    QCOMPARE(d.refuseStartCount, 2);
    QVERIFY(d.refuseOptions.count("分辨率") && d.refuseOptions.count("brightness"));
    // The io-status code before the colon is a hex 32-bit key; the status after it is 9.
    QCOMPARE(d.ioStatus.at(0x0C0DE115u), 9);
    QCOMPARE(d.roller, 77ul);
    // Defaults: arrives soon, five sheets, a serial made from its position.
    const DeviceScript& b = s.devices[1];
    QCOMPARE(b.arrive, (std::vector<long>{100}));
    QCOMPARE(b.feeder, (std::vector<int>{5}));
    // The second [device] has no serial, so it gets "KV" followed by its position 2, zero-padded
    // to ten digits.
    QCOMPARE(QString::fromStdString(b.serial), QString("KV0000000002"));
    QVERIFY(b.openable && !b.asleep && b.sheetFiles.empty());
}

// Each row holds a script with exactly one bad line, text that the single reported problem must
// contain, and how many devices survive.
void TestKvSaneScript::problems_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("devices");
    QTest::newRow("unknown key") << QByteArray("[device]\nname = A\ncolour = red\n") << "unknown key 'colour'" << 1;
    QTest::newRow("bad number") << QByteArray("[device]\nname = A\nfeeder = five\n") << "bad value for 'feeder'" << 1;
    QTest::newRow("negative time") << QByteArray("[device]\nname = A\narrive = -5\n") << "bad value for 'arrive'" << 1;
    // Sheet 1 is valid, but 16 is refused as a status.
    QTest::newRow("status out of range") << QByteArray("[device]\nname = A\nsheet-status = 1:16\n")
                                         << "bad value for 'sheet-status'" << 1;
    // Numbers past what a key can hold are refused, never cut or wrapped.
    const struct {
        const char* row;
        const char* line;
        const char* key;
    } outOfRange[] = {
        {"feeder past int", "feeder = 2147483648", "feeder"},
        {"arrival past a week", "arrive = 9223372036854775807", "arrive"},
        {"leave past long", "leave = 99999999999999999999", "leave"},
        {"opened neither 0 nor 1", "arrive-opened = 4294967297", "arrive-opened"},
        {"wake time past a week", "wake-ms = 604800001", "wake-ms"},
        {"sleep time past a week", "sleep-after-ms = 0x7fffffffffffffff", "sleep-after-ms"},
        {"sheet number past int", "sheet-status = 2147483649:2", "sheet-status"},
        {"start status past int", "refuse-start = 4294967304", "refuse-start"},
        {"refusal count past int", "refuse-start-count = 2147483648", "refuse-start-count"},
        {"io code past 32 bits", "io-status = 0x100000000:1", "io-status"},
        {"io status past int", "io-status = 1:2147483648", "io-status"},
        {"rate too slow for the clock", "ppm = 1e-300", "ppm"},
        {"rate past a double", "ppm = 1e999", "ppm"},
    };
    // Each out-of-range line is placed after "name = A", so the device still parses and that line
    // is the only problem.
    for (const auto& r : outOfRange)
        QTest::newRow(r.row) << (QByteArray("[device]\nname = A\n") + r.line + "\n")
                             << QString("bad value for '%1'").arg(r.key) << 1;
    QTest::newRow("bad boolean") << QByteArray("[device]\nname = A\nasleep = maybe\n") << "bad value for 'asleep'" << 1;
    // A key with no [device] before it is refused, and no device is made.
    QTest::newRow("key before a section") << QByteArray("name = A\n") << "outside a [device] section" << 0;
    QTest::newRow("no equals sign") << QByteArray("[device]\nname = A\nfeeder\n") << "not a key = value line" << 1;
    // A device without a name is dropped entirely, so zero devices remain.
    QTest::newRow("device without name") << QByteArray("[device]\nserial = X\n") << "without a name" << 0;
    // Only the first device named A is kept; the second is refused.
    QTest::newRow("same name twice") << QByteArray("[device]\nname = A\n[device]\nname = A\n") << "second device" << 1;
}

void TestKvSaneScript::problems() {
    QFETCH(QByteArray, script);
    QFETCH(QString, problem);
    QFETCH(int, devices);
    const Script s = parseScript(script.toStdString());
    QCOMPARE(int(s.problems.size()), 1);
    QVERIFY2(QString::fromStdString(s.problems.front()).contains(problem), s.problems.front().c_str());
    QCOMPARE(int(s.devices.size()), devices);
    // A refused line leaves the device as it was without it.
    if (devices == 1) {
        // A device parsed from "name = A" alone gives the defaults, so comparing against it shows
        // the refused line changed no field.
        const DeviceScript plain = parseScript("[device]\nname = A\n").devices.front();
        const DeviceScript& d = s.devices.front();
        QCOMPARE(d.feeder, plain.feeder);
        QCOMPARE(d.arrive, plain.arrive);
        QCOMPARE(d.leave, plain.leave);
        QCOMPARE(d.wakeMs, plain.wakeMs);
        QCOMPARE(d.sleepAfterMs, plain.sleepAfterMs);
        QCOMPARE(d.refuseStart, plain.refuseStart);
        QCOMPARE(d.refuseStartCount, plain.refuseStartCount);
        QCOMPARE(d.ppm, plain.ppm);
        // A refused map or list line must add no entries at all, not even partial ones.
        QVERIFY(d.sheetStatus.empty() && d.ioStatus.empty() && d.arriveOpened.empty());
    }
}

// No GUI is needed; the parser works on strings only.
QTEST_GUILESS_MAIN(TestKvSaneScript)
#include "tst_kvsane_script.moc"
