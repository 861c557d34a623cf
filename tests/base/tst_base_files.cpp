// Per-user folders, names and parts of paths, temporary names, UUIDs, folder
// removal, INI profiles and the log of the base library.
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "ZtBase.h"

namespace {

// Fills the whole buffer through fn and returns its text as UTF-8. The buffer is seeded with
// "junk", so a call that leaves it untouched returns "junk" rather than an empty string, and a
// test can tell "cleared" from "never written". The result goes to *result only when a pointer is
// given.
QString call(ZtResult (*fn)(char*, uint32_t), ZtResult* result = nullptr)
{
    char buf[1024] = "junk";
    ZtResult r = fn(buf, sizeof buf);
    if (result)
        *result = r;
    return QString::fromUtf8(buf);
}

// Same as call for the functions that split a path. The size passed to fn may be smaller than the
// real 512-byte buffer. A test can then claim a short buffer without any risk of overrunning it.
QString part(ZtResult (*fn)(const char*, char*, uint32_t), const QByteArray& path, uint32_t size = 512,
             ZtResult* result = nullptr)
{
    char buf[512] = "junk";
    ZtResult r = fn(path.constData(), buf, size);
    if (result)
        *result = r;
    return QString::fromUtf8(buf);
}

} // namespace

// Each test function and each data row runs inside its own sandbox from init. The environment
// variables set there steer every per-user folder the library picks, so nothing touches the real
// home.
class TestBaseFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void userFolders_data();
    void userFolders();
    void noHomeNoFolders();
    void programNames();
    void pathParts_data();
    void pathParts();
    void standardiseRefusals();
    void tmpNamesAndUuids();
    void folders();

    void profileReads_data();
    void profileReads();
    void profileWrites();
    void profileNamesWithBlanks_data();
    void profileNamesWithBlanks();
    void profileRefusals();
    void regularFilesOnly_data();
    void regularFilesOnly();
    void profileSeesEveryChange();

    void logging();
    void logShowsWhatWasSaid_data();
    void logShowsWhatWasSaid();
    void logTakesEveryByte();
    void logSkipsFifo_data();
    void logSkipsFifo();

private:
    // Absolute path of the current sandbox. It is only meaningful between init and cleanup.
    QString m_root;
    // Owns the sandbox folder. Resetting it deletes the whole tree, including whatever the library
    // created inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestBaseFiles::init()
{
    // A new temporary folder for every test, so log files, profiles and temporary names never
    // carry over from an earlier test.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path();
    // The library reads these variables from the process environment. They are set before any
    // library call in a test. Only home and tmp are created below; config and state stay missing
    // so tests can see the library create them.
    qputenv("HOME", QFile::encodeName(m_root + "/home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root + "/config"));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_root + "/state"));
    qputenv("TMPDIR", QFile::encodeName(m_root + "/tmp"));
    QDir().mkpath(m_root + "/home");
    QDir().mkpath(m_root + "/tmp");
}

void TestBaseFiles::cleanup()
{
    // Removes the sandbox. The environment variables still point into it until the next init
    // replaces them.
    m_dir.reset();
}

void TestBaseFiles::userFolders_data()
{
    // which selects the function under test; expected is appended to m_root. When userDirs is
    // empty, no user-dirs.dirs file is written.
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("xdgSet");
    QTest::addColumn<QByteArray>("userDirs"); // content of user-dirs.dirs, empty = none
    QTest::addColumn<QString>("expected");    // relative to the sandbox
    // The application name is part of every config and log folder, so the expected paths are built
    // from it.
    const QString app = QCoreApplication::applicationName();
    QTest::newRow("config from XDG") << "config" << true << QByteArray() << "/config/" + app + "/";
    QTest::newRow("config under home") << "config" << false << QByteArray() << "/home/.config/" + app + "/";
    QTest::newRow("log from XDG") << "log" << true << QByteArray() << "/state/" + app + "/log/";
    QTest::newRow("log under home") << "log" << false << QByteArray() << "/home/.local/state/" + app + "/log/";
    QTest::newRow("documents without user dirs") << "documents" << true << QByteArray() << "/home/Documents/";
    QTest::newRow("documents relative to home")
        << "documents" << true << QByteArray("# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n")
        << "/home/文档/";
    QTest::newRow("documents absolute") << "documents" << true
                                        << QByteArray("XDG_DOCUMENTS_DIR=\"@ROOT@/papers/my \\\"docs\\\"\"\n")
                                        << "/papers/my \"docs\"/";
    // "$HOME/" names the home folder itself, so the library falls back to Documents under home, as
    // in the row without user dirs.
    QTest::newRow("documents switched off") << "documents" << true << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/\"\n")
                                            << "/home/Documents/";
    QTest::newRow("documents, user dirs under home") << "documents" << false
                                                     << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n")
                                                     << "/home/Docs/";
}

void TestBaseFiles::userFolders()
{
    QFETCH(QString, which);
    QFETCH(bool, xdgSet);
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, expected);
    // With both XDG variables gone, the library must fall back to .config and .local/state under
    // HOME. The next init sets them again for the following row.
    if (!xdgSet) {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }
    if (!userDirs.isEmpty()) {
        // user-dirs.dirs is placed in whichever config folder the library uses for that row:
        // XDG_CONFIG_HOME when set, otherwise $HOME/.config.
        QString folder = xdgSet ? m_root + "/config" : m_root + "/home/.config";
        QDir().mkpath(folder);
        QFile f(folder + "/user-dirs.dirs");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Replaces @ROOT@ with the sandbox path so the absolute row can point inside the sandbox.
        // The replacement changes only this fetched copy.
        f.write(userDirs.replace("@ROOT@", m_root.toUtf8()));
    }
    // Any value of which other than config or log tests the documents folder.
    auto fn = which == "config" ? ZtBase_GetConfigPath : which == "log" ? ZtBase_GetLogFilePath : ZtBase_GetDocumentsPath;
    ZtResult r = ZT_RESULT_FAIL;
    const QString path = call(fn, &r);
    QCOMPARE(r, ZT_RESULT_OK);
    QCOMPARE(path, m_root + expected);
    // The folder did not exist before the call. Finding it as a directory shows the getter also
    // creates it.
    QVERIFY(QFileInfo(path).isDir()); // created when missing

    // Every expected path starts with the sandbox root, so it is longer than 7 bytes and cannot
    // fit with its terminator. The first byte must be cleared, which shows "junk" is not left
    // behind on refusal.
    char small[8] = "junk";
    QCOMPARE(fn(small, sizeof small), ZT_RESULT_BUFFER_TOO_SMALL);
    QCOMPARE(small[0], '\0');
}

// Without HOME and without a password-database entry no per-user folder
// exists: never one under /tmp that every user shares. Absolute XDG folders
// still count.
void TestBaseFiles::noHomeNoFolders()
{
    // The child starts from this process's environment, which already holds the sandbox values
    // from init, minus the three variables that could name a home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        env.remove(var);
    // NOPASSWD_SHIM names the shim library. Its getpwuid and getpwuid_r replace the C library's in
    // the child and report no entry for the user.
    env.insert("LD_PRELOAD", NOPASSWD_SHIM);
    // The sanitizers' run-time would otherwise insist on coming first.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    // Runs the probe in the sandbox and waits up to 60 seconds. On a timeout or a non-zero exit it
    // returns one line holding the child's stderr, which then fails the comparison. Otherwise it
    // returns stdout split into non-empty lines.
    auto probe = [&](const QProcessEnvironment& e) {
        QProcess p;
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(m_root);
        p.start(QStringLiteral(FOLDERS_PROBE), QStringList());
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QStringList{"probe failed: " + QString::fromUtf8(p.readAllStandardError())};
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    // The probe prints "<result> <path>" and seeds its buffer with "unset". The code followed by a
    // space alone therefore means the buffer was emptied, not left as "unset".
    const QString notFound = QString::number(ZT_RESULT_NOT_FOUND) + " ";
    // The three entries are config, documents and log, in the probe's order.
    QCOMPARE(probe(env), (QStringList{notFound, notFound, notFound}));

    // Absolute XDG folders bring back config and log. Documents still depends on a home, so it
    // stays NOT_FOUND. The test expects OK to print as 0.
    env.insert("XDG_CONFIG_HOME", m_root + "/config");
    env.insert("XDG_STATE_HOME", m_root + "/state");
    const QStringList some = probe(env);
    QCOMPARE(some.size(), 3);
    QVERIFY2(some[0].startsWith("0 " + m_root + "/config/"), qPrintable(some[0]));
    QCOMPARE(some[1], notFound);
    QVERIFY2(some[2].startsWith("0 " + m_root + "/state/"), qPrintable(some[2]));
}

void TestBaseFiles::programNames()
{
    // QCoreApplication defaults its application name to the executable's name, which is what the
    // library must report.
    QCOMPARE(call(ZtBase_GetProcessName), QCoreApplication::applicationName());
    char buf[1024] = {};
    // A null address names the main executable. It is compared with the canonical path, so
    // symbolic links must already be resolved.
    QCOMPARE(ZtBase_GetModuleName(nullptr, buf, sizeof buf), ZT_RESULT_OK);
    QCOMPARE(QString::fromUtf8(buf), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // An address inside the library names the library's file.
    QCOMPARE(ZtBase_GetModuleName(reinterpret_cast<ZtPointer>(&ZtBase_GetUuid), buf, sizeof buf), ZT_RESULT_OK);
    QVERIFY2(QString::fromUtf8(buf).endsWith("/zurEdIdez.so"), buf);
    QVERIFY(QFileInfo::exists(QString::fromUtf8(buf)));

    // When this variable is set, its value is returned as it stands. Without it, the path is a
    // fixed file name in the canonical folder of the executable.
    qputenv("KIVORA_INSTALL_INI", "/etc/kivora/install.ini");
    QCOMPARE(call(ZtBase_GetInstallIniPath), QStringLiteral("/etc/kivora/install.ini"));
    qunsetenv("KIVORA_INSTALL_INI");
    QCOMPARE(call(ZtBase_GetInstallIniPath),
             QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath() + "/kivora-install.ini");
}

void TestBaseFiles::pathParts_data()
{
    // folder keeps its trailing slash; suffix is the text after the last dot of the name part
    // only. So "c.tar.gz" gives "gz", and "/a.d/readme" gives no suffix.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("file in folder") << QByteArray("/a/b/c.tar.gz") << "/a/b/" << "c.tar.gz" << "gz";
    QTest::newRow("bare name") << QByteArray("page") << "" << "page" << "";
    QTest::newRow("folder") << QByteArray("/a/b/") << "/a/b/" << "" << "";
    QTest::newRow("dot in folder only") << QByteArray("/a.d/readme") << "/a.d/" << "readme" << "";
    // A URL is split at its last slash like any path; the scheme's slashes stay in the folder
    // part.
    QTest::newRow("url") << QByteArray("http://h/pkg/2.1.0.deb") << "http://h/pkg/" << "2.1.0.deb" << "deb";
    QTest::newRow("non-ascii") << QByteArray("/文档/页.jpg") << "/文档/" << "页.jpg" << "jpg";
    QTest::newRow("empty") << QByteArray("") << "" << "" << "";
}

void TestBaseFiles::pathParts()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QCOMPARE(part(ZtBase_GetFilePath, path), folder);
    QCOMPARE(part(ZtBase_GetFileName, path), name);
    QCOMPARE(part(ZtBase_GetFileSuffix, path), suffix);
    // A result that does not fit is never cut.
    if (!name.isEmpty()) {
        ZtResult r = ZT_RESULT_OK;
        // A size equal to the name's byte count leaves no room for the terminator. For example,
        // "c.tar.gz" is 8 bytes, so size 8 is refused, and the buffer comes back empty rather than
        // as "junk" or a cut name.
        QCOMPARE(part(ZtBase_GetFileName, path, uint32_t(name.toUtf8().size()), &r), QString());
        QCOMPARE(r, ZT_RESULT_BUFFER_TOO_SMALL);
    }
}

void TestBaseFiles::standardiseRefusals()
{
    char buf[16] = "junk";
    // A null input is refused, and the output is still cleared. A null output or a zero size is
    // refused as well.
    QCOMPARE(ZtBase_StandardiseFileName(nullptr, buf, sizeof buf), ZT_RESULT_INVALID_ARG);
    QCOMPARE(buf[0], '\0');
    QCOMPARE(ZtBase_StandardiseFileName("/a", nullptr, 16), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_StandardiseFileName("/a", buf, 0), ZT_RESULT_INVALID_ARG);
    // An empty input is accepted and standardises to an empty string.
    QCOMPARE(ZtBase_StandardiseFileName("", buf, sizeof buf), ZT_RESULT_OK);
    QCOMPARE(buf[0], '\0');
    // The result may be exactly size - 1 bytes long.
    QCOMPARE(ZtBase_StandardiseFileName("/abc//def", buf, 9), ZT_RESULT_OK);
    QCOMPARE(QByteArray(buf), QByteArray("/abc/def"));
    QCOMPARE(ZtBase_StandardiseFileName("/abc//defg", buf, 9), ZT_RESULT_BUFFER_TOO_SMALL);
    QCOMPARE(buf[0], '\0');
}

void TestBaseFiles::tmpNamesAndUuids()
{
    char a[256] = {}, b[256] = {};
    // Each call creates a real file in TMPDIR, which is the sandbox's tmp, with the given suffix
    // and mode 0600. Two calls must give different names.
    QCOMPARE(ZtBase_GetTmpFileName("dmp", a, sizeof a), ZT_RESULT_OK);
    QCOMPARE(ZtBase_GetTmpFileName("dmp", b, sizeof b), ZT_RESULT_OK);
    QVERIFY(qstrcmp(a, b) != 0);
    for (const char* name : {a, b}) {
        QFileInfo fi(QString::fromUtf8(name));
        QVERIFY2(fi.exists(), name);
        QCOMPARE(fi.absolutePath(), m_root + "/tmp");
        QVERIFY(fi.fileName().endsWith(".dmp"));
        struct stat st;
        QCOMPARE(stat(name, &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
    // A suffix that could leave the temporary folder is refused, and a 10-byte buffer cannot hold
    // the sandbox path.
    QCOMPARE(ZtBase_GetTmpFileName("../x", a, sizeof a), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_GetTmpFileName("dmp", a, 10), ZT_RESULT_BUFFER_TOO_SMALL);
    // Exactly the two files made above are present, which shows the two refused calls created
    // nothing.
    QCOMPARE(QDir(m_root + "/tmp").entryList(QDir::Files).size(), 2); // refusals leave nothing

    // Matches a lowercase version-4 UUID: "4" starts the third group and 8, 9, a or b starts the
    // fourth.
    const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        // 36 characters plus the terminator need 37 bytes; 36 bytes are too small, as the check
        // below shows.
        char buf[37] = {};
        QCOMPARE(ZtBase_GetUuid(buf, sizeof buf), ZT_RESULT_OK);
        QVERIFY2(uuid.match(buf).hasMatch(), buf);
        seen.insert(buf);
    }
    // Fifty calls give fifty distinct values.
    QCOMPARE(seen.size(), 50);
    char small[36] = "junk";
    QCOMPARE(ZtBase_GetUuid(small, sizeof small), ZT_RESULT_BUFFER_TOO_SMALL);
    QCOMPARE(small[0], '\0');
}

void TestBaseFiles::folders()
{
    const QByteArray nested = QFile::encodeName(m_root + "/x/y/z/");
    // Creates every missing level of the path; a trailing slash is accepted.
    QCOMPARE(ZtBase_CreateDir(nested.constData()), ZT_RESULT_OK);
    QVERIFY(QFileInfo(m_root + "/x/y/z").isDir());
    QCOMPARE(ZtBase_CreateDir(nested.constData()), ZT_RESULT_OK); // exists afterwards: 0

    // A folder over a file, or where a file is, cannot be made; errno says
    // why, for the caller to tell.
    QFile file(m_root + "/x/plain");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    for (const char* path : {"/x/plain/sub", "/x/plain"}) {
        // errno is cleared first, so ENOTDIR can only come from this call. Both a folder below a
        // file and a folder at a file's path fail the same way.
        errno = 0;
        QVERIFY(ZtBase_CreateDir(QFile::encodeName(m_root + path).constData()) != ZT_RESULT_OK);
        QCOMPARE(errno, ENOTDIR);
    }

    // Removing a tree never follows a link out of it.
    QDir().mkpath(m_root + "/keep");
    QFile kept(m_root + "/keep/precious");
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();
    // The link sits inside the tree to be deleted and points outside it. Deleting the tree removes
    // the link itself, while the file it reaches must survive.
    QVERIFY(QFile::link(m_root + "/keep", m_root + "/x/y/link"));
    QCOMPARE(ZtBase_DeleteDir(QFile::encodeName(m_root + "/x").constData()), ZT_RESULT_OK);
    QVERIFY(!QFileInfo::exists(m_root + "/x"));
    QVERIFY(QFileInfo::exists(m_root + "/keep/precious"));
    // Deleting a tree that no longer exists reports NOT_FOUND, not OK.
    QCOMPARE(ZtBase_DeleteDir(QFile::encodeName(m_root + "/x").constData()), ZT_RESULT_NOT_FOUND);

    QCOMPARE(ZtBase_DeleteFile(QFile::encodeName(m_root + "/keep/precious").constData()), ZT_RESULT_OK);
    QVERIFY(!QFileInfo::exists(m_root + "/keep/precious"));
    // The same holds for a single file; a null folder path is refused.
    QCOMPARE(ZtBase_DeleteFile(QFile::encodeName(m_root + "/keep/precious").constData()), ZT_RESULT_NOT_FOUND);
    QCOMPARE(ZtBase_CreateDir(nullptr), ZT_RESULT_INVALID_ARG);
}

void TestBaseFiles::profileReads_data()
{
    // A null content means no file is written at all. Every other row shares one file with these
    // traits: a leading byte order mark and comment, a value with blanks around it, a CRLF line, a
    // number with a sign, trailing junk, a value past the int32 range, a commented key, a second
    // section, and [aquire] appearing again.
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("text");  // GetProfileString with default "def"
    QTest::addColumn<int>("number");    // GetProfileInt with default -7
    // "huge" exceeds the int32 maximum of 2147483647, and "4x" has trailing junk. Neither parses,
    // so GetProfileInt falls back to the default of -7 even though the key exists.
    const QByteArray file("\xEF\xBB\xBF; settings\n[aquire]\nnamePrefix = 扫描 \nstartIndex=+12\r\n"
                          "digit=-3\nformat=4x\nhuge=99999999999\n#x=1\n[Other]\nname=second\n"
                          "[aquire]\nlate=1\n");
    QTest::newRow("no file") << QByteArray() << QByteArray("aquire") << QByteArray("namePrefix") << "def" << -7;
    QTest::newRow("cjk value, blanks ignored") << file << QByteArray("aquire") << QByteArray("namePrefix")
                                               << "扫描" << -7;
    QTest::newRow("signed number, CRLF line") << file << QByteArray("aquire") << QByteArray("startIndex") << "+12"
                                              << 12;
    QTest::newRow("negative number") << file << QByteArray("aquire") << QByteArray("digit") << "-3" << -3;
    QTest::newRow("trailing junk is no number") << file << QByteArray("aquire") << QByteArray("format") << "4x"
                                                << -7;
    QTest::newRow("out of range is no number") << file << QByteArray("aquire") << QByteArray("huge")
                                               << "99999999999" << -7;
    QTest::newRow("commented key") << file << QByteArray("aquire") << QByteArray("#x") << "def" << -7;
    QTest::newRow("missing key") << file << QByteArray("aquire") << QByteArray("none") << "def" << -7;
    QTest::newRow("missing section") << file << QByteArray("export") << QByteArray("namePrefix") << "def" << -7;
    // Section and key names match regardless of case: "other" finds [Other] and "NAME" finds name.
    QTest::newRow("names ignore case") << file << QByteArray("other") << QByteArray("NAME") << "second" << -7;
    // "late" sits in the second [aquire] block. A section seen twice is searched in both places.
    QTest::newRow("section met again") << file << QByteArray("aquire") << QByteArray("late") << "1" << 1;
}

void TestBaseFiles::profileReads()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QString, text);
    QFETCH(int, number);
    const QByteArray path = QFile::encodeName(m_root + "/profile.ini");
    // QByteArray() is null but the shared file is not, so only the "no file" row leaves the path
    // missing.
    if (!content.isNull()) {
        QFile f(m_root + "/profile.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    char buf[512] = "junk";
    // Both reads report OK even when they return the default.
    QCOMPARE(ZtBase_GetProfileString(path, section, key, "def", buf, sizeof buf), ZT_RESULT_OK);
    QCOMPARE(QString::fromUtf8(buf), text);
    int32_t value = 0;
    // Both reads use the same text, so "+12" gives 12, "-3" gives -3, and anything unparsable
    // gives -7.
    QCOMPARE(ZtBase_GetProfileInt(path, section, key, -7, &value), ZT_RESULT_OK);
    QCOMPARE(int(value), number);
}

void TestBaseFiles::profileWrites()
{
    const QString path = m_root + "/cfg/config.ini";
    const QByteArray file = QFile::encodeName(path);
    QDir().mkpath(m_root + "/cfg");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file holds comments and a blank line between sections. All of them must survive the
    // writes below.
    f.write("; keep me\n[a]\nx=1\n\n[b]\n# and me\ny=2\n");
    f.close();
    // The mode becomes 0600, so the check after the writes can tell whether the replaced file kept
    // it.
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // Numbers are written in the C locale whatever the process's locale.
    QLocale::setDefault(QLocale(QLocale::German));
    setlocale(LC_ALL, "de_DE.UTF-8");
    // Replaces x in place. The string write below adds "new" at the end of [a], before its blank
    // line. Section c does not exist, so it is appended after a blank line. "B"/"Y" matches [b] y
    // regardless of case and keeps the file's own spelling.
    QCOMPARE(ZtBase_SetProfileInt(file, "a", "x", -1234567), ZT_RESULT_OK);
    QCOMPARE(ZtBase_SetProfileString(file, "a", "new", "文字 = text"), ZT_RESULT_OK);
    QCOMPARE(ZtBase_SetProfileString(file, "c", "z", "3"), ZT_RESULT_OK);
    QCOMPARE(ZtBase_SetProfileString(file, "B", "Y", "two"), ZT_RESULT_OK);
    setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());

    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    f.close();
    // The value holding "=" is stored raw, and reading it back below returns it whole.
    QCOMPARE(after, QByteArray("; keep me\n[a]\nx=-1234567\nnew=文字 = text\n\n[b]\n# and me\ny=two\n\n[c]\nz=3\n"));
    int32_t x = 0;
    QCOMPARE(ZtBase_GetProfileInt(file, "a", "x", 0, &x), ZT_RESULT_OK);
    QCOMPARE(int(x), -1234567);
    char buf[64] = {};
    ZtBase_GetProfileString(file, "a", "new", "", buf, sizeof buf);
    QCOMPARE(QString::fromUtf8(buf), QStringLiteral("文字 = text"));

    // Rewritten through a rename: the mode stays, no temporary file is left.
    QCOMPARE(f.permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Hidden files are listed too, so any temporary file left from the rename would show up here.
    QCOMPARE(QDir(m_root + "/cfg").entryList(QDir::Files | QDir::Hidden), QStringList{"config.ini"});

    // A value longer than the buffer is refused, not cut.
    QCOMPARE(ZtBase_SetProfileString(file, "a", "long", QByteArray(600, 'v')), ZT_RESULT_OK);
    char small[512] = "junk";
    QCOMPARE(ZtBase_GetProfileString(file, "a", "long", "def", small, sizeof small), ZT_RESULT_BUFFER_TOO_SMALL);
    QCOMPARE(small[0], '\0');
}

// Reads and writes take a section or key name the same way, without its
// surrounding blanks: what a write stores is what a read of the same names
// returns, and it lands in the section and key the file already has.
void TestBaseFiles::profileNamesWithBlanks_data()
{
    // A null before means the write creates the file. Every row writes 7, and after is the file's
    // whole expected content.
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("blank before the section") << QByteArray() << QByteArray(" sec") << QByteArray("k")
                                              << QByteArray("[sec]\nk=7\n");
    QTest::newRow("blank after the section") << QByteArray() << QByteArray("sec ") << QByteArray("k")
                                             << QByteArray("[sec]\nk=7\n");
    QTest::newRow("tabs around the section") << QByteArray() << QByteArray("\tsec\t") << QByteArray("k")
                                             << QByteArray("[sec]\nk=7\n");
    QTest::newRow("file holds [sec], blank before the section")
        << QByteArray("[sec]\nk=1\n") << QByteArray(" sec") << QByteArray("k") << QByteArray("[sec]\nk=7\n");
    // "[ sec ]" in the file matches "sec", so the key is appended to that section rather than to a
    // new [sec].
    QTest::newRow("file holds [ sec ], plain section")
        << QByteArray("[ sec ]\nother=1\n") << QByteArray("sec") << QByteArray("k")
        << QByteArray("[ sec ]\nother=1\nk=7\n");
    QTest::newRow("blanks around the key") << QByteArray("[sec]\nk=1\n") << QByteArray("sec") << QByteArray(" k ")
                                           << QByteArray("[sec]\nk=7\n");
    // The existing line "  k  = 1" is matched and rewritten as "k=7", without its blanks.
    QTest::newRow("file key with blanks, tab after the key")
        << QByteArray("[sec]\n  k  = 1\n") << QByteArray("sec") << QByteArray("k\t") << QByteArray("[sec]\nk=7\n");
    QTest::newRow("new key, blanks around both names")
        << QByteArray("[sec]\nk=1\n") << QByteArray(" sec ") << QByteArray(" j ")
        << QByteArray("[sec]\nk=1\nj=7\n");
}

void TestBaseFiles::profileNamesWithBlanks()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, after);
    const QString path = m_root + "/blanks.ini";
    const QByteArray file = QFile::encodeName(path);
    QFile f(path);
    if (!before.isNull()) {
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
        f.close();
    }
    QCOMPARE(ZtBase_SetProfileInt(file, section, key, 7), ZT_RESULT_OK);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), after);
    f.close();
    // Each pair of the given name and its trimmed form must read back the same 7, both as a string
    // and as a number.
    for (const QByteArray& sec : {section, section.trimmed()}) {
        for (const QByteArray& k : {key, key.trimmed()}) {
            char buf[64] = "junk";
            QCOMPARE(ZtBase_GetProfileString(file, sec, k, "def", buf, sizeof buf), ZT_RESULT_OK);
            QCOMPARE(QByteArray(buf), QByteArray("7"));
            int32_t value = 0;
            QCOMPARE(ZtBase_GetProfileInt(file, sec, k, -1, &value), ZT_RESULT_OK);
            QCOMPARE(int(value), 7);
        }
    }
}

void TestBaseFiles::profileRefusals()
{
    const QByteArray file = QFile::encodeName(m_root + "/p.ini");
    // A value with a line break, a section name holding "]", a key holding "=" and a null value
    // are all refused. None of these refusals creates the file.
    QCOMPARE(ZtBase_SetProfileString(file, "s", "k", "one\n[evil]\nk=2"), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_SetProfileString(file, "s]x", "k", "v"), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_SetProfileString(file, "s", "k=j", "v"), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_SetProfileString(file, "s", "k", nullptr), ZT_RESULT_INVALID_ARG);
    QVERIFY(!QFileInfo::exists(m_root + "/p.ini"));
    // A folder that does not exist is not made by a profile write.
    const QByteArray deep = QFile::encodeName(m_root + "/missing/p.ini");
    // The profile write reports IO and does not create the missing folder.
    QCOMPARE(ZtBase_SetProfileInt(deep, "s", "k", 1), ZT_RESULT_IO);
    QVERIFY(!QFileInfo::exists(m_root + "/missing"));
    int32_t v = 5;
    // The null path is refused, yet the out value is still set to the default 9, replacing the 5
    // it held.
    QCOMPARE(ZtBase_GetProfileInt(nullptr, "s", "k", 9, &v), ZT_RESULT_INVALID_ARG);
    QCOMPARE(int(v), 9);
}

// Every reader opens regular files only: a FIFO would block for ever, a
// device node never ends; a file past its cap is refused unread. Profiles
// read such a file as missing (the default) and never replace it.
void TestBaseFiles::regularFilesOnly_data()
{
    QTest::addColumn<QString>("kind");
    // A 4 MiB cap is 4 << 20, or 4194304 bytes. "device" is a symbolic link to /dev/zero, so the
    // check must apply to the link's target.
    QTest::addColumn<uint>("opened"); // ZtBase_OpenRegularFile with a 4 MiB cap
    QTest::newRow("regular") << "regular" << uint(ZT_RESULT_OK);
    QTest::newRow("missing") << "missing" << uint(ZT_RESULT_NOT_FOUND);
    QTest::newRow("fifo") << "fifo" << uint(ZT_RESULT_UNSUPPORTED);
    QTest::newRow("device node") << "device" << uint(ZT_RESULT_UNSUPPORTED);
    QTest::newRow("folder") << "folder" << uint(ZT_RESULT_UNSUPPORTED);
    QTest::newRow("past the cap") << "large" << uint(ZT_RESULT_TOO_LARGE);
}

void TestBaseFiles::regularFilesOnly()
{
    QFETCH(QString, kind);
    QFETCH(uint, opened);
    const QString path = m_root + "/config.ini";
    const QByteArray name = QFile::encodeName(path);
    if (kind == "regular" || kind == "large") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // These 8 bytes are the size the "regular" row expects. The "large" row adds 4 MiB plus
        // one newline, so it is one byte past the cap.
        f.write("[a]\nk=v\n");
        if (kind == "large")
            f.write(QByteArray((4 << 20) + 1, '\n'));
    } else if (kind == "fifo") {
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
    } else if (kind == "device") {
        QCOMPARE(symlink("/dev/zero", name.constData()), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    }
    int fd = -1;
    uint64_t size = 0;
    QCOMPARE(ZtBase_OpenRegularFile(name.constData(), 4 << 20, &fd, &size), ZtResult(opened));
    // A descriptor comes back only together with OK.
    QCOMPARE(fd >= 0, opened == ZT_RESULT_OK);
    if (fd >= 0) {
        QCOMPARE(size, uint64_t(8));
        close(fd);
        return;
    }
    char buf[64] = "junk";
    // A file that cannot be opened as a regular file within the cap reads like a missing one: the
    // default with OK.
    QCOMPARE(ZtBase_GetProfileString(name.constData(), "a", "k", "def", buf, sizeof buf), ZT_RESULT_OK);
    QCOMPARE(QByteArray(buf), QByteArray("def"));
    const ZtResult write = ZtBase_SetProfileString(name.constData(), "a", "k", "w");
    // For a missing file the write simply creates it, so its result is not checked here.
    if (kind == "missing")
        return;
    QCOMPARE(write, ZT_RESULT_IO);
    const QFileInfo after(path);
    // The write reports IO and replaces nothing. FIFO, link and folder are still not a plain file,
    // and the large file is still a regular file.
    QCOMPARE(after.isSymLink() || after.isDir() || !after.isFile(), kind != "large");
}

// Profiles are parsed once per change of the file, never served stale: a
// file rewritten in place with a value of the same length reads anew.
void TestBaseFiles::profileSeesEveryChange()
{
    const QString path = m_root + "/config.ini";
    const QByteArray name = QFile::encodeName(path);
    // Each round truncates the same file in place and writes a one-digit value. The rewritten file
    // has the same size every round, probably within the same second, so only a real re-read gives
    // the new digit.
    for (int round = 0; round < 20; ++round) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite)); // same file, same size, same second
        f.resize(0);
        f.write(QString("[a]\nk=%1\n").arg(round % 10).toUtf8());
        f.close();
        int32_t v = -1;
        QCOMPARE(ZtBase_GetProfileInt(name.constData(), "a", "k", -1, &v), ZT_RESULT_OK);
        QCOMPARE(int(v), round % 10);
        // A write between reads must also be seen at once by the next read.
        QCOMPARE(ZtBase_SetProfileInt(name.constData(), "a", "j", round), ZT_RESULT_OK);
        QCOMPARE(ZtBase_GetProfileInt(name.constData(), "a", "j", -1, &v), ZT_RESULT_OK);
        QCOMPARE(int(v), round);
    }
}

void TestBaseFiles::logging()
{
    // The log file lives in the log folder as <application>_<yyyyMMdd>.log. init gives each test a
    // new state folder, so the file starts empty.
    const QString folder = call(ZtBase_GetLogFilePath);
    const QString logFile = folder + QCoreApplication::applicationName() + "_" +
                            QDate::currentDate().toString("yyyyMMdd") + ".log";
    QCOMPARE(ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "%s %d", "first", 1), ZT_RESULT_OK);
    QCOMPARE(ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "%s", "two\nlines"), ZT_RESULT_OK);
    QFile f(logFile);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(logFile));
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    // The newline inside the second message became a blank, so two writes give exactly two lines.
    QCOMPARE(lines.size(), 3); // two lines and the empty rest
    QVERIFY(lines[0].endsWith("first 1"));
    QVERIFY(lines[0].contains("INFO"));
    QVERIFY(lines[1].endsWith("two lines"));
    QVERIFY(lines[1].contains("ERROR"));
    // Debug detail (values, paths) only when asked for: not here.
    QVERIFY(qgetenv("KIVORA_LOG_DEBUG").isEmpty());
    QCOMPARE(ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "%s", "secret value"), ZT_RESULT_OK);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!f.readAll().contains("secret value"));
    f.close();

    // While disabled, no file is written or created.
    QVERIFY(QFile::remove(logFile));
    // While disabled, a write creates no file, and the file was removed just before. Enabling
    // again resumes writing.
    QCOMPARE(ZtBase_DisableInfo(), ZT_RESULT_OK);
    ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "%s", "lost");
    QVERIFY(!QFileInfo::exists(logFile));
    QCOMPARE(ZtBase_EnableInfo(), ZT_RESULT_OK);
    ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "%s", "back");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray again = f.readAll();
    QVERIFY(again.contains("back"));
    QVERIFY(!again.contains("lost"));
}

// Text from outside (a child process's messages, a package script's words)
// is logged as it was said: nothing in it acts on the terminal or viewer
// that shows the log, and nothing of it is lost.
void TestBaseFiles::logShowsWhatWasSaid_data()
{
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<QByteArray>("logged");
    // Printable text and tabs pass unchanged; only the bytes the rows below name are escaped.
    QTest::newRow("plain text as it is") << QByteArray("page 3: done (100%) / ok\tnext")
                                         << QByteArray("page 3: done (100%) / ok\tnext");
    // Else the text "\x1b" would read as the ESC it names.
    QTest::newRow("a backslash doubled") << QByteArray("C:\\temp \\x1b \x1b")
                                         << QByteArray("C:\\\\temp \\\\x1b \\x1b");
    QTest::newRow("Chinese text as it is") << QByteArray("\xe5\xae\x89\xe8\xa3\x85\xe6\x88\x90\xe5\x8a\x9f")
                                           << QByteArray("\xe5\xae\x89\xe8\xa3\x85\xe6\x88\x90\xe5\x8a\x9f");
    // CR and LF each become one blank, so "\r\n" turns into two blanks.
    QTest::newRow("line breaks become blanks") << QByteArray("two\r\nlines") << QByteArray("two  lines");
    // Escape, BEL, backspace and DEL are written as \xNN text. Any bytes around them stay as they
    // are.
    QTest::newRow("colour sequence") << QByteArray("\x1b[31mred\x1b[0m") << QByteArray("\\x1b[31mred\\x1b[0m");
    QTest::newRow("window title") << QByteArray("\x1b]0;TITLE\x07text") << QByteArray("\\x1b]0;TITLE\\x07text");
    QTest::newRow("other controls and DEL") << QByteArray("a\x08\x7f" "b")
                                            << QByteArray("a\\x08\\x7fb");
    // These characters are escaped byte by byte, both as a valid multi-byte character and as a
    // lone byte.
    QTest::newRow("8-bit CSI as a character") << QByteArray("\xc2\x9b" "31mred")
                                              << QByteArray("\\xc2\\x9b" "31mred");
    QTest::newRow("8-bit CSI as a byte") << QByteArray("\x9b" "31mred") << QByteArray("\\x9b" "31mred");
    QTest::newRow("bidirectional override") << QByteArray("abc\xe2\x80\xae" "fed")
                                            << QByteArray("abc\\xe2\\x80\\xae" "fed");
    QTest::newRow("bidirectional isolate and mark")
        << QByteArray("\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f") << QByteArray("\\xe2\\x81\\xa6x\\xe2\\x81\\xa9\\xe2\\x80\\x8f");
    QTest::newRow("line separator") << QByteArray("one\xe2\x80\xa8two") << QByteArray("one\\xe2\\x80\\xa8two");
    // Shown as nothing, they would let a line read as one that begins
    // otherwise.
    QTest::newRow("byte order mark and zero-width characters")
        << QByteArray("\xef\xbb\xbf" "a\xe2\x80\x8b" "b\xe2\x80\x8c" "c\xe2\x80\x8d" "d\xe2\x81\xa0" "e")
        << QByteArray("\\xef\\xbb\\xbf" "a\\xe2\\x80\\x8b" "b\\xe2\\x80\\x8c" "c\\xe2\\x80\\x8d"
                      "d\\xe2\\x81\\xa0" "e");
    // Bytes that are not valid UTF-8 are escaped one by one, while "z" between them passes
    // unchanged.
    QTest::newRow("not UTF-8") << QByteArray("a\xe2\x80z\xff") << QByteArray("a\\xe2\\x80z\\xff");
}

void TestBaseFiles::logShowsWhatWasSaid()
{
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, logged);
    const QString logFile = call(ZtBase_GetLogFilePath) + QCoreApplication::applicationName() + "_"
                            + QDate::currentDate().toString("yyyyMMdd") + ".log";
    // Starting without a file means the log holds only this line, so one newline can be counted.
    QFile::remove(logFile);
    // The "|" after the text shows that nothing was added or lost at its end.
    QCOMPARE(ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "said: %s|", said.constData()), ZT_RESULT_OK);
    QFile f(logFile);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(logFile));
    const QByteArray line = f.readAll();
    QVERIFY2(line.endsWith("said: " + logged + "|\n"), line.constData());
    QCOMPARE(line.count('\n'), 1);
}

// Text given with its length is logged whole, whatever bytes it holds: a
// NUL does not end it.
void TestBaseFiles::logTakesEveryByte()
{
    const QString logFile = call(ZtBase_GetLogFilePath) + QCoreApplication::applicationName() + "_"
                            + QDate::currentDate().toString("yyyyMMdd") + ".log";
    QFile::remove(logFile);
    // These 10 bytes include a NUL, a backslash and an escape. The length, not the NUL, decides
    // how much is logged.
    const QByteArray said("one\0two\\\x1b|", 10);
    QCOMPARE(ZtBase_WriteInfoText(ZT_LOG_LEVEL_WARNING, "said: ", said.constData(), size_t(said.size())),
             ZT_RESULT_OK);
    // A null text with length 0 logs only the prefix. A null text with a non-zero length is
    // refused and writes no line, so only two lines appear.
    QCOMPARE(ZtBase_WriteInfoText(ZT_LOG_LEVEL_WARNING, "nothing said", nullptr, 0), ZT_RESULT_OK);
    QCOMPARE(ZtBase_WriteInfoText(ZT_LOG_LEVEL_WARNING, "said: ", nullptr, 1), ZT_RESULT_INVALID_ARG);
    QFile f(logFile);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(logFile));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].endsWith("said: one\\x00two\\\\\\x1b|"), lines[0].constData());
    // The prefix follows a header that ends in "]" and a blank.
    QVERIFY2(lines[1].endsWith("] nothing said"), lines[1].constData());
}

// A FIFO at the day's log name, whether or not someone reads it, is never
// written and never waited for (start-up would freeze in the open): the line
// is skipped. A write that did wait is let go here by opening the FIFO, so
// the test fails instead of hanging.
void TestBaseFiles::logSkipsFifo_data()
{
    // With a reader, the FIFO's read end is already open when the log write starts.
    QTest::addColumn<bool>("reader");
    QTest::newRow("nobody reads") << false;
    QTest::newRow("a reader waits") << true;
}

void TestBaseFiles::logSkipsFifo()
{
    QFETCH(bool, reader);
    const QString folder = call(ZtBase_GetLogFilePath);
    QVERIFY(QDir().mkpath(folder));
    const QByteArray fifo = QFile::encodeName(folder + QCoreApplication::applicationName() + "_" +
                                              QDate::currentDate().toString("yyyyMMdd") + ".log");
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
    // The read end is opened non-blocking so the test itself does not wait for a writer.
    int readEnd = reader ? open(fifo.constData(), O_RDONLY | O_NONBLOCK) : -1;
    QVERIFY(!reader || readEnd >= 0);

    // The write runs on another thread so a blocked open cannot hang the test.
    auto write = std::async(std::launch::async, [] { return ZtBase_WriteInfo(ZT_LOG_LEVEL_INFO, "%s", "lost"); });
    const bool prompt = write.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // If the write is still running, opening the read end releases any open that waits for a
    // reader, so get() below can return.
    if (!prompt)
        readEnd = open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    const ZtResult result = write.get();
    char buf[256];
    // An empty FIFO gives 0 or -1 here. Any data read would mean a line was written.
    const ssize_t got = readEnd >= 0 ? read(readEnd, buf, sizeof buf) : -1;
    if (readEnd >= 0)
        close(readEnd);

    QVERIFY2(prompt, "the log write waited for a reader");
    QVERIFY(result != ZT_RESULT_OK);
    QVERIFY(got <= 0);
    struct stat st;
    // lstat confirms the FIFO is still there and was not replaced by a regular file.
    QCOMPARE(lstat(fifo.constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

// Creates a QCoreApplication before the tests run, which is what gives applicationName its value.
QTEST_GUILESS_MAIN(TestBaseFiles)
#include "tst_base_files.moc"
