// The full-screen viewer: walking over files and pages with the keys, the
// buttons that follow, fading, and every way out.
#include "Dialog_FullScreen.h"
#include "DialogTestSupport.h"
#include "EarlierRows.h"
#include "PageFiles.h"
#include "ProgramLog.h"
#include "ZtImgView.h"
#include "ui_Dialog_FullScreen.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

class TestFullScreen : public QObject
{
    Q_OBJECT

private:
    dtest::Sandbox* m_box = nullptr;

    QString path(const QString& name) const { return m_box->out() + "/" + name; }

    // A file of `count` pages; page k is `width + k` pixels wide.
    QString pages(const QString& name, uint32_t width, int count) const
    {
        std::vector<kvtest::PageShape> shapes;
        for (int k = 0; k < count; ++k)
            shapes.push_back({width + uint32_t(k), 60});
        if (!kvtest::writePages(path(name), shapes))
            qWarning("could not write %s", qPrintable(name));
        return path(name);
    }

    // The files of the walks: page k of file f is (f + 1) * 100 + k pixels wide,
    // so the view's image tells which page it shows.
    QStringList walkFiles()
    {
        return {pages("one.jpg", 100, 1), pages("three.tif", 200, 3), broken(),
                pages("five.tif", 400, 5), pages("last.png", 500, 1)};
    }

    // A file whose name promises an image that is not in it.
    QString broken() const
    {
        m_box->touch(path("broken.jpg"));
        return path("broken.jpg");
    }

    // Pages are decoded off the GUI thread: waits for the one asked for.
    static void waitForPage(Dialog_FullScreen& d)
    {
        QVERIFY(QTest::qWaitFor([&d] { return !d.isPageLoading(); }, 10000));
    }

    static int shownWidth(Dialog_FullScreen& d)
    {
        waitForPage(d);
        ZtImage image = nullptr;
        d.ui->view->getImage(&image);
        ZtImageInfo info{};
        return image && ZtBase_GetImageInfo(image, &info) == 0 ? int(info.width) : 0;
    }

    // The view loses the focus to another window and gets it back, as when
    // the user comes back to it from another program.
    static void comeBack(Dialog_FullScreen& d)
    {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitFor([&other] { return other.isActiveWindow(); }, 5000));
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d, 5000));
    }

    // "<" ">" previous/next file, "[" "]" previous/next page, by their keys;
    // "a" the view activated again (comeBack).
    // A key clicks its button, which comes up again a moment later, and
    // shows its page (with a new file's page count) once it is decoded:
    // each key waits for both, as a user's next key would.
    static void press(Dialog_FullScreen& d, const QString& keys)
    {
        const QList<QPushButton*> buttons{d.ui->btn_prePage, d.ui->btn_pre, d.ui->btn_next, d.ui->btn_nextPage};
        for (const QChar key : keys) {
            switch (key.toLatin1()) {
            case '<': QTest::keyClick(d.ui->view, Qt::Key_Left); break;
            case '>': QTest::keyClick(d.ui->view, Qt::Key_Right); break;
            case '[': QTest::keyClick(d.ui->view, Qt::Key_Left, Qt::ControlModifier); break;
            case ']': QTest::keyClick(d.ui->view, Qt::Key_Right, Qt::ControlModifier); break;
            case 'a': comeBack(d); break;
            default: QFAIL("unknown key");
            }
            QTRY_VERIFY(std::none_of(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isDown(); }));
            waitForPage(d);
        }
    }

    static QString enabledButtons(Dialog_FullScreen& d)
    {
        QString text;
        text += d.ui->btn_prePage->isEnabled() ? '<' : '-';
        text += d.ui->btn_pre->isEnabled() ? '[' : '-';
        text += d.ui->btn_next->isEnabled() ? ']' : '-';
        text += d.ui->btn_nextPage->isEnabled() ? '>' : '-';
        return text;
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(Scanner);
        m_box = new dtest::Sandbox;
        QVERIFY(m_box->isValid());
    }
    void cleanupTestCase() { delete m_box; }

    void navigation_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("endFile");
        QTest::addColumn<int>("endPage");
        QTest::addColumn<int>("width"); // 0: nothing shown
        QTest::addColumn<QString>("buttons");

        QTest::newRow("opens where it was asked") << 1 << 2 << "" << 1 << 2 << 202 << "<[->";
        QTest::newRow("first file: Left does nothing") << 0 << 0 << "<<" << 0 << 0 << 100 << "--->";
        QTest::newRow("one-page file: page keys do nothing") << 0 << 0 << "[]" << 0 << 0 << 100 << "--->";
        QTest::newRow("last file: Right does nothing") << 4 << 0 << ">>" << 4 << 0 << 500 << "<---";
        QTest::newRow("pages forward to the end") << 1 << 0 << "]]]]" << 1 << 2 << 202 << "<[->";
        QTest::newRow("pages back to the start") << 1 << 2 << "[[[[" << 1 << 0 << 200 << "<-]>";
        QTest::newRow("next file starts at its first page") << 3 << 2 << "]>" << 4 << 0 << 500 << "<---";
        QTest::newRow("previous file starts at its first page") << 3 << 4 << "<" << 2 << 0 << 0 << "<-->";
        QTest::newRow("unreadable file: cleared, file keys lead on") << 1 << 1 << ">" << 2 << 0 << 0 << "<-->";
        QTest::newRow("over the unreadable file") << 1 << 1 << ">>]]" << 3 << 2 << 402 << "<[]>";
        QTest::newRow("no current file: Right opens the first") << -1 << -1 << ">" << 0 << 0 << 100 << "--->";
        QTest::newRow("no current file: Left opens the first") << -1 << -1 << "<" << 0 << 0 << 100 << "--->";
    }

    void navigation()
    {
        QFETCH(int, file);
        QFETCH(int, page);
        QFETCH(QString, keys);
        QFETCH(int, endFile);
        QFETCH(int, endPage);
        QFETCH(int, width);
        QFETCH(QString, buttons);

        int exits = 0;
        Dialog_FullScreen d([&exits] { ++exits; }, walkFiles(), file, page);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        if (file == -1)
            QCOMPARE(shownWidth(d), 0);
        press(d, keys);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(d.m_currIndex, endFile);
        QCOMPARE(d.m_multiIndex, endPage);
        QCOMPARE(shownWidth(d), width);
        QCOMPARE(enabledButtons(d), buttons);
        QCOMPARE(exits, 0);
    }

    // A file replaced on disk while it is shown is walked as it is now: its
    // pages counted again, a page past its new end giving way to its last,
    // also when the view is only activated again.
    void replacedFileWalkedAsItIsNow_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("onPage");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("endPage");
        QTest::addColumn<QString>("buttons");

        QTest::newRow("fewer pages: the next past the new end") << 5 << 2 << 2 << "]" << 1 << "<[--";
        QTest::newRow("fewer pages: the next is the new last") << 5 << 0 << 2 << "]" << 1 << "<[--";
        QTest::newRow("more pages: those past the old end reached") << 2 << 0 << 5 << "]]]]" << 4 << "<[--";
        // On the last page no key reads the file: coming back to the view does.
        QTest::newRow("more pages, on the old last: reached once the view is activated again")
            << 2 << 1 << 5 << "a]]]" << 4 << "<[--";
        QTest::newRow("fewer pages, past the new end: its last once the view is activated again")
            << 5 << 4 << 2 << "a" << 1 << "<[--";
    }
    void replacedFileWalkedAsItIsNow()
    {
        QFETCH(int, before);
        QFETCH(int, onPage);
        QFETCH(int, after);
        QFETCH(QString, keys);
        QFETCH(int, endPage);
        QFETCH(QString, buttons);

        const QString file = pages("replaced.tif", 300, before);
        const QStringList files{pages("first.png", 100, 1), file};
        Dialog_FullScreen d([] {}, files, 1, onPage);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(shownWidth(d), 300 + onPage);
        QCOMPARE(d.m_multiCount, before);

        QVERIFY(QFile::remove(file));
        QCOMPARE(pages("replaced.tif", 700, after), file);
        press(d, keys);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(d.m_multiCount, after);
        QCOMPARE(d.m_multiIndex, endPage);
        QCOMPARE(shownWidth(d), 700 + endPage);
        QCOMPARE(enabledButtons(d), buttons);
    }

    // A file that no longer opens holds no page to walk to: the page keys
    // ask for the page in view again, and once the file opens again it is
    // walked as it is now.
    void unopenedFileNotWalkedOn()
    {
        const QString file = pages("unopened.tif", 300, 5);
        Dialog_FullScreen d([] {}, {file}, 0, 1);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(shownWidth(d), 301);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        press(d, "]]");
        QCOMPARE(d.m_multiIndex, 2);
        QCOMPARE(shownWidth(d), 0);
        press(d, "[");
        QCOMPARE(d.m_multiIndex, 2);

        QCOMPARE(pages("unopened.tif", 700, 4), file);
        press(d, "]");
        QCOMPARE(d.m_multiIndex, 2);
        QCOMPARE(shownWidth(d), 702);
        QCOMPARE(d.m_multiCount, 4);
    }

    // The buttons do what their keys do.
    void buttonsClick()
    {
        Dialog_FullScreen d([] {}, walkFiles(), 3, 0);
        waitForPage(d); // with it the file's page count
        QTest::mouseClick(d.ui->btn_next, Qt::LeftButton);
        QTest::mouseClick(d.ui->btn_next, Qt::LeftButton);
        QCOMPARE(shownWidth(d), 402);
        QTest::mouseClick(d.ui->btn_pre, Qt::LeftButton);
        QCOMPARE(shownWidth(d), 401);
        QTest::mouseClick(d.ui->btn_prePage, Qt::LeftButton);
        QCOMPARE(d.m_currIndex, 2);
        QTest::mouseClick(d.ui->btn_nextPage, Qt::LeftButton);
        QTest::mouseClick(d.ui->btn_nextPage, Qt::LeftButton);
        QCOMPARE(shownWidth(d), 500);
    }

    void emptyList()
    {
        int exits = 0;
        Dialog_FullScreen d([&exits] { ++exits; }, {}, -1, -1);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(enabledButtons(d), QString("----"));
        QVERIFY(d.ui->btn_exit->isEnabled());
        press(d, "<>[]");
        QCOMPARE(d.m_currIndex, -1);
        QCOMPARE(shownWidth(d), 0);
        QTest::keyClick(d.ui->view, Qt::Key_Escape);
        QCOMPARE(exits, 1);
    }

    // A PDF page is rendered at 200 dpi and carries that resolution.
    void pdfPage()
    {
        const QString pdf = pages("doc.pdf", 300, 2);
        Dialog_FullScreen d([] {}, {pdf}, 0, 1);
        waitForPage(d);
        ZtImage image = nullptr;
        d.ui->view->getImage(&image);
        QVERIFY(image);
        uint32_t x = 0, y = 0;
        ZtBase_GetImageDpi(image, &x, &y);
        QCOMPARE(x, 200u);
        QCOMPARE(y, 200u);
        QCOMPARE(d.m_multiCount, 2);
        QCOMPARE(enabledButtons(d), QString("-[--"));
    }

    void fading()
    {
        Dialog_FullScreen d([] {}, walkFiles(), 1, 0);
        auto* control = qobject_cast<QGraphicsOpacityEffect*>(d.ui->contrlWidget->graphicsEffect());
        auto* exit = qobject_cast<QGraphicsOpacityEffect*>(d.ui->btn_exit->graphicsEffect());
        QVERIFY(control && exit);
        QCOMPARE(control->opacity(), 0.7);
        QVERIFY(d.m_hideTimer.isActive());
        QCOMPARE(d.m_hideTimer.interval(), 1000);
        // the rest ends: both fade towards 0
        d.m_hideTimer.stop();
        d.on_hide();
        QTRY_VERIFY(control->opacity() < 0.6 && exit->opacity() < 0.6);
        // a mouse movement over the view brings them back at once
        emit d.ui->view->mousePos(3, 4);
        QCOMPARE(control->opacity(), 0.7);
        QCOMPARE(exit->opacity(), 0.7);
        QVERIFY(d.m_hideTimer.isActive());
        // faded buttons still work
        d.m_hideTimer.stop();
        d.on_hide();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        press(d, "]");
        QCOMPARE(shownWidth(d), 201);
    }

    void unshownPageTold_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("cause");
        QTest::newRow("a file that holds no picture") << "broken" << "the file is damaged";
        QTest::newRow("a file gone") << "gone" << "the file is not found";
    }

    // A page that cannot be shown says why in the view (there is no status
    // bar here) and is logged once, as the main window logs it.
    void unshownPageTold()
    {
        QFETCH(QString, how);
        QFETCH(QString, cause);
        QString file = broken();
        if (how == "gone") {
            file = pages("gone.png", 300, 1);
            QVERIFY(QFile::remove(file));
        }
        QString left;
        QVERIFY2(kvtest::earlierRowsEnded(&left), qPrintable(left));
        const kvtest::LogMark mark;
        Dialog_FullScreen d([] {}, {file}, 0, 0);
        QCOMPARE(shownWidth(d), 0);
        QCOMPARE(d.ui->view->pendingText(), "Page 1 could not be shown: " + cause);
        const QString log = mark.since();
        QVERIFY2(log.count("page 1 could not be shown: ") == 1, qPrintable(log));
    }

    void leaving_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("exit button") << "button";
        QTest::newRow("window manager close") << "close";
    }

    // Every way out calls the owner back exactly once, also when repeated
    // before the owner has disposed of the dialog.
    void leaving()
    {
        QFETCH(QString, how);
        int exits = 0;
        Dialog_FullScreen d([&exits] { ++exits; }, walkFiles(), 0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (int i = 0; i < 2; ++i) {
            if (how == "escape")
                QTest::keyClick(d.ui->view, Qt::Key_Escape);
            else if (how == "button")
                QTest::mouseClick(d.ui->btn_exit, Qt::LeftButton);
            else
                d.close();
        }
        QCOMPARE(exits, 1);
    }
};

QTEST_MAIN(TestFullScreen)
#include "tst_fullscreen.moc"
