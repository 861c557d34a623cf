// TIFF pages in every layout other programs write: whole ones load, and a
// strip or tile whose data is cut short or lies past the end of the file
// makes its page damaged, in every load, whichever way libtiff decodes it.
#include <QtTest>

#include <functional>

#include "ImgFmtTestSupport.h"
#include "TiffBytes.h"
#include "TiffLayouts.h"

Q_DECLARE_METATYPE(kvtest::TiffLayout)
Q_DECLARE_METATYPE(kvtest::TiffBlockDamage)

class TestImgFmtTiff : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Two pages of `layout`.
    QByteArray twoPages(const kvtest::TiffLayout& layout)
    {
        return kvtest::makeTiffLayout(layout, path("made.tif"), 2);
    }

    // Loads through `load`, which fills the image it is given: the result,
    // and an image exactly when it is ZT_RESULT_OK.
    static ZtResult loaded(const std::function<ZtResult(ZtImage*)>& load, ImagePtr* image)
    {
        ZtImage img = nullptr;
        const ZtResult r = load(&img);
        image->reset(img);
        if ((r == ZT_RESULT_OK) != (img != nullptr))
            return ZT_RESULT_FAIL;
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        usePrivateHome(m_dir);
    }

    // Every layout, whole, loads in full, reduced and through a reader, as
    // the page it is, with its resolution.
    void wholeLayoutsLoad_data()
    {
        QTest::addColumn<kvtest::TiffLayout>("layout");
        for (const kvtest::TiffLayout& layout : kvtest::tiffLayouts())
            QTest::newRow(layout.name) << layout;
    }
    void wholeLayoutsLoad()
    {
        QFETCH(kvtest::TiffLayout, layout);
        const QByteArray bytes = twoPages(layout);
        QVERIFY(!bytes.isEmpty());
        const QByteArray file = path("whole.tif").toUtf8();
        QVERIFY(writeAll(path("whole.tif"), bytes));

        ImagePtr img;
        QCOMPARE(loaded([&](ZtImage* i) { return ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, i); }, &img),
                 ZT_RESULT_OK);
        const ZtImageInfo info = infoOf(img.get());
        QCOMPARE(info.width, kvtest::kLayoutWidth);
        QCOMPARE(info.height, kvtest::kLayoutHeight);
        QCOMPARE(info.type, layout.loadsAs);
        uint32_t xDpi = 0, yDpi = 0;
        ZtBase_GetImageDpi(img.get(), &xDpi, &yDpi);
        QCOMPARE(xDpi, 200u);
        QCOMPARE(loaded([&](ZtImage* i) {
            return ZtImgFmt_LoadImageReduced(file.constData(), 0, 16, nullptr, ZT_IMAGE_TYPE_RGB, 1, i);
        }, &img), ZT_RESULT_OK);

        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        for (uint32_t page : {1u, 0u})
            QCOMPARE(loaded([&](ZtImage* i) { return ZtImgFmt_LoadImageFromReader(reader, page, nullptr, 0, 1, i); },
                            &img), ZT_RESULT_OK);
        ZtImgFmt_CloseImageReader(reader);
    }

    // A strip or tile of the first page cut short at the end of the file,
    // or pointing past it, makes that page damaged in full and reduced loads and
    // through both readers, in every layout; the second page still loads,
    // and so does the first again after it (the reader is not left broken).
    void damagedBlockMakesThePageDamaged_data()
    {
        QTest::addColumn<kvtest::TiffLayout>("layout");
        QTest::addColumn<kvtest::TiffBlockDamage>("damage");
        for (const kvtest::TiffLayout& layout : kvtest::tiffLayouts()) {
            QTest::addRow("%s, cut short", layout.name) << layout << kvtest::TiffBlockDamage::CutShort;
            QTest::addRow("%s, past the end", layout.name) << layout << kvtest::TiffBlockDamage::PastEnd;
        }
    }
    void damagedBlockMakesThePageDamaged()
    {
        QFETCH(kvtest::TiffLayout, layout);
        QFETCH(kvtest::TiffBlockDamage, damage);
        QByteArray bytes = twoPages(layout);
        QVERIFY(!bytes.isEmpty());
        // Not the first block: libtiff's general decoding gives up on a page
        // whose first block it cannot read even when asked to go on.
        QVERIFY(kvtest::damageBlock(bytes, 0, 1, damage));
        const QString name = path("damaged.tif");
        QVERIFY(writeAll(name, bytes));
        const QByteArray file = name.toUtf8();

        ImagePtr img;
        QCOMPARE(loaded([&](ZtImage* i) { return ZtImgFmt_LoadImage(file.constData(), 0, nullptr, 0, 1, i); }, &img),
                 ZT_RESULT_CORRUPT);
        QCOMPARE(loaded([&](ZtImage* i) {
            return ZtImgFmt_LoadImageReduced(file.constData(), 0, 16, nullptr, ZT_IMAGE_TYPE_RGB, 1, i);
        }, &img), ZT_RESULT_CORRUPT);

        const ZtResult expected[] = {ZT_RESULT_CORRUPT, ZT_RESULT_OK, ZT_RESULT_CORRUPT};
        ZtImgFmtReader reader = nullptr;
        QCOMPARE(ZtImgFmt_OpenImageReader(file.constData(), 0, &reader), ZT_RESULT_OK);
        uint32_t count = 0;
        QCOMPARE(ZtImgFmt_GetImagePageCount(reader, &count), ZT_RESULT_OK);
        QCOMPARE(count, 2u);
        for (uint32_t i = 0; i < 3; ++i)
            QCOMPARE(loaded([&](ZtImage* out) {
                return ZtImgFmt_LoadImageFromReader(reader, i % 2, nullptr, 0, 1, out);
            }, &img), expected[i]);
        ZtImgFmt_CloseImageReader(reader);

        ZtTiffReader tiff = nullptr;
        QCOMPARE(ZtImgFmt_OpenTiffReader(file.constData(), &tiff), ZT_RESULT_OK);
        for (uint32_t i = 0; i < 3; ++i)
            QCOMPARE(loaded([&](ZtImage* out) {
                return ZtImgFmt_LoadImageFromTiffReader(tiff, i % 2, nullptr, 0, 1, out);
            }, &img), expected[i]);
        ZtImgFmt_CloseTiffReader(tiff);
    }
};

QTEST_GUILESS_MAIN(TestImgFmtTiff)
#include "tst_imgfmt_tiff.moc"
