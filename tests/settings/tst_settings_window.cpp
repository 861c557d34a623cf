// The scanner-settings command of the main window: the dialog edits the held
// model's configuration, and a saved scheme reaches the scheme store and the
// Device menu, where it is checked. A scan area drawn and a tone curve chosen
// in the settings dialog show in the next scanned page.
#include "SettingsTestSupport.h"

#include "CutPaperTool.h"
#include "MainWindow.h"
#include "ZtImgThumb.h"
#include "setPicClrTool.h"
#include "config.h"
#include "device_menu.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

using namespace stest;

namespace {

const char kDevice[] = "Kivora KV-T1 - A";
// Resolution the test sheets are drawn at and are expected back in; every millimetre position in
// this file is turned into pixels at it.
const int kSheetDpi = 200;
// The sheet fed: white A4 with a black block from 60 to 140 mm across and
// from 80 to 160 mm down.
const QRectF kBlockMm(60, 80, 80, 80);

int px(double mm)
{
    // Truncates toward zero: px(210) = int(1653.5) = 1653 and px(297) = int(2338.6) = 2338.
    return int(mm * kSheetDpi / 25.4);
}

// Builds the event with its global position mapped from the widget and delivers it synchronously
// with sendEvent, so the widget's handler has run when this returns; no keyboard modifiers are
// set.
void mouse(QWidget* w, QEvent::Type type, const QPointF& pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos.toPoint()), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// A corner of the drawing dragged as a user does: hover, press, move, release.
void dragCorner(QWidget* drawing, const QPointF& from, const QPointF& to)
{
    // The buttonless move first brings the pointer over the corner before any button goes down;
    // the move during the drag lists the left button as held, as Qt reports for a real drag.
    mouse(drawing, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    mouse(drawing, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(drawing, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(drawing, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Mean grey level of a page's square of 9 x 9 pixels around (x, y).
int greyAt(const QImage& page, int x, int y)
{
    // Reads x-4..x+4 and y-4..y+4, so callers keep the point at least 4 pixels inside the page;
    // the mean is truncated by integer division.
    int sum = 0;
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx)
            sum += qGray(page.pixel(x + dx, y + dy));
    }
    return sum / 81;
}

// Mean red, green and blue of a page's square of 9 x 9 pixels around (x, y).
QVector<int> rgbAt(const QImage& page, int x, int y)
{
    QVector<int> sum(3, 0);
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const QRgb p = page.pixel(x + dx, y + dy);
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
        }
    }
    // Each channel's sum of 81 samples is turned into its truncated mean in place.
    for (int& c : sum)
        c /= 81;
    return sum;
}

// True when each of the three channels lies within 12 levels of the wanted value; a single channel
// further off fails the match.
bool near(const QVector<int>& got, const QVector<int>& want)
{
    for (int c = 0; c < 3; ++c) {
        if (qAbs(got[c] - want[c]) > 12)
            return false;
    }
    return true;
}

QString rgbText(const QVector<int>& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c[0]).arg(c[1]).arg(c[2]);
}

} // namespace

class TestSettingsWindow : public QObject
{
    Q_OBJECT

private:
    // Holds the sandboxed home, the two sheet images and one config directory per case; it is
    // removed with the test object.
    QTemporaryDir m_sandbox;

    // Returns the text of the first checked action in the model's Device submenu, or a null
    // QString when the submenu is missing or nothing in it is checked.
    static QString checkedScheme(MainWindow& w, const QString& model)
    {
        QMenu* sub = w.ui->menu_device->find_device_menu(model);
        for (QAction* a : sub ? sub->actions() : QList<QAction*>()) {
            if (a->isChecked())
                return a->text();
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        sandboxHome(m_sandbox, "[device]\nname = Kivora KV-T1 - A\nserial = T1A\n");
        // Each case builds and destroys its own MainWindow; without this, closing the last window
        // would make the application quit while later cases still wait on its event loop.
        qApp->setQuitOnLastWindowClosed(false);

        // A4 at 200 dpi gives 1653 x 2338 pixels; the dots-per-metre fields are set to 200 /
        // 0.0254, rounded to 7874, so the saved file carries its resolution.
        QImage sheet(px(210), px(297), QImage::Format_RGB888);
        sheet.fill(Qt::white);
        sheet.setDotsPerMeterX(qRound(kSheetDpi / 0.0254));
        sheet.setDotsPerMeterY(qRound(kSheetDpi / 0.0254));
        // The block spans px(60) = 472 to px(140) = 1102 across and px(80) = 629 to px(160) = 1259
        // down; the temporary painter ends with the statement, so the fill is finished before the
        // save.
        QPainter(&sheet).fillRect(QRect(QPoint(px(kBlockMm.left()), px(kBlockMm.top())),
                                        QPoint(px(kBlockMm.right()), px(kBlockMm.bottom()))),
                                  Qt::black);
        QVERIFY(sheet.save(m_sandbox.filePath("sheet.png")));

        // The colour sheet: white with the same block in a colour whose
        // three planes all differ.
        QPainter(&sheet).fillRect(QRect(QPoint(px(kBlockMm.left()), px(kBlockMm.top())),
                                        QPoint(px(kBlockMm.right()), px(kBlockMm.bottom()))),
                                  QColor(200, 120, 40));
        QVERIFY(sheet.save(m_sandbox.filePath("colour.png")));
    }
    void cleanupTestCase() { ZtPrompt::setAnswerer({}); }

    void init()
    {
        // A fresh scheme store for every case.
        static int run = 0;
        // The static counter keeps counting across data rows, so each row also gets its own
        // config1, config2, ... directory; XDG_CONFIG_HOME points the window and the config store
        // there.
        const QString dir = m_sandbox.filePath(QStringLiteral("config%1").arg(++run));
        QVERIFY(QDir().mkpath(dir));
        qputenv("XDG_CONFIG_HOME", dir.toUtf8());
    }

    void savedSchemeReachesStoreAndMenu_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("ok saves a new scheme") << true;
        QTest::newRow("cancel changes nothing") << false;
    }

    void savedSchemeReachesStoreAndMenu()
    {
        QFETCH(bool, accept);
        const QString device = "Kivora KV-T1 - A";
        // Device menu entries and stored configurations are keyed by the model name that config
        // derives from the device name, not by the device name itself.
        const QString model = QString::fromStdString(config::device_to_config_dev_name(device));

        MainWindow w;
        // The test waits up to 15 s for the scripted device to come online before reading any
        // driver option.
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        SANE_Handle h = w.m_saneDev.handle();
        const int resolution = optionOf(h, "分辨率");
        QVERIFY(resolution > 0);
        // Kept to show that a cancelled dialog leaves the driver's resolution as it was.
        const int resolutionBefore = driverWord(h, "分辨率");

        int settingsRuns = 0;
        // Every prompt defaults to No. The settings dialog gets resolution 300 and then OK or
        // Cancel, with its result handed back; any other dialog is taken as the name prompt for
        // the new scheme, filled with Office and accepted.
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            a.button = QMessageBox::No;
            if (auto* dlg = qobject_cast<zt_settingdialog*>(r.dialog)) {
                ++settingsRuns;
                userSets(*dlg, resolution, 300);
                button(*dlg, accept ? "btn_ok" : "btn_cancel")->click();
                a.dialogResult = dlg->result();
            } else if (r.dialog) {
                // The name asked for a new scheme.
                if (auto* edit = r.dialog->findChild<QLineEdit*>("lineEdit"))
                    edit->setText("Office");
                a.dialogResult = QDialog::Accepted;
            }
            return a;
        });

        // The answerer runs while trigger is still on the stack, so settingsRuns is final once it
        // returns; clearing the answerer next keeps later prompts from reaching a lambda that
        // holds references to this function's locals.
        w.ui->act_scannerSettings->trigger();
        ZtPrompt::setAnswerer({});

        QCOMPARE(settingsRuns, 1);
        // Both rows leave exactly one configuration entry for the model, first in the window's
        // list.
        QVERIFY(!w.m_devConfigs.empty());
        QCOMPARE(QString::fromStdString(w.m_devConfigs.front().name), model);
        QCOMPARE(int(std::count_if(w.m_devConfigs.begin(), w.m_devConfigs.end(),
                                   [&](const _dev_configs& c) { return c.name == model.toStdString(); })),
                 1);

        // A separate config object reads back what was written to disk, so the check does not rest
        // on the window's copy in memory.
        config store;
        store.load(QString());
        _dev_configs stored;
        store.load_scanner_configs(device, &stored);
        // Accepting reaches the driver and stores the new scheme at index 1 beside the existing
        // one, and that scheme is the entry checked in the model's submenu; cancelling leaves the
        // driver unchanged and the store with one scheme.
        if (accept) {
            QCOMPARE(driverWord(h, "分辨率"), 300);
            QCOMPARE(stored.schemes.size(), size_t(2));
            QCOMPARE(stored.cur_sel, 0);
            const QString saved = QString::fromStdString(stored.schemes[1].name);
            QCOMPARE(checkedScheme(w, model), saved);
        } else {
            QCOMPARE(driverWord(h, "分辨率"), resolutionBefore);
            QCOMPARE(stored.schemes.size(), size_t(1));
        }
    }
    // Scans one sheet after `settings` worked the settings dialog; `tool`
    // answers the dialogs it opens. Returns the page.
    QImage scanAfterSettings(std::function<void(zt_settingdialog&, SANE_Handle)> settings,
                             std::function<int(QDialog*)> tool, const QByteArray& sheet = "sheet.png")
    {
        // The scripted device reads this file; Truncate removes the previous case's script, and
        // sheet-files names the image this scan feeds.
        QFile script(qEnvironmentVariable("KVSANE_SCRIPT"));
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        script.write("[device]\nname = Kivora KV-T1 - A\nserial = T1A\narrive = 0\nsheet-files = " + sheet + "\n");
        script.close();

        MainWindow w;
        w.m_confirmClose = false;
        // QTRY macros return from the enclosing function on failure, which a function returning
        // QImage cannot do; the void lambda takes that return, the failure is still recorded, and
        // the function carries on.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000); }();
        SANE_Handle h = w.m_saneDev.handle();
        // The settings closure works the dialog, which is then accepted with OK; every other
        // dialog, such as the tool a settings button opens, goes to tool for its result.
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            a.button = QMessageBox::No;
            if (auto* dlg = qobject_cast<zt_settingdialog*>(r.dialog)) {
                settings(*dlg, h);
                button(*dlg, "btn_ok")->click();
                a.dialogResult = dlg->result();
            } else if (r.dialog) {
                a.dialogResult = tool(r.dialog);
            }
            return a;
        });
        w.ui->act_scannerSettings->trigger();
        ZtPrompt::setAnswerer({});

        w.ui->act_acquire->trigger();
        int count = 0;
        [&] {
            // First scanning must end, then the thumbnail list must report success (0) with
            // exactly one page; each wait allows 20 s.
            QTRY_VERIFY_WITH_TIMEOUT(!w.m_isScanning, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(w.m_thumb->getItemCount(&count) == 0 && count == 1, 20000);
        }();
        QString file;
        w.m_thumb->getItemFileName(0, file);
        // The page is loaded from the thumbnail's file; a failed load gives a null image, which
        // each caller checks.
        return QImage(file);
    }

    // An area drawn with the mouse is the page: its size and what it shows.
    void scanOfADrawnArea()
    {
        // Filled by the crop-tool callback while the settings are worked, and read after the scan
        // returns.
        double corners[4] = {0, 0, 0, 0}; // millimetres the drawing stands for
        const QImage page = scanAfterSettings(
            [](zt_settingdialog& dlg, SANE_Handle dev) {
                // The custom area is enabled before the crop button is clicked; the click opens
                // the crop tool through ZtPrompt, which hands it to the second callback.
                userSets(dlg, optionOf(dev, "自定义扫描区域"), true);
                button(dlg, "btn_regional_crop")->click();
            },
            [&](QDialog* dialog) {
                auto* tool = qobject_cast<CutPaperTool*>(dialog);
                // Any dialog other than the crop tool is rejected.
                if (!tool)
                    return int(QDialog::Rejected);
                cutDialog* d = tool->drawing();
                // A4 300 view pixels wide: 0.7 mm per view pixel.
                dragCorner(d, QPointF(1, 1), QPointF(71, 100));
                // The bottom-right corner is grabbed at the view's last pixel and dropped at (200,
                // 250).
                dragCorner(d, QPointF(d->viewWidth() - 1, d->viewHeight() - 1), QPointF(200, 250));
                // Across, each view pixel is 0.7 mm; down, the same scale is shrunk by viewHeight
                // / (viewHeight + 0.5). Across, 71 px gives 49.7 mm and 200 px gives 140 mm; down,
                // 100 px gives just under 70 mm and 250 px just under 175 mm.
                const double fh = d->viewHeight() + 0.5;
                corners[0] = 71 * 0.7;
                corners[1] = 100 * 0.7 * d->viewHeight() / fh;
                corners[2] = 200 * 0.7;
                corners[3] = 250 * 0.7 * d->viewHeight() / fh;
                return int(QDialog::Accepted);
            });

        QVERIFY(!page.isNull());
        const double l = corners[0], t = corners[1], r = corners[2], b = corners[3];
        // Bounds on the computed corners themselves, matching the traced values above.
        QVERIFY(l > 49 && t > 69 && r > 139 && b > 174);
        // The page is the area at 200 dpi; the + 0.01 keeps a product that should land on a whole
        // number from truncating one pixel low. With l = 49.7 and r = 140 the width is int(90.3 *
        // 200 / 25.4 + 0.01) = 711.
        QCOMPARE(page.size(), QSize(int((r - l) * kSheetDpi / 25.4 + 0.01), int((b - t) * kSheetDpi / 25.4 + 0.01)));
        // Maps a sheet position in millimetres onto the page by subtracting the area's top-left;
        // at(55, 75) samples about 5.3 mm right of and 5 mm below that corner.
        auto at = [&](double xMm, double yMm) { return greyAt(page, px(xMm - l), px(yMm - t)); };
        QVERIFY2(at(100, 120) < 60, "the block's middle is black");
        QVERIFY2(at(55, 75) > 200, "left of and above the block is white");
        QVERIFY2(at(135, 170) > 200, "below the block is white");
        // 2 mm inside the block's top-left corner, so an offset of a few millimetres between area
        // and page would make this sample white.
        QVERIFY2(at(62, 82) < 60, "the block's top-left corner is in place");
    }

    // An inverting tone curve chosen in the editor turns the page over.
    void scanThroughAnInvertingCurve()
    {
        const QImage page = scanAfterSettings(
            [](zt_settingdialog& dlg, SANE_Handle dev) {
                // The curve option is switched on before the curve button is clicked; the button
                // opens the editor through ZtPrompt.
                userSets(dlg, optionOf(dev, "启用色调曲线"), true);
                button(dlg, "btn_tone_curve")->click();
            },
            [](QDialog* dialog) {
                auto* tool = qobject_cast<setPicClrTool*>(dialog);
                if (!tool)
                    return int(QDialog::Rejected);
                // The dialog is accepted right after the preset is chosen, without any canvas
                // input; any other dialog is rejected.
                tool->findChild<QComboBox*>("comboBox")->setCurrentIndex(1); // the negative
                return int(QDialog::Accepted);
            });

        QVERIFY(!page.isNull());
        // A curve changes levels, not size: the page stays the full 1653 x 2338 sheet.
        QCOMPARE(page.size(), QSize(px(210), px(297)));
        QVERIFY2(greyAt(page, px(100), px(120)) > 200, "the black block turns white");
        QVERIFY2(greyAt(page, px(30), px(30)) < 60, "white paper turns black");
        QVERIFY2(greyAt(page, px(150), px(250)) < 60, "white paper turns black");
    }

    // A curve on one colour channel changes that plane of a colour page and
    // no other, so planes swapped anywhere between the editor and the page
    // show.
    void scanThroughAOneChannelCurve_data()
    {
        QTest::addColumn<int>("channel"); // 0 red, 1 green, 2 blue
        QTest::newRow("red") << 0;
        QTest::newRow("green") << 1;
        QTest::newRow("blue") << 2;
    }

    void scanThroughAOneChannelCurve()
    {
        QFETCH(int, channel);
        const QImage page = scanAfterSettings(
            [](zt_settingdialog& dlg, SANE_Handle dev) {
                // The one-channel check needs a 24-bit colour scan; a failed compare here leaves
                // only this lambda.
                QCOMPARE(driverText(dev, "颜色模式"), QStringLiteral("24位彩色"));
                userSets(dlg, optionOf(dev, "启用色调曲线"), true);
                button(dlg, "btn_tone_curve")->click();
            },
            [channel](QDialog* dialog) {
                auto* tool = qobject_cast<setPicClrTool*>(dialog);
                if (!tool)
                    return int(QDialog::Rejected);
                // Two key points give the straight negative, 0 to 255 and 255 to 0, set on the
                // chosen channel alone.
                const QList<QPoint> negative{QPoint(0, 255), QPoint(255, 0)};
                if (channel == 0)
                    tool->setRedKeyPoint(negative);
                else if (channel == 1)
                    tool->setGreenKeyPoint(negative);
                else
                    tool->setBlueKeyPoint(negative);
                return int(QDialog::Accepted);
            },
            "colour.png");

        QVERIFY(!page.isNull());
        QCOMPARE(page.size(), QSize(px(210), px(297)));
        // The expected colours invert only the chosen plane: for red, paper becomes (0, 255, 255)
        // and the block (55, 120, 40).
        QVector<int> paper{255, 255, 255}, block{200, 120, 40};
        paper[channel] = 255 - paper[channel];
        block[channel] = 255 - block[channel];
        // Paper is sampled 30 mm in from the top-left corner and the block at its middle; near
        // allows 12 levels per plane.
        const QVector<int> paperGot = rgbAt(page, px(30), px(30));
        const QVector<int> blockGot = rgbAt(page, px(100), px(120));
        QVERIFY2(near(paperGot, paper), qPrintable("paper " + rgbText(paperGot) + ", wanted " + rgbText(paper)));
        QVERIFY2(near(blockGot, block), qPrintable("block " + rgbText(blockGot) + ", wanted " + rgbText(block)));
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
