// The main window's page list commands and saving: open and insert, file
// and page navigation, the save question when the current page changes,
// saving in place, saving a cached page, and export through the window.
#include "Dialog_Export.h"
#include "Dialog_ExportImageFile.h"
#include "Dialog_SaveAs.h"
#include "Dialog_ClrCache.h"
#include "LoopGaps.h"
#include "QueuedInput.h"
#include "MainWindow.h"
#include "PagesTestSupport.h"
#include "ProgramLog.h"
#include "Widget_StatusBar.h"
#include "ZtCfgFile.h"
#include "ZtImgThumb.h"
#include "ZtImgView.h"
#include "ZtLineEdit.h"
#include "dialog_log.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

#include <unistd.h>

using ptest::Sandbox;

namespace {

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// Accepts a Save As dialog with `name` typed in `folder`.
void acceptSaveAs(QDialog* dialog, const QString& folder, const QString& name)
{
    auto* fd = dialog->findChild<QFileDialog*>("fileDialog");
    QVERIFY(fd);
    static_cast<Dialog_SaveAs*>(dialog)->set_current_directory(folder);
    fd->findChild<QLineEdit*>("fileNameEdit")->setText(name);
    fd->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
}

// Accepts an export dialog with base name `name` in `folder`.
void acceptExport(QDialog* dialog, const QString& folder, const QString& name)
{
    auto* fd = dialog->findChild<QFileDialog*>("fileDialog");
    QVERIFY(fd);
    fd->setDirectory(folder);
    auto* edit = dialog->findChild<QLineEdit*>("nameEdit");
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

class TestPages : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Sandbox> m_box;
    std::unique_ptr<MainWindow> m_win;

    QString page(const QString& name, const std::vector<uint32_t>& types = {ZT_IMAGE_TYPE_RGB},
                 uint32_t compression = 5, const QString& folder = QString())
    {
        const QString path = QDir::cleanPath((folder.isEmpty() ? m_box->in() : folder) + "/" + name);
        QDir().mkpath(QFileInfo(path).path());
        if (!ptest::writePages(path, types, compression))
            qWarning("could not write %s", qPrintable(path));
        return path;
    }
    QStringList listed()
    {
        QStringList names;
        int count = 0;
        m_win->m_thumb->getItemCount(&count);
        for (int i = 0; i < count; ++i) {
            QString name;
            m_win->m_thumb->getItemFileName(i, name);
            names.append(QFileInfo(name).fileName());
        }
        return names;
    }
    void open(const QStringList& files)
    {
        m_box->paths = files;
        m_win->ui->act_open->trigger();
        m_box->paths.clear();
        m_box->requests.clear();
    }
    // Pages are decoded on a pool thread: waits until the current one is in
    // the view.
    void waitForPage() { QVERIFY(QTest::qWaitFor([this] { return !m_win->isPageLoading(); }, 10000)); }
    // Changes the page in the view as a page tool would.
    void edit()
    {
        waitForPage();
        m_win->m_view->rotate180();
        m_win->m_isModified = true;
    }
    // The pixels of the page in the view (empty without one).
    QByteArray viewDigest()
    {
        ZtImage image = viewImage();
        ZtImageInfo info = {};
        ZtByte* data = nullptr;
        if (!image || ZtBase_GetImageInfo(image, &info) != 0 || ZtBase_GetImageData(image, &data) != 0 || !data)
            return {};
        return QCryptographicHash::hash(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(info.widthStep * info.height)),
            QCryptographicHash::Sha1);
    }
    int listCurrent()
    {
        int current = -2;
        m_win->m_thumb->getCurrItem(&current);
        return current;
    }
    bool closeQuestionAsked() const
    {
        for (const QString& box : m_box->boxes)
            if (box.startsWith("There are pictures that have not been saved.\nAre you sure to close?"))
                return true;
        return false;
    }
    // Scan-log rows without their time stamps.
    QStringList scanLogRows()
    {
        QStringList out;
        auto* list = m_win->m_dlgLog->findChild<QListWidget*>();
        for (int i = 0; list && i < list->count(); ++i)
            out << list->item(i)->text().section(QStringLiteral("  "), 1);
        return out;
    }
    ZtImage viewImage()
    {
        waitForPage();
        ZtImage image = nullptr;
        m_win->m_view->getImage(&image);
        return image;
    }

private slots:
    void init()
    {
        m_box.reset(new Sandbox);
        m_box->button = QMessageBox::Ok;
        m_win.reset(new MainWindow);
    }
    void cleanup()
    {
        m_win->m_confirmClose = false;
        m_win.reset();
        m_box.reset();
    }

    void openAndInsert()
    {
        const QString a = page("a.jpg"), b = page("b.jpg"), c = page("c.jpg"), d = page("d.jpg");
        m_win->ui->act_insert->trigger(); // cancelled chooser: nothing
        QCOMPARE(listed(), QStringList());
        m_box->paths = QStringList{a, b};
        m_win->ui->act_insert->trigger(); // no current file: appended
        QCOMPARE(listed(), (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(m_box->requests.last().text, QString("Insert images"));
        QCOMPARE(m_box->requests.last().filter, QString("(*.jpg *.jpeg *.png *.bmp *.pdf *.tif *.tiff *.ofd *.gif)"));
        m_win->m_thumb->setCurrItem(1);
        m_box->paths = QStringList{c};
        m_win->ui->act_insert->trigger(); // before the current file
        QCOMPARE(listed(), (QStringList{"a.jpg", "c.jpg", "b.jpg"}));
        open({d});
        QCOMPARE(listed(), (QStringList{"a.jpg", "c.jpg", "b.jpg", "d.jpg"}));

        m_win->m_isScanning = true; // the list is not edited during a scan
        m_box->paths = QStringList{page("e.jpg")};
        m_win->on_act_open_triggered();
        m_win->on_act_closeAll_triggered();
        QCOMPARE(listed().size(), 4);
        m_win->m_isScanning = false;

        m_win->m_thumb->setCurrItem(2);
        m_win->m_thumb->selectItem(0, true);
        m_win->on_act_closeFile_triggered();
        QVERIFY(!listed().contains("a.jpg"));
        m_win->m_autoSavePath = "x";
        m_win->m_autoSaveCount = 4;
        m_win->on_act_closeAll_triggered();
        QCOMPARE(listed(), QStringList());
        QCOMPARE(m_win->m_currIndex, -1);
        QVERIFY(m_win->m_autoSavePath.isEmpty());
        QCOMPARE(m_win->m_autoSaveCount, 0);
        QVERIFY(QFileInfo::exists(a)); // closing never deletes
    }

    void fileNavigation_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("expected");
        QTest::newRow("first from last") << 2 << "first" << 0;
        QTest::newRow("first from none") << -1 << "first" << 0;
        QTest::newRow("previous from none") << -1 << "previous" << 0;
        QTest::newRow("previous") << 2 << "previous" << 1;
        QTest::newRow("previous on first") << 0 << "previous" << 0;
        QTest::newRow("next from none") << -1 << "next" << 0;
        QTest::newRow("next") << 0 << "next" << 1;
        QTest::newRow("next on last") << 2 << "next" << 2;
        QTest::newRow("last") << 0 << "last" << 2;
        QTest::newRow("last from none") << -1 << "last" << 2;
    }
    void fileNavigation()
    {
        QFETCH(int, start);
        QFETCH(QString, command);
        QFETCH(int, expected);
        open({page("a.jpg"), page("b.tif", {ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB}), page("c.jpg")});
        if (start == -1)
            m_win->m_thumb->resetCurrItem();
        else
            m_win->m_thumb->setCurrItem(start);
        QCOMPARE(m_win->m_currIndex, start);
        m_win->findChild<QAction*>("act_" + command)->trigger();
        QCOMPARE(m_win->m_currIndex, expected);
        QString name;
        m_win->m_thumb->getItemFileName(expected, name);
        QCOMPARE(m_win->m_currFilePath, name);
        QCOMPARE(m_win->m_multiIndex, 0);
        QVERIFY(viewImage());
        // Counted with the page, off the GUI thread.
        QCOMPARE(m_win->m_multiPageCount, expected == 1 ? 2 : 1);
    }

    void pageNavigation_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("expected");
        QTest::newRow("next") << 0 << "act_nextPage" << 1;
        QTest::newRow("next on last") << 2 << "act_nextPage" << 2;
        QTest::newRow("previous") << 2 << "act_previousPage" << 1;
        QTest::newRow("previous on first") << 0 << "act_previousPage" << 0;
        QTest::newRow("first") << 2 << "act_firstPage" << 0;
        QTest::newRow("last") << 0 << "act_lastPage" << 2;
        QTest::newRow("box 2") << 0 << "2" << 1;
        QTest::newRow("box 3") << 1 << "3" << 2;
        QTest::newRow("box 0") << 1 << "0" << 1;
        QTest::newRow("box past the end") << 1 << "4" << 1;
        QTest::newRow("box text") << 2 << "x" << 2;
    }
    void pageNavigation()
    {
        QFETCH(int, start);
        QFETCH(QString, command);
        QFETCH(int, expected);
        // Pages of different widths tell which page the view shows.
        const QString path = m_box->in() + "/three.tif";
        {
            ZtImgFmtWriter writer = nullptr;
            QCOMPARE(ZtImgFmt_OpenImageWriter(QFile::encodeName(path).constData(), 0, &writer), 0);
            for (uint32_t w : {10u, 20u, 30u}) {
                ZtImage p = ptest::makePage(ZT_IMAGE_TYPE_GRAY, w, 8);
                ZtImgFmt_SaveImageToWriter(writer, p, nullptr);
                ZtBase_DestroyImage(p);
            }
            QCOMPARE(ZtImgFmt_CloseImageWriter(writer), 0);
        }
        open({path});
        m_win->m_thumb->setCurrItem(0);
        waitForPage();
        QCOMPARE(m_win->m_multiPageCount, 3);
        m_win->m_multiIndex = start;
        m_win->updateActionStatus();
        if (command.startsWith("act_")) {
            m_win->findChild<QAction*>(command)->trigger();
        } else {
            m_win->m_pageEdit->setText(command);
            m_win->on_multiPageLineEditFinished();
        }
        QCOMPARE(m_win->m_multiIndex, expected);
        if (expected != start) {
            ZtImageInfo info = {};
            ZtBase_GetImageInfo(viewImage(), &info);
            QCOMPARE(int(info.width), 10 * (expected + 1));
        }
        QCOMPARE(m_win->m_pageEdit->text(), QString("%1/3").arg(expected + 1));
    }

    // A file's pages are counted off the GUI thread, with its first page:
    // a long multi-page file takes seconds to count. Until the count is
    // in, the page commands wait; a count of a file left meanwhile never
    // lands on the next one.
    void pagesCountedOffTheGuiThread()
    {
        const QString three = page("three.tif", {ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_GRAY});
        const QString two = page("two.tif", {ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB});
        open({three, two});
        waitForPage();
        std::mutex lock;
        QList<QThread*> counters;
        const auto decode = m_win->m_pageDecoder;
        m_win->m_pageDecoder = [&, decode](const std::string& path, int index, int* pageCount) {
            if (pageCount) {
                std::lock_guard<std::mutex> guard(lock);
                counters.append(QThread::currentThread());
            }
            return decode(path, index, pageCount);
        };
        QCOMPARE(m_win->m_currIndex, 1);
        m_win->m_thumb->setCurrItem(0);
        QCOMPARE(m_win->m_multiPageCount, 0);
        QVERIFY(!m_win->ui->act_nextPage->isEnabled());
        m_win->m_thumb->setCurrItem(1); // before the first count is in
        QVERIFY(viewImage());
        QCOMPARE(m_win->m_multiPageCount, 2);
        QVERIFY(m_win->ui->act_nextPage->isEnabled());
        QCOMPARE(m_win->m_pageEdit->text(), QString("1/2"));
        {
            std::lock_guard<std::mutex> guard(lock);
            QVERIFY(!counters.isEmpty());
            QVERIFY(!counters.contains(QThread::currentThread()));
        }
        m_win->m_pageDecoder = decode;
    }

    // Move To, Open Page, book sort and drops rearrange the list; the
    // current page follows its file.
    void rearrange()
    {
        open({page("a.jpg"), page("b.jpg"), page("c.jpg"), page("d.jpg")});
        auto answerSpin = [this](int value) {
            m_box->onRequest = [value](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
                if (auto* spin = r.dialog ? r.dialog->findChild<QSpinBox*>("spinBox") : nullptr) {
                    spin->setValue(value);
                    a.dialogResult = QDialog::Accepted;
                }
            };
        };
        m_win->m_thumb->setCurrItem(3);
        m_win->m_thumb->selectItem(3, true);
        answerSpin(1);
        m_win->m_actMoveTo->trigger();
        QCOMPARE(listed(), (QStringList{"d.jpg", "a.jpg", "b.jpg", "c.jpg"}));
        QVERIFY(m_win->m_currFilePath.endsWith("/d.jpg"));

        answerSpin(3);
        m_win->ui->act_openPageNum->trigger();
        QCOMPARE(m_win->m_currIndex, 2);
        QVERIFY(m_win->m_currFilePath.endsWith("/b.jpg"));

        m_win->ui->act_sortPages->trigger(); // even positions, then odd ones backwards
        QCOMPARE(listed(), (QStringList{"d.jpg", "b.jpg", "c.jpg", "a.jpg"}));

        QString c, e = page("e.jpg");
        m_win->m_thumb->getItemFileName(2, c);
        m_win->on_thumbDrop(m_win->m_thumb, {c}, 0); // dragged within the list: moved
        QCOMPARE(listed(), (QStringList{"c.jpg", "d.jpg", "b.jpg", "a.jpg"}));
        m_win->on_thumbDrop(nullptr, {e}, 1); // from outside: inserted
        QCOMPARE(listed(), (QStringList{"c.jpg", "e.jpg", "d.jpg", "b.jpg", "a.jpg"}));
        m_win->on_viewerDrop(m_win->m_thumb, {page("f.jpg")}); // the list's own entries: ignored
        QCOMPARE(listed().size(), 5);
        m_win->on_viewerDrop(nullptr, {page("g.jpg")});
        QCOMPARE(listed().last(), QString("g.jpg"));
    }

    // The edited page of a single-page file when another file becomes current.
    void saveQuestionOnPageChange()
    {
        const QString a = page("a.png"), b = page("b.png"), multi = page("m.tif", {ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_RGB});
        open({a, b, multi});
        m_win->m_thumb->setCurrItem(0);
        const QByteArray before = digest(a);

        // "no": nothing saved, the edit dropped.
        edit();
        m_box->dialogResult = QMessageBox::No;
        m_win->m_thumb->setCurrItem(1);
        QCOMPARE(m_box->boxes, QStringList{"modified, save it? [do not save|save, do not remind again|yes]"});
        QCOMPARE(digest(a), before);
        QCOMPARE(m_win->m_currIndex, 1);

        // The same file again asks nothing.
        edit();
        m_box->requests.clear();
        emit m_win->m_thumb->currItemChanged(1);
        QVERIFY(m_box->requests.isEmpty());
        QCOMPARE(m_box->boxes.size(), 1);
        QVERIFY(m_win->m_isModified);

        // "save, do not remind again": saved, automatic saving switched on.
        m_box->dialogResult = QMessageBox::YesToAll;
        m_win->m_thumb->setCurrItem(0);
        QVERIFY(digest(b) != before);
        QVERIFY(m_win->m_autoSave);
        QVERIFY(m_win->ui->act_autoSave->isChecked());
        QCOMPARE(m_box->texts(ZtPrompt::Kind::Information), QStringList{"save succeed"});

        // Next change saves without asking and says so in the status bar.
        const QByteArray savedA = digest(a);
        edit();
        m_box->requests.clear();
        m_win->m_thumb->setCurrItem(1);
        QCOMPARE(m_box->texts(ZtPrompt::Kind::Dialog), QStringList());
        QVERIFY(digest(a) != savedA);
        QVERIFY(m_win->m_statusBar->findChild<QLabel*>("lbl_devSts")->text().startsWith("Automatically save"));

        // An edited page of a multi-page file is never saved back, also
        // with automatic saving on: leaving it asks, its save being Save As.
        m_win->m_thumb->setCurrItem(2);
        const QByteArray multiBefore = digest(multi);
        edit();
        m_box->boxes.clear();
        m_box->dialogResult = QMessageBox::No;
        m_win->m_thumb->setCurrItem(0);
        QCOMPARE(m_box->boxes, QStringList{"modified, save it? [do not save|save as]"});
        QCOMPARE(digest(multi), multiBefore);
        QCOMPARE(m_win->m_currIndex, 0);
    }

    // Answers the questions of the window, as the user would, by the label
    // of a button ("Escape": the key, which answers none of them).
    static void answerBox(QMessageBox* box, const QString& answer, ZtPrompt::Answer& a)
    {
        if (answer == "Escape") {
            box->show();
            QTest::keyClick(box, Qt::Key_Escape);
            a.dialogResult = box->result();
            return;
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == answer) {
                b->click();
                a.dialogResult = -1;
                return;
            }
        }
        QFAIL(qPrintable("no button " + answer + " in " + box->text()));
    }

    void saveOverAFileChangedOnDisk_data()
    {
        QTest::addColumn<QString>("road");   // "Save", "page change" (its "yes") or "automatic saving"
        QTest::addColumn<bool>("changed");   // another program wrote the file after its page was read
        QTest::addColumn<QString>("answer"); // to the question about that change
        QTest::addColumn<bool>("written");   // the edit written over the file
        QTest::addColumn<bool>("elsewhere"); // the edit written to another file
        QTest::newRow("unchanged: Save writes with no question") << "Save" << false << "" << true << false;
        QTest::newRow("changed: Save, write over it") << "Save" << true << "write over it" << true << false;
        QTest::newRow("changed: Save, save as another file")
            << "Save" << true << "save as another file" << false << true;
        QTest::newRow("changed: Save, cancel") << "Save" << true << "cancel" << false << false;
        QTest::newRow("changed: Save, Escape") << "Save" << true << "Escape" << false << false;
        QTest::newRow("unchanged: the page change's save writes with no question")
            << "page change" << false << "" << true << false;
        QTest::newRow("changed: the page change's save, cancel: the page stays")
            << "page change" << true << "cancel" << false << false;
        QTest::newRow("changed: the page change's save, save as another file: the page is left")
            << "page change" << true << "save as another file" << false << true;
        QTest::newRow("changed: automatic saving, write over it")
            << "automatic saving" << true << "write over it" << true << false;
        QTest::newRow("changed: automatic saving, Escape: the page stays")
            << "automatic saving" << true << "Escape" << false << false;
    }
    // A save of a page whose file another program changed since the page
    // was read asks first, and writes nothing before the answer; each
    // answer does what it says. A file that did not change is saved as
    // ever, with no question.
    void saveOverAFileChangedOnDisk()
    {
        QFETCH(QString, road);
        QFETCH(bool, changed);
        QFETCH(QString, answer);
        QFETCH(bool, written);
        QFETCH(bool, elsewhere);
        saveCfgValue("saveAs", "suffix", 2); // PNG
        const QString x = page("x.png"), other = page("other.png");
        open({x, other});
        m_win->m_thumb->setCurrItem(0);
        edit();
        const QByteArray edited = viewDigest();
        if (changed)
            QVERIFY(ptest::writePages(x, {ZT_IMAGE_TYPE_GRAY}, 5));
        const QByteArray before = digest(x);
        const QString question = QString("%1 was changed by another program after this page was read from it.\n"
                                         "Write over it, save the page as another file, or cancel?")
                                     .arg(x);
        QByteArray onDiskWhenAsked;
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_SaveAs*>(r.dialog)) {
                acceptSaveAs(r.dialog, m_box->out(), "copy");
                a.dialogResult = r.dialog->result();
            } else if (auto* box = qobject_cast<QMessageBox*>(r.dialog)) {
                if (box->text() == question) {
                    onDiskWhenAsked = digest(x);
                    answerBox(box, answer, a);
                } else if (box->text() == "modified, save it?") {
                    answerBox(box, "yes", a);
                }
            }
        };
        if (road == "Save") {
            m_win->ui->act_save->trigger();
        } else {
            m_win->m_autoSave = road == "automatic saving";
            m_win->m_thumb->setCurrItem(1);
        }

        QCOMPARE(m_box->boxes.filter(question).size(), changed ? 1 : 0);
        if (changed) {
            QCOMPARE(onDiskWhenAsked, before);
            QCOMPARE(m_box->boxes.filter(question).value(0),
                     question + " [cancel|save as another file|write over it]");
        }
        QCOMPARE(digest(x) != before, written);
        QCOMPARE(QFileInfo::exists(m_box->out() + "/copy.png"), elsewhere);
        QCOMPARE(m_box->texts(ZtPrompt::Kind::Information).contains("save succeed"), written || elsewhere);
        // What was written is the edit.
        const QString saved = written ? x : elsewhere ? m_box->out() + "/copy.png" : QString();
        if (!saved.isEmpty()) {
            ZtImage image = nullptr;
            QCOMPARE(ZtImgFmt_LoadImage(QFile::encodeName(saved).constData(), 0, nullptr, 0, 1, &image), 0u);
            ZtImageInfo info = {};
            ZtBase_GetImageInfo(image, &info);
            ZtBase_DestroyImage(image);
            QCOMPARE(int(info.type), int(ZT_IMAGE_TYPE_RGB));
        }
        if (road == "Save") {
            // Only a save over the file it shows ends the edit's mark.
            QCOMPARE(m_win->m_isModified, !written);
            QCOMPARE(viewDigest(), edited);
        } else if (written || elsewhere) {
            QCOMPARE(m_win->m_currFilePath, other);
        } else {
            // The page change stops: the edit stays, its page current.
            QCOMPARE(m_win->m_currFilePath, x);
            QCOMPARE(listCurrent(), 0);
            QVERIFY(m_win->m_isModified);
            QCOMPARE(viewDigest(), edited);
        }
    }

    void multiPageEditAskedBeforeLeft_data()
    {
        QTest::addColumn<QString>("leave");  // "another item", "next page", "a page typed", "last page"
        QTest::addColumn<QString>("answer"); // "do not save", "save as", "Escape"
        QTest::newRow("another item, do not save") << "another item" << "do not save";
        QTest::newRow("another item, save as") << "another item" << "save as";
        QTest::newRow("another item, Escape") << "another item" << "Escape";
        QTest::newRow("next page, do not save") << "next page" << "do not save";
        QTest::newRow("next page, save as") << "next page" << "save as";
        QTest::newRow("next page, Escape") << "next page" << "Escape";
        QTest::newRow("a page typed, Escape") << "a page typed" << "Escape";
        QTest::newRow("last page, save as") << "last page" << "save as";
    }
    // An edited page of a PDF is never written back over the file, and is
    // not dropped without a question either: leaving it asks as for a
    // single image, its save being Save As. Escape keeps the page and its
    // edit.
    void multiPageEditAskedBeforeLeft()
    {
        QFETCH(QString, leave);
        QFETCH(QString, answer);
        saveCfgValue("saveAs", "suffix", 2); // PNG
        const QString doc = page("doc.pdf", {ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB});
        const QString other = page("other.png");
        open({doc, other});
        m_win->m_thumb->setCurrItem(0);
        waitForPage();
        QCOMPARE(m_win->m_multiPageCount, 3);
        edit();
        const QByteArray edited = viewDigest();
        const QByteArray before = digest(doc);
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_SaveAs*>(r.dialog)) {
                acceptSaveAs(r.dialog, m_box->out(), "kept");
                a.dialogResult = r.dialog->result();
            } else if (auto* box = qobject_cast<QMessageBox*>(r.dialog)) {
                answerBox(box, answer, a);
            }
        };
        int wanted = 0; // the page the step goes to
        if (leave == "another item") {
            m_win->m_thumb->setCurrItem(1);
        } else if (leave == "next page") {
            m_win->ui->act_nextPage->trigger();
            wanted = 1;
        } else if (leave == "a page typed") {
            m_win->m_pageEdit->setText("2");
            m_win->on_multiPageLineEditFinished();
            wanted = 1;
        } else {
            m_win->ui->act_lastPage->trigger();
            wanted = 2;
        }
        QCOMPARE(m_box->boxes, QStringList{"modified, save it? [do not save|save as]"});
        QCOMPARE(digest(doc), before);
        QCOMPARE(QFileInfo::exists(m_box->out() + "/kept.png"), answer == "save as");
        if (answer == "Escape") {
            QCOMPARE(m_win->m_currIndex, 0);
            QCOMPARE(listCurrent(), 0);
            QCOMPARE(m_win->m_multiIndex, 0);
            QVERIFY(m_win->m_isModified);
            QCOMPARE(viewDigest(), edited);
            QCOMPARE(m_win->m_pageEdit->text(), QString("1/3"));
            return;
        }
        waitForPage();
        QVERIFY(!m_win->m_isModified);
        if (leave == "another item") {
            QCOMPARE(m_win->m_currFilePath, other);
        } else {
            QCOMPARE(m_win->m_currFilePath, doc);
            QCOMPARE(m_win->m_multiIndex, wanted);
        }
    }

    // Save As writes the page in the view, any page of any file, and leaves
    // the list alone; a path that is listed is refused.
    void saveAs()
    {
        saveCfgValue("saveAs", "suffix", 2); // PNG
        const QString multi = page("m.tif", {ZT_IMAGE_TYPE_GRAY, ZT_IMAGE_TYPE_RGB});
        const QString listedPng = page("listed.png");
        open({multi, listedPng});
        m_win->m_thumb->setCurrItem(0);
        waitForPage();
        m_win->ui->act_nextPage->trigger();
        const QByteArray before = digest(multi);
        edit();
        m_win->on_act_save_triggered(); // pages of multi-page files are not saved back
        QCOMPARE(digest(multi), before);

        QString folder = m_box->out(), name = "copy";
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_SaveAs*>(r.dialog)) {
                acceptSaveAs(r.dialog, folder, name);
                a.dialogResult = r.dialog->result();
            }
        };
        m_win->ui->act_saveAs->trigger();
        QCOMPARE(m_box->texts(ZtPrompt::Kind::Information), QStringList{"save succeed"});
        ZtImage saved = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(QFile::encodeName(m_box->out() + "/copy.png").constData(), 0, nullptr, 0, 1, &saved),
                 0u);
        ZtImageInfo info = {};
        ZtBase_GetImageInfo(saved, &info);
        ZtBase_DestroyImage(saved);
        QCOMPARE(int(info.type), int(ZT_IMAGE_TYPE_RGB)); // the second page
        QCOMPARE(listed(), (QStringList{"m.tif", "listed.png"}));
        QVERIFY(m_win->m_isModified);

        m_box->requests.clear();
        folder = m_box->in();
        name = "listed";
        m_box->button = QMessageBox::Yes; // replacing is accepted, but the file is listed
        const QByteArray listedBefore = digest(listedPng);
        m_win->ui->act_saveAs->trigger();
        QCOMPARE(m_box->texts(ZtPrompt::Kind::Information), QStringList{"find savePath in thumbnail"});
        QCOMPARE(digest(listedPng), listedBefore);
    }

    // Save rewrites a TIFF with its first page's compression and the page's
    // resolution in inches; a page that compression cannot hold gets LZW.
    void saveInPlaceTiff_data()
    {
        QTest::addColumn<uint>("fileType");
        QTest::addColumn<uint>("fileCompression");
        QTest::addColumn<uint>("viewType");
        QTest::addColumn<int>("expected");
        QTest::newRow("g4 kept") << uint(ZT_IMAGE_TYPE_BW) << 4u << uint(ZT_IMAGE_TYPE_BW) << 4;
        QTest::newRow("jpeg kept") << uint(ZT_IMAGE_TYPE_RGB) << 7u << uint(ZT_IMAGE_TYPE_RGB) << 7;
        QTest::newRow("none kept") << uint(ZT_IMAGE_TYPE_GRAY) << 1u << uint(ZT_IMAGE_TYPE_GRAY) << 1;
        QTest::newRow("colour page in a g4 file") << uint(ZT_IMAGE_TYPE_BW) << 4u << uint(ZT_IMAGE_TYPE_RGB) << 5;
    }
    void saveInPlaceTiff()
    {
        QFETCH(uint, fileType);
        QFETCH(uint, fileCompression);
        QFETCH(uint, viewType);
        QFETCH(int, expected);
        const QString path = page("p.tif", {fileType}, fileCompression);
        QCOMPARE(int(ptest::tiffPages(path).value(0).compression), int(fileCompression));
        open({path});
        m_win->m_thumb->setCurrItem(0);
        waitForPage();
        ZtImage annotated = ptest::makePage(viewType, 64, 48, 240);
        m_win->m_view->addImage(annotated);
        ZtBase_DestroyImage(annotated);
        m_win->m_isModified = true;
        m_win->ui->act_save->trigger();
        QCOMPARE(m_box->texts(ZtPrompt::Kind::Information), QStringList{"save succeed"});
        QVERIFY(!m_win->m_isModified);
        const auto pages = ptest::tiffPages(path);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(int(pages[0].compression), expected);
        QCOMPARE(int(pages[0].unit), 2);
        QCOMPARE(pages[0].xRes, 240.0f);
        QVERIFY(QDir(m_box->in()).entryList(QDir::Files) == QStringList{"p.tif"}); // no temporary left
    }

    // A cached page is saved into the chosen file and the item that holds it,
    // found by its path, is switched over, also after the list moved.
    void saveCachedPage()
    {
        saveCfgValue("saveAs", "suffix", 2); // PNG
        const QString cache = Dialog_ClrCache::getCachePath();
        const QString cached = page("scan_0001.png", {ZT_IMAGE_TYPE_RGB}, 5, cache);
        const QString other = page("other.png");
        open({cached, other});
        m_win->m_thumb->setCurrItem(0);
        QCOMPARE(m_win->m_currFilePath, cached);
        // The cached page moves behind the other one; the window still names it.
        m_win->m_thumb->moveItemsTo({cached}, 1);
        QCOMPARE(listed(), (QStringList{"other.png", "scan_0001.png"}));
        edit();
        m_box->onRequest = [this](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_SaveAs*>(r.dialog)) {
                acceptSaveAs(r.dialog, m_box->out(), "kept");
                a.dialogResult = r.dialog->result();
            }
        };
        m_win->ui->act_save->trigger();
        QCOMPARE(m_box->texts(ZtPrompt::Kind::Information), QStringList{"save succeed"});
        QCOMPARE(listed(), (QStringList{"other.png", "kept.png"}));
        QCOMPARE(m_win->m_currFilePath, m_box->out() + "/kept.png");
        QCOMPARE(m_win->m_autoSavePath, m_box->out() + "/kept.png");
        QCOMPARE(ptest::pagesIn(m_box->out() + "/kept.png"), 1);
        QVERIFY(QFileInfo::exists(cached));

        // Edited again, it is saved over the file it now is, with no
        // question: nothing but this window changed that file.
        const QByteArray keptBefore = digest(m_box->out() + "/kept.png");
        edit();
        m_box->boxes.clear();
        m_win->ui->act_save->trigger();
        QCOMPARE(m_box->boxes, QStringList());
        QVERIFY(digest(m_box->out() + "/kept.png") != keptBefore);
        QVERIFY(!m_win->m_isModified);
    }

    // With automatic saving the cached pages get numbered names that never
    // replace an existing file; a Save pressed by hand uses the plain name.
    void autoSaveNumbering()
    {
        saveCfgValue("saveAs", "suffix", 2);
        const QString cache = Dialog_ClrCache::getCachePath();
        const QString c1 = page("c1.png", {ZT_IMAGE_TYPE_RGB}, 5, cache);
        const QString c2 = page("c2.png", {ZT_IMAGE_TYPE_RGB}, 5, cache);
        const QString c3 = page("c3.png", {ZT_IMAGE_TYPE_RGB}, 5, cache);
        const QString taken = page("auto_002.png", {ZT_IMAGE_TYPE_GRAY}, 5, m_box->out());
        const QByteArray takenBefore = digest(taken);
        open({c1, c2, c3});
        m_win->ui->act_autoSave->trigger();
        QVERIFY(m_win->m_autoSave);
        int dialogs = 0;
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_SaveAs*>(r.dialog)) {
                ++dialogs;
                acceptSaveAs(r.dialog, m_box->out(), "auto");
                a.dialogResult = r.dialog->result();
            }
        };
        m_win->m_thumb->setCurrItem(0);
        edit();
        m_win->m_thumb->setCurrItem(1);
        edit();
        m_win->m_thumb->setCurrItem(2);
        QCOMPARE(dialogs, 1);
        QCOMPARE(listed(), (QStringList{"auto_001.png", "auto_003.png", "c3.png"}));
        QCOMPARE(digest(taken), takenBefore);
        m_win->m_thumb->setCurrItem(2);
        edit();
        m_win->ui->act_save->trigger();
        QCOMPARE(listed(), (QStringList{"auto_001.png", "auto_003.png", "auto.png"}));

        // After Close all the dialog is shown again and numbering restarts.
        m_win->ui->act_closeAll->trigger();
        QCOMPARE(m_win->m_autoSaveCount, 0);
        QVERIFY(m_win->m_autoSavePath.isEmpty());
    }

    void fileLost()
    {
        const QString a = page("a.jpg"), b = page("b.jpg");
        open({a, b});
        m_win->m_thumb->setCurrItem(1);
        QFile::remove(a);
        m_box->dialogResult = QMessageBox::No;
        m_win->m_thumb->setCurrItem(0);
        QCOMPARE(m_box->boxes, QStringList{"file lost, remove it? [no|yes]"});
        QCOMPARE(listed().size(), 2);
        QVERIFY(!viewImage());
        m_win->m_thumb->setCurrItem(1);
        m_box->dialogResult = QMessageBox::Yes;
        m_win->m_thumb->setCurrItem(0);
        QCOMPARE(listed(), QStringList{"b.jpg"});
    }

    // Close all, and Close selected when it takes a cached page or the edited
    // one, ask the window's closing question first: anything but yes keeps
    // every page, the edit and the remembered save target.
    void closeAskedBeforeUnsavedPagesGo_data()
    {
        QTest::addColumn<bool>("all");      // Close all, else Close selected
        QTest::addColumn<QString>("state"); // cached, edited, files, other file
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("all, cached page, no") << true << "cached" << false << true << QStringList{"a.png", "c.png"};
        QTest::newRow("all, cached page, yes") << true << "cached" << true << true << QStringList{};
        QTest::newRow("all, edited page, no") << true << "edited" << false << true << QStringList{"a.png", "b.png"};
        QTest::newRow("all, edited page, yes, not saved") << true << "edited, not saved" << true << true << QStringList{};
        QTest::newRow("all, files only") << true << "files" << false << false << QStringList{};
        QTest::newRow("selected, cached page, no") << false << "cached" << false << true << QStringList{"a.png", "c.png"};
        QTest::newRow("selected, cached page, yes") << false << "cached" << true << true << QStringList{"a.png"};
        QTest::newRow("selected, edited page, no") << false << "edited" << false << true << QStringList{"a.png", "b.png"};
        QTest::newRow("selected, another file") << false << "other file" << false << false << QStringList{"a.png"};
    }
    void closeAskedBeforeUnsavedPagesGo()
    {
        QFETCH(bool, all);
        QFETCH(QString, state);
        QFETCH(bool, yes);
        QFETCH(bool, asked);
        QFETCH(QStringList, kept);
        const QString a = page("a.png");
        const QString second = state == "cached" ? page("c.png", {ZT_IMAGE_TYPE_RGB}, 5, Dialog_ClrCache::getCachePath())
                                                 : page("b.png");
        open({a, second});
        QByteArray edited;
        const bool editedPage = state.startsWith("edited");
        if (editedPage || state == "other file") {
            m_win->m_thumb->setCurrItem(0);
            edit();
            edited = viewDigest();
        }
        // What Close selected takes: the edited page, else the second one.
        if (editedPage) {
            m_win->m_thumb->setCurrItem(0);
        } else {
            m_win->m_thumb->selectItem(1, true);
            m_win->m_thumb->selectItem(0, false);
        }
        m_win->m_autoSavePath = m_box->out() + "/saved.png";
        m_win->m_autoSaveCount = 3;
        m_box->dialogResult = yes ? QMessageBox::Yes : QMessageBox::No;
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            auto* box = qobject_cast<QMessageBox*>(r.dialog);
            if (box && box->text() == "modified, save it?" && state == "edited, not saved")
                a.dialogResult = QMessageBox::No;
        };

        (all ? m_win->ui->act_closeAll : m_win->ui->act_closeFile)->trigger();
        QCOMPARE(closeQuestionAsked(), asked);
        QCOMPARE(listed(), kept);
        if (kept.isEmpty()) {
            // Nothing asked for before the pages went shows up in the view.
            QVERIFY(!viewImage());
            QVERIFY(!m_win->m_isModified);
        } else if (!edited.isEmpty()) {
            QVERIFY(m_win->m_isModified);
            QCOMPARE(viewDigest(), edited);
        }
        if (all) {
            // The remembered target goes only with the pages.
            const bool closed = kept.isEmpty();
            QCOMPARE(m_win->m_autoSavePath.isEmpty(), closed);
            QCOMPARE(m_win->m_autoSaveCount, closed ? 0 : 3);
        }
    }

    // A save offered on a page change that does not write the page, and a
    // question the user steps back from (Escape, its close button), keep the
    // edited page current, its edit in the view and marked edited, and the
    // list goes back to it; "do not save" next time moves on.
    void editKeptWhenPageChangeSaveFails_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("save as cancelled") << "cancelled";
        QTest::newRow("save as cancelled, other page clicked") << "clicked";
        QTest::newRow("save refused: target listed") << "refused";
        QTest::newRow("save failed") << "failed";
        QTest::newRow("automatic saving fails") << "automatic";
        QTest::newRow("question escaped") << "escaped";
        QTest::newRow("question closed") << "closed";
        // "Save, do not remind again" switches automatic saving on only by a
        // save that happened.
        QTest::newRow("not reminded again, save as cancelled") << "not reminded, cancelled";
        QTest::newRow("not reminded again, save failed") << "not reminded, failed";
    }
    void editKeptWhenPageChangeSaveFails()
    {
        QFETCH(QString, how);
        saveCfgValue("saveAs", "suffix", 2); // PNG
        const QString gone = m_box->in() + "/gone";
        const QString other = page("other.png");
        const bool cached = how == "cancelled" || how == "clicked" || how == "refused" ||
                            how == "not reminded, cancelled";
        const QString edited = cached
                                   ? page("c.png", {ZT_IMAGE_TYPE_RGB}, 5, Dialog_ClrCache::getCachePath())
                                   : page("e.png", {ZT_IMAGE_TYPE_RGB}, 5, gone);
        open({edited, other});
        m_win->m_thumb->setCurrItem(0);
        edit();
        const QByteArray editedPixels = viewDigest();
        // The page is rewritten in place into a folder that is no more.
        if (how == "failed" || how == "automatic" || how == "not reminded, failed")
            QVERIFY(QDir(gone).removeRecursively());
        m_win->m_autoSave = how == "automatic";
        // save it
        m_box->dialogResult = how.startsWith("not reminded") ? QMessageBox::YesToAll : QMessageBox::Yes;
        m_box->button = QMessageBox::Yes;       // and replace the file chosen
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_SaveAs*>(r.dialog)) {
                if (how == "refused")
                    acceptSaveAs(r.dialog, m_box->in(), "other"); // the listed file
                a.dialogResult = r.dialog->result();
            }
            if (auto* box = qobject_cast<QMessageBox*>(r.dialog)) {
                if (how == "escaped" || how == "closed") {
                    // The user steps back from the question itself.
                    box->show();
                    if (how == "escaped")
                        QTest::keyClick(box, Qt::Key_Escape);
                    else
                        box->close();
                    a.dialogResult = box->result();
                }
            }
        };
        if (how == "clicked") {
            // The list is in the middle of the click when it asks.
            m_win->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(m_win->m_thumb, &enter);
            QPoint at;
            for (int y = 0; y < m_win->m_thumb->height() && at.isNull(); y += 4) {
                ZtImgThumb::MouseStatus status = ZtImgThumb::MouseStatus_Null;
                if (m_win->m_thumb->getItemIndex(QPoint(m_win->m_thumb->width() / 3, y), status) == 1)
                    at = QPoint(m_win->m_thumb->width() / 3, y);
            }
            QVERIFY(!at.isNull());
            QTest::mousePress(m_win->m_thumb, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(m_win->m_thumb, Qt::LeftButton, Qt::NoModifier, at);
        } else {
            m_win->m_thumb->setCurrItem(1);
        }
        QCOMPARE(m_box->texts(ZtPrompt::Kind::Information).contains("save succeed"), false);
        QCOMPARE(m_win->m_currIndex, 0);
        QCOMPARE(m_win->m_currFilePath, edited);
        QCOMPARE(listCurrent(), 0);
        QVERIFY(m_win->m_isModified);
        QCOMPARE(viewDigest(), editedPixels);
        QCOMPARE(listed(), (QStringList{QFileInfo(edited).fileName(), "other.png"}));
        QCOMPARE(m_win->m_autoSave, how == "automatic");
        QVERIFY(!m_win->ui->act_autoSave->isChecked());

        m_win->m_autoSave = false;
        m_box->onRequest = nullptr;
        m_box->dialogResult = QMessageBox::No;
        m_win->m_thumb->setCurrItem(1);
        QCOMPARE(m_win->m_currFilePath, other);
        QVERIFY(!m_win->m_isModified);
    }

    // A save that cannot be written says why, on screen, in the scan log, in
    // the status bar and in the program log, on every road that writes the
    // edited page. (Tests run as root: the targets are ones no user can
    // write, not read-only folders.)
    void saveFailureToldWithItsCause_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("cause");
        QTest::newRow("save in place, folder gone") << "save" << "No such file or directory";
        QTest::newRow("page change, folder gone") << "page change" << "No such file or directory";
        QTest::newRow("cached page, target under a regular file") << "cached" << "Not a directory";
        QTest::newRow("save as, a folder of that name") << "save as" << "Is a directory";
    }
    void saveFailureToldWithItsCause()
    {
        QFETCH(QString, road);
        QFETCH(QString, cause);
        saveCfgValue("saveAs", "suffix", 2); // PNG
        const QString gone = m_box->in() + "/gone";
        const QString edited = road == "cached" ? page("c.png", {ZT_IMAGE_TYPE_RGB}, 5, Dialog_ClrCache::getCachePath())
                                                : page("e.png", {ZT_IMAGE_TYPE_RGB}, 5, gone);
        open({edited, page("other.png")});
        m_win->m_thumb->setCurrItem(0);
        edit();
        if (road == "save" || road == "page change")
            QVERIFY(QDir(gone).removeRecursively());
        // The remembered target of a cached page, taken without a dialog.
        m_win->m_autoSave = road == "cached";
        m_win->m_autoSavePath = page("regular.png") + "/x.png";
        QVERIFY(QDir().mkpath(m_box->out() + "/taken.png"));
        m_box->dialogResult = QMessageBox::Yes;
        m_box->button = QMessageBox::Yes;
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_SaveAs*>(r.dialog)) {
                acceptSaveAs(r.dialog, m_box->out(), "taken"); // replacing it is accepted
                a.dialogResult = r.dialog->result();
            }
        };
        if (road == "page change")
            m_win->m_thumb->setCurrItem(1);
        else
            (road == "save as" ? m_win->ui->act_saveAs : m_win->ui->act_save)->trigger();

        const QString told = "save failed: " + cause;
        QCOMPARE(m_box->texts(ZtPrompt::Kind::Critical), QStringList{told});
        QVERIFY(!scanLogRows().isEmpty());
        QCOMPARE(scanLogRows().last(), told);
        QCOMPARE(m_win->m_statusBar->findChild<QLabel*>("lbl_devSts")->text(), told);
        QVERIFY(m_win->m_isModified);
        QTRY_VERIFY(kvtest::programLog().contains("a page could not be saved: " + cause));
    }

    // The Save As dialog's dated sub-folder that cannot be made is told as
    // the folder's failure with its cause, on screen, in the scan log, the
    // status bar and the program log, and nothing is written or remembered.
    // (Tests may run as root, who writes into a read-only folder: that row
    // is skipped then, the folder under a regular file fails for anyone.)
    void saveAsSubFolderFailureToldWithItsCause_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("cause");
        QTest::newRow("save as, under a regular file") << "save as" << "file" << "Not a directory";
        QTest::newRow("save as, read-only folder") << "save as" << "read-only" << "Permission denied";
        QTest::newRow("cached page, under a regular file") << "cached" << "file" << "Not a directory";
        QTest::newRow("cached page, read-only folder") << "cached" << "read-only" << "Permission denied";
    }
    void saveAsSubFolderFailureToldWithItsCause()
    {
        QFETCH(QString, road);
        QFETCH(QString, where);
        QFETCH(QString, cause);
        saveCfgValue("saveAs", "suffix", 2); // PNG
        saveCfgValue("saveAs", "subFolderByTime", true);
        const QString edited = road == "cached" ? page("c.png", {ZT_IMAGE_TYPE_RGB}, 5, Dialog_ClrCache::getCachePath())
                                                : page("e.png");
        open({edited});
        m_win->m_thumb->setCurrItem(0);
        edit();
        QString chosen = m_box->out();
        QString typed = "photo";
        if (where == "file") {
            page("regular.png", {ZT_IMAGE_TYPE_RGB}, 5, m_box->out());
            chosen = m_box->out() + "/regular.png";
            typed = "regular.png/photo";
        } else {
            QVERIFY(QFile::setPermissions(m_box->out(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            if (::access(QFile::encodeName(m_box->out()).constData(), W_OK) == 0) {
                QFile::setPermissions(m_box->out(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                QSKIP("this user writes into a read-only folder (root); the row under a regular file covers the road");
            }
        }
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_SaveAs*>(r.dialog)) {
                acceptSaveAs(r.dialog, m_box->out(), typed);
                a.dialogResult = r.dialog->result();
            }
        };
        (road == "save as" ? m_win->ui->act_saveAs : m_win->ui->act_save)->trigger();
        QFile::setPermissions(m_box->out(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        const QStringList told = m_box->texts(ZtPrompt::Kind::Critical);
        QCOMPARE(told.size(), 1);
        const QRegularExpression expected("^save failed: the folder " + QRegularExpression::escape(chosen)
                                          + "/\\d\\d-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d cannot be made: "
                                          + cause + "$");
        QVERIFY2(expected.match(told.first()).hasMatch(), qPrintable(told.first()));
        QVERIFY(!scanLogRows().isEmpty());
        QCOMPARE(scanLogRows().last(), told.first());
        QCOMPARE(m_win->m_statusBar->findChild<QLabel*>("lbl_devSts")->text(), told.first());
        QTRY_VERIFY(kvtest::programLog().contains("a page could not be saved: its folder cannot be made: " + cause));
        QVERIFY(m_box->texts(ZtPrompt::Kind::Information).isEmpty());
        QVERIFY(m_win->m_isModified);
        QCOMPARE(m_win->m_currFilePath, edited);
        QVERIFY(m_win->m_autoSavePath.isEmpty());
    }

    // Escape or the close button on the offer to save the edited page
    // cancels the command that asked: nothing is closed or exported, and the
    // edit stays in the view, marked.
    void steppingBackFromSaveOfferCancelsTheCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("escape"); // else the box's close button
        QTest::newRow("close selected, Escape") << "close selected" << true;
        QTest::newRow("close all, Escape") << "close all" << true;
        QTest::newRow("close all, box closed") << "close all" << false;
        QTest::newRow("export, Escape") << "export" << true;
        QTest::newRow("export, box closed") << "export" << false;
    }
    void steppingBackFromSaveOfferCancelsTheCommand()
    {
        QFETCH(QString, command);
        QFETCH(bool, escape);
        const QString a = page("a.png"), b = page("b.png");
        open({a, b});
        m_win->m_thumb->setCurrItem(0);
        edit();
        const QByteArray edited = viewDigest();
        const QByteArray onDisk = digest(a);
        bool exportOpened = false;
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& ans) {
            if (qobject_cast<Dialog_Export*>(r.dialog))
                exportOpened = true;
            auto* box = qobject_cast<QMessageBox*>(r.dialog);
            if (!box)
                return;
            if (box->text() != "modified, save it?") {
                ans.dialogResult = QMessageBox::Yes; // the closing question: yes, close them
                return;
            }
            box->show();
            if (escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
            ans.dialogResult = box->result();
        };
        if (command == "close selected")
            m_win->ui->act_closeFile->trigger();
        else if (command == "close all")
            m_win->ui->act_closeAll->trigger();
        else
            m_win->ui->act_Export->trigger();

        QCOMPARE(m_box->boxes.filter("modified, save it?").size(), 1);
        QVERIFY(!exportOpened);
        QCOMPARE(listed(), (QStringList{"a.png", "b.png"}));
        QCOMPARE(m_win->m_currIndex, 0);
        QVERIFY(m_win->m_isModified);
        QCOMPARE(viewDigest(), edited);
        QCOMPARE(digest(a), onDisk);
    }

    // Before the export dialog opens, an edited page is offered for saving:
    // "yes" writes it first, "no" exports the file as it is and keeps the
    // edit shown and marked (the next page change asks again), and a save
    // that fails exports nothing.
    void exportOffersToSaveEdit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("yes: saved first") << "yes";
        QTest::newRow("no: the file as it is, the edit kept") << "no";
        QTest::newRow("yes, save failed: no export") << "failed";
        // Its own file holds more pages: saved as another file, the file
        // exported as it is, the edit kept.
        QTest::newRow("a page of a multi-page file: save as") << "save as";
    }
    void exportOffersToSaveEdit()
    {
        QFETCH(QString, how);
        const QString gone = m_box->in() + "/gone";
        saveCfgValue("saveAs", "suffix", 2); // PNG
        const QString a = how == "save as" ? page("a.tif", {ZT_IMAGE_TYPE_RGB, ZT_IMAGE_TYPE_RGB})
                                           : page("a.png", {ZT_IMAGE_TYPE_RGB}, 5, gone);
        const QString b = page("b.png");
        open({a, b});
        m_win->m_thumb->setCurrItem(0);
        const QByteArray before = digest(a);
        edit();
        const QByteArray edited = viewDigest();
        if (how == "failed")
            QVERIFY(QDir(gone).removeRecursively());
        m_box->dialogResult = how == "no" ? QMessageBox::No : QMessageBox::Yes;
        bool dialogOpened = false;
        QByteArray atDialog;
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& ans) {
            if (qobject_cast<Dialog_Export*>(r.dialog)) {
                dialogOpened = true;
                atDialog = digest(a);
                ans.dialogResult = QDialog::Rejected;
            }
            if (qobject_cast<Dialog_SaveAs*>(r.dialog)) {
                acceptSaveAs(r.dialog, m_box->out(), "kept");
                ans.dialogResult = r.dialog->result();
            }
        };
        m_win->ui->act_Export->trigger();
        QCOMPARE(m_box->boxes.value(0),
                 how == "save as" ? QString("modified, save it? [do not save|save as]")
                                  : QString("modified, save it? [do not save|yes]"));
        QCOMPARE(dialogOpened, how != "failed");
        if (how == "yes")
            QVERIFY(!atDialog.isEmpty() && atDialog != before);
        if (how == "no" || how == "save as")
            QCOMPARE(atDialog, before);
        QCOMPARE(QFileInfo::exists(m_box->out() + "/kept.png"), how == "save as");
        QCOMPARE(m_win->m_isModified, how != "yes");
        QCOMPARE(viewDigest(), edited);

        // An edit still marked is asked for again when its page goes.
        m_box->onRequest = nullptr;
        m_box->boxes.clear();
        m_box->dialogResult = QMessageBox::No;
        m_win->m_thumb->setCurrItem(1);
        QCOMPARE(m_box->boxes.filter("modified, save it?").size(), how == "yes" ? 0 : 1);
        QCOMPARE(m_win->m_currFilePath, b);
    }

    // The target names of a one-file-per-page export, one per page, are
    // checked against the files off the GUI thread: with a very long list
    // the window keeps answering, and closing it meanwhile ends the export
    // with nothing written.
    void exportNamesCheckedOffTheGuiThread()
    {
        saveCfgValue("export", "exportType", 1); // all pages
        saveCfgValue("export", "suffix", 0);
        saveCfgValue("export", "saveAsMulti", false);
        const QString a = page("a.jpg"), t = page("t.tif", {ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_RGB});
        open({a, t});
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
        // The window's own check finds t holding a great many pages.
        std::atomic<bool> inWindow{false}, counted{false};
        m_win->m_filePageCounter = [&](const QString& file) {
            if (inWindow && file == t) {
                counted = true;
                return 200000;
            }
            return Dialog_ExportImageFile::pageCount(file);
        };
        m_box->dialogResult = QMessageBox::Yes; // the window's closing question
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& ans) {
            if (qobject_cast<Dialog_Export*>(r.dialog)) {
                acceptExport(r.dialog, m_box->out(), "out");
                ans.dialogResult = r.dialog->result();
                inWindow = true;
            }
        };
        bool closedWhileChecking = false;
        const kvtest::LoopGaps gaps = kvtest::measureLoopGaps([&] { m_win->ui->act_Export->trigger(); }, [&] {
            if (counted && (m_win->m_busy & MainWindow::BusyExportCount) && m_win->isVisible()) {
                closedWhileChecking = true;
                m_win->close();
            }
        });
        QVERIFY(closedWhileChecking);
        QVERIFY(!m_win->isVisible());
        // (A loaded machine under the sanitizers may leave a turning loop
        // still for a second.)
        QVERIFY2(gaps.maxGap < 3000, qPrintable(QString("the event loop stood still for %1 ms").arg(gaps.maxGap)));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(ptest::filesIn(m_box->out()), QStringList());
    }

    // Export through the window: every page in one PDF, and a one-file-per-page
    // export whose names would replace a page still to be read is refused.
    void exportFromWindow()
    {
        saveCfgValue("export", "exportType", 1); // all pages
        const QString a = page("scan001.jpg"), b = page("scan002.jpg"), t = page("t.tif", {ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_RGB});
        open({a, t, b});
        QString folder = m_box->out();
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (qobject_cast<Dialog_Export*>(r.dialog)) {
                acceptExport(r.dialog, folder, "scan");
                a.dialogResult = r.dialog->result();
            } else if (r.dialog) {
                // The progress dialog runs until its worker has reported.
                const int asked = m_box->requests.size();
                QTRY_VERIFY_WITH_TIMEOUT(m_box->requests.size() > asked, 30000);
                a.dialogResult = QDialog::Accepted;
            }
        };
        saveCfgValue("export", "suffix", 4);
        saveCfgValue("export", "saveAsMulti", true);
        m_win->ui->act_Export->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_box->texts(ZtPrompt::Kind::Information),
                                  QStringList{"export succeed\npages written: 4, files written: 1"}, 30000);
        QCOMPARE(ptest::pagesIn(m_box->out() + "/scan.pdf"), 4);

        const QByteArray bBefore = digest(b);
        m_box->requests.clear();
        folder = m_box->in();
        saveCfgValue("export", "suffix", 0);
        saveCfgValue("export", "saveAsMulti", false);
        m_box->button = QMessageBox::Yes; // replacing is accepted...
        m_win->ui->act_Export->trigger();
        const QStringList refusals = m_box->texts(ZtPrompt::Kind::Critical);
        QCOMPARE(refusals.size(), 1); // ...but the export is refused
        QVERIFY(refusals.first().contains("scan001.jpg"));
        QCOMPARE(digest(b), bBefore);
        QVERIFY(!QFileInfo::exists(m_box->in() + "/scan003.jpg"));
    }

    // The export counts the pages of the chosen files off the GUI thread,
    // under a busy cursor, while the windows take input (queued as a window
    // system queues it): for the dialog's target names (asked before
    // replacing files), where Escape closes the dialog and nothing is
    // exported, and for the check that no target replaces a source, where a
    // click opens the File menu while Export stays off, and a window closed
    // meanwhile ends the export.
    void exportCountsWhileWindowAnswers_data()
    {
        QTest::addColumn<bool>("slowInDialog"); // else slow in the check after
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("target names, dialog closed") << true << false;
        QTest::newRow("overwrite check, menu opened") << false << false;
        QTest::newRow("overwrite check, window closed") << false << true;
    }
    void exportCountsWhileWindowAnswers()
    {
        QFETCH(bool, slowInDialog);
        QFETCH(bool, closeWindow);
        saveCfgValue("export", "exportType", 1); // all pages
        saveCfgValue("export", "suffix", 0);
        saveCfgValue("export", "saveAsMulti", false);
        const QString a = page("scan001.jpg"), t = page("t.tif", {ZT_IMAGE_TYPE_BW, ZT_IMAGE_TYPE_RGB});
        open({a, t});
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
        // The slow count ends once the test has seen the input acted on (or
        // after a few seconds, when it never is).
        std::atomic<bool> slow{false}, counting{false}, release{false};
        std::atomic<int> slowCounts{0};
        m_win->m_filePageCounter = [&](const QString& file) {
            if (slow && file == t) {
                ++slowCounts;
                counting = true;
                QElapsedTimer waited;
                waited.start();
                while (!release && waited.elapsed() < 4000)
                    QThread::msleep(5);
                counting = false;
            }
            return Dialog_ExportImageFile::pageCount(file);
        };
        QDialog* exportDialog = nullptr;
        m_box->button = QMessageBox::Yes; // replace scan001.jpg: the check refuses it
        m_box->dialogResult = QMessageBox::Yes; // the window's closing question
        m_box->onRequest = [&](const ZtPrompt::Request& r, ZtPrompt::Answer& a) {
            if (!qobject_cast<Dialog_Export*>(r.dialog))
                return;
            exportDialog = r.dialog;
            r.dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(r.dialog));
            slow = slowInDialog;
            acceptExport(r.dialog, m_box->in(), "scan");
            slow = !slowInDialog;
            a.dialogResult = r.dialog->result();
        };
        // A scanner is ready: no scan starts while the export's check counts.
        m_win->m_saneDev.set_online(true);
        m_win->updateActionStatus();
        QVERIFY(m_win->ui->act_acquire->isEnabled());
        int busyTicks = 0;
        int step = 0; // 0: input not yet given, 1: given, 2: acted on while counting
        bool exportOff = false, scanOff = false;
        const kvtest::LoopGaps gaps = kvtest::measureLoopGaps([&] { m_win->ui->act_Export->trigger(); }, [&] {
            if (!counting)
                return;
            busyTicks += QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
            if (step == 0) {
                step = 1;
                exportOff = !m_win->ui->act_Export->isEnabled();
                scanOff = !m_win->ui->act_acquire->isEnabled();
                if (slowInDialog) {
                    kvtest::queueKey(exportDialog, Qt::Key_Escape);
                } else if (closeWindow) {
                    m_win->close();
                } else {
                    const QRect title = m_win->menuBar()->actionGeometry(m_win->ui->menu_file->menuAction());
                    kvtest::queueClick(m_win->menuBar(), title.center());
                }
            } else if (step == 1) {
                const bool actedOn = slowInDialog  ? !exportDialog->isVisible()
                                     : closeWindow ? !m_win->isVisible()
                                                   : m_win->ui->menu_file->isVisible();
                if (actedOn) {
                    step = 2;
                    release = true;
                    if (!slowInDialog && !closeWindow)
                        kvtest::queueKey(m_win->ui->menu_file, Qt::Key_Escape);
                }
            }
        });
        release = true;
        QCOMPARE(slowCounts.load(), 1);
        QCOMPARE(step, 2);
        // A count on the GUI thread would hold the loop for the count's whole
        // 4 s (nothing could release it); a loaded machine under the
        // sanitizers may leave a turning loop still for a second.
        QVERIFY2(gaps.maxGap < 3000, qPrintable(QString("the event loop stood still for %1 ms").arg(gaps.maxGap)));
        QVERIFY(busyTicks > 0);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(exportOff, !slowInDialog); // the window's Export is off while its check counts
        QCOMPARE(scanOff, !slowInDialog);   // and so is scanning
        QVERIFY(m_win->ui->act_Export->isEnabled() || closeWindow);
        const QStringList refusals = m_box->texts(ZtPrompt::Kind::Critical);
        if (slowInDialog || closeWindow) {
            // Nothing more was asked, nothing written.
            QCOMPARE(m_box->texts(ZtPrompt::Kind::Question).size(), slowInDialog ? 0 : 1);
            QVERIFY(refusals.isEmpty());
        } else {
            // The counts were right: three pages, the first target is a source.
            QCOMPARE(m_box->texts(ZtPrompt::Kind::Question).size(), 1);
            QCOMPARE(refusals.size(), 1);
            QVERIFY(refusals.first().contains("scan001.jpg"));
        }
        QVERIFY(!QFileInfo::exists(m_box->in() + "/scan003.jpg"));
    }
};

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
