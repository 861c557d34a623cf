// The page list's loader thread: its queue order, pages that jump the queue,
// items removed or renamed while their page is decoded, bad files, the
// placeholder, thumbnail sizes, pages decoded together but delivered in
// order, tearing the widget down mid-decode, and a PDF page whose item goes
// while it is drawn.
//
// The loader reads the item size under its own lock once per page, right
// after it took the page from the queue; holding that lock from the test
// parks the loader there, so the queue can be inspected without races.

#include "DrawingProcesses.h"
#include "ProgramLog.h"
#include "WidgetTestSupport.h"
#include "ZtImgThumb.h"
#include "ZtUIGlobal.h"

#include <QFile>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class TestThumbLoader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_pages;

    QString page(int i) const { return getStdFileName(m_pages + QString("/p%1.png").arg(i)); }

    // The first `count` pages p0, p1, ...
    QStringList firstPages(int count) const
    {
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << page(i);
        return files;
    }

    // Shows the list as one column of the given height.
    static bool showColumn(ZtImgThumb& list, int height)
    {
        list.setType(ZtImgThumb::ThumbType_Vertical);
        list.resize(200, height);
        list.show();
        return QTest::qWaitForWindowExposed(&list);
    }

    static std::list<QString> pending(ZtImgThumb& list)
    {
        ZtBase_EnterLock(list.m_pendingLock);
        const std::list<QString> copy = list.m_pendingFiles;
        ZtBase_LeaveLock(list.m_pendingLock);
        return copy;
    }

    static QStringList baseNames(const std::list<QString>& names)
    {
        QStringList result;
        for (const QString& n : names)
            result << QFileInfo(n).completeBaseName();
        return result;
    }

    static bool hasThumbnail(ZtImgThumb& list, int index)
    {
        ZtBase_EnterLock(list.m_itemsLock);
        const bool has = index < int(list.m_frontItems.size()) && list.m_frontItems[index]->thumbnail;
        ZtBase_LeaveLock(list.m_itemsLock);
        return has;
    }

    static QSize thumbnailSize(ZtImgThumb& list, int index)
    {
        ZtBase_EnterLock(list.m_itemsLock);
        const ZtImgThumb::ZtImgThumbItem* item = list.m_frontItems[index];
        const QSize size = item->thumbnail ? item->thumbnail->size() : QSize();
        ZtBase_LeaveLock(list.m_itemsLock);
        return size;
    }

    // Parks the loader: it takes the next page and waits for the size lock.
    struct Park {
        ZtImgThumb& list;
        explicit Park(ZtImgThumb& l) : list(l) { ZtBase_EnterLock(list.m_itemSizeLock); }
        ~Park() { ZtBase_LeaveLock(list.m_itemSizeLock); }
    };

    static quint32 crc32(const QByteArray& data)
    {
        quint32 crc = 0xffffffffu;
        for (char ch : data) {
            crc ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // A well-formed PNG header announcing a 60000 x 60000 colour page (about
    // ten gigabytes decoded), followed by no pixel data.
    static void writeHugePng(const QString& path)
    {
        auto be32 = [](quint32 v) {
            QByteArray b(4, 0);
            for (int i = 0; i < 4; ++i)
                b[i] = char((v >> (24 - 8 * i)) & 0xff);
            return b;
        };
        QByteArray ihdr = QByteArray("IHDR") + be32(60000) + be32(60000) + QByteArray("\x08\x02\x00\x00\x00", 5);
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        png += be32(13) + ihdr + be32(crc32(ihdr));
        const QByteArray iend("IEND");
        png += be32(0) + iend + be32(crc32(iend));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(png);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        wtest::sandboxHome(m_dir);
        m_pages = m_dir.path() + "/pages";
        QDir().mkpath(m_pages);
        for (int i = 0; i < 10; ++i)
            wtest::writePage(m_pages, QString("p%1.png").arg(i), 300, 150);
        wtest::writePage(m_pages, "tall.png", 150, 300);
        QFile bad(m_pages + "/bad.png");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("\x89PNG\r\n\x1a\n this is not really a picture");
        bad.close();
        writeHugePng(m_pages + "/huge.png");
        QFile slow(m_pages + "/slow.pdf");
        QVERIFY(slow.open(QIODevice::WriteOnly));
        slow.write(kvtest::slowPdf());
    }

    void itemImageSizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("thumbnail"); // empty: none made
        QTest::newRow("wide") << QSize(300, 150) << QSize(120, 60);
        QTest::newRow("tall") << QSize(150, 300) << QSize(60, 120);
        QTest::newRow("small stays") << QSize(100, 50) << QSize(100, 50);
        QTest::newRow("cell size stays") << QSize(120, 120) << QSize(120, 120);
        QTest::newRow("square page") << QSize(2400, 2400) << QSize(120, 120);
        QTest::newRow("a side becomes 0") << QSize(1000, 1) << QSize();
    }

    void itemImageSizes()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, thumbnail);
        QImage image(source, QImage::Format_RGB888);
        image.fill(QColor(10, 200, 30));
        for (uint32_t type : {1u, 2u, 4u, 6u}) {
            ZtImage zt = wtest::makeZtImage(image, type);
            QVERIFY(zt);
            std::unique_ptr<QImage> made(ZtImgThumb::createItemImage(zt, 120));
            ZtBase_DestroyImage(zt);
            QCOMPARE(made ? made->size() : QSize(), thumbnail);
            if (made && type == 4) // colour survives the reduction
                QCOMPARE(QColor(made->pixel(made->width() / 2, made->height() / 2)), QColor(10, 200, 30));
        }
    }

    void queueOrderAndJumping()
    {
        ZtImgThumb list;
        list.resize(200, 400);
        const QStringList files = firstPages(10);
        {
            Park park(list);
            QCOMPARE(list.addItems(files), ZtResult(0));
            // the loader holds p0; the rest wait in list order
            QTRY_COMPARE_WITH_TIMEOUT(pending(list).size(), size_t(9), 10000);
            QCOMPARE(baseNames(pending(list)).join(' '), QString("p1 p2 p3 p4 p5 p6 p7 p8 p9"));

            // one page redone jumps the queue, and is queued once
            QCOMPARE(list.refreshItem(6), ZtResult(0));
            QCOMPARE(list.refreshItem(m_pages + "/../pages/./p6.png"), ZtResult(0)); // another spelling
            QCOMPARE(baseNames(pending(list)).join(' '), QString("p6 p1 p2 p3 p4 p5 p7 p8 p9"));
            QCOMPARE(list.refreshItem(QString()), ZtResult(3));
            QCOMPARE(list.refreshItem(m_pages + "/tall.png"), ZtResult(3)); // not listed

            // removing a queued page takes it out of the queue
            QCOMPARE(list.removeItem(3, ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(0));
            QCOMPARE(baseNames(pending(list)).join(' '), QString("p6 p1 p2 p4 p5 p7 p8 p9"));

            // refreshing everything queues every item again in list order
            QCOMPARE(list.refreshAllItems(), ZtResult(0));
            QCOMPARE(baseNames(pending(list)).join(' '), QString("p0 p1 p2 p4 p5 p6 p7 p8 p9"));
        }
        for (int i = 0; i < 9; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(list, i), 20000);
        QCOMPARE(thumbnailSize(list, 0), QSize(120, 60));
        QCOMPARE(list.m_frontItems[0]->width, 300);
        QCOMPARE(list.m_frontItems[0]->height, 150);
    }

    // Items scrolled into view are decoded before the rest of the queue.
    void visiblePagesFirst()
    {
        ZtImgThumb list;
        QVERIFY(showColumn(list, 300));
        const QStringList files = firstPages(10);
        {
            Park park(list);
            QCOMPARE(list.addItems(files), ZtResult(0)); // the last item is current, in view
            // The loader takes the first queued page and parks. No events
            // are processed meanwhile: a paint would put the items in view
            // first before the loader had taken its page.
            QElapsedTimer waited;
            waited.start();
            while (pending(list).size() != size_t(9) && waited.elapsed() < 10000)
                QThread::msleep(1);
            QCOMPARE(pending(list).size(), size_t(9));
            list.repaint();
            // The two items in view come first, the rest keeps its order.
            // The list may paint inside addItems, before or after the loader
            // took its first page, so the parked page is p0 or p8.
            QStringList expected{"p8", "p9", "p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"};
            const QStringList left = baseNames(pending(list));
            QStringList taken = expected;
            for (const QString& name : left)
                taken.removeOne(name);
            QCOMPARE(taken.size(), 1);
            QVERIFY(taken.front() == "p0" || taken.front() == "p8");
            expected.removeOne(taken.front());
            QCOMPARE(left.join(' '), expected.join(' '));
            list.setCurrItem(1);
            list.repaint();
            QCOMPARE(baseNames(pending(list)).mid(0, 1), QStringList{"p1"});
        }
        for (int i = 0; i < 10; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(list, i), 20000);
    }

    // A thumbnail made elsewhere (a page just scanned) is taken by the next
    // insert of its file, unless the cell size changed meanwhile; it is
    // kept for that insert only.
    void providedThumbnails()
    {
        ZtImgThumb list;
        QImage made(120, 60, QImage::Format_RGB32);
        made.fill(QColor(1, 2, 3));
        {
            Park park(list);
            list.provideThumbnail(page(0), made, 300, 150, 120);
            list.provideThumbnail(page(1), made, 300, 150, 90);
            list.provideThumbnail(page(2), made, 300, 150, 120);
            QCOMPARE(list.addItems({page(0), page(1)}), ZtResult(0));
            QVERIFY(hasThumbnail(list, 0));
            QCOMPARE(QColor(list.m_frontItems[0]->thumbnail->pixel(5, 5)), QColor(1, 2, 3));
            QCOMPARE(list.m_frontItems[0]->width, 300);
            QVERIFY(!hasThumbnail(list, 1)); // made for another cell size: decoded
            QCOMPARE(list.addItem(page(2)), ZtResult(0));
            QVERIFY(!hasThumbnail(list, 2)); // the offer was for the earlier insert
        }
        QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(list, 1) && hasThumbnail(list, 2), 20000);
        QCOMPARE(QColor(list.m_frontItems[0]->thumbnail->pixel(5, 5)), QColor(1, 2, 3));
    }

    // Several pages are decoded at once, but their thumbnails reach the
    // items in queue order: a slow first page holds back the quick ones
    // behind it. Each store is announced before the next is made, so at the
    // k-th announcement exactly the first k items have their thumbnail.
    void deliveredInQueueOrder()
    {
        const QString slow = wtest::writePage(m_pages, "slow.png", 6000, 4000);
        ZtImgThumb list;
        list.resize(200, 400);
        const QStringList files = QStringList{slow} + firstPages(6);
        // Which items had a thumbnail at each announcement: looked at on the
        // loader's thread as it announces, read here under the same lock.
        std::mutex seenLock;
        QStringList seen;
        const auto seenNow = [&] {
            std::lock_guard<std::mutex> lock(seenLock);
            return seen;
        };
        connect(
            &list, static_cast<void (ZtImgThumb::*)()>(&ZtImgThumb::updateItem), this,
            [&]() {
                QString done;
                for (int i = 0; i < files.size(); ++i)
                    done += hasThumbnail(list, i) ? '1' : '0';
                std::lock_guard<std::mutex> lock(seenLock);
                seen << done;
            },
            Qt::DirectConnection);
        QCOMPARE(list.addItems(files), ZtResult(0));
        QTRY_COMPARE_WITH_TIMEOUT(seenNow().size(), files.size(), 30000);
        QCOMPARE(seenNow(), QStringList({"1000000", "1100000", "1110000", "1111000", "1111100", "1111110", "1111111"}));
        QCOMPARE(thumbnailSize(list, 0), QSize(120, 80));
        QFile::remove(slow);
    }

    // Thumbnails stored in quick succession are shown together, at most once
    // a frame; the last of them still reaches the screen. The loader is held
    // after its first page until that page was painted, so the others
    // arrive within a frame of that paint.
    void storedThumbnailsArePainted()
    {
        ZtImgThumb list;
        QVERIFY(showColumn(list, 600));
        const QStringList files = firstPages(4);
        struct PaintWatch : QObject {
            std::function<void()> onPaint;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    onPaint();
                return false;
            }
        } watch;
        std::atomic<bool> firstPainted{false};
        bool paintedAll = false;
        watch.onPaint = [&]() {
            bool all = true;
            for (int i = 0; i < files.size(); ++i)
                all = all && hasThumbnail(list, i);
            paintedAll = paintedAll || all;
            firstPainted = firstPainted || hasThumbnail(list, 0);
        };
        list.installEventFilter(&watch);
        std::atomic<int> announced{0};
        connect(
            &list, static_cast<void (ZtImgThumb::*)()>(&ZtImgThumb::updateItem), this,
            [&]() {
                if (announced++ != 0)
                    return;
                QElapsedTimer waited;
                waited.start();
                while (!firstPainted && waited.elapsed() < 5000)
                    QThread::msleep(1);
            },
            Qt::DirectConnection);
        QCOMPARE(list.addItems(files), ZtResult(0));
        QTRY_VERIFY_WITH_TIMEOUT(paintedAll, 20000);
        QVERIFY(firstPainted);
        list.removeEventFilter(&watch);
    }

    void removedWhileDecoding()
    {
        ZtImgThumb list;
        list.resize(200, 400);
        int stored = 0; // counted on this thread, where the loader's signal is queued to
        connect(&list, static_cast<void (ZtImgThumb::*)()>(&ZtImgThumb::updateItem), this, [&stored]() { ++stored; });
        {
            Park park(list);
            QCOMPARE(list.addItems({page(0), page(1)}), ZtResult(0));
            QTRY_COMPARE_WITH_TIMEOUT(pending(list).size(), size_t(1), 10000);
            // p0 is in the loader's hands: take it away
            QCOMPARE(list.removeItem(0, ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(0));
        }
        QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(list, 0), 20000);
        QCOMPARE(list.m_frontItems.size(), size_t(1));
        QCOMPARE(list.m_frontItems[0]->fileName, page(1));
        QTRY_COMPARE_WITH_TIMEOUT(stored, 2, 10000); // the dropped thumbnail still repaints
    }

    void renamedItem_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("result");
        QTest::newRow("its own name") << "p0.png" << 1;
        QTest::newRow("another listed file") << "p1.png" << 1;
        QTest::newRow("a missing file") << "gone.png" << 1;
        QTest::newRow("an unlisted file") << "tall.png" << 0;
    }

    void renamedItem()
    {
        QFETCH(QString, target);
        QFETCH(int, result);
        ZtImgThumb list;
        list.resize(200, 400);
        QCOMPARE(list.addItems({page(0), page(1)}), ZtResult(0));
        QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(list, 0) && hasThumbnail(list, 1), 20000);
        QCOMPARE(list.updateItem(5, m_pages + "/tall.png"), ZtResult(3));
        QCOMPARE(list.updateItem(0, m_pages + "/" + target), ZtResult(result));
        if (result == 0) {
            QCOMPARE(list.m_frontItems[0]->fileName, getStdFileName(m_pages + "/" + target));
            QTRY_COMPARE_WITH_TIMEOUT(thumbnailSize(list, 0), QSize(60, 120), 20000);
        } else {
            QCOMPARE(list.m_frontItems[0]->fileName, page(0));
        }
    }

    void followedFile_data()
    {
        QTest::addColumn<QString>("change"); // what became of the file after its thumbnail was made
        QTest::addColumn<QSize>("after");    // the thumbnail then (null: the placeholder)
        QTest::newRow("unchanged: not decoded again") << "none" << QSize(120, 60);
        QTest::newRow("replaced by a taller page") << "replaced" << QSize(40, 120);
        QTest::newRow("no longer decoding: drawn as never decoded") << "broken" << QSize();
        QTest::newRow("gone: drawn as never decoded") << "gone" << QSize();
    }

    // A view tells the list how it found a file: a file changed since its
    // thumbnail was made is decoded again, and one that no longer decodes
    // loses the picture it had.
    void followedFile()
    {
        QFETCH(QString, change);
        QFETCH(QSize, after);
        const QString file = getStdFileName(wtest::writePage(m_pages, "followed.png", 300, 150));
        ZtImgThumb list;
        list.resize(200, 400);
        QCOMPARE(list.addItems({file}), ZtResult(0));
        QVERIFY(QTest::qWaitFor([&list] { return !list.isLoading(); }, 20000));
        QCOMPARE(thumbnailSize(list, 0), QSize(120, 60));
        const auto thumbnail = [&list] {
            ZtBase_EnterLock(list.m_itemsLock);
            const QImage* image = list.m_frontItems[0]->thumbnail;
            ZtBase_LeaveLock(list.m_itemsLock);
            return image;
        };
        const QImage* made = thumbnail();

        if (change == "replaced") {
            wtest::writePage(m_pages, "followed.png", 100, 300);
        } else if (change == "broken") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("not a picture");
        } else if (change == "gone") {
            QVERIFY(QFile::remove(file));
        }
        QCOMPARE(list.followFile(file, ZtFileLook::now(getStdString(file))), ZtResult(0));
        QVERIFY(QTest::qWaitFor([&list] { return !list.isLoading(); }, 20000));
        QCOMPARE(thumbnailSize(list, 0), after);
        // (A thumbnail made anew is another image: it is made before the
        // one it replaces is freed.)
        QCOMPARE(thumbnail() == made, change == "none");
        QCOMPARE(list.followFile(m_pages + "/unlisted.png", ZtFileLook()), ZtResult(3));
        QFile::remove(file);
    }

    // A decode the loader took for an item that then went (removed, or
    // given another file) belongs to that item only: what it makes is not
    // put on the item now under the name, and the item's new file is looked
    // at as it is decoded, not against the file it had. The loader is
    // parked with the decode taken while the list changes.
    void decodeOfAnItemThatWent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("removed, then added again with its thumbnail: keeps that thumbnail") << "removed";
        QTest::newRow("given another file: a view's look before its thumbnail comes queues no second decode")
            << "renamed";
    }
    void decodeOfAnItemThatWent()
    {
        QFETCH(QString, change);
        const QString file = getStdFileName(wtest::writePage(m_pages, "went.png", 300, 150));
        const QString other = getStdFileName(wtest::writePage(m_pages, "other.png", 300, 150));
        ZtImgThumb list;
        list.resize(200, 400);
        if (change == "renamed") {
            QCOMPARE(list.addItems({file}), ZtResult(0));
            QVERIFY(QTest::qWaitFor([&list] { return !list.isLoading(); }, 20000));
            QVERIFY(hasThumbnail(list, 0));
        }
        QImage given(120, 60, QImage::Format_RGB32);
        given.fill(QColor(1, 2, 3));
        {
            Park park(list);
            if (change == "removed") {
                QCOMPARE(list.addItems({file}), ZtResult(0));
                QTRY_VERIFY_WITH_TIMEOUT(pending(list).empty(), 10000); // taken, parked
                QCOMPARE(list.removeItem(0, ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(0));
                list.provideThumbnail(file, given, 300, 150, 120);
                QCOMPARE(list.addItems({file}), ZtResult(0));
                QCOMPARE(QColor(list.m_frontItems[0]->thumbnail->pixel(5, 5)), QColor(1, 2, 3));
            } else {
                QCOMPARE(list.updateItem(0, other), ZtResult(0));
                QTRY_VERIFY_WITH_TIMEOUT(pending(list).empty(), 10000); // taken, parked
                QCOMPARE(list.followFile(other, ZtFileLook::now(getStdString(other))), ZtResult(0));
                QCOMPARE(baseNames(pending(list)), QStringList());
            }
        }
        QVERIFY(QTest::qWaitFor([&list] { return !list.isLoading(); }, 20000));
        QVERIFY(hasThumbnail(list, 0));
        if (change == "removed")
            QCOMPARE(QColor(list.m_frontItems[0]->thumbnail->pixel(5, 5)), QColor(1, 2, 3));
        else
            QCOMPARE(list.m_frontItems[0]->fileName, other);
        QFile::remove(file);
        QFile::remove(other);
    }

    void badFilesKeepThePlaceholder()
    {
        ZtImgThumb list;
        list.resize(200, 400);
        QCOMPARE(list.addItems({m_pages + "/bad.png", m_pages + "/huge.png", page(2)}), ZtResult(0));
        // pages decode in order: once the good one is done the others were tried
        QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(list, 2), 20000);
        QVERIFY(!hasThumbnail(list, 0));
        QVERIFY(!hasThumbnail(list, 1));
        QCOMPARE(list.zoomIn(), ZtResult(0)); // queues them again
        QTRY_COMPARE_WITH_TIMEOUT(thumbnailSize(list, 2), QSize(144, 72), 20000);
        QVERIFY(!hasThumbnail(list, 0));
        QVERIFY(!hasThumbnail(list, 1));
    }

    void placeholder()
    {
        ZtImgThumb list;
        QImage empty;
        QCOMPARE(list.setDefItemImage(&empty), ZtResult(1));
        QVERIFY(!list.m_defItemImage && !list.m_itemImage);
        const QImage picture(":images/image_rsc/scroll/defItemImage.png");
        QCOMPARE(picture.size(), QSize(261, 196));
        QCOMPARE(list.setDefItemImage(&picture), ZtResult(0));
        QCOMPARE(list.m_itemImage->size(), QSize(120, 90));
        QCOMPARE(list.setItemSize(240), ZtResult(0));
        QCOMPARE(list.m_itemImage->size(), QSize(240, 180));
        QCOMPARE(list.addItem(page(0)), ZtResult(0));
        QCOMPARE(list.setDefItemImage(nullptr), ZtResult(1)); // items exist
        QCOMPARE(list.removeAllItems(ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(0));
        QCOMPARE(list.setDefItemImage(nullptr), ZtResult(0));
        QVERIFY(!list.m_defItemImage && !list.m_itemImage);
    }

    // A PDF page whose thumbnail nobody waits for any more ends its drawing
    // at once, not at its road's CPU-time limit: the process drawing it is
    // gone while the list goes on (the page after it still loads).
    void unwantedPdfDrawingEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("item removed") << "remove";
        QTest::newRow("list emptied") << "remove all";
        QTest::newRow("item given another file") << "rename";
        QTest::newRow("list stops loading (its window closed)") << "stop";
        QTest::newRow("list destroyed") << "destroy";
    }
    void unwantedPdfDrawingEnds()
    {
        QFETCH(QString, how);
        const QString slow = getStdFileName(m_pages + "/slow.pdf");
        QString left; // (none left over from a case before)
        QVERIFY2(kvtest::noDrawingLeft(&left), qPrintable(left));
        const int logged = kvtest::programLog().size();
        auto list = std::make_unique<ZtImgThumb>();
        list->resize(200, 400);
        QCOMPARE(list->addItems({slow, page(1)}), ZtResult(0));
        QTRY_VERIFY_WITH_TIMEOUT(kvtest::drawingBusily(), 10000);
        if (how == "remove") {
            QCOMPARE(list->removeItem(0, ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(0));
        } else if (how == "remove all") {
            QCOMPARE(list->removeAllItems(ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(0));
        } else if (how == "rename") {
            QCOMPARE(list->updateItem(0, m_pages + "/tall.png"), ZtResult(0));
        } else if (how == "stop") {
            list->stopLoading();
        } else {
            // (The list waits for its loader as it goes: only the log tells
            // whether the drawing ended at once or ran into its limit.)
            list.reset();
        }
        QVERIFY2(kvtest::drawingEndsWithin(3000), qPrintable(kvtest::drawingProcessesDescribed()));
        const QString log = kvtest::programLog().mid(logged);
        QVERIFY2(!log.contains("limit"), qPrintable(log));
        if (how == "remove")
            QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(*list, 0), 20000);
        if (how == "rename")
            QTRY_VERIFY_WITH_TIMEOUT(hasThumbnail(*list, 0) && hasThumbnail(*list, 1), 20000);
    }

    void destroyWhileIdleOrDecoding()
    {
        // idle: the loader waits on its event and leaves at once
        delete new ZtImgThumb;

        // decoding: the destructor waits for the page in hand, then the loader
        // drops its thumbnail (the item is gone) and leaves
        ZtImgThumb* list = new ZtImgThumb;
        std::atomic<int> stage{0};
        std::thread holder([&]() {
            ZtBase_EnterLock(list->m_itemSizeLock);
            stage = 1;
            while (stage.load() < 2)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ZtBase_LeaveLock(list->m_itemSizeLock);
        });
        while (stage.load() < 1)
            std::this_thread::yield();
        QCOMPARE(list->addItems({page(0), page(1), page(2)}), ZtResult(0));
        QTRY_COMPARE_WITH_TIMEOUT(pending(*list).size(), size_t(2), 10000);
        stage = 2;
        delete list;
        holder.join();
    }
};

QTEST_MAIN(TestThumbLoader)
#include "test_thumb_loader.moc"
