// The update command from the version list to the start of the upgrade
// runner, against the stand-in server through the real version library, with
// a stand-in runner that records its arguments.
#include "Dialog_updateProgress.h"
#include "Dialog_upgrade.h"
#include "UpdateTestEnv.h"
#include "ZtPackageVersion.h"
#include "ZtUpdater.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPushButton>

// Registering the outcome type lets run_data use it as a column type and run read it back with
// QFETCH.
Q_DECLARE_METATYPE(ZtUpdater::Outcome)

class TestUpdateFlow : public QObject
{
    Q_OBJECT

private:
    // The environment is built again in init and dropped in cleanup, so each row gets a fresh
    // server, sandbox, environment variables and prompt log.
    std::unique_ptr<UpdateTestEnv> m_env;
    // Built in init; run replaces it for the rows that serve another package, and its bytes, MD5
    // and size are what the runner's arguments are checked against.
    QByteArray m_package; // scanner-driver-kivora 1.3.0.0
    QString m_runnerFolder;

    QString argsFile() const { return m_runnerFolder + "/args"; }

    // Asks for the newest version in the upgrade dialog and lets its
    // download run to its end.
    static int upgradeToNewest(QDialog* dialog)
    {
        // The upgrade dialog closes when its upgrade button is clicked, so its result can be
        // returned at once; the progress dialog has to be waited for.
        if (auto* upgrade = qobject_cast<Dialog_upgrade*>(dialog)) {
            upgrade->findChild<QPushButton*>("pbtn_upgrade")->click();
            return upgrade->result();
        }
        auto* progress = qobject_cast<Dialog_updateProgress*>(dialog);
        // Any other dialog is answered as rejected.
        if (!progress)
            return int(QDialog::Rejected);
        // A timeout only warns; the progress dialog's result at that moment is returned unchanged.
        if (!QTest::qWaitFor([&] { return progress->result() == QDialog::Accepted; }, 20000))
            qWarning("the download did not end in time");
        return progress->result();
    }

private slots:
    void init()
    {
        m_env = std::make_unique<UpdateTestEnv>();
        // A sandbox that cannot be set up fails the case before any row runs.
        QVERIFY(m_env->init());
        // Packages go to the configuration folder; its name has a blank and a
        // non-ASCII letter, which reach the runner unchanged.
        qputenv("XDG_CONFIG_HOME", m_env->env.path("my config ü").toUtf8());
        m_runnerFolder = m_env->env.path("install");
        // Made for every row, including those without a runner, so the later check for the
        // arguments file looks in a folder that exists.
        QDir().mkpath(m_runnerFolder);
        m_package = m_env->makeDeb("scanner-driver-kivora", "1.3.0.0");
        // Stops every row early when makeDeb did not produce a full package.
        QVERIFY(m_package.size() > 60000);
    }
    // Dropping the environment here stops its server and removes the sandbox before the next row's
    // init.
    void cleanup() { m_env.reset(); }

    void run_data()
    {
        QTest::addColumn<QString>("offeredMd5"); // "right", "upper", "wrong"
        QTest::addColumn<QString>("transport");  // "http", "https" (list and package), "http list, https package"
        QTest::addColumn<bool>("allowHttp");
        QTest::addColumn<QString>("onDisk");     // "none", "right", "wrong"
        QTest::addColumn<QString>("download");   // "run", "stop", "404"
        QTest::addColumn<QString>("served");     // "package", "older package" (1.3.0), "other package", "junk"
        QTest::addColumn<bool>("mayClose");
        QTest::addColumn<bool>("runnerPresent");
        QTest::addColumn<ZtUpdater::Outcome>("outcome");
        QTest::addColumn<QString>("message"); // the one message box, "kind|title|start of text"
        QTest::addColumn<int>("downloads");
        QTest::addColumn<bool>("packageKept");

        using O = ZtUpdater::Outcome;
        // Each row gives, in column order: the form of the offered MD5, the transport, whether
        // http is allowed, the copy already on disk, how the download behaves, what the server
        // sends, whether the window may close, whether a runner is installed, the expected
        // outcome, the expected message prefix (empty for no message box), the expected number of
        // package requests, and whether the package file is left afterwards.
        const QString http = "http";
        QTest::newRow("downloaded, checked, runner started")
            << "right" << http << true << "none" << "run" << "package" << true << true << O::Started << "" << 1 << true;
        QTest::newRow("https list and package, certificate checked")
            << "right" << "https" << false << "none" << "run" << "package" << true << true << O::Started << "" << 1
            << true;
        QTest::newRow("upper-case md5 from the server")
            << "upper" << http << true << "none" << "run" << "package" << true << true << O::Started << "" << 1 << true;
        // A matching copy already on disk is used directly, so neither the progress dialog nor a
        // package request is expected.
        QTest::newRow("right copy on disk: no download")
            << "right" << http << true << "right" << "run" << "package" << true << true << O::Started << "" << 0 << true;
        QTest::newRow("wrong copy on disk: downloaded again")
            << "right" << http << true << "wrong" << "run" << "package" << true << true << O::Started << "" << 1 << true;
        QTest::newRow("md5 mismatch reported, package deleted")
            << "wrong" << http << true << "none" << "run" << "package" << true << true << O::Mismatch
            << "critical|error|The downloaded package of version" << 1 << false;
        // With http not allowed, the refusal comes before any request, so no file is kept.
        QTest::newRow("plain http refused before the download")
            << "right" << http << false << "none" << "run" << "package" << true << true << O::Cancelled
            << "warning|tip|Version \"1.3.0.0\" cannot be installed: the list of versions came" << 0 << false;
        // Only the package URL is https here; the list still came over http, so the row is refused
        // like the plain http one.
        QTest::newRow("http list offering an https package refused")
            << "right" << "http list, https package" << false << "none" << "run" << "package" << true << true
            << O::Cancelled << "warning|tip|Version \"1.3.0.0\" cannot be installed: the list of versions came"
            << 0 << false;
        // Stopping the download is not reported in a message box, and it leaves no package.
        QTest::newRow("download stopped") << "right" << http << true << "none" << "stop" << "package" << true << true
                                          << O::DownloadStopped << "" << 1 << false;
        QTest::newRow("download failed") << "right" << http << true << "none" << "404" << "package" << true << true
                                         << O::DownloadFailed << "critical|error|The package of version" << 1
                                         << false;
        QTest::newRow("announced version is not the package's: window stays")
            << "right" << http << true << "none" << "run" << "older package" << true << true << O::NotThePackage
            << "critical|error|Version \"1.3.0.0\" cannot be installed: the downloaded package is not the one "
               "the update would need (it holds version 1.3.0, not the announced 1.3.0.0)"
            << 1 << false;
        QTest::newRow("another package: window stays")
            << "right" << http << true << "none" << "run" << "other package" << true << true << O::NotThePackage
            << "critical|error|Version \"1.3.0.0\" cannot be installed: the downloaded package is not the one "
               "the update would need (it is the package \"evil-tools\", not scanner-driver-kivora)"
            << 1 << false;
        // This machine is no Arvelin system.
        QTest::newRow("Arvelin package on another system: window stays")
            << "right" << http << true << "none" << "run" << "Arvelin package" << true << true << O::NotThePackage
            << "critical|error|Version \"1.3.0.0\" cannot be installed: the downloaded package is not the one "
               "the update would need (it is the package \"scanner-driver-kivora-arvelin\", not "
               "scanner-driver-kivora)"
            << 1 << false;
        QTest::newRow("not a Debian package: window stays")
            << "right" << http << true << "none" << "run" << "junk" << true << true << O::NotThePackage
            << "critical|error|Version \"1.3.0.0\" cannot be installed: the downloaded package is not the one "
               "the update would need (it is not a Debian package)"
            << 1 << false;
        // The download and its check succeed and the package is kept, but because the window may
        // not close, nothing is closed and the runner is not started.
        QTest::newRow("unsaved pages kept: no runner")
            << "right" << http << true << "none" << "run" << "package" << false << true << O::StayedOpen << "" << 1
            << true;
        // The package stays on disk when only the runner's start fails.
        QTest::newRow("runner missing") << "right" << http << true << "none" << "run" << "package" << true << false
                                        << O::StartFailed << "critical|error|start failed!" << 1 << true;
    }

    void run()
    {
        QFETCH(QString, offeredMd5);
        QFETCH(QString, transport);
        QFETCH(bool, allowHttp);
        QFETCH(QString, onDisk);
        QFETCH(QString, download);
        QFETCH(QString, served);
        QFETCH(bool, mayClose);
        QFETCH(bool, runnerPresent);
        QFETCH(ZtUpdater::Outcome, outcome);
        QFETCH(QString, message);
        QFETCH(int, downloads);
        QFETCH(bool, packageKept);

        // The Arvelin row expects a rejection, which holds only on a system whose name is not
        // "Arvelin".
        if (served == "Arvelin package" && ztversion::ReadSystemName() == "Arvelin")
            QSKIP("this machine is an Arvelin system");
        m_env->setAllowHttp(allowHttp);
        // TLS is turned on before servePackage, so the URL it returns already uses https.
        if (transport == "https")
            QVERIFY(m_env->useTls());
        // Rows without a runner expect StartFailed from the empty runner folder.
        if (runnerPresent)
            QVERIFY(UpdateTestEnv::installRunner(m_runnerFolder));
        // The package is replaced before its MD5 and size are taken and before it is served. The
        // offered MD5 then matches these wrong packages, so they pass the checksum and are caught
        // only by the package content check.
        if (served == "older package")
            m_package = m_env->makeDeb("scanner-driver-kivora", "1.3.0");
        else if (served == "other package")
            m_package = m_env->makeDeb("evil-tools", "1.3.0.0");
        else if (served == "Arvelin package")
            m_package = m_env->makeDeb("scanner-driver-kivora-arvelin", "1.3.0.0");
        else if (served == "junk")
            m_package = QByteArray("kivora update package\n").repeated(3000);
        const QString md5 = UpdateTestEnv::md5(m_package);
        // The "stop" row has the server stall partway, so the stop button can be clicked while the
        // download is still open; the "404" row answers with that status instead of the file.
        QString url = m_env->servePackage(
            "k.deb", m_package,
            download == "404" ? QJsonObject{{"status", 404}}
                              : download == "stop" ? QJsonObject{{"stall_after", 1000}} : QJsonObject());
        // Only the package URL is switched to https; the list itself is still served over http.
        if (transport == "http list, https package")
            url.replace("http://", "https://");
        // The "upper" row checks that an upper-case MD5 from the server still matches, since the
        // row ends in Started.
        QString offered = offeredMd5 == "upper" ? md5.toUpper() : md5;
        // The "wrong" row offers the MD5 of other data, so the checksum check fails after a full
        // download.
        if (offeredMd5 == "wrong")
            offered = UpdateTestEnv::md5("something else");
        m_env->setVersions({UpdateTestEnv::entry("1.3.0.0", url, offered, m_package.size()),
                            UpdateTestEnv::entry("1.2.0.0", url, md5, m_package.size())});

        // The trailing slash matters because the package's file name is appended directly on the
        // next line.
        const QString configFolder = m_env->env.path("my config ü/tst_update_flow/");
        const QString package = configFolder + "1.3.0.0.deb";
        if (onDisk != "none") {
            QDir().mkpath(configFolder);
            QFile f(package);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The "wrong" copy has its first 7 bytes replaced by the 7 bytes "KIVORA!". It keeps
            // the package's size, so only its MD5 tells it apart.
            f.write(onDisk == "right" ? m_package : QByteArray(m_package).replace(0, 7, "KIVORA!"));
        }

        // Answers dialogs like upgradeToNewest, except that the "stop" row clicks the progress
        // dialog's stop button.
        m_env->onDialog = [&](QDialog* dialog) {
            if (auto* upgrade = qobject_cast<Dialog_upgrade*>(dialog)) {
                upgrade->findChild<QPushButton*>("pbtn_upgrade")->click();
                return upgrade->result();
            }
            if (auto* progress = qobject_cast<Dialog_updateProgress*>(dialog)) {
                if (download == "stop") {
                    // It waits until the server has seen exactly one request for the package, so
                    // the stop lands during that download.
                    if (!QTest::qWaitFor([&] { return m_env->requestsFor("/files/k.deb") == 1; }, 10000))
                        qWarning("the dialog did not get there in time");
                    progress->findChild<QPushButton*>("pushButton")->click();
                } else {
                    if (!QTest::qWaitFor([&] { return progress->result() == QDialog::Accepted; }, 15000))
                        qWarning("the dialog did not get there in time");
                }
                return progress->result();
            }
            return int(QDialog::Rejected);
        };
        int closes = 0;
        ZtUpdater::Hooks hooks;
        // The hooks read the row's value and count closes, so the test can check that the window
        // closes exactly when the runner starts.
        hooks.mayClose = [&] { return mayClose; };
        hooks.close = [&] { ++closes; };
        ZtUpdater updater(m_env->dll.get(), nullptr, hooks);
        updater.setRunnerFolder(m_runnerFolder);

        // run returns only after every dialog has been answered through onDialog.
        QCOMPARE(updater.run(), outcome);

        // The prompt log records dialogs as "dialog|Name" and message boxes as "kind|title|text";
        // the lookahead drops the dialog entries, leaving only message boxes.
        QStringList messages = m_env->prompts.filter(QRegularExpression("^(?!dialog)"));
        if (message.isEmpty()) {
            QCOMPARE(messages, QStringList());
        } else {
            QCOMPARE(messages.size(), 1);
            // Only the start of the message is compared; on failure the whole text is printed.
            QVERIFY2(messages.first().startsWith(message), qPrintable(messages.first()));
        }
        // The progress dialog appears exactly in the rows that download, so it is absent for the
        // matching disk copy and the refused http rows.
        QCOMPARE(m_env->prompts.contains("dialog|Dialog_updateProgress"), downloads == 1);
        QCOMPARE(m_env->requestsFor("/files/k.deb"), downloads);
        QCOMPARE(QFileInfo::exists(package), packageKept);
        if (packageKept)
            QCOMPARE(ZtUpdateCheck::fileMd5(package), md5);
        QCOMPARE(closes, outcome == ZtUpdater::Outcome::Started ? 1 : 0);

        if (outcome == ZtUpdater::Outcome::Started) {
            // The runner writes its arguments file on its own, so the test polls for it for up to
            // 10 seconds.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(argsFile()), 10000);
            // The runner receives the MD5 computed here and not the offered text, so the "upper"
            // row also expects it in this form; the size is the served byte count.
            QCOMPARE(UpdateTestEnv::runnerArgs(m_runnerFolder),
                     (QStringList{"-type=upgrade", "-appName=Scanner", "-desc=upgrade", "-pkgpath=" + package,
                                  "-md5=" + md5, "-size=" + QString::number(m_package.size()),
                                  "-version=1.3.0.0"}));
        } else {
            // In every other outcome the runner must not have run at all.
            QVERIFY(!QFileInfo::exists(argsFile()));
        }
    }

    // A download that fails says why, on a line of its own under the message.
    void downloadFailureTold_data()
    {
        QTest::addColumn<QString>("where"); // where the package is offered
        QTest::addColumn<QString>("reason");
        QTest::newRow("untrusted certificate") << "https, unknown authority"
                                               << "The server's certificate is not trusted.";
        QTest::newRow("connection refused") << "nothing listening" << "The connection to the server failed.";
        QTest::newRow("size differs") << "announced one byte short"
                                      << "The server sent more data than the size announced for the package.";
    }

    void downloadFailureTold()
    {
        QFETCH(QString, where);
        QFETCH(QString, reason);
        // With a runner installed, the failure can come only from the download.
        QVERIFY(UpdateTestEnv::installRunner(m_runnerFolder));
        // The list comes over http (allowed by the installation settings).
        QString url = m_env->servePackage("k.deb", m_package);
        qint64 announced = m_package.size();
        // It is created for every row but started only in the https row.
        KvTestServer tls(m_env->env.path("tls"));
        if (where == "https, unknown authority") {
            // A second stand-in speaks https with a certificate of an
            // authority nobody told the library about.
            QDir().mkpath(m_env->env.path("tls"));
            QVERIFY(tls.useTestCertificates(m_env->env.path("tls")));
            QVERIFY(tls.start());
            // The TLS server serves the same file from the sandbox's packages folder, so the
            // download fails only because of the certificate.
            tls.setRoute("/files/k.deb", QJsonObject{{"file", m_env->env.path("packages/k.deb")}});
            url = tls.url() + "/files/k.deb";
            QVERIFY(url.startsWith("https://"));
            UpdateTestEnv::waitForHandshakes();
        } else if (where == "nothing listening") {
            // A port with no listener makes the connection fail.
            url = QString("http://127.0.0.1:%1/files/k.deb").arg(KvTestServer::unusedPort());
        } else {
            // Announcing one byte less than the real size makes the server send more than
            // announced.
            announced -= 1;
        }
        m_env->setVersions({UpdateTestEnv::entry("1.3.0.0", url, UpdateTestEnv::md5(m_package), announced)});
        m_env->onDialog = upgradeToNewest;
        // The message ends in a newline, so the reason follows on its own line.
        const QString failed = "critical|error|The package of version \"1.3.0.0\" could not be downloaded.\n";
        int closes = 0;
        // Cleared so that the comparison below sees only the prompts of this run.
        m_env->prompts.clear();
        // The hooks let the window close and count the closes; the third member is left empty.
        ZtUpdater updater(m_env->dll.get(), nullptr, {[] { return true; }, [&] { ++closes; }, {}});
        updater.setRunnerFolder(m_runnerFolder);
        QCOMPARE(updater.run(), ZtUpdater::Outcome::DownloadFailed);
        // The whole prompt sequence must match exactly: the upgrade dialog, the progress dialog,
        // then the failure message with its reason.
        QCOMPARE(m_env->prompts,
                 (QStringList{"dialog|Dialog_upgrade", "dialog|Dialog_updateProgress", failed + reason}));
        QCOMPARE(closes, 0);
        // A failed download leaves no partial file in the configuration folder.
        QVERIFY(!QFileInfo::exists(m_env->env.path("my config ü/tst_update_flow/1.3.0.0.deb")));
    }

    // An empty file is no package, even when the server announces the MD5 of
    // nothing: reported, and the window stays.
    void emptyPackageRefused()
    {
        QVERIFY(UpdateTestEnv::installRunner(m_runnerFolder));
        const QString url = m_env->servePackage("empty.deb", QByteArray(""));
        // The announced size is 0 and the offered MD5 is that of empty data, yet the expected
        // outcome is still Mismatch.
        m_env->setVersions({UpdateTestEnv::entry("1.3.0.0", url, UpdateTestEnv::md5(""), 0)});
        m_env->onDialog = upgradeToNewest;
        int closes = 0;
        ZtUpdater updater(m_env->dll.get(), nullptr, {[] { return true; }, [&] { ++closes; }, {}});
        updater.setRunnerFolder(m_runnerFolder);
        QCOMPARE(updater.run(), ZtUpdater::Outcome::Mismatch);
        QCOMPARE(closes, 0);
        QVERIFY(!QFileInfo::exists(argsFile()));
        QVERIFY(m_env->prompts.last().startsWith("critical|error|The downloaded package of version"));
    }

    // No list: an empty answer says nothing is offered; a list that could
    // not be fetched says so, and is never reported as "nothing offered".
    void noVersions_data()
    {
        const QString unreachable =
            "warning|tip|The update service could not be reached, so no update could be looked for. Check the "
            "network connection and try again later.";
        QTest::addColumn<QString>("server"); // up, gone or an answer of the given status
        // The outcome is stored as an int and compared as one at the end of noVersions.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("empty list") << "up" << int(ZtUpdater::Outcome::NoList)
                                    << "information|tip|Other versions not available";
        QTest::newRow("server gone") << "gone" << int(ZtUpdater::Outcome::Unreachable) << unreachable;
        QTest::newRow("error answer") << "503" << int(ZtUpdater::Outcome::Unreachable) << unreachable;
        // A well-formed answer that carries code 0 counts as unreachable, not as an empty list.
        QTest::newRow("answer says no") << "code 0" << int(ZtUpdater::Outcome::Unreachable) << unreachable;
    }

    void noVersions()
    {
        QFETCH(QString, server);
        QFETCH(int, outcome);
        QFETCH(QString, prompt);
        // The list is empty in every row; only the "up" row can therefore answer with "nothing
        // offered".
        m_env->setVersions({});
        if (server == "gone")
            m_env->server->stop();
        else if (server == "503")
            m_env->server->setRoute("/api/ver", QJsonObject{{"text", "Service Unavailable"}, {"status", 503}});
        else if (server == "code 0")
            m_env->server->setRoute("/api/ver", QJsonObject{{"json", QJsonObject{{"code", 0}, {"data", QJsonArray()}}}});
        // No hooks are given, because no dialog or close is expected when there is no list.
        ZtUpdater updater(m_env->dll.get(), nullptr, {});
        updater.setRunnerFolder(m_runnerFolder);
        QCOMPARE(int(updater.run()), outcome);
        // Exactly one prompt must appear, and no dialog.
        QCOMPARE(m_env->prompts, QStringList{prompt});
    }
};

QTEST_MAIN(TestUpdateFlow)
#include "tst_update_flow.moc"
