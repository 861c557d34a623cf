// The main window's view commands and page tools of its own: zoom and fit,
// the panes, the status bar's size field, turns and the modified page they
// leave, image information, full screen, and the walk over every action of
// the form (each is handled, or disabled).
#include "DialogTestSupport.h"
#include "Dialog_FullScreen.h"
#include "Dialog_ImageInfo.h"
#include "MainWindow.h"
#include "PageFiles.h"
#include "Widget_StatusBar.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ui_mainwindow.h"

#include <QDockWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QStatusBar>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <memory>

using kvtest::PageShape;

namespace {

struct Shown {
    uint32_t width = 0, height = 0, xDpi = 0, yDpi = 0;
    std::vector<ZtByte> pixels;
};

Shown describe(ZtImage image)
{
    Shown s;
    ZtImageInfo info{};
    ZtByte* data = nullptr;
    if (!image || ZtBase_GetImageInfo(image, &info) != 0 || ZtBase_GetImageData(image, &data) != 0)
        return s;
    s.width = info.width;
    s.height = info.height;
    ZtBase_GetImageDpi(image, &s.xDpi, &s.yDpi);
    const uint32_t bits = info.type == ZT_IMAGE_TYPE_BW ? 1 : info.type == ZT_IMAGE_TYPE_GRAY ? 8
                          : info.type == ZT_IMAGE_TYPE_RGB                                ? 24
                                                                                          : 32;
    const uint32_t row = (info.width * bits + 7) / 8; // without the padding of the rows
    for (uint32_t y = 0; y < info.height; ++y)
        s.pixels.insert(s.pixels.end(), data + size_t(y) * info.widthStep, data + size_t(y) * info.widthStep + row);
    return s;
}

// The three bytes of pixel (x, y) of a colour page.
QByteArray rgbAt(const Shown& s, uint32_t x, uint32_t y)
{
    const size_t at = (size_t(y) * s.width + x) * 3;
    return QByteArray(reinterpret_cast<const char*>(s.pixels.data() + at), 3);
}

} // namespace

class TestViewTools : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<dtest::Sandbox> m_box;
    std::unique_ptr<MainWindow> m_win;

    QString file(const QString& name, const std::vector<PageShape>& pages)
    {
        const QString path = m_box->out() + "/" + name;
        if (!kvtest::writePages(path, pages))
            qWarning("could not write %s", qPrintable(path));
        return path;
    }
    // Lists the files; the first becomes the current page, once decoded.
    void open(const QStringList& files)
    {
        QCOMPARE(m_win->m_thumb->addItems(files), 0u);
        QCOMPARE(m_win->m_thumb->setCurrItem(0), 0u);
        waitForPage();
    }
    // Pages are decoded on a pool thread: waits until the current one is in
    // the view.
    void waitForPage() { QVERIFY(QTest::qWaitFor([this] { return !m_win->isPageLoading(); }, 10000)); }
    ZtImage viewImage() const
    {
        ZtImage image = nullptr;
        m_win->m_view->getImage(&image);
        return image;
    }
    QString label(const char* name) const { return m_win->m_statusBar->findChild<QLabel*>(name)->text(); }
    QAction* action(const QString& name) const { return m_win->findChild<QAction*>(name); }
    void trigger(const QString& names)
    {
        for (const QString& name : names.split(',', Qt::SkipEmptyParts)) {
            QVERIFY2(action(name), qPrintable(name));
            action(name)->trigger();
        }
    }
    QStringList m_asked; // texts of the message boxes run, in order

private slots:
    void init()
    {
        m_box.reset(new dtest::Sandbox);
        QVERIFY(m_box->isValid());
        m_asked.clear();
        m_box->onDialog = [this](QDialog* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                m_asked << box->text();
        };
        // No scanner: the window's state stays the test's own.
        qputenv("KVSANE_SCRIPT", (m_box->home() + "/no-such.script").toUtf8());
        m_win.reset(new MainWindow);
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
    }

    void cleanup()
    {
        m_win->m_confirmClose = false;
        m_win.reset();
        m_box.reset();
    }

    void zoomAndFit_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("expected"); // fit, real, width, above fit, between
        QTest::newRow("zoom in from the fit") << "act_zoomIn" << "above fit";
        QTest::newRow("zoom out stops at the fit") << "act_zoomOut,act_zoomOut" << "fit";
        QTest::newRow("real size") << "act_realSize" << "real";
        QTest::newRow("zoom out from real size") << "act_realSize,act_zoomOut" << "between";
        QTest::newRow("fit width") << "act_fitWindowWidth" << "width";
        QTest::newRow("fit window after zooming") << "act_zoomIn,act_zoomIn,act_fitWindowSize" << "fit";
        QTest::newRow("status bar zoom in button") << "status:act_zoomIn" << "above fit";
        QTest::newRow("status bar zoom out button") << "act_realSize,status:act_zoomOut" << "between";
    }

    // The commands zoom the page in the view, and the status bar follows.
    void zoomAndFit()
    {
        QFETCH(QString, actions);
        QFETCH(QString, expected);
        QSignalSpy scales(m_win->m_view, &ZtImgView::scaleChanged);
        open({file("tall.png", {{600, 1800}})}); // taller than wide: fitting the width scrolls
        QVERIFY(!scales.isEmpty());
        const double fit = scales.last().at(0).toDouble();
        QVERIFY(fit > 0.0 && fit < 0.9);

        for (const QString& name : actions.split(',')) {
            if (name.startsWith("status:")) {
                auto* bar = m_win->m_statusBar->findChild<QToolBar*>();
                QWidget* button = bar->widgetForAction(action(name.mid(7)));
                QVERIFY(button);
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                trigger(name);
            }
        }
        const double scale = scales.last().at(0).toDouble();
        if (expected == "fit")
            QCOMPARE(scale, fit);
        else if (expected == "real")
            QCOMPARE(scale, 1.0);
        else if (expected == "above fit")
            QVERIFY2(scale > fit * 1.1 && scale < 1.0, qPrintable(QString::number(scale)));
        else if (expected == "between")
            QVERIFY2(scale > fit && scale < 1.0, qPrintable(QString::number(scale)));
        else // the page's width fills the view but for its vertical scroll bar
            QVERIFY2(qAbs(600 * scale - (m_win->m_view->width() - 16)) <= 2.0, qPrintable(QString::number(scale)));
        QCOMPARE(label("lbl_size"), QString("600*1800*24"));
        const QStringList zoomTexts = [this] {
            QStringList texts;
            for (QLabel* l : m_win->m_statusBar->findChildren<QLabel*>())
                texts << l->text();
            return texts;
        }();
        QVERIFY2(zoomTexts.contains(QStringLiteral("%1%").arg(int(scale * 100.0))), qPrintable(zoomTexts.join('|')));
    }

    void panes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("hiddenText");
        QTest::newRow("status bar") << "act_statusBar" << "statusBar displayed" << "statusBar hidden";
        QTest::newRow("tool bar") << "act_toolBar" << "toolBar displayed" << "toolBar hidden";
        QTest::newRow("page list") << "act_thumbnailBar" << "thumbnailBar enabled" << "thumbnailBar hidden";
    }

    // The switch hides and shows its pane and says so in the status bar.
    void panes()
    {
        QFETCH(QString, name);
        QFETCH(QString, shownText);
        QFETCH(QString, hiddenText);
        QWidget* pane = name == "act_statusBar" ? static_cast<QWidget*>(m_win->ui->statusBar)
                        : name == "act_toolBar" ? static_cast<QWidget*>(m_win->ui->toolBar)
                                                : static_cast<QWidget*>(m_win->ui->dockWidget);
        QAction* act = action(name);
        QVERIFY(act->isEnabled() && act->isChecked() && pane->isVisible());
        act->trigger();
        QVERIFY(!act->isChecked());
        QVERIFY(!pane->isVisible());
        QCOMPARE(label("lbl_devSts"), hiddenText);
        act->trigger();
        QVERIFY(act->isChecked());
        QVERIFY(pane->isVisible());
        QCOMPARE(label("lbl_devSts"), shownText);
    }

    // Hidden another way (the tool bar's own context menu), the panes take
    // their check marks with them.
    void paneCheckMarksFollow()
    {
        m_win->ui->toolBar->toggleViewAction()->trigger();
        QVERIFY(!m_win->ui->toolBar->isVisible());
        QVERIFY(!m_win->ui->act_toolBar->isChecked());
        m_win->ui->toolBar->toggleViewAction()->trigger();
        QVERIFY(m_win->ui->act_toolBar->isChecked());
        m_win->ui->dockWidget->toggleViewAction()->trigger();
        QVERIFY(!m_win->ui->dockWidget->isVisible());
        QVERIFY(!m_win->ui->act_thumbnailBar->isChecked());
        m_win->ui->dockWidget->toggleViewAction()->trigger();
        QVERIFY(m_win->ui->act_thumbnailBar->isChecked());
        // Hiding the whole window (full screen) is not hiding the panes.
        m_win->hide();
        QVERIFY(m_win->ui->act_toolBar->isChecked());
        QVERIFY(m_win->ui->act_thumbnailBar->isChecked());
    }

    // With the readout on, the colour of the pixel under the mouse is shown.
    void colorInfo()
    {
        open({file("flat.png", {{200, 200}})});
        QWidget* view = m_win->m_view;
        const QPoint centre = view->rect().center();
        trigger("act_colorInfo");
        QVERIFY(m_win->ui->act_colorInfo->isChecked());
        QCOMPARE(label("lbl_devSts"), QString("colorInfo enabled"));
        QTest::mouseMove(view, centre);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY2(!QToolTip::text().isEmpty(), "no colour text");
        trigger("act_colorInfo");
        QCOMPARE(label("lbl_devSts"), QString("colorInfo disenabled"));
        QTest::mouseMove(view, centre + QPoint(3, 3));
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void sizeField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QString>("size");
        QTest::newRow("black and white") << "bw.tif" << uint(ZT_IMAGE_TYPE_BW) << "64*48*1";
        QTest::newRow("grey") << "grey.png" << uint(ZT_IMAGE_TYPE_GRAY) << "64*48*8";
        QTest::newRow("colour") << "colour.jpg" << uint(ZT_IMAGE_TYPE_RGB) << "64*48*24";
        QTest::newRow("colour with alpha") << "alpha.png" << uint(ZT_IMAGE_TYPE_RGBA) << "64*48*32";
    }

    // The size field shows the page in the view, and 0*0*0 without one.
    void sizeField()
    {
        QFETCH(QString, name);
        QFETCH(uint, type);
        QFETCH(QString, size);
        QCOMPARE(label("lbl_size"), QString("size")); // its caption until a page comes
        const QString page = file(name, {{64, 48, type}});
        const QString other = file("other.tif", {{10, 20}, {30, 40}});
        open({page, other});
        QCOMPARE(label("lbl_size"), size);
        m_win->m_thumb->setCurrItem(1);
        QCOMPARE(label("lbl_size"), QString("0*0*0")); // filled when the page arrives
        QTRY_COMPARE(label("lbl_size"), QString("10*20*24"));
        trigger("act_nextPage");
        QTRY_COMPARE(label("lbl_size"), QString("30*40*24"));
        trigger("act_closeAll");
        QCOMPARE(label("lbl_size"), QString("0*0*0"));
    }

    void turns_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<bool>("across"); // width and height swapped
        // Where the page's top-left pixel ends up, as a corner: tl, tr, bl, br.
        QTest::addColumn<QString>("corner");
        QTest::newRow("left") << "act_90Left" << true << "bl";
        QTest::newRow("right") << "act_90Right" << true << "tr";
        QTest::newRow("half") << "act_180" << false << "br";
        QTest::newRow("left and right") << "act_90Left,act_90Right" << false << "tl";
        QTest::newRow("four turns") << "act_90Right,act_90Right,act_90Right,act_90Right" << false << "tl";
        QTest::newRow("two halves") << "act_180,act_180" << false << "tl";
    }

    // A turn turns the page in the view, keeps its resolution (the axes
    // swap with the page) and marks it modified, even when four turns leave
    // the picture as it was.
    void turns()
    {
        QFETCH(QString, actions);
        QFETCH(bool, across);
        QFETCH(QString, corner);
        open({file("page.png", {{40, 30, ZT_IMAGE_TYPE_RGB, 300, 150}})});
        const Shown before = describe(viewImage());
        QCOMPARE(before.width, 40u);
        QVERIFY(!m_win->m_isModified);

        trigger(actions);
        const Shown after = describe(viewImage());
        QCOMPARE(after.width, across ? 30u : 40u);
        QCOMPARE(after.height, across ? 40u : 30u);
        QCOMPARE(after.xDpi, across ? 150u : 300u);
        QCOMPARE(after.yDpi, across ? 300u : 150u);
        const uint32_t x = corner.endsWith('r') ? after.width - 1 : 0;
        const uint32_t y = corner.startsWith('b') ? after.height - 1 : 0;
        QCOMPARE(rgbAt(after, x, y), rgbAt(before, 0, 0));
        if (corner == "tl")
            QVERIFY(after.pixels == before.pixels);
        QVERIFY(m_win->m_isModified);
        QCOMPARE(label("lbl_size"), QStringLiteral("%1*%2*24").arg(after.width).arg(after.height));
    }

    // Without a page the turns do nothing and mark nothing.
    void turnWithoutPage()
    {
        m_win->m_view->clearImage();
        m_win->on_act_90Left_triggered();
        m_win->on_act_180_triggered();
        QVERIFY(!m_win->m_isModified);
        QVERIFY(!viewImage());
    }

    void leavingTurnedPage_data()
    {
        QTest::addColumn<bool>("autoSave");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QSize>("size");
        const QSize small(40, 30), large(1400, 1100); // a large page is turned on a pool thread
        QTest::newRow("asked, yes") << false << int(QMessageBox::Yes) << true << true << small;
        QTest::newRow("asked, no") << false << int(QMessageBox::No) << true << false << small;
        QTest::newRow("automatic saving") << true << int(QMessageBox::No) << false << true << small;
        QTest::newRow("large page, asked, yes") << false << int(QMessageBox::Yes) << true << true << large;
        QTest::newRow("large page, automatic saving") << true << int(QMessageBox::No) << false << true << large;
    }

    // A turned page is a changed page: leaving it asks to save it (or saves
    // it at once with automatic saving), and the saved file keeps its
    // resolution.
    void leavingTurnedPage()
    {
        QFETCH(bool, autoSave);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, saved);
        QFETCH(QSize, size);
        const uint32_t w = uint32_t(size.width()), h = uint32_t(size.height());
        const QString a = file("a.png", {{w, h, ZT_IMAGE_TYPE_RGB, 300, 150}});
        const QString b = file("b.png", {{20, 20}});
        open({a, b});
        if (autoSave)
            trigger("act_autoSave");
        trigger("act_90Right");
        m_box->button = QMessageBox::StandardButton(answer);
        m_box->dialogResult = answer;
        m_asked.clear();
        QCOMPARE(m_win->m_thumb->setCurrItem(1), 0u);

        QCOMPARE(m_asked.contains("modified, save it?"), asked);
        ZtImage onDisk = kvtest::loadPage(a);
        const Shown written = describe(onDisk);
        ZtBase_DestroyImage(onDisk);
        QCOMPARE(written.width, saved ? h : w);
        QCOMPARE(written.height, saved ? w : h);
        QCOMPARE(written.xDpi, saved ? 150u : 300u);
        QCOMPARE(written.yDpi, saved ? 300u : 150u);
        QVERIFY(!m_win->m_isModified);
    }

    // Pages are decoded on a pool thread: the page asked for last is the one
    // shown, even when an earlier, slower decode ends after it; meanwhile the
    // window holds no page to turn or save, and the size field waits.
    void laterClickWinsOverSlowerDecode()
    {
        const QString a = file("a.png", {{40, 30}}), b = file("b.png", {{20, 50}}), c = file("c.png", {{60, 10}});
        open({a, b, c});
        QSemaphore hold;
        std::atomic<bool> slowStarted{false};
        std::atomic<int> decoded{0};
        // Whatever happens below, no decode waits on `hold` once it is gone.
        const auto letGo = qScopeGuard([&hold] {
            hold.release(1000);
            QThreadPool::globalInstance()->waitForDone();
        });
        const auto decode = m_win->m_pageDecoder;
        m_win->m_pageDecoder = [&hold, &slowStarted, &decoded, decode](const std::string& path, int index,
                                                                       int* pageCount) {
            if (QString::fromStdString(path).endsWith("/b.png")) {
                slowStarted = true;
                hold.acquire();
            }
            ZtImage image = decode(path, index, pageCount);
            ++decoded;
            return image;
        };
        m_win->m_thumb->setCurrItem(1);
        QVERIFY(m_win->isPageLoading());
        QVERIFY(!viewImage());
        QVERIFY(!m_win->ui->act_90Left->isEnabled());
        QVERIFY(!m_win->ui->act_save->isEnabled());
        m_win->on_act_90Left_triggered();
        QVERIFY(!m_win->m_isModified);
        QCOMPARE(label("lbl_size"), QString("0*0*0"));
        QTRY_VERIFY(slowStarted); // (a request superseded before it begins is not decoded at all)

        m_win->m_thumb->setCurrItem(2);
        QTRY_VERIFY(!m_win->isPageLoading());
        QCOMPARE(describe(viewImage()).width, 60u);
        QCOMPARE(label("lbl_size"), QString("60*10*24"));
        hold.release();
        QTRY_COMPARE(decoded.load(), 2);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents(); // the late page would arrive now
        QCOMPARE(describe(viewImage()).width, 60u);
        QCOMPARE(m_win->m_currIndex, 2);
        QCOMPARE(label("lbl_size"), QString("60*10*24"));
        QVERIFY(m_win->ui->act_90Left->isEnabled());
    }

    void imageInfo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("turn");
        QTest::addColumn<QStringList>("image"); // width, height, depth, model, DPI, print size, frame
        QTest::newRow("second page of a colour TIFF")
            << "scan.page.tif" << uint(ZT_IMAGE_TYPE_RGB) << 1 << ""
            << QStringList{"1200", "600", "24", "Color", "300 x 150", "10.16 x 10.16 cm, 4.00 x 4.00 inches", "1"};
        QTest::newRow("black and white page")
            << "bw.tif" << uint(ZT_IMAGE_TYPE_BW) << 0 << ""
            << QStringList{"1200", "600", "1", "Mono", "300 x 150", "10.16 x 10.16 cm, 4.00 x 4.00 inches", "0"};
        QTest::newRow("grey page turned") << "grey.png" << uint(ZT_IMAGE_TYPE_GRAY) << 0 << "act_90Left"
                                          << QStringList{"600",  "1200", "8", "Gray", "150 x 300",
                                                         "10.16 x 10.16 cm, 4.00 x 4.00 inches", "0"};
    }

    // The dialog describes the current file and the page as the view holds
    // it now.
    void imageInfo()
    {
        QFETCH(QString, name);
        QFETCH(uint, type);
        QFETCH(int, page);
        QFETCH(QString, turn);
        QFETCH(QStringList, image);
        const PageShape shape{1200, 600, type, 300, 150};
        const QString path = file(name, page == 0 ? std::vector<PageShape>{shape} : std::vector<PageShape>{shape, shape});
        open({path});
        if (page == 1) {
            trigger("act_nextPage");
            waitForPage();
        }
        trigger(turn);

        QStringList fileRows, imageRows;
        m_box->onDialog = [&](QDialog* dialog) {
            auto* tree = dialog->findChild<QTreeWidget*>("treeWidget");
            QVERIFY(tree && tree->topLevelItemCount() == 2);
            for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
                fileRows << tree->topLevelItem(0)->child(i)->text(0) + "="
                                + tree->topLevelItem(0)->child(i)->text(1).remove(QChar(0x200B)); // wrap points
            for (int i = 0; i < tree->topLevelItem(1)->childCount(); ++i)
                imageRows << tree->topLevelItem(1)->child(i)->text(1);
        };
        trigger("act_imageInfo");

        const QFileInfo info(path);
        QCOMPARE(fileRows.size(), 7);
        QCOMPARE(fileRows[0], "File name=" + info.completeBaseName());
        QCOMPARE(fileRows[1], "File path=" + info.absoluteFilePath());
        QCOMPARE(fileRows[2], "File size=" + Dialog_ImageInfo::fileSizeText(info.size()));
        const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
        for (int i = 3; i < 6; ++i)
            QVERIFY2(stamp.match(fileRows[i].section('=', 1)).hasMatch(), qPrintable(fileRows[i]));
        QCOMPARE(fileRows[4].section('=', 1), info.lastModified().toString("yyyy-MM-dd hh:mm:ss"));
        QCOMPARE(fileRows[6], "Format=" + info.suffix());
        QCOMPARE(imageRows, image);
    }

    // No page in the view: nothing to describe.
    void imageInfoWithoutPage()
    {
        open({file("a.png", {{20, 20}})});
        m_win->m_view->clearImage();
        trigger("act_imageInfo");
        QVERIFY(m_box->requests.isEmpty());
    }

    void fullScreen_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("exit button") << "button";
        QTest::newRow("window manager close") << "close";
    }

    // Full screen opens on the current file and page and hides the window;
    // every way out brings the window back and disposes of the viewer once
    // its handler has returned. What was viewed does not move the window's
    // current page.
    void fullScreen()
    {
        QFETCH(QString, leave);
        const QString a = file("a.png", {{20, 20}});
        const QString b = file("b.tif", {{30, 20}, {31, 20}, {32, 20}});
        const QString c = file("c.png", {{40, 20}});
        open({a, b, c});
        m_win->m_thumb->setCurrItem(1);
        waitForPage(); // with it the file's page count
        trigger("act_nextPage");

        trigger("act_fullscreen");
        QPointer<Dialog_FullScreen> viewer = m_win->m_dlgFullScreen;
        QVERIFY(viewer);
        QVERIFY(!m_win->isVisible());
        QVERIFY(viewer->isVisible() && viewer->isFullScreen());
        auto* view = viewer->findChild<ZtImgView*>("view");
        QVERIFY(QTest::qWaitFor([&viewer] { return !viewer->isPageLoading(); }, 10000));
        ZtImage shown = nullptr;
        view->getImage(&shown);
        QCOMPARE(describe(shown).width, 31u);
        trigger("act_fullscreen"); // hidden window: nothing more opens
        QCOMPARE(m_win->m_dlgFullScreen, viewer.data());

        QVERIFY(QTest::qWaitForWindowActive(viewer));
        QTest::keyClick(view, Qt::Key_Right);
        auto* next = viewer->findChild<QPushButton*>("btn_nextPage");
        QVERIFY(next->isDown()); // the key clicks the button, which comes up a moment later
        QTRY_VERIFY(!next->isDown());
        if (leave == "escape") {
            QTest::keyClick(view, Qt::Key_Escape);
            QTest::keyClick(view, Qt::Key_Escape); // a second Escape before the viewer is gone
        } else if (leave == "button") {
            QTest::mouseClick(viewer->findChild<QPushButton*>("btn_exit"), Qt::LeftButton);
        } else {
            viewer->close();
        }
        QVERIFY(m_win->isVisible());
        QVERIFY(!m_win->m_dlgFullScreen);
        QVERIFY(viewer && !viewer->isVisible());
        QTRY_VERIFY(!viewer);
        QCOMPARE(m_win->m_currIndex, 1);
        QCOMPARE(m_win->m_multiIndex, 1);
    }

    void fullScreenNeedsCurrentPage()
    {
        trigger("act_fullscreen"); // empty list
        QVERIFY(!m_win->m_dlgFullScreen);
        QCOMPARE(m_win->m_thumb->addItems({file("a.png", {{20, 20}})}), 0u);
        m_win->m_thumb->resetCurrItem();
        m_win->on_act_fullscreen_triggered();
        QVERIFY(!m_win->m_dlgFullScreen);
        QVERIFY(m_win->isVisible());
    }

    void actionWalk_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("scanning");
        QTest::newRow("start") << false << false << false << false;
        QTest::newRow("pages") << true << false << false << false;
        QTest::newRow("pages, device, administrator") << true << true << true << false;
        QTest::newRow("scanning") << true << true << false << true;
    }

    // Every action of the form is connected to a handler of the window, or
    // it is disabled or hidden, whatever the state.
    void actionWalk()
    {
        QFETCH(bool, page);
        QFETCH(bool, online);
        QFETCH(bool, admin);
        QFETCH(bool, scanning);
        if (page) {
            open({file("a.tif", {{40, 30}, {40, 30}}), file("b.png", {{20, 20}})});
            m_win->m_thumb->selectItem(1, true);
        }
        m_win->m_saneDev.set_online(online);
        m_win->m_isAdmin = admin;
        m_win->m_isScanning = scanning;
        m_win->updateActionStatus();

        const QList<QAction*> actions = m_win->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
        QStringList dead, handled;
        for (QAction* act : actions) {
            if (act->objectName().isEmpty())
                continue; // the context menu's own entries
            const bool offered = act->isEnabled() && act->isVisible();
            // Disconnecting tells whether anything of the window listened.
            if (QObject::disconnect(act, SIGNAL(triggered(bool)), m_win.get(), nullptr))
                handled << act->objectName();
            else if (offered)
                dead << act->objectName();
        }
        QVERIFY2(dead.isEmpty(), qPrintable("enabled without a handler: " + dead.join(", ")));
        for (const char* name : {"act_fitWindowSize", "act_fitWindowWidth", "act_realSize", "act_zoomIn", "act_zoomOut",
                                 "act_toolBar", "act_statusBar", "act_thumbnailBar", "act_colorInfo",
                                 "act_fullscreen", "act_imageInfo", "act_90Left", "act_90Right", "act_180"})
            QVERIFY2(handled.contains(name), name);
        QVERIFY(!m_win->ui->act_consume->isVisible());
    }
};

QTEST_MAIN(TestViewTools)
#include "tst_viewtools.moc"
