// Where the file choosers start: the folder last used for a command, else
// the documents folder.
#include <QtTest>

#include "ZtStartFolder.h"

#include <memory>

// Each test function runs in its own sandbox: init replaces it, and HOME and XDG_CONFIG_HOME point
// into it, so remembered folders and the documents folder never touch the real user's settings.
class TestStartFolder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function; the empty a.jpg exists so that the "a file:
    // its folder" row has a real file to remember.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path() + "/config"));
        QDir().mkpath(documents());
        QDir().mkpath(m_dir->path() + "/pages/sub");
        QFile f(m_dir->path() + "/pages/sub/a.jpg");
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // Each row remembers a path for the "open" command, may delete it again, and names the folder
    // startFolder should give.
    void startFolder_data()
    {
        QTest::addColumn<QString>("remembered"); // relative to the sandbox; empty: nothing
        QTest::addColumn<bool>("removeAfter");
        QTest::addColumn<QString>("expect");     // relative to the sandbox; empty: documents

        QTest::newRow("nothing remembered: documents") << "" << false << "";
        QTest::newRow("a folder") << "pages" << false << "pages";
        QTest::newRow("a file: its folder") << "pages/sub/a.jpg" << false << "pages/sub";
        QTest::newRow("a folder since removed: documents") << "pages/sub" << true << "";
    }

    // The documents case is compared by canonical path, so only the folder itself must match; the
    // other rows must match the sandbox path exactly as spelled.
    void startFolder()
    {
        QFETCH(QString, remembered);
        QFETCH(bool, removeAfter);
        QFETCH(QString, expect);

        if (!remembered.isEmpty())
            rememberFolder("open", m_dir->path() + "/" + remembered);
        if (removeAfter)
            QVERIFY(QDir(m_dir->path() + "/" + remembered).removeRecursively());
        // Written as ::startFolder because inside this member an unqualified name would find the
        // test slot startFolder itself.
        const QString start = ::startFolder("open");
        if (expect.isEmpty())
            QCOMPARE(QDir(start).canonicalPath(), QDir(documents()).canonicalPath());
        else
            QCOMPARE(start, m_dir->path() + "/" + expect);
    }

    // Folders are kept per command name: "export" gets its own folder back, while an empty folder
    // remembered for "saveAs" leaves that command at documents.
    void commandsAreApart()
    {
        rememberFolder("export", m_dir->path() + "/pages");
        rememberFolder("saveAs", QString()); // ignored
        QCOMPARE(::startFolder("export"), m_dir->path() + "/pages");
        QCOMPARE(QDir(::startFolder("saveAs")).canonicalPath(), QDir(documents()).canonicalPath());
    }

private:
    QString home() const { return m_dir->path() + "/home"; }
    QString documents() const { return home() + "/Documents"; }
    // Held by unique_ptr so init can reset it to a new directory; the old one is removed when it
    // is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestStartFolder)
#include "tst_start_folder.moc"
