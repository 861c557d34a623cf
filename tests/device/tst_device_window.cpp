// The main window's side of the scanner: the event callback, devices
// arriving and leaving, schemes chosen in the Device menu, and the device
// information commands, against the virtual scanner driven by scripts.
#include "DriverOptions.h"
#include "ToneCurveBlocks.h"
#include "MainWindow.h"
#include "Widget_StatusBar.h"
#include "ZtDesktop.h"
#include "ZtPrompt.h"
#include "config.h"
#include "device_menu.h"
#include "dialog_log.h"
#include "ui_mainwindow.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <cstring>
#include <functional>
#include <list>
#include <memory>

namespace {

// kUnitA and kUnitB are two units of the model kModel, and the window files both under the one
// configuration named kModel. kOther has no suffix and is a configuration of its own.
const char kUnitA[] = "Kivora KV-S1 - A";
const char kUnitB[] = "Kivora KV-S1 - B";
const char kModel[] = "Kivora KV-S1";
const char kOther[] = "Kivora KV-S2";

} // namespace

class TestDeviceWindow : public QObject
{
    Q_OBJECT

private:
    // Holds the home, state and tmp folders, the scanner script, and one config/state folder pair
    // per case.
    QTemporaryDir m_sandbox;
    QStringList m_prompts;           // "title|text" of every box shown
    QList<QUrl> m_opened;            // addresses handed to the desktop
    QByteArray m_path;               // PATH as the tests found it
    std::function<void(QMessageBox*)> m_onDialog; // runs while a box is "open"
    // The button every prompt is answered with; init() resets it to No.
    QMessageBox::StandardButton m_answer = QMessageBox::No;
    // Numbers the per-case folders, so no case sees another case's schemes or logs.
    int m_case = 0;

    void useScript(const QString& text)
    {
        const QString path = m_sandbox.filePath("scanner.script");
        QFile f(path);
        // A failed QVERIFY here only returns from this helper; the case goes on, but it is already
        // marked failed.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        // Must be set before a MainWindow is constructed, as every case does. An empty text gives
        // a script with no device.
        qputenv("KVSANE_SCRIPT", path.toUtf8());
    }

    // Scan-log rows without their time stamps.
    static QStringList rows(MainWindow& w)
    {
        QStringList out;
        auto* list = w.m_dlgLog->findChild<QListWidget*>();
        // Without a list widget the loop does not run, and the result is empty.
        for (int i = 0; list && i < list->count(); ++i)
            out << list->item(i)->text().section(QStringLiteral("  "), 1);
        return out;
    }
    static QString deviceStatus(MainWindow& w)
    {
        // Looks the label up by object name; a missing label would crash the case rather than fail
        // it.
        return w.m_statusBar->findChild<QLabel*>("lbl_devSts")->text();
    }
    static device_menu* menu(MainWindow& w) { return w.ui->menu_device; }
    void recordOpened()
    {
        // Each URL the program hands to the desktop is appended to m_opened and reported as
        // opened; nothing is launched.
        ZtDesktop::setOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
    }
    // The desktop's own opener instead of the recording one: a script
    // `xdg-open` running `body`, alone on PATH (no opener at all when `body`
    // is empty). cleanup() puts PATH and the recording opener back.
    static bool useDesktopOpener(const QTemporaryDir& bin, const QString& body)
    {
        if (!body.isEmpty()) {
            QFile script(bin.filePath("xdg-open"));
            // A failed open or write returns false before PATH is touched.
            if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body.toUtf8() + "\n") < 0)
                return false;
            script.close();
            // Without the owner's execute bit the shell would not run the script from PATH.
            if (!script.setPermissions(script.permissions() | QFileDevice::ExeOwner))
                return false;
        }
        // PATH holds bin alone, so no other xdg-open can be found.
        qputenv("PATH", bin.path().toUtf8());
        ZtDesktop::setOpener({});
        return true;
    }
    static QAction* entry(MainWindow& w, const QString& scheme)
    {
        // Entries are filed under the model name, not under a unit's name.
        return menu(w)->find_device_config(QString::fromUtf8(kModel), scheme);
    }
    static QString checkedEntry(MainWindow& w)
    {
        // Scans every action under the menu, so a check in any device's submenu is found. The
        // exclusive group allows at most one.
        for (QAction* a : menu(w)->findChildren<QAction*>()) {
            if (a->isCheckable() && a->isChecked())
                return a->property("device_name").toString() + "/" + a->text();
        }
        return QString();
    }
    // cur counts the saved schemes from 0, with -1 for the default. For example,
    // storeSchemes(kModel, 1, {X, Y}) makes Y current. The saved schemes are appended after the
    // default that _dev_configs starts with.
    static void storeSchemes(const QString& model, int cur, const std::vector<_opt_scheme>& saved)
    {
        config store;
        store.load(QString());
        _dev_configs cfg;
        cfg.name = model.toStdString();
        cfg.cur_sel = cur;
        cfg.schemes.insert(cfg.schemes.end(), saved.begin(), saved.end());
        // save_scanner_configs returns 0 when the file was written.
        QCOMPARE(store.save_scanner_configs(&cfg), 0);
    }
    // Asked by unit name, it returns the model's record: after the first saved scheme is chosen on
    // unit A, asking with kUnitB reads 0.
    static int storedCurSel(const QString& device)
    {
        config store;
        store.load(QString());
        _dev_configs cfg;
        store.load_scanner_configs(device, &cfg);
        return cfg.cur_sel;
    }
    static QString driverLog()
    {
        // Reads from the current case's state folder, because init() moves XDG_STATE_HOME each
        // time. A missing file reads as empty.
        QFile f(QString::fromUtf8(qgetenv("XDG_STATE_HOME")) + "/tst_device_window/log/kvsane_driver.log");
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    // The program's own log, every day of it.
    static QString logText()
    {
        QDir folder(QString::fromUtf8(qgetenv("XDG_STATE_HOME")) + "/tst_device_window/log");
        QString text;
        // Files are joined in name order. Callers keep the length from before the window existed
        // and take only the new tail.
        for (const QString& name : folder.entryList({"tst_device_window_*.log"}, QDir::Files, QDir::Name)) {
            QFile f(folder.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
    // The roller count as the About record tells it.
    static QString rollerCount(MainWindow& w)
    {
        // An empty reply means the query gave nothing, and the count is then empty.
        const std::vector<char> about = w.m_saneDev.query_block(SCAN_IO_GET_ABOUT, 128);
        if (about.empty())
            return QString();
        const auto* record = reinterpret_cast<const ScanAboutRecord*>(about.data());
        // The entries run until one whose name is null.
        for (const ScanAboutEntry* e = record->entries; e->name; ++e) {
            if (std::strcmp(e->name, SCAN_ABOUT_ROLLER_NAME) == 0)
                return QString::fromUtf8(e->value);
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        // The home, state and tmp folders must exist before the environment points at them.
        for (const char* dir : {"home", "state", "tmp"})
            QDir().mkpath(m_sandbox.filePath(dir));
        qputenv("HOME", m_sandbox.filePath("home").toUtf8());
        qputenv("XDG_STATE_HOME", m_sandbox.filePath("state").toUtf8());
        qputenv("TMPDIR", m_sandbox.filePath("tmp").toUtf8());
        // Each case builds and drops its own MainWindow, so closing one must not end the
        // application.
        qApp->setQuitOnLastWindowClosed(false);
        // Every prompt comes here instead of a modal box. It is recorded as "title|text", using
        // the message box's own text when there is a box, then m_onDialog runs on the box, and
        // m_answer is returned as both the button and the dialog result.
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            auto* box = qobject_cast<QMessageBox*>(r.dialog);
            m_prompts << r.title + "|" + (box ? box->text() : r.text);
            if (box && m_onDialog)
                m_onDialog(box);
            a.button = m_answer;
            a.dialogResult = m_answer;
            return a;
        });
        // PATH is saved before any case changes it, so cleanup() can put it back.
        m_path = qgetenv("PATH");
        recordOpened();
    }

    void cleanupTestCase()
    {
        // The hooks are dropped so that nothing points at this object after the cases end.
        ZtPrompt::setAnswerer({});
        ZtDesktop::setOpener({});
    }

    void init()
    {
        // A fresh scheme store and fresh driver logs for every case.
        ++m_case;
        for (const char* kind : {"config", "state"}) {
            // For example, the third case uses config3 and state3.
            const QString dir = m_sandbox.filePath(QStringLiteral("%1%2").arg(kind).arg(m_case));
            QDir().mkpath(dir);
            // kind is a char pointer, so it is compared through QByteArray and not by address.
            qputenv(kind == QByteArray("config") ? "XDG_CONFIG_HOME" : "XDG_STATE_HOME", dir.toUtf8());
        }
        m_prompts.clear();
        m_opened.clear();
        m_onDialog = nullptr;
        m_answer = QMessageBox::No;
        useScript(QString()); // no scanner
    }

    void cleanup()
    {
        // Restores PATH and the recording opener after cases that put the desktop's own opener in
        // place.
        qputenv("PATH", m_path);
        recordOpened();
    }

    void callbackEvents_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("len"); // -1: null len
        QTest::addColumn<QString>("expect"); // "signal|arguments", empty: nothing
        // Event numbers as the rows name them: 7 error, 8 working, 11 finished. Every other listed
        // number must give no signal at all.
        QTest::newRow("error") << 7 << QByteArray("纸张卡住") << 9 << "error|纸张卡住";
        QTest::newRow("working") << 8 << QByteArray("开始扫描") << 9 << "working|开始扫描";
        // For the finished event, len is passed on as scan_finish's status and is not a length; a
        // null len gives 0.
        QTest::newRow("finished with status") << 11 << QByteArray("done") << 6 << "finish|done|6";
        QTest::newRow("finished without len") << 11 << QByteArray("done") << -1 << "finish|done|0";
        QTest::newRow("finished without text") << 11 << QByteArray() << 0 << "finish||0";
        for (int ignored : {0, 3, 6, 9, 12, 255})
            QTest::newRow(qPrintable(QStringLiteral("ignored %1").arg(ignored)))
                << ignored << QByteArray("x") << 1 << QString();
    }

    void callbackEvents()
    {
        QFETCH(int, event);
        QFETCH(QByteArray, text);
        QFETCH(int, len);
        QFETCH(QString, expect);

        MainWindow w;
        QStringList seen;
        connect(&w, &MainWindow::sane_dev_error, [&](QString t) { seen << "error|" + t; });
        connect(&w, &MainWindow::scan_working, [&](QString t) { seen << "working|" + t; });
        connect(&w, &MainWindow::scan_finish, [&](QString t, int e) { seen << QStringLiteral("finish|%1|%2").arg(t).arg(e); });
        connect(&w, &MainWindow::sane_dev_arrive, [&](QString n, bool o) { seen << "arrive|" + n + "|" + QString::number(o); });
        connect(&w, &MainWindow::sane_dev_remove, [&](QString n) { seen << "remove|" + n; });

        // With len -1 this value is never used, because a null pointer is passed instead.
        unsigned int length = unsigned(len);
        // The window goes in as the user pointer, as the driver's callback would pass it, and
        // every event returns 0.
        QCOMPARE(MainWindow::sane_ex_callback(nullptr, event, text.isNull() ? nullptr : text.data(),
                                              len < 0 ? nullptr : &length, &w),
                 0);
        // The scan's own events come off the page road, on the GUI thread.
        QTRY_COMPARE(seen, expect.isEmpty() ? QStringList{} : QStringList{expect});
    }

    void callbackDevices()
    {
        MainWindow w;
        QStringList seen;
        connect(&w, &MainWindow::sane_dev_arrive, [&](QString n, bool o) { seen << "arrive|" + n + "|" + QString::number(o); });
        connect(&w, &MainWindow::sane_dev_remove, [&](QString n) { seen << "remove|" + n; });
        // opened values 1, 0 and 2 become the arrive flags 1, 0 and 0: only 1 counts as opened.
        for (int32_t opened : {1, 0, 2}) {
            ScanDeviceRecord record{};
            record.name = "扫描仪 - 1";
            record.opened = opened;
            unsigned int len = sizeof(record);
            QCOMPARE(MainWindow::sane_ex_callback(nullptr, SCAN_EVENT_DEVICE_ARRIVED, &record, &len, &w), 0);
        }
        ScanDeviceRecord gone{};
        gone.name = "扫描仪 - 1";
        gone.opened = 1;
        unsigned int len = sizeof(gone);
        QCOMPARE(MainWindow::sane_ex_callback(nullptr, SCAN_EVENT_DEVICE_REMOVED, &gone, &len, &w), 0);
        // A record without a name and a null record both emit nothing; the expected list has no
        // fourth arrive.
        ScanDeviceRecord nameless{};
        QCOMPARE(MainWindow::sane_ex_callback(nullptr, SCAN_EVENT_DEVICE_ARRIVED, &nameless, &len, &w), 0);
        QCOMPARE(MainWindow::sane_ex_callback(nullptr, SCAN_EVENT_DEVICE_ARRIVED, nullptr, &len, &w), 0);
        // Device events come off the page road, on the GUI thread, in order.
        QTRY_COMPARE(seen, (QStringList{"arrive|扫描仪 - 1|1", "arrive|扫描仪 - 1|0", "arrive|扫描仪 - 1|0",
                                        "remove|扫描仪 - 1"}));
    }

    void callbackPages_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bytesPerLine");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("type");   // 0: no page
        QTest::addColumn<int>("packed"); // bytes of pixels per row
        // The status copy_page_event hands back; for example 0x13 comes back as 3, while 0x0F
        // stays 15.
        QTest::addColumn<int>("statu");
        // 13 one-bit pixels fit in 2 bytes, so both bytes are compared, the last one only in part.
        QTest::newRow("black and white") << 0 << 1 << 13 << 2 << 0 << 1 << 2 << 0;
        QTest::newRow("grey, padded rows") << 0 << 8 << 5 << 8 << 2 << 2 << 5 << 2;
        QTest::newRow("colour, back side of a jam") << 1 << 8 << 3 << 9 << 0x13 << 4 << 9 << 3;
        QTest::newRow("abnormal status") << 1 << 8 << 2 << 6 << 0x0F << 4 << 6 << 15;
        // The last four rows are refused, and no image comes back: 16-bit grey, single red or blue
        // frames, and rows shorter than their pixels (9 pixels in 8 bytes).
        QTest::newRow("grey depth 16") << 0 << 16 << 4 << 8 << 0 << 0 << 0 << 0;
        QTest::newRow("red frame") << 2 << 8 << 4 << 4 << 0 << 0 << 0 << 0;
        QTest::newRow("blue frame") << 4 << 8 << 4 << 4 << 0 << 0 << 0 << 0;
        QTest::newRow("rows shorter than the pixels") << 0 << 8 << 9 << 8 << 0 << 0 << 0 << 0;
    }

    // The page is copied while the callback runs: after the driver has
    // overwritten and freed its buffer the image still holds the pixels.
    void callbackPages()
    {
        QFETCH(int, format);
        QFETCH(int, depth);
        QFETCH(int, width);
        QFETCH(int, bytesPerLine);
        QFETCH(int, status);
        QFETCH(int, type);
        QFETCH(int, packed);
        QFETCH(int, statu);

        QList<QPair<ZtImage, int>> pages;
        const int lines = 3;
        // Each byte is (i*7+3) mod 256, so a byte copied to the wrong place shows as a mismatch.
        auto* pixels = new unsigned char[size_t(bytesPerLine) * lines];
        for (int i = 0; i < bytesPerLine * lines; ++i)
            pixels[i] = static_cast<unsigned char>(i * 7 + 3);
        ScanImageRecord record{};
        record.params.format = SANE_Frame(format);
        record.params.last_frame = SANE_TRUE;
        record.params.bytes_per_line = bytesPerLine;
        record.params.pixels_per_line = width;
        record.params.lines = lines;
        record.params.depth = depth;
        record.status = uint8_t(status);
        record.data = pixels;
        unsigned int len = sizeof(record);
        // Copied into a new image, and into one a maker gives over a buffer
        // of its own (as the page road does with reused buffers).
        std::list<std::vector<unsigned char>> buffers;
        // Each image gets its own buffer filled with 0xEE. std::list keeps earlier buffers in
        // place as more are added, so an image never loses its pixels.
        const sane_dev::PageImageMaker maker = [&buffers](const ZtImageInfo& info) {
            buffers.emplace_back(size_t(info.widthStep) * info.height, 0xEE);
            ZtImage made = nullptr;
            ZtBase_CreateImageWithData(buffers.back().data(), &info, &made);
            return made;
        };
        // First with an empty maker, so the function makes the image itself, then with the maker
        // above.
        for (const bool made : {false, true}) {
            int statusOut = -1;
            // Starts at -1, so a status that was never written shows up.
            if (ZtImage copy = sane_dev::copy_page_event(&record, &len, &statusOut,
                                                         made ? maker : sane_dev::PageImageMaker()))
                pages << qMakePair(copy, statusOut);
        }
        // The source is overwritten and freed before any check, so every byte compared must come
        // from the copy.
        std::memset(pixels, 0xAA, size_t(bytesPerLine) * lines);
        delete[] pixels;

        if (type == 0) {
            QVERIFY(pages.isEmpty());
            return;
        }
        // One image per pass: with and without a maker.
        QCOMPARE(pages.size(), 2);
        for (const auto& page : pages) {
            QCOMPARE(page.second, statu);
            ZtImageInfo info{};
            QCOMPARE(ZtBase_GetImageInfo(page.first, &info), ZT_RESULT_OK);
            QCOMPARE(int(info.type), type);
            QCOMPARE(int(info.width), width);
            QCOMPARE(int(info.height), lines);
            ZtByte* data = nullptr;
            QCOMPARE(ZtBase_GetImageData(page.first, &data), ZT_RESULT_OK);
            // Only the first packed bytes of each row are compared, so padding may differ. The
            // source row is bytesPerLine long and the image row is widthStep long.
            for (int row = 0; row < lines; ++row) {
                for (int i = 0; i < packed; ++i) {
                    const int at = row * bytesPerLine + i;
                    // A black-and-white row whose width is not a multiple of 8 ends in a partial
                    // byte, so only its top bits count. For example, width 13 leaves 5 pixels and
                    // a mask of 0xF8.
                    if (type == 1 && i == packed - 1 && width % 8) {
                        const int mask = 0xFF << (8 - width % 8) & 0xFF;
                        QCOMPARE(data[row * info.widthStep + i] & mask, (at * 7 + 3) & mask);
                    } else {
                        QCOMPARE(int(data[row * info.widthStep + i]), (at * 7 + 3) & 0xFF);
                    }
                }
            }
            ZtBase_DestroyImage(page.first);
        }
    }

    // A page event without a length, or with 0, is one whole record; a
    // shorter non-zero length is refused.
    void pageEventLengths_data()
    {
        QTest::addColumn<int>("len"); // -1: no length at all
        QTest::addColumn<bool>("taken");
        QTest::newRow("no length") << -1 << true;
        QTest::newRow("length 0") << 0 << true;
        QTest::newRow("whole record") << int(sizeof(ScanImageRecord)) << true;
        QTest::newRow("longer than the record") << int(sizeof(ScanImageRecord) + 16) << true;
        QTest::newRow("one byte short") << int(sizeof(ScanImageRecord) - 1) << false;
        QTest::newRow("one byte") << 1 << false;
    }
    void pageEventLengths()
    {
        QFETCH(int, len);
        QFETCH(bool, taken);
        std::vector<unsigned char> pixels(4 * 2, 0x5A);
        ScanImageRecord record{};
        record.params.format = SANE_FRAME_GRAY;
        record.params.depth = 8;
        record.params.pixels_per_line = 4;
        record.params.bytes_per_line = 4;
        record.params.lines = 2;
        record.params.last_frame = SANE_TRUE;
        record.data = pixels.data();
        // A negative len becomes 0 here, but a null pointer is passed below in its place.
        unsigned int length = unsigned(std::max(0, len));
        int status = -1;
        ZtImage page = sane_dev::copy_page_event(&record, len < 0 ? nullptr : &length, &status);
        QCOMPARE(page != nullptr, taken);
        if (page) {
            // The record's status is 0, and it comes back unchanged.
            QCOMPARE(status, 0);
            ZtBase_DestroyImage(page);
        }
    }

    void arrivalSequences_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("last");       // row that ends the sequence
        QTest::addColumn<QStringList>("expect"); // device rows in order
        // The unit the window holds at the end; empty means none.
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("online");
        // Menu titles reported as online by get_online_devices().
        QTest::addColumn<QStringList>("enabledMenus");

        // Each [device] block is one unit of the virtual scanner; arrive and leave list its
        // timings, and a second arrive time is a replug.
        QTest::newRow("two scanners: the first is opened, the second only listed")
            << QStringLiteral("[device]\nname=%1\narrive=0\n[device]\nname=%2\narrive=500\n").arg(kUnitA, kOther)
            << QStringLiteral("found device : %1").arg(kOther)
            << QStringList{QStringLiteral("found device : %1").arg(kUnitA),
                           QStringLiteral("open scanner  %1 success").arg(kUnitA),
                           QStringLiteral("found device : %1").arg(kOther)}
            << kUnitA << true << QStringList{kModel, kOther};
        // A's second arrival is logged as "reconnected" with no new open row, because the window
        // keeps the old handle.
        QTest::newRow("unplugged and plugged in again: online on the same handle, the other not opened")
            << QStringLiteral("[device]\nname=%1\narrive=0,2500\nleave=1500\n[device]\nname=%2\narrive=500\n")
                   .arg(kUnitA, kOther)
            << QStringLiteral("%1 reconnected").arg(kUnitA)
            << QStringList{QStringLiteral("found device : %1").arg(kUnitA),
                           QStringLiteral("open scanner  %1 success").arg(kUnitA),
                           QStringLiteral("found device : %1").arg(kOther),
                           QStringLiteral("%1 disconnected").arg(kUnitA),
                           QStringLiteral("%1 reconnected").arg(kUnitA)}
            << kUnitA << true << QStringList{kModel, kOther};
        // When the held unit leaves, the next arrival of kOther is opened, and only kOther's menu
        // is left enabled.
        QTest::newRow("held scanner unplugged, another one arrives: it is opened")
            << QStringLiteral("[device]\nname=%1\narrive=0\nleave=1500\n[device]\nname=%2\narrive=500,3500\nleave=2500\n")
                   .arg(kUnitA, kOther)
            << QStringLiteral("open scanner  %1 success").arg(kOther)
            << QStringList{QStringLiteral("found device : %1").arg(kUnitA),
                           QStringLiteral("open scanner  %1 success").arg(kUnitA),
                           QStringLiteral("found device : %1").arg(kOther),
                           QStringLiteral("%1 disconnected").arg(kUnitA),
                           QStringLiteral("%1 disconnected").arg(kOther),
                           QStringLiteral("%1 reconnected").arg(kOther),
                           QStringLiteral("open scanner  %1 success").arg(kOther)}
            << kOther << true << QStringList{kOther};
        // B's arrival shows as a reconnection of the model. When A leaves, the window goes offline
        // even though B stays, and a single menu serves both units.
        QTest::newRow("two units of one model share one configuration")
            << QStringLiteral("[device]\nname=%1\narrive=0\nleave=2000\n[device]\nname=%2\narrive=500\n")
                   .arg(kUnitA, kUnitB)
            << QStringLiteral("%1 disconnected").arg(kUnitA)
            << QStringList{QStringLiteral("found device : %1").arg(kUnitA),
                           QStringLiteral("open scanner  %1 success").arg(kUnitA),
                           QStringLiteral("%1 reconnected").arg(kUnitB),
                           QStringLiteral("%1 disconnected").arg(kUnitA)}
            << kUnitA << false << QStringList{kModel};
        // A unit the driver refuses is listed but not held: held is empty and the window stays
        // offline, yet its menu is enabled.
        QTest::newRow("a scanner that cannot be opened")
            << QStringLiteral("[device]\nname=%1\narrive=0\nopenable=no\n").arg(kOther)
            << QStringLiteral("open scanner  %1 failed").arg(kOther)
            << QStringList{QStringLiteral("found device : %1").arg(kOther),
                           QStringLiteral("open scanner  %1 failed").arg(kOther)}
            << QString() << false << QStringList{kOther};
    }

    void arrivalSequences()
    {
        QFETCH(QString, script);
        QFETCH(QString, last);
        QFETCH(QStringList, expect);
        QFETCH(QString, held);
        QFETCH(bool, online);
        QFETCH(QStringList, enabledMenus);

        useScript(script);
        MainWindow w;
        SANE_Handle first = nullptr;
        // Queued, so it runs from the event loop after the emission returns; only the first handle
        // seen is kept.
        connect(&w, &MainWindow::sane_dev_arrive, &w, [&]() {
            if (!first)
                first = w.m_saneDev.handle();
        }, Qt::QueuedConnection);
        // Waits up to 15 s for the row that ends the sequence.
        QTRY_VERIFY_WITH_TIMEOUT(rows(w).contains(last), 15000);
        QStringList device = rows(w);
        // Rows written while no scanner was present are dropped, so the comparison does not depend
        // on how many there were.
        device.removeAll(QStringLiteral("nodevice"));
        QCOMPARE(device, expect);

        QCOMPARE(QString::fromStdString(w.m_saneDev.name()), held);
        QCOMPARE(w.m_saneDev.is_online(), online);
        if (held == QString::fromUtf8(kUnitA))
            QCOMPARE(w.m_saneDev.handle(), first); // never reopened
        QStringList enabled;
        menu(w)->get_online_devices(enabled);
        QCOMPARE(enabled, enabledMenus);
        // One submenu per stored configuration, so two units of one model add a single submenu.
        QCOMPARE(int(w.m_devConfigs.size()), menu(w)->findChildren<QMenu*>().size());
        // Acquire is enabled exactly when a held unit is online.
        QVERIFY(w.ui->act_acquire->isEnabled() == online);
        // Each scanner opened once: no second open, serial read or post on
        // a reconnection.
        for (const QString& name : {QString::fromUtf8(kUnitA), QString::fromUtf8(kOther)})
            QVERIFY(driverLog().count("device opened: " + name) <= 1);
    }

    // A second scanner arriving is reported, but the status bar still names
    // the scanner in use.
    void secondScannerKeepsHeldOneInStatus()
    {
        useScript(QStringLiteral("[device]\nname=%1\narrive=0\n[device]\nname=%2\narrive=500\n").arg(kUnitA, kOther));
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(rows(w).contains(QStringLiteral("found device : %1").arg(kOther)), 15000);
        // The status bar lists the held unit first, then the one just found.
        QCOMPARE(deviceStatus(w), QStringLiteral("In use: %1; found device: %2").arg(kUnitA, kOther));
    }

    // A held scanner that comes back without the driver reopening it is not
    // taken as online on its old handle: the handle is let go and the
    // scanner opened afresh.
    void replugNotReopened()
    {
        useScript(QStringLiteral("[device]\nname=%1\nserial=SN-A\narrive=0\n").arg(kUnitA));
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        const SANE_Handle old = w.m_saneDev.handle();
        // Emitted by hand with opened false, as if the driver had reported the unit back without
        // reopening it.
        emit w.sane_dev_remove(QString::fromUtf8(kUnitA));
        emit w.sane_dev_arrive(QString::fromUtf8(kUnitA), false);
        // A second open row appears, because the window opens the unit again.
        QTRY_COMPARE(rows(w).count(QStringLiteral("open scanner  %1 success").arg(kUnitA)), 2);
        QVERIFY(rows(w).contains(QStringLiteral("%1already connected, but open faild").arg(kUnitA)));
        SANE_Word count = 0;
        // The old handle is let go: the driver answers SANE_STATUS_INVAL for it.
        QCOMPARE(sane_kvsane_control_option(old, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_INVAL);
        QVERIFY(w.m_saneDev.is_online());
        QVERIFY(w.m_saneDev.handle() && w.m_saneDev.handle() != old);
        // The serial is read again from the new handle.
        QCOMPARE(w.m_devSerial, QStringLiteral("SN-A"));
    }

    // The stored current scheme is applied at opening; one the driver
    // refuses leaves the defaults checked. Choosing schemes in the menu
    // applies them to the held unit and stores the choice.
    void schemesFromMenu()
    {
        // cur 1 makes the second saved scheme current for kModel.
        storeSchemes(QString::fromUtf8(kModel), 1,
                     {{"快速", {{"亮度", "", "10", ""}}}, {"清晰", {{"分辨率", "", "300", ""}}}});
        useScript(QStringLiteral("[device]\nname=%1\nserial=SN-A\nfirmware=3.1\narrive=0\n").arg(kUnitA));
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        QCOMPARE(w.m_saneDev.current_configuration_name(), std::string("清晰"));
        QCOMPARE(checkedEntry(w), QStringLiteral("%1/清晰").arg(kModel));
        QCOMPARE(deviceStatus(w), QStringLiteral("be ready"));
        QCOMPARE(w.m_devSerial, QStringLiteral("SN-A"));
        QCOMPARE(w.m_devFirmware, QStringLiteral("3.1"));
        QCOMPARE(w.m_devName, QString::fromUtf8(kUnitA));
        const SANE_Handle handle = w.m_saneDev.handle();

        entry(w, "快速")->trigger();
        // Choosing a scheme keeps the same handle: it is applied to the open unit without
        // reopening it.
        QCOMPARE(w.m_saneDev.handle(), handle);
        QCOMPARE(w.m_saneDev.current_configuration_name(), std::string("快速"));
        QCOMPARE(rows(w).last(), QStringLiteral("apply setting '快速' success"));
        // The choice is stored under the model: asked through kUnitB, the first saved scheme reads
        // as 0.
        QCOMPARE(storedCurSel(QString::fromUtf8(kUnitB)), 0);
        QCOMPARE(w.m_devConfigs.size(), size_t(1));

        entry(w, QString::fromUtf8(default_scheme_name))->trigger();
        QCOMPARE(w.m_saneDev.current_configuration_name(), std::string(default_scheme_name));
        // Choosing the default stores -1.
        QCOMPARE(storedCurSel(QString::fromUtf8(kUnitA)), -1);
        QCOMPARE(w.m_saneDev.handle(), handle);
    }

    // A scheme choice that could not be stored (a folder where the scheme
    // file should be) is reported, not passed over.
    void schemeChoiceNotStoredIsReported()
    {
        storeSchemes(QString::fromUtf8(kModel), -1, {{"快速", {{"亮度", "", "10", ""}}}});
        useScript(QStringLiteral("[device]\nname=%1\narrive=0\n").arg(kUnitA));
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        config store;
        store.load(QString());
        // The scheme file is replaced by a folder of the same name, so the next save fails.
        const QString schemeFile = store.get_scanner_config_file();
        QVERIFY(QFile::remove(schemeFile));
        QVERIFY(QDir().mkpath(schemeFile));
        m_prompts.clear();
        entry(w, "快速")->trigger();
        // Removed before the checks, so a failing check does not leave the folder behind.
        QVERIFY(QDir().rmdir(schemeFile));
        QCOMPARE(m_prompts, QStringList{"Warning|The scheme changes could not be saved."});
        // The scheme is still applied to the unit even though it could not be stored.
        QCOMPARE(w.m_saneDev.current_configuration_name(), std::string("快速"));
    }

    // A scheme whose tone curve cannot be used (outside the settings folder,
    // missing, or not a curve the editor could have drawn) is applied with its
    // custom-curve switch off (no curve would be sent), and the user is told
    // so once, with the cause: at opening, not again when it is chosen anew.
    void unusedToneCurveTold_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<bool>("inFolder");
        QTest::addColumn<QString>("told");    // empty: the curve is used
        // A curve the editor could have drawn; the rows below cut it, extend it or repeat it.
        const QByteArray curve = kvtest::bytesOf(kvtest::colourCurve());
        const QString notFound = "Warning|The tone curve of the scheme \"曲线\" was not found in the settings "
                                 "folder (or cannot be read) and is not used: the custom tone curve stays off.";
        const QString noCurve = "Warning|The tone-curve file of the scheme \"曲线\" holds no usable curve and is "
                                "not used: the custom tone curve stays off.";
        QTest::newRow("a drawn curve") << curve << true << "";
        QTest::newRow("a drawn curve outside the settings folder") << curve << false << notFound;
        QTest::newRow("no file") << QByteArray() << true << notFound;
        QTest::newRow("a byte short") << curve.left(curve.size() - 1) << true << noCurve;
        QTest::newRow("a byte more") << curve + 'x' << true << noCurve;
        QTest::newRow("a few kilobytes") << curve.repeated(4) << true << noCurve;
        // A few kinds: the loader's own tests go through all of them.
        for (const kvtest::ImpossibleCurve& impossible : kvtest::impossibleCurves().mid(0, 3))
            QTest::newRow(impossible.kind) << impossible.bytes << true << noCurve;
    }
    void unusedToneCurveTold()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, inFolder);
        QFETCH(QString, told);
        const bool used = told.isEmpty();
        QTemporaryDir elsewhere;
        QVERIFY(QDir().mkpath(config::tone_curve_folder()));
        // The same file name either inside the settings folder or in an unrelated temporary
        // folder.
        const QString curve = QDir(inFolder ? config::tone_curve_folder() : elsewhere.path()).filePath("curve.gma");
        // A file left over from an earlier row is removed, so that "no file" really has none.
        QFile::remove(curve);
        if (!file.isNull()) {
            QFile f(curve);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        // cur 1 makes the curve scheme current at opening. Its option turns the switch on, and the
        // fourth field holds the curve's path.
        storeSchemes(QString::fromUtf8(kModel), 1,
                     {{"快速", {{"亮度", "", "10", ""}}},
                      {"曲线", {{tone_curve_option_title, "", "true", curve.toStdString()}}}});
        useScript(QStringLiteral("[device]\nname=%1\narrive=0\n").arg(kUnitA));
        // Read before the window exists, so only the text it logs is compared below.
        const QString log = logText();
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        QCOMPARE(w.m_saneDev.current_configuration_name(), std::string("曲线"));
        QCOMPARE(m_prompts, used ? QStringList() : QStringList{told});
        SANE_Word on = -1;
        // Reads the driver's own switch: it is on only when the curve was usable.
        QVERIFY(w.m_saneDev.get_word(kvtest::driverOption(w.m_saneDev.handle(), tone_curve_option_title), on));
        QCOMPARE(on, SANE_Word(used ? SANE_TRUE : SANE_FALSE));
        // What the file lacks is in the log as well.
        const QString logged = logText().mid(log.size());
        QCOMPARE(logged.contains("holds no usable curve"), told.contains("holds no usable curve"));

        // Choosing another scheme and then the curve scheme again must not add a prompt: the user
        // is told only once.
        entry(w, "快速")->trigger();
        entry(w, "曲线")->trigger();
        QCOMPARE(w.m_saneDev.current_configuration_name(), std::string("曲线"));
        QCOMPARE(m_prompts, used ? QStringList() : QStringList{told});
        // Removed, so the shared settings folder holds no curve for the next row.
        QFile::remove(curve);
    }

    void refusedScheme()
    {
        // cur 0 makes the scheme current. The script below makes the driver refuse its only
        // option.
        storeSchemes(QString::fromUtf8(kOther), 0, {{"快速", {{"亮度", "", "10", ""}}}});
        useScript(QStringLiteral("[device]\nname=%1\narrive=0\nrefuse-option=亮度\n").arg(kOther));
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        // At opening the failure shows only as the defaults being checked.
        QCOMPARE(w.m_saneDev.current_configuration_name(), std::string(default_scheme_name));
        QCOMPARE(checkedEntry(w), QStringLiteral("%1/%2").arg(kOther, default_scheme_name));
        // Opening leaves the stored selection as it was.
        QCOMPARE(storedCurSel(QString::fromUtf8(kOther)), 0);

        menu(w)->find_device_config(QString::fromUtf8(kOther), "快速")->trigger();
        QCOMPARE(rows(w).last(), QStringLiteral("apply setting '快速' failed"));
        QCOMPARE(checkedEntry(w), QStringLiteral("%1/%2").arg(kOther, default_scheme_name));
        // A failed apply stores -1, the default.
        QCOMPARE(storedCurSel(QString::fromUtf8(kOther)), -1);
        QCOMPARE(w.m_saneDev.current_configuration_name(), std::string(default_scheme_name));
        QVERIFY(w.m_saneDev.is_online());
    }

    // Clicking the current scheme offers to close; No puts the mark back,
    // Yes closes. The model stays in the menu, and choosing one of its
    // schemes opens its unit again.
    void closeFromMenu()
    {
        useScript(QStringLiteral("[device]\nname=%1\narrive=0\n").arg(kUnitA));
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        QAction* current = entry(w, QString::fromUtf8(default_scheme_name));
        QVERIFY(current->isChecked());

        m_answer = QMessageBox::No;
        current->trigger();
        // The question names the model and not the unit.
        QCOMPARE(m_prompts.last(), QStringLiteral("app name|Are you sure to close %1 ?").arg(kModel));
        // Answering No restores the check that the trigger took away.
        QVERIFY(current->isChecked());
        QVERIFY(w.m_saneDev.is_online());

        m_answer = QMessageBox::Yes;
        current->trigger();
        QVERIFY(!w.m_saneDev.handle());
        QVERIFY(!w.m_saneDev.is_online());
        QCOMPARE(deviceStatus(w), QStringLiteral("close %1").arg(kModel));
        QCOMPARE(rows(w).last(), QStringLiteral("close %1").arg(kModel));
        QVERIFY(!w.ui->act_acquire->isEnabled());
        // The entry still exists after closing, because the model stays in the menu.
        QVERIFY(entry(w, QString::fromUtf8(default_scheme_name)));

        // Choosing an entry of a closed model opens its unit again.
        entry(w, QString::fromUtf8(default_scheme_name))->trigger();
        QVERIFY(w.m_saneDev.is_online());
        QCOMPARE(QString::fromStdString(w.m_saneDev.name()), QString::fromUtf8(kUnitA));
        QCOMPARE(rows(w).last(), QStringLiteral("open scanner  %1 success").arg(kUnitA));
    }

    // A scheme chosen for a model whose held unit is unplugged opens the unit
    // that is plugged in; while the held unit is there it keeps the choice.
    void menuChoiceForAnotherUnit()
    {
        // Two units of one model; B arrives later and shows only as a reconnection.
        useScript(QStringLiteral("[device]\nname=%1\narrive=0\n[device]\nname=%2\narrive=300\n").arg(kUnitA, kUnitB));
        storeSchemes(QString::fromUtf8(kModel), -1, {{"快速", {{"分辨率", "", "300", ""}}}});
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(rows(w).contains(QStringLiteral("%1 reconnected").arg(kUnitB)), 15000);
        const SANE_Handle handle = w.m_saneDev.handle();
        entry(w, "快速")->trigger();
        // With A held, the choice is applied to A on the same handle, even though B is there too.
        QCOMPARE(w.m_saneDev.handle(), handle);
        QCOMPARE(QString::fromStdString(w.m_saneDev.name()), QString::fromUtf8(kUnitA));
        QCOMPARE(rows(w).last(), QStringLiteral("apply setting '快速' success"));

        emit w.sane_dev_remove(QString::fromUtf8(kUnitA)); // as the driver reports an unplugged unit
        QTRY_VERIFY(rows(w).contains(QStringLiteral("%1 disconnected").arg(kUnitA)));
        QVERIFY(!w.m_saneDev.is_online());
        // The model's menu stays enabled because B is still plugged in.
        QVERIFY(menu(w)->find_device_menu(QString::fromUtf8(kModel))->isEnabled());
        entry(w, QString::fromUtf8(default_scheme_name))->trigger();
        QCOMPARE(QString::fromStdString(w.m_saneDev.name()), QString::fromUtf8(kUnitB));
        QVERIFY(w.m_saneDev.is_online());
        QCOMPARE(rows(w).last(), QStringLiteral("open scanner  %1 success").arg(kUnitB));
        // Both units still share one configuration after the switch.
        QCOMPARE(w.m_devConfigs.size(), size_t(1));
    }

    void driverMessages()
    {
        MainWindow w;
        // Markup is shown as given, both in the log and in the status bar.
        emit w.sane_dev_error(QStringLiteral("<b>卡纸</b>"));
        QTRY_COMPARE(rows(w).last(), QStringLiteral("<b>卡纸</b>"));
        QCOMPARE(deviceStatus(w), QStringLiteral("<b>卡纸</b>"));
        emit w.scan_working(QStringLiteral("开始扫描"));
        // The working text replaces the error in the status bar.
        QTRY_COMPARE(deviceStatus(w), QStringLiteral("开始扫描"));
        QCOMPARE(rows(w).last(), QStringLiteral("开始扫描"));
    }

    // The About box shows the device's record; only the box's own links and
    // web links are followed; the reset link resets the roller counter only
    // for an administrator.
    void aboutBox_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("reset");
        QTest::newRow("administrator") << true << true;
        QTest::newRow("user") << false << false;
    }

    void aboutBox()
    {
        QFETCH(bool, admin);
        QFETCH(bool, reset);
        useScript(QStringLiteral("[device]\nname=%1\nvendor=Kivora\nmodel=KV-S1\nserial=SN-A\nfirmware=3.1\n"
                                 "arrive=0\nroller=12345\n")
                      .arg(kUnitA));
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        // Set after opening, so only the About box and its commands see it.
        w.m_isAdmin = admin;
        QCOMPARE(rollerCount(w), QStringLiteral("12345"));

        QString title;
        QString text;
        QStringList followed;
        // Yes answers the reset question that may be asked from inside the box.
        m_answer = QMessageBox::Yes;
        // Runs for every box. The first one is the About box; its links are fired while it is
        // still open.
        m_onDialog = [&](QMessageBox* box) {
            if (!title.isEmpty())
                return; // the questions asked from inside the box
            title = box->windowTitle();
            text = box->text();
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            // The label must not open links itself, so every link passes through the window's own
            // handler.
            QVERIFY(label && !label->openExternalLinks());
            // Of five links, the local file and the script link must be dropped; only the web link
            // and the box's own two reach the opener.
            for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "https://example.invalid/k",
                                     "radireror://clear-roller/more", "radireror://clear-roller"})
                emit label->linkActivated(QString::fromLatin1(link));
            for (const QUrl& url : m_opened)
                followed << url.toString();
            // The box's own links reach the window while the box is open.
            for (const QUrl& url : m_opened) {
                // Forwarded to QDesktopServices, where the window handles its own scheme while the
                // box is open, as a real click would be.
                if (url.scheme() == QLatin1String("radireror"))
                    QDesktopServices::openUrl(url);
            }
        };
        w.ui->act_about->trigger();

        QCOMPARE(title, QStringLiteral("about Kivora KV-S1"));
        QVERIFY2(text.startsWith("<p>Version: 3.1</p><p>CopyRight: &#169; Kivora</p>"), qPrintable(text));
        QVERIFY(text.contains("<p>序列号: SN-A</p>"));
        // The program's built-in version shows only when there is no device.
        QVERIFY(!text.contains("v2.0.9.061"));
        QCOMPARE(followed, (QStringList{"https://example.invalid/k", "radireror://clear-roller/more",
                                        "radireror://clear-roller"}));
        const QString asked = QStringLiteral("confirm the operation|Are you sure to clear the rollor acount?");
        // Only an administrator is asked, once, even though two reset links were fired.
        QCOMPARE(m_prompts.count(asked), reset ? 1 : 0);
        QCOMPARE(rollerCount(w), reset ? QStringLiteral("0") : QStringLiteral("12345"));
        if (reset)
            QCOMPARE(m_prompts.last(), QStringLiteral("hint|Roller scanned count has been set to 0."
                                                      "Please re-enter the Abount screen to obtain the latest value"));

        // After the box the scheme is no longer the window's.
        m_prompts.clear();
        // The box is closed, so the window no longer answers its scheme and no prompt appears.
        QDesktopServices::openUrl(QUrl("radireror://clear-roller"));
        QVERIFY(m_prompts.isEmpty());
    }

    // The driver names its roller line in Chinese: with the catalogue the
    // administrator's box carries the reset link after the count.
    void aboutRollerLinkTranslated()
    {
        // Loads the program's resources, so the catalogue below can be found.
        MainWindow::initResources();
        QTranslator catalogue;
        QVERIFY(catalogue.load(QStringLiteral(":translation/Scanner_zh_CN.qm")));
        // Installed before the window is built, so the window's texts are translated.
        qApp->installTranslator(&catalogue);
        useScript(QStringLiteral("[device]\nname=%1\nvendor=Kivora\nmodel=KV-S1\narrive=0\nroller=12\n").arg(kUnitA));
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        QStringList texts;
        m_onDialog = [&](QMessageBox* box) { texts << box->text(); };
        for (bool admin : {false, true}) {
            w.m_isAdmin = admin;
            w.ui->act_about->trigger();
        }
        // Removed before the checks, so a failing check does not leave the rest of the cases
        // translated.
        qApp->removeTranslator(&catalogue);
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].contains(QStringLiteral("<p>滚轴计数：12</p>")), qPrintable(texts[0]));
        QVERIFY2(texts[1].contains(QStringLiteral("<p>滚轴计数：12&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                                                  "<a href=radireror://clear-roller>清除</a></p>")),
                 qPrintable(texts[1]));
        // The About box's title is translated too.
        QCOMPARE(m_prompts.value(0).section('|', 0, 0), QStringLiteral("关于 Kivora KV-S1"));
    }

    void aboutWithoutDevice()
    {
        MainWindow w;
        QString text;
        m_onDialog = [&](QMessageBox* box) { text = box->text(); };
        w.ui->act_about->trigger();
        // With no device the model is empty, and the title keeps only its prefix.
        QCOMPARE(m_prompts.value(0).section('|', 0, 0), QStringLiteral("About "));
        QCOMPARE(text, QStringLiteral("<p>Version: v2.0.9.061</p><p>CopyRight: &#169; </p>"));
    }

    void rollerCommand_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("io");         // script io-status line
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("count");
        const QString ask = QStringLiteral("confirm operation|are you sure to clear the roller count?");
        QTest::newRow("user: nothing") << false << QString() << int(QMessageBox::Yes) << QStringList{} << "77";
        QTest::newRow("administrator, no") << true << QString() << int(QMessageBox::No) << QStringList{ask} << "77";
        QTest::newRow("administrator, yes")
            << true << QString() << int(QMessageBox::Yes)
            << QStringList{ask, "hint|Roller scanned count has been set to 0."} << "0";
        // The io-status line makes the driver fail the reset, so the count stays 77 and a failure
        // hint follows.
        QTest::newRow("driver refuses") << true << QStringLiteral("io-status=0x0C0DE115:9\n") << int(QMessageBox::Yes)
                                        << QStringList{ask, "hint|Roller scanned count reset failed."} << "77";
    }

    void rollerCommand()
    {
        QFETCH(bool, admin);
        QFETCH(QString, io);
        QFETCH(int, answer);
        QFETCH(QStringList, prompts);
        QFETCH(QString, count);
        useScript(QStringLiteral("[device]\nname=%1\narrive=0\nroller=77\n").arg(kUnitA) + io);
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        w.m_isAdmin = admin;
        m_answer = QMessageBox::StandardButton(answer);
        // Called directly, so it runs without going through the menu.
        w.on_act_clearRoller_triggered();
        QCOMPARE(m_prompts, prompts);
        QCOMPARE(rollerCount(w), count);
    }

    void logs_data()
    {
        QTest::addColumn<QString>("script");
        // 0 is the device log and 1 the driver log.
        QTest::addColumn<unsigned>("kind");
        QTest::addColumn<QString>("opened");  // file name handed to the desktop
        QTest::addColumn<QString>("message"); // box shown instead
        // The device log is named after the unit's serial.
        QTest::newRow("device log") << QStringLiteral("serial=SN-A\n") << 0u << "kvsane_device_SN-A.log" << QString();
        QTest::newRow("driver log") << QString() << 1u << "kvsane_driver.log" << QString();
        QTest::newRow("not supported") << QStringLiteral("io-status=0x0C0DE12F:1\n") << 0u << QString()
                                       << "The device does not support this operation";
        QTest::newRow("other failure") << QStringLiteral("io-status=0x0C0DE12F:9\n") << 1u << QString() << "IO error";
        // With no unit open, either log command fails the same way.
        QTest::newRow("no scanner") << QStringLiteral("openable=no\n") << 1u << QString() << "IO error";
    }

    void logs()
    {
        QFETCH(QString, script);
        QFETCH(unsigned, kind);
        QFETCH(QString, opened);
        QFETCH(QString, message);
        useScript(QStringLiteral("[device]\nname=%1\narrive=0\n").arg(kUnitA) + script);
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(rows(w).size() >= 3, 15000);
        w.m_isAdmin = true; // administrator commands
        // Administrator commands are called directly, so the menu's enabled state plays no part.
        if (kind == 0)
            w.on_act_device_log_triggered();
        else
            w.on_act_driver_log_triggered();
        if (opened.isEmpty()) {
            QVERIFY(m_opened.isEmpty());
        } else {
            QCOMPARE(m_opened.size(), 1);
            QVERIFY(m_opened[0].isLocalFile());
            QCOMPARE(QFileInfo(m_opened[0].toLocalFile()).fileName(), opened);
        }
        // The box takes the window's title.
        QCOMPARE(m_prompts, message.isEmpty() ? QStringList{} : QStringList{w.windowTitle() + "|" + message});
    }

    // Only an existing regular file is handed to the desktop.
    void localFiles()
    {
        const QString file = m_sandbox.filePath("a.log");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString link = m_sandbox.filePath("link.log");
        // A link to a regular file is accepted as that file.
        QVERIFY(QFile::link(file, link));
        QVERIFY(ZtDesktop::openLocalFile(file));
        QVERIFY(ZtDesktop::openLocalFile(link));
        // A folder, a missing file and an empty path are all refused before the opener is asked.
        QVERIFY(!ZtDesktop::openLocalFile(m_sandbox.path()));
        QVERIFY(!ZtDesktop::openLocalFile(m_sandbox.filePath("missing.log")));
        QVERIFY(!ZtDesktop::openLocalFile(QString()));
        // Only the file and the link reached the opener.
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened[0], QUrl::fromLocalFile(file));
    }

    // The desktop's opener (xdg-open on PATH) runs without the window
    // waiting for it; when it is missing or fails, a box names the file so
    // that the user can open it by hand. Help and the logs alike.
    void desktopCannotOpen_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("opener"); // the fake opener's script; empty: none on PATH
        QTest::addColumn<QString>("reason"); // in the box; empty: no box
        const QString fails = QStringLiteral("exit 4");
        QTest::newRow("help, opener fails") << "help" << fails << "xdg-open ended with status 4";
        QTest::newRow("help, no opener") << "help" << QString() << "could not be started";
        QTest::newRow("help, opened") << "help" << QStringLiteral("exit 0") << QString();
        QTest::newRow("driver log, opener fails") << "driver log" << fails << "xdg-open ended with status 4";
    }
    void desktopCannotOpen()
    {
        QFETCH(QString, command);
        QFETCH(QString, opener);
        QFETCH(QString, reason);
        QTemporaryDir bin;
        const QString seen = bin.filePath("seen");
        // The fake opener writes its argument count and first argument into seen, then runs the
        // row's body.
        QVERIFY(useDesktopOpener(
            bin, opener.isEmpty() ? QString()
                                  : QStringLiteral("printf '%s\\n' \"$#\" \"$1\" > '%1'\n%2").arg(seen, opener)));

        useScript(QStringLiteral("[device]\nname=%1\narrive=0\n").arg(kUnitA));
        MainWindow w;
        QString file;
        if (command == "help") {
            file = QCoreApplication::applicationDirPath() + "/doc/KivoraScan_App_Help_manual.pdf";
            w.on_act_help_triggered();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
            w.m_isAdmin = true;
            // Index 1 gives the driver log's path, the file the command should hand over.
            QCOMPARE(w.m_saneDev.log_path(1, file), SANE_STATUS_GOOD);
            w.on_act_driver_log_triggered();
        }
        QVERIFY(m_prompts.isEmpty()); // nothing waits for the opener
        // Waits until no opener process is left, so its result has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QProcess*>().isEmpty(), 10000);
        if (!opener.isEmpty()) {
            QFile args(seen);
            QVERIFY(args.open(QIODevice::ReadOnly));
            // Exactly one argument: the absolute path of the file.
            QCOMPARE(QString::fromUtf8(args.readAll()), "1\n" + QFileInfo(file).absoluteFilePath() + "\n");
        }
        if (reason.isEmpty()) {
            QCOMPARE(m_prompts, QStringList{});
            return;
        }
        QCOMPARE(m_prompts.size(), 1);
        // The box names the file on a line of its own, then the reason.
        QVERIFY2(m_prompts[0].startsWith("Warning|The file could not be opened:\n" + QFileInfo(file).absoluteFilePath() + "\n"),
                 qPrintable(m_prompts[0]));
        QVERIFY2(m_prompts[0].contains(reason), qPrintable(m_prompts[0]));
    }

    // Quitting while the opener still runs (it may wait for the viewer it
    // started) lets it go without a verdict: a box at the application's
    // teardown would abort the program.
    void quitLetsTheOpenerGo()
    {
        QTemporaryDir bin;
        // An opener that keeps running, as one waiting for a viewer would.
        QVERIFY(useDesktopOpener(bin, QStringLiteral("exec /bin/sleep 30")));
        // Any existing regular file will do; the script itself is handed over.
        QVERIFY(ZtDesktop::openLocalFile(bin.filePath("xdg-open")));
        const auto openers = qApp->findChildren<QProcess*>();
        QCOMPARE(openers.size(), 1);
        QVERIFY(openers[0]->waitForStarted());
        // Quit is queued so that exec() starts and returns at once, with the opener still running.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        // After quitting, the opener process is gone and no verdict box was raised.
        QVERIFY(qApp->findChildren<QProcess*>().isEmpty());
        QCOMPARE(m_prompts, QStringList{});
    }

    // Help opens the manual in doc/ beside the running executable: the
    // build puts it there as the installation does, so Help works in a
    // program started from the build.
    void manual()
    {
        const QString beside = QCoreApplication::applicationDirPath() + "/doc/KivoraScan_App_Help_manual.pdf";
        QVERIFY2(QFileInfo(beside).isFile(), qPrintable(beside));
        MainWindow w;
        w.on_act_help_triggered();
        QCOMPARE(m_prompts, QStringList{});
        // The recording opener receives the manual's absolute path.
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(beside)});
    }
};

QTEST_MAIN(TestDeviceWindow)
#include "tst_device_window.moc"
