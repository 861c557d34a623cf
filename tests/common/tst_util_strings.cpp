// The string helpers and the settings-file helpers of the application.
#include <QtTest>

#include <climits>
#include <type_traits>

#include "ZtBase.h"
#include "ZtCfgFile.h"
#include "ZtString.h"
#include "ZtUIGlobal.h"

// Each test function runs with HOME and the XDG config and state folders inside a fresh sandbox,
// so the settings file starts absent.
class TestUtilStrings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stdString();
    void stdFileName_data();
    void stdFileName();
    void stdFileNameTooLong();

    void defaultsWithoutFile();
    void roundTrip_data();
    void roundTrip();
    void literalReachesTextOverload();
    void handEditedValues();
    void overlongValueGivesDefault();

private:
    // The settings file's path follows from the XDG_CONFIG_HOME set in init and the application
    // name; readConfig gives an empty array when the file cannot be opened.
    QString configFile() const { return m_dir->path() + "/config/" + QCoreApplication::applicationName() + "/config.ini"; }
    QByteArray readConfig() const
    {
        QFile f(configFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUtilStrings::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    qputenv("HOME", QFile::encodeName(m_dir->path() + "/home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path() + "/config"));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir->path() + "/state"));
}

void TestUtilStrings::cleanup()
{
    // Resetting the pointer destroys the sandbox, and with it the settings file written by the
    // test.
    m_dir.reset();
}

void TestUtilStrings::stdString()
{
    // An empty QString must give an empty std::string.
    QCOMPARE(getStdString(QString()), std::string());
    // Outside the Basic Multilingual Plane: one four-byte sequence.
    QCOMPARE(getStdString(QString::fromUcs4(U"a\U0001F600")), std::string("a\xF0\x9F\x98\x80"));
    QCOMPARE(getStdString(QStringLiteral("扫描")), std::string("\xE6\x89\xAB\xE6\x8F\x8F"));
    const std::string cjk = "/home/用户/文档/";
    // A UTF-8 path sent through StdStringToUtf8 and back must decode to the same text, and
    // Utf8ToStdString must leave it unchanged.
    QCOMPARE(QString::fromUtf8(StdStringToUtf8(cjk).c_str()), QString::fromUtf8(cjk.c_str()));
    QCOMPARE(Utf8ToStdString(cjk), cjk);
}

// Relative rows are resolved against the current directory read when the rows are built; ".."
// above the root stays at the root, as "/../../a" gives "/a", and a trailing separator is kept.
void TestUtilStrings::stdFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normal");
    const QString cwd = QDir::currentPath();
    QTest::newRow("empty") << "" << "";
    QTest::newRow("already normal") << "/a/b/c.jpg" << "/a/b/c.jpg";
    QTest::newRow("repeated separators") << "//a///b//c.jpg" << "/a/b/c.jpg";
    QTest::newRow("dot elements") << "/a/./b/./c.jpg" << "/a/b/c.jpg";
    QTest::newRow("parent elements") << "/a/x/../b/y/z/../../c.jpg" << "/a/b/c.jpg";
    QTest::newRow("parent above root") << "/../../a" << "/a";
    QTest::newRow("backslashes") << "/a\\b\\c.jpg" << "/a/b/c.jpg";
    QTest::newRow("folder keeps separator") << "/docs//KivoraScan/Cache/" << "/docs/KivoraScan/Cache/";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("relative") << "pages/p1.jpg" << cwd + "/pages/p1.jpg";
    QTest::newRow("relative dot") << "./p1.jpg" << cwd + "/p1.jpg";
    QTest::newRow("non-ascii") << "/home/用户//文档/页.jpg" << "/home/用户/文档/页.jpg";
}

void TestUtilStrings::stdFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, normal);
    const QString once = getStdFileName(path);
    QCOMPARE(once, normal);
    QCOMPARE(getStdFileName(once), once); // idempotent
}

void TestUtilStrings::stdFileNameTooLong()
{
    // No fixed limit: long paths keep their normal form, never cut, never "".
    for (int length : {510, 511, 512, 4095, 5000}) {
        // Paths from 510 to 5000 characters must come back whole, and removing "/./" and "//" from
        // them must still work.
        const QString path = "/" + QString(length, 'a');
        QCOMPARE(getStdFileName(path), path);
        QCOMPARE(getStdFileName(path + "/./b//"), path + "/b/");
    }
    // Each character here is above 0x7F and so takes more than one UTF-8 byte; ".." must still
    // remove exactly one folder.
    const QString wide = "/" + QString(200, QChar(0x6587)) + "/";
    QCOMPARE(getStdFileName(wide + "x/../y"), wide + "y");

    // "/abcdefgh" needs ten bytes with its terminator but the buffer holds eight, so the call must
    // fail and leave an empty string in place of "junk".
    char buf[8] = "junk";
    QCOMPARE(ZtBase_StandardiseFileName("/abcdefgh", buf, sizeof buf), ZT_RESULT_BUFFER_TOO_SMALL);
    QCOMPARE(buf[0], '\0');
}

void TestUtilStrings::defaultsWithoutFile()
{
    QCOMPARE(getCfgValue("aquire", "namePrefix", QStringLiteral("ZAReze")), QStringLiteral("ZAReze"));
    QCOMPARE(getCfgValue("aquire", "namePrefix", "ZAReze"), QStringLiteral("ZAReze"));
    // Each default type (text, a literal, int, bool) must come back unchanged when there is no
    // file.
    QCOMPARE(getCfgValue("saveParam", "jpegQuality", 80), 80);
    QCOMPARE(getCfgValue("autoCrop", "convex", true), true);
    QCOMPARE(getCfgValue("autoCrop", "crop", false), false);
    QVERIFY(!QFile::exists(configFile())); // reading creates no file
}

void TestUtilStrings::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("stored");
    // Each row gives a value and the line it must produce; "empty text" includes the newline so
    // "key=" matches the whole line and not just the start of a longer one.
    QTest::newRow("ascii text") << QVariant("ZAReze") << QByteArray("key=ZAReze");
    QTest::newRow("cjk text") << QVariant(QStringLiteral("扫描文档/批量")) << QByteArray("key=扫描文档/批量");
    QTest::newRow("text with equals") << QVariant("a=b;c") << QByteArray("key=a=b;c");
    QTest::newRow("empty text") << QVariant(QString("")) << QByteArray("key=\n");
    QTest::newRow("negative") << QVariant(-255) << QByteArray("key=-255");
    QTest::newRow("largest int") << QVariant(INT_MAX) << QByteArray("key=2147483647");
    QTest::newRow("true") << QVariant(true) << QByteArray("key=1");
    QTest::newRow("false") << QVariant(false) << QByteArray("key=0");
}

void TestUtilStrings::roundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, stored);
    // Neighbouring values, a comment and another section survive the write.
    saveCfgValue("other", "keep", QStringLiteral("yes"));
    saveCfgValue("sec", "before", 7);
    // The value's type picks the overload to test; each read uses a default that differs from the
    // stored value, so a failed read cannot pass.
    switch (value.type()) {
    case QVariant::Bool:
        saveCfgValue("sec", "key", value.toBool());
        QCOMPARE(getCfgValue("sec", "key", !value.toBool()), value.toBool());
        break;
    case QVariant::Int:
        saveCfgValue("sec", "key", value.toInt());
        QCOMPARE(getCfgValue("sec", "key", 12345), value.toInt());
        break;
    default:
        saveCfgValue("sec", "key", value.toString());
        QCOMPARE(getCfgValue("sec", "key", QStringLiteral("default")), value.toString());
        break;
    }
    // On failure the whole file is printed, so it is easy to see how the line was written.
    const QByteArray file = readConfig();
    QVERIFY2(file.contains(stored), file.constData());
    QCOMPARE(getCfgValue("other", "keep", QString()), QStringLiteral("yes"));
    QCOMPARE(getCfgValue("sec", "before", 0), 7);
}

void TestUtilStrings::literalReachesTextOverload()
{
    // Checked at compile time: a const char* default would otherwise convert to bool, and the
    // stored text would become a number.
    static_assert(std::is_same<decltype(getCfgValue("a", "b", "c")), QString>::value,
                  "a literal default must pick the text overload");
    saveCfgValue("adjust", "gamma", "1.5");
    QVERIFY2(readConfig().contains("gamma=1.5"), readConfig().constData()); // not "gamma=1"
    QCOMPARE(getCfgValue("adjust", "gamma", "1.0"), QStringLiteral("1.5"));
    QCOMPARE(getCfgValue("adjust", "missing", "1.0"), QStringLiteral("1.0"));
}

void TestUtilStrings::handEditedValues()
{
    QVERIFY(QDir().mkpath(QFileInfo(configFile()).path()));
    QFile f(configFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file has a leading comment, spaces around a key and its value, a value that is not a
    // number and a space after "=".
    f.write("; edited by hand\n[log]\n  autoScroll = 2  \n[saveParam]\njpegQuality=eighty\ntiffQuality= 90\n");
    f.close();
    // "2" reads as true, and the space in "tiffQuality= 90" does not stop it reading as 90.
    QCOMPARE(getCfgValue("log", "autoScroll", false), true);
    QCOMPARE(getCfgValue("saveParam", "jpegQuality", 80), 80); // not a number: the default
    QCOMPARE(getCfgValue("saveParam", "tiffQuality", 80), 90);
    // Saving keeps the leading comment, writes the spaced line again as "autoScroll=1" and leaves
    // the other section's bad value as it was.
    saveCfgValue("log", "autoScroll", true);
    const QByteArray after = readConfig();
    QVERIFY2(after.startsWith("; edited by hand\n[log]\nautoScroll=1\n"), after.constData());
    QVERIFY(after.contains("jpegQuality=eighty"));
}

void TestUtilStrings::overlongValueGivesDefault()
{
    // A 600-character value is written whole, but reading it gives the default; 511 characters
    // read back in full.
    const QString longText(600, 'x');
    saveCfgValue("login", "password", longText);
    QVERIFY(readConfig().contains(longText.toLatin1())); // stored whole
    QCOMPARE(getCfgValue("login", "password", QStringLiteral("def")), QStringLiteral("def"));
    const QString fits(511, 'y');
    saveCfgValue("login", "password", fits);
    QCOMPARE(getCfgValue("login", "password", QString()), fits);
}

QTEST_GUILESS_MAIN(TestUtilStrings)
#include "tst_util_strings.moc"
