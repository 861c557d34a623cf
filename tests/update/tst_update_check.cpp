// The update decisions: which offered entry a chosen version names and
// whether its package may be fetched and installed, whether a file on disk is
// the announced package, and the installation's permission for plain http.
#include "VersionTestEnv.h"
#include "ZtUpdateCheck.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

// Registering Verdict and Check as metatypes lets them be QTest data columns, so QFETCH can read
// them and QCOMPARE can compare them like any other column type.
Q_DECLARE_METATYPE(ZtUpdateCheck::Verdict)
Q_DECLARE_METATYPE(ZtUpdateCheck::Check)

namespace {

// The package every row refers to: 15 bytes repeated 100 times, so 1500 bytes. Plan rows announce
// this size and verify rows write this content to disk.
const QByteArray kPackage = QByteArray("kivora package\n").repeated(100);
// The lower-case hex MD5 of kPackage, 32 characters. Rows build their bad hashes from it by
// upper-casing, cutting one digit or replacing one.
const QString kMd5 = QString::fromLatin1(QCryptographicHash::hash(kPackage, QCryptographicHash::Md5).toHex());

// One offered entry: version, url, md5 (the strings live as long as the row).
struct Entry {
    // QByteArray rather than QString because plan() points the char* fields of ZtVersionInfo
    // straight at these bytes, so an Entry must outlive every call that reads them.
    QByteArray version, url, md5;
};

// "version|url|md5;..." -> entries
std::vector<Entry> entries(const QString& listing)
{
    // Items are split on ';' with empty items skipped, so an empty listing gives no entries at
    // all, which is how the "no list" row is made.
    std::vector<Entry> list;
    for (const QString& item : listing.split(';', Qt::SkipEmptyParts)) {
        // A missing field comes back from value() as an empty string rather than failing:
        // "1.3||md5" gives an empty url and "1.3|url|" gives an empty md5.
        const QStringList f = item.split('|');
        list.push_back({f.value(0).toUtf8(), f.value(1).toUtf8(), f.value(2).toUtf8()});
    }
    return list;
}

} // namespace

// Table-driven checks of ZtUpdateCheck. plan and verify are pure decisions on given inputs;
// plainHttpAllowed and currentTrust read the installation settings and the environment of a
// sandbox. Each _data function feeds the slot of the same name.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the offered listing, the version the user chose and the two trust inputs. It
    // expects a verdict together with the url and file name the plan carries, which are filled
    // even for many refusals.
    void plan_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("allowHttp");
        QTest::addColumn<ZtUpdateCheck::Verdict>("verdict");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("listHttps"); // the list came from a server reached over https

        using V = ZtUpdateCheck::Verdict;
        const QString md5 = kMd5;
        const QString https = "https://updates.example/files/kivora.deb";
        const QString http = "http://updates.example/files/kivora.deb";
        // An empty listing reaches plan() as a null pointer with a count of 0, and no url or file
        // name is derived.
        QTest::newRow("no list") << "" << "1.3" << false << V::NoList << "" << "" << true;
        // Matching is by exact text, so "1.4" finds nothing and "1.3-beta" does not match
        // "1.3-Beta".
        QTest::newRow("no match") << "1.3|" + https + "|" + md5 << "1.4" << false << V::NoMatch << "" << "" << true;
        QTest::newRow("match is case-sensitive")
            << "1.3-Beta|" + https + "|" + md5 << "1.3-beta" << false << V::NoMatch << "" << "" << true;
        QTest::newRow("https") << "1.3|" + https + "|" + md5 << "1.3" << false << V::Ready << https << "1.3.deb" << true;
        // Two entries carry the same version; the expected url is that of the first entry, so the
        // first match wins.
        QTest::newRow("first of two equal versions")
            << "1.3|" + https + "|" + md5 + ";1.3|https://other.example/x.deb|" + md5 << "1.3" << false << V::Ready
            << https << "1.3.deb" << true;
        // An upper-case announced md5 is still accepted; plan() below checks that the plan keeps
        // it in lower case.
        QTest::newRow("upper-case md5") << "1.3|" + https + "|" + md5.toUpper() << "1.3" << false << V::Ready
                                        << https << "1.3.deb" << true;
        // The file name is the version plus the suffix of the url's path. Here the query
        // "token=a.b" also contains a dot, but it does not supply the suffix.
        QTest::newRow("suffix from the path, not the query")
            << "1.3|https://u.example/get/pkg.deb?token=a.b|" + md5 << "1.3" << false << V::Ready
            << "https://u.example/get/pkg.deb?token=a.b" << "1.3.deb" << true;
        // The refusal still fills url and fileName, so the plan can name what was refused.
        QTest::newRow("http refused") << "1.3|" + http + "|" + md5 << "1.3" << false << V::PlainHttpRefused << http
                                      << "1.3.deb" << true;
        QTest::newRow("http allowed") << "1.3|" + http + "|" + md5 << "1.3" << true << V::Ready << http << "1.3.deb" << true;
        QTest::newRow("HTTPS in capitals") << "1.3|HTTPS://updates.example/k.deb|" + md5 << "1.3" << false
                                           << V::Ready << "HTTPS://updates.example/k.deb" << "1.3.deb" << true;
        // Both the ftp and file rows set allowHttp, which shows the permission widens nothing
        // beyond plain http.
        QTest::newRow("ftp") << "1.3|ftp://updates.example/k.deb|" + md5 << "1.3" << true << V::UnsupportedAddress
                             << "ftp://updates.example/k.deb" << "1.3.deb" << true;
        QTest::newRow("file address") << "1.3|file:///tmp/k.deb|" + md5 << "1.3" << true << V::UnsupportedAddress
                                      << "file:///tmp/k.deb" << "1.3.deb" << true;
        // With no address the suffix is empty but the dot remains, giving "1.3.".
        QTest::newRow("no address") << "1.3||" + md5 << "1.3" << true << V::NoPackage << "" << "1.3." << true;
        // The md5 must be exactly 32 hex digits: an empty md5, 31 digits, or 31 digits plus 'g'
        // all give NoPackage.
        QTest::newRow("no md5") << "1.3|" + https + "|" << "1.3" << false << V::NoPackage << https << "1.3.deb" << true;
        QTest::newRow("md5 too short") << "1.3|" + https + "|" + md5.left(31) << "1.3" << false << V::NoPackage
                                       << https << "1.3.deb" << true;
        QTest::newRow("md5 not hex") << "1.3|" + https + "|" + md5.left(31) + "g" << "1.3" << false << V::NoPackage
                                     << https << "1.3.deb" << true;
        // The chosen version becomes the file name. Versions containing a slash, equal to ".." or
        // ".", or 130 characters long are refused and get no file name.
        QTest::newRow("bad version text: slash")
            << "../../bin/x|" + https + "|" + md5 << "../../bin/x" << false << V::BadVersionText << https << "" << true;
        QTest::newRow("bad version text: dot dot") << "..|" + https + "|" + md5 << ".." << false
                                                   << V::BadVersionText << https << "" << true;
        QTest::newRow("bad version text: dot") << ".|" + https + "|" + md5 << "." << false << V::BadVersionText
                                               << https << "" << true;
        QTest::newRow("bad version text: too long")
            << QString(130, '9') + "|" + https + "|" + md5 << QString(130, '9') << false << V::BadVersionText
            << https << "" << true;
        // A list fetched over plain http counts as unauthenticated unless http is allowed, even
        // when the package itself is offered over https.
        QTest::newRow("list over http, https package, http not allowed")
            << "1.3|" + https + "|" + md5 << "1.3" << false << V::ListNotAuthenticated << https << "1.3.deb" << false;
        QTest::newRow("list over http, http allowed")
            << "1.3|" + https + "|" + md5 << "1.3" << true << V::Ready << https << "1.3.deb" << false;
        // A list that came over https does not license a package offered over plain http.
        QTest::newRow("list over https, http package") << "1.3|" + http + "|" + md5 << "1.3" << false
                                                       << V::PlainHttpRefused << http << "1.3.deb" << true;
        // Blanks and non-ASCII letters in a version pass through into the file name unchanged.
        QTest::newRow("version with blanks and letters")
            << "2.0 Grün beta|" + https + "|" + md5 << "2.0 Grün beta" << false << V::Ready << https
            << "2.0 Grün beta.deb" << true;
    }

    void plan()
    {
        QFETCH(QString, offered);
        QFETCH(QString, chosen);
        QFETCH(bool, allowHttp);
        QFETCH(ZtUpdateCheck::Verdict, verdict);
        QFETCH(QString, url);
        QFETCH(QString, fileName);
        QFETCH(bool, listHttps);

        // rows owns the bytes that the ZtVersionInfo pointers below borrow, so it must stay alive
        // until plan() has returned.
        const std::vector<Entry> rows = entries(offered);
        std::vector<ZtVersionInfo> list;
        // desc and bug are non-const char*, so a static writable empty buffer is shared by all
        // entries instead of a string literal.
        static char empty[] = "";
        for (const Entry& e : rows) {
            // Value-initialising zeroes every field that is not set below.
            ZtVersionInfo info = {};
            info.version = const_cast<char*>(e.version.constData());
            info.desc = empty;
            info.bug = empty;
            info.url = const_cast<char*>(e.url.constData());
            // Each entry announces kPackage's size (1500), which Ready rows compare against
            // plan.size.
            info.size = quint64(kPackage.size());
            info.md5 = const_cast<char*>(e.md5.constData());
            list.push_back(info);
        }
        // An empty vector passes nullptr rather than data(). Trust takes listHttps first and
        // allowHttp second.
        const ZtUpdateCheck::Plan plan =
            ZtUpdateCheck::plan(list.empty() ? nullptr : list.data(), unsigned(list.size()), chosen,
                                ZtUpdateCheck::Trust{listHttps, allowHttp});
        QCOMPARE(plan.verdict, verdict);
        QCOMPARE(plan.url, url);
        QCOMPARE(plan.fileName, fileName);
        // reason() is empty exactly when the verdict is Ready, so every refusal comes with a text
        // to show.
        QCOMPARE(ZtUpdateCheck::reason(plan).isEmpty(), verdict == ZtUpdateCheck::Verdict::Ready);
        if (verdict == ZtUpdateCheck::Verdict::Ready) {
            QCOMPARE(plan.md5, kMd5); // kept in lower case
            QCOMPARE(plan.size, quint64(kPackage.size()));
        }
    }

    // Whether a file on disk is the announced package.
    void verify_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QString>("announcedMd5");
        QTest::addColumn<qint64>("announcedSize");
        QTest::addColumn<ZtUpdateCheck::Check>("check");

        using C = ZtUpdateCheck::Check;
        // The size is a qint64 to match the column type exactly, since QFETCH requires the
        // declared type.
        const qint64 size = kPackage.size();
        QTest::newRow("md5 right") << kPackage << kMd5 << size << C::Verified;
        QTest::newRow("md5 right, upper case") << kPackage << kMd5.toUpper() << size << C::Verified;
        // An announced size of 0 is taken as "not announced" and skips the size comparison.
        QTest::newRow("size not announced") << kPackage << kMd5 << qint64(0) << C::Verified;
        // Replacing the first byte keeps the size at 1500 but changes the hash.
        QTest::newRow("md5 wrong") << QByteArray(kPackage).replace(0, 1, "K") << kMd5 << size << C::Md5Mismatch;
        // One extra byte changes both size and hash, and SizeMismatch is the expected result.
        QTest::newRow("size wrong") << kPackage + "x" << kMd5 << size << C::SizeMismatch;
        // A zero-byte file counts as Missing, even with size 0 and the hash the row names.
        QTest::newRow("empty file is no package, even with the md5 of nothing")
            << QByteArray("") << QString("d41d8cd98f00b204e9800998ecf8427e") << qint64(0) << C::Missing;
        // A null content, unlike the empty one above, means no file is written at all.
        QTest::newRow("no file") << QByteArray() << kMd5 << size << C::Missing;
    }

    void verify()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, announcedMd5);
        QFETCH(qint64, announcedSize);
        QFETCH(ZtUpdateCheck::Check, check);

        // QTemporaryDir removes the folder and the file when the slot returns.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("1.3.deb");
        // isNull(), not isEmpty(), tells the "no file" row apart from the empty-file row.
        if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Only md5 and size are filled in, since these are the announced values verify() compares
        // against.
        ZtUpdateCheck::Plan plan;
        plan.md5 = announcedMd5;
        plan.size = quint64(announcedSize);
        QString md5;
        QCOMPARE(ZtUpdateCheck::verify(path, plan, &md5), check);
        // On success the out-parameter holds the hash of the file in lower case, whatever case was
        // announced.
        if (check == ZtUpdateCheck::Check::Verified)
            QCOMPARE(md5, announcedMd5.toLower());
    }

    // Plain http only when the installation settings say so.
    void plainHttpAllowed_data()
    {
        QTest::addColumn<QByteArray>("ini"); // null: no file
        QTest::addColumn<bool>("allowed");
        // Only "allow_http_updates=1" under [version] allows http. A missing file, a missing key,
        // 0, "yes" or the key under another section all refuse.
        QTest::newRow("no installation settings") << QByteArray() << false;
        QTest::newRow("not mentioned") << QByteArray("[version]\nserver=http://127.0.0.1:1\n") << false;
        QTest::newRow("switched on") << QByteArray("[version]\nallow_http_updates=1\n") << true;
        QTest::newRow("switched off") << QByteArray("[version]\nallow_http_updates=0\n") << false;
        QTest::newRow("not a number") << QByteArray("[version]\nallow_http_updates=yes\n") << false;
        QTest::newRow("other section") << QByteArray("[admin]\nallow_http_updates=1\n") << false;
    }

    void plainHttpAllowed()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, allowed);
        // A fresh sandbox per row keeps one row's settings from leaking into the next.
        VersionTestEnv env;
        QVERIFY(env.init());
        if (!ini.isNull())
            env.writeInstallIni(ini);
        QCOMPARE(ZtUpdateCheck::plainHttpAllowed(), allowed);
    }

    // Whether the version list comes over https: the server address as the
    // version library reads it.
    void listOverHttps_data()
    {
        QTest::addColumn<QByteArray>("server"); // in the installation settings
        QTest::addColumn<QByteArray>("env");    // KIVORA_VERSION_SERVER
        QTest::addColumn<bool>("https");
        QTest::newRow("https") << QByteArray("https://updates.example:50080") << QByteArray() << true;
        // Leading blanks are ignored and the scheme is matched without regard to case.
        QTest::newRow("HTTPS in capitals, blanks around") << QByteArray(" HTTPS://updates.example") << QByteArray()
                                                         << true;
        QTest::newRow("http") << QByteArray("http://updates.example:50080") << QByteArray() << false;
        // An address without a scheme is treated as http.
        QTest::newRow("no scheme is http") << QByteArray("updates.example") << QByteArray() << false;
        QTest::newRow("https in the path only") << QByteArray("updates.example/https://x") << QByteArray() << false;
        QTest::newRow("no server") << QByteArray() << QByteArray() << false;
        // KIVORA_VERSION_SERVER takes precedence over the settings in both directions, as this row
        // and the next show.
        QTest::newRow("environment over settings")
            << QByteArray("https://updates.example") << QByteArray("http://127.0.0.1:1") << false;
        QTest::newRow("environment https") << QByteArray("http://updates.example") << QByteArray("https://127.0.0.1:1")
                                           << true;
    }

    void listOverHttps()
    {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, env);
        QFETCH(bool, https);
        // Named sandbox because env is already the data column.
        VersionTestEnv sandbox;
        QVERIFY(sandbox.init());
        sandbox.writeInstallIni("[version]\nserver=" + server + "\n");
        // An empty column leaves the variable unset, so only the settings decide.
        if (!env.isEmpty())
            qputenv("KIVORA_VERSION_SERVER", env);
        const ZtUpdateCheck::Trust trust = ZtUpdateCheck::currentTrust();
        // The variable is unset before QCOMPARE, because a failing QCOMPARE returns from the slot
        // and would leave it set for later rows.
        qunsetenv("KIVORA_VERSION_SERVER");
        QCOMPARE(trust.listOverHttps, https);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since nothing here makes widgets.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
