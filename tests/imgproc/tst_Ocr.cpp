// Text recognition into text and searchable-PDF files.
#include <QtTest>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <thread>

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "LongNames.h"
#include "PageFixtures.h"
#include "SharedFolderLink.h"
#include "ZtImgProc.h"

using namespace fixtures;

namespace {

// The same text is drawn and expected back. It contains no 'x', which replacesAtomically relies
// on.
const char* const kEnglish = "Invoice 4711 was paid in full";
const QString kChinese = QStringLiteral("扫描文件识别测试");

// An English line drawn with OpenCV, black on white, as the given type.
ImagePtr drawEnglishLine(uint32_t type)
{
    // The line is 1500 x 160 pixels, white, with a Hershey duplex scale-2 line of text 3 px thick
    // and its baseline at y 105. It is tagged as 300 dpi, which sets the PDF page size checked in
    // searchablePdf.
    cv::Mat line(160, 1500, CV_8UC3, cv::Scalar::all(255));
    cv::putText(line, kEnglish, cv::Point(40, 105), cv::FONT_HERSHEY_DUPLEX, 2.0, cv::Scalar::all(0), 3, cv::LINE_AA);
    return makeImage(asType(line, type), type, 300);
}

// A word on a small page: quick to recognise.
ImagePtr drawWord()
{
    // This smaller 240 x 60 grey page holds only "4711", for tests that check just that word.
    cv::Mat word(60, 240, CV_8UC3, cv::Scalar::all(255));
    cv::putText(word, "4711", cv::Point(20, 45), cv::FONT_HERSHEY_DUPLEX, 1.4, cv::Scalar::all(0), 2, cv::LINE_AA);
    return makeImage(asType(word, ZT_IMAGE_TYPE_GRAY), ZT_IMAGE_TYPE_GRAY, 300);
}

// The deleter lets unique_ptr release a manager through the library's own destroy call.
struct OcrMgrDeleter {
    void operator()(ZtOCRMgrObj* mgr) const
    {
        ZtImgProc_DestroyOCRMgr(mgr);
    }
};
using OcrMgrPtr = std::unique_ptr<ZtOCRMgrObj, OcrMgrDeleter>;

// initTestCase checks that the result is non-null before any test uses the shared manager.
OcrMgrPtr createMgr()
{
    ZtOCRMgr mgr = nullptr;
    ZtImgProc_CreateOCRMgr(&mgr);
    return OcrMgrPtr(mgr);
}

// An unreadable or missing file gives an empty array, so the content checks that follow fail
// rather than throw.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Chinese text is compared with all whitespace dropped, so spacing the recogniser puts between
// characters does not affect the match.
QString withoutSpaces(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// The invisible text of a searchable PDF: the hex strings of the text
// objects in its Flate-coded content streams, read as UTF-16 code units.
QString pdfText(const QByteArray& pdf)
{
    QString text;
    int from = 0;
    // Each "stream" keyword counts only if a CRLF or LF follows it, which is where stream data
    // begins in a PDF. Otherwise the search goes on from just past the keyword.
    while ((from = pdf.indexOf("stream", from)) >= 0) {
        int start = from + 6;
        if (pdf.mid(start, 2) == "\r\n")
            start += 2;
        else if (pdf.mid(start, 1) == "\n")
            start += 1;
        else {
            from = start;
            continue;
        }
        const int end = pdf.indexOf("endstream", start);
        if (end < 0)
            break;
        // The object's dictionary is taken as the text from the last " obj" before the keyword up
        // to the keyword. Only Flate-coded streams that are not images are inflated.
        const int object = pdf.lastIndexOf(" obj", from);
        const QByteArray dictionary = pdf.mid(object, from - object);
        if (!dictionary.contains("/FlateDecode") || dictionary.contains("/Subtype /Image")) {
            from = end + 9;
            continue;
        }
        // qUncompress wants the zlib data behind a 4-byte size hint.
        QByteArray packed(4, '\0');
        // Big-endian bytes 00 00 10 00 make a size hint of 4096.
        packed[2] = char(0x10);
        packed += pdf.mid(start, end - start);
        const QByteArray content = qUncompress(packed);
        // Only content with a BT text operator is scanned. Each <hex> string becomes big-endian
        // 16-bit units, and an odd final byte is ignored.
        if (content.contains("BT")) {
            const QRegularExpression hexRe(QStringLiteral("<([0-9A-Fa-f]+)>"));
            auto it = hexRe.globalMatch(QString::fromLatin1(content));
            while (it.hasNext()) {
                const QByteArray units = QByteArray::fromHex(it.next().captured(1).toLatin1());
                for (int i = 0; i + 1 < units.size(); i += 2)
                    text += QChar(ushort((uchar(units[i]) << 8) | uchar(units[i + 1])));
            }
        }
        // The search resumes 9 characters (the length of "endstream") past the end marker, so
        // "endstream" is not mistaken for a new stream.
        from = end + 9;
    }
    return text;
}

// Another user of a shared folder, acting at the worst moment: whenever the
// library opens a file of its own by name directly in that folder to write
// it, the attacker has just put a link to a victim file in its place. Only
// the folder itself is open to the attacker, not folders below it.
QByteArray g_sharedFolder;
// g_victim is the file every planted link points at. g_planted counts the links actually put in
// place, and the shared-folder test expects it to stay 0.
QByteArray g_victim;
int g_planted = 0;

// A path matches only when the folder is set and the text before its last slash equals
// g_sharedFolder exactly, so files in subfolders are left alone. A match removes the name and puts
// a symbolic link to g_victim there.
void plantLink(const char* path, bool writing)
{
    if (!writing || g_sharedFolder.isEmpty() || !path)
        return;
    const QByteArray p(path);
    const int slash = p.lastIndexOf('/');
    if (slash < 0 || p.left(slash) != g_sharedFolder)
        return;
    ::unlink(path);
    if (::symlink(g_victim.constData(), path) == 0)
        ++g_planted;
}

} // namespace

// The library's own open() and fopen() calls reach these first. Opening
// anew by name (no O_CREAT) for writing is the moment an attacker can use.
extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    // A mode argument is passed only with O_CREAT or O_TMPFILE, so only then is it read from the
    // variable arguments.
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    // A link is planted only for opens that write to a name without O_CREAT.
    plantLink(path, (flags & O_ACCMODE) != O_RDONLY && !(flags & O_CREAT));
    using Open = int (*)(const char*, int, ...);
    // The real open is looked up once with RTLD_NEXT and kept in a static, so every call is
    // forwarded to the next definition in link order.
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    return real(path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) FILE* fopen(const char* path, const char* how)
{
    // Modes starting with 'w' or 'a' count as writing; "r+" does not.
    plantLink(path, how && (how[0] == 'w' || how[0] == 'a'));
    using Fopen = FILE* (*)(const char*, const char*);
    static const Fopen real = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen"));
    return real(path, how);
}

// m_dir holds outputs shared across tests, and m_mgr is the one manager most tests reuse; both are
// set up in initTestCase.
class tst_Ocr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void englishLine_data();
    void englishLine();
    void chineseLine();
    void searchablePdf();
    void fileKindFromName_data();
    void fileKindFromName();
    void replacesAtomically();
    void noLinkFollowedInSharedFolder_data();
    void noLinkFollowedInSharedFolder();
    void savedLikeEveryPageFile_data();
    void savedLikeEveryPageFile();
    void everyNameTheFileSystemTakes_data();
    void everyNameTheFileSystemTakes();
    void unwritableFolder();
    void managersOnSeveralThreads();
    void refusesBadArguments();
    void missingLanguageData();

private:
    QTemporaryDir m_dir;
    OcrMgrPtr m_mgr;
};

void tst_Ocr::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_mgr = createMgr();
    QVERIFY(m_mgr);
}

void tst_Ocr::englishLine_data()
{
    QTest::addColumn<uint>("type");
    QTest::newRow("colour") << uint(ZT_IMAGE_TYPE_RGB);
    QTest::newRow("grey") << uint(ZT_IMAGE_TYPE_GRAY);
    QTest::newRow("1-bit") << uint(ZT_IMAGE_TYPE_BW);
    QTest::newRow("colour with alpha") << uint(ZT_IMAGE_TYPE_RGBA);
}

void tst_Ocr::englishLine()
{
    QFETCH(uint, type);
    ImagePtr image = drawEnglishLine(type);
    // The type number goes into the file name, so the four rows write four separate files.
    const QString path = m_dir.filePath(QString("english-%1.txt").arg(type));
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO, path.toUtf8().constData()),
             ZT_RESULT_OK);
    const QString text = QString::fromUtf8(readAll(path)).simplified();
    QVERIFY2(text.contains(QLatin1String(kEnglish)), qPrintable(text));
}

void tst_Ocr::chineseLine()
{
    // The font is loaded from a fixed system path. If it is missing, the message names the setup
    // script that installs it.
    const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    QVERIFY2(id >= 0, "the WenQuanYi Micro Hei font is installed by scripts/setup.sh");
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(64);
    QImage line(900, 140, QImage::Format_RGB888);
    line.fill(Qt::white);
    {
        QPainter painter(&line);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(40, 0, 860, 140), Qt::AlignVCenter | Qt::AlignLeft, kChinese);
    }
    // QImage scan lines may be padded, so each row's width * 3 bytes is copied on its own. Black
    // on white looks the same in either channel order.
    cv::Mat pixels(line.height(), line.width(), CV_8UC3);
    for (int y = 0; y < line.height(); ++y)
        memcpy(pixels.ptr(y), line.constScanLine(y), size_t(line.width()) * 3);
    ImagePtr image = makeImage(pixels, ZT_IMAGE_TYPE_RGB, 300);

    // Chinese file names check that the UTF-8 path reaches the file system intact, for the text
    // output and then for the PDF.
    const QString path = m_dir.filePath(QStringLiteral("中文.txt"));
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO, path.toUtf8().constData()),
             ZT_RESULT_OK);
    const QString text = withoutSpaces(QString::fromUtf8(readAll(path)));
    QVERIFY2(text.contains(kChinese), qPrintable(text));

    const QString pdfPath = m_dir.filePath(QStringLiteral("中文.pdf"));
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO, pdfPath.toUtf8().constData()),
             ZT_RESULT_OK);
    const QString layer = withoutSpaces(pdfText(readAll(pdfPath)));
    QVERIFY2(layer.contains(kChinese), qPrintable(layer));
}

void tst_Ocr::searchablePdf()
{
    ImagePtr image = drawEnglishLine(ZT_IMAGE_TYPE_RGB);
    // The upper-case ".PDF" extension must still select PDF output in AUTO mode.
    const QString path = m_dir.filePath("page.PDF");
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO, path.toUtf8().constData()),
             ZT_RESULT_OK);
    const QByteArray pdf = readAll(path);
    QVERIFY(pdf.startsWith("%PDF-"));
    QVERIFY(pdf.trimmed().endsWith("%%EOF"));
    QVERIFY(pdf.contains("/Subtype /Image"));  // the page image
    QVERIFY(pdf.contains("GlyphLessFont"));    // the invisible text layer
    QVERIFY2(pdfText(pdf).simplified().contains(QLatin1String(kEnglish)), qPrintable(pdfText(pdf)));
    // 1500 x 160 pixels at 300 dpi: 360 x 38.4 points.
    QVERIFY(pdf.contains("/MediaBox [0 0 360.00 38.40]"));
}

void tst_Ocr::fileKindFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("fileType");
    QTest::addColumn<uint>("expected");
    QTest::addColumn<QByteArray>("starts");
    QTest::newRow("text by name") << "a.txt" << uint(ZT_IMGPROC_OCR_FILE_AUTO) << uint(ZT_RESULT_OK) << QByteArray("Invoice");
    QTest::newRow("pdf by name") << "b.pdf" << uint(ZT_IMGPROC_OCR_FILE_AUTO) << uint(ZT_RESULT_OK) << QByteArray("%PDF-");
    QTest::newRow("ofd refused") << "c.ofd" << uint(ZT_IMGPROC_OCR_FILE_AUTO) << uint(ZT_RESULT_UNSUPPORTED) << QByteArray();
    QTest::newRow("image name refused") << "d.jpg" << uint(ZT_IMGPROC_OCR_FILE_AUTO) << uint(ZT_RESULT_UNSUPPORTED) << QByteArray();
    QTest::newRow("no extension refused") << "e" << uint(ZT_IMGPROC_OCR_FILE_AUTO) << uint(ZT_RESULT_UNSUPPORTED) << QByteArray();
    QTest::newRow("dot in the folder only") << "f.pdf.dir/g" << uint(ZT_IMGPROC_OCR_FILE_AUTO) << uint(ZT_RESULT_UNSUPPORTED) << QByteArray();
    QTest::newRow("kind given: text") << "h.dat" << uint(ZT_IMGPROC_OCR_FILE_TEXT) << uint(ZT_RESULT_OK) << QByteArray("Invoice");
    QTest::newRow("kind given: pdf") << "i.out" << uint(ZT_IMGPROC_OCR_FILE_PDF) << uint(ZT_RESULT_OK) << QByteArray("%PDF-");
}

void tst_Ocr::fileKindFromName()
{
    QFETCH(QString, name);
    QFETCH(uint, fileType);
    QFETCH(uint, expected);
    QFETCH(QByteArray, starts);
    QTemporaryDir dir;
    // The f.pdf.dir folder exists so that its row fails only because the file g has no extension.
    QVERIFY(QDir(dir.path()).mkpath("f.pdf.dir"));
    ImagePtr image = drawEnglishLine(ZT_IMAGE_TYPE_GRAY);
    const QString path = dir.filePath(name);
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), fileType, path.toUtf8().constData()),
             ZtResult(expected));
    if (expected == ZT_RESULT_OK)
        QVERIFY(readAll(path).startsWith(starts));
    else
        QVERIFY(!QFileInfo::exists(path));
    // Nothing else is left in the folder.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // After a success only the named file is left, with no temporary file. After a refusal the
    // folder holds no files at all.
    QCOMPARE(left, expected == ZT_RESULT_OK && !name.contains('/') ? QStringList{name} : QStringList{});
}

void tst_Ocr::replacesAtomically()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("result.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is far longer than the new text and all 'x'. A leftover 'x' would show the
        // result written over the old bytes in place instead of replacing the file.
        old.write(QByteArray(100000, 'x'));
    }
    ImagePtr image = drawEnglishLine(ZT_IMAGE_TYPE_RGB);
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO, path.toUtf8().constData()),
             ZT_RESULT_OK);
    const QByteArray now = readAll(path);
    QVERIFY(now.contains("4711"));
    QVERIFY(!now.contains('x'));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"result.txt"});
}

void tst_Ocr::noLinkFollowedInSharedFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("text") << "shared.txt";
    QTest::newRow("pdf") << "shared.pdf";
}

// In a folder others can write, a link swapped in for the temporary file
// never lets the output land in another file.
void tst_Ocr::noLinkFollowedInSharedFolder()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.conf");
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    QVERIFY(QDir(dir.path()).mkdir("shared"));
    const QString path = dir.filePath("shared/" + name);
    ImagePtr image = drawEnglishLine(ZT_IMAGE_TYPE_GRAY);
    // The hooks are armed only around the one call and cleared straight after, so the test's own
    // file accesses below are never touched.
    g_sharedFolder = QFile::encodeName(dir.filePath("shared"));
    g_victim = QFile::encodeName(victim);
    g_planted = 0;
    const ZtResult r = ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO,
                                                path.toUtf8().constData());
    g_sharedFolder.clear();
    // The g_victim file is unchanged and no link was planted, so the library never reopened a name
    // in the shared folder for writing without creating it. The result is then a regular file of
    // real content, and it is the only entry left there.
    QCOMPARE(readAll(victim), QByteArray("precious"));
    QCOMPARE(g_planted, 0);
    QCOMPARE(r, ZT_RESULT_OK);
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(readAll(path).size() > 10);
    QCOMPARE(QDir(dir.filePath("shared")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{name});
}

// A result file is saved as every page file is: an existing file keeps its
// mode, a link naming it is written through and still names it, and a link
// another user planted in a shared sticky folder is refused untouched.
void tst_Ocr::savedLikeEveryPageFile_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("target");
    for (const char* ext : {"txt", "pdf"}) {
        QTest::addRow("%s, private file", ext) << ext << "private";
        QTest::addRow("%s, own link", ext) << ext << "own link";
        QTest::addRow("%s, planted link", ext) << ext << "planted link";
    }
}

void tst_Ocr::savedLikeEveryPageFile()
{
    QFETCH(QString, ext);
    QFETCH(QString, target);
    QTemporaryDir dir;
    const QString real = dir.filePath("real/result." + ext);
    QVERIFY(QDir(dir.path()).mkdir("real"));
    {
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // The own-link row uses a mode different from the others, so that keeping the mode is checked
    // through a link as well.
    const mode_t mode = target == "own link" ? 0640 : 0600;
    QVERIFY(::chmod(QFile::encodeName(real).constData(), mode) == 0);
    QString path = real;
    if (target == "own link") {
        path = dir.filePath("result." + ext);
        // The link target is relative and resolves from the link's folder, dir, to the real file.
        QVERIFY(QFile::link("real/result." + ext, path));
    } else if (target == "planted link") {
        QString whyNot;
        // makeLink returns an empty path, with the reason in whyNot, when it cannot set up this
        // case; the row is then skipped.
        path = sharedlink::makeLink(dir.filePath("shared"), 01777, sharedlink::Third, "result." + ext, real,
                                    sharedlink::Other, &whyNot);
        if (path.isEmpty())
            QSKIP(qPrintable(whyNot));
    }
    ImagePtr image = drawWord();
    const ZtResult r = ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO,
                                                path.toUtf8().constData());
    // The real file is read in every case, so a write through any link would show here.
    const QByteArray now = readAll(real);
    if (target == "planted link") {
        QCOMPARE(r, ZT_RESULT_ACCESS_DENIED);
        QCOMPARE(now, QByteArray("old"));
    } else {
        QCOMPARE(r, ZT_RESULT_OK);
        if (ext == "txt")
            QVERIFY2(now.contains("4711"), now.constData());
        else
            QVERIFY(now.startsWith("%PDF-") && now.trimmed().endsWith("%%EOF"));
    }
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), int(mode));
    // A path that was a link must still be a link afterwards, and a plain file must not have
    // become one.
    QVERIFY(QFileInfo(path).isSymLink() == (path != real));
    QCOMPARE(QDir(dir.filePath("real")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"result." + ext});
    // Nothing of the save stays beside the name saved to either.
    QStringList beside = QDir(QFileInfo(path).absolutePath())
                             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    beside.removeOne("real");
    QCOMPARE(beside, QStringList{"result." + ext});
}

// Any name the file system takes holds a result, however long; one past its
// limit is refused before any recognition.
void tst_Ocr::everyNameTheFileSystemTakes_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("chinese");
    // Each Chinese character is 3 UTF-8 bytes, so 78 * 3 + 4 = 238 bytes, and 84 * 3 + 4 = 256 is
    // one byte over the 255 that the test treats as fitting.
    QTest::newRow("238 bytes: 78 Chinese + .pdf") << ".pdf" << 238 << 78;
    QTest::newRow("250 bytes, text") << ".txt" << 250 << 0;
    QTest::newRow("255 bytes, pdf") << ".pdf" << 255 << 0;
    QTest::newRow("255 bytes: 83 Chinese, text") << ".txt" << 255 << 83;
    QTest::newRow("256 bytes refused: 84 Chinese + .pdf") << ".pdf" << 256 << 84;
}

void tst_Ocr::everyNameTheFileSystemTakes()
{
    QFETCH(QString, ext);
    QFETCH(int, bytes);
    QFETCH(int, chinese);
    QTemporaryDir dir;
    const QString name = kvtest::nameOfBytes(bytes, chinese, ext);
    QCOMPARE(name.toUtf8().size(), bytes);
    const QString path = dir.filePath(name);
    const bool fits = bytes <= 255;
    if (fits) {
        // A file with mode 0640 already sits at the long name, so a success must replace it and
        // keep that mode.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    }
    ImagePtr image = drawWord();
    const ZtResult r =
        ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO, path.toUtf8().constData());
    const QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // An over-long name gives INVALID_ARG and leaves the folder empty.
    if (!fits) {
        QCOMPARE(r, ZT_RESULT_INVALID_ARG);
        QCOMPARE(left, QStringList());
        return;
    }
    QCOMPARE(r, ZT_RESULT_OK);
    QCOMPARE(left, QStringList{name});
    const QByteArray now = readAll(path);
    if (ext == ".txt")
        QVERIFY2(now.contains("4711"), now.constData());
    else
        QVERIFY(now.startsWith("%PDF-") && now.trimmed().endsWith("%%EOF"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
}

void tst_Ocr::unwritableFolder()
{
    QTemporaryDir dir;
    ImagePtr image = drawEnglishLine(ZT_IMAGE_TYPE_GRAY);
    const QString missing = dir.filePath("no/such/folder/x.txt");
    // The missing parent folders give an IO error and are not created.
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO, missing.toUtf8().constData()),
             ZT_RESULT_IO);
    // A folder in place of the target: the rename fails and the temporary file goes.
    QVERIFY(QDir(dir.path()).mkdir("taken.txt"));
    const QString taken = dir.filePath("taken.txt");
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), ZT_IMGPROC_OCR_FILE_AUTO, taken.toUtf8().constData()),
             ZT_RESULT_IO);
    // The folder taken.txt is not a file, so an empty list means no temporary file was left
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void tst_Ocr::managersOnSeveralThreads()
{
    // Each call of the application makes its own manager, possibly on the
    // export worker's thread while the GUI thread saves too.
    constexpr int kThreads = 2;
    // Results start as FAIL, so a thread that never stores one fails the check.
    ZtResult results[kThreads] = {ZT_RESULT_FAIL, ZT_RESULT_FAIL};
    QString paths[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        paths[i] = m_dir.filePath(QString("thread-%1.%2").arg(i).arg(i == 0 ? "txt" : "pdf"));
        // Each thread writes only its own slot of results and paths, and join completes before
        // they are read.
        threads.emplace_back([&, i] {
            ImagePtr image = drawEnglishLine(i == 0 ? ZT_IMAGE_TYPE_RGB : ZT_IMAGE_TYPE_BW);
            ZtOCRMgr mgr = nullptr;
            results[i] = ZtImgProc_CreateOCRMgr(&mgr);
            if (results[i] == ZT_RESULT_OK)
                results[i] = ZtImgProc_ImageOCRToFile(mgr, image.get(), ZT_IMGPROC_OCR_FILE_AUTO,
                                                      paths[i].toUtf8().constData());
            // Destroy runs even if creation failed; refusesBadArguments shows it accepts null.
            ZtImgProc_DestroyOCRMgr(mgr);
        });
    }
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(results[0], ZT_RESULT_OK);
    QCOMPARE(results[1], ZT_RESULT_OK);
    QVERIFY(QString::fromUtf8(readAll(paths[0])).simplified().contains(QLatin1String(kEnglish)));
    QVERIFY(pdfText(readAll(paths[1])).simplified().contains(QLatin1String(kEnglish)));
}

void tst_Ocr::refusesBadArguments()
{
    ImagePtr image = drawEnglishLine(ZT_IMAGE_TYPE_GRAY);
    const QByteArray path = m_dir.filePath("bad.txt").toUtf8();
    QCOMPARE(ZtImgProc_CreateOCRMgr(nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtImgProc_ImageOCRToFile(nullptr, image.get(), 0, path.constData()), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), nullptr, 0, path.constData()), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), 0, nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), 0, ""), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtImgProc_ImageOCRToFile(m_mgr.get(), image.get(), 9, path.constData()), ZT_RESULT_INVALID_ARG);
    // None of the refused calls may create the output file.
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(path)));
    QCOMPARE(ZtImgProc_DestroyOCRMgr(nullptr), ZT_RESULT_OK);
}

void tst_Ocr::missingLanguageData()
{
    QTemporaryDir empty;
    const QByteArray saved = qgetenv("TESSDATA_PREFIX");
    const bool wasSet = qEnvironmentVariableIsSet("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", empty.path().toUtf8());
    ZtOCRMgr mgr = reinterpret_cast<ZtOCRMgr>(this);
    const ZtResult r = ZtImgProc_CreateOCRMgr(&mgr);
    // The variable is restored before QCOMPARE, which returns on failure, so later tests see the
    // original setting.
    if (wasSet)
        qputenv("TESSDATA_PREFIX", saved);
    else
        qunsetenv("TESSDATA_PREFIX");
    QCOMPARE(r, ZT_RESULT_NOT_FOUND);
    QVERIFY(!mgr);
}

// QTEST_MAIN is used here, unlike the other tests, because QFontDatabase and QPainter need a GUI
// application object.
QTEST_MAIN(tst_Ocr)
#include "tst_Ocr.moc"
