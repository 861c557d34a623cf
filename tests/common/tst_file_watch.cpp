// The watch of the files shown: each change is told once it has settled
// (quiet and whole), however another program makes it, and a file being
// written is not told half-way.
#include "ZtFileWatch.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

QByteArray picture(const char* format, QRgb colour)
{
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// A minimal file of each kind that says where it ends.
QByteArray pdf()
{
    return "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

// A little-endian TIFF of one 1x1 grey page, its directory after the pixel.
QByteArray tiff()
{
    QByteArray data("II*\0", 4);
    const auto u16 = [&data](quint16 v) { data += char(v & 0xFF); data += char(v >> 8); };
    const auto u32 = [&data, &u16](quint32 v) { u16(quint16(v & 0xFFFF)); u16(quint16(v >> 16)); };
    u32(10);           // the directory's place
    data += char(0x80); // the pixel
    data += char(0);    // (the directory starts on a word)
    const struct { quint16 tag, type; quint32 count, value; } entries[] = {
        {256, 4, 1, 1}, {257, 4, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
        {273, 4, 1, 8}, {277, 3, 1, 1}, {278, 4, 1, 1}, {279, 4, 1, 1},
    };
    u16(quint16(sizeof entries / sizeof entries[0]));
    for (const auto& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        u32(e.value);
    }
    u32(0); // no next page
    return data;
}

QByteArray zip()
{
    QByteArray data("PK\x03\x04", 4);
    data += QByteArray(26, '\0') + "content";
    data += QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    return data;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

bool renameOver(const QString& path, const QByteArray& content)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.commit();
}

} // namespace

class TestFileWatch : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    struct Told {
        QString path;
        ZtFileLook look;
    };

    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

private slots:
    void looksWhole_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("whole");
        const QByteArray jpeg = picture("JPEG", qRgb(200, 0, 0));
        const QByteArray png = picture("PNG", qRgb(0, 200, 0));
        const QByteArray gif = picture("GIF", qRgb(0, 0, 200));
        const QByteArray bmp = picture("BMP", qRgb(0, 0, 200));
        QTest::newRow("jpeg") << jpeg << true;
        QTest::newRow("jpeg cut short") << jpeg.left(jpeg.size() - 10) << false;
        QTest::newRow("png") << png << true;
        QTest::newRow("png cut short") << png.left(png.size() - 4) << false;
        if (!gif.isEmpty()) {
            QTest::newRow("gif") << gif << true;
            QTest::newRow("gif cut short") << gif.left(gif.size() - 1) << false;
        }
        QTest::newRow("bmp") << bmp << true;
        QTest::newRow("bmp cut short") << bmp.left(bmp.size() / 2) << false;
        QTest::newRow("tiff") << tiff() << true;
        // Its directory not yet written (the header's place still 0).
        QByteArray tiffUnfinished = tiff();
        tiffUnfinished.replace(4, 4, QByteArray(4, '\0'));
        QTest::newRow("tiff whose directory is still to come") << tiffUnfinished << false;
        QTest::newRow("tiff cut in its directory") << tiff().left(tiff().size() - 4) << false;
        QTest::newRow("pdf") << pdf() << true;
        QTest::newRow("pdf cut before its end") << pdf().left(pdf().size() - 7) << false;
        QTest::newRow("ofd (zip)") << zip() << true;
        QTest::newRow("ofd (zip) cut before its directory's end") << zip().left(zip().size() - 20) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text: the reader tells") << QByteArray("not a picture\n") << true;
    }
    void looksWhole()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, whole);
        QVERIFY(writeFile(path("file"), content));
        QCOMPARE(ZtFileWatch::looksWhole(QFile::encodeName(path("file")).toStdString()), whole);
    }

    void changeTold_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("found"); // the file is there when told
        QTest::newRow("written in place") << "in place" << true;
        QTest::newRow("renamed over") << "renamed over" << true;
        QTest::newRow("renamed over twice: the new file is watched") << "renamed over twice" << true;
        QTest::newRow("deleted") << "deleted" << false;
        QTest::newRow("deleted, then written anew") << "deleted, then written" << true;
    }
    // Another program changes a watched file: the change is told once, with
    // the file as it is then.
    void changeTold()
    {
        QFETCH(QString, how);
        QFETCH(bool, found);
        const QString file = path(QString("x-%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(writeFile(file, picture("PNG", qRgb(255, 0, 0))));
        ZtFileWatch watch;
        watch.quietMs = 50;
        QVector<Told> told;
        connect(&watch, &ZtFileWatch::settled, [&told](const QString& p, const ZtFileLook& l) { told.append({p, l}); });
        watch.watch({file});
        QCOMPARE(watch.watched(), QStringList{file});

        const QByteArray blue = picture("PNG", qRgb(0, 0, 255));
        if (how == "in place") {
            QVERIFY(writeFile(file, blue));
        } else if (how.startsWith("renamed over")) {
            QVERIFY(renameOver(file, blue));
            if (how == "renamed over twice") {
                QVERIFY(QTest::qWaitFor([&told] { return !told.isEmpty(); }, 10000));
                told.clear();
                QVERIFY(renameOver(file, picture("PNG", qRgb(0, 255, 0))));
            }
        } else {
            QVERIFY(QFile::remove(file));
            if (how == "deleted, then written") {
                QVERIFY(QTest::qWaitFor([&told] { return !told.isEmpty(); }, 10000));
                QVERIFY(!told.first().look.found);
                told.clear();
                QVERIFY(writeFile(file, blue));
            }
        }
        QVERIFY(QTest::qWaitFor([&told] { return !told.isEmpty(); }, 10000));
        QCOMPARE(told.first().path, file);
        QCOMPARE(told.first().look.found, found);
        QVERIFY(told.first().look == ZtFileLook::now(QFile::encodeName(file).toStdString()));
        // Once: nothing more is settling.
        QCOMPARE(watch.looksAt(file), 0);
        QCOMPARE(told.size(), 1);
    }

    // A file written in two parts with a pause between is told only once it
    // is whole, as it is then.
    void halfWrittenNotTold()
    {
        const QString file = path("half.png");
        const QByteArray green = picture("PNG", qRgb(0, 255, 0));
        QVERIFY(writeFile(file, picture("PNG", qRgb(255, 0, 0))));
        ZtFileWatch watch;
        watch.quietMs = 50;
        watch.giveUpMs = 600000; // (this machine may be slow: the half is never told)
        QVector<Told> told;
        connect(&watch, &ZtFileWatch::settled, [&told](const QString& p, const ZtFileLook& l) { told.append({p, l}); });
        watch.watch({file});

        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(green.left(green.size() / 2)), qint64(green.size() / 2));
        QVERIFY(f.flush());
        // Looked at, quiet, again and again: still not whole.
        QVERIFY(QTest::qWaitFor([&watch, &file] { return watch.looksAt(file) >= 4; }, 10000));
        QVERIFY(told.isEmpty());
        QCOMPARE(f.write(green.mid(green.size() / 2)), qint64(green.size() - green.size() / 2));
        f.close();
        QVERIFY(QTest::qWaitFor([&told] { return !told.isEmpty(); }, 10000));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().look.key.size, off_t(green.size()));
    }

    // A file that stays unfinished (damaged) is told after a while all the
    // same, so that the views say it no longer opens.
    void unfinishedFileToldInTheEnd()
    {
        const QString file = path("cut.png");
        const QByteArray png = picture("PNG", qRgb(0, 255, 0));
        QVERIFY(writeFile(file, png));
        ZtFileWatch watch;
        watch.quietMs = 50;
        watch.giveUpMs = 300;
        QVector<Told> told;
        connect(&watch, &ZtFileWatch::settled, [&told](const QString& p, const ZtFileLook& l) { told.append({p, l}); });
        watch.watch({file});
        QVERIFY(writeFile(file, png.left(png.size() / 2)));
        QVERIFY(QTest::qWaitFor([&told] { return !told.isEmpty(); }, 10000));
        QCOMPARE(told.first().look.key.size, off_t(png.size() / 2));
    }

    // A file no longer watched is not told of, also when its change was
    // settling as it was let go.
    void fileLetGoNotTold()
    {
        const QString kept = path("kept.png"), dropped = path("dropped.png");
        QVERIFY(writeFile(kept, picture("PNG", qRgb(255, 0, 0))));
        QVERIFY(writeFile(dropped, picture("PNG", qRgb(255, 0, 0))));
        ZtFileWatch watch;
        watch.quietMs = 50;
        QStringList told;
        connect(&watch, &ZtFileWatch::settled, [&told](const QString& p, const ZtFileLook&) { told << p; });
        watch.watch({kept, dropped});
        QVERIFY(writeFile(dropped, picture("PNG", qRgb(0, 0, 255))));
        QVERIFY(QTest::qWaitFor([&watch, &dropped] { return watch.looksAt(dropped) >= 1; }, 10000));
        watch.watch({kept});
        QCOMPARE(watch.watched(), QStringList{kept});
        QVERIFY(writeFile(dropped, picture("PNG", qRgb(0, 255, 0))));
        QVERIFY(writeFile(kept, picture("PNG", qRgb(0, 0, 255))));
        QVERIFY(QTest::qWaitFor([&told] { return !told.isEmpty(); }, 10000));
        QCOMPARE(told, QStringList{kept});
    }
};

QTEST_GUILESS_MAIN(TestFileWatch)
#include "tst_file_watch.moc"
