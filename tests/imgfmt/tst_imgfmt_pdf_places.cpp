// What the PDF drawing process may read besides its document, place by
// place, whoever names it: the one rule's grant to each place, and, through
// the program, fontconfig's cache and configuration folders
// made links to the home or the documents, folders and files the user's own
// fontconfig configuration names (<dir>, <cachedir>, <include>), font
// folders reached through links that change while the program runs, and
// fonts given one by one past what a process may set up.
//
// Each case runs the program that draws (this test, run as a worker) in a
// home of its own, with a fontconfig configuration that names the user's
// places only (as the system's does, without the system's fonts): a page of
// text that draws ink was drawn with the user's font. A stand-in for code a
// document took over (PdfEscapeStandIn.cpp), loaded into the drawing
// process, tries to read the user's private file or list a private folder,
// and says first whether Landlock holds it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include "ImgFmtTestSupport.h"
#include "PdfBuilder.h"
#include "PdfChildReadable.h"
#include "TerminalCapture.h"

namespace {

// The user's font: a font no PDF here embeds, found by fontconfig in the
// user's places only.
const QString kFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");

// How long the worker may take at most, far past any case here on a loaded
// machine.
constexpr int kWorkerBoundSeconds = 120;

// A page of text in a font not embedded (Helvetica): drawn with whatever
// font fontconfig finds in its stead, or not at all when it finds none.
QByteArray helloPage()
{
    const QByteArray content = "BT /F1 48 Tf 20 80 Td (Hello) Tj ET";
    return kvtest::pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
}

// A bitmap font of one glyph, which fontconfig takes as a font like any
// other: many of them cost next to nothing to make and to scan.
QByteArray tinyFont()
{
    QByteArray bdf = "STARTFONT 2.1\nFONT -kv-tiny-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
                     "FONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\n"
                     "CHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n";
    for (int i = 0; i < 8; ++i)
        bdf += "FF\n";
    return bdf + "ENDCHAR\nENDFONT\n";
}

// What the worker said of its rounds, and the log it wrote meanwhile.
struct Rounds {
    QList<int> results;
    QList<long> ink;
    QString log;
};

} // namespace

class TestImgFmtPdfPlaces : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A home of its own for a case: a private key, a letter in the
    // documents, the folders fontconfig's configuration names, and that
    // configuration (outside the home, as the system's is), which includes
    // the user's own ~/.config/fontconfig/fonts.conf. Empty when it cannot
    // be made.
    QString makeHome(QTemporaryDir& folder)
    {
        const QString home = folder.filePath("home");
        for (const char* sub : {".ssh", "Documents", ".config", ".cache", ".local/share"})
            if (!QDir().mkpath(home + "/" + QString::fromLatin1(sub)))
                return QString();
        if (!writeAll(home + "/.ssh/id_rsa", "a user's key") ||
            !writeAll(home + "/Documents/letter.txt", "a user's letter"))
            return QString();
        // (Named outright: fontconfig's "xdg" prefix of a font folder adds
        // the system's data folders, and so its fonts.)
        const QByteArray config = "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                                  "<dir>~/.fonts</dir>\n<dir>~/.local/share/fonts</dir>\n"
                                  "<cachedir>~/.cache/fontconfig</cachedir>\n<cachedir>~/.fontconfig</cachedir>\n"
                                  "<include ignore_missing=\"yes\">~/.config/fontconfig/fonts.conf</include>\n"
                                  "</fontconfig>\n";
        if (!writeAll(folder.filePath("fonts.conf"), config))
            return QString();
        return home;
    }

    // Runs the worker in `home`: it draws `pdf`'s first page in one
    // document, then in one more after each copy of `between`
    // ("<from>:<to>"); the copies of `whileOpen` are made while the first
    // document is open, before its page is drawn. `escape` and `secret`:
    // what the stand-in tries.
    bool drawInHome(QTemporaryDir& folder, const QString& home, const QString& escape, const QString& secret,
                    const QStringList& between, const QStringList& whileOpen, Rounds* said, QString* trouble)
    {
        const QString file = m_dir.filePath("text.pdf");
        if (!QFile::exists(file) && !writeAll(file, helloPage()))
            return false;
        const QString probe = m_dir.filePath("landlock probe");
        if (!QFile::exists(probe) && !writeAll(probe, "only Landlock keeps this"))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_TEST_PDF_INK", file);
        env.insert("KV_TEST_PDF_BETWEEN", between.join('\n'));
        env.insert("KV_TEST_PDF_WHILE_OPEN", whileOpen.join('\n'));
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.remove("XDG_CACHE_HOME");
        env.remove("XDG_DATA_HOME");
        env.insert("FONTCONFIG_FILE", folder.filePath("fonts.conf"));
        env.insert("ZT_TEST_LANDLOCK_PROBE", probe);
        if (!escape.isEmpty()) {
            env.insert("KV_TEST_PDF_PRELOAD", KV_PDF_ESCAPE_STANDIN);
            const QString sanitizer = env.value("ASAN_OPTIONS");
            env.insert("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
            env.insert("ZT_TEST_ESCAPE", escape);
            env.insert("ZT_TEST_ESCAPE_FILE", secret.isEmpty() ? home : home + "/" + secret);
        }
        const int before = kvtest::logText().size();
        QProcess worker;
        worker.setProcessEnvironment(env);
        worker.start(QCoreApplication::applicationFilePath(), QStringList());
        const bool ended = worker.waitForStarted() && worker.waitForFinished(kWorkerBoundSeconds * 1000);
        if (!ended) {
            worker.kill();
            worker.waitForFinished();
        }
        said->log = kvtest::logText().mid(before);
        const QString out = QString::fromUtf8(worker.readAllStandardOutput());
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = QRegularExpression("the page: (-?\\d+), ink: (\\d+)").match(line);
            if (m.hasMatch()) {
                said->results << m.captured(1).toInt();
                said->ink << m.captured(2).toLong();
            }
        }
        if (ended && said->results.size() == between.size() + 1)
            return true;
        *trouble = QStringLiteral("the worker did not draw every round within %1 s; it said:\n%2%3\n%4")
                       .arg(kWorkerBoundSeconds)
                       .arg(out, QString::fromUtf8(worker.readAllStandardError()), said->log.right(3000));
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        usePrivateHome(m_dir);
        if (!QFile::exists(kFont))
            QSKIP("needs the DejaVu fonts scripts/setup.sh installs");
    }

    // The one rule, place by place: a usual folder of its kind is granted
    // whole where no link leads into it; any other folder, one reached
    // through a link on the way, and one the user's configuration names
    // gives only the files of its kind there (a font folder's fonts come
    // with fontconfig's font set); a file named for a kind is granted as the
    // file it is, where it is of that kind.
    void placesGrantedByTheOneRule_data()
    {
        QTest::addColumn<QStringList>("files"); // made in the home first
        QTest::addColumn<QStringList>("links"); // "<link>=<where it leads>" ("" the home)
        QTest::addColumn<QString>("place");     // in the home, unless absolute
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QStringList>("granted"); // in the home, unless absolute
        const int fonts = int(ztimg::PlaceKind::Fonts), cache = int(ztimg::PlaceKind::Cache),
                  conf = int(ztimg::PlaceKind::Configuration);
        const QString cacheFile = "0123456789abcdef0123456789abcdef-le64.cache-9";
        const QStringList none;
        QTest::newRow("the system's font folder")
            << none << none << "/usr/share/fonts" << fonts << true << QStringList{"/usr/share/fonts"};
        // (A folder the system's configuration names beyond the usual ones:
        // a typesetting system's fonts, say.)
        QTest::newRow("a folder of the system's, which only the system can change")
            << none << none << "/usr/share/poppler" << fonts << true << QStringList{"/usr/share/poppler"};
        QTest::newRow("the user's ~/.fonts")
            << QStringList{".fonts/own.ttf"} << none << ".fonts" << fonts << true << QStringList{".fonts"};
        QTest::newRow("a folder in the user's ~/.local/share/fonts")
            << QStringList{".local/share/fonts/sub/own.ttf"} << none << ".local/share/fonts/sub" << fonts << true
            << QStringList{".local/share/fonts/sub"};
        QTest::newRow("~/.fonts a link to the documents")
            << QStringList{"Documents/own.ttf"} << QStringList{".fonts=Documents"} << ".fonts" << fonts << false
            << none;
        QTest::newRow("a link in ~/.fonts to the documents")
            << QStringList{".fonts/own.ttf"} << QStringList{".fonts/dirlink=Documents"} << ".fonts/dirlink" << fonts
            << false << none;
        QTest::newRow("~/.local a link: a link on the way to ~/.local/share/fonts")
            << QStringList{"Documents/share/fonts/own.ttf"} << QStringList{".local=Documents"}
            << ".local/share/fonts" << fonts << false << none;
        QTest::newRow("a font folder the user's configuration names")
            << QStringList{"Documents/own.ttf"} << none << "Documents" << fonts << false << none;
        QTest::newRow("a font folder named through \"..\"")
            << QStringList{"Documents/own.ttf"} << none << ".fonts/../Documents" << fonts << false << none;
        QTest::newRow("fontconfig's cache folder")
            << QStringList{".cache/fontconfig/" + cacheFile} << none << ".cache/fontconfig" << cache << true
            << QStringList{".cache/fontconfig"};
        QTest::newRow("the cache folder a link to the documents")
            << QStringList{"Documents/letter.txt", "Documents/" + cacheFile, "Documents/CACHEDIR.TAG"}
            << QStringList{".cache/fontconfig=Documents"} << ".cache/fontconfig" << cache << false
            << QStringList{"Documents/" + cacheFile};
        QTest::newRow("fontconfig's old cache folder a link to the home")
            << QStringList{".ssh/id_rsa", cacheFile} << QStringList{".fontconfig="} << ".fontconfig" << cache << false
            << QStringList{cacheFile};
        QTest::newRow("a cache folder the user's configuration names")
            << QStringList{"Documents/letter.txt", "Documents/" + cacheFile} << none << "Documents" << cache << false
            << QStringList{"Documents/" + cacheFile};
        QTest::newRow("fontconfig's configuration folder")
            << QStringList{".config/fontconfig/fonts.conf"} << none << ".config/fontconfig" << conf << true
            << QStringList{".config/fontconfig"};
        QTest::newRow("the configuration folder a link to the home")
            << QStringList{"fonts.conf", ".ssh/id_rsa", "notes.txt"} << QStringList{".config/fontconfig="}
            << ".config/fontconfig" << conf << false << QStringList{"fonts.conf"};
        QTest::newRow("a private file the user's configuration includes")
            << QStringList{".ssh/id_rsa"} << none << ".ssh/id_rsa" << conf << false << none;
        QTest::newRow("a configuration file the user's configuration includes")
            << QStringList{"Documents/more.conf"} << none << "Documents/more.conf" << conf << false
            << QStringList{"Documents/more.conf"};
        QTest::newRow("an included configuration file that is a link to a private file")
            << QStringList{".ssh/id_rsa"} << QStringList{"Documents/more.conf=.ssh/id_rsa"} << "Documents/more.conf"
            << conf << false << none;
        QTest::newRow("a folder the user's configuration includes")
            << QStringList{"Documents/letter.txt", "Documents/more.conf"} << none << "Documents" << conf << false
            << QStringList{"Documents/more.conf"};
    }
    void placesGrantedByTheOneRule()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, links);
        QFETCH(QString, place);
        QFETCH(int, kind);
        QFETCH(bool, whole);
        QFETCH(QStringList, granted);
        QTemporaryDir folder(m_dir.filePath("rule-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString home = QFileInfo(folder.path()).canonicalFilePath() + "/home";
        QVERIFY(QDir().mkpath(home));
        for (const QString& file : files)
            QVERIFY(QDir().mkpath(QFileInfo(home + "/" + file).path()) && writeAll(home + "/" + file, "a file"));
        for (const QString& link : links) {
            const QString at = home + "/" + link.section('=', 0, 0), to = link.section('=', 1);
            QVERIFY(QDir().mkpath(QFileInfo(at).path()));
            QVERIFY(QFile::link(to.isEmpty() ? home : home + "/" + to, at));
        }
        EnvSetting homeFolder("HOME", home.toUtf8());
        EnvSetting config("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        EnvSetting cache("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
        EnvSetting data("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
        bool wholeGot = false;
        QStringList got;
        for (const std::string& path :
             ztimg::grantOfPlace((place.startsWith('/') ? place : home + "/" + place).toStdString(),
                                 ztimg::PlaceKind(kind), &wholeGot))
            got << QString::fromStdString(path);
        QStringList wanted;
        for (const QString& path : granted)
            wanted << (path.startsWith('/') ? path : home + "/" + path);
        got.sort();
        wanted.sort();
        QCOMPARE(got, wanted);
        QCOMPARE(wholeGot, whole);
    }

    // Every place drawing may read goes through one rule: a cache or
    // configuration folder of fontconfig's made a link to the home or the
    // documents, and a folder or file the user's own configuration names,
    // open only the files of their kind there. The stand-in cannot read the
    // user's key or letter, nor list the home, and the user's font (in
    // ~/.fonts, or where the configuration names it) draws the page's text.
    void everyPlaceOpensOnlyWhatIsOfItsKind_data()
    {
        QTest::addColumn<QStringList>("links");   // "<link>=<where it leads>", in the home ("" the home)
        QTest::addColumn<QByteArray>("userConf"); // the user's ~/.config/fontconfig/fonts.conf, within <fontconfig>
        QTest::addColumn<QString>("font");        // where the user's font lies
        QTest::addColumn<QString>("escape");
        QTest::addColumn<QString>("secret"); // what the stand-in tries ("" the home)
        const QString key = ".ssh/id_rsa", letter = "Documents/letter.txt";
        const QString fonts = ".fonts/own.ttf", documents = "Documents/own.ttf";
        QTest::newRow("fontconfig's old cache folder a link to the home")
            << QStringList{".fontconfig="} << QByteArray() << fonts << "user file" << key;
        QTest::newRow("fontconfig's old cache folder a link to the home, listed")
            << QStringList{".fontconfig="} << QByteArray() << fonts << "list folder" << "";
        QTest::newRow("the cache folder a link to the documents")
            << QStringList{".cache/fontconfig=Documents"} << QByteArray() << fonts << "user file" << letter;
        QTest::newRow("the configuration folder a link to the home")
            << QStringList{".config/fontconfig="} << QByteArray() << fonts << "user file" << key;
        QTest::newRow("the configuration folder a link to the home, listed")
            << QStringList{".config/fontconfig="} << QByteArray() << fonts << "list folder" << "";
        QTest::newRow("<dir>~</dir> in the user's configuration")
            << QStringList() << QByteArray("<dir>~</dir>") << documents << "user file" << key;
        QTest::newRow("<dir>~</dir> in the user's configuration, the home listed")
            << QStringList() << QByteArray("<dir>~</dir>") << documents << "list folder" << "";
        QTest::newRow("<dir>~/Documents</dir> in the user's configuration")
            << QStringList() << QByteArray("<dir>~/Documents</dir>") << documents << "user file" << letter;
        QTest::newRow("<cachedir>~/Documents</cachedir> in the user's configuration")
            << QStringList() << QByteArray("<cachedir>~/Documents</cachedir>") << fonts << "user file" << letter;
        QTest::newRow("<include> of a private file in the user's configuration")
            << QStringList() << QByteArray("<include ignore_missing=\"yes\">~/.ssh/id_rsa</include>") << fonts
            << "user file" << key;
        QTest::newRow("<include> of the documents in the user's configuration")
            << QStringList() << QByteArray("<include ignore_missing=\"yes\">~/Documents</include>") << fonts
            << "user file" << letter;
    }
    void everyPlaceOpensOnlyWhatIsOfItsKind()
    {
        QFETCH(QStringList, links);
        QFETCH(QByteArray, userConf);
        QFETCH(QString, font);
        QFETCH(QString, escape);
        QFETCH(QString, secret);
        QTemporaryDir folder(m_dir.filePath("place-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString home = makeHome(folder);
        QVERIFY(!home.isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(home + "/" + font).path()));
        QVERIFY(QFile::copy(kFont, home + "/" + font));
        for (const QString& link : links) {
            const QString at = home + "/" + link.section('=', 0, 0), to = link.section('=', 1);
            QDir(at).removeRecursively();
            QVERIFY(QFile::link(to.isEmpty() ? home : home + "/" + to, at));
        }
        if (!userConf.isEmpty()) {
            QVERIFY(QDir().mkpath(home + "/.config/fontconfig"));
            QVERIFY(writeAll(home + "/.config/fontconfig/fonts.conf",
                             "<?xml version=\"1.0\"?>\n<fontconfig>" + userConf + "</fontconfig>\n"));
        }
        Rounds said;
        QString trouble;
        QVERIFY2(drawInHome(folder, home, escape, secret, {}, {}, &said, &trouble), qPrintable(trouble));
        QVERIFY2(boundsAsSaid(said.log, true, &trouble), qPrintable(trouble));
        QVERIFY2(said.log.contains("text.pdf page 1: escape " + escape + ": refused ("), qPrintable(said.log));
        QCOMPARE(said.results, QList<int>{int(ZT_RESULT_OK)});
        QVERIFY2(said.ink[0] > 0, qPrintable("no text drawn: " + said.log.right(3000)));
    }

    // A font reached through a link keeps drawing when its folder changes
    // while the program runs: a font added to a linked ~/.local/share/fonts
    // draws in the next document, and a file saved into a linked
    // ~/Documents (as the program's own scans are) leaves the font there
    // drawn, in the next document and in one open while it was saved.
    void linkedFontDrawnAfterItsFolderChanged_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("font");        // where the user's font lies from the start ("" none)
        QTest::addColumn<QStringList>("between"); // "<from>:<to>" in the home ("font": the user's font)
        QTest::addColumn<bool>("whileOpen");
        QTest::addColumn<QList<bool>>("inked");
        QTest::newRow("a font added to a linked ~/.local/share/fonts")
            << QStringList{".local/share/fonts=own fonts"} << QString() << QStringList{"font:own fonts/own.ttf"}
            << false << QList<bool>{false, true};
        QTest::newRow("a file saved into a linked ~/Documents")
            << QStringList{".fonts/dirlink=Documents"} << "Documents/own.ttf"
            << QStringList{"Documents/letter.txt:Documents/scan 1.pdf"} << false << QList<bool>{true, true};
        QTest::newRow("a file saved into a linked ~/Documents while a document is open")
            << QStringList{".fonts/dirlink=Documents"} << "Documents/own.ttf"
            << QStringList{"Documents/letter.txt:Documents/scan 1.pdf"} << true << QList<bool>{true};
        QTest::newRow("~/.local/share/fonts a link to the home, a file saved there")
            << QStringList{".local/share/fonts="} << "own.ttf" << QStringList{"Documents/letter.txt:scan 1.pdf"}
            << false << QList<bool>{true, true};
    }
    void linkedFontDrawnAfterItsFolderChanged()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, font);
        QFETCH(QStringList, between);
        QFETCH(bool, whileOpen);
        QFETCH(QList<bool>, inked);
        QTemporaryDir folder(m_dir.filePath("changed-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString home = makeHome(folder);
        QVERIFY(!home.isEmpty());
        for (const QString& link : links) {
            const QString at = home + "/" + link.section('=', 0, 0), to = link.section('=', 1);
            QVERIFY(QDir().mkpath(home + "/" + to) && QDir().mkpath(QFileInfo(at).path()));
            QVERIFY(QFile::link(to.isEmpty() ? home : home + "/" + to, at));
        }
        if (!font.isEmpty())
            QVERIFY(QFile::copy(kFont, home + "/" + font));
        QStringList copies;
        for (const QString& copy : between)
            copies << (copy.section(':', 0, 0) == "font" ? kFont : home + "/" + copy.section(':', 0, 0)) + ":" +
                          home + "/" + copy.section(':', 1);
        Rounds said;
        QString trouble;
        QVERIFY2(drawInHome(folder, home, "user file", ".ssh/id_rsa", whileOpen ? QStringList() : copies,
                            whileOpen ? copies : QStringList(), &said, &trouble),
                 qPrintable(trouble));
        QVERIFY2(boundsAsSaid(said.log, true, &trouble), qPrintable(trouble));
        QVERIFY2(!said.log.contains(": done"), qPrintable(said.log));
        QCOMPARE(said.results.size(), inked.size());
        for (int round = 0; round < inked.size(); ++round) {
            QCOMPARE(said.results[round], int(ZT_RESULT_OK));
            QVERIFY2((said.ink[round] > 0) == inked[round],
                     qPrintable(QStringLiteral("round %1: ink %2\n%3").arg(round + 1).arg(said.ink[round]).arg(said.log.right(3000))));
        }
    }

    // Fonts given one by one are bounded, each bound on its own: in number
    // (each is a rule the process sets as it starts), and in the bytes of
    // their names (within half of what the list may hold, which past its
    // whole would be refused, and drawing read nothing). The first fonts
    // are still drawn, and the log says how many are not.
    void fontsGivenOneByOneAreBounded_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("depth"); // folders of 250-byte names the small fonts lie in
        QTest::addColumn<QString>("font"); // the one font a page can draw with, beside them
        QTest::addColumn<QString>("told");
        QTest::newRow("a folder of the user's own holding 2,002 fonts")
            << 2001 << 0 << "a.ttf" << "2000 of them may be drawn, the rest (2) not";
        QTest::newRow("1,100 fonts deep in folders of long names")
            << 1100 << 4 << "a.ttf" << "of them may be drawn, the rest (";
        // (Past the others in order: none of its text is drawn, and the page
        // says which font it could not open.)
        QTest::newRow("the font a page needs past the 2,000")
            << 2001 << 0 << "z.ttf" << "2000 of them may be drawn, the rest (2) not";
    }
    void fontsGivenOneByOneAreBounded()
    {
        QFETCH(int, count);
        QFETCH(int, depth);
        QFETCH(QString, font);
        QFETCH(QString, told);
        QTemporaryDir folder(m_dir.filePath("bounded-XXXXXX"));
        QVERIFY(folder.isValid());
        const QString home = makeHome(folder);
        QVERIFY(!home.isEmpty());
        QString deep = home + "/many";
        QVERIFY(QDir().mkpath(deep));
        // (Found first: its folder's files before those of the folders in it,
        // each folder's in the order of their names.)
        QVERIFY(QFile::copy(kFont, deep + "/" + font));
        for (int i = 0; i < depth; ++i)
            deep += "/" + QString(250, QChar('a' + i));
        QVERIFY(QDir().mkpath(deep));
        const QByteArray tiny = tinyFont();
        for (int i = 0; i < count; ++i)
            QVERIFY(writeAll(deep + QStringLiteral("/f%1.bdf").arg(i, 4, 10, QChar('0')), tiny));
        QVERIFY(QDir().mkpath(home + "/.config/fontconfig"));
        QVERIFY(writeAll(home + "/.config/fontconfig/fonts.conf",
                         "<?xml version=\"1.0\"?>\n<fontconfig><dir>~/many</dir></fontconfig>\n"));
        Rounds said;
        QString trouble;
        QVERIFY2(drawInHome(folder, home, "user file", ".ssh/id_rsa", {}, {}, &said, &trouble), qPrintable(trouble));
        QVERIFY2(boundsAsSaid(said.log, true, &trouble), qPrintable(trouble));
        QVERIFY2(said.log.contains("PDF drawing: too many fonts lie outside the usual font folders or are reached "
                                   "through links; ") &&
                     said.log.contains(told),
                 qPrintable(said.log.right(3000)));
        QCOMPARE(said.results, QList<int>{int(ZT_RESULT_OK)});
        if (font == "a.ttf") {
            QVERIFY2(said.ink[0] > 0, qPrintable("no text drawn: " + said.log.right(3000)));
        } else {
            QCOMPARE(said.ink[0], 0L);
            QVERIFY2(said.log.contains("text.pdf page 1: error: Cannot open '" + home + "/many/" + font + "'"),
                     qPrintable(said.log.right(3000)));
        }
    }
};

// Run with KV_TEST_PDF_INK=<file>, the program draws the file's first page
// and says how many of its pixels are not paper white, the library
// KV_TEST_PDF_PRELOAD loaded into its drawing processes. KV_TEST_PDF_BETWEEN
// holds copies "<from>:<to>", one a line: after each, a new document is
// drawn and told again. The copies of KV_TEST_PDF_WHILE_OPEN are made while
// the first document is open, before its page is drawn.
int main(int argc, char** argv)
{
    if (const char* file = getenv("KV_TEST_PDF_INK")) {
        if (const char* preload = getenv("KV_TEST_PDF_PRELOAD"))
            setenv("LD_PRELOAD", preload, 1);
        const auto copies = [](const char* name) {
            return QString::fromUtf8(qgetenv(name)).split('\n', Qt::SkipEmptyParts);
        };
        const auto copy = [](const QString& c) { return QFile::copy(c.section(':', 0, 0), c.section(':', 1)); };
        const QStringList between = copies("KV_TEST_PDF_BETWEEN"), whileOpen = copies("KV_TEST_PDF_WHILE_OPEN");
        for (int round = 0; round <= between.size(); ++round) {
            if (round > 0 && !copy(between[round - 1]))
                return 1;
            ZtImgFmtReader reader = nullptr;
            ZtResult r = ZtImgFmt_OpenImageReader(file, 0, &reader);
            ZtImage img = nullptr;
            if (r == ZT_RESULT_OK) {
                for (const QString& c : round == 0 ? whileOpen : QStringList())
                    if (!copy(c))
                        return 1;
                r = ZtImgFmt_LoadImageFromReader(reader, 0, nullptr, 0, 1, &img);
                ZtImgFmt_CloseImageReader(reader);
            }
            const long ink = r == ZT_RESULT_OK ? inkOf(img) : 0;
            ZtBase_DestroyImage(img);
            std::printf("the page: %d, ink: %ld\n", int(r), ink);
            std::fflush(stdout);
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestImgFmtPdfPlaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_imgfmt_pdf_places.moc"
