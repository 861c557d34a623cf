// The upgrade, download-progress and feedback dialogs against the stand-in
// update server, through the real version library.
#include "Dialog_Feedback.h"
#include "Dialog_updateProgress.h"
#include "Dialog_upgrade.h"
#include "UpdateTestEnv.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// The offered versions as the library hands them out, given back at the end.
class OfferedList
{
public:
    // Fetches the offered list for "Scanner" from the test server through the library. The
    // pointers inside stay valid until the destructor returns the list, so each dialog built from
    // it is declared after it and destroyed first.
    explicit OfferedList(VersionDll* dll) : m_dll(dll) { m_dll->GetVersionList("Scanner", &list, &count); }
    ~OfferedList()
    {
        // The list is only given back when the library handed one out.
        if (list)
            m_dll->ReleaseVersionList(list, count);
    }
    ZtVersionInfo* list = nullptr;
    uint32_t count = 0;

private:
    VersionDll* m_dll;
};

} // namespace

// init() and cleanup() give every row a fresh UpdateTestEnv, so the server routes, settings,
// library handle and recorded prompts never carry over between rows.
class TestUpdateDialogs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<UpdateTestEnv> m_env;
    const QByteArray m_package = QByteArray("kivora update package\n").repeated(3000); // 66 000 bytes

private slots:
    // init() runs before each row; if the environment cannot be set up, that row fails here.
    void init()
    {
        m_env = std::make_unique<UpdateTestEnv>();
        QVERIFY(m_env->init());
    }
    // Resetting runs the environment's destructor, which removes the prompt answerer and the test
    // variables.
    void cleanup() { m_env.reset(); }

    // What the summary says and what each choice does.
    void upgrade_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("allowHttp");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("upgradeShown");
        QTest::addColumn<QString>("action"); // "upgrade", "install <row>", "double <row>", "cancel"
        QTest::addColumn<QString>("chosen"); // empty: not accepted
        QTest::addColumn<QString>("prompt"); // what was said, empty for nothing

        // The two summary texts the dialog is expected to show, for a newer version and for the
        // latest one.
        const QString newer = "Discover the new version : 1.3.0.0 ,the current version is : 1.2.0.0";
        const QString latest = "The current version is the latest!  The current version number is : 1.3.0.0";
        const QString already = "information|tip|Already in current version";
        QTest::newRow("newer offered, upgrade") << "1.2.0.0" << true << newer << true << "upgrade" << "1.3.0.0" << "";
        // Choosing the version already installed is not accepted: one information prompt appears
        // and the dialog stays open.
        QTest::newRow("latest installed, same chosen")
            << "1.3.0.0" << true << latest << false << "install 0" << "" << already;
        QTest::newRow("latest installed, downgrade")
            << "1.3.0.0" << true << latest << false << "double 1" << "1.2.0.0" << "";
        QTest::newRow("installed unknown: newest announced")
            << "" << true << "Discover the new version : 1.3.0.0 ,the current version is : 0.0.0.0" << true
            << "upgrade" << "1.3.0.0" << "";
        // The test server speaks plain http, so without the permission the upgrade ends in a
        // warning and nothing is chosen.
        QTest::newRow("plain http refused before anything is downloaded")
            << "1.2.0.0" << false << newer << true << "upgrade" << "" << "warning|tip|";
        QTest::newRow("cancel") << "1.2.0.0" << true << newer << true << "cancel" << "" << "";
    }

    void upgrade()
    {
        QFETCH(QString, installed);
        QFETCH(bool, allowHttp);
        QFETCH(QString, summary);
        QFETCH(bool, upgradeShown);
        QFETCH(QString, action);
        QFETCH(QString, chosen);
        QFETCH(QString, prompt);

        // setAllowHttp rewrites the installation settings only; the library handle made in init is
        // kept.
        m_env->setAllowHttp(allowHttp);
        if (installed.isEmpty())
            m_env->env.setDpkgOutput(QByteArray()); // the package tool knows nothing
        else
            m_env->setInstalled(installed);
        // Both entries point at the same package file, which the dialog must never fetch (checked
        // at the end).
        const QString url = m_env->servePackage("k.deb", m_package);
        const QString md5 = UpdateTestEnv::md5(m_package);
        m_env->setVersions({UpdateTestEnv::entry("1.3.0.0", url, md5, m_package.size(), "New scanning", "Crash"),
                            UpdateTestEnv::entry("1.2.0.0", url, md5, m_package.size())});
        OfferedList offered(m_env->dll.get());
        QCOMPARE(offered.count, 2u);

        Dialog_upgrade dialog(m_env->dll.get(), offered.list, offered.count,
                              Dialog_upgrade::installedVersion(m_env->dll.get()));
        // The dialog is shown so the isVisible() checks reflect the real state of its widgets.
        dialog.show();
        auto* ui = dialog.findChild<QLabel*>("label_detectResult");
        QCOMPARE(ui->text(), summary);
        QCOMPARE(dialog.findChild<QPushButton*>("pbtn_upgrade")->isVisible(), upgradeShown);
        // The version list stays hidden until "select version" is clicked.
        QVERIFY(!dialog.findChild<QListWidget*>("listWidget")->isVisible());

        QListWidget* list = dialog.findChild<QListWidget*>("listWidget");
        if (action == "upgrade") {
            dialog.findChild<QPushButton*>("pbtn_upgrade")->click();
        } else if (action == "cancel") {
            dialog.findChild<QPushButton*>("pbtn_selectVersion")->click();
            QVERIFY(list->isVisible());
            dialog.findChild<QPushButton*>("pbtn_cancel")->click();
        } else {
            dialog.findChild<QPushButton*>("pbtn_selectVersion")->click();
            QVERIFY(list->isVisible());
            QVERIFY(!dialog.findChild<QPushButton*>("pbtn_selectVersion")->isVisible());
            // The word after the blank is the row number, e.g. "double 1" gives 1.
            const int row = action.section(' ', 1).toInt();
            if (action.startsWith("install")) {
                list->setCurrentRow(row);
                dialog.findChild<QPushButton*>("pbtn_install")->click();
            } else {
                // Emitting the signal directly stands for a double-click without computing mouse
                // positions.
                emit list->itemDoubleClicked(list->item(row));
            }
        }
        // The dialog is accepted exactly when a version was chosen. It stays visible when nothing
        // was chosen, unless cancel closed it.
        QCOMPARE(dialog.result() == QDialog::Accepted, !chosen.isEmpty());
        QCOMPARE(dialog.getVersionNum(), chosen);
        QCOMPARE(dialog.isVisible(), chosen.isEmpty() && action != "cancel");
        if (prompt.isEmpty())
            QCOMPARE(m_env->prompts, QStringList());
        else
            QVERIFY2(m_env->prompts.size() == 1 && m_env->prompts.first().startsWith(prompt),
                     qPrintable(m_env->prompts.join('\n')));
        // Choosing a version never downloads anything; that is the progress dialog's job.
        QCOMPARE(m_env->requestsFor("/files/k.deb"), 0);
    }

    // Server texts never become markup: the summary is plain text and the
    // tool tips show the texts literally.
    void serverTextsArePlain()
    {
        // Markup in the version and the description and an '&' in the bug text; a size of 0 is
        // announced.
        const QString url = m_env->servePackage("k.deb", m_package);
        m_env->setVersions({UpdateTestEnv::entry("3.0 <b>beta</b>", url, UpdateTestEnv::md5(m_package), 0,
                                                 "<img src=x>new", "a & b"),
                            UpdateTestEnv::entry("1.0", url, UpdateTestEnv::md5(m_package), 0)});
        OfferedList offered(m_env->dll.get());
        QCOMPARE(offered.count, 2u);
        Dialog_upgrade dialog(m_env->dll.get(), offered.list, offered.count,
                              Dialog_upgrade::installedVersion(m_env->dll.get()));
        auto* label = dialog.findChild<QLabel*>("label_detectResult");
        // Plain-text format makes the label show the tags as characters rather than render them.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->text().contains("3.0 <b>beta</b>"));
        QListWidget* list = dialog.findChild<QListWidget*>("listWidget");
        QCOMPARE(list->item(0)->text(), QString("3.0 <b>beta</b>"));
        const QString tip = list->item(0)->toolTip();
        // The tip is rendered as HTML and read back as plain text. It must yield the texts
        // literally, so the tip carries them escaped.
        QTextDocument shown;
        shown.setHtml(tip);
        QCOMPARE(shown.toPlainText().simplified(),
                 QString("upgrade contents: <img src=x>new bug description: a & b"));
        // An entry without a description or bug text gets no tool tip at all.
        QVERIFY(list->item(1)->toolTip().isEmpty());
    }

    // Downloads with a size: progress up to 100 and an accepted end with the
    // file and its MD5; a failed download leaves no file and says nothing.
    void download_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("completed") << 200 << true;
        QTest::newRow("not found") << 404 << false;
    }

    void download()
    {
        QFETCH(int, status);
        QFETCH(bool, downloaded);
        // The route answers with the given status, so 404 delivers no package.
        const QString url = m_env->servePackage("k.deb", m_package, QJsonObject{{"status", status}});
        const QString target = m_env->env.path("config/1.3.deb");
        // The target folder has to exist before the download starts.
        QDir().mkpath(QFileInfo(target).path());
        Dialog_updateProgress dialog(m_env->dll.get(), url, target);
        QSignalSpy progress(&dialog, &Dialog_updateProgress::updateProgress);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        // Polls the event loop for up to 15 s while the transfer runs.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        // Even a failed download ends accepted; downloaded() is what tells success from failure.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.downloaded(), downloaded);
        QCOMPARE(QFileInfo::exists(target), downloaded);
        if (downloaded) {
            QCOMPARE(dialog.downloadedMd5(), UpdateTestEnv::md5(m_package));
            QVERIFY(!progress.isEmpty());
            // The last progress signal carries 100, matching the bar.
            QCOMPARE(progress.last().first().toInt(), 100);
            QCOMPARE(dialog.findChild<QProgressBar*>("progressBar")->value(), 100);
        }
        // Neither success nor failure prompts the user from this dialog.
        QCOMPARE(m_env->prompts, QStringList());
    }

    // Every way of ending the dialog stops the transfer: the server sends a
    // part and then nothing, the bar shows that part, and after the stop no
    // file remains and the worker is joined.
    void stop_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop button") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window closed") << "close";
        QTest::newRow("dialog destroyed") << "destroy";
    }

    void stop()
    {
        QFETCH(QString, how);
        // The route sends 16 500 bytes and then stalls, keeping the transfer open until it is
        // stopped.
        const QString url = m_env->servePackage("k.deb", m_package, QJsonObject{{"stall_after", 16500}});
        const QString target = m_env->env.path("config/1.3.deb");
        QDir().mkpath(QFileInfo(target).path());
        auto dialog = std::make_unique<Dialog_updateProgress>(m_env->dll.get(), url, target);
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->open();
        QProgressBar* bar = dialog->findChild<QProgressBar*>("progressBar");
        // 16 500 of 66 000 bytes is exactly 25 percent.
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 25, 10000); // 16 500 of 66 000 bytes

        if (how == "button")
            dialog->findChild<QPushButton*>("pushButton")->click();
        else if (how == "escape")
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else if (how == "close")
            dialog->close();
        // A destroyed dialog emits no finished signal that could be checked, so only the other
        // three ways are checked here.
        if (how != "destroy") {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
        }
        dialog.reset(); // joins the worker, which sees the stop at its next progress call
        // No target is left behind, and no partial file of any name remains in its folder either.
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files), QStringList());
    }

    // A server that sends no size: the bar stays at 0 and the end still accepts.
    void downloadWithoutSize()
    {
        // Chunks are sent without an announced size.
        m_env->server->setRoute("/files/chunked.deb", QJsonObject{{"chunks", QJsonArray{"part one ", "part two"}}});
        const QString target = m_env->env.path("config/1.3.deb");
        QDir().mkpath(QFileInfo(target).path());
        Dialog_updateProgress dialog(m_env->dll.get(), m_env->server->url() + "/files/chunked.deb", target);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.downloaded());
        // With a total of 0 the percentage stays 0 throughout, as the "size unknown" percent row
        // shows.
        QCOMPARE(dialog.findChild<QProgressBar*>("progressBar")->value(), 0);
        // The file holds the chunks joined in order.
        QCOMPARE(dialog.downloadedMd5(), UpdateTestEnv::md5("part one part two"));
    }

    void percent_data()
    {
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<qulonglong>("now");
        QTest::addColumn<int>("percent");
        // A total of 0 gives 0 whatever has arrived, rather than dividing by it.
        QTest::newRow("size unknown") << 0ull << 500ull << 0;
        QTest::newRow("nothing yet") << 1000ull << 0ull << 0;
        // 2 of 3 is 66.7 percent, truncated to 66.
        QTest::newRow("truncated") << 3ull << 2ull << 66;
        QTest::newRow("all") << 66000ull << 66000ull << 100;
        // Totals beyond 32 bits: 0x7FFFFFFFFF is 2^39-1 and 0xFFFFFFFFFF is 2^40-1, just under
        // half, so the result truncates to 49.
        QTest::newRow("huge package") << 0xFFFFFFFFFFull << 0x7FFFFFFFFFull << 49;
    }

    void percent()
    {
        QFETCH(qulonglong, total);
        QFETCH(qulonglong, now);
        QFETCH(int, percent);
        QCOMPARE(Dialog_updateProgress::percent(total, now), percent);
    }

    // Required fields, what is sent and what the user is told. Sent, the
    // form closes; not sent, it says why and keeps what was typed, and may be
    // sent again.
    void feedback_data()
    {
        QTest::addColumn<QString>("comments");
        QTest::addColumn<QString>("contact");
        // "accepts", "refuses", "not listening", "https, unknown authority", "address not usable", "none set up"
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("requested"); // the record reached the server

        // The exact prompts the form gives, in the "kind|title|text" form recorded by the
        // environment.
        const QString noComments = "critical|error|Comments and suggestions cannot be empty.";
        const QString noContact = "critical|error|The contact information column cannot be empty.";
        const QString sent = "information|tip|submit succeed.";
        // With both fields empty, only the missing comments are reported, so comments are checked
        // before contact.
        QTest::newRow("both empty") << "" << "" << "accepts" << noComments << false;
        QTest::newRow("no contact") << "Great scanner" << "" << "accepts" << noContact << false;
        QTest::newRow("sent") << "Great scanner\nbut slow" << "me@example.org" << "accepts" << sent << true;
        // Whitespace-only fields count as filled in and are sent unchanged.
        QTest::newRow("blanks count as text") << "  \n " << " " << "accepts" << sent << true;
        // The server receives the record but answers with code 0, which the form reports as a
        // refusal.
        QTest::newRow("server refuses")
            << "Great" << "me" << "refuses"
            << "critical|error|submit failed.\nThe update service did not accept the feedback. You may submit it "
               "again or cancel."
            << true;
        // A port nothing listens on, so the request never reaches any server.
        QTest::newRow("no answer")
            << "Great" << "me" << "not listening"
            << "critical|error|submit failed.\nThe update service did not answer. Check the network connection and "
               "submit again later."
            << false;
        QTest::newRow("certificate not trusted")
            << "Great" << "me" << "https, unknown authority"
            << "critical|error|submit failed.\nThe server's certificate is not trusted." << false;
        // An ftp address cannot be used for the request, so nothing is sent.
        QTest::newRow("request could not be made")
            << "Great" << "me" << "address not usable"
            << "critical|error|submit failed.\nThe request to the server could not be made." << false;
        // Empty installation settings mean no server address, which gives an information prompt
        // rather than an error.
        QTest::newRow("no update service set up")
            << "Great" << "me" << "none set up"
            << "information|tip|This installation has no update service set up, so feedback cannot be sent." << false;
    }

    void feedback()
    {
        QFETCH(QString, comments);
        QFETCH(QString, contact);
        QFETCH(QString, server);
        QFETCH(QString, prompt);
        QFETCH(bool, requested);

        // A second stand-in speaks https with a certificate of an authority
        // nobody told the library about.
        KvTestServer tls(m_env->env.path("tls"));
        // The second server is only started for the row that needs it; for the other rows it is
        // constructed and left unused.
        if (server == "https, unknown authority") {
            QDir().mkpath(m_env->env.path("tls"));
            QVERIFY(tls.useTestCertificates(m_env->env.path("tls")));
            QVERIFY(tls.start());
            UpdateTestEnv::waitForHandshakes();
        }
        // The rows that do not use the main test server rewrite the settings and rebind the
        // library, so the new handle sees the new address.
        if (server != "accepts" && server != "refuses") {
            QByteArray address;
            if (server == "not listening")
                address = "127.0.0.1:" + QByteArray::number(KvTestServer::unusedPort());
            else if (server == "https, unknown authority")
                address = tls.url().toUtf8();
            else if (server == "address not usable")
                address = "ftp://127.0.0.1:" + QByteArray::number(KvTestServer::unusedPort());
            // A handle reads the server's address when it is made.
            m_env->env.writeInstallIni(address.isEmpty() ? QByteArray() : "[version]\nserver=" + address + "\n");
            // The new handle replaces the environment's, so the dialog below uses it.
            m_env->dll = UpdateTestEnv::bindLibrary();
            QVERIFY(m_env->dll->IsValid());
        }
        // Code 1 accepts the record and code 0 refuses it.
        m_env->server->setRoute("/api/recode",
                                QJsonObject{{"json", QJsonObject{{"code", server == "refuses" ? 0 : 1}}}});
        // Clearing first leaves only this form's requests to count.
        m_env->server->clearRequests();
        Dialog_Feedback dialog(m_env->dll.get());
        dialog.show();
        auto* text = dialog.findChild<QTextEdit*>("textEdit");
        auto* address = dialog.findChild<QLineEdit*>("lineEdit");
        auto* submit = dialog.findChild<QPushButton*>("pbtn_submit");
        text->setPlainText(comments);
        address->setText(contact);
        submit->click();
        // Each submit gives exactly one prompt.
        QCOMPARE(m_env->prompts, QStringList{prompt});
        // Only a successful submit closes the form; otherwise both fields keep what was typed and
        // both buttons stay usable.
        const bool accepted = prompt.endsWith("submit succeed.");
        QCOMPARE(dialog.isVisible(), !accepted);
        QCOMPARE(text->toPlainText(), comments);
        QCOMPARE(address->text(), contact);
        QVERIFY(submit->isEnabled());
        QVERIFY(dialog.findChild<QPushButton*>("pbtn_cancel")->isEnabled());
        // Re-reads the server's requests on each call, since the second submit below adds one.
        auto records = [this]() {
            QList<QJsonObject> list;
            for (const QJsonObject& r : m_env->server->requests())
                if (r.value("path").toString() == "/api/recode")
                    list << r;
            return list;
        };
        QCOMPARE(records().size(), requested ? 1 : 0);
        if (requested) {
            // The record carries the app name, the "feedback" description and both fields exactly
            // as typed.
            QCOMPARE(KvTestServer::jsonValue(records()[0], "type").toInt(), 4);
            QCOMPARE(KvTestServer::jsonValue(records()[0], "app").toString(), QString("Scanner"));
            QCOMPARE(KvTestServer::jsonValue(records()[0], "desc").toString(), QString("feedback"));
            QCOMPARE(KvTestServer::jsonValue(records()[0], "content").toString(), comments);
            QCOMPARE(KvTestServer::jsonValue(records()[0], "contact").toString(), contact);
        }

        // After a refusal the same form submits again, and the server receives a second record
        // with the same comments.
        if (server == "refuses") {
            // Sent again once the server takes it.
            m_env->server->setRoute("/api/recode", QJsonObject{{"json", QJsonObject{{"code", 1}}}});
            submit->click();
            QCOMPARE(m_env->prompts.last(), QStringLiteral("information|tip|submit succeed."));
            QVERIFY(!dialog.isVisible());
            QCOMPARE(records().size(), 2);
            QCOMPARE(KvTestServer::jsonValue(records()[1], "content").toString(), comments);
        }
    }
};

QTEST_MAIN(TestUpdateDialogs)
#include "tst_update_dialogs.moc"
