// A program that loads libjpeg ahead of the image-format library: libjpeg's
// own jpeg_std_error is bound for every caller, so the library's, which
// sends poppler's JPEG messages to the log, is never called. JPEG files and
// PDF pages still read, and the first PDF document says in the log that the
// decoder's messages stay on the terminal, instead of nothing happening.
#include <QtTest>

#include <dlfcn.h>
#include <jpeglib.h>

#include "ImgFmtTestSupport.h"
#include "TerminalCapture.h"

class TestImgFmtLibjpegFirst : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        usePrivateHome(m_dir);
    }

    void pdfSaysTheMessagesStayOnTheTerminal()
    {
        // This program is linked with libjpeg first: its definition is the
        // one bound.
        Dl_info bound{};
        QVERIFY(dladdr(dlvsym(RTLD_DEFAULT, "jpeg_std_error", ZT_LIBJPEG_VERSION), &bound));
        QVERIFY2(QByteArray(bound.dli_fname).contains(ZT_LIBJPEG_SONAME), bound.dli_fname);
        jpeg_error_mgr err{};
        QVERIFY(jpeg_std_error(&err) == &err && err.error_exit);

        ZtImage page = nullptr;
        QCOMPARE(ZtBase_CreateImage(64, 64, ZT_IMAGE_TYPE_RGB, ZT_IMAGE_ORIGIN_TOP, &page), ZT_RESULT_OK);
        ImagePtr holder(page);
        const QByteArray jpeg = path("page.jpg").toUtf8();
        QCOMPARE(ZtImgFmt_SaveImage(page, 0, nullptr, jpeg.constData()), ZT_RESULT_OK);
        ZtImage got = nullptr;
        QCOMPARE(ZtImgFmt_LoadImage(jpeg.constData(), 0, nullptr, 0, 1, &got), ZT_RESULT_OK);
        ImagePtr gotHolder(got);

        const QByteArray pdf = path("page.pdf").toUtf8();
        QVERIFY(writeAll(path("page.pdf"), kvtest::jpegPdf(readAll(path("page.jpg")), 64)));
        const int before = kvtest::logText().size();
        for (int i = 0; i < 2; ++i) {
            ZtImage rendered = nullptr;
            QCOMPARE(ZtImgFmt_LoadImage(pdf.constData(), 0, nullptr, 0, 1, &rendered), ZT_RESULT_OK);
            ZtBase_DestroyImage(rendered);
        }
        const QString log = kvtest::logText().mid(before);
        QCOMPARE(log.count("libjpeg comes before the image-format library in this program's lookup order"), 1);
    }
};

QTEST_GUILESS_MAIN(TestImgFmtLibjpegFirst)
#include "tst_imgfmt_libjpeg_first.moc"
