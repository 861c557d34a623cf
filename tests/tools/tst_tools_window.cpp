// The main window's page-edit commands: auto-crop, colour adjustment, the
// annotation editor and batch rotation, as a user runs them on a page.
#include "Dialog_ClrCache.h"
#include "Dialog_ImgProc_AutoCrop.h"
#include "Dialog_MultiRotate.h"
#include "Dialog_MultiRotateImageFile.h"
#include "MainWindow.h"
#include "ToolsTestSupport.h"
#include "ZtImgThumb.h"
#include "ZtCfgFile.h"
#include "ZtImgView.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using ttest::infoOf;
using ttest::path8;

namespace {

// A white page of 200 x 300 on a black scanner background, at 300 x 200 dpi.
bool writeScan(const QString& path)
{
    ZtImage page = nullptr;
    ZtBase_CreateImage(260, 360, ZT_IMAGE_TYPE_GRAY, 1, &page);
    ZtByte* data = nullptr;
    ZtBase_GetImageData(page, &data);
    const ZtImageInfo info = infoOf(page);
    for (uint32_t y = 30; y < 330; ++y)
        for (uint32_t x = 30; x < 230; ++x)
            data[y * info.widthStep + x] = (y % 40 < 4 && x > 60 && x < 200) ? 40 : 240;
    ZtBase_SetImageDpi(page, 300, 200);
    const bool ok = ZtImgFmt_SaveImage(page, 0, nullptr, path8(path).c_str()) == 0;
    ZtBase_DestroyImage(page);
    return ok;
}

void expectDpi(ZtImage image, uint32_t x, uint32_t y)
{
    uint32_t dx = 0, dy = 0;
    ZtBase_GetImageDpi(image, &dx, &dy);
    QCOMPARE(dx, x);
    QCOMPARE(dy, y);
}

} // namespace

class TestToolsWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ttest::Sandbox> m_box;
    std::unique_ptr<MainWindow> m_win;

    // The page in the view, once the current page has been decoded (on a
    // pool thread).
    ZtImage viewImage()
    {
        if (!QTest::qWaitFor([this] { return !m_win->isPageLoading(); }, 10000))
            return nullptr;
        ZtImage image = nullptr;
        m_win->m_view->getImage(&image);
        return image;
    }
    void open(const QStringList& files)
    {
        m_box->paths = files;
        m_win->ui->act_open->trigger();
        m_box->paths.clear();
        viewImage(); // the first page is shown
    }

private slots:
    void init()
    {
        m_box.reset(new ttest::Sandbox);
        m_win.reset(new MainWindow);
    }
    void cleanup()
    {
        m_win->m_confirmClose = false;
        m_win.reset();
        m_box.reset();
    }

    void autoCropKeepsTheResolution()
    {
        const QString path = m_box->in() + "/scan.png";
        QVERIFY(writeScan(path));
        open({path});
        QVERIFY(viewImage());
        m_box->onDialog = [](QDialog* d, ZtPrompt::Answer& a) {
            d->findChild<QCheckBox*>("cbtn_crop")->setChecked(true);
            d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
            a.dialogResult = d->result();
        };
        m_win->ui->act_autoCrop->trigger();
        QCOMPARE(m_box->dialogs, QStringList{"Dialog_ImgProc_AutoCrop"});
        const ZtImageInfo info = infoOf(viewImage());
        QVERIFY2(info.width < 210 && info.height < 310, qPrintable(QString("%1x%2").arg(info.width).arg(info.height)));
        expectDpi(viewImage(), 300, 200);
        QVERIFY(m_win->m_isModified);
    }

    void autoCropCancelledChangesNothing()
    {
        const QString path = m_box->in() + "/scan.png";
        QVERIFY(writeScan(path));
        open({path});
        m_box->dialogResult = QDialog::Rejected;
        m_win->ui->act_autoCrop->trigger();
        QCOMPARE(infoOf(viewImage()).width, 260u);
        QVERIFY(!m_win->m_isModified);
    }

    void adjustment()
    {
        const QString path = m_box->in() + "/scan.png";
        QVERIFY(writeScan(path));
        open({path});
        const QByteArray shown = ttest::bytesOf(path);
        const auto pixel = [this] {
            ZtByte* data = nullptr;
            ZtBase_GetImageData(viewImage(), &data);
            return int(data[100 * infoOf(viewImage()).widthStep + 100]);
        };
        const int original = pixel();
        // Cancel after live application: the page as it was.
        m_box->onDialog = [&](QDialog* d, ZtPrompt::Answer& a) {
            d->findChild<QCheckBox*>("cbtn_applyImg")->setChecked(true);
            d->findChild<QSpinBox*>("spin_brightness")->setValue(-100);
            QCOMPARE(pixel(), original - 100); // applied live
            a.dialogResult = QDialog::Rejected;
        };
        m_win->ui->act_adjust->trigger();
        QCOMPARE(pixel(), original);
        QVERIFY(!m_win->m_isModified);
        // OK: the adjusted page, edited, with its resolution.
        m_box->onDialog = [&](QDialog* d, ZtPrompt::Answer& a) {
            d->findChild<QCheckBox*>("cbtn_applyImg")->setChecked(false);
            d->findChild<QSpinBox*>("spin_brightness")->setValue(-50);
            a.dialogResult = QDialog::Accepted;
        };
        m_win->ui->act_adjust->trigger();
        QCOMPARE(pixel(), original - 50);
        expectDpi(viewImage(), 300, 200);
        QVERIFY(m_win->m_isModified);
        QCOMPARE(ttest::bytesOf(path), shown); // the file is not touched
    }

    // A held slider or spin arrow changes the values again and again while
    // the full page is still being adjusted (its timer runs meanwhile): the
    // view and OK end with exactly the values shown, and config.ini keeps
    // them.
    void adjustmentFollowsRepeatedChanges()
    {
        const QString path = m_box->in() + "/large.png";
        ZtImage large = nullptr;
        QCOMPARE(ZtBase_CreateImage(2400, 3000, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_ORIGIN_TOP, &large), ZtResult(0));
        ZtByte* data = nullptr;
        ZtBase_GetImageData(large, &data);
        memset(data, 200, size_t(infoOf(large).widthStep) * infoOf(large).height);
        QVERIFY(ZtImgFmt_SaveImage(large, 0, nullptr, path8(path).c_str()) == 0);
        ZtBase_DestroyImage(large);
        open({path});
        const auto pixel = [this] {
            ZtByte* bytes = nullptr;
            ZtBase_GetImageData(viewImage(), &bytes);
            return bytes ? int(bytes[1000 * infoOf(viewImage()).widthStep + 1000]) : -1;
        };
        QCOMPARE(pixel(), 200);
        m_box->onDialog = [&](QDialog* d, ZtPrompt::Answer& a) {
            d->findChild<QCheckBox*>("cbtn_applyImg")->setChecked(true);
            auto* spin = d->findChild<QSpinBox*>("spin_brightness");
            // As the spin arrow repeats while held: each step's timer is
            // already running when the step changes the value.
            bool done = false;
            std::function<void()> step = [&] {
                if (spin->value() <= -60) {
                    done = true;
                    return;
                }
                QTimer::singleShot(0, d, step);
                spin->setValue(spin->value() - 1);
            };
            QTimer::singleShot(0, d, step);
            QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
            QCOMPARE(spin->value(), -60);
            QCOMPARE(pixel(), 140); // the view shows the values shown
            d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
            a.dialogResult = d->result();
        };
        m_win->ui->act_adjust->trigger();
        QCOMPARE(pixel(), 140);
        QVERIFY(m_win->m_isModified);
        QCOMPARE(getCfgValue("adjust", "brightness", 0), -60);
    }

    // Batch rotation with the shown page edited: the edit is saved first
    // (a cached page to a new file), then every chosen page's own file is
    // turned, the saved one included; the cache file it left is not.
    void batchRotationAfterSavingTheEditedPage()
    {
        const QString cache = Dialog_ClrCache::getCachePath();
        QVERIFY(QDir().mkpath(cache));
        QStringList files;
        for (const char* name : {"a.png", "b.png"}) {
            files << cache + name;
            ZtImage page = ttest::makePage(ZT_IMAGE_TYPE_GRAY, 40, 100);
            QVERIFY(ZtImgFmt_SaveImage(page, 0, nullptr, path8(files.last()).c_str()) == 0);
            ZtBase_DestroyImage(page);
        }
        open(files);
        m_win->m_thumb->setCurrItem(1);
        QCOMPARE(infoOf(viewImage()).width, 40u);
        m_win->ui->act_90Left->trigger();
        QTRY_COMPARE(infoOf(viewImage()).width, 100u);
        QVERIFY(m_win->m_isModified);
        // Saved without asking, to a numbered file beside this one.
        m_win->m_autoSave = true;
        m_win->m_autoSavePath = m_box->in() + "/kept.png";
        m_box->onDialog = [](QDialog* d, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_MultiRotate*>(d)) {
                d->findChild<QRadioButton*>("rbtn_allPage")->click();
                a.dialogResult = QDialog::Accepted;
            } else {
                a.dialogResult = d->exec(); // the progress dialog, for real
            }
        };
        m_win->ui->act_multiRotate->trigger();
        const QString saved = m_win->m_currFilePath;
        QVERIFY2(saved.startsWith(m_box->in() + "/kept"), qPrintable(saved));
        QString listedSecond;
        m_win->m_thumb->getItemFileName(1, listedSecond);
        QCOMPARE(listedSecond, saved);
        const QList<QPair<QString, uint32_t>> widths{{files[0], 100}, {saved, 40}, {files[1], 40}};
        for (const auto& file : widths) {
            ZtImage page = ttest::load(file.first);
            QVERIFY2(page, qPrintable(file.first));
            QCOMPARE(infoOf(page).width, file.second);
            ZtBase_DestroyImage(page);
        }
        QVERIFY(!m_win->m_isModified);
    }

    void editorKeepsSizeAndResolution_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<uint>("dpi"); // across; down is half of it
        QTest::newRow("black and white") << uint(ZT_IMAGE_TYPE_BW) << 600u;
        QTest::newRow("grey") << uint(ZT_IMAGE_TYPE_GRAY) << 600u;
        QTest::newRow("colour") << uint(ZT_IMAGE_TYPE_RGB) << 600u;
        QTest::newRow("colour without a resolution") << uint(ZT_IMAGE_TYPE_RGB) << 0u;
    }
    void editorKeepsSizeAndResolution()
    {
        QFETCH(uint, type);
        QFETCH(uint, dpi);
        const QString path = m_box->in() + "/page.png";
        ZtImage page = ttest::makePage(type, 90, 70, dpi, dpi / 2);
        QVERIFY(ZtImgFmt_SaveImage(page, 0, nullptr, path8(path).c_str()) == 0);
        ZtBase_DestroyImage(page);
        open({path});
        m_box->dialogResult = QDialog::Accepted;
        m_win->ui->act_imageEdit->trigger();
        QCOMPARE(m_box->dialogs, QStringList{"Dialog_ImageEditor"});
        const ZtImageInfo info = infoOf(viewImage());
        QCOMPARE(info.width, 90u);
        QCOMPARE(info.height, 70u);
        expectDpi(viewImage(), dpi, dpi / 2);
        QVERIFY(m_win->m_isModified);
        // The page's pixels came through unchanged (as colour).
        ZtImage original = ttest::load(path);
        ZtImage asColour = nullptr;
        ZtBase_CloneImage(original, ZT_IMAGE_TYPE_RGB, 1, &asColour);
        ZtByte* a = nullptr;
        ZtByte* b = nullptr;
        ZtBase_GetImageData(asColour, &a);
        ZtBase_GetImageData(viewImage(), &b);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(b), 90 * 3), QByteArray(reinterpret_cast<char*>(a), 90 * 3));
        ZtBase_DestroyImage(asColour);
        ZtBase_DestroyImage(original);
    }

    void batchRotationReloadsTheShownPage()
    {
        QStringList files;
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            files << m_box->in() + "/" + name;
            ZtImage page = ttest::makePage(ZT_IMAGE_TYPE_GRAY, 40, 100);
            QVERIFY(ZtImgFmt_SaveImage(page, 0, nullptr, path8(files.last()).c_str()) == 0);
            ZtBase_DestroyImage(page);
        }
        open(files);
        m_win->m_thumb->setCurrItem(2);
        QCOMPARE(infoOf(viewImage()).width, 40u);
        m_box->onDialog = [](QDialog* d, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_MultiRotate*>(d)) {
                d->findChild<QRadioButton*>("rbtn_evenPage")->click(); // "All odd pages": 1 and 3
                a.dialogResult = QDialog::Accepted;
            } else {
                a.dialogResult = d->exec(); // the progress dialog, for real
            }
        };
        m_win->ui->act_multiRotate->trigger();
        QCOMPARE(m_box->dialogs, (QStringList{"Dialog_MultiRotate", "Dialog_MultiRotateImageFile"}));
        QCOMPARE(infoOf(viewImage()).width, 100u); // the shown page was reloaded
        QVERIFY(!m_win->m_isModified);
        const QList<uint32_t> widths{100, 40, 100};
        for (int i = 0; i < 3; ++i) {
            ZtImage page = ttest::load(files.at(i));
            QCOMPARE(infoOf(page).width, widths.at(i));
            ZtBase_DestroyImage(page);
        }
    }

    // Batch rotation turns the shown page's file, so an edit of it is offered
    // for saving first. "No" drops the edit: the view shows the page from
    // disk, also when the rotation stops before that page. A save the user
    // chose that did not happen keeps the edit, and nothing is turned.
    void batchRotationAfterTheSaveQuestion_data()
    {
        QTest::addColumn<QString>("answer"); // to the save question
        QTest::newRow("no, rotation stopped before the page") << "no";
        QTest::newRow("yes, save as cancelled") << "cancelled";
    }
    void batchRotationAfterTheSaveQuestion()
    {
        QFETCH(QString, answer);
        // A cached page is saved through Save As, which the user may cancel.
        const QString cache = Dialog_ClrCache::getCachePath();
        QVERIFY(QDir().mkpath(cache));
        const QString path = QDir::cleanPath(cache + "/c.png");
        ZtImage page = ttest::makePage(ZT_IMAGE_TYPE_GRAY, 40, 100);
        QVERIFY(ZtImgFmt_SaveImage(page, 0, nullptr, path8(path).c_str()) == 0);
        ZtBase_DestroyImage(page);
        open({path});
        m_win->ui->act_90Left->trigger();
        QTRY_COMPARE(infoOf(viewImage()).width, 100u);
        QVERIFY(m_win->m_isModified);
        m_box->onDialog = [&](QDialog* d, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_MultiRotate*>(d)) {
                d->findChild<QRadioButton*>("rbtn_allPage")->click();
                a.dialogResult = QDialog::Accepted;
            } else if (qobject_cast<QMessageBox*>(d)) {
                a.dialogResult = answer == "no" ? QMessageBox::No : QMessageBox::Yes;
            } else if (qobject_cast<Dialog_MultiRotateImageFile*>(d)) {
                // "no": stopped before it starts; otherwise run for real.
                a.dialogResult = answer == "no" ? int(QDialog::Rejected) : d->exec();
            } else {
                a.dialogResult = QDialog::Rejected; // Save As cancelled
            }
        };
        m_win->ui->act_multiRotate->trigger();
        const bool kept = answer == "cancelled";
        QCOMPARE(m_box->dialogs.contains("Dialog_MultiRotateImageFile"), !kept);
        QCOMPARE(infoOf(viewImage()).width, kept ? 100u : 40u);
        QCOMPARE(m_win->m_isModified, kept);
        ZtImage onDisk = ttest::load(path);
        QCOMPARE(infoOf(onDisk).width, 40u); // nothing turned
        ZtBase_DestroyImage(onDisk);
    }

    void batchRotationWithNothingChosen()
    {
        const QString path = m_box->in() + "/a.png";
        ZtImage page = ttest::makePage(ZT_IMAGE_TYPE_GRAY, 40, 100);
        QVERIFY(ZtImgFmt_SaveImage(page, 0, nullptr, path8(path).c_str()) == 0);
        ZtBase_DestroyImage(page);
        open({path});
        m_box->onDialog = [](QDialog* d, ZtPrompt::Answer& a) {
            d->findChild<QRadioButton*>("rbtn_selectedPage")->click();
            a.dialogResult = QDialog::Accepted;
        };
        m_win->m_thumb->selectItem(0, false);
        m_win->ui->act_multiRotate->trigger();
        QCOMPARE(m_box->dialogs, QStringList{"Dialog_MultiRotate"}); // no progress dialog
    }
};

QTEST_MAIN(TestToolsWindow)
#include "tst_tools_window.moc"
