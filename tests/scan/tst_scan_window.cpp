// The scan commands end to end: the window offscreen against the virtual
// scanner, driven by scripts, every question answered through the prompt seam.
#include "Dialog_AquireInto.h"
#include "Dialog_InsertIndex.h"
#include "Dialog_MultiRotate.h"
#include "Dialog_ClrCache.h"
#include "MainWindow.h"
#include "Widget_StatusBar.h"
#include "ZtImgFmt.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtPageRoad.h"
#include "ZtPrompt.h"
#include "ZtSane.h"
#include "ZtUIGlobal.h"
#include "dialog_log.h"
#include "dialog_wrong_img.h"
#include "scan_fixture.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QLineEdit>
#include <QRadioButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace scanfx;

namespace {
const char kDevice[] = "[device]\nname = Kivora KV-T1 - A\narrive = 0\n";
}

class TestScan : public QObject
{
    Q_OBJECT

    QTemporaryDir m_sandbox;
    QStringList m_prompts;
    // Decides a dialog the window runs; returns the dialog result (-1: the
    // handler clicked a button itself).
    std::function<int(QDialog*)> m_onDialog;

    std::unique_ptr<MainWindow> open(const QString& extra)
    {
        useScript(m_sandbox, QString::fromUtf8(kDevice) + extra);
        auto w = std::make_unique<MainWindow>();
        w->m_confirmClose = false;
        w->m_wakeUpMs = 400;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(w->m_saneDev.is_online(), 15000); }();
        return w;
    }
    // As open(), with each scanned page stored only once `gate` lets it
    // through.
    std::unique_ptr<MainWindow> openGated(const QString& extra, QSemaphore& gate)
    {
        auto w = open(extra);
        MainWindow* window = w.get();
        window->m_road->setStore(
            [window, &gate](ZtImage page, ZtRoadItem& item) {
                gate.tryAcquire(1, 30000);
                window->storeOnRoad(page, item);
            },
            false);
        return w;
    }
    static QStringList listed(MainWindow& w)
    {
        QStringList out;
        int count = 0;
        w.m_thumb->getItemCount(&count);
        for (int i = 0; i < count; ++i) {
            QString name;
            w.m_thumb->getItemFileName(i, name);
            out << name;
        }
        return out;
    }
    static bool scanDone(MainWindow& w) { return !w.m_isScanning; }
    // The page count of the scan log's last closing row; -1 without one.
    static int closingCount(MainWindow& w)
    {
        const QRegularExpression closing(QStringLiteral("\\(epicycle scanning images (\\d+) picture\\)$"));
        const QStringList log = rows(w.m_dlgLog);
        for (int i = log.size() - 1; i >= 0; --i) {
            const QRegularExpressionMatch m = closing.match(log.at(i));
            if (m.hasMatch())
                return m.captured(1).toInt();
        }
        return -1;
    }
    // Accepts the insert dialog with this insert type.
    static std::function<int(QDialog*)> insertAt(int type)
    {
        return [type](QDialog* d) {
            if (auto* dlg = qobject_cast<Dialog_InsertIndex*>(d)) {
                dlg->m_insertType = type;
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        };
    }
    // Clicks the message box's button with this text.
    static std::function<int(QDialog*)> click(const QString& text)
    {
        return [text](QDialog* d) {
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
                if (b->text() == text) {
                    b->click();
                    return -1;
                }
            }
            return int(QDialog::Rejected);
        };
    }

    // How the device's last scan ended, from its own log.
    struct DeviceEnd {
        int fed = -1;           // sheets it fed
        bool cancelled = false; // it stopped at the window's word
        QString line;
    };
    // The device's "scan finished" lines so far (its log holds the scans of
    // the rows before too).
    static QStringList scanEnds(MainWindow& w)
    {
        char log[SCAN_LOG_PATH_SIZE] = {0};
        unsigned kind = 0;
        if (sane_kvsane_io_control(w.m_saneDev.handle(), SCAN_IO_GET_LOG_PATH, log, &kind) != 0)
            return QStringList();
        QFile deviceLog(QString::fromUtf8(log));
        if (!deviceLog.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(deviceLog.readAll()).split('\n').filter(QStringLiteral("scan finished after"));
    }
    // How the scan after the first `before` ended. The device writes its
    // line after it handed the end over: it is waited for.
    static DeviceEnd deviceEnd(MainWindow& w, int before)
    {
        DeviceEnd end;
        QStringList ends;
        if (!QTest::qWaitFor([&] { return (ends = scanEnds(w)).size() > before; }, 10000))
            return end;
        end.line = ends.at(before);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("scan finished after (\\d+) page")).match(end.line);
        end.fed = m.hasMatch() ? m.captured(1).toInt() : -1;
        end.cancelled = end.line.contains(QString::fromUtf8("扫描已取消"));
        return end;
    }
    // What a stop's message says after its cause, for a scan stopped at
    // page `failing` (`scanning`: told at the scan's end, not after it):
    // the rest are in the feeder only when the device stopped at the
    // window's word, and the sheets it fed from `firstLost` on are named.
    static QString stopTail(const DeviceEnd& end, int firstLost, bool scanning = true)
    {
        QString tail;
        if (scanning)
            tail = end.cancelled ? QStringLiteral(" The scan has stopped; the remaining sheets are still in the feeder.")
                                 : QStringLiteral(" The scan has stopped.");
        if (end.fed > firstLost)
            tail += QStringLiteral(" Pages %1 had already been scanned and were not saved; feed them again.")
                        .arg(end.fed == firstLost + 1 ? QString::number(end.fed)
                                                      : QStringLiteral("%1\u2013%2").arg(firstLost + 1).arg(end.fed));
        return tail;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        sandbox(m_sandbox);
        qApp->setQuitOnLastWindowClosed(false);
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            m_prompts << r.title + "|" + r.text;
            ZtPrompt::Answer a;
            a.button = QMessageBox::Ok;
            a.dialogResult = r.dialog && m_onDialog ? m_onDialog(r.dialog) : QDialog::Rejected;
            return a;
        });
    }

    void init()
    {
        m_prompts.clear();
        m_onDialog = nullptr;
    }

    // Pages of a scan land in the cache folder and the list; the next scan
    // asks whether to clear them first.
    void scanIntoList_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("afterSecond");
        QTest::newRow("clear") << "Clear, then start scan" << 3;
        QTest::newRow("keep") << "Do NOT clear, then start scan" << 6;
        QTest::newRow("cancel") << "Cancel" << 3;
    }
    void scanIntoList()
    {
        QFETCH(QString, answer);
        QFETCH(int, afterSecond);
        auto w = open("feeder = 3\n");
        w->ui->act_acquire->trigger();
        QVERIFY(w->m_isScanning);
        QVERIFY(w->m_dlgLog->isVisible());
        QVERIFY(!w->ui->act_acquire->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        const QStringList first = listed(*w);
        QCOMPARE(first.size(), 3);
        QCOMPARE(closingCount(*w), 3);
        for (const QString& n : first) {
            QVERIFY2(n.startsWith(Dialog_ClrCache::getCachePath()) && n.endsWith(".jpg"), qPrintable(n));
            QVERIFY(QFileInfo(n).isFile());
        }
        QVERIFY(m_prompts.isEmpty()); // an empty list asks nothing
        QVERIFY(w->ui->act_acquire->isEnabled());

        m_onDialog = click(answer);
        w->ui->act_acquire->trigger();
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts[0].section('|', 0, 0), QStringLiteral("Question"));
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(listed(*w).size(), afterSecond, 20000);
        QCOMPARE(listed(*w).mid(0, 3) == first, answer != "Clear, then start scan");
    }

    // Pages that come off the road together are listed together: the newest
    // is current and the only one selected, as when they come one by one.
    void runOfPagesSelectsNewest()
    {
        auto w = open("feeder = 1\n");
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            names << m_sandbox.filePath(QStringLiteral("run%1.png").arg(i));
            QImage page(40, 60, QImage::Format_RGB32);
            page.fill(Qt::white);
            QVERIFY(page.save(names.last()));
        }
        for (const QString& name : names)
            w->addToRoadRun(name, true, nullptr);
        w->flushRoadRun();
        QCOMPARE(listed(*w).size(), 3);
        int current = -1;
        w->m_thumb->getCurrItem(&current);
        QCOMPARE(current, 2);
        for (int i = 0; i < 3; ++i) {
            bool selected = false;
            w->m_thumb->itemIsSelect(i, &selected);
            QCOMPARE(selected, i == 2);
        }
    }

    // A page that comes within the view's interval waits to be shown; until
    // then the view holds no page, so a turn or an edit can never land on the
    // page before and be saved into the new page's file.
    void deferredPageHoldsNoPageMeanwhile()
    {
        auto w = open("feeder = 1\n");
        w->m_isScanning = true; // as during a scan: the view is refreshed at most every interval
        w->m_roadViewTimer->setInterval(60000);
        uint32_t widths[2] = {40, 80};
        for (int i = 0; i < 2; ++i) {
            const QString name = m_sandbox.filePath(QStringLiteral("deferred%1.png").arg(i));
            QImage file(int(widths[i]), 60, QImage::Format_RGB32);
            file.fill(Qt::white);
            QVERIFY(file.save(name));
            ZtImage page = nullptr;
            QCOMPARE(ZtBase_CreateImage(widths[i], 60, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_ORIGIN_TOP, &page), ZtResult(0));
            ZtRoadItem item;
            item.pageFile = name;
            item.view = ZtImgView::prepare(page);
            w->addToRoadRun(name, true, &item);
            w->flushRoadRun();
            if (i == 0) {
                QVERIFY(w->m_view->hasImage()); // the first is shown at once
                QCOMPARE(w->m_view->imageInfo().width, widths[0]);
            }
        }
        QVERIFY(!w->m_view->hasImage());
        w->updateActionStatus();
        QVERIFY(!w->ui->act_90Left->isEnabled());
        QVERIFY(!w->ui->act_imageEdit->isEnabled());

        w->showDeferredRoadPage(); // the interval is over
        QVERIFY(w->m_view->hasImage());
        QCOMPARE(w->m_view->imageInfo().width, widths[1]);
        QVERIFY2(w->m_statusBar->findChild<QLabel*>("lbl_size")->text().startsWith("80*60*"),
                 qPrintable(w->m_statusBar->findChild<QLabel*>("lbl_size")->text()));
        w->m_isScanning = false;
    }

    // A jam page waits for its decision; kept, it takes its place in scan order.
    void abnormalPageDecided()
    {
        auto w = open("feeder = 3\nsheet-status = 2:2\n");
        w->ui->act_acquire->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(listed(*w).size(), 2);
        QCOMPARE(int(w->m_wrongImgDialogs.size()), 1);
        dialog_wrong_img* dlg = w->m_wrongImgDialogs[0];
        QCOMPARE(dlg->index(), 1);
        QVERIFY(dlg->isVisible());
        const QString file = dlg->image_file();
        dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(listed(*w).size(), 3);
        QCOMPARE(listed(*w).at(1), file);
    }

    // A paper jam's report follows the pages the driver delivered before it:
    // when its red row appears, the pages before the jam are listed and the
    // jammed page waits for its decision; the scan's end comes last.
    void jamReportFollowsThePages()
    {
        auto w = open("feeder = 6\nsheet-status = 4:3\n");
        int listedAtError = -1;
        int decisionsAtError = -1;
        connect(w.get(), &MainWindow::sane_dev_error, w.get(), [&] {
            listedAtError = listed(*w).size();
            decisionsAtError = int(w->m_wrongImgDialogs.size());
        });
        w->ui->act_acquire->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(listedAtError, 3);
        QCOMPARE(decisionsAtError, 1);
        const QStringList log = rows(w->m_dlgLog);
        QCOMPARE(log.size() >= 2, true);
        QCOMPARE(log.at(log.size() - 2), QString::fromUtf8("卡纸"));
        QVERIFY2(log.last().startsWith(QString::fromUtf8("卡纸，扫描已停止")), qPrintable(log.last()));
        QCOMPARE(closingCount(*w), 3);
        QCOMPARE(listed(*w).size(), 3);
    }

    void insertFromScanner_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("position"); // of the scanned page in the list of 3 + 1
        QTest::newRow("before first") << 0 << 1 << 0;
        QTest::newRow("before current") << 1 << 1 << 1;
        QTest::newRow("after current") << 2 << 1 << 2;
        QTest::newRow("after last") << 3 << 1 << 3;
        QTest::newRow("before current, none") << 1 << -1 << 3;
    }
    void insertFromScanner()
    {
        QFETCH(int, type);
        QFETCH(int, current);
        QFETCH(int, position);
        auto w = open("feeder = 3, 1\n");
        w->ui->act_acquire->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QTRY_COMPARE(listed(*w).size(), 3);
        const QStringList before = listed(*w);
        w->m_currIndex = current;
        m_onDialog = insertAt(type);
        w->ui->act_insertFromScanner->trigger();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        const QStringList after = listed(*w);
        QCOMPARE(after.size(), 4);
        QVERIFY(!before.contains(after.at(position)));
    }

    // Single sheet, then "continue" from the scan log: one sheet again.
    void continueAfterSingleSheet()
    {
        auto w = open("feeder = 5\n");
        w->m_dlgLog->continueScan(); // no scan yet: nothing happens
        QVERIFY(!w->m_isScanning);
        QVERIFY(listed(*w).isEmpty());
        w->ui->act_acquireSingle->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(listed(*w).size(), 1);
        emit w->m_dlgLog->continueScan();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(listed(*w).size(), 2);
        QVERIFY(m_prompts.isEmpty()); // continuing never asks to clear
    }

    // While the export counts the pages it is about to write no scan starts,
    // whichever road the command comes by (the scan log's continue button
    // stays clickable meanwhile); after the count, continuing scans again.
    void noScanWhileExportCounts()
    {
        auto w = open("feeder = 5\n");
        w->ui->act_acquireSingle->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(listed(*w).size(), 1);
        {
            MainWindow::BusyScope counting(w.get(), MainWindow::BusyExportCount);
            emit w->m_dlgLog->continueScan();
            QVERIFY(!w->m_isScanning);
            m_onDialog = insertAt(3);
            w->on_act_insertFromScanner_triggered();
            QVERIFY(!w->m_isScanning);
        }
        emit w->m_dlgLog->continueScan();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(listed(*w).size(), 2);
    }

    void failedStart()
    {
        auto w = open("refuse-start = 8\nrefuse-start-count = 1\n");
        w->ui->act_acquire->trigger();
        QVERIFY(!w->m_isScanning);
        QCOMPARE(w->m_scanTarget, 1);
        const QString last = rows(w->m_dlgLog).last();
        QVERIFY2(last.startsWith(QStringLiteral("start failed(")) && last.endsWith(")") &&
                     last.size() > int(qstrlen("start failed()")),
                 qPrintable(last));
        QCOMPARE(w->m_statusBar->findChild<QLabel*>("lbl_devSts")->text(), QStringLiteral("start failed"));
        QVERIFY(w->m_dlgLog->isVisible());
        // The refusal was once: continue from the log window starts the scan.
        emit w->m_dlgLog->continueScan();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(listed(*w).size(), 5);
    }

    // "Do not save" to saving the edited page before a scan drops the edit:
    // the view shows the page as it is on disk, also when the scan does not
    // start and no scanned page takes its place. Escape or the box's close
    // button cancels the scan: nothing starts, the edit stays; so does a
    // save the user chose that did not happen (a scanned page's Save As
    // dialog left with Escape).
    void saveQuestionBeforeScan_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("do not save") << "do not save";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("box closed") << "close";
        QTest::newRow("yes, Save As cancelled") << "yes";
    }
    void saveQuestionBeforeScan()
    {
        QFETCH(QString, answer);
        auto w = open("refuse-start = 8\nrefuse-start-count = 1\n");
        // A scanned page's file, saved through Save As.
        QVERIFY(QDir().mkpath(Dialog_ClrCache::getCachePath()));
        const QString file = answer == QLatin1String("yes") ? Dialog_ClrCache::getCachePath() + "wide.png"
                                                            : m_sandbox.filePath("wide.png");
        ZtImage page = nullptr;
        QCOMPARE(ZtBase_CreateImage(120, 60, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &page), 0u);
        QCOMPARE(ZtImgFmt_SaveImage(page, 0, nullptr, QFile::encodeName(file).constData()), 0u);
        ZtBase_DestroyImage(page);
        const auto shownWidth = [&w] {
            ZtImage image = nullptr;
            ZtImageInfo info = {};
            if (w->isPageLoading() || w->m_view->getImage(&image) != 0 || !image || ZtBase_GetImageInfo(image, &info) != 0)
                return 0u;
            return info.width;
        };
        w->m_thumb->addItems({file});
        QTRY_COMPARE(shownWidth(), 120u);
        w->ui->act_90Left->trigger();
        QTRY_COMPARE(shownWidth(), 60u);
        QVERIFY(w->m_isModified);

        QStringList asked;
        m_onDialog = [&asked, answer](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            if (!box) {
                asked << d->metaObject()->className();
                return int(QDialog::Rejected);
            }
            asked << box->text();
            if (box->text() == QLatin1String("modified, save it?") && answer != QLatin1String("do not save") &&
                answer != QLatin1String("yes")) {
                box->show();
                if (answer == QLatin1String("escape"))
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    box->close();
                return box->result();
            }
            for (const QString& text : {QStringLiteral("Do NOT clear, then start scan"), answer}) {
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text() == text) {
                        b->click();
                        return -1;
                    }
                }
            }
            return int(QDialog::Rejected);
        };
        w->ui->act_acquire->trigger();
        QVERIFY(!w->m_isScanning);
        QCOMPARE(asked.filter("modified, save it?").size(), 1);
        QCOMPARE(asked.contains("Dialog_SaveAs"), answer == QLatin1String("yes"));
        const bool dropped = answer == QLatin1String("do not save");
        // The start was asked of the driver (and refused) only after "do not save".
        QCOMPARE(rows(w->m_dlgLog).filter(QStringLiteral("start failed(")).size(), dropped ? 1 : 0);
        QCOMPARE(w->m_isModified, !dropped);
        QTRY_COMPARE(shownWidth(), dropped ? 120u : 60u);
    }

    // A page edited while a scan runs is asked about once: when the user
    // stays on it (Escape on the question, or a save chosen that did not
    // happen), the scan's later pages join the list without asking again and
    // the edited page stays current with its edit. The pages are let through
    // one by one, so that each is listed on its own.
    void editDuringScanAskedOnce_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("yes, Save As cancelled") << "yes";
    }
    void editDuringScanAskedOnce()
    {
        QFETCH(QString, answer);
        QSemaphore gate;
        auto w = openGated("feeder = 12\n", gate);
        int asked = 0;
        QStringList others;
        m_onDialog = [&asked, &others, answer](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            if (!box || box->text() != QLatin1String("modified, save it?")) {
                others << d->metaObject()->className();
                return int(QDialog::Rejected); // the scanned page's Save As: cancelled
            }
            ++asked;
            if (answer == QLatin1String("yes"))
                return click("yes")(d);
            box->show();
            QTest::keyClick(box, Qt::Key_Escape);
            return box->result();
        };
        // One more page stored; waits a while for the list to grow (a later
        // page may take the turn of one still on its way: the next one sent
        // lets both through).
        int sent = 0;
        const auto letOneThrough = [&] {
            const int before = listed(*w).size();
            gate.release();
            ++sent;
            (void)QTest::qWaitFor([&] { return listed(*w).size() > before; }, 3000);
        };
        w->ui->act_acquire->trigger();
        QVERIFY(w->m_isScanning);
        while (listed(*w).isEmpty() && sent < 12)
            letOneThrough();
        QTRY_VERIFY_WITH_TIMEOUT(w->m_view->hasImage() && !w->isPageLoading(), 20000);
        const QString edited = w->m_currFilePath;
        const int editedIndex = listed(*w).indexOf(edited);
        QVERIFY(editedIndex >= 0);
        QTRY_VERIFY((w->ui->act_90Left->trigger(), w->m_isModified));
        while (sent < 12)
            letOneThrough();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 30000);
        QCOMPARE(listed(*w).size(), 12);
        QCOMPARE(asked, 1);
        QCOMPARE(others, answer == QLatin1String("yes") ? QStringList{"Dialog_SaveAs"} : QStringList{});
        QCOMPARE(w->m_currFilePath, edited);
        int current = -1;
        w->m_thumb->getCurrItem(&current);
        QCOMPARE(current, editedIndex);
        QVERIFY(w->m_isModified);
    }

    // The choice to stay on an edited page is the choice for that edit: once
    // the edit is saved, or another page became current, a new edit of the
    // page is asked about again when a page of the scan takes its place (an
    // abnormal page kept after the scan is listed as the scan's pages are).
    void editKeptForScanForgotten_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("the edit saved") << "save";
        QTest::newRow("another page current") << "another page";
    }
    void editKeptForScanForgotten()
    {
        QFETCH(QString, then);
        QSemaphore gate;
        auto w = openGated("feeder = 3\nsheet-status = 3:2\n", gate);
        // A page of the user's own, outside the page cache.
        const QString own = m_sandbox.filePath("own.png");
        ZtImage image = nullptr;
        QCOMPARE(ZtBase_CreateImage(120, 60, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &image), 0u);
        QCOMPARE(ZtImgFmt_SaveImage(image, 0, nullptr, QFile::encodeName(own).constData()), 0u);
        ZtBase_DestroyImage(image);
        w->m_thumb->addItems({own});
        QTRY_VERIFY_WITH_TIMEOUT(w->m_view->hasImage() && !w->isPageLoading(), 20000);
        const QString edited = w->m_currFilePath;

        // Each question about the edit is answered by the next answer;
        // Escape when none is left.
        int asked = 0;
        QStringList answers;
        m_onDialog = [&asked, &answers](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            if (box && box->text() == QLatin1String("modified, save it?")) {
                ++asked;
                const QString answer = answers.isEmpty() ? QStringLiteral("escape") : answers.takeFirst();
                if (answer != QLatin1String("escape"))
                    return click(answer)(d);
                box->show();
                QTest::keyClick(box, Qt::Key_Escape);
                return box->result();
            }
            return click("Do NOT clear, then start scan")(d);
        };
        const auto edit = [&w] { QTRY_VERIFY((w->ui->act_90Left->trigger(), w->m_isModified)); };
        const auto sent = [&w](int pages) { return listed(*w).size() + int(w->m_wrongImgDialogs.size()) == pages; };

        w->ui->act_acquire->trigger();
        QVERIFY(w->m_isScanning);
        edit();
        // The first page asks; the user stays on the edited page, and the
        // scan's other pages follow it without asking.
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(sent(2), 20000);
        QCOMPARE(asked, 1);
        gate.release(2);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 30000);
        QTRY_VERIFY(sent(4));
        QCOMPARE(asked, 1);
        QCOMPARE(w->m_currFilePath, edited);
        QCOMPARE(int(w->m_wrongImgDialogs.size()), 1);

        if (then == QLatin1String("save")) {
            w->ui->act_save->trigger();
            QVERIFY(!w->m_isModified);
        } else {
            // Asked, and left without the edit; then back.
            answers << "do not save";
            w->m_thumb->setCurrItem(1);
            QCOMPARE(asked, 2);
            QTRY_VERIFY(w->m_currFilePath != edited);
            w->m_thumb->setCurrItem(0);
            QTRY_VERIFY_WITH_TIMEOUT(w->m_currFilePath == edited && w->m_view->hasImage() && !w->isPageLoading(),
                                     20000);
        }
        const int askedBefore = asked;
        edit();
        // The jammed page kept joins the list as the scan's pages do: the
        // new edit is asked about.
        w->m_wrongImgDialogs[0]->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(listed(*w).size(), 4);
        QCOMPARE(asked, askedBefore + 1);
        QCOMPARE(w->m_currFilePath, edited);
        QVERIFY(w->m_isModified);
    }

    // A sleeping device: a refused start, a wait with the scan commands off
    // even when something updates the actions meanwhile, and no scan by itself.
    void sleepingDevice()
    {
        auto w = open("asleep = yes\nfeeder = 2\n");
        bool enabledDuringWait = true;
        QTimer::singleShot(100, w.get(), [&] {
            w->updateActionStatus();
            enabledDuringWait = w->ui->act_acquire->isEnabled() || w->ui->menu_scan->isEnabled() ||
                                w->ui->act_acquireSingle->isEnabled();
            w->ui->act_acquire->trigger(); // refused during the wait
        });
        w->ui->act_acquire->trigger();
        QVERIFY(!enabledDuringWait);
        QVERIFY(!w->m_isScanning);
        QVERIFY(listed(*w).isEmpty());
        const QStringList log = rows(w->m_dlgLog);
        QCOMPARE(log.last(), QStringLiteral("already waked up device"));
        QVERIFY(log.at(log.size() - 2).startsWith(QStringLiteral("start failed(")));
        QCOMPARE(log.filter(QStringLiteral("start failed(")).size(), 1);
        QVERIFY(w->ui->act_acquire->isEnabled());
        w->ui->act_acquire->trigger();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(listed(*w).size(), 2);
    }

    // Scan into a folder with the profile dialog: dated folder, numbered
    // files, every file listed; the typed folder gets its separator.
    void batchScanWritesTree()
    {
        auto w = open("feeder = 4\n");
        const QString folder = m_sandbox.filePath("out"); // no trailing separator
        m_onDialog = [folder](QDialog* d) {
            auto* dlg = qobject_cast<Dialog_AquireInto*>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            dlg->findChild<QLineEdit*>("lineEdit_directory")->setText(folder);
            dlg->findChild<QCheckBox*>("cbtn_subFolder")->setChecked(true);
            dlg->findChild<QCheckBox*>("cbtn_subFolderByBlank")->setChecked(false);
            dlg->findChild<QCheckBox*>("cbtn_subFolderByColor")->setChecked(false);
            dlg->findChild<QLineEdit*>("lineEdit_fileName")->setText("page");
            dlg->findChild<QSpinBox*>("spin_index")->setValue(1);
            dlg->findChild<QComboBox*>("cbox_evenOdd")->setCurrentIndex(0);
            dlg->findChild<QCheckBox*>("cbtn_multiFile")->setChecked(false);
            return int(QDialog::Accepted);
        };
        w->ui->act_acquireInto->trigger();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        const QString day = QDate::currentDate().toString("yyyy-MM-dd");
        const QStringList files = tree(folder);
        QCOMPARE(files.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(files[i].startsWith(day + QStringLiteral("/page%1.").arg(i + 1, 3, 10, QChar('0'))),
                     qPrintable(files[i]));
        }
        QCOMPARE(listed(*w).size(), 4);
        QVERIFY(listed(*w).at(0).startsWith(folder + "/" + day + "/"));
    }

    // A page still being stored when the next scan starts is stored by the
    // settings of its own scan: the new scan's settings wait until the
    // road is idle. The window answers during that wait: here only its
    // event loop lets the late page go. Held past the wait's bound, the
    // start is refused with the reason, and a later start goes ahead.
    void startWaitsForPagesStillStored_data()
    {
        QTest::addColumn<bool>("releasedByEventLoop");
        QTest::newRow("stored meanwhile") << true;
        QTest::newRow("held past the bound") << false;
    }
    void startWaitsForPagesStillStored()
    {
        QFETCH(bool, releasedByEventLoop);
        auto w = open("feeder = 1\n");
        const QString first = m_sandbox.filePath("first"), second = m_sandbox.filePath("second");
        QDir(first).removeRecursively();
        QDir(second).removeRecursively();
        QString folder = first;
        m_onDialog = [&folder](QDialog* d) {
            auto* dlg = qobject_cast<Dialog_AquireInto*>(d);
            if (!dlg)
                return click("Do NOT clear, then start scan")(d);
            dlg->findChild<QLineEdit*>("lineEdit_directory")->setText(folder);
            dlg->findChild<QCheckBox*>("cbtn_subFolder")->setChecked(false);
            dlg->findChild<QCheckBox*>("cbtn_subFolderByBlank")->setChecked(false);
            dlg->findChild<QCheckBox*>("cbtn_subFolderByColor")->setChecked(false);
            dlg->findChild<QCheckBox*>("cbtn_multiFile")->setChecked(false);
            dlg->findChild<QLineEdit*>("lineEdit_fileName")->setText("page");
            dlg->findChild<QSpinBox*>("spin_index")->setValue(1);
            return int(QDialog::Accepted);
        };
        w->ui->act_acquireInto->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(tree(first).size(), 1);

        // A late page of the first scan on a slow disk: stored only when the
        // gate opens (or long after the start's bound).
        QSemaphore gate;
        w->m_road->setStore(
            [&w, &gate](ZtImage page, ZtRoadItem& item) {
                gate.tryAcquire(1, 8000);
                w->storeOnRoad(page, item);
            },
            true);
        w->m_startWaitMs = releasedByEventLoop ? 4000 : 300;
        std::thread driver([&w] { w->m_road->submitPage(makePage(ZT_IMAGE_TYPE_GRAY), 0); });
        driver.join();

        bool starting = false;
        bool ranDuringStart = false;
        bool commandsOff = false;
        QTimer::singleShot(50, w.get(), [&] {
            ranDuringStart = starting;
            commandsOff = !w->ui->act_acquireInto->isEnabled() && !w->ui->act_scannerSettings->isEnabled();
            if (releasedByEventLoop)
                gate.release();
        });
        folder = second;
        starting = true;
        w->ui->act_acquireInto->trigger();
        starting = false;
        QVERIFY(ranDuringStart);
        QVERIFY(commandsOff); // no second start or settings dialog during the wait
        if (releasedByEventLoop) {
            QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
            QCOMPARE(tree(first).size(), 2);
            QCOMPARE(tree(second).size(), 1);
            return;
        }
        QVERIFY(!w->m_isScanning);
        QCOMPARE(rows(w->m_dlgLog).last(),
                 QStringLiteral("start failed(pages of the previous scan are still being stored, please try again later)"));
        QVERIFY(w->ui->act_acquireInto->isEnabled());
        gate.release();
        QTRY_COMPARE(w->m_road->pending(), 0);
        QCOMPARE(tree(first).size(), 2);
        w->ui->act_acquireInto->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QCOMPARE(tree(second).size(), 1);
    }

    // Where an insert puts the scanned pages is read off the list once the
    // start's wait for the road is over: a late page of the scan before,
    // listed during the wait, stays before them, and a list closed
    // meanwhile still takes them.
    void insertPlacedAfterTheWait_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("closeAll"); // the list is closed during the wait
        QTest::addColumn<int>("position");  // of the scanned page in the final list, -1: the last
        QTest::newRow("after last, a late page listed meanwhile") << 3 << false << -1;
        QTest::newRow("after current, the list closed meanwhile") << 2 << true << 0;
    }
    void insertPlacedAfterTheWait()
    {
        QFETCH(int, type);
        QFETCH(bool, closeAll);
        QFETCH(int, position);
        auto w = open("feeder = 3, 1\n");
        w->ui->act_acquire->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QTRY_COMPARE(listed(*w).size(), 3);
        w->m_currIndex = 1;

        // A late page of that scan, stored only once the start waits.
        QSemaphore gate;
        std::atomic<bool> held{true};
        std::mutex lateLock;
        QString late;
        w->m_road->setStore(
            [&](ZtImage page, ZtRoadItem& item) {
                if (held.exchange(false))
                    gate.tryAcquire(1, 8000);
                w->storeOnRoad(page, item);
                std::lock_guard<std::mutex> lock(lateLock);
                if (late.isEmpty())
                    late = item.pageFile;
            },
            true);
        std::thread driver([&w] { w->m_road->submitPage(makePage(ZT_IMAGE_TYPE_GRAY), 0); });
        driver.join();
        QTimer::singleShot(50, w.get(), [&] {
            gate.release();
            QTRY_COMPARE(w->m_road->pending(), 0);
            if (closeAll) {
                // Scanned pages go only when the user says yes.
                QStringList asked;
                m_onDialog = [&asked](QDialog* d) {
                    auto* box = qobject_cast<QMessageBox*>(d);
                    if (box)
                        asked << box->text();
                    return box ? int(QMessageBox::Yes) : int(QDialog::Rejected);
                };
                w->on_act_closeAll_triggered();
                QCOMPARE(asked, QStringList{"There are pictures that have not been saved.\nAre you sure to close?"});
            }
        });
        m_onDialog = insertAt(type);
        w->ui->act_insertFromScanner->trigger();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QTRY_COMPARE(listed(*w).size(), closeAll ? 1 : 5);
        const QStringList after = listed(*w);
        QString lateName;
        {
            std::lock_guard<std::mutex> lock(lateLock);
            lateName = getStdFileName(late);
        }
        const int scanned = position == -1 ? after.size() - 1 : position;
        QVERIFY(after.at(scanned) != lateName);
        if (!closeAll)
            QCOMPARE(after.at(3), lateName);
    }

    // Closing the scan log during a scan cancels it on the device.
    void closingLogCancelsScan()
    {
        auto w = open("feeder = 40\nppm = 240\n");
        w->ui->act_acquire->trigger();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(listed(*w).size() >= 1, 20000);
        w->m_dlgLog->close();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        QVERIFY(listed(*w).size() < 40);
        QCOMPARE(closingCount(*w), listed(*w).size());
        QVERIFY(w->ui->act_acquire->isEnabled());
    }

    // A tool that replaces the page, opened while a scan delivers pages,
    // would find its page freed and put its result on whichever page is
    // current when it closes (and so into that page's file on the next
    // save). These tools wait for the scan's end: opened during a scan, even
    // by a direct call, nothing is asked and no page changes; answered only
    // after more pages came, a dialog would show the fault.
    void pageToolsWaitForTheScan_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("auto-crop") << "autoCrop";
        QTest::newRow("colour adjustment") << "adjust";
        QTest::newRow("image editor") << "imageEdit";
        QTest::newRow("batch rotation") << "multiRotate";
    }
    void pageToolsWaitForTheScan()
    {
        QFETCH(QString, tool);
        auto w = open("feeder = 5\nppm = 120\n");
        QAction* action = w->findChild<QAction*>("act_" + tool);
        QVERIFY(action);
        QStringList asked;
        m_onDialog = [&](QDialog* d) {
            if (qobject_cast<QMessageBox*>(d))
                return int(QDialog::Rejected);
            asked << d->metaObject()->className();
            // Held open until another page has come.
            const int before = listed(*w).size();
            // The wait's end only bounds the hold: a scan already done has no page to wait for.
            (void)QTest::qWaitFor([&] { return listed(*w).size() > before || scanDone(*w); }, 10000);
            if (auto* crop = d->findChild<QCheckBox*>("cbtn_crop"))
                crop->setChecked(true);
            if (auto* apply = d->findChild<QCheckBox*>("cbtn_applyImg")) {
                apply->setChecked(true);
                d->findChild<QSpinBox*>("spin_brightness")->setValue(-80);
            }
            if (qobject_cast<Dialog_MultiRotate*>(d))
                d->findChild<QRadioButton*>("rbtn_allPage")->click();
            return int(QDialog::Accepted);
        };
        // The files as they were when listed: read as the list grows, not
        // on a timer, which a loaded machine may not run between the last
        // page's listing and the scan's end.
        QMap<QString, QByteArray> stored;
        const QMetaObject::Connection watch = connect(w->m_thumb, &ZtImgThumb::itemCountChanged, [&] {
            for (const QString& name : listed(*w)) {
                if (!stored.contains(name)) {
                    QFile f(name);
                    stored[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                }
            }
        });

        w->ui->act_acquire->trigger();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(listed(*w).size() >= 1 && w->m_view->hasImage(), 20000);
        QVERIFY(w->m_isScanning);
        w->updateActionStatus();
        const bool enabledDuringScan = action->isEnabled();
        QVERIFY(QMetaObject::invokeMethod(w.get(), qPrintable("on_act_" + tool + "_triggered")));
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        disconnect(watch);

        QCOMPARE(asked, QStringList());
        QVERIFY(!enabledDuringScan);
        QVERIFY(!w->m_isModified);
        QCOMPARE(m_prompts.filter("modified, save it?"), QStringList());
        const QStringList pages = listed(*w);
        QCOMPARE(pages.size(), 5);
        for (const QString& name : pages) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(stored.value(name) == f.readAll(), qPrintable(name));
        }
        // After the scan the tool is there again.
        QVERIFY(action->isEnabled());
        m_onDialog = [&](QDialog* d) {
            asked << d->metaObject()->className();
            return int(QDialog::Rejected);
        };
        action->trigger();
        QCOMPARE(asked.size(), 1);
    }

    // A scan stops at the first page that cannot be stored: the device
    // stops, the pages before it stay stored and listed, nothing
    // half-written is left, and one message names the page, where it was to
    // go and why. The file size limit stands in for a place that is full
    // (root writes anywhere); stores are taken one at a time so that only
    // the failing page's meets it. Whether the device fed a sheet or more
    // before the stop reached it is not the window's to decide: such
    // sheets are named in the message, which says the rest are in the
    // feeder only when the device stopped at its word. Continue, with room
    // again, goes on from there.
    void scanStopsAtPageNotStored_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<int>("failing");          // first page that meets the limit
        QTest::addColumn<QString>("place");        // "cache" or a file in the batch folder
        QTest::addColumn<QStringList>("before");   // the batch folder after the stop
        QTest::addColumn<QStringList>("after");    // and after continuing
        QTest::addColumn<QString>("lost");         // what the message adds for a file given up
        QTest::newRow("page cache") << 1 << false << 3 << "cache" << QStringList() << QStringList() << "";
        QTest::newRow("single-page files")
            << 2 << false << 3 << "p003.png" << QStringList{"p001.png", "p002.png"}
            << QStringList{"p001.png", "p002.png", "p003.png"} << "";
        // Two pages a file: the second file has page 3 when page 4 fails in
        // it; that file is finished with page 3, kept and listed, and the
        // next sheet starts the next file.
        QTest::newRow("multi-page files")
            << 2 << true << 4 << "doc002.tif" << QStringList{"doc001.tif", "doc002.tif"}
            << QStringList{"doc001.tif", "doc002.tif", "doc003.tif"} << "";
    }
    void scanStopsAtPageNotStored()
    {
        QFETCH(int, target);
        QFETCH(bool, multi);
        QFETCH(int, failing);
        QFETCH(QString, place);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, lost);
        // More sheets than the road holds past the failing page: the device
        // cannot end (and log its end) while that page's store holds the
        // limit, which every file of the process meets.
        auto w = open("feeder = 12, 1\nppm = 60\n");
        MainWindow* window = w.get();
        std::mutex storing;
        std::atomic<int> limitFrom{failing};
        window->m_road->setStore(
            [window, &storing, &limitFrom](ZtImage page, ZtRoadItem& item) {
                std::lock_guard<std::mutex> one(storing);
                FileSizeLimit limit(item.number == limitFrom ? 64 : -1);
                window->storeOnRoad(page, item);
            },
            false);
        const QString cache = Dialog_ClrCache::getCachePath();
        const QStringList cachedBefore = QDir(cache).entryList(QDir::Files);
        const QString folder = m_sandbox.filePath("filled");
        QVERIFY(QDir(folder).removeRecursively());
        const int scansBefore = scanEnds(*w).size();
        if (target == 2) {
            window->m_scanTarget = 2;
            AquireIntoSaveParam& p = window->m_aquireIntoParam;
            p = AquireIntoSaveParam();
            p.m_savePath = folder + "/";
            p.m_fileNamePrefix = multi ? "doc" : "p";
            p.m_fileNameExt = multi ? "tif" : "png";
            p.m_isSaveAsMultiPage = multi;
            p.m_multiPagesType = 1;
            p.m_customMultiPages = 2;
            p.m_tiffCompression = 0; // written as it comes, so the page's own write meets the limit
            emit window->m_dlgLog->continueScan();
        } else {
            w->ui->act_acquire->trigger();
        }
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);

        // The device stops soon after the failing page; whether it fed a
        // sheet or more before the stop reached it is not the window's to
        // decide, and what the message says follows from it.
        const DeviceEnd end = deviceEnd(*w, scansBefore);
        QVERIFY2(end.fed >= failing && end.fed <= 12, qPrintable(end.line));

        // One message: the page, its place, the cause, and the sheets fed
        // meanwhile by number; the pages before it stored and listed,
        // nothing half-written. The closing row says why the scan ended.
        const QString where = place == "cache" ? QDir::cleanPath(cache) : folder + "/" + place;
        const QString told = QStringLiteral("Page %1 could not be saved to %2: File too large.%3")
                                 .arg(QString::number(failing), where, lost) +
                             stopTail(end, failing);
        QCOMPARE(m_prompts, QStringList{"Warning|" + told});
        QVERIFY(rows(w->m_dlgLog).contains(told));
        // (The page in view may still be drawn: the status bar tells that
        // meanwhile, and gives the stop's text back when the page comes.)
        QTRY_COMPARE_WITH_TIMEOUT(w->m_statusBar->findChild<QLabel*>("lbl_devSts")->text(), told, 30000);
        QVERIFY(!rows(w->m_dlgLog).join('\n').contains("save failed"));
        QVERIFY2(rows(w->m_dlgLog).last().startsWith(
                     QStringLiteral("The scan stopped at page %1, which could not be saved.").arg(failing)),
                 qPrintable(rows(w->m_dlgLog).last()));
        if (target == 1) {
            QStringList cached = QDir(cache).entryList(QDir::Files | QDir::Hidden);
            for (const QString& n : cachedBefore)
                cached.removeAll(n);
            QCOMPARE(cached.size(), failing - 1);
            QCOMPARE(listed(*w).size(), failing - 1);
            for (const QString& n : listed(*w))
                QVERIFY(cached.contains(QFileInfo(n).fileName()));
        } else {
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), before);
            QStringList names;
            for (const QString& n : before)
                names << folder + "/" + n;
            QCOMPARE(listed(*w), names);
            // Each file holds exactly its whole pages: two, then the one
            // before the failed page.
            for (int i = 0; multi && i < before.size(); ++i) {
                ZtImgFmtReader reader = nullptr;
                QCOMPARE(ZtImgFmt_OpenImageReader(names[i].toUtf8().constData(), 0, &reader), ZT_RESULT_OK);
                uint32_t count = 0;
                QCOMPARE(ZtImgFmt_GetImagePageCount(reader, &count), ZT_RESULT_OK);
                ZtImgFmt_CloseImageReader(reader);
                QCOMPARE(int(count), i + 1 < before.size() ? 2 : (failing - 1) % 2);
            }
        }

        // Room again: continue takes the next sheet, numbered on from the
        // page that failed.
        limitFrom = 1000;
        emit window->m_dlgLog->continueScan();
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        if (target == 1) {
            QCOMPARE(listed(*w).size(), failing);
        } else {
            window->on_stopScan(); // finishes an open multi-page file
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), after);
            QCOMPARE(listed(*w).size(), after.size());
        }
        QCOMPARE(m_prompts.size(), 1);
    }

    // A multi-page file stops the scan where its pages stop reaching the
    // disk, in every multi-page type, and keeps the whole pages before it.
    // The sheets are one picture, so every page codes to the same bytes: a
    // first scan without a bound measures a file of two pages and one of
    // one; the second scan is bound to a file size (a full disk, for every
    // file the scan writes) that holds two pages but not three (all pages
    // in one file), or not quite two (two pages a file: the second page, or
    // the file's end after it, does not fit when the next page closes it).
    // Pages coded in the background reach the file later than they were
    // given, so the failure may come with a later page or only when the
    // file is finished: either way the message names the failed page, the
    // file, and the sheets lost, and says the scan stopped only when it did.
    void multiPageFileStopsWherePagesStopFitting_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("perFile"); // 0: all pages in one file
        for (const char* ext : {"tif", "pdf", "gif", "ofd"}) {
            QTest::addRow("%s, all pages in one file", ext) << QString::fromLatin1(ext) << 0;
            QTest::addRow("%s, two pages a file", ext) << QString::fromLatin1(ext) << 2;
        }
    }
    void multiPageFileStopsWherePagesStopFitting()
    {
        QFETCH(QString, ext);
        QFETCH(int, perFile);
        // A picture that codes to about the same size in every format.
        const QString sheet = m_sandbox.filePath("sheet.png");
        {
            ZtImage picture = nullptr;
            QCOMPARE(ZtBase_CreateImage(400, 500, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_ORIGIN_TOP, &picture), ZT_RESULT_OK);
            ZtImageInfo info = {};
            ZtByte* data = nullptr;
            ZtBase_GetImageInfo(picture, &info);
            ZtBase_GetImageData(picture, &data);
            uint32_t noise = 12345;
            for (uint32_t y = 0; y < info.height; ++y) {
                for (uint32_t x = 0; x < info.width * 3; ++x) {
                    noise = noise * 1103515245u + 12345u;
                    data[size_t(y) * info.widthStep + x] = uint8_t((x * 2 + y + (noise >> 26)) & 0xff);
                }
            }
            ZtBase_SetImageDpi(picture, 100, 100);
            QCOMPARE(ZtImgFmt_SaveImage(picture, 0, nullptr, sheet.toUtf8().constData()), ZT_RESULT_OK);
            ZtBase_DestroyImage(picture);
        }
        auto w = open("feeder = 3, 8\nppm = 120\nsheet-files = " + sheet + "\n");
        MainWindow* window = w.get();
        std::mutex storing;
        std::atomic<long> bound{-1};
        window->m_road->setStore(
            [window, &storing, &bound](ZtImage page, ZtRoadItem& item) {
                std::lock_guard<std::mutex> one(storing);
                FileSizeLimit limit(bound);
                window->storeOnRoad(page, item);
            },
            false);
        const auto scanInto = [&](const QString& folder) {
            QDir(folder).removeRecursively();
            window->m_scanTarget = 2;
            AquireIntoSaveParam& p = window->m_aquireIntoParam;
            p = AquireIntoSaveParam();
            p.m_savePath = folder + "/";
            p.m_fileNamePrefix = "doc";
            p.m_fileNameExt = ext;
            p.m_isSaveAsMultiPage = true;
            p.m_multiPagesType = perFile > 0 ? 1 : 0;
            p.m_customMultiPages = std::max(perFile, 1);
            p.m_tiffCompression = 1; // LZW, coded in the background
            window->m_batchPageCount = 0;
            emit window->m_dlgLog->continueScan();
        };
        // Three sheets, two pages a file: a file of two pages and one of one.
        {
            const int rowPerFile = perFile;
            perFile = 2;
            const QString ref = m_sandbox.filePath("ref");
            scanInto(ref);
            QVERIFY(w->m_isScanning);
            QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 30000);
            window->on_stopScan();
            perFile = rowPerFile;
            QCOMPARE(tree(ref), (QStringList{"doc001." + ext, "doc002." + ext}));
        }
        const qint64 two = QFileInfo(m_sandbox.filePath("ref/doc001." + ext)).size();
        const qint64 one = QFileInfo(m_sandbox.filePath("ref/doc002." + ext)).size();
        QVERIFY2(two - one > 4096, qPrintable(QStringLiteral("%1 %2").arg(two).arg(one)));
        const int kept = perFile > 0 ? 1 : 2; // whole pages in the first file
        bound = perFile > 0 ? two - 64 : two + (two - one) / 2;

        const QString folder = m_sandbox.filePath("filled");
        m_prompts.clear();
        const int scansBefore = scanEnds(*w).size();
        scanInto(folder);
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 30000);
        const DeviceEnd end = deviceEnd(*w, scansBefore);
        QVERIFY2(end.fed > kept && end.fed <= 8, qPrintable(end.line));
        // Told during the scan, or when the file is finished.
        const bool toldInScan = !m_prompts.isEmpty();
        {
            FileSizeLimit limit(bound);
            window->on_stopScan();
        }
        bound = -1;
        const QString file = folder + "/doc001." + ext;
        const QString told = QStringLiteral("Page %1 could not be saved to %2: File too large.").arg(kept + 1).arg(file) +
                             stopTail(end, kept + 1, toldInScan);
        QCOMPARE(m_prompts, QStringList{"Warning|" + told});
        // (The page in view may still be drawn: the status bar tells that
        // meanwhile, and gives the stop's text back when the page comes.)
        QTRY_COMPARE_WITH_TIMEOUT(w->m_statusBar->findChild<QLabel*>("lbl_devSts")->text(), told, 30000);
        QVERIFY(rows(w->m_dlgLog).contains(told));
        QVERIFY(!rows(w->m_dlgLog).join('\n').contains("save failed"));
        if (toldInScan)
            QVERIFY(rows(w->m_dlgLog).join('\n').contains(
                QStringLiteral("The scan stopped at page %1, which could not be saved.").arg(kept + 1)));
        // The whole pages before the failed one are kept and listed; no
        // other file, no half-written one.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"doc001." + ext});
        QCOMPARE(listed(*w).size(), 3); // the reference files, then this one
        QCOMPARE(listed(*w).last(), file);
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.toUtf8().constData(), 0, &reader), ZT_RESULT_OK);
        uint32_t count = 0;
        QCOMPARE(ZtImgFmt_GetImagePageCount(reader, &count), ZT_RESULT_OK);
        for (uint32_t i = 0; i < count; ++i) {
            ZtImage page = nullptr;
            QCOMPARE(ZtImgFmt_LoadImageFromReader(reader, i, nullptr, 0, ZT_IMAGE_ORIGIN_TOP, &page), ZT_RESULT_OK);
            ZtBase_DestroyImage(page);
        }
        ZtImgFmt_CloseImageReader(reader);
        QCOMPARE(int(count), kept);
    }

    // Cache pages are stored side by side: a page stored after the one that
    // failed is not listed in its place (the list keeps no hole nothing
    // names); it is named with the sheets to feed again. Here page 3's store
    // fails only once page 4 is stored.
    void pageListHoldsNoPageAfterTheFailed()
    {
        auto w = open("feeder = 6\nppm = 60\n");
        MainWindow* window = w.get();
        QSemaphore fourStored;
        window->m_road->setStore(
            [window, &fourStored](ZtImage page, ZtRoadItem& item) {
                if (item.number == 3) {
                    fourStored.tryAcquire(1, 20000);
                    FileSizeLimit limit(64);
                    window->storeOnRoad(page, item);
                    return;
                }
                window->storeOnRoad(page, item);
                if (item.number == 4)
                    fourStored.release();
            },
            false);
        const QString cache = Dialog_ClrCache::getCachePath();
        const QStringList cachedBefore = QDir(cache).entryList(QDir::Files);
        const int scansBefore = scanEnds(*w).size();
        w->ui->act_acquire->trigger();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 30000);
        const DeviceEnd end = deviceEnd(*w, scansBefore);
        QVERIFY2(end.fed >= 4 && end.fed <= 6, qPrintable(end.line));
        const QString told =
            QStringLiteral("Page 3 could not be saved to %1: File too large.").arg(QDir::cleanPath(cache)) +
            stopTail(end, 3);
        QCOMPARE(m_prompts, QStringList{"Warning|" + told});
        QCOMPARE(listed(*w).size(), 2);
        QStringList cached = QDir(cache).entryList(QDir::Files | QDir::Hidden);
        for (const QString& n : cachedBefore)
            cached.removeAll(n);
        QCOMPARE(cached.size(), 2);
        for (const QString& n : listed(*w))
            QVERIFY(cached.contains(QFileInfo(n).fileName()));
    }

    // The last sheet fails after the device has emptied its feeder and
    // ended on its own: the message says the scan stopped, never that
    // sheets are left in the feeder.
    void lastSheetFailedLeavesNoneInTheFeeder()
    {
        auto w = open("feeder = 3\nppm = 0\n");
        MainWindow* window = w.get();
        const int scansBefore = scanEnds(*w).size();
        std::atomic<int> stored{0};
        window->m_road->setStore(
            [window, scansBefore, &stored](ZtImage page, ZtRoadItem& item) {
                if (item.number != 3) {
                    window->storeOnRoad(page, item);
                    ++stored;
                    return;
                }
                // Stored once the pages before it are and the device has
                // ended: only this store meets the bound.
                const bool ended =
                    QTest::qWaitFor([&] { return stored == 2 && scanEnds(*window).size() > scansBefore; }, 20000);
                FileSizeLimit limit(ended ? 64 : -1);
                window->storeOnRoad(page, item);
            },
            false);
        w->ui->act_acquire->trigger();
        QVERIFY(w->m_isScanning);
        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 30000);
        const DeviceEnd end = deviceEnd(*w, scansBefore);
        QCOMPARE(end.fed, 3);
        QVERIFY2(!end.cancelled, qPrintable(end.line));
        const QString told = QStringLiteral("Page 3 could not be saved to %1: File too large. The scan has stopped.")
                                 .arg(QDir::cleanPath(Dialog_ClrCache::getCachePath()));
        QCOMPARE(m_prompts, QStringList{"Warning|" + told});
        QCOMPARE(listed(*w).size(), 2);
    }

    // The stop reaches the device even while the window is busy (here: the
    // test holds the GUI thread): the driver's next page, the first taken
    // after the failing one, stops the scan from the driver's own thread.
    // The pages taken meanwhile are not stored and are told by number; the
    // device feeds no further sheet, where it would otherwise go on until
    // the road is full and wait there.
    void stopReachesDeviceWhileWindowBusy()
    {
        auto w = open("feeder = 30\nppm = 300\n");
        MainWindow* window = w.get();
        std::mutex storing;
        window->m_road->setStore(
            [window, &storing](ZtImage page, ZtRoadItem& item) {
                std::lock_guard<std::mutex> one(storing);
                FileSizeLimit limit(item.number == 3 ? 64 : -1);
                window->storeOnRoad(page, item);
            },
            false);
        char log[SCAN_LOG_PATH_SIZE] = {0};
        unsigned kind = 0;
        QCOMPARE(int(sane_kvsane_io_control(w->m_saneDev.handle(), SCAN_IO_GET_LOG_PATH, log, &kind)), 0);
        // The device's log holds the scans of the tests before too.
        const auto scanEnds = [&log] {
            QFile deviceLog(QString::fromUtf8(log));
            if (!deviceLog.open(QIODevice::ReadOnly))
                return QStringList();
            return QString::fromUtf8(deviceLog.readAll()).split('\n').filter(QStringLiteral("scan finished after"));
        };
        const int scansBefore = scanEnds().size();
        w->ui->act_acquire->trigger();
        QVERIFY(w->m_isScanning);
        // No event is handled meanwhile: the window's own stop cannot run.
        QString end;
        for (int waited = 0; end.isEmpty() && waited < 20000; waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const QStringList ends = scanEnds();
            if (ends.size() > scansBefore)
                end = ends.last();
        }
        const QRegularExpressionMatch fed =
            QRegularExpression(QStringLiteral("scan finished after (\\d+) page")).match(end);
        QVERIFY2(fed.hasMatch(), "the device went on feeding");
        const int pages = fed.captured(1).toInt();
        QVERIFY2(pages > 3 && pages < 30, qPrintable(end));

        QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
        // The sheets fed after the failing one are named in the one message.
        DeviceEnd device;
        device.fed = pages;
        device.cancelled = end.contains(QString::fromUtf8("扫描已取消"));
        const QString told = QStringLiteral("Page 3 could not be saved to %1: File too large.")
                                 .arg(QDir::cleanPath(Dialog_ClrCache::getCachePath())) +
                             stopTail(device, 3);
        const QStringList log2 = rows(w->m_dlgLog);
        QVERIFY2(log2.contains(told), qPrintable(log2.join('\n')));
        QCOMPARE(m_prompts, QStringList{"Warning|" + told});
        QCOMPARE(listed(*w).size(), 2);
    }

    void writeProbe()
    {
        char documents[512] = {0};
        char process[512] = {0};
        ZtBase_GetDocumentsPath(documents, sizeof(documents));
        ZtBase_GetProcessName(process, sizeof(process));
        const QString folder = QString::fromUtf8(documents) + QString::fromUtf8(process);
        {
            auto w = open("feeder = 1\n");
            w->ui->act_acquire->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(scanDone(*w), 20000);
            // Only the page cache stays: the probe folder went again.
            QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"Cache"}));
            w->close();
        }
        QDir(folder).removeRecursively();
        QFile blocker(folder); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto w = open("feeder = 1\n");
        w->ui->act_acquire->trigger();
        QVERIFY(!w->m_isScanning);
        QCOMPARE(m_prompts.last(), QStringLiteral("error|folder limit"));
        QCOMPARE(rows(w->m_dlgLog).last(), QStringLiteral("folder limit"));
        QFile::remove(folder);
    }
};

QTEST_MAIN(TestScan)
#include "tst_scan_window.moc"
