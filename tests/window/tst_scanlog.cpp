// The scan-log window, the status-bar panel and the page box.
#include "Widget_StatusBar.h"
#include "ZtLineEdit.h"
#include "dialog_log.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegExpValidator>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test fixture for the scan-log dialog, the status bar and the page box; every slot builds its
// own widgets, so the only state the slots share is the environment set in initTestCase.
class TestScanLog : public QObject
{
    Q_OBJECT

private:
    // Holds the home, config and state folders the environment points at, so whatever the widgets
    // persist stays in this folder and is removed with the test object.
    QTemporaryDir m_sandbox;

    // Looks the row list up by its object name; the helpers below read all rows through it.
    static QListWidget* list(dialog_log& log) { return log.findChild<QListWidget*>("listWidget"); }
    // Buttons are found by object name, so the names used in the tests must match the dialog's own
    // widgets.
    static QPushButton* button(dialog_log& log, const char* name) { return log.findChild<QPushButton*>(name); }
    // Row text without its time stamp "[yy-MM-dd hh:mm:ss]  ".
    static QString rowText(dialog_log& log, int row)
    {
        // Cuts the text after the first "]  " (indexOf points at ']', +3 skips it and the two
        // spaces); for "[stamp]  working(3)" this leaves "working(3)".
        const QString text = list(log)->item(row)->text();
        return text.mid(text.indexOf(QLatin1String("]  ")) + 3);
    }

private slots:
    // Points HOME and the XDG folders into the sandbox before any dialog exists, so a setting
    // stored by a real user cannot change the default that autoScrollIsRemembered checks, nor can
    // the test overwrite it.
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        qputenv("HOME", m_sandbox.filePath("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_sandbox.filePath("config").toUtf8());
        qputenv("XDG_STATE_HOME", m_sandbox.filePath("state").toUtf8());
    }

    // A plain row shows the stamp, two spaces and the text unchanged (non-ASCII included) in
    // black; a row added with the error flag set is red.
    void rowsCarryTimeAndColour()
    {
        dialog_log log(nullptr);
        log.addLog(QStringLiteral("设备已连接"), false, dialog_log::RowPlain);
        log.addLog(QStringLiteral("paper jam"), true, dialog_log::RowPlain);
        QCOMPARE(list(log)->count(), 2);
        const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]  设备已连接$"));
        QVERIFY2(stamp.match(list(log)->item(0)->text()).hasMatch(), qPrintable(list(log)->item(0)->text()));
        QCOMPARE(list(log)->item(0)->foreground().color(), QColor(Qt::black));
        QCOMPARE(list(log)->item(1)->foreground().color(), QColor(Qt::red));
    }

    // A scan's header row carries the running count; the closing row the
    // summary, after which the header shows its text alone again.
    void headerCountsPages()
    {
        // The plain row before the header puts the header at row 1, so the checks show that only
        // the header row gets the count.
        dialog_log log(nullptr);
        log.addLog("before", false, dialog_log::RowPlain);
        log.addLog("working", false, dialog_log::RowScanHeader);
        for (int i = 0; i < 3; ++i)
            log.image_received_from_scanner();
        QCOMPARE(rowText(log, 1), QStringLiteral("working(3)"));
        log.addLog("a page was dropped", true, dialog_log::RowPlain);
        // Closing the scan writes the count of 3 into the end row and takes "(3)" off the header,
        // even with an error row added between them.
        log.addLog("finished", false, dialog_log::RowScanEnd);
        QCOMPARE(rowText(log, 1), QStringLiteral("working"));
        QCOMPARE(rowText(log, 3), QStringLiteral("finished(epicycle scanning images 3 picture)"));
        // a later page count touches no row
        log.image_received_from_scanner();
        QCOMPARE(rowText(log, 1), QStringLiteral("working"));
        QCOMPARE(rowText(log, 3), QStringLiteral("finished(epicycle scanning images 3 picture)"));
    }

    // Clearing during a scan removes the header row but not the count: one page before the clear
    // and one after give "2" in the summary, and the new plain row is left as written.
    void clearDuringScanKeepsCount()
    {
        dialog_log log(nullptr);
        log.addLog("working", false, dialog_log::RowScanHeader);
        log.image_received_from_scanner();
        button(log, "pbtn_clear")->click();
        QCOMPARE(list(log)->count(), 0);
        log.addLog("new row", false, dialog_log::RowPlain);
        log.image_received_from_scanner();
        QCOMPARE(rowText(log, 0), QStringLiteral("new row"));
        log.addLog("finished", false, dialog_log::RowScanEnd);
        QCOMPARE(rowText(log, 1), QStringLiteral("finished(epicycle scanning images 2 picture)"));
    }

    // Each row adds rowsBefore rows plus "last". 1000 + 1 = 1001 rows stay; 1001 + 1 = 1002 passes
    // the limit and the oldest 100 go, leaving 902. A header at row 500 moves down by 100 to row
    // 400; one at row 50 is among the rows dropped.
    void trimming_data()
    {
        QTest::addColumn<int>("headerAt"); // row of the header line, -1 none
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<int>("headerAfter"); // row the header ends on, -1 when trimmed away
        QTest::newRow("1000 rows, no trim") << -1 << 1000 << 1001 << -1;
        QTest::newRow("1001 rows, trimmed by 100") << -1 << 1001 << 902 << -1;
        QTest::newRow("header survives trimming") << 500 << 1001 << 902 << 400;
        QTest::newRow("header trimmed away") << 50 << 1001 << 902 << -1;
    }

    // After the trim one page is counted, so "(1)" appears only if the dialog still knows where
    // its header row is after the rows above it were removed.
    void trimming()
    {
        QFETCH(int, headerAt);
        QFETCH(int, rowsBefore);
        QFETCH(int, rowsAfter);
        QFETCH(int, headerAfter);
        dialog_log log(nullptr);
        for (int i = 0; i < rowsBefore; ++i)
            log.addLog(QString::number(i), false, i == headerAt ? dialog_log::RowScanHeader : dialog_log::RowPlain);
        log.addLog("last", false, dialog_log::RowPlain);
        QCOMPARE(list(log)->count(), rowsAfter);
        // The newest row is always the last one kept, whatever was trimmed.
        QCOMPARE(rowText(log, rowsAfter - 1), QStringLiteral("last"));
        log.image_received_from_scanner();
        if (headerAfter >= 0) {
            QCOMPARE(rowText(log, headerAfter), QString::number(headerAt) + "(1)");
        } else {
            // With the header gone, no remaining row may take the count.
            for (int r = 0; r < list(log)->count(); ++r)
                QVERIFY(!rowText(log, r).endsWith("(1)"));
        }
    }

    // shown lists the buttons expected visible: offline hides all four whatever the scan state or
    // page count; scanning shows only stop; idle shows continue and finish, plus export once pages
    // were counted.
    void buttonsByState_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<int>("pages");     // pages counted before
        QTest::addColumn<QString>("shown"); // visible among stop, export, continue, finish
        QTest::newRow("offline") << false << false << 2 << "";
        QTest::newRow("offline while scanning") << false << true << 0 << "";
        QTest::newRow("scanning") << true << true << 2 << "pbtn_stop";
        QTest::newRow("idle without pages") << true << false << 0 << "pbtn_continuScan,pbtn_finishScan";
        QTest::newRow("idle with pages") << true << false << 2 << "pbtn_export,pbtn_continuScan,pbtn_finishScan";
    }

    void buttonsByState()
    {
        QFETCH(bool, online);
        QFETCH(bool, scanning);
        QFETCH(int, pages);
        QFETCH(QString, shown);
        dialog_log log(nullptr);
        log.show();
        // Starts every row from offline and idle, so only the second updateStatus call decides
        // which buttons show.
        log.updateStatus(false, false);
        for (int i = 0; i < pages; ++i)
            log.image_received_from_scanner();
        log.updateStatus(online, scanning);
        const QStringList expected = shown.split(',', Qt::SkipEmptyParts);
        // Checks both ways: a listed button must be visible and an unlisted one hidden; clear and
        // auto-scroll stay visible in every state.
        for (const char* name : {"pbtn_stop", "pbtn_export", "pbtn_continuScan", "pbtn_finishScan"})
            QCOMPARE(button(log, name)->isVisible(), expected.contains(QLatin1String(name)));
        QVERIFY(button(log, "pbtn_clear")->isVisible());
        QVERIFY(log.findChild<QCheckBox*>("cbox_autoScroll")->isVisible());
    }

    // QAbstractButton::click() works on hidden buttons too, so stop and export are clicked here
    // while the dialog is idle and still emit their signals.
    void buttonSignals()
    {
        dialog_log log(nullptr);
        log.show();
        log.updateStatus(true, false);
        QSignalSpy stop(&log, &dialog_log::stopScan);
        QSignalSpy cont(&log, &dialog_log::continueScan);
        QSignalSpy exported(&log, &dialog_log::exportScanned);

        log.image_received_from_scanner();
        button(log, "pbtn_continuScan")->click();
        QCOMPARE(cont.count(), 1);
        // continuing restarts the count: idle again without pages shows no export
        log.updateStatus(false, false);
        log.updateStatus(true, false);
        QVERIFY(!button(log, "pbtn_export")->isVisible());

        button(log, "pbtn_stop")->click();
        QCOMPARE(stop.count(), 1);
        button(log, "pbtn_export")->click();
        QCOMPARE(exported.count(), 1);
        // Finish emits stopScan as well (the count reaches 2) and hides the dialog.
        button(log, "pbtn_finishScan")->click();
        QCOMPARE(stop.count(), 2);
        QVERIFY(!log.isVisible());

        // Escape closes the window the same way
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        QTest::keyClick(&log, Qt::Key_Escape);
        QCOMPARE(stop.count(), 3);
        QVERIFY(!log.isVisible());
    }

    // The box starts checked; unchecking it in one dialog must carry over to a dialog made after
    // the first is destroyed.
    void autoScrollIsRemembered()
    {
        {
            dialog_log log(nullptr);
            QVERIFY(log.findChild<QCheckBox*>("cbox_autoScroll")->isChecked());
            log.findChild<QCheckBox*>("cbox_autoScroll")->setChecked(false);
        }
        dialog_log again(nullptr);
        QVERIFY(!again.findChild<QCheckBox*>("cbox_autoScroll")->isChecked());
        // Sets the default back so later tests in this run see the box checked again.
        again.findChild<QCheckBox*>("cbox_autoScroll")->setChecked(true);
    }

    // The page label reads index + 1 over count, so index -1 shows "0/12" and index 0 shows
    // "1/12"; pixel info is joined with '*' and the mouse position keeps its negative sign.
    void statusBarTexts()
    {
        QAction zoomIn(nullptr), zoomOut(nullptr);
        Widget_StatusBar bar(&zoomIn, &zoomOut, nullptr);
        auto label = [&](const char* name) { return bar.findChild<QLabel*>(name)->text(); };
        QCOMPARE(label("lbl_page"), QStringLiteral("page"));
        bar.setPageInfo(12, -1);
        QCOMPARE(label("lbl_page"), QStringLiteral("0/12"));
        bar.setPageInfo(12, 0);
        QCOMPARE(label("lbl_page"), QStringLiteral("1/12"));
        bar.setPixelInfo(2480, 3508, 24);
        QCOMPARE(label("lbl_size"), QStringLiteral("2480*3508*24"));
        bar.setMousePosInfo(-3, 17);
        QCOMPARE(label("lbl_mousePos"), QStringLiteral("X:-3, Y:17"));

        // The zoom label has no object name; the loop keeps the last child label without one and
        // expects it to be the zoom label.
        QLabel* zoom = nullptr;
        for (QLabel* l : bar.findChildren<QLabel*>())
            if (l->objectName().isEmpty())
                zoom = l;
        QVERIFY(zoom);
        QCOMPARE(zoom->text(), QStringLiteral("zoom"));
        // Percentages are cut, not rounded: 0.256 gives 25.6, shown as "25%"; 0.999 gives 99.9,
        // shown as "99%".
        const QList<QPair<double, QString>> scales{{1.0, "100%"}, {0.256, "25%"}, {0.999, "99%"}, {4.0, "400%"}};
        for (const auto& s : scales) {
            bar.setScale(s.first);
            QCOMPARE(zoom->text(), s.second);
        }
    }

    void deviceStatus()
    {
        // No zoom actions are passed; nothing here touches zoom.
        Widget_StatusBar bar(nullptr, nullptr, nullptr);
        QSignalSpy dbl(&bar, &Widget_StatusBar::statusInfoDblClick);
        QLabel* status = bar.findChild<QLabel*>("lbl_devSts");
        // The error flag paints the text red in both the active and the inactive palette groups,
        // so it stays red when the window loses focus; the tags stay literal text.
        bar.setDeviceStatusInfo(QStringLiteral("<b>paper jam</b>"), true);
        QCOMPARE(status->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(status->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(status->textFormat(), Qt::PlainText); // driver text is never rich text
        bar.setDeviceStatusInfo(QStringLiteral("ready"), false);
        QCOMPARE(status->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::black));

        // However long the text, the bar asks for no more room (the main
        // window would grow past the screen).
        const int least = bar.minimumSizeHint().width();
        bar.setDeviceStatusInfo(QString(400, QLatin1Char('x')), true);
        QCOMPARE(bar.minimumSizeHint().width(), least);
        bar.setDeviceStatusInfo(QStringLiteral("ready"), false);

        // Only the device-status label emits statusInfoDblClick; a double click on the page label
        // leaves the count at 1.
        QTest::mouseDClick(status, Qt::LeftButton);
        QCOMPARE(dbl.count(), 1);
        QTest::mouseDClick(bar.findChild<QLabel*>("lbl_page"), Qt::LeftButton);
        QCOMPARE(dbl.count(), 1);
    }

    // On focus the box keeps the part before '/' and selects it: "3/12" becomes "3"; a bare number
    // or empty text is kept as it is.
    void pageBoxFocus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::newRow("page of count") << "3/12" << "3";
        QTest::newRow("number alone") << "7" << "7";
        QTest::newRow("empty") << "" << "";
    }

    // Another edit takes focus first so that setFocus on the box is a real focus change with a tab
    // reason; the box is moved so the two edits do not overlap.
    void pageBoxFocus()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QWidget window;
        auto* other = new QLineEdit(&window);
        auto* box = new ZtLineEdit(&window);
        box->move(0, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        box->setText(text);
        box->setFocus(Qt::TabFocusReason);
        // Focus events can arrive after setFocus returns, so the test waits for them.
        QTRY_VERIFY(box->hasFocus());
        QCOMPARE(box->text(), kept);
        QCOMPARE(box->selectedText(), kept);
    }
};

// Creates a QApplication because the tests show widgets.
QTEST_MAIN(TestScanLog)
#include "tst_scanlog.moc"
