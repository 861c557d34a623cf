// The hold on the open scanner: opening, closing and the online flag, the
// size-query requests, and applying a scheme, against the virtual scanner.
#include "DriverOptions.h"
#include "ToneCurveBlocks.h"
#include "config.h"
#include "sane_dev.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {

// Counts arrival events. initTestCase polls it while the driver callback adds to it, hence atomic.
std::atomic<int> g_arrivals{0};

// Event callback handed to sane_kvsane_init_ex. It counts only device arrivals and always returns
// 0.
int countArrivals(SANE_Handle, int event, void*, unsigned int*, void*)
{
    if (event == SCAN_EVENT_DEVICE_ARRIVED)
        ++g_arrivals;
    return 0;
}

// These names match the two [device] sections written into the script in initTestCase. The second
// section refuses the option titled 亮度.
const char kUnitA[] = "Kivora KV-S1 - A";
const char kPicky[] = "Kivora KV-S2";

} // namespace

class TestSaneDev : public QObject
{
    Q_OBJECT

private:
    // Holds HOME, the config and state folders, and the device script for the whole run. It is
    // removed when the test object goes away.
    QTemporaryDir m_sandbox;

    // Lines the driver wrote to the device log of `dev` since `from`.
    static QStringList deviceLogSince(const sane_dev& dev, qint64 from)
    {
        QString path;
        if (dev.log_path(0, path) != SANE_STATUS_GOOD)
            return {};
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // "<date> <time> <text>": only the text matters here.
            lines << line.section(' ', 2);
        }
        return lines;
    }
    // The current log length, taken before an action so that deviceLogSince returns only that
    // action's lines. If log_path fails, the path is empty and the size is 0.
    static qint64 deviceLogSize(const sane_dev& dev)
    {
        QString path;
        dev.log_path(0, path);
        return QFileInfo(path).size();
    }
    // qFatal stops the whole run, because a missing or unreadable option would make every later
    // comparison meaningless.
    static SANE_Word word(const sane_dev& dev, const char* title)
    {
        const int option = kvtest::driverOption(dev.handle(), title);
        if (option < 0)
            qFatal("no option %s", title);
        SANE_Word w = 0;
        if (!dev.get_word(option, w))
            qFatal("cannot read %s", title);
        return w;
    }
    // The buffer is one byte longer than the option size and zero-filled, so the text is
    // terminated even when the driver fills every byte. An unknown title gives an empty string.
    static QString text(const sane_dev& dev, const char* title)
    {
        const int option = kvtest::driverOption(dev.handle(), title);
        if (option < 0)
            return QString();
        const SANE_Option_Descriptor* d = sane_kvsane_get_option_descriptor(dev.handle(), option);
        QByteArray buffer(d->size + 1, '\0');
        sane_kvsane_control_option(dev.handle(), option, SANE_ACTION_GET_VALUE, buffer.data(), nullptr);
        return QString::fromUtf8(buffer.constData());
    }
    // Tone-curve files are read from the configuration folder only.
    static QString configFolder()
    {
        // Zero-filled so that, if nothing is written, the result is an empty string.
        char buf[4096] = {0};
        ZtBase_GetConfigPath(buf, sizeof buf);
        return QString::fromUtf8(buf);
    }
    // Overwrites any earlier file of the same name. By default it writes to the configuration
    // folder, the only place the driver reads curves from.
    QString toneCurveFile(const char* name, const QByteArray& bytes, const QString& folder = configFolder())
    {
        const QString path = QDir(folder).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }

private slots:
    // The environment is redirected before the driver starts, so its configuration and logs land
    // in the sandbox.
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        for (const char* dir : {"home", "config", "state"})
            QDir().mkpath(m_sandbox.filePath(dir));
        qputenv("HOME", m_sandbox.filePath("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_sandbox.filePath("config").toUtf8());
        qputenv("XDG_STATE_HOME", m_sandbox.filePath("state").toUtf8());
        const QString script = m_sandbox.filePath("two.script");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Two virtual devices. The second has no firmware line and refuses the option titled 亮度,
        // which the refused-value row of applyScheme relies on.
        f.write(QStringLiteral("[device]\nname = %1\nserial = SNA-0001\nfirmware = 2.0.1\narrive = 0\n"
                               "[device]\nname = %2\nserial = SNB-0002\narrive = 0\nrefuse-option = 亮度\n")
                    .arg(kUnitA, kPicky)
                    .toUtf8());
        f.close();
        qputenv("KVSANE_SCRIPT", script.toUtf8());
        SANE_Int version = 0;
        // Arrivals are reported through the callback after init returns, so the wait retries for
        // up to 10 s until both devices are counted.
        QCOMPARE(sane_kvsane_init_ex(&version, &countArrivals, nullptr), SANE_STATUS_GOOD);
        QTRY_COMPARE_WITH_TIMEOUT(g_arrivals.load(), 2, 10000);
    }

    // Shuts the driver down once, after every slot has run.
    void cleanupTestCase() { sane_kvsane_exit(); }

    // closed -> open -> offline (handle kept) -> reopen by name without a
    // driver call -> another name closes the first -> a failed open leaves
    // it closed -> close.
    void stateMachine()
    {
        sane_dev dev;
        QVERIFY(!dev.handle());
        QVERIFY(!dev.is_online());
        QVERIFY(dev.name().empty() && dev.current_configuration_name().empty());
        // The empty name is no device, even while nothing is held.
        QVERIFY(!dev.open(""));
        QVERIFY(!dev.handle());

        QVERIFY(dev.open(kUnitA));
        const SANE_Handle first = dev.handle();
        QVERIFY(first);
        QVERIFY(dev.is_online());
        QCOMPARE(QString::fromStdString(dev.name()), QString::fromUtf8(kUnitA));
        // A freshly opened device reports the default scheme as its configuration.
        QCOMPARE(dev.current_configuration_name(), std::string(default_scheme_name));

        dev.set_online(false);
        QVERIFY(!dev.is_online());
        QCOMPARE(dev.handle(), first);
        // Reopening the held name returns true with the same handle and makes no driver call, so
        // the offline flag stays as it was set.
        QVERIFY(dev.open(kUnitA));
        QCOMPARE(dev.handle(), first);
        QVERIFY(!dev.is_online()); // no reopen: the flag is the arrival's business

        // Opening another name closes the first. The old handle is now answered with
        // SANE_STATUS_INVAL.
        QVERIFY(dev.open(kPicky));
        QVERIFY(dev.handle() && dev.handle() != first);
        SANE_Word count = 0;
        QCOMPARE(sane_kvsane_control_option(first, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_INVAL);

        const SANE_Handle second = dev.handle();
        // A failed open of an unknown name still closes the held device and clears the handle, the
        // flag and the name.
        QVERIFY(!dev.open("Kivora KV-S9"));
        QVERIFY(!dev.handle() && !dev.is_online() && dev.name().empty());
        QCOMPARE(sane_kvsane_control_option(second, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_INVAL);

        QVERIFY(dev.open(kUnitA));
        dev.close();
        // close clears the configuration name as well as the handle, the flag and the device name.
        QVERIFY(!dev.handle() && !dev.is_online() && dev.name().empty() && dev.current_configuration_name().empty());
    }

    // Nothing is asked of the driver without a device: every request answers
    // as unanswered.
    void requestsWithoutDevice()
    {
        sane_dev dev;
        _opt_scheme scheme{"s", {}};
        QVERIFY(!dev.apply_setting(&scheme));
        QVERIFY(!dev.apply_setting(nullptr));
        QVERIFY(dev.current_configuration_name().empty());
        // Each request answers without reaching the driver: empty text, an empty block,
        // SANE_STATUS_INVAL, a cleared path, and an untouched word.
        QVERIFY(dev.query_text(SCAN_IO_GET_SERIAL).isEmpty());
        QVERIFY(dev.query_block(SCAN_IO_GET_ABOUT, 128).empty());
        QCOMPARE(dev.io_simple(SCAN_IO_CLEAR_ROLLER_COUNT), SANE_STATUS_INVAL);
        QString path = "stale";
        QCOMPARE(dev.log_path(1, path), SANE_STATUS_INVAL);
        QVERIFY(path.isEmpty());
        SANE_Word w = 7;
        QVERIFY(!dev.get_word(0, w));
        QCOMPARE(w, 7);
    }

    void sizeQueries()
    {
        sane_dev dev;
        QVERIFY(dev.open(kUnitA));
        // Serial and firmware come from the script lines for the first device.
        QCOMPARE(dev.query_text(SCAN_IO_GET_SERIAL), QStringLiteral("SNA-0001"));
        QCOMPARE(dev.query_text(SCAN_IO_GET_FIRMWARE), QStringLiteral("2.0.1"));
        // The About record: announced size plus the extra zero bytes.
        const std::vector<char> about = dev.query_block(SCAN_IO_GET_ABOUT, 128);
        QVERIFY(about.size() > 128 + 36);
        QVERIFY(std::all_of(about.end() - 128, about.end(), [](char c) { return c == 0; }));
        const ScanAboutRecord* record = reinterpret_cast<const ScanAboutRecord*>(about.data());
        QCOMPARE(QString::fromUtf8(record->version), QStringLiteral("2.0.1"));
        QString driverLog;
        // Index 1 names the driver log, and index 0 the device log used by deviceLogSince.
        QCOMPARE(dev.log_path(1, driverLog), SANE_STATUS_GOOD);
        QVERIFY(driverLog.endsWith("kvsane_driver.log"));
    }

    void applyScheme_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("values"); // "title=value"
        QTest::addColumn<bool>("applied");
        // After the application: "title=word" or "title=\"text\"".
        QTest::addColumn<QStringList>("expect");

        // Fixed-point options hold SANE_Fixed, so gamma 2.5 reads back as 2.5 × 65536 = 163840.
        // false reads as 0, and string options read back as text.
        QTest::newRow("accepted") << kUnitA
                                  << QStringList{"分辨率=300", "颜色模式=256级灰度", "伽玛=2.5", "双张检测=false",
                                                 "印字内容=第一批"}
                                  << true
                                  << QStringList{"分辨率=300", "伽玛=163840", "双张检测=0", "颜色模式=\"256级灰度\"",
                                                 "印字内容=\"第一批\""};
        // An empty scheme still applies, and every option stays at its default, with 分辨率 at 200.
        QTest::newRow("no values") << kUnitA << QStringList{} << true << QStringList{"分辨率=200"};
        QTest::newRow("refused value restores the defaults")
            << kPicky << QStringList{"分辨率=300", "亮度=10"} << false << QStringList{"分辨率=200", "亮度=0"};
        QTest::newRow("unknown title") << kUnitA << QStringList{"分辨率=300", "不存在的选项=1"} << false
                                       << QStringList{"分辨率=200"};
        // Title matching is exact, so MM against mm is an unknown title and the scheme fails.
        QTest::newRow("title differs in case") << kUnitA << QStringList{"扫描区域左侧（MM）=5"} << false
                                               << QStringList{"扫描区域左侧（mm）=0"};
        // Only the literal "true" switches on: "True" reads back as 0, yet the scheme still
        // applies.
        QTest::newRow("only exact true is true") << kUnitA << QStringList{"双张检测=True"} << true
                                                 << QStringList{"双张检测=0"};
        QTest::newRow("fixed point truncated toward zero")
            << kUnitA << QStringList{"自定义扫描区域=true", "扫描区域左侧（mm）=10.00001", "扫描区域上侧（mm）=0.00001"}
            << true << QStringList{"扫描区域左侧（mm）=655360", "扫描区域上侧（mm）=0"};
        QTest::newRow("fixed point from an older comma file")
            << kUnitA << QStringList{"伽玛=1,5"} << true << QStringList{"伽玛=98304"};
    }

    void applyScheme()
    {
        QFETCH(QString, device);
        QFETCH(QStringList, values);
        QFETCH(bool, applied);
        QFETCH(QStringList, expect);

        sane_dev dev;
        QVERIFY(dev.open(device.toStdString()));
        _opt_scheme scheme{"办公文档", {}};
        for (const QString& v : values)
            scheme.opts.push_back(_opt_val{v.section('=', 0, 0).toStdString(), "", v.section('=', 1).toStdString(), ""});

        QCOMPARE(dev.apply_setting(&scheme), applied);
        // On failure, the current configuration name falls back to the default scheme.
        QCOMPARE(QString::fromStdString(dev.current_configuration_name()),
                 applied ? QStringLiteral("办公文档") : QString::fromUtf8(default_scheme_name));
        for (const QString& e : expect) {
            const QByteArray title = e.section('=', 0, 0).toUtf8();
            const QString want = e.section('=', 1);
            // A quoted expectation is a string option read through text(). Any other is compared
            // as a word.
            if (want.startsWith('"'))
                QCOMPARE(text(dev, title.constData()), want.mid(1, want.size() - 2));
            else
                QCOMPARE(word(dev, title.constData()), want.toInt());
        }
        // The null scheme is the defaults, and always applies.
        QVERIFY(dev.apply_setting(nullptr));
        QCOMPARE(dev.current_configuration_name(), std::string(default_scheme_name));
        QCOMPARE(word(dev, "分辨率"), 200);
    }

    // The tone curve goes to the driver after its switch was set, from the
    // file the value names; a file that cannot be used is not sent, its
    // switch is set off (never on without its curve), the file is named for
    // the window to tell, and the scheme still applies.
    void toneCurve_data()
    {
        // A null array means no file is written, and the value then names none.gma, which is
        // absent.
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("sent");
        const QByteArray curve = kvtest::bytesOf(kvtest::colourCurve());
        QByteArray five = curve;
        // Byte 4 is raised to 5, which makes this copy the row with a point count above four.
        five[4] = 5;
        QTest::newRow("valid file") << curve << "true" << true;
        QTest::newRow("reset block") << kvtest::bytesOf(kvtest::resetCurve()) << "true" << true;
        QTest::newRow("switch off") << curve << "false" << false;
        // Only the first 807 bytes are kept, giving a short file.
        QTest::newRow("short file") << curve.left(807) << "true" << false;
        QTest::newRow("point count above four") << five << "true" << false;
        QTest::newRow("missing file") << QByteArray() << "true" << false;
        // The same valid bytes, written to the sandbox root, outside the folder the driver reads
        // from.
        QTest::newRow("valid file outside the configuration folder") << curve << "outside" << false;
        for (const kvtest::ImpossibleCurve& impossible : kvtest::impossibleCurves())
            QTest::newRow(impossible.kind) << impossible.bytes << "true" << false;
    }

    void toneCurve()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, value);
        QFETCH(bool, sent);

        // "outside" is only a row marker; the scheme itself asks for the curve with "true".
        const bool outside = value == "outside";
        if (outside)
            value = "true";
        const QString path = file.isNull() ? QDir(configFolder()).filePath("none.gma")
                                           : toneCurveFile("curve.gma", file,
                                                           outside ? m_sandbox.path() : configFolder());
        sane_dev dev;
        QVERIFY(dev.open(kUnitA));
        // Taken after open, so the log lines read below come from apply_setting alone.
        const qint64 from = deviceLogSize(dev);
        _opt_scheme scheme{"曲线", {{"分辨率", "", "300", ""},
                                    {tone_curve_option_title, "", value.toStdString(), path.toStdString()}}};
        QVERIFY(dev.apply_setting(&scheme));

        const QStringList log = deviceLogSince(dev, from);
        // The switch line must always appear. The curve line appears only when sent, and then
        // after the switch.
        const int switchAt = log.indexOf(QRegularExpression("^set 启用色调曲线 = .*"));
        const int curveAt = log.indexOf("custom tone curve received");
        QVERIFY2(switchAt >= 0, qPrintable(log.join('\n')));
        QCOMPARE(curveAt >= 0, sent);
        if (sent)
            QVERIFY(curveAt > switchAt);
        // The switch reads on only when the curve was actually sent.
        QCOMPARE(word(dev, tone_curve_option_title), SANE_Word(sent ? SANE_TRUE : SANE_FALSE));
        // Asking for a curve that could not be sent leaves its path for the window to show.
        // Applying the defaults clears it.
        const bool unused = value == "true" && !sent;
        QCOMPARE(QString::fromStdString(dev.unused_tone_curve()), unused ? path : QString());
        QVERIFY(dev.apply_setting(nullptr));
        QCOMPARE(dev.unused_tone_curve(), std::string());
    }

    // The curve is sent even when the switch itself is refused, and the
    // scheme then fails.
    void toneCurveAfterRefusedSwitch()
    {
        // Written to the configuration folder, so the file itself is usable.
        const QString path = toneCurveFile("refused.gma", kvtest::bytesOf(kvtest::colourCurve()));
        sane_dev dev;
        QVERIFY(dev.open(kUnitA));
        const qint64 from = deviceLogSize(dev);
        _opt_val curve{tone_curve_option_title, "", "true", path.toStdString()};
        const int option = kvtest::driverOption(dev.handle(), tone_curve_option_title);
        // Greater than 0, because option 0 in SANE is the option count.
        QVERIFY(option > 0);
        // A descriptor the driver would refuse: a type no value is built for.
        SANE_Option_Descriptor odd = *sane_kvsane_get_option_descriptor(dev.handle(), option);
        // A copy of the real descriptor with its type changed to button, so no value can be built
        // for it.
        odd.type = SANE_TYPE_BUTTON;
        // The curve is still received, per the log, and apply reports 1. The same descriptor with
        // a title other than the tone curve gives 0.
        QCOMPARE(dev.apply(&odd, option, {curve}), 1);
        QVERIFY(deviceLogSince(dev, from).contains("custom tone curve received"));
        QCOMPARE(dev.apply(&odd, option, {_opt_val{"其他", "", "1", ""}}), 0);
    }
};

// Runs the slots under a core application without widgets, which gives the QTRY wait in
// initTestCase an event loop.
QTEST_GUILESS_MAIN(TestSaneDev)
#include "tst_sane_dev.moc"
