// The colour adjustment dialog with its panel, and the auto-crop options
// dialog: settings, control coupling, processing and the parameters that
// reach the image-processing library.
#include "Dialog_ImgProc_Adjust.h"
#include "Dialog_ImgProc_AutoCrop.h"
#include "ToolsTestSupport.h"
#include "Widget_Imgproc_Base.h"
#include "ZtCfgFile.h"
#include "ZtImgProc.h"
#include "ZtImgView.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// Checks width, height and type first, so the row loop only runs on images of matching size. Each
// image is stepped by its own widthStep, but only the byte count that ZtBase_GetImageWidthStep
// gives for the shared width and type is compared per row, so the two images may use different
// strides.
bool samePixels(ZtImage a, ZtImage b)
{
    const ZtImageInfo ia = ttest::infoOf(a), ib = ttest::infoOf(b);
    if (ia.width != ib.width || ia.height != ib.height || ia.type != ib.type)
        return false;
    ZtByte* da = nullptr;
    ZtByte* db = nullptr;
    ZtBase_GetImageData(a, &da);
    ZtBase_GetImageData(b, &db);
    const uint32_t row = ZtBase_GetImageWidthStep(ia.width, ia.type);
    for (uint32_t y = 0; y < ia.height; ++y)
        if (std::memcmp(da + y * ia.widthStep, db + y * ib.widthStep, row) != 0)
            return false;
    return true;
}

// The page adjusted by the library itself, for comparison.
ZtImage reference(ZtImage page, int b, int c, float g)
{
    // Builds the expected result by running the library's own adjustment on a new image of the
    // page's size and type. The caller owns the returned image, which is why every test that uses
    // it calls ZtBase_DestroyImage afterwards.
    const ZtImageInfo info = ttest::infoOf(page);
    ZtImage out = nullptr;
    ZtBase_CreateImage(info.width, info.height, info.type, 1, &out);
    ZtImgProc_ImageAdjustColors(page, out, b, c, g);
    return out;
}

// findChild searches recursively by object name. A missing widget ends the whole run through
// qFatal rather than letting a test dereference a null pointer.
template <typename T> T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(name);
    if (!found)
        qFatal("no child %s", name);
    return found;
}

} // namespace

// Tests the adjustment dialog and its brightness, contrast and gamma panel against the library's
// own result. They cover stored settings, control coupling, live application and saving.
class TestColorAdjust : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init and dropped by cleanup, so settings saved by one test do not reach the next.
    // For example, the brightness of 40 saved when restoring defaults must not be seen later,
    // where a default of 0 is expected.
    std::unique_ptr<ttest::Sandbox> m_box;
    // A fresh 60 by 40 RGB page for each test. cleanup destroys it, and tests destroy any other
    // images they create themselves.
    ZtImage m_page = nullptr;

private slots:
    void init()
    {
        m_box.reset(new ttest::Sandbox);
        m_page = ttest::makePage(ZT_IMAGE_TYPE_RGB, 60, 40, 300, 200);
    }
    void cleanup()
    {
        ZtBase_DestroyImage(m_page);
        m_box.reset();
    }

    // With nothing stored, construction runs no adjustment, so both images equal the page. The
    // before group is hidden and live application starts off.
    void defaultsComputeNothing()
    {
        Dialog_ImgProc_Adjust dialog(m_page);
        QCOMPARE(dialog.processCount(), 0);
        QVERIFY(samePixels(dialog.getAfterImage(), m_page));
        QVERIFY(samePixels(dialog.getBeforeImage(), m_page));
        QVERIFY(!child<QGroupBox>(&dialog, "gbox_before")->isVisibleTo(&dialog));
        QVERIFY(!child<QCheckBox>(&dialog, "cbtn_applyImg")->isChecked());
    }

    // An empty string means the key is not written. Every row stores one value, and each expects
    // exactly one computation at construction. Out-of-range values are clamped: brightness 300
    // shows as 255, gamma 9 as 5.0, and unparsable gamma text reads as 0 and is raised to 0.01.
    void storedValues_data()
    {
        QTest::addColumn<QString>("brightness");
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<int>("shownBrightness");
        QTest::addColumn<double>("shownGamma");
        QTest::addColumn<int>("processed");
        QTest::newRow("brightness 40: computed once") << "40" << "" << 40 << 1.0 << 1;
        QTest::newRow("brightness 300 clamped to 255") << "300" << "" << 255 << 1.0 << 1;
        QTest::newRow("gamma 2.5") << "" << "2.500000" << 0 << 2.5 << 1;
        QTest::newRow("gamma not a number reads as 0: 0.01") << "" << "abc" << 0 << 0.01 << 1;
        QTest::newRow("gamma beyond 5") << "" << "9" << 0 << 5.0 << 1;
    }
    void storedValues()
    {
        QFETCH(QString, brightness);
        QFETCH(QString, gamma);
        QFETCH(int, shownBrightness);
        QFETCH(double, shownGamma);
        QFETCH(int, processed);
        // Brightness is stored as a number and gamma as text, so the dialog's parsing of the gamma
        // string is what the gamma rows exercise.
        if (!brightness.isEmpty())
            saveCfgValue("adjust", "brightness", brightness.toInt());
        if (!gamma.isEmpty())
            saveCfgValue("adjust", "gamma", gamma);
        Dialog_ImgProc_Adjust dialog(m_page);
        QCOMPARE(child<QSpinBox>(&dialog, "spin_brightness")->value(), shownBrightness);
        QCOMPARE(child<QDoubleSpinBox>(&dialog, "dspin_gamma")->value(), shownGamma);
        QCOMPARE(dialog.brightness(), shownBrightness);
        QCOMPARE(dialog.gamma(), shownGamma);
        QCOMPARE(dialog.processCount(), processed);
        // The reference uses the shown, clamped values with contrast 0. This proves the after
        // image is computed from what the controls display, not from the raw stored numbers.
        ZtImage expected = reference(m_page, shownBrightness, 0, float(shownGamma));
        QVERIFY(samePixels(dialog.getAfterImage(), expected));
        ZtBase_DestroyImage(expected);
        QVERIFY(samePixels(dialog.getBeforeImage(), m_page));
    }

    // Slider positions are hundredths of gamma, so 1 gives 0.01, 57 gives 0.57 and 500 gives 5.0.
    void gammaSliderAndSpin_data()
    {
        QTest::addColumn<int>("position");
        QTest::newRow("lowest") << 1;
        QTest::newRow("odd hundredths") << 57;
        QTest::newRow("one") << 100;
        QTest::newRow("thirds") << 333;
        QTest::newRow("highest") << 500;
    }
    // The signal count is checked for every position except 100, which equals gamma 1.0. For that
    // one row no change signal is expected from the slider move.
    void gammaSliderAndSpin()
    {
        QFETCH(int, position);
        Widget_Imgproc_Base panel;
        QSignalSpy gamma(&panel, &Widget_Imgproc_Base::gamma_change);
        auto* slider = child<QSlider>(&panel, "slider_gamma");
        auto* spin = child<QDoubleSpinBox>(&panel, "dspin_gamma");
        slider->setValue(position);
        QCOMPARE(spin->value(), position / 100.0);
        QCOMPARE(slider->value(), position);
        if (position != 100) {
            QCOMPARE(gamma.count(), 1);
            QCOMPARE(gamma.last().at(0).toDouble(), position / 100.0);
        }
        // The reverse coupling scales by 100, so a spin value of 1.23 puts the slider at 123.
        spin->setValue(1.23);
        QCOMPARE(slider->value(), 123);
    }

    // Moving one control of a pair updates its partner without a second signal. A contrast of 500
    // typed into the spin box reaches both the slider and the signal as 127. setDefault then emits
    // 0 for both brightness and contrast.
    void brightnessAndContrastPairs()
    {
        Widget_Imgproc_Base panel;
        QSignalSpy brightness(&panel, &Widget_Imgproc_Base::brightness_change);
        QSignalSpy contrast(&panel, &Widget_Imgproc_Base::contrast_change);
        child<QSlider>(&panel, "slider_brightness")->setValue(-100);
        QCOMPARE(child<QSpinBox>(&panel, "spin_brightness")->value(), -100);
        QCOMPARE(brightness.count(), 1); // one change, one signal
        child<QSpinBox>(&panel, "spin_contrast")->setValue(500);
        QCOMPARE(child<QSlider>(&panel, "slider_contrast")->value(), 127);
        QCOMPARE(contrast.count(), 1);
        QCOMPARE(contrast.last().at(0).toInt(), 127);
        panel.setDefault();
        QCOMPARE(brightness.last().at(0).toInt(), 0);
        QCOMPARE(contrast.last().at(0).toInt(), 0);
    }

    // Three changes in a row must yield the page adjusted once with the final values 10 and -30.
    // That shows each result is computed from the original page rather than from the previous
    // result.
    void everyResultStartsFromThePage()
    {
        Dialog_ImgProc_Adjust dialog(m_page);
        child<QSpinBox>(&dialog, "spin_brightness")->setValue(80);
        child<QSpinBox>(&dialog, "spin_contrast")->setValue(-30);
        child<QSpinBox>(&dialog, "spin_brightness")->setValue(10);
        ZtImage expected = reference(m_page, 10, -30, 1.0f);
        QVERIFY(samePixels(dialog.getAfterImage(), expected));
        ZtBase_DestroyImage(expected);
        QVERIFY(samePixels(dialog.getBeforeImage(), m_page));
    }

    // applyToImage fires only while cbtn_applyImg is checked. Checking it sends the current
    // adjusted image at once, each later change sends another, and unchecking sends the unadjusted
    // page.
    void liveApplication()
    {
        Dialog_ImgProc_Adjust dialog(m_page);
        QList<ZtImage> applied;
        // Records every image the dialog emits, in order, so counts and the last image can be
        // checked.
        connect(&dialog, &Dialog_ImgProc_Adjust::applyToImage, this, [&](ZtImage shown) { applied.append(shown); });
        child<QSpinBox>(&dialog, "spin_brightness")->setValue(50);
        QCOMPARE(applied.count(), 0); // live application is off
        child<QCheckBox>(&dialog, "cbtn_applyImg")->setChecked(true);
        QCOMPARE(applied.count(), 1);
        ZtImage expected = reference(m_page, 50, 0, 1.0f);
        QVERIFY(samePixels(applied.last(), expected));
        child<QSpinBox>(&dialog, "spin_brightness")->setValue(60);
        QCOMPARE(applied.count(), 2);
        child<QCheckBox>(&dialog, "cbtn_applyImg")->setChecked(false);
        QVERIFY(samePixels(applied.last(), m_page)); // the unadjusted page back
        ZtBase_DestroyImage(expected);
    }

    // Restore Defaults resets the values and the after image but leaves the preview switch as
    // stored. It writes nothing to the settings.
    void restoreDefaultsKeepsSwitches()
    {
        saveCfgValue("adjust", "brightness", 40);
        saveCfgValue("adjust", "preview", true);
        Dialog_ImgProc_Adjust dialog(m_page);
        // The stored preview flag alone makes the before group visible at construction.
        QVERIFY(child<QGroupBox>(&dialog, "gbox_before")->isVisibleTo(&dialog));
        auto* box = child<QDialogButtonBox>(&dialog, "buttonBox");
        box->button(QDialogButtonBox::RestoreDefaults)->click();
        QCOMPARE(child<QSpinBox>(&dialog, "spin_brightness")->value(), 0);
        QCOMPARE(child<QDoubleSpinBox>(&dialog, "dspin_gamma")->value(), 1.0);
        QVERIFY(samePixels(dialog.getAfterImage(), m_page));
        QVERIFY(child<QCheckBox>(&dialog, "cbtn_preview")->isChecked());
        QCOMPARE(getCfgValue("adjust", "brightness", 0), 40); // nothing saved
    }

    // In the German locale the decimal separator is a comma, yet gamma must be saved as "1.500000"
    // with a point. It must also load back as 1.5.
    void okSavesInTheCLocale()
    {
        // Keeps the current default locale so it can be put back. Otherwise every later test would
        // run under German number formatting.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        {
            Dialog_ImgProc_Adjust dialog(m_page);
            child<QDoubleSpinBox>(&dialog, "dspin_gamma")->setValue(1.5);
            child<QSpinBox>(&dialog, "spin_contrast")->setValue(-20);
            child<QCheckBox>(&dialog, "cbtn_applyImg")->setChecked(true);
            child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QLocale::setDefault(before);
        QCOMPARE(getCfgValue("adjust", "gamma", "x"), QString("1.500000"));
        QCOMPARE(getCfgValue("adjust", "contrast", 0), -20);
        QCOMPARE(getCfgValue("adjust", "applyImg", false), true);
        // A new dialog reads the saved text back, closing the round trip.
        Dialog_ImgProc_Adjust again(m_page);
        QCOMPARE(again.gamma(), 1.5);
    }

    // Cancel rejects the dialog and stores nothing, so brightness still reads as its default of 0.
    void cancelSavesNothing()
    {
        Dialog_ImgProc_Adjust dialog(m_page);
        child<QSpinBox>(&dialog, "spin_brightness")->setValue(99);
        child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(getCfgValue("adjust", "brightness", 0), 0);
    }

    // On a 3000 by 2000 page, the after view shows a preview no wider than kPreviewSide.
    // getAfterImage stays full size, keeps the 600 dpi resolution and matches the full-size
    // reference.
    void largePageFullResultSmallPreview()
    {
        ZtImage big = ttest::makePage(ZT_IMAGE_TYPE_GRAY, 3000, 2000, 600, 600);
        Dialog_ImgProc_Adjust dialog(big);
        child<QSpinBox>(&dialog, "spin_brightness")->setValue(-40);
        ZtImage preview = nullptr;
        child<ZtImgView>(&dialog, "view_after")->getImage(&preview);
        QVERIFY(ttest::infoOf(preview).width <= uint32_t(Dialog_ImgProc_Adjust::kPreviewSide));
        ZtImage after = dialog.getAfterImage();
        QCOMPARE(ttest::infoOf(after).width, 3000u);
        uint32_t x = 0, y = 0;
        ZtBase_GetImageDpi(after, &x, &y);
        QCOMPARE(x, 600u); // keeps its resolution
        ZtImage expected = reference(big, -40, 0, 1.0f);
        QVERIFY(samePixels(after, expected));
        ZtBase_DestroyImage(expected);
        ZtBase_DestroyImage(big);
    }
};

// Tests the auto-crop dialog's defaults, its embedded example pictures and the example chosen
// under the pointer. They also cover the parameter block it builds and what it saves.
class TestAutoCrop : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ttest::Sandbox> m_box;

private slots:
    // A fresh sandbox per test, so stored choices from one test never reach the next.
    void init() { m_box.reset(new ttest::Sandbox); }
    void cleanup() { m_box.reset(); }

    // With nothing stored: crop and deskew off, both group boxes unchecked, convex and automatic
    // colour selected, and threshold, noise and indent at 40, 8 and 5. No example is shown yet, so
    // currentExample is -1 and the arrow label is empty.
    void firstRun()
    {
        Dialog_ImgProc_AutoCrop dialog;
        QVERIFY(!child<QCheckBox>(&dialog, "cbtn_crop")->isChecked());
        QVERIFY(!child<QCheckBox>(&dialog, "cbtn_corrSkew")->isChecked());
        QVERIFY(!child<QGroupBox>(&dialog, "gbox_fillBlank")->isChecked());
        QVERIFY(!child<QGroupBox>(&dialog, "gbox_param")->isChecked());
        QVERIFY(child<QRadioButton>(&dialog, "rbtn_convex")->isChecked());
        QVERIFY(child<QRadioButton>(&dialog, "rbtn_autoColor")->isChecked());
        QCOMPARE(child<QSpinBox>(&dialog, "spin_threshold")->value(), 40);
        QCOMPARE(child<QSpinBox>(&dialog, "spin_noise")->value(), 8);
        QCOMPARE(child<QSpinBox>(&dialog, "spin_indent")->value(), 5);
        QVERIFY(child<QLabel>(&dialog, "lab_arrow")->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(dialog.currentExample(), -1);
    }

    // Example types 0 to 6 each give a 100 by 100 before and after picture. Once an example has
    // been shown, the arrow label holds a 36 by 36 picture.
    void examplesAreEmbedded()
    {
        Dialog_ImgProc_AutoCrop dialog;
        for (int type = 0; type <= 6; ++type) {
            dialog.updateExample(type);
            const QPixmap before = child<QLabel>(&dialog, "lab_imgBefore")->pixmap(Qt::ReturnByValue);
            const QPixmap after = child<QLabel>(&dialog, "lab_imgAfter")->pixmap(Qt::ReturnByValue);
            QVERIFY2(before.size() == QSize(100, 100), qPrintable(QString::number(type)));
            QVERIFY2(after.size() == QSize(100, 100), qPrintable(QString::number(type)));
        }
        QCOMPARE(child<QLabel>(&dialog, "lab_arrow")->pixmap(Qt::ReturnByValue).size(), QSize(36, 36));
    }

    // Going by the rows: crop is 0, deskew 1, the fill box 2, convex 3, concave 4, automatic
    // colour 5 and default colour 6. Widgets without an example, such as the noise spin box or the
    // buttons, keep the last one. Reaching the box's free space from its own concave button keeps
    // 4, while arriving from the crop check box gives 2.
    void exampleUnderThePointer_data()
    {
        QTest::addColumn<bool>("fillChecked");
        QTest::addColumn<QStringList>("path"); // widgets the pointer moves over, in order
        QTest::addColumn<int>("example");
        QTest::newRow("crop") << false << QStringList{"cbtn_crop"} << 0;
        QTest::newRow("deskew") << false << QStringList{"cbtn_corrSkew"} << 1;
        QTest::newRow("crop, then the advanced parameters keep it")
            << false << QStringList{"cbtn_crop", "spin_noise"} << 0;
        QTest::newRow("unchecked fill box, over a disabled radio button")
            << false << QStringList{"rbtn_concave"} << 2;
        QTest::newRow("concave, then the box's free space keeps it")
            << true << QStringList{"rbtn_concave", "gbox_fillBlank"} << 4;
        QTest::newRow("crop, then the box's free space") << true << QStringList{"cbtn_crop", "gbox_fillBlank"} << 2;
        QTest::newRow("convex") << true << QStringList{"rbtn_convex"} << 3;
        QTest::newRow("automatic colour") << true << QStringList{"rbtn_autoColor"} << 5;
        QTest::newRow("default colour, then the buttons keep it")
            << true << QStringList{"rbtn_defaultColor", "buttonBox"} << 6;
    }
    void exampleUnderThePointer()
    {
        QFETCH(bool, fillChecked);
        QFETCH(QStringList, path);
        QFETCH(int, example);
        Dialog_ImgProc_AutoCrop dialog;
        child<QGroupBox>(&dialog, "gbox_fillBlank")->setChecked(fillChecked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Starting at the dialog's corner means each later move enters its widget from inside the
        // dialog. The corner itself shows no example.
        QTest::mouseMove(&dialog, QPoint(1, 1)); // the pointer comes from elsewhere
        QCOMPARE(dialog.currentExample(), -1);
        for (const QString& name : path) {
            auto* w = child<QWidget>(&dialog, qPrintable(name));
            // The box's free space: its bottom-right corner, away from its buttons.
            const QPoint local = name == "gbox_fillBlank" ? QPoint(w->width() - 3, w->height() - 3)
                                                          : QPoint(w->width() / 2, w->height() / 2);
            // Each move's enter and leave events are delivered before the next move, so the
            // example follows the path in order.
            QTest::mouseMove(w, local);
            QCoreApplication::processEvents();
        }
        QCOMPARE(dialog.currentExample(), example);
    }

    // Without fill, convex is 1 and automatic colour 0 whatever the radio buttons say; with fill,
    // both follow the buttons. Threshold, noise and indent stay 40, 8 and 5 unless the advanced
    // group is checked, which passes the spin values 100, 30 and 12.
    void cropParam_data()
    {
        QTest::addColumn<bool>("fill");
        QTest::addColumn<bool>("convex");
        QTest::addColumn<bool>("autoColor");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<uint>("convexOut");
        QTest::addColumn<uint>("autoColorOut");
        QTest::addColumn<double>("thresholdOut");
        QTest::addColumn<uint>("noiseOut");
        QTest::addColumn<uint>("indentOut");
        QTest::newRow("no fill: convex, default colour") << false << false << true << false << 1u << 0u << 40.0 << 8u << 5u;
        QTest::newRow("fill, concave, automatic") << true << false << true << false << 0u << 1u << 40.0 << 8u << 5u;
        QTest::newRow("fill, convex, default colour") << true << true << false << false << 1u << 0u << 40.0 << 8u << 5u;
        QTest::newRow("advanced parameters") << false << true << true << true << 1u << 0u << 100.0 << 30u << 12u;
    }
    void cropParam()
    {
        QFETCH(bool, fill);
        QFETCH(bool, convex);
        QFETCH(bool, autoColor);
        QFETCH(bool, advanced);
        QFETCH(uint, convexOut);
        QFETCH(uint, autoColorOut);
        QFETCH(double, thresholdOut);
        QFETCH(uint, noiseOut);
        QFETCH(uint, indentOut);
        Dialog_ImgProc_AutoCrop dialog;
        child<QGroupBox>(&dialog, "gbox_fillBlank")->setChecked(fill);
        child<QRadioButton>(&dialog, convex ? "rbtn_convex" : "rbtn_concave")->setChecked(true);
        child<QRadioButton>(&dialog, autoColor ? "rbtn_autoColor" : "rbtn_defaultColor")->setChecked(true);
        child<QGroupBox>(&dialog, "gbox_param")->setChecked(advanced);
        child<QSpinBox>(&dialog, "spin_threshold")->setValue(100);
        child<QSpinBox>(&dialog, "spin_noise")->setValue(30);
        child<QSpinBox>(&dialog, "spin_indent")->setValue(12);
        child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        const ZtImgAutoCropParam param = dialog.autoCropParam();
        QCOMPARE(param.convex, convexOut);
        QCOMPARE(param.autoColor, autoColorOut);
        QCOMPARE(param.threshold, thresholdOut);
        QCOMPARE(param.noise, noiseOut);
        QCOMPARE(param.indent, indentOut);
        // The settings keep what the controls showed.
        QCOMPARE(getCfgValue("autoCrop", "autoColor", !autoColor), autoColor);
        // Noise is saved as 30 in every row, including those where the unchecked advanced group
        // made the parameter 8.
        QCOMPARE(getCfgValue("autoCrop", "noise", 0), 30);
    }

    // Stored concave and default colour are restored. The stored threshold of 300 shows as 255 and
    // is saved as 255 on OK. The stored crop flag reaches m_autoCrop once OK is clicked.
    void storedChoices()
    {
        saveCfgValue("autoCrop", "convex", false);
        saveCfgValue("autoCrop", "autoColor", false);
        saveCfgValue("autoCrop", "threshold", 300);
        saveCfgValue("autoCrop", "crop", true);
        Dialog_ImgProc_AutoCrop dialog;
        QVERIFY(child<QRadioButton>(&dialog, "rbtn_concave")->isChecked());
        QVERIFY(child<QRadioButton>(&dialog, "rbtn_defaultColor")->isChecked());
        child<QRadioButton>(&dialog, "rbtn_convex")->setChecked(true); // two separate pairs
        QVERIFY(child<QRadioButton>(&dialog, "rbtn_defaultColor")->isChecked());
        QCOMPARE(child<QSpinBox>(&dialog, "spin_threshold")->value(), 255);
        auto* box = child<QDialogButtonBox>(&dialog, "buttonBox");
        box->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(getCfgValue("autoCrop", "threshold", 0), 255);
        // Set from the crop check box when OK is clicked; here it is true because crop was stored
        // as true.
        QVERIFY(dialog.m_autoCrop);
    }

    // Restore Defaults changes only the controls. Cancel afterwards leaves both stored values as
    // they were, so crop stays true and indent 17.
    void restoreDefaultsThenCancelSavesNothing()
    {
        saveCfgValue("autoCrop", "crop", true);
        saveCfgValue("autoCrop", "indent", 17);
        Dialog_ImgProc_AutoCrop dialog;
        auto* box = child<QDialogButtonBox>(&dialog, "buttonBox");
        box->button(QDialogButtonBox::RestoreDefaults)->click();
        QVERIFY(!child<QCheckBox>(&dialog, "cbtn_crop")->isChecked());
        QCOMPARE(child<QSpinBox>(&dialog, "spin_indent")->value(), 5);
        box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(getCfgValue("autoCrop", "crop", false), true);
        QCOMPARE(getCfgValue("autoCrop", "indent", 0), 17);
        QVERIFY(!dialog.m_autoCrop); // the members keep their starting values
    }
};

// Runs both test classes under one QApplication, each with the same command-line arguments. Each
// object is destroyed before the next class runs. The statuses are ORed, so any failure gives a
// nonzero exit code.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestColorAdjust adjust;
        status |= QTest::qExec(&adjust, argc, argv);
    }
    {
        TestAutoCrop crop;
        status |= QTest::qExec(&crop, argc, argv);
    }
    return status;
}
#include "tst_adjust_crop.moc"
