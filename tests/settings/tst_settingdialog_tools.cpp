// The settings dialog's two tool buttons: the scan area drawn in the
// scan-area dialog reaches the driver's four corner options, and the tone
// curve drawn in the tone-curve dialog reaches the driver as the 808-byte
// block.
#include "SettingsTestSupport.h"

#include "CutPaperTool.h"
#include "Widget.h"
#include "setPicClrTool.h"

#include <QLabel>

using namespace stest;

namespace {

// Drives a zt_settingdialog over a TableDriver-based ToolsDriver, clicks its scan-area and
// tone-curve buttons, and answers each tool dialog through the ZtPrompt answerer. The answerer
// gets each request with its dialog object, so a test can read labels, type into fields, pick
// presets and accept or reject. open() lets a test set the driver's option values before the
// dialog is built, so the dialog starts from them. Results are read from the driver's record of
// option writes, from the tone-curve blocks it keeps, and from the dialog's changes() and
// tone_curve().
const SANE_Word kResolutions[] = {4, 100, 200, 300, 0};
// SANE string lists end with a null pointer; the paper row's text is set separately to pick the
// current entry.
const SANE_String_Const kPapers[] = {"A4", "A5", "A3", nullptr};
const SANE_String_Const kModes[] = {"24位彩色", "256级灰度", "黑白", nullptr};
// Fixed-point ranges in millimetres, 0 to 297 across and 0 to 420 down, with quantisation 0 (no
// step).
const SANE_Range kX = {0, SANE_FIX(297), 0};
const SANE_Range kY = {0, SANE_FIX(420), 0};

using Points = QList<QPoint>;

// A driver with the options the two tools work on; it keeps every
// tone-curve block it is handed.
struct ToolsDriver : public TableDriver {
    // Option indices returned by add(), used to reach rows and to compare against the driver's
    // record of writes.
    int resolution, paper, mode, area, tlx, tly, brx, bry, tone;
    // Raw bytes of each block passed to set_custom_gamma, in call order.
    std::vector<QByteArray> blocks;

    // With corners false the four corner options are never added and their indices stay -1.
    explicit ToolsDriver(bool corners = true)
    {
        resolution = add("resolution", "分辨率", SANE_TYPE_INT, 200, SANE_CONSTRAINT_WORD_LIST, kResolutions);
        paper = add("paper-size", "纸张尺寸", SANE_TYPE_STRING, 0, SANE_CONSTRAINT_STRING_LIST, kPapers, 32);
        rows[size_t(paper)].text = "A4";
        mode = add("mode", "颜色模式", SANE_TYPE_STRING, 0, SANE_CONSTRAINT_STRING_LIST, kModes, 32);
        rows[size_t(mode)].text = "24位彩色";
        area = add("custom-area", "自定义扫描区域", SANE_TYPE_BOOL, SANE_TRUE);
        // -1 marks the corners as absent when they are not added below.
        tlx = tly = brx = bry = -1;
        if (corners) {
            tlx = add("tl-x", "扫描区域左侧（mm）", SANE_TYPE_FIXED, SANE_FIX(10), SANE_CONSTRAINT_RANGE, &kX);
            tly = add("tl-y", "扫描区域上侧（mm）", SANE_TYPE_FIXED, SANE_FIX(20), SANE_CONSTRAINT_RANGE, &kY);
            brx = add("br-x", "扫描区域右侧（mm）", SANE_TYPE_FIXED, SANE_FIX(110), SANE_CONSTRAINT_RANGE, &kX);
            bry = add("br-y", "扫描区域下侧（mm）", SANE_TYPE_FIXED, SANE_FIX(220), SANE_CONSTRAINT_RANGE, &kY);
        }
        tone = add("custom-gamma", "启用色调曲线", SANE_TYPE_BOOL, SANE_TRUE);
    }
    SANE_Status set_custom_gamma(const _user_gamma* block) override
    {
        // Copies exactly sizeof(_user_gamma) bytes, so blockOf can later copy them back unchanged.
        blocks.emplace_back(reinterpret_cast<const char*>(block), int(sizeof *block));
        return SANE_STATUS_GOOD;
    }
    // Converts the option's SANE fixed word to double millimetres.
    double mm(int opt) const { return SANE_UNFIX(rows[size_t(opt)].word); }
};

struct Opened {
    ToolsDriver* driver;
    std::unique_ptr<zt_settingdialog> dialog;
};

// prepare runs on the driver before the dialog exists, so any value it sets is already in place
// when the dialog is built.
Opened open(std::function<void(ToolsDriver&)> prepare = {}, bool corners = true)
{
    auto d = std::make_unique<ToolsDriver>(corners);
    if (prepare)
        prepare(*d);
    // The raw pointer is taken before ownership moves into the dialog; tests use it only while the
    // returned dialog lives.
    ToolsDriver* raw = d.get();
    return {raw, std::make_unique<zt_settingdialog>(std::move(d), nullptr, nullptr)};
}

_user_gamma blockOf(const QByteArray& bytes)
{
    _user_gamma g;
    // Safe only for arrays from set_custom_gamma, which always hold sizeof(_user_gamma) bytes.
    std::memcpy(&g, bytes.constData(), sizeof g);
    return g;
}

// Returns the first pt_count[k] points of list k; slots past that count are left out here and
// checked separately.
Points keyPoints(const _user_gamma& g, int k)
{
    Points out;
    for (int p = 0; p < g.pt_count[k]; ++p)
        out << QPoint(g.keypoint[k][p].x, g.keypoint[k][p].y);
    return out;
}

} // namespace

class TestSettingDialogTools : public QObject
{
    Q_OBJECT

private slots:
    // Clears the answerer after each test function, because the lambdas set below capture that
    // function's locals by reference.
    void cleanup() { ZtPrompt::setAnswerer({}); }

    // What the area dialog shows, and the four corners the driver gets, in
    // the order left, top, right, bottom.
    void areaReachesTheCorners_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("field"); // typed in the dialog, or none
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QVector<double>>("corners"); // millimetres; empty: nothing sent
        // 10 mm at 200 dpi is pixel 78 (78.74 cut), which comes back as 9.906 mm.
        const QVector<double> untouched{78 / 7.874, 157 / 7.874, 866 / 7.874, 1732 / 7.874};
        // At 200 dpi a millimetre is 7.874 pixels: 20 mm gives 157.48, cut to 157; 110 mm gives
        // 866; 220 mm gives 1732. Each comes back divided by 7.874.
        QTest::newRow("accepted untouched") << 200 << "" << "" << true << untouched;
        // A resolution of 0 is shown as 200 dpi and yields the same corners as the 200 dpi row.
        QTest::newRow("resolution 0 speaks 200 dpi") << 0 << "" << "" << true << untouched;
        // At 300 dpi a millimetre is 11.811 pixels, so 20, 110 and 220 mm come back as 236, 1299
        // and 2598 pixels. The typed left edge of 30 mm comes back exact.
        QTest::newRow("typed left edge") << 300 << "startXEdt" << "30" << true
                                         << QVector<double>{30, 236 / 11.811, 1299 / 11.811, 2598 / 11.811};
        // Rejected after typing, so the empty corner list means no write and no recorded change is
        // expected.
        QTest::newRow("cancelled") << 200 << "startXEdt" << "30" << false << QVector<double>();
    }
    void areaReachesTheCorners()
    {
        QFETCH(int, dpi);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, accept);
        QFETCH(QVector<double>, corners);
        // The resolution is set before the dialog is built, so the area dialog opens at this dpi.
        Opened o = open([&](ToolsDriver& d) { d.rows[size_t(d.resolution)].word = dpi; });
        ToolsDriver& d = *o.driver;
        QPushButton* crop = button(*o.dialog, "btn_regional_crop");
        QVERIFY(crop && crop->isEnabled());

        QString shownDpi, shownPaper;
        double shownLeft = -1;
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            if (auto* tool = qobject_cast<CutPaperTool*>(r.dialog)) {
                shownDpi = tool->findChild<QLabel*>("dpiLab")->text();
                shownPaper = tool->findChild<QLabel*>("paperLab")->text();
                shownLeft = tool->getCutRectPixel().x();
                // An empty field name skips typing; otherwise the line edit is found by object
                // name and its whole text is replaced.
                if (auto* edit = field.isEmpty() ? nullptr : tool->findChild<QLineEdit*>(field)) {
                    edit->selectAll();
                    edit->insert(text); // one edit, as when pasted
                }
                a.dialogResult = accept ? QDialog::Accepted : QDialog::Rejected;
            }
            return a;
        });
        // Clears writes made while the dialog was opening, so only those caused by the click are
        // compared.
        d.sets.clear();
        crop->click();
        QCOMPARE(shownDpi, QString::number(dpi > 0 ? dpi : 200));
        QCOMPARE(shownPaper, QStringLiteral("A4"));
        // Expected left pixel is int(10 * 0.03937 * dpi): 78.74 becomes 78 at 200 dpi, and 118.11
        // becomes 118 at 300 dpi.
        QVERIFY(std::fabs(shownLeft - int(10 * 0.03937 * (dpi > 0 ? dpi : 200))) < 1e-6);

        if (corners.isEmpty()) {
            QVERIFY(d.sets.empty());
            QVERIFY(o.dialog->changes().isEmpty());
            return;
        }
        // The driver receives the corners as left, top, right, bottom, each exactly once.
        QCOMPARE(d.sets, (std::vector<int>{d.tlx, d.tly, d.brx, d.bry}));
        const int opts[] = {d.tlx, d.tly, d.brx, d.bry};
        for (int k = 0; k < 4; ++k)
            QVERIFY2(std::fabs(d.mm(opts[k]) - corners[k]) < 0.01,
                     qPrintable(QString("corner %1: %2, not %3").arg(k).arg(d.mm(opts[k])).arg(corners[k])));
        // Recorded left, right, top, bottom, as double millimetres.
        const QList<zt_settingdialog::_changed_opt>& changes = o.dialog->changes();
        QCOMPARE(changes.size(), 4);
        const int recorded[] = {d.tlx, d.brx, d.tly, d.bry};
        // Reorders the expected corners to match the recorded order of option indices.
        const double values[] = {corners[0], corners[2], corners[1], corners[3]};
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(changes[k].opt, recorded[k]);
            QCOMPARE(changes[k].val.type(), QVariant::Double);
            QVERIFY(std::fabs(changes[k].val.toDouble() - values[k]) < 0.01);
        }
    }

    // Each button is usable while its option is on; the area button also
    // needs the four corner options.
    void buttonsFollowTheirOptions()
    {
        // The area option starts off while the tone option stays on, so the two buttons start in
        // different states.
        Opened o = open([](ToolsDriver& d) { d.rows[size_t(d.area)].word = SANE_FALSE; });
        ToolsDriver& d = *o.driver;
        QPushButton* crop = button(*o.dialog, "btn_regional_crop");
        QPushButton* tone = button(*o.dialog, "btn_tone_curve");
        QVERIFY(!crop->isEnabled());
        QVERIFY(tone->isEnabled());
        // userSets changes the option as the user would, and the button's enabled state follows
        // that change.
        userSets(*o.dialog, d.area, true);
        QVERIFY(crop->isEnabled());
        userSets(*o.dialog, d.tone, false);
        QVERIFY(!tone->isEnabled());
        userSets(*o.dialog, d.area, false);
        QVERIFY(!crop->isEnabled());
    }

    void areaButtonWithoutCornerOptionsIsDisabled()
    {
        // Built without corner options, so the area option is checked but has no corners to write.
        Opened o = open({}, false);
        QPushButton* crop = button(*o.dialog, "btn_regional_crop");
        QVERIFY(crop);
        QVERIFY(controlOf<QCheckBox>(*o.dialog, o.driver->area)->isChecked());
        QVERIFY(!crop->isEnabled());
        int asked = 0;
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request&) {
            ++asked;
            return ZtPrompt::Answer();
        });
        o.driver->sets.clear();
        // QAbstractButton::click does nothing on a disabled button, so the answerer is never asked
        // and nothing is written.
        crop->click();
        QCOMPARE(asked, 0);
        QVERIFY(o.driver->sets.empty());
    }

    // The block the tone-curve button sends: key points and table by mode.
    void toneCurveBlock_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("preset");        // chosen in the dialog (-1 none)
        QTest::addColumn<Points>("greyPoints"); // set on the grey curve (empty none)
        QTest::addColumn<QVector<Points>>("lists");
        // Pairs of table byte index and expected value, checked after the block arrives.
        QTest::addColumn<QVector<int>>("table"); // byte, value, ...
        // The two-point list from (0,0) to (255,255) that an untouched curve holds.
        const Points id{QPoint(0, 0), QPoint(255, 255)};
        QVector<int> inverseGrey;
        for (int i = 0; i < 256; ++i)
            inverseGrey << i << 255 - i;
        // In the grey layout only the first 256 bytes hold a curve, so the first byte of each
        // later 256-byte plane must be 0.
        inverseGrey << 256 << 0 << 511 << 0 << 767 << 0;
        QTest::newRow("grey") << "256级灰度" << -1 << Points{QPoint(0, 255), QPoint(255, 0)}
                              << QVector<Points>{{QPoint(0, 255), QPoint(255, 0)}, {}, {}, {}} << inverseGrey;
        // With no preset and no points the grey curve is the identity, so byte 0 is 0 and byte 255
        // is 255, with bytes 256 and 700 at 0.
        QTest::newRow("black and white takes the grey curve")
            << "黑白" << -1 << Points{} << QVector<Points>{id, {}, {}, {}}
            << QVector<int>{0, 0, 255, 255, 256, 0, 700, 0};
        // Preset index 3 adds point (130,101) to list 0, and table byte 130 is 101. Byte 64 is 42
        // in each of the three planes.
        QTest::newRow("colour, darker") << "24位彩色" << 3 << Points{}
                                        << QVector<Points>{{QPoint(0, 0), QPoint(255, 255), QPoint(130, 101)},
                                                           id, id, id}
                                        << QVector<int>{64, 42, 256 + 64, 42, 512 + 64, 42, 130, 101};
        // Planes red, green, blue; the dialog's entries are blue, green, red.
        QTest::newRow("colour negative")
            << "24位彩色" << 2 << Points{}
            << QVector<Points>{id,
                               {QPoint(33, 255), QPoint(185, 0), QPoint(119, 127)},
                               {QPoint(28, 255), QPoint(132, 0), QPoint(77, 127)},
                               {QPoint(25, 255), QPoint(108, 0), QPoint(60, 127)}}
            << QVector<int>{119, 127, 256 + 119, 28, 512 + 119, 0, 0, 255, 256 + 200, 0};
    }
    void toneCurveBlock()
    {
        QFETCH(QString, mode);
        QFETCH(int, preset);
        QFETCH(Points, greyPoints);
        QFETCH(QVector<Points>, lists);
        QFETCH(QVector<int>, table);
        // The mode text is set before the dialog is built, which decides the grey or colour layout
        // of the block.
        Opened o = open([&](ToolsDriver& d) { d.rows[size_t(d.mode)].text = mode.toStdString(); });
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            if (auto* tool = qobject_cast<setPicClrTool*>(r.dialog)) {
                if (preset >= 0)
                    tool->findChild<QComboBox*>("comboBox")->setCurrentIndex(preset);
                if (!greyPoints.isEmpty())
                    tool->setGrayKeyPoint(greyPoints);
                a.dialogResult = QDialog::Accepted;
            }
            return a;
        });
        button(*o.dialog, "btn_tone_curve")->click();
        // One accepted click sends exactly one block.
        QCOMPARE(int(o.driver->blocks.size()), 1);
        const _user_gamma g = blockOf(o.driver->blocks[0]);
        // The block sent to the driver must be byte for byte the one the dialog keeps as
        // tone_curve().
        QCOMPARE(std::memcmp(&g, &o.dialog->tone_curve(), sizeof g), 0);
        QCOMPARE(g.reserved, 0u);
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(keyPoints(g, k), lists[k]);
            // Key point slots past each list's length must be zeroed, up to the four slots
            // checked.
            for (int p = lists[k].size(); p < 4; ++p)
                QVERIFY(g.keypoint[k][p].x == 0 && g.keypoint[k][p].y == 0);
        }
        for (int k = 0; k + 1 < table.size(); k += 2)
            QVERIFY2(g.table[table[k]] == table[k + 1],
                     qPrintable(QString("byte %1 is %2, not %3").arg(table[k]).arg(g.table[table[k]]).arg(table[k + 1])));
        // An empty list 1 marks the grey layout, where table bytes 256 to 767 must all be 0.
        if (lists[1].isEmpty()) {
            for (int i = 256; i < 768; ++i)
                QCOMPARE(int(g.table[i]), 0);
        }
    }

    // The two tools start from the options as they are after any refresh of
    // the controls, not as the user last picked them in a list: after a grey
    // A5 scheme is applied, the curve editor is in grey mode and sends the
    // grey layout, and the area dialog shows A5 at the scheme's resolution;
    // after the defaults come back, colour and A4 again.
    void toolsFollowTheAppliedScheme()
    {
        _dev_configs cfg;
        cfg.name = "Kivora KV-T1";
        // -1 means no scheme is selected yet; deleting the applied scheme must set it back to -1.
        cfg.cur_sel = -1;
        // Scheme values name options by their titles as given to add(), not by their option names.
        cfg.schemes.push_back(
            _opt_scheme{"grey", {optVal("颜色模式", "256级灰度"), optVal("纸张尺寸", "A5"), optVal("分辨率", "300")}});
        auto owned = std::make_unique<ToolsDriver>();
        ToolsDriver& d = *owned;
        // The dialog gets the configuration's address, so applying or deleting a scheme changes
        // cfg directly.
        zt_settingdialog dialog(std::move(owned), nullptr, &cfg);

        bool greyEditor = false;
        QString shownDpi, shownPaper;
        // Returned for any question box; it starts as NoButton and is set to Yes before the
        // deletion.
        QMessageBox::StandardButton question = QMessageBox::NoButton; // the answer to a question box
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            a.button = question;
            if (auto* tool = qobject_cast<setPicClrTool*>(r.dialog)) {
                greyEditor = tool->canvas()->currentChannel() == 1; // the grey curve
                a.dialogResult = QDialog::Accepted;
            } else if (auto* area = qobject_cast<CutPaperTool*>(r.dialog)) {
                shownDpi = area->findChild<QLabel*>("dpiLab")->text();
                shownPaper = area->findChild<QLabel*>("paperLab")->text();
                // Rejected so the area dialog's labels can be read without writing any corner.
                a.dialogResult = QDialog::Rejected;
            }
            return a;
        });
        auto* combo = dialog.findChild<QComboBox*>("scheme_combo");
        QVERIFY(combo && combo->count() == 1);
        combo->setCurrentIndex(0);
        button(dialog, "btn_apply")->click();
        // Applying the scheme writes the grey mode text into the driver's row.
        QCOMPARE(QString::fromStdString(d.rows[size_t(d.mode)].text), QStringLiteral("256级灰度"));

        button(dialog, "btn_tone_curve")->click();
        QVERIFY(greyEditor);
        QCOMPARE(int(d.blocks.size()), 1);
        const _user_gamma grey = blockOf(d.blocks[0]);
        // Grey layout: two identity points in list 0 only, an identity first plane, and zeros in
        // the other 512 bytes.
        QCOMPARE(int(grey.pt_count[0]), 2);
        QCOMPARE(int(grey.pt_count[1]) + grey.pt_count[2] + grey.pt_count[3], 0);
        for (int i = 0; i < 256; ++i)
            QCOMPARE(int(grey.table[i]), i);
        for (int i = 256; i < 768; ++i)
            QCOMPARE(int(grey.table[i]), 0);
        button(dialog, "btn_regional_crop")->click();
        QCOMPARE(shownPaper, QStringLiteral("A5"));
        QCOMPARE(shownDpi, QStringLiteral("300"));

        // The current scheme deleted: the defaults are back.
        d.rows[size_t(d.mode)].text = "24位彩色";
        d.rows[size_t(d.paper)].text = "A4";
        d.rows[size_t(d.resolution)].word = 200;
        question = QMessageBox::Yes; // the deletion is confirmed
        button(dialog, "btn_delete")->click();
        // Confirmed deletion leaves no scheme selected.
        QCOMPARE(cfg.cur_sel, -1);
        button(dialog, "btn_tone_curve")->click();
        QVERIFY(!greyEditor);
        QCOMPARE(int(d.blocks.size()), 2);
        QCOMPARE(int(blockOf(d.blocks[1]).pt_count[1]), 2); // the colour layout: a red curve
        button(dialog, "btn_regional_crop")->click();
        QCOMPARE(shownPaper, QStringLiteral("A4"));
        QCOMPARE(shownDpi, QStringLiteral("200"));
    }

    void cancelledCurveChangesNothing()
    {
        Opened o = open();
        _user_gamma before = o.dialog->tone_curve();
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
            // The preset changes inside the tool, but the default Answer is returned; the test
            // expects no block and an unchanged stored curve.
            if (auto* tool = qobject_cast<setPicClrTool*>(r.dialog))
                tool->findChild<QComboBox*>("comboBox")->setCurrentIndex(1);
            return ZtPrompt::Answer();
        });
        button(*o.dialog, "btn_tone_curve")->click();
        QVERIFY(o.driver->blocks.empty());
        QCOMPARE(std::memcmp(&before, &o.dialog->tone_curve(), sizeof before), 0);
    }

    // The editor starts from the stored key points: in colour only when all
    // four lists are there.
    void storedPointsReachTheEditor_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QVector<int>>("counts");
        QTest::addColumn<bool>("passed");
        QTest::newRow("colour, four lists") << "24位彩色" << QVector<int>{3, 2, 2, 2} << true;
        QTest::newRow("colour, green list empty") << "24位彩色" << QVector<int>{3, 2, 0, 2} << false;
        QTest::newRow("grey") << "256级灰度" << QVector<int>{3, 0, 0, 0} << true;
    }
    void storedPointsReachTheEditor()
    {
        QFETCH(QString, mode);
        QFETCH(QVector<int>, counts);
        QFETCH(bool, passed);
        Opened o = open([&](ToolsDriver& d) { d.rows[size_t(d.mode)].text = mode.toStdString(); });
        _user_gamma g = o.dialog->tone_curve();
        // List 0 has three points and the rest two; each count in the data rows is at most its
        // list's length.
        const Points stored[4] = {{QPoint(0, 10), QPoint(250, 240), QPoint(128, 100)},
                                  {QPoint(0, 20), QPoint(255, 230)},
                                  {QPoint(5, 0), QPoint(255, 255)},
                                  {QPoint(0, 0), QPoint(200, 255)}};
        for (int k = 0; k < 4; ++k) {
            g.pt_count[k] = uint8_t(counts[k]);
            for (int p = 0; p < counts[k]; ++p)
                g.keypoint[k][p] = {uint8_t(stored[k][p].x()), uint8_t(stored[k][p].y())};
        }
        // The edited block becomes the dialog's stored curve, which the editor opens with on the
        // next click.
        o.dialog->set_tone_curve(g);
        QVector<Points> seen;
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
            if (auto* tool = qobject_cast<setPicClrTool*>(r.dialog))
                seen = mode == "256级灰度" ? QVector<Points>{tool->getGrayKeyTable()} : tool->getRGBKeyTable();
            return ZtPrompt::Answer();
        });
        button(*o.dialog, "btn_tone_curve")->click();
        const Points id{QPoint(0, 0), QPoint(255, 255)};
        // When the block is not passed, every list the editor shows is the identity, not only the
        // empty one.
        for (int k = 0; k < seen.size(); ++k)
            QCOMPARE(seen[k], passed ? stored[k] : id);
    }
};

QTEST_MAIN(TestSettingDialogTools)
#include "tst_settingdialog_tools.moc"
