// The export with text recognition, one file per page, written on several
// writer threads: names, order and text of the written pages, the same text
// as the page saved alone, the writers (each made and kept on its own thread,
// several at once, no more than the machine's limit), and a stop that leaves
// only whole files of the export's first pages.
#include "Dialog_ExportImageFile.h"
#include "MainWindow.h"
#include "PagesTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

#include <poppler-document.h>
#include <poppler-page.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using ptest::Sandbox;

namespace {

// A line of text at 300 dpi that recognition reads back: "Invoice <number>".
ZtImage textPage(int number)
{
    QImage line(1500, 200, QImage::Format_RGB888);
    line.fill(Qt::white);
    {
        QPainter painter(&line);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(90);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(40, 0, 1440, 200), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Invoice %1").arg(number));
    }
    ZtImageInfo info = {uint32_t(line.width()), uint32_t(line.height()), ZT_IMAGE_TYPE_RGB,
                        uint32_t(line.bytesPerLine()), ZT_IMAGE_ORIGIN_TOP};
    ZtImage image = nullptr;
    ZtBase_CreateImageFromData(line.constBits(), &info, nullptr, ZT_IMAGE_TYPE_KEEP, ZT_IMAGE_ORIGIN_TOP, &image);
    if (image)
        ZtBase_SetImageDpi(image, 300, 300);
    return image;
}

// Writes the text pages `numbers` into `path`.
bool writeTextPages(const QString& path, const QList<int>& numbers)
{
    return kvtest::writePagesMadeBy(path, numbers.size(), [&](int i) { return textPage(numbers[i]); });
}

// The text of a result file: a text file as it is, a PDF's text layer as a
// PDF reader extracts it.
QString textOf(const QString& path)
{
    if (path.endsWith(QLatin1String(".txt"))) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!pdf || pdf->pages() != 1)
        return QString();
    std::unique_ptr<poppler::page> page(pdf->create_page(0));
    const poppler::byte_array utf8 = page ? page->text().to_utf8() : poppler::byte_array();
    return QString::fromUtf8(utf8.data(), int(utf8.size()));
}

// Every file in a folder, hidden ones too (a temporary file left behind shows).
QStringList everyFile(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestExportOcr : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Sandbox> m_box;

    // Runs an export with OCR to its end; its final message. `progress`
    // gets every value the dialog's bar showed, in order.
    QString runExport(const QStringList& files, const QString& ext,
                      const Dialog_ExportImageFile::PageWriterFactory& newWriter, QList<int>* progress = nullptr)
    {
        m_box->requests.clear();
        Dialog_ExportImageFile d(m_box->out() + "/", "scan", ext, false, 80, 1, 1, 80, true, files, newWriter);
        // The worker's steps reach the bar queued on this thread, and none
        // can have arrived before the event loop turns: emptied below its
        // range, the bar reports every step from the first (0 included).
        auto* bar = d.findChild<QProgressBar*>();
        if (!bar)
            return "no progress bar";
        bar->reset();
        QSignalSpy shown(bar, &QProgressBar::valueChanged);
        if (!QTest::qWaitFor([this] { return !m_box->requests.isEmpty(); }, 120000))
            return "no message";
        if (progress)
            for (const QList<QVariant>& args : shown)
                progress->append(args.value(0).toInt());
        return m_box->requests.first().text;
    }

private slots:
    void init() { m_box.reset(new Sandbox); }
    void cleanup()
    {
        Dialog_ExportImageFile::setFileStartHook({});
        m_box.reset();
    }

    void recognisedPages_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::newRow("searchable PDF") << ".pdf";
        QTest::newRow("text") << ".txt";
    }
    // Four pages in three files (the middle one holds two): each written
    // under its number with its own text, the PDFs with the text layer the
    // page saved alone gets.
    void recognisedPages()
    {
        QFETCH(QString, ext);
        const QStringList files = {m_box->in() + "/a.png", m_box->in() + "/b.tif", m_box->in() + "/c.png"};
        QVERIFY(writeTextPages(files[0], {1001}));
        QVERIFY(writeTextPages(files[1], {1002, 1003}));
        QVERIFY(writeTextPages(files[2], {1004}));

        QList<int> progress;
        QCOMPARE(runExport(files, ext, &MainWindow::pageWriter, &progress),
                 QString("export succeed\npages written: 4, files written: 4"));
        QStringList names;
        for (int k = 1; k <= 4; ++k)
            names.append(QString("scan%1%2").arg(k, 3, 10, QChar('0')).arg(ext));
        QCOMPARE(everyFile(m_box->out()), names);

        const QList<QPair<int, int>> sources = {{0, 0}, {1, 0}, {1, 1}, {2, 0}};
        for (int k = 0; k < 4; ++k) {
            const QString text = textOf(m_box->out() + "/" + names[k]);
            QVERIFY2(text.simplified().contains(QString("Invoice %1").arg(1001 + k)), qPrintable(text));
            if (ext != ".pdf")
                continue;
            // The one-page path (Save with OCR, a manager of its own) gives
            // the same text layer.
            ZtImage page = Dialog_ExportImageFile::loadPage(
                QFile::encodeName(files[sources[k].first]).toStdString(), sources[k].second);
            QVERIFY(page);
            const QString alone = m_box->home() + "/alone" + ext;
            const ZtImgFmtSaveInfo info = Dialog_ExportImageFile::makeSaveInfo(page, 80, 1, 1, 80);
            QCOMPARE(MainWindow::saveImage(page, &info, true, QFile::encodeName(alone).constData()), 0);
            ZtBase_DestroyImage(page);
            QCOMPARE(text, textOf(alone));
        }

        // The bar starts at the first file, moves forward only and never
        // past the last file.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first(), 0);
        for (int i = 0; i < progress.size(); ++i) {
            QVERIFY(progress[i] >= 0 && progress[i] < files.size());
            QVERIFY(i == 0 || progress[i] > progress[i - 1]);
        }
    }

    // Twelve pages of distinct widths through writers that only write the
    // image: each file holds its own page; every writer is made on the
    // thread that uses it and kept for the pages after; several write at
    // once, and no more writers are made than the machine's limit.
    void writersPerThread()
    {
        QStringList files;
        for (int i = 0; i < 12; ++i) {
            files.append(m_box->in() + QString("/p%1.png").arg(i));
            QVERIFY(kvtest::writePages(files.last(), {kvtest::PageShape{uint32_t(40 + i), 30}}));
        }
        const int limit = Dialog_ExportImageFile::ocrWriterCount();
        const int together = std::min(2, limit);

        std::mutex lock;
        std::condition_variable changed;
        std::map<int, std::set<std::thread::id>> threadsOf; // writer -> threads that called it
        std::map<int, std::thread::id> madeOn;
        std::map<int, int> pagesOf;
        int made = 0, inside = 0, mostInside = 0;
        bool gaveUp = false;
        const auto newWriter = [&]() -> Dialog_ExportImageFile::PageWriter {
            std::lock_guard<std::mutex> guard(lock);
            const int id = made++;
            madeOn[id] = std::this_thread::get_id();
            return [&, id](ZtImage image, const ZtImgFmtSaveInfo* info, bool ocr, const char* name) {
                {
                    std::unique_lock<std::mutex> guard(lock);
                    threadsOf[id].insert(std::this_thread::get_id());
                    ++pagesOf[id];
                    mostInside = std::max(mostInside, ++inside);
                    changed.notify_all();
                    // Hold the first page until a second writer is at work
                    // too (or give up after a while; the check below fails).
                    if (!changed.wait_for(guard, std::chrono::seconds(20),
                                          [&] { return mostInside >= together || gaveUp; }))
                        gaveUp = true;
                }
                const int result = ocr ? ZtImgFmt_SaveImage(image, 0, info, name) : -1;
                std::lock_guard<std::mutex> guard(lock);
                --inside;
                return result;
            };
        };
        QCOMPARE(runExport(files, ".png", newWriter), QString("export succeed\npages written: 12, files written: 12"));

        const QStringList written = everyFile(m_box->out());
        QCOMPARE(written.size(), 12);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(written[i], QString("scan%1.png").arg(i + 1, 3, 10, QChar('0')));
            ZtImage page = Dialog_ExportImageFile::loadPage(QFile::encodeName(m_box->out() + "/" + written[i]).toStdString(), 0);
            QVERIFY(page);
            ZtImageInfo info = {};
            ZtBase_GetImageInfo(page, &info);
            ZtBase_DestroyImage(page);
            QCOMPARE(int(info.width), 40 + i);
        }
        QVERIFY(made >= 1 && made <= limit);
        QCOMPARE(mostInside >= together, true);
        int pages = 0;
        std::set<std::thread::id> threads;
        for (const auto& [id, used] : threadsOf) {
            QCOMPARE(int(used.size()), 1);
            QVERIFY(*used.begin() == madeOn[id]);
            threads.insert(*used.begin());
            pages += pagesOf[id];
        }
        QCOMPARE(int(threads.size()), int(threadsOf.size()));
        QCOMPARE(pages, 12);
    }

    void writerCount_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<int>("expected");
        const qint64 writer = Dialog_ExportImageFile::kOcrWriterBytes;
        const qint64 budget = Dialog_ExportImageFile::kOcrMemoryBudget;
        QTest::newRow("two cores, memory to spare") << 2 << 64 * writer << 2;
        QTest::newRow("many cores: the memory budget decides") << 64 << 64 * writer << int(budget / writer);
        QTest::newRow("half of what is free") << 8 << 6 * writer << 3;
        QTest::newRow("hardly any memory: still one") << 8 << writer / 4 << 1;
        QTest::newRow("one core") << 1 << 64 * writer << 1;
    }
    void writerCount()
    {
        QFETCH(int, cores);
        QFETCH(qint64, available);
        QFETCH(int, expected);
        QCOMPARE(Dialog_ExportImageFile::ocrWriterCount(cores, available), expected);
        QVERIFY(expected * Dialog_ExportImageFile::kOcrWriterBytes <= Dialog_ExportImageFile::kOcrMemoryBudget
                || expected == 1);
    }

    void stopLeavesWholeFiles_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("at the second file") << 1;
        QTest::newRow("at the last file") << 3;
    }
    // Stop pressed as a file starts: the pages before it, being recognised
    // then, are written whole; nothing else is, not even a temporary file.
    void stopLeavesWholeFiles()
    {
        QFETCH(int, stopAt);
        QStringList files;
        for (int i = 0; i < 4; ++i) {
            files.append(m_box->in() + QString("/p%1.png").arg(i));
            QVERIFY(writeTextPages(files.last(), {2001 + i}));
        }
        Dialog_ExportImageFile::setFileStartHook([stopAt](Dialog_ExportImageFile* d, int i) {
            if (i == stopAt)
                d->requestStop();
        });
        QCOMPARE(runExport(files, ".pdf", &MainWindow::pageWriter),
                 QString("export stopped\npages written: %1, files written: %1").arg(stopAt));
        QStringList expected;
        for (int k = 1; k <= stopAt; ++k)
            expected.append(QString("scan%1.pdf").arg(k, 3, 10, QChar('0')));
        QCOMPARE(everyFile(m_box->out()), expected);
        for (int k = 0; k < stopAt; ++k)
            QVERIFY(textOf(m_box->out() + "/" + expected[k]).simplified().contains(QString("Invoice %1").arg(2001 + k)));
    }
};

QTEST_MAIN(TestExportOcr)
#include "tst_export_ocr.moc"
