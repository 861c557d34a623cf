// The suite's own Debian package, as cpack makes it from the build: what it
// holds and where, its control data and maintainer scripts, libraries found
// beside the programs, and the programs starting from an unpacked copy.
#include <QDirIterator>
#include <QProcess>
#include <QtTest>

namespace {

// A file's bytes as they are now; empty when it cannot be read.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kFolder = QStringLiteral("opt/apps/scanner-driver-kivora");

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& args, const QString& dir = QString(),
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int msecs = 120000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(msecs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool isElf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(4) == "\x7f" "ELF";
}

// The programs and libraries directly in `folder`.
QStringList elfFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        if (isElf(file))
            files << file;
    }
    return files;
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contents_data();
    void contents();
    void controlData();
    void debianDocuments();
    void desktopEntryHasOneMainCategory();
    void lintianFindsNoFault();
    void stackCanaries();
    void installStepAndSettingsAsInstalled_data();
    void installStepAndSettingsAsInstalled();
    void settingsAreAConffile();
    void librariesBesideThePrograms();
    void drawingProgramWithoutTestSeams();
    void buildTreeLooksBesideItself();
    void maintainerScripts_data();
    void maintainerScripts();
    void purgeLeavesNothing_data();
    void purgeLeavesNothing();
    void programsStartFromUnpackedCopy();

private:
    QString root(const QString& relative = QString()) const { return m_dir.path() + "/root/" + relative; }

    QTemporaryDir m_dir;
    QString m_deb;
};

void TestPackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The package of what the build made; cpack's own work folder lies in
    // the sandbox, not in the build tree.
    const Run made = run(QStringLiteral(KV_CPACK),
                         { "-G", "DEB", "-B", m_dir.path() + "/out", "--config", KV_BUILD_DIR "/CPackConfig.cmake" },
                         QString(), QProcessEnvironment::systemEnvironment(), 600000);
    QVERIFY2(made.code == 0, made.out + made.err);
    const QStringList debs = QDir(m_dir.path() + "/out").entryList({ "*.deb" }, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_deb = m_dir.path() + "/out/" + debs.first();
    QVERIFY(run("dpkg-deb", { "-x", m_deb, root() }).code == 0);
    QVERIFY(run("dpkg-deb", { "-e", m_deb, m_dir.path() + "/control" }).code == 0);
}

void TestPackage::contents_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    for (const char* program : { "KivoraScan", "KvUpgradeApp", "KvInstallPackage", "KivoraScan.sh", "rudUzUruRaz-pdf" })
        QTest::newRow(program) << kFolder + "/" + program << true;
    for (const char* library : { "libKvVersion.so", "zurEdIdez.so", "librudUzUruRaz.so", "libvarIvOriDide.so",
                                 "libzuveraz-edizov.so" })
        QTest::newRow(library) << kFolder + "/" + library << false;
    QTest::newRow("installation settings") << kFolder + "/kivora-install.ini" << false;
    QTest::newRow("manual") << kFolder + "/doc/KivoraScan_App_Help_manual.pdf" << false;
    QTest::newRow("desktop entry") << "usr/share/applications/kivorascan.desktop" << false;
    QTest::newRow("privilege agent action")
        << "usr/share/polkit-1/actions/org.kivora.scanner.install-update.policy" << false;
    QTest::newRow("icon") << "usr/share/icons/hicolor/128x128/apps/kivorascan.png" << false;
    QTest::newRow("copyright") << "usr/share/doc/scanner-driver-kivora/copyright" << false;
    QTest::newRow("changelog") << "usr/share/doc/scanner-driver-kivora/changelog.gz" << false;
}

void TestPackage::contents()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(root(path));
    QVERIFY2(info.isFile(), qPrintable(path));
    QVERIFY(info.size() > 0);
    QCOMPARE(bool(info.permissions() & QFile::ExeOther), executable);
    QVERIFY(!(info.permissions() & QFile::WriteOther));
}

void TestPackage::controlData()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const Run fields = run("dpkg-deb", { "-f", m_deb, "Package", "Version", "Depends" });
    QCOMPARE(fields.code, 0);
    const QString text = QString::fromUtf8(fields.out);
    QVERIFY2(text.contains("Package: scanner-driver-kivora\n"), qPrintable(text));
    QVERIFY2(text.contains("Version: " KV_VERSION "\n"), qPrintable(text));
    // Worked out from the binaries, plus what runs beside them.
    for (const char* dep : { "libqt5widgets5", "libcurl4", "libcjson1", "libtiff6", "libtesseract5", "pkexec", "xdg-utils" })
        QVERIFY2(text.contains(QLatin1String(dep)), qPrintable(QString("%1 missing in %2").arg(dep, text)));
    // Only the shipped build of the version library, and nothing of the tests.
    QDirIterator it(root(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next().mid(root().size());
        QVERIFY2(!file.contains("TestHooks") && !file.contains("/tst_") && !file.contains("fake_"),
                 qPrintable(file));
    }
    // The manual is a PDF.
    QFile manual(root(kFolder + "/doc/KivoraScan_App_Help_manual.pdf"));
    QVERIFY(manual.open(QIODevice::ReadOnly));
    QCOMPARE(manual.read(5), QByteArray("%PDF-"));
    Q_UNUSED(env);
}

void TestPackage::debianDocuments()
{
    const QString doc = root("usr/share/doc/scanner-driver-kivora/");
    // The copyright in the machine-readable form, the suite's own files first.
    QFile copyright(doc + "copyright");
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(copyright.readAll());
    QVERIFY(text.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    QVERIFY2(text.contains("\n\nFiles: *\nCopyright: the KivoraScan developers\nLicense: "), qPrintable(text));

    // The changelog compressed as gzip -9n makes it: best compression, and
    // neither the file's name nor a time stamp in the header, so that the
    // same sources make the same package.
    QFile changelog(doc + "changelog.gz");
    QVERIFY(changelog.open(QIODevice::ReadOnly));
    const QByteArray head = changelog.read(10);
    QCOMPARE(head.left(3), QByteArray("\x1f\x8b\x08"));
    QCOMPARE(int(head[3]) & 0x08, 0); // no name
    QCOMPARE(head.mid(4, 4), QByteArray(4, '\0')); // no time
    QCOMPARE(int(head[8]), 2); // best compression
    const Run unpacked = run("gzip", { "-dc", changelog.fileName() });
    QCOMPARE(unpacked.code, 0);
    // One entry, of the version the build made, as the package tool reads it.
    QFile plain(m_dir.path() + "/changelog");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write(unpacked.out);
    plain.close();
    const Run parsed = run("dpkg-parsechangelog", { "-l", plain.fileName() });
    QVERIFY2(parsed.code == 0, parsed.err.constData());
    const QString fields = QString::fromUtf8(parsed.out);
    for (const char* field : { "Source: scanner-driver-kivora\n", "Version: " KV_VERSION "\n",
                               "Maintainer: Kivora <support@kivora.example>\n", "Date: " })
        QVERIFY2(fields.contains(QLatin1String(field)), qPrintable(fields));
}

void TestPackage::desktopEntryHasOneMainCategory()
{
    QFile entry(root("usr/share/applications/kivorascan.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList categories;
    for (const QByteArray& line : entry.readAll().split('\n'))
        if (line.startsWith("Categories="))
            categories = QString::fromUtf8(line.mid(11)).split(';', Qt::SkipEmptyParts);
    QVERIFY(categories.contains("Scanning"));
    const QStringList main { "AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics",
                             "Network", "Office", "Science", "Settings", "System", "Utility" };
    QStringList named;
    for (const QString& c : categories)
        if (main.contains(c))
            named << c;
    QCOMPARE(named, QStringList { "Graphics" });
}

void TestPackage::lintianFindsNoFault()
{
#ifdef KV_INSTRUMENTED
    QSKIP("the package of an instrumented build is never shipped");
#endif
    // Debian's own checks: no error but those of the installation folder
    // under /opt (files there, the installation settings kept there as a
    // conffile), and none of the tags below at any level.
    const Run lint = run("lintian", { "--no-cfg", "--display-info", "--fail-on", "none", m_deb });
    QVERIFY2(lint.code == 0, lint.err + "\n(scripts/setup.sh installs lintian)");
    const QString output = QString::fromUtf8(lint.out);
    QVERIFY2(output.contains("scanner-driver-kivora: dir-or-file-in-opt"), qPrintable(output));
    const QStringList allowedErrors { "dir-or-file-in-opt", "non-etc-file-marked-as-conffile" };
    const QStringList refused { "no-copyright-file", "no-changelog", "hardening-no-bindnow",
                                "hardening-no-fortify-functions", "hardening-no-relro", "hardening-no-pie",
                                "extended-description-line-too-long" };
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const QString tag = line.section(' ', 2, 2);
        QVERIFY2(!refused.contains(tag), qPrintable(line));
        if (line.startsWith("E: "))
            QVERIFY2(allowedErrors.contains(tag), qPrintable(line));
    }
}

void TestPackage::stackCanaries()
{
    // Every shipped program and library guards its stack frames as Debian's
    // hardened builds do (lintian does not look at this one).
    const QStringList elves = elfFiles(root(kFolder));
    QCOMPARE(elves.size(), 9);
    for (const QString& file : elves) {
        const Run symbols = run("readelf", { "--dyn-syms", "--wide", file });
        QCOMPARE(symbols.code, 0);
        QVERIFY2(symbols.out.contains(" UND __stack_chk_fail"), qPrintable(file));
    }
}

void TestPackage::installStepAndSettingsAsInstalled_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode"); // as dpkg-deb lists it
    // What the privilege agent runs as root, and what it reads, belong to
    // root and only root may change them.
    QTest::newRow("install step") << kFolder + "/KvInstallPackage" << "-rwxr-xr-x";
    QTest::newRow("installation settings") << kFolder + "/kivora-install.ini" << "-rw-r--r--";
    QTest::newRow("installation folder") << kFolder + "/" << "drwxr-xr-x";
    QTest::newRow("agent action")
        << "usr/share/polkit-1/actions/org.kivora.scanner.install-update.policy" << "-rw-r--r--";
}

void TestPackage::installStepAndSettingsAsInstalled()
{
    QFETCH(QString, path);
    QFETCH(QString, mode);
    const Run listing = run("dpkg-deb", { "--contents", m_deb });
    QCOMPARE(listing.code, 0);
    QString line;
    for (const QString& l : QString::fromUtf8(listing.out).split('\n'))
        if (l.endsWith(" ./" + path))
            line = l;
    QVERIFY2(!line.isEmpty(), qPrintable(path));
    const QStringList words = line.simplified().split(' ');
    QCOMPARE(words.value(0), mode);
    QCOMPARE(words.value(1), QString("root/root"));
    if (path.endsWith(".policy")) {
        // The agent's dialog names the step by its installed path.
        QFile policy(root(path));
        QVERIFY(policy.open(QIODevice::ReadOnly));
        QVERIFY(policy.readAll().contains(
            "<annotate key=\"org.freedesktop.policykit.exec.path\">/" + kFolder.toUtf8() + "/KvInstallPackage<"));
    }
}

void TestPackage::settingsAreAConffile()
{
    QFile conffiles(m_dir.path() + "/control/conffiles");
    QVERIFY(conffiles.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(conffiles.readAll()).split('\n', Qt::SkipEmptyParts),
             QStringList { "/" + kFolder + "/kivora-install.ini" });
    // The shipped values are the defaults: no server, updates only over https.
    QFile ini(root(kFolder + "/kivora-install.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    QVERIFY(text.contains("\nserver=\n"));
    QVERIFY(text.contains("\nallow_http_updates=0\n"));
}

void TestPackage::librariesBesideThePrograms()
{
    // Every program and library looks for ours beside itself only, never in
    // the working folder.
    const QStringList elves = elfFiles(root(kFolder));
    QCOMPARE(elves.size(), 9);
    for (const QString& file : elves) {
        const Run dyn = run("readelf", { "-d", file });
        QCOMPARE(dyn.code, 0);
        for (const QByteArray& line : dyn.out.split('\n')) {
            if (line.contains("(RUNPATH)") || line.contains("(RPATH)"))
                QVERIFY2(line.contains("[$ORIGIN]"), qPrintable(file + ": " + line));
        }
        // Resolved from the unpacked copy, not from the build tree.
        const Run deps = run("ldd", { file });
        QVERIFY2(!deps.out.contains("not found"), qPrintable(file + ":\n" + deps.out));
        for (const QByteArray& line : deps.out.split('\n')) {
            for (const char* ours : { "libKvVersion.so", "zurEdIdez.so", "librudUzUruRaz.so", "libvarIvOriDide.so",
                                      "libzuveraz-edizov.so" })
                if (line.trimmed().startsWith(ours))
                    QVERIFY2(line.contains("=> " + root(kFolder).toUtf8()), line.constData());
        }
    }
}

void TestPackage::drawingProgramWithoutTestSeams()
{
    // The PDF drawing program is built a second time for the library's
    // tests, with seams that make it misbehave on request; the package
    // holds the one that reads no such setting.
    QFile program(root(kFolder + "/rudUzUruRaz-pdf"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    QVERIFY(!program.readAll().contains("ZT_IMGFMT_PDF_CHILD_FAULT"));
}

void TestPackage::buildTreeLooksBesideItself()
{
    // The build tree's programs, tests included, search their own folder and
    // nothing else: an empty entry would be the working folder.
    QDirIterator it(QStringLiteral(KV_BUILD_DIR "/bin"), QDir::Files);
    int checked = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        if (!isElf(file))
            continue;
        const Run dyn = run("readelf", { "-d", file });
        QCOMPARE(dyn.code, 0);
        for (const QByteArray& line : dyn.out.split('\n')) {
            if (line.contains("(RUNPATH)") || line.contains("(RPATH)")) {
                QVERIFY2(line.trimmed().endsWith("[$ORIGIN]"), qPrintable(file + ": " + line));
                ++checked;
            }
        }
    }
    QVERIFY(checked > 5);
}

void TestPackage::maintainerScripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("runnerExit"); // -1: no runner there
    QTest::addColumn<int>("setprivExit"); // -1: the stand-in runs the runner; else it fails with this
    QTest::addColumn<QString>("type");   // the record the runner is asked for ("" none)
    QTest::newRow("install recorded") << "postinst" << "configure" << 0 << -1 << "postinstallinfo";
    QTest::newRow("record failed, install goes on") << "postinst" << "configure" << 3 << -1 << "postinstallinfo";
    QTest::newRow("rights not dropped, install goes on") << "postinst" << "configure" << 0 << 1 << "";
    QTest::newRow("no runner, install goes on") << "postinst" << "configure" << -1 << -1 << "";
    QTest::newRow("removal recorded") << "prerm" << "remove" << 0 << -1 << "postuninstallinfo";
    QTest::newRow("record failed, removal goes on") << "prerm" << "remove" << 1 << -1 << "postuninstallinfo";
    QTest::newRow("rights not dropped, removal goes on") << "prerm" << "remove" << 0 << 1 << "";
    QTest::newRow("upgrade records no removal") << "prerm" << "upgrade" << 0 << -1 << "";
}

void TestPackage::maintainerScripts()
{
    QFETCH(QString, script);
    QFETCH(QString, action);
    QFETCH(int, runnerExit);
    QFETCH(int, setprivExit);
    QFETCH(QString, type);
    // The package's script, pointed at a folder of ours with a stand-in
    // runner, and with stand-ins for the time bound and the change of user
    // first on PATH: each notes how it was called in "calls" and runs the
    // rest of its command line (the change of user, as the real one with
    // --reset-env does, with the user's own environment only).
    QTemporaryDir sandbox;
    const QByteArray calls = sandbox.path().toUtf8() + "/calls";
    QFile original(m_dir.path() + "/control/" + script);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QVERIFY(original.permissions() & QFile::ExeOther);
    QByteArray text = original.readAll();
    QVERIFY(text.contains("/opt/apps/scanner-driver-kivora"));
    text.replace("/opt/apps/scanner-driver-kivora", sandbox.path().toUtf8());
    QFile copy(sandbox.path() + "/" + script);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(text);
    copy.close();
    const auto standIn = [&](const QString& file, const QByteArray& body) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    QDir().mkpath(sandbox.path() + "/tools");
    standIn(sandbox.path() + "/tools/timeout",
            "echo \"timeout $*\" >> '" + calls + "'\nexec /usr/bin/timeout \"$@\"\n");
    standIn(sandbox.path() + "/tools/setpriv",
            "echo \"setpriv $*\" >> '" + calls + "'\n"
            + (setprivExit >= 0 ? "exit " + QByteArray::number(setprivExit) + "\n" : QByteArray())
            + "while [ $# -gt 0 ]; do case $1 in --) shift; break ;; -*) shift ;; *) break ;; esac; done\n"
              "exec env -i HOME=/nonexistent PATH=/usr/bin:/bin \"$@\"\n");
    if (runnerExit >= 0)
        standIn(sandbox.path() + "/KvUpgradeApp",
                "echo \"runner $* in $(pwd) home $HOME\" >> '" + calls + "'\nexit "
                    + QByteArray::number(runnerExit) + "\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", sandbox.path() + "/tools:" + env.value("PATH"));
    env.insert("HOME", "/root");
    const Run result = run("/bin/sh", { copy.fileName(), action, "0.9.0" }, sandbox.path(), env);
    QCOMPARE(result.code, 0);
    QFile log(QString::fromUtf8(calls));
    if (type.isEmpty() && setprivExit < 0) {
        QVERIFY(!log.exists());
        return;
    }
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList got = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    // Bounded in time, as the unprivileged user nobody with nobody's own
    // environment, started from "/".
    const QString runner = sandbox.path() + "/KvUpgradeApp";
    const QString asNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- " + runner;
    QVERIFY2(got.value(0).startsWith("timeout -k 5 30 " + asNobody + " -type="), qPrintable(got.join('\n')));
    QVERIFY2(got.value(1).startsWith(asNobody + " -type="), qPrintable(got.join('\n')));
    if (setprivExit >= 0) {
        QCOMPARE(got.size(), 2);
        return;
    }
    QCOMPARE(got.size(), 3);
    QVERIFY2(got[2].startsWith("runner -type=" + type + " -appName=Scanner -desc="), qPrintable(got[2]));
    QVERIFY2(got[2].endsWith(" in / home /nonexistent"), qPrintable(got[2]));
}

void TestPackage::purgeLeavesNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("kept");
    QTest::newRow("purge") << "purge" << false;
    QTest::newRow("remove") << "remove" << true;
    QTest::newRow("upgrade") << "upgrade" << true;
}

void TestPackage::purgeLeavesNothing()
{
    QFETCH(QString, action);
    QFETCH(bool, kept);
    // The install step's work folder, with a copy left in it, goes on purge.
    QTemporaryDir sandbox;
    const QString work = sandbox.path() + "/cache/scanner-driver-kivora";
    QVERIFY(QDir().mkpath(work + "/install-x"));
    QFile left(work + "/install-x/package.deb");
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.close();
    QFile original(m_dir.path() + "/control/postrm");
    QVERIFY(original.open(QIODevice::ReadOnly));
    QVERIFY(original.permissions() & QFile::ExeOther);
    QByteArray text = original.readAll();
    QVERIFY(text.contains("/var/cache/scanner-driver-kivora"));
    text.replace("/var/cache/scanner-driver-kivora", work.toUtf8());
    QFile copy(sandbox.path() + "/postrm");
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(text);
    copy.close();
    QCOMPARE(run("/bin/sh", { copy.fileName(), action }).code, 0);
    QCOMPARE(QFileInfo::exists(work), kept);
    QVERIFY(QFileInfo::exists(sandbox.path() + "/cache"));

    // Nor does the package own a folder every system has: purging it would
    // try to remove that folder too.
    const Run listing = run("dpkg-deb", { "--contents", m_deb });
    QCOMPARE(listing.code, 0);
    QStringList folders;
    for (const QString& line : QString::fromUtf8(listing.out).split('\n', Qt::SkipEmptyParts))
        if (line.startsWith('d'))
            folders << line.simplified().section(' ', 5);
    QVERIFY2(!folders.contains("./opt/"), qPrintable(folders.join(' ')));
    QVERIFY(folders.contains("./opt/apps/"));
    QVERIFY(folders.contains("./" + kFolder + "/"));
}

void TestPackage::programsStartFromUnpackedCopy()
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
        QDir().mkpath(home.path() + "/" + name);
        env.insert(name, home.path() + "/" + name);
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KIVORA_INSTALL_INI", root(kFolder + "/kivora-install.ini"));
    env.remove("LD_LIBRARY_PATH");
    env.remove("OMP_THREAD_LIMIT");

    // The runner without a mode ends at once and well.
    const Run runner = run(root(kFolder + "/KvUpgradeApp"), {}, home.path(), env);
    QVERIFY2(runner.code == 0, runner.err.constData());

    // The application through its launcher, from a foreign working folder:
    // it comes up and keeps running until it is ended.
    QProcess app;
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(home.path());
    app.start("/bin/sh", { root(kFolder + "/KivoraScan.sh") });
    QVERIFY(app.waitForStarted());
    const QString exe = QStringLiteral("/proc/%1/exe").arg(app.processId());
    QTRY_COMPARE_WITH_TIMEOUT(QFile::symLinkTarget(exe), root(kFolder + "/KivoraScan"), 30000);
    // The launcher keeps text recognition's own thread pool to one thread.
    // (While the program starts, its file is named before its environment
    // is set up: it is read again until it is there.)
    QByteArray environment;
    const QString environmentFile = QStringLiteral("/proc/%1/environ").arg(app.processId());
    QTRY_VERIFY_WITH_TIMEOUT(!(environment = contentsOf(environmentFile)).isEmpty(), 30000);
    QVERIFY2(environment.split('\0').contains("OMP_THREAD_LIMIT=1"),
             QByteArray(environment).replace('\0', '\n').constData());
    // Its settings folder appears once the window is built.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(home.path() + "/XDG_CONFIG_HOME/KivoraScan").exists(), 60000);
    QCOMPARE(app.state(), QProcess::Running);
    app.terminate();
    if (!app.waitForFinished(30000)) {
        app.kill();
        app.waitForFinished();
    }
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
