/*
 * Tests the configuration store: how a device name picks its model's configuration, how schemes
 * are saved to and read back from the scheme file, how damaged, special or unwritable files are
 * handled, and the small file and number helpers. The scheme file holds base64 of one-line JSON
 * whose top-level keys are model names, each mapping to an array that starts with a cur_sel object
 * followed by the saved schemes. init gives every test function a fresh temporary home and XDG
 * folders, so each starts with no settings or scheme file. Most tests call load(QString()) first,
 * so the store uses scanner.conf in that folder and the scheme path it names.
 */
#include "config.h"
#include "ToneCurveBlocks.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Decoded scheme-file text of the golden configuration below.
static const char kGoldenJson[] =
    "{\"ABC\":[{\"cur_sel\":1},"
    "{\"scheme\":\"S1\",\"opts\":[{\"name\":\"分辨率\",\"extra\":\"\",\"value\":\"300\"},"
    "{\"name\":\"颜色模式\",\"extra\":\"\",\"value\":\"灰度\"}]},"
    "{\"scheme\":\"S3\",\"opts\":[{\"name\":\"启用色调曲线\",\"extra\":\"/x/curve.dat\",\"value\":\"true\"}]}]}";

// Slots run in the listed order with init before each; m_home owns one test function's temporary
// home and is replaced, deleting the old folder, by the next init.
class ConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void configurationNames_data();
    void configurationNames();
    void goldenSchemeFile();
    void curSelFollowsSkippedSchemes_data();
    void curSelFollowsSkippedSchemes();
    void membersInOrderOfLastSave();
    void damagedElementsSkipped();
    void damagedFileKeptAside_data();
    void damagedFileKeptAside();
    void failedWriteKeepsOldFile();
    void settingsFile();
    void toneCurveFiles_data();
    void toneCurveFiles();
    void smallFileHelpers();
    void schemeNumbersInCLocale_data();
    void schemeNumbersInCLocale();
    void deepDeviceNames_data();
    void deepDeviceNames();
    void specialFilesNeitherReadNorReplaced();
    void savingPrintsNothing();

private:
    // The folder path ends in "/", so file names are appended directly.
    QString folder() const { return m_config; }
    QString schemeFile() const { return m_config + "scanner.schm"; }
    // Returns the base64-decoded contents, or an empty array when the file cannot be opened, so a
    // missing scheme file compares as empty.
    static QByteArray decoded(const QString& path);
    // Writes raw bytes over a file to plant damaged or hand-made content for the store to read.
    static void writeFile(const QString& path, const QByteArray& bytes);
    // Three schemes with cur_sel 2 on the last; the middle scheme has no options and is dropped on
    // save, so kGoldenJson holds cur_sel 1 and no "Empty", and the types are not written. Options
    // are given as name, type, value, extra.
    static _dev_configs golden();

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_config;
};

void ConfigTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // Home and the XDG variables all point inside the temporary folder, so the store never touches
    // real user files; m_config mirrors XDG_CONFIG_HOME plus the application name.
    qputenv("HOME", m_home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home->path() + "/config").toUtf8());
    qputenv("XDG_STATE_HOME", (m_home->path() + "/state").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home->path() + "/data").toUtf8());
    m_config = m_home->path() + "/config/" + QCoreApplication::applicationName() + "/";
    QDir().mkpath(m_config);
}

QByteArray ConfigTest::decoded(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QByteArray::fromBase64(f.readAll());
}

void ConfigTest::writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

_dev_configs ConfigTest::golden()
{
    _dev_configs cfg;
    cfg.name = "ABC";
    cfg.schemes.push_back({"S1", {{"分辨率", "int", "300", ""}, {"颜色模式", "string", "灰度", ""}}});
    cfg.schemes.push_back({"Empty", {}});
    cfg.schemes.push_back({"S3", {{tone_curve_option_title, "bool", "true", "/x/curve.dat"}}});
    cfg.cur_sel = 2; // S3
    return cfg;
}

// Names are cut at the first " - "; a hyphen without spaces stays, and a leading separator leaves
// an empty name, which matches the fourth, unnamed list entry. Matching is case-sensitive.
void ConfigTest::configurationNames_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("configName");
    QTest::addColumn<int>("index"); // in the list {"ABC", "P", "X-Y", ""}
    QTest::newRow("first unit") << "ABC - 1" << "ABC" << 0;
    QTest::newRow("second unit") << "ABC - 2" << "ABC" << 0;
    QTest::newRow("model name alone") << "ABC" << "ABC" << 0;
    QTest::newRow("cut at the first separator") << "P - Q - R" << "P" << 1;
    QTest::newRow("hyphen without spaces stays") << "X-Y" << "X-Y" << 2;
    QTest::newRow("leading separator: empty name") << " - Z" << "" << 3;
    QTest::newRow("unknown model") << "Other - 1" << "Other" << -1;
    QTest::newRow("case matters") << "abc - 1" << "abc" << -1;
}

void ConfigTest::configurationNames()
{
    QFETCH(QString, device);
    QFETCH(QString, configName);
    QFETCH(int, index);
    QCOMPARE(QString::fromStdString(config::device_to_config_dev_name(device)), configName);
    // list[3].name stays empty, which the " - Z" row finds.
    std::vector<_dev_configs> list(4);
    list[0].name = "ABC";
    list[1].name = "P";
    list[2].name = "X-Y";
    QCOMPARE(config::find_config(device, list), index);
    // An empty list never matches.
    QCOMPARE(config::find_config(device, std::vector<_dev_configs>()), -1);
    // device_matches_config must agree with the cut name, and a longer name must not match.
    QVERIFY(config::device_matches_config(device, configName));
    QVERIFY(!config::device_matches_config(device, configName + "x"));
}

void ConfigTest::goldenSchemeFile()
{
    {
        // This store ends at the closing brace, so the file is checked on disk and read by a new
        // store, not through the one that wrote it.
        config store;
        QCOMPARE(store.load(QString()), 0);
        QCOMPARE(store.get_file(), folder() + "scanner.conf");
        _dev_configs cfg = golden();
        QCOMPARE(store.save_scanner_configs(&cfg), 0);
    }
    QFile f(schemeFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    // The file is exactly the base64 of kGoldenJson, with no line breaks.
    QCOMPARE(stored, QByteArray(kGoldenJson).toBase64());
    QVERIFY(!stored.contains('\n'));
    QCOMPARE(QString::fromUtf8(decoded(schemeFile())), QString::fromUtf8(kGoldenJson));

    // Every unit of the model reads it back; types are not stored.
    config store;
    store.load(QString());
    _dev_configs back;
    // Any unit number of the model maps to ABC.
    store.load_scanner_configs("ABC - 7", &back);
    QCOMPARE(back.name, std::string("ABC"));
    QCOMPARE(back.schemes.size(), size_t(3));
    // Loading puts a default scheme with no options in front of the saved ones, so saved scheme i
    // is at i + 1 and cur_sel counts saved schemes only: cur_sel 1 reaches schemes[2], S3.
    QCOMPARE(back.schemes[0].name, std::string(default_scheme_name));
    QVERIFY(back.schemes[0].opts.empty());
    QCOMPARE(back.schemes[1].name, std::string("S1"));
    QCOMPARE(back.schemes[1].opts.size(), size_t(2));
    QCOMPARE(back.schemes[1].opts[1].name, std::string("颜色模式"));
    QCOMPARE(back.schemes[1].opts[1].value, std::string("灰度"));
    QVERIFY(back.schemes[1].opts[1].type.empty());
    const auto& curve = back.schemes[2].opts;
    const auto it = std::find(curve.begin(), curve.end(), tone_curve_option_title);
    QVERIFY(it != curve.end());
    QCOMPARE(it->extra, std::string("/x/curve.dat"));
    QCOMPARE(back.schemes[back.cur_sel + 1].name, std::string("S3"));
}

// Stored indexes follow the dropped empty scheme: 2 (S3) is stored as 1 since Empty at 1 is
// skipped, while a cur_sel naming the skipped scheme or past the end is stored as -1, which shows
// the default.
void ConfigTest::curSelFollowsSkippedSchemes_data()
{
    QTest::addColumn<int>("curSel");
    QTest::addColumn<int>("storedSel");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("default") << -1 << -1 << QString::fromUtf8(default_scheme_name);
    QTest::newRow("first saved") << 0 << 0 << "S1";
    QTest::newRow("after a skipped empty scheme") << 2 << 1 << "S3";
    QTest::newRow("the skipped scheme itself") << 1 << -1 << QString::fromUtf8(default_scheme_name);
    QTest::newRow("past the end") << 9 << -1 << QString::fromUtf8(default_scheme_name);
}

void ConfigTest::curSelFollowsSkippedSchemes()
{
    QFETCH(int, curSel);
    QFETCH(int, storedSel);
    QFETCH(QString, scheme);
    _dev_configs cfg = golden();
    cfg.cur_sel = curSel;
    {
        config store;
        store.load(QString());
        QCOMPARE(store.save_scanner_configs(&cfg), 0);
    }
    config store;
    store.load(QString());
    _dev_configs back;
    store.load_scanner_configs("ABC", &back);
    QCOMPARE(back.cur_sel, storedSel);
    // Mirrors cur_sel + 1, falling back to 0, the default scheme, when that is out of range.
    const int shown = back.cur_sel + 1 < int(back.schemes.size()) ? back.cur_sel + 1 : 0;
    QCOMPARE(QString::fromStdString(back.schemes[shown].name), scheme);
}

void ConfigTest::membersInOrderOfLastSave()
{
    config store;
    store.load(QString());
    _dev_configs a, b, nested, nameless, bare;
    a.name = "A";
    a.schemes.push_back({"s", {{"o", "", "1", ""}}});
    b.name = "B";
    b.cur_sel = 0;
    b.schemes.push_back({"t", {{"p", "", "2", ""}}});
    nested.name = "X/Y";
    bare.name = "Bare";
    bare.cur_sel = 4;

    // Each save moves its model to the end of the document: saving A, B, then A again leaves B
    // before A. A "/" in the name nests X then Y, and a model with no schemes keeps only its
    // cur_sel object, with 4 stored as -1 since it points at nothing.
    QCOMPARE(store.save_scanner_configs(&a), 0);
    QCOMPARE(store.save_scanner_configs(&b), 0);
    QCOMPARE(store.save_scanner_configs(&a), 0);
    QCOMPARE(store.save_scanner_configs(&nested), 0);
    QCOMPARE(store.save_scanner_configs(&bare), 0);
    const QByteArray expected =
        "{\"B\":[{\"cur_sel\":0},{\"scheme\":\"t\",\"opts\":[{\"name\":\"p\",\"extra\":\"\",\"value\":\"2\"}]}],"
        "\"A\":[{\"cur_sel\":-1},{\"scheme\":\"s\",\"opts\":[{\"name\":\"o\",\"extra\":\"\",\"value\":\"1\"}]}],"
        "\"X\":{\"Y\":[{\"cur_sel\":-1}]},"
        "\"Bare\":[{\"cur_sel\":-1}]}";
    QCOMPARE(decoded(schemeFile()), expected);

    // A configuration without a name is not stored: the document is unchanged.
    QCOMPARE(store.save_scanner_configs(&nameless), 0);
    QCOMPARE(decoded(schemeFile()), expected);

    config reread;
    reread.load(QString());
    std::vector<_dev_configs> all;
    // Models come back in document order, each with the default scheme in front: B has 2 schemes,
    // Bare has 1.
    reread.load_all_scanner_configs(all);
    QCOMPARE(all.size(), size_t(4));
    QCOMPARE(all[0].name, std::string("B"));
    QCOMPARE(all[0].cur_sel, 0);
    QCOMPARE(all[0].schemes.size(), size_t(2));
    QCOMPARE(all[1].name, std::string("A"));
    QCOMPARE(all[3].name, std::string("Bare"));
    QCOMPARE(all[3].schemes.size(), size_t(1));
    _dev_configs xy;
    // A name with "/" is found again through the nested objects.
    reread.load_scanner_configs("X/Y", &xy);
    QCOMPARE(xy.name, std::string("X/Y"));
    QCOMPARE(xy.schemes.size(), size_t(1));
    _dev_configs unknown;
    // For an unknown model the name is the cut device name, cur_sel is -1 and only the default
    // scheme is present.
    reread.load_scanner_configs("Z - 1", &unknown);
    QCOMPARE(unknown.name, std::string("Z"));
    QCOMPARE(unknown.cur_sel, -1);
    QCOMPARE(unknown.schemes.size(), size_t(1));
}

void ConfigTest::damagedElementsSkipped()
{
    // The first element has opts but no scheme name and is kept with an empty name; its
    // number-valued n2 and nameless option are dropped, and n4's numeric extra reads as empty.
    // NoOpts, AllBad (every option dropped), "junk" and 7 are skipped, S is kept, so with the
    // default three schemes remain.
    const QByteArray json =
        "{\"M\":[{\"cur_sel\":0},"
        "{\"opts\":[{\"name\":\"n1\",\"value\":\"v1\"},{\"name\":\"n2\",\"value\":5},{\"value\":\"v3\"},"
        "{\"name\":\"n4\",\"extra\":7,\"value\":\"v4\"}]},"
        "{\"scheme\":\"NoOpts\"},"
        "{\"scheme\":\"AllBad\",\"opts\":[{\"name\":\"x\",\"value\":true}]},"
        "\"junk\",7,"
        "{\"scheme\":\"S\",\"opts\":[{\"name\":\"a\",\"extra\":\"e\",\"value\":\"b\"}]}]}";
    // Broken into CR LF lines, as another coder may write it.
    QByteArray text = json.toBase64();
    // Starting at 76 and stepping by 78 puts a break after every 76 base64 characters, counting
    // the 2 bytes already inserted: breaks land at 76 and 154.
    for (int at = 76; at < text.size(); at += 78)
        text.insert(at, "\r\n");
    writeFile(schemeFile(), text);

    config store;
    store.load(QString());
    _dev_configs cfg;
    store.load_scanner_configs("M", &cfg);
    QCOMPARE(cfg.cur_sel, 0);
    QCOMPARE(cfg.schemes.size(), size_t(3));
    QCOMPARE(cfg.schemes[1].name, std::string());
    QCOMPARE(cfg.schemes[1].opts.size(), size_t(2));
    QCOMPARE(cfg.schemes[1].opts[0].value, std::string("v1"));
    QCOMPARE(cfg.schemes[1].opts[1].name, std::string("n4"));
    QCOMPARE(cfg.schemes[1].opts[1].extra, std::string());
    QCOMPARE(cfg.schemes[2].name, std::string("S"));
    QCOMPARE(cfg.schemes[2].opts[0].extra, std::string("e"));
}

void ConfigTest::damagedFileKeptAside_data()
{
    // Each row is a file load cannot take whole: not base64 JSON, cut-off JSON, JSON that is not
    // an object of models, a blank line, or a document with more after it.
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not base64 json") << QByteArray("\x01\x02 garbage !!! \xff", 17);
    QTest::newRow("cut off while written") << QByteArray(kGoldenJson).left(60).toBase64();
    QTest::newRow("json but not a document of models") << QByteArray("[1,2]").toBase64();
    QTest::newRow("blank line") << QByteArray("\n");
    // The next save would silently drop what follows the document.
    QTest::newRow("document followed by data") << (QByteArray(kGoldenJson) + "tail").toBase64();
    QTest::newRow("document followed by another") << (QByteArray(kGoldenJson) + "{\"B\":[]}").toBase64();
}

void ConfigTest::damagedFileKeptAside()
{
    QFETCH(QByteArray, content);
    writeFile(schemeFile(), content);

    config store;
    store.load(QString());
    _dev_configs before;
    store.load_scanner_configs("ABC - 1", &before);
    // A file the store cannot read gives only the default scheme.
    QCOMPARE(before.schemes.size(), size_t(1));
    QCOMPARE(before.cur_sel, -1);

    _dev_configs cfg = golden();
    // The save succeeds and keeps the old bytes, unchanged, in a .damaged file beside the new one.
    QCOMPARE(store.save_scanner_configs(&cfg), 0);
    QFile kept(schemeFile() + ".damaged");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    QCOMPARE(decoded(schemeFile()), QByteArray(kGoldenJson));

    // A sound file is then simply rewritten; a second damaged one never
    // replaces the first kept copy.
    QCOMPARE(store.save_scanner_configs(&cfg), 0);
    // A save over a sound file keeps nothing aside.
    QVERIFY(!QFile::exists(schemeFile() + ".damaged-2"));
    writeFile(schemeFile(), "second damage");
    // Reloading makes the store read the newly damaged file before the save.
    store.load(QString());
    QCOMPARE(store.save_scanner_configs(&cfg), 0);
    // kept is still open; rereading it from the start shows the first copy was not overwritten,
    // while the second damage goes to .damaged-2.
    kept.seek(0);
    QCOMPARE(kept.readAll(), content);
    QFile second(schemeFile() + ".damaged-2");
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(second.readAll(), QByteArray("second damage"));
}

void ConfigTest::failedWriteKeepsOldFile()
{
    {
        QSettings conf(folder() + "scanner.conf", QSettings::IniFormat);
        // Points the scheme path into folders that do not exist; the save then returns ENOENT, so
        // they are not created.
        conf.setValue("scanner/schemes", m_home->path() + "/missing/dir/s.schm");
    }
    config store;
    store.load(QString());
    _dev_configs cfg = golden();
    QCOMPARE(store.save_scanner_configs(&cfg), ENOENT);

    // A target that cannot be replaced keeps its content.
    const QString dir = m_home->path() + "/target.schm";
    QVERIFY(QDir().mkpath(dir));
    // A directory at the target name makes save_2_file fail and is left in place.
    QVERIFY(config::save_2_file(dir, "x", 1) != 0);
    QVERIFY(QFileInfo(dir).isDir());
    const QString file = m_home->path() + "/plain.bin";
    QCOMPARE(config::save_2_file(file, "old", 3), 0);
    QCOMPARE(config::save_2_file(file, "new!", 4), 0);
    // After plain.bin is replaced, no other file starting with that name remains beside it.
    QCOMPARE(QDir(m_home->path()).entryList(QStringList("plain.bin*"), QDir::Files), QStringList("plain.bin"));
    QCOMPARE(config::read_mini_file(file), std::string("new!"));
}

void ConfigTest::settingsFile()
{
    // Before load: defaults, nothing written.
    {
        config none;
        QCOMPARE(none.get_val("scanner", "schemes", "def"), QString("def"));
        QCOMPARE(none.get_scanner_config_file(), schemeFile());
        QVERIFY(none.get_file().isEmpty());
    }
    // None of the calls above wrote a settings file.
    QVERIFY(!QFile::exists(folder() + "scanner.conf"));

    // Missing key: the default path, written back under [scanner] schemes.
    {
        config store;
        // load writes the default scheme path back, which a separate QSettings checks after this
        // store has ended.
        store.load(QString());
        QCOMPARE(store.get_scanner_config_file(), schemeFile());
    }
    {
        QSettings conf(folder() + "scanner.conf", QSettings::IniFormat);
        QCOMPARE(conf.value("scanner/schemes").toString(), schemeFile());
    }

    // A relative value names a file beside the settings file; absolute stays.
    const QString alt = m_home->path() + "/alt/";
    QVERIFY(QDir().mkpath(alt));
    {
        QSettings conf(alt + "my.conf", QSettings::IniFormat);
        // The UTF-8 codec keeps the non-ASCII file name as UTF-8 text in the INI file.
        conf.setIniCodec("UTF-8");
        conf.setValue("scanner/schemes", "sub/方案.schm");
        conf.setValue("other/count", 12);
    }
    config store;
    store.load(alt + "my.conf");
    QCOMPARE(store.get_file(), alt + "my.conf");
    QCOMPARE(store.get_scanner_config_file(), alt + "sub/方案.schm");
    // get_val returns stored values as text, so the integer 12 comes back as "12".
    QCOMPARE(store.get_val("other", "count", "0"), QString("12"));
    QCOMPARE(store.get_val("other", "absent", "d"), QString("d"));

    config relative;
    // A relative settings name is taken inside the config folder.
    relative.load("named.conf");
    QCOMPARE(relative.get_file(), folder() + "named.conf");
}

// A curve file is taken only when it is one the program can have written:
// whole, and a curve its editor could have drawn; anything else leaves the
// record as it was.
void ConfigTest::toneCurveFiles_data()
{
    // A null array means no file is written; other rows are written byte for byte.
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<bool>("loaded");
    // Every length and byte change below is made to this valid colour curve, so each row has one
    // reason to be refused.
    const QByteArray colour = kvtest::bytesOf(kvtest::colourCurve(5));
    const QPoint lo(0, 0), hi(255, 255);
    QTest::newRow("colour curve") << colour << true;
    QTest::newRow("grey curve") << kvtest::bytesOf(kvtest::curveBlock({{QPoint(0, 255), QPoint(255, 0)}})) << true;
    QTest::newRow("reset block") << kvtest::bytesOf(kvtest::resetCurve()) << true;
    QTest::newRow("end points at the far right")
        << kvtest::bytesOf(kvtest::curveBlock({{QPoint(254, 0), hi}})) << true;
    QTest::newRow("four points at the far left, middle points unsorted")
        << kvtest::bytesOf(kvtest::curveBlock({{lo, QPoint(3, 255), QPoint(2, 10), QPoint(1, 200)}})) << true;
    // The file must have exactly the record's size.
    QTest::newRow("one byte short") << colour.left(807) << false;
    QTest::newRow("one byte long") << colour + '\0' << false;
    QByteArray five = colour;
    five[4] = 5;
    QTest::newRow("master count 5") << five << false;
    five = colour;
    five[7] = 5;
    QTest::newRow("blue count 5") << five << false;
    QTest::newRow("missing file") << QByteArray() << false;
    // kvtest::impossibleCurves adds rows named by their kind, each expected to be refused.
    for (const kvtest::ImpossibleCurve& impossible : kvtest::impossibleCurves())
        QTest::newRow(impossible.kind) << impossible.bytes << false;
}

void ConfigTest::toneCurveFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, loaded);
    const QString path = folder() + "曲线.gma";
    // Removing first keeps a file from the previous row out of the missing-file case.
    QFile::remove(path);
    if (!file.isNull())
        QCOMPARE(config::save_2_file(path, file.constData(), file.size()), 0);

    _user_gamma record;
    // The 0xAB fill shows any byte written by a refused load: the record must then still be all
    // 0xAB, and on success it must equal the file byte for byte.
    std::memset(&record, 0xAB, sizeof record);
    QCOMPARE(config::load_custom_gamma(path.toUtf8().constData(), &record), loaded);
    QCOMPARE(kvtest::bytesOf(record), loaded ? file : QByteArray(sizeof record, '\xAB'));
}

void ConfigTest::smallFileHelpers()
{
    const QString path = folder() + "mini";
    // save_2_file writes all 5 bytes including the embedded NUL, while read_mini_file returns only
    // the text before it.
    QCOMPARE(config::save_2_file(path, "ab\0cd", 5), 0);
    QCOMPARE(QFileInfo(path).size(), qint64(5));
    QCOMPARE(config::read_mini_file(path), std::string("ab"));
    // A missing file reads as empty.
    QCOMPARE(config::read_mini_file(folder() + "absent"), std::string());

    struct Row { const char* path; bool accessible; };
    // Accepted names end in png, jpeg or tif in any case; tiff, no suffix, a trailing dot, and a
    // suffix on a folder in the path are refused.
    const Row rows[] = {{"a.PNG", true}, {"a.b.Jpeg", true}, {"dir.pdf/x", false}, {"x.tif", true},
                        {"x.tiff", false}, {"noext", false}, {"a.bmp.", false}};
    for (const Row& r : rows)
        QVERIFY2(config::is_accessible_file(r.path) == r.accessible, r.path);
    std::string mixed = "AbZ\xc3\x84z";
    // to_lower changes ASCII letters only; the two non-ASCII bytes stay as they are.
    config::to_lower(mixed);
    QCOMPARE(mixed, std::string("abz\xc3\x84z"));
}

void ConfigTest::schemeNumbersInCLocale_data()
{
    // value_to_number reads a leading number, allowing blanks, a plus sign and a decimal comma,
    // ignores text after it and gives 0 when there is none.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "1.500000" << 1.5;
    QTest::newRow("negative") << "-1.5" << -1.5;
    QTest::newRow("tiny") << "0.00001" << 0.00001;
    QTest::newRow("blanks and plus") << "  +2.25" << 2.25;
    QTest::newRow("written under a decimal-comma locale") << "3,750000" << 3.75;
    QTest::newRow("trailing text") << "7.5mm" << 7.5;
    QTest::newRow("not a number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
}

void ConfigTest::schemeNumbersInCLocale()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(config::value_to_number(text.toStdString()), value);
    // number_to_value writes six decimals with a dot whatever the locale, and reading that back
    // gives the same value.
    QCOMPARE(config::number_to_value(value), QString::number(value, 'f', 6).toStdString());
    QCOMPARE(config::value_to_number(config::number_to_value(value)), value);
}

// A device name of many "/"-separated parts nests as deep as it has parts:
// what is stored is always what the next load reads back, and a name too
// deep for that is refused without touching the file.
void ConfigTest::deepDeviceNames_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("stored");
    QTest::newRow("as deep as the reader reads") << 996 << true;
    QTest::newRow("one part deeper") << 997 << false;
    QTest::newRow("a thousand parts") << 1000 << false;
    QTest::newRow("ten thousand parts") << 10000 << false;
}

void ConfigTest::deepDeviceNames()
{
    QFETCH(int, parts);
    QFETCH(bool, stored);
    _dev_configs other = golden();
    {
        config store;
        store.load(QString());
        // Saving another model first lets the test show that a refused deep name leaves the file,
        // ABC included, untouched.
        QCOMPARE(store.save_scanner_configs(&other), 0);
    }
    const QByteArray before = decoded(schemeFile());
    QStringList names;
    for (int i = 0; i < parts; ++i)
        names << QString("p%1").arg(i);
    // device_to_config_dev_name cuts the unit suffix and keeps the slashes, so the name nests one
    // level per part.
    const QString device = names.join('/') + " - 1";
    _dev_configs deep = golden();
    deep.name = config::device_to_config_dev_name(device);
    {
        config store;
        store.load(QString());
        // 996 parts are stored; 997 and more return ENAMETOOLONG.
        QCOMPARE(store.save_scanner_configs(&deep), stored ? 0 : ENAMETOOLONG);
    }
    if (!stored)
        QCOMPARE(decoded(schemeFile()), before);
    config again;
    again.load(QString());
    _dev_configs abc, back;
    again.load_scanner_configs("ABC - 1", &abc);
    QCOMPARE(abc.schemes.size(), size_t(3)); // the other model never vanishes
    again.load_scanner_configs(device, &back);
    // A stored deep name reads back with its 3 schemes; a refused one gives only the default
    // scheme.
    QCOMPARE(back.schemes.size(), stored ? size_t(3) : size_t(1));
}

// A FIFO or device node under the name of a file the store reads never
// blocks it, and none of them is replaced by a regular file on save.
void ConfigTest::specialFilesNeitherReadNorReplaced()
{
    const QString fifo = m_home->path() + "/fifo.schm";
    // A named pipe with no writer would block a plain read of it.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = m_home->path() + "/device.schm";
    // A symlink to /dev/null puts a character device under the scheme-file name.
    QCOMPARE(symlink("/dev/null", QFile::encodeName(device).constData()), 0);
    for (const QString& special : {fifo, device}) {
        {
            QSettings conf(folder() + "scanner.conf", QSettings::IniFormat);
            conf.setValue("scanner/schemes", special);
        }
        config store;
        store.load(QString());
        _dev_configs cfg = golden(), none;
        // Reading either gives only the default scheme and does not block.
        store.load_scanner_configs("ABC - 1", &none);
        QCOMPARE(none.schemes.size(), size_t(1));
        // Saving refuses with EPERM and leaves the pipe or link in place, not a regular file.
        QCOMPARE(store.save_scanner_configs(&cfg), EPERM);
        QVERIFY(!QFileInfo(special).isFile());
        QCOMPARE(config::read_mini_file(special), std::string());
        _user_gamma curve;
        QVERIFY(!config::load_custom_gamma(QFile::encodeName(special).constData(), &curve));
    }
    // The symlink is still a link, not replaced by a file.
    QVERIFY(!QFileInfo(device).isFile() && QFileInfo(device).isSymLink());

    // The settings file itself as a FIFO: not read, not replaced.
    QVERIFY(QFile::remove(folder() + "scanner.conf"));
    QCOMPARE(mkfifo(QFile::encodeName(folder() + "scanner.conf").constData(), 0600), 0);
    {
        config store;
        store.load(QString());
        // The store falls back to defaults and, although load otherwise writes the default path
        // back, leaves the FIFO as it was, as the stat below confirms.
        QCOMPARE(store.get_val("scanner", "schemes", "def"), QString("def"));
        QCOMPARE(store.get_scanner_config_file(), schemeFile());
    }
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(folder() + "scanner.conf").constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

// Scheme values and tone-curve paths stay out of standard output.
void ConfigTest::savingPrintsNothing()
{
    const QString captured = m_home->path() + "/stdout.txt";
    // Flushing first keeps output buffered before the capture out of the file.
    std::fflush(stdout);
    // The duplicate keeps the real standard output so dup2 can restore it afterwards.
    const int saved = dup(1);
    FILE* capture = std::fopen(QFile::encodeName(captured).constData(), "w");
    QVERIFY(capture && saved >= 0);
    dup2(fileno(capture), 1);
    {
        config store;
        store.load(QString());
        _dev_configs cfg = golden();
        store.save_scanner_configs(&cfg);
    }
    // Flushing before restoring sends anything printed during the save into the capture file.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(capture);
    QCOMPARE(QFileInfo(captured).size(), qint64(0));
    // The curve path did reach the scheme file, so the empty capture means nothing was printed,
    // not that nothing was saved.
    QVERIFY(decoded(schemeFile()).contains("/x/curve.dat"));
}

QTEST_GUILESS_MAIN(ConfigTest)
#include "tst_config.moc"
