// The page list's items: insert, remove, move and book order, with their
// selection, current item, prompts and signals.

#include "WidgetTestSupport.h"
#include "ZtImgThumb.h"
#include "ZtUIGlobal.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Drives ZtImgThumb through its public calls, plus a few members it reaches directly, and compares
// the result codes, item order, selection, current index and a log of emitted signals. The init
// slot builds a fresh widget for each test and connects its three signals to lambdas that append
// "count n", "curr i" or "sel" to m_log. The order, selection and current helpers read the state
// back as short strings, so each data row can state its expectations on one line. Each test fills
// the list first and clears the log after any setup call, so only the signals of the call under
// test are compared. Rows expecting 3 pass bad positions, indexes, pointers or files, and 1 is
// expected only while the widget is mid-interaction.
class TestThumbItems : public QObject
{
    Q_OBJECT

private:
    // Holds the sandboxed home and the pages folder, and lives for the whole test case, so every
    // test shares the same page files.
    QTemporaryDir m_dir;
    // The pages folder as built from the temporary path; page() passes names through
    // getStdFileName, the form findIndex matches exactly.
    QString m_pages;
    std::unique_ptr<ZtImgThumb> m_thumb;
    // One entry per signal, in emission order, compared as a whole at the end of each test.
    QStringList m_log;

    QString page(const QString& name) const { return getStdFileName(m_pages + "/" + name); }

    // Names of the items in list order, without folders.
    QString order()
    {
        QStringList names;
        int n = 0;
        m_thumb->getItemCount(&n);
        for (int i = 0; i < n; ++i) {
            QString name;
            m_thumb->getItemFileName(i, name);
            // completeBaseName drops only the last suffix, so a listed ".../pages/a.png" reads as
            // "a" and the rows can spell orders like "a d b c".
            names << QFileInfo(name).completeBaseName();
        }
        return names.join(' ');
    }

    // Gives the indexes of the selected items rather than their names, space-joined, and an empty
    // string when nothing is selected.
    QString selection()
    {
        QStringList names;
        int n = 0;
        m_thumb->getItemCount(&n);
        for (int i = 0; i < n; ++i) {
            bool selected = false;
            m_thumb->itemIsSelect(i, &selected);
            if (selected)
                names << QString::number(i);
        }
        return names.join(' ');
    }

    int current()
    {
        // Starting at -2, a call that leaves the value unwritten fails the comparison instead of
        // passing as -1, no current item.
        int c = -2;
        m_thumb->getCurrItem(&c);
        return c;
    }

    // Fills the list with items named a, b, c, ... (added one call each, so the
    // last is current and selected) and forgets the signals of doing so.
    void fill(int count)
    {
        // Page files exist only for a to h, so count must stay at 8 or below.
        for (int i = 0; i < count; ++i)
            QCOMPARE(m_thumb->addItem(page(QString(QChar('a' + i)) + ".png")), ZtResult(0));
        // Clearing here keeps the signals of filling out of every later comparison.
        m_log.clear();
    }

    // Builds full paths without getStdFileName, and a name with no file on disk, such as x, still
    // yields a path for the move rows.
    QStringList names(const QString& spaced)
    {
        QStringList result;
        for (const QString& n : spaced.split(' ', Qt::SkipEmptyParts))
            result << m_pages + "/" + n + ".png";
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        wtest::sandboxHome(m_dir);
        m_pages = m_dir.path() + "/pages";
        QDir().mkpath(m_pages);
        for (char c = 'a'; c <= 'h'; ++c)
            wtest::writePage(m_pages, QString(QChar(c)) + ".png");
        // The upper-case page lets a row check that letter case names a different file.
        wtest::writePage(m_pages, "A.png");
        // A file that is not an image, for the row expecting "unsupported file format".
        QFile notImage(m_pages + "/notes.txt");
        QVERIFY(notImage.open(QIODevice::WriteOnly));
        notImage.write("text");
    }

    void init()
    {
        m_thumb.reset(new ZtImgThumb);
        m_thumb->resize(300, 600);
        m_log.clear();
        // The lambdas are connected with this as context, so they stop when the test object goes
        // and never outlive the widget, which is replaced in each init.
        connect(m_thumb.get(), &ZtImgThumb::itemCountChanged, this,
                [this](int n) { m_log << QString("count %1").arg(n); });
        connect(m_thumb.get(), &ZtImgThumb::currItemChanged, this,
                [this](int i) { m_log << QString("curr %1").arg(i); });
        connect(m_thumb.get(), &ZtImgThumb::itemSelectingChanged, this, [this]() { m_log << "sel"; });
    }

    // Destroying the widget here leaves no items or connections from one row to the next.
    void cleanup() { m_thumb.reset(); }

    void insert_data()
    {
        QTest::addColumn<int>("initial");          // items a.. added first (last one current)
        QTest::addColumn<QString>("files");        // names to insert, "-" for the folder itself
        QTest::addColumn<int>("pos");
        QTest::addColumn<bool>("moveToEnd");
        QTest::addColumn<int>("answer");           // button for a question
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("prompt");       // text shown, empty for none
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("emitted");

        // In "insert in the middle", three items a b c with c current get d at 1, giving a d b c,
        // with only the inserted item selected and current at 1.
        QTest::newRow("append two to an empty list")
            << 0 << "a b" << 0 << true << 0 << 0 << "" << "a b" << "0 1" << 1 << "count 2|curr 1|sel";
        QTest::newRow("insert in the middle")
            << 3 << "d" << 1 << false << 0 << 0 << "" << "a d b c" << "1" << 1 << "count 4|curr 1|sel";
        QTest::newRow("append at the count")
            << 2 << "c" << 2 << false << 0 << 0 << "" << "a b c" << "2" << 2 << "count 3|curr 2|sel";
        QTest::newRow("same file twice is one item")
            << 0 << "a a" << 0 << true << 0 << 0 << "" << "a" << "0" << 0 << "count 1|curr 0|sel";
        QTest::newRow("another spelling of one path is one item")
            << 0 << "a ./a ../pages/a" << 0 << true << 0 << 0 << "" << "a" << "0" << 0 << "count 1|curr 0|sel";
        QTest::newRow("letter case names another file")
            << 1 << "A" << 1 << false << 0 << 0 << "" << "a A" << "1" << 1 << "count 2|curr 1|sel";
        // Each refused row expects 3, an unchanged list and no signal at all, so a failed insert
        // has to leave the state untouched.
        QTest::newRow("empty list of names")
            << 2 << "" << 0 << true << 0 << 3 << "" << "a b" << "1" << 1 << "";
        QTest::newRow("position above the count")
            << 2 << "c" << 3 << false << 0 << 3 << "" << "a b" << "1" << 1 << "";
        QTest::newRow("negative position")
            << 2 << "c" << -1 << false << 0 << 3 << "" << "a b" << "1" << 1 << "";
        QTest::newRow("missing, text and folder only")
            << 1 << "missing notes.txt -" << 0 << true << 0 << 3 << "unsupported file format" << "a" << "0" << 0
            << "";
        // Naming a listed file at its own place, or just behind it, only informs and asks nothing,
        // but still makes that item current and selected.
        QTest::newRow("listed file at its own place")
            << 3 << "b" << 1 << false << 0 << 0 << "file have been loaded" << "a b c" << "1" << 1 << "curr 1|sel";
        QTest::newRow("listed file just behind itself")
            << 3 << "b" << 2 << false << 0 << 0 << "file have been loaded" << "a b c" << "1" << 1 << "curr 1|sel";
        QTest::newRow("one listed file elsewhere, yes moves it")
            << 3 << "a" << 3 << false << int(QMessageBox::Yes) << 0
            << "file have been loaded, do you want to move to specified location?" << "b c a" << "2" << 2
            << "curr 2"; // same index, another file: current changed, selected indexes did not
        QTest::newRow("one listed file elsewhere, no keeps it")
            << 3 << "a" << 3 << false << int(QMessageBox::No) << 0
            << "file have been loaded, do you want to move to specified location?" << "a b c" << "0" << 0
            << "curr 0|sel";
        // Answering No appends only the new d and leaves a where it was, yet both named items end
        // up selected, with current on the last, d at 3.
        QTest::newRow("add one new and one listed, no")
            << 3 << "d a" << 3 << true << int(QMessageBox::No) << 0
            << "some files have been loaded, do you want to move to end?" << "a b c d" << "0 3" << 3
            << "count 4|curr 3|sel";
        QTest::newRow("add one new and one listed, yes")
            << 3 << "d a" << 3 << true << int(QMessageBox::Yes) << 0
            << "some files have been loaded, do you want to move to end?" << "b c d a" << "2 3" << 3
            << "count 4|curr 3|sel";
        // With Yes, d and c move in front in the given order, d c a b; the count does not change,
        // so no count signal is emitted.
        QTest::newRow("insert listed items in front, yes")
            << 4 << "d c" << 0 << false << int(QMessageBox::Yes) << 0
            << "some files have been loaded, do you want to move to specified location?" << "d c a b" << "0 1"
            << 1 << "curr 1|sel";
    }

    void insert()
    {
        QFETCH(int, initial);
        QFETCH(QString, files);
        QFETCH(int, pos);
        QFETCH(bool, moveToEnd);
        QFETCH(int, answer);
        QFETCH(int, result);
        QFETCH(QString, prompt);
        QFETCH(QString, order);
        QFETCH(QString, selected);
        QFETCH(int, current);
        QFETCH(QString, emitted);

        fill(initial);
        // Installed before insertItems so any question is answered with the row's button and the
        // last shown text can be compared; the column is empty when nothing is shown.
        wtest::PromptRecorder prompts;
        prompts.button = QMessageBox::StandardButton(answer);
        prompts.install();

        QStringList list;
        for (const QString& n : files.split(' ', Qt::SkipEmptyParts))
            list << (n == "-" ? m_pages : m_pages + "/" + (n.contains('.') && !n.startsWith('.') ? n : n + ".png"));
        QCOMPARE(m_thumb->insertItems(list, pos, moveToEnd), ZtResult(result));
        QCOMPARE(prompts.lastText(), prompt);
        QCOMPARE(this->order(), order);
        QCOMPARE(this->selection(), selected);
        QCOMPARE(this->current(), current);
        // Joined the same way the emitted column is written, so the whole sequence is compared at
        // once.
        QCOMPARE(m_log.join(QLatin1Char(0x7c)), emitted);
    }

    void remove_data()
    {
        QTest::addColumn<int>("currentAt");        // made current (and the only selection) first
        QTest::addColumn<QString>("indexes");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("emitted");

        // Removing the current item leaves no current item (-1) and also changes the selection,
        // since the removed item was the only one selected.
        QTest::newRow("the current item")
            << 2 << "2" << 0 << "a b d e" << -1 << "count 4|curr -1|sel";
        // Removing index 0 with d current at 3 moves d to 2: current changes, but the selection
        // stays on d, so no "sel".
        QTest::newRow("before the current item")
            << 3 << "0" << 0 << "b c d e" << 2 << "count 4|curr 2";
        QTest::newRow("after the current item")
            << 1 << "3" << 0 << "a b c e" << 1 << "count 4";
        // With e current at 4, indexes 2 2 0 remove c once and a, leaving b d e, and e moves to 2.
        QTest::newRow("repeats name the items of entry")
            << 4 << "2 2 0" << 0 << "b d e" << 2 << "count 3|curr 2";
        // One index past the end refuses the whole call, so even the valid index 0 stays.
        QTest::newRow("one bad index removes nothing")
            << 1 << "0 5" << 3 << "a b c d e" << 1 << "";
        QTest::newRow("negative index")
            << 1 << "-1" << 3 << "a b c d e" << 1 << "";
        QTest::newRow("no index")
            << 1 << "" << 3 << "a b c d e" << 1 << "";
    }

    void remove()
    {
        QFETCH(int, currentAt);
        QFETCH(QString, indexes);
        QFETCH(int, result);
        QFETCH(QString, order);
        QFETCH(int, current);
        QFETCH(QString, emitted);

        fill(5);
        // Makes the item current and the only selection, so each row starts from one known
        // selected item.
        QCOMPARE(m_thumb->setCurrItem(currentAt), ZtResult(0));
        m_log.clear();
        std::vector<int> list;
        for (const QString& n : indexes.split(' ', Qt::SkipEmptyParts))
            list.push_back(n.toInt());
        // KeepFile keeps the shared page files on disk for the tests that follow.
        QCOMPARE(m_thumb->removeItems(list, ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(result));
        QCOMPARE(this->order(), order);
        QCOMPARE(this->current(), current);
        QCOMPARE(m_log.join(QLatin1Char(0x7c)), emitted);
    }

    void removeDeletesFilesOnlyWhenAsked()
    {
        const QString keep = wtest::writePage(m_pages, "keep.png");
        const QString gone = wtest::writePage(m_pages, "gone.png");
        QCOMPARE(m_thumb->addItems({keep, gone}), ZtResult(0));
        QCOMPARE(m_thumb->removeItem(0, ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(0));
        QVERIFY(QFile::exists(keep));
        // After the first removal, gone has moved to index 0; DeleteFile removes it from disk as
        // well.
        QCOMPARE(m_thumb->removeItem(0, ZtImgThumb::ThumbRemoveFlag_DeleteFile), ZtResult(0));
        QVERIFY(!QFile::exists(gone));
    }

    void removeAll()
    {
        // Clearing an already empty list succeeds without emitting anything.
        QCOMPARE(m_thumb->removeAllItems(ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(0));
        QVERIFY(m_log.isEmpty());
        fill(3);
        QCOMPARE(m_thumb->removeAllItems(ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(0));
        QCOMPARE(m_log.join('|'), QString("count 0|curr -1|sel"));
        QCOMPARE(order(), QString());
        // After the last item goes, the widget no longer shows thumbnails.
        QVERIFY(!m_thumb->m_showThumb);
    }

    void move_data()
    {
        // moveItems takes a drop position from 0 to the count; moveItemsTo takes a final index and
        // refuses the count itself, as the last two rows show.
        QTest::addColumn<bool>("toIndex");         // moveItemsTo instead of moveItems
        QTest::addColumn<int>("currentAt");
        QTest::addColumn<QString>("files");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("emitted");

        QTest::newRow("drop one to the end") << false << 0 << "a" << 5 << 0 << "b c d e a" << 4 << "curr 4|sel";
        // With e current at 4, dropping e and a in front of b gives e a b c d, and e lands on 0.
        QTest::newRow("drop two in front of b") << false << 4 << "e a" << 1 << 0 << "e a b c d" << 0 << "curr 0|sel";
        // x is not listed and is skipped, and repeated c counts once; b, current at 1, is pushed
        // to 2.
        QTest::newRow("drop unlisted and repeated names") << false << 1 << "x c c" << 0 << 0 << "c a b d e" << 2
                                                          << "curr 2|sel";
        QTest::newRow("drop past the count") << false << 1 << "a" << 6 << 3 << "a b c d e" << 1 << "";
        QTest::newRow("drop of nothing listed") << false << 1 << "x" << 0 << 3 << "a b c d e" << 1 << "";
        QTest::newRow("move to 0") << true << 2 << "d b" << 0 << 0 << "d b a c e" << 3 << "curr 3|sel";
        // The moved block ends on the last index: a at 3 and c at 4, and a, current, follows to 3.
        QTest::newRow("move to the last index") << true << 0 << "a c" << 4 << 0 << "b d e a c" << 3
                                                << "curr 3|sel";
        QTest::newRow("move to the count is refused") << true << 0 << "a" << 5 << 3 << "a b c d e" << 0 << "";
    }

    void move()
    {
        QFETCH(bool, toIndex);
        QFETCH(int, currentAt);
        QFETCH(QString, files);
        QFETCH(int, pos);
        QFETCH(int, result);
        QFETCH(QString, order);
        QFETCH(int, current);
        QFETCH(QString, emitted);

        fill(5);
        QCOMPARE(m_thumb->setCurrItem(currentAt), ZtResult(0));
        m_log.clear();
        const QStringList list = names(files);
        // Both calls are fed the same names, so a row differs only in how pos is read.
        const ZtResult r = toIndex ? m_thumb->moveItemsTo(list, pos) : m_thumb->moveItems(list, pos);
        QCOMPARE(r, ZtResult(result));
        QCOMPARE(this->order(), order);
        QCOMPARE(this->current(), current);
        QCOMPARE(m_log.join(QLatin1Char(0x7c)), emitted);
    }

    void bookSort_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("currentAt");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("emitted");

        // Book order puts the even indexes first in ascending order, then the odd ones in
        // descending order: five items 0 2 4 3 1 give a c e d b, and b, current at 1, ends at 4.
        QTest::newRow("five, current 1") << 5 << 1 << "a c e d b" << 4 << "curr 4";
        QTest::newRow("five, current 4") << 5 << 4 << "a c e d b" << 2 << "curr 2";
        QTest::newRow("five, current 3 stays") << 5 << 3 << "a c e d b" << 3 << "";
        QTest::newRow("five, current 0 stays") << 5 << 0 << "a c e d b" << 0 << "";
        // Six items go 0 2 4 5 3 1, so f, current at 5, ends at 3.
        QTest::newRow("six") << 6 << 5 << "a c e f d b" << 3 << "curr 3";
    }

    void bookSort()
    {
        QFETCH(int, count);
        QFETCH(int, currentAt);
        QFETCH(QString, order);
        QFETCH(int, current);
        QFETCH(QString, emitted);

        fill(count);
        QCOMPARE(m_thumb->setCurrItem(currentAt), ZtResult(0));
        m_log.clear();
        QCOMPARE(m_thumb->bookSort(), ZtResult(0));
        QCOMPARE(this->order(), order);
        QCOMPARE(this->current(), current);
        // the selection travels with its item
        QCOMPARE(selection(), QString::number(current));
        QCOMPARE(m_log.join(QLatin1Char(0x7c)), emitted);
    }

    void currentAndSelection()
    {
        fill(4);
        // With four items, index 4 is out of range and refused with 3.
        QCOMPARE(m_thumb->setCurrItem(4), ZtResult(3));
        QCOMPARE(m_thumb->setCurrItem(1), ZtResult(0));
        QCOMPARE(m_log.join('|'), QString("curr 1|sel"));
        m_log.clear();
        // selectItem adds to the selection without moving the current item; selecting 3 again
        // changes nothing, so only one "sel" is logged.
        QCOMPARE(m_thumb->selectItem(3, true), ZtResult(0));
        QCOMPARE(m_thumb->selectItem(3, true), ZtResult(0)); // no change, no signal
        QCOMPARE(selection(), QString("1 3"));
        QCOMPARE(m_log.join('|'), QString("sel"));
        m_log.clear();
        // Clearing the current item also clears every selection.
        QCOMPARE(m_thumb->resetCurrItem(), ZtResult(0));
        QCOMPARE(current(), -1);
        QCOMPARE(selection(), QString());
        QCOMPARE(m_log.join('|'), QString("curr -1|sel"));
        QCOMPARE(m_thumb->m_anchorItem, 1); // the anchor stays

        bool selected = false;
        // A null output pointer or an index past the end is refused with 3, like a bad position.
        QCOMPARE(m_thumb->itemIsSelect(0, nullptr), ZtResult(3));
        QCOMPARE(m_thumb->itemIsSelect(9, &selected), ZtResult(3));
        QCOMPARE(m_thumb->getItemCount(nullptr), ZtResult(3));
        QCOMPARE(m_thumb->getCurrItem(nullptr), ZtResult(3));
        QCOMPARE(m_thumb->findIndex(page("b.png")), 1);
        // findIndex compares the stored path as given, so another spelling of the same file is not
        // found, unlike insertItems, which treats it as the same file.
        QCOMPARE(m_thumb->findIndex(m_pages + "/./b.png"), -1); // not normalised
    }

    void busyRefusesAndChangesNothing_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("rubber band") << 0;
        QTest::newRow("arrow held") << 1;
        QTest::newRow("drag over") << 2;
        QTest::newRow("press pending") << 3;
    }

    void busyRefusesAndChangesNothing()
    {
        QFETCH(int, state);
        fill(3);
        // Each case sets one member directly to put the widget mid-interaction, without sending
        // any events.
        switch (state) {
        case 0:
            m_thumb->m_selecting = true;
            break;
        case 1:
            m_thumb->m_pressStatus = ZtImgThumb::MouseStatus_VScrollTop;
            break;
        case 2:
            m_thumb->m_dragEnter = true;
            break;
        default:
            m_thumb->m_operate = 1;
            break;
        }
        // Every call below must refuse with 1 and leave the order, current item and log as the
        // checks after them expect.
        QCOMPARE(m_thumb->setCurrItem(0), ZtResult(1));
        QCOMPARE(m_thumb->resetCurrItem(), ZtResult(1));
        QCOMPARE(m_thumb->selectItem(0, true), ZtResult(1));
        QCOMPARE(m_thumb->removeItem(0, ZtImgThumb::ThumbRemoveFlag_KeepFile), ZtResult(1));
        QCOMPARE(m_thumb->bookSort(), ZtResult(1));
        QCOMPARE(m_thumb->refreshItem(0), ZtResult(1));
        QCOMPARE(m_thumb->refreshAllItems(), ZtResult(1));
        QCOMPARE(m_thumb->zoomIn(), ZtResult(1));
        QCOMPARE(m_thumb->setType(ZtImgThumb::ThumbType_Vertical), ZtResult(1));
        QCOMPARE(order(), QString("a b c"));
        QCOMPARE(current(), 2);
        QVERIFY(m_log.isEmpty());
        // inserting ends the interaction instead of refusing
        QCOMPARE(m_thumb->addItem(page("d.png")), ZtResult(0));
        QVERIFY(!m_thumb->m_selecting && !m_thumb->m_dragEnter && m_thumb->m_operate == 0 &&
                m_thumb->m_pressStatus == ZtImgThumb::MouseStatus_Null);
    }

    void slotMayCallBack()
    {
        // signals come last, so a slot sees the finished state
        fill(2);
        QString seen;
        // The slot reads the widget back during emission; seen holds the new file only if the item
        // is already stored and current when the signal comes.
        connect(m_thumb.get(), &ZtImgThumb::currItemChanged, this, [&](int index) {
            if (index >= 0)
                m_thumb->getItemFileName(index, seen);
        });
        QCOMPARE(m_thumb->addItem(page("c.png")), ZtResult(0));
        QCOMPARE(seen, page("c.png"));
    }

    void destroyingOwnerWithItemsIsSafe()
    {
        // An owner whose slots touch its own members: when the owner is
        // deleted, its children go after its destructor ran.
        struct Owner : QWidget {
            // Held through a pointer so the destructor can null it, and a slot run after that
            // would touch a reset pointer.
            std::unique_ptr<QStringList> seen{new QStringList};
            ZtImgThumb* thumb = new ZtImgThumb(this);
            Owner()
            {
                connect(thumb, &ZtImgThumb::itemCountChanged, this, [this](int n) { seen->append(QString::number(n)); });
                connect(thumb, &ZtImgThumb::currItemChanged, this, [this](int n) { seen->append(QString::number(n)); });
            }
            // Runs before QObject's destructor deletes the child widget, so any signal the widget
            // emits while being destroyed would reach this half-destroyed owner.
            ~Owner() override { seen.reset(); }
        };
        Owner* owner = new Owner;
        QCOMPARE(owner->thumb->addItems({page("a.png"), page("b.png")}), ZtResult(0));
        // addItems of two pages logs one count change and one current change, the same as the
        // first insert row.
        QCOMPARE(owner->seen->size(), 2);
        delete owner; // must not run the slots on the torn-down owner
    }
};

// QTEST_MAIN supplies main and the application object the widgets need.
QTEST_MAIN(TestThumbItems)
#include "test_thumb_items.moc"
