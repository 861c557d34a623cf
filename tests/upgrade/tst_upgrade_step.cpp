// The install step that runs as root, driven through the stand-in privilege
// agent (the tests' build of the step, a work folder of the sandbox, the
// stand-in package tool): what it accepts, what it refuses and with which
// status, and that the package tool only ever sees its private copy.
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

#include "UpgradeTestEnv.h"

class TestUpgradeStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void step_data();
    void step();

private:
    UpgradeTestEnv m_env;
    QString m_package; // scanner-driver-kivora 1:2.0.0-1
};

void TestUpgradeStep::initTestCase()
{
    QVERIFY(m_env.init());
    m_package = m_env.path("2.0.0.deb");
    QVERIFY(m_env.makeDeb(m_package, "scanner-driver-kivora", "1:2.0.0-1"));
}

void TestUpgradeStep::init()
{
    QVERIFY(m_env.init());
    m_env.clearPkexecArgs();
    QDir(m_env.path("work")).removeRecursively();
}

void TestUpgradeStep::step_data()
{
    QTest::addColumn<QStringList>("args");  // %P package path, %S size, %M MD5
    QTest::addColumn<QString>("file");      // what lies at %P: "deb", "other", "newer", "junk", "folder",
                                            // "link", "fifo", "none"
    QTest::addColumn<QString>("work");      // the work folder: "private", "open", "link"
    QTest::addColumn<QByteArray>("dpkgExit");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");      // in the one line on standard error

    const QStringList good { "-pkgpath=%P", "-size=%S", "-md5=%M", "-name=scanner-driver-kivora",
                             "-version=1:2.0.0-1" };
    const auto with = [&](int index, const QString& arg) {
        QStringList a = good;
        a[index] = arg;
        return a;
    };
    QTest::newRow("installed through the package tool") << good << "deb" << "private" << QByteArray("0") << 0 << "";
    QTest::newRow("MD5 in capitals") << with(2, "-md5=%m") << "deb" << "private" << QByteArray("0") << 0 << "";
    QTest::newRow("package tool fails") << good << "deb" << "private" << QByteArray("2") << 12
                                        << "dpkg -i ended with exit status 2";
    QTest::newRow("relative path") << with(0, "-pkgpath=2.0.0.deb") << "deb" << "private" << QByteArray("0") << 2
                                   << "not absolute";
    QTest::newRow("option for a path") << with(0, "--pkgpath=%P") << "deb" << "private" << QByteArray("0") << 2
                                       << "unknown argument";
    QTest::newRow("unknown argument") << QStringList(good) + QStringList { "--force-all" } << "deb" << "private"
                                      << QByteArray("0") << 2 << "unknown argument \"--force-all\"";
    QTest::newRow("argument twice") << QStringList(good) + QStringList { "-pkgpath=/etc/passwd" } << "deb"
                                    << "private" << QByteArray("0") << 2 << "given twice";
    QTest::newRow("version missing") << QStringList(good.mid(0, 4)) << "deb" << "private" << QByteArray("0") << 2
                                     << "-version= is missing";
    QTest::newRow("size not a number") << with(1, "-size=12k") << "deb" << "private" << QByteArray("0") << 2
                                       << "size";
    QTest::newRow("MD5 not hexadecimal") << with(2, "-md5=%M;") << "deb" << "private" << QByteArray("0") << 2
                                         << "MD5";
    QTest::newRow("name not a package name") << with(3, "-name=../x") << "deb" << "private" << QByteArray("0") << 2
                                             << "package name";
    QTest::newRow("no such file") << good << "none" << "private" << QByteArray("0") << 3 << "cannot be opened";
    QTest::newRow("a folder") << good << "folder" << "private" << QByteArray("0") << 3 << "not a regular file";
    QTest::newRow("a symbolic link to the package") << good << "link" << "private" << QByteArray("0") << 3
                                                    << "cannot be opened";
    QTest::newRow("a named pipe") << good << "fifo" << "private" << QByteArray("0") << 3 << "not a regular file";
    QTest::newRow("size differs") << with(1, "-size=1") << "deb" << "private" << QByteArray("0") << 5 << "bytes";
    QTest::newRow("MD5 differs") << with(2, "-md5=0123456789abcdef0123456789abcdef") << "deb" << "private"
                                 << QByteArray("0") << 5 << "MD5";
    QTest::newRow("not a Debian package") << good << "junk" << "private" << QByteArray("0") << 6
                                          << "not a Debian package";
    QTest::newRow("another package") << good << "other" << "private" << QByteArray("0") << 6
                                     << "is \"evil-tools\", not \"scanner-driver-kivora\"";
    QTest::newRow("another version") << good << "newer" << "private" << QByteArray("0") << 6
                                     << "has version 1:2.0.1-1, not 1:2.0.0-1";
    QTest::newRow("work folder open to others") << good << "deb" << "open" << QByteArray("0") << 4
                                                << "not a private folder";
    QTest::newRow("work folder a symbolic link") << good << "deb" << "link" << QByteArray("0") << 4
                                                 << "not a private folder";
}

void TestUpgradeStep::step()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(QString, work);
    QFETCH(QByteArray, dpkgExit);
    QFETCH(int, status);
    QFETCH(QString, said);

    const QString path = m_env.path("cfg/package.deb");
    QDir(m_env.path("cfg")).removeRecursively();
    QDir().mkpath(m_env.path("cfg"));
    if (file == "deb") {
        QVERIFY(QFile::copy(m_package, path));
    } else if (file == "other") {
        QVERIFY(m_env.makeDeb(path, "evil-tools", "1:2.0.0-1"));
    } else if (file == "newer") {
        QVERIFY(m_env.makeDeb(path, "scanner-driver-kivora", "1:2.0.1-1"));
    } else if (file == "junk") {
        QVERIFY(UpgradeTestEnv::write(path, "!<arch>\nnot really\n", false));
    } else if (file == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (file == "link") {
        QVERIFY(QFile::link(m_package, path));
    } else if (file == "fifo") {
        QCOMPARE(mkfifo(path.toUtf8().constData(), 0600), 0);
    }
    // What the step is told is what the fixture is, unless a row says otherwise.
    const PackageCheck told =
        UpgradeTestEnv::checkOf(file == "other" || file == "newer" || file == "junk" ? path : m_package, QString());
    const QString root = m_env.path("work/root");
    if (work == "open") {
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther));
    } else if (work == "link") {
        QVERIFY(QDir().mkpath(m_env.path("elsewhere")));
        QVERIFY(QFile::setPermissions(m_env.path("elsewhere"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(m_env.path("work")));
        QVERIFY(QFile::link(m_env.path("elsewhere"), root));
    }
    qputenv("FAKE_DPKG_EXIT", dpkgExit);

    QStringList stepArgs { m_env.inst("KvInstallPackage") };
    for (QString a : args)
        stepArgs << a.replace("%P", path).replace("%S", QString::number(told.size)).replace("%M", told.md5)
                        .replace("%m", told.md5.toUpper());
    QProcess agent;
    agent.start(QStringLiteral(KV_STANDIN_AGENT_DIR "/pkexec"), stepArgs);
    QVERIFY(agent.waitForFinished(60000));
    QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(agent.readAllStandardError());
    QVERIFY2(agent.exitCode() == status, qPrintable(err));
    if (!said.isEmpty()) {
        const QStringList lines = err.split('\n', Qt::SkipEmptyParts).filter("KvInstallPackage:");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(said), qPrintable(lines.first()));
    }

    if (status == 0 || status > 10) {
        m_env.verifyDpkgSawPrivateCopy(told.md5);
        if (QTest::currentTestFailed())
            return;
    } else {
        QCOMPARE(m_env.dpkgArgs(), QStringList { "<not run>" });
    }
    QCOMPARE(QFile::exists(m_env.path("work/installed/opt/x/payload")), status == 0);
    if (work == "private") {
        QCOMPARE(QFileInfo(root).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther
                                                   | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup),
                 QFile::Permissions());
        // No copy is left behind.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
    // The user's file is as it was.
    if (file == "deb") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(quint64(f.size()), told.size);
    }
}

QTEST_MAIN(TestUpgradeStep)
#include "tst_upgrade_step.moc"
