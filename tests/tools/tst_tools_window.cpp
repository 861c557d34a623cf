// The main window's page-edit commands: auto-crop, colour adjustment, the
// annotation editor and batch rotation, as a user runs them on a page.
#include "Dialog_ImgProc_AutoCrop.h"
#include "Dialog_MultiRotate.h"
#include "MainWindow.h"
#include "ToolsTestSupport.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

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

    void editorKeepsSizeAndResolution_data()
    {
        QTest::addColumn<uint>("type");
        QTest::newRow("black and white") << uint(ZT_IMAGE_TYPE_BW);
        QTest::newRow("grey") << uint(ZT_IMAGE_TYPE_GRAY);
        QTest::newRow("colour") << uint(ZT_IMAGE_TYPE_RGB);
    }
    void editorKeepsSizeAndResolution()
    {
        QFETCH(uint, type);
        const QString path = m_box->in() + "/page.png";
        ZtImage page = ttest::makePage(type, 90, 70, 600, 300);
        QVERIFY(ZtImgFmt_SaveImage(page, 0, nullptr, path8(path).c_str()) == 0);
        ZtBase_DestroyImage(page);
        open({path});
        m_box->dialogResult = QDialog::Accepted;
        m_win->ui->act_imageEdit->trigger();
        QCOMPARE(m_box->dialogs, QStringList{"Dialog_ImageEditor"});
        const ZtImageInfo info = infoOf(viewImage());
        QCOMPARE(info.width, 90u);
        QCOMPARE(info.height, 70u);
        expectDpi(viewImage(), 600, 300);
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
