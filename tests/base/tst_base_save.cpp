// Atomic saves of the base library: the temporary file's life, and which
// symbolic links a save writes through.
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "LongNames.h"
#include "SharedFolderLink.h"
#include "ZtBase.h"

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

// Saves `bytes` to `path` through one handle: open, write, commit.
ZtResult save(const QString& path, const QByteArray& bytes)
{
    ZtSaveFile file = nullptr;
    ZtResult r = ZtBase_OpenSaveFile(path.toUtf8().constData(), &file);
    int fd = -1;
    if (r == ZT_RESULT_OK)
        r = ZtBase_GetSaveFileDescriptor(file, &fd);
    if (r == ZT_RESULT_OK && ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        r = ZT_RESULT_IO;
    if (r == ZT_RESULT_OK)
        r = ZtBase_CommitSaveFile(file);
    ZtBase_CloseSaveFile(file);
    return r;
}

// Saves `bytes` to `path` as a writer that opens files by name does (an
// archive library): its own file beside the temporary one, named after it
// with a suffix of 16 bytes, renamed over it before the commit.
ZtResult saveByName(const QString& path, const QByteArray& bytes)
{
    ZtSaveFile file = nullptr;
    ZtResult r = ZtBase_OpenSaveFile(path.toUtf8().constData(), &file);
    char temp[4096] = "";
    if (r == ZT_RESULT_OK)
        r = ZtBase_GetSaveFileTempPath(file, temp, sizeof temp);
    if (r == ZT_RESULT_OK) {
        const QByteArray own = QByteArray(temp) + ".writer-0123abcd";
        QFile f(QString::fromUtf8(own));
        if (!f.open(QIODevice::NewOnly | QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            r = ZT_RESULT_IO;
        f.close();
        if (r == ZT_RESULT_OK && ::rename(own.constData(), temp) != 0)
            r = ZT_RESULT_IO;
    }
    if (r == ZT_RESULT_OK)
        r = ZtBase_CommitSaveFile(file);
    ZtBase_CloseSaveFile(file);
    return r;
}

} // namespace

class TestBaseSave : public QObject
{
    Q_OBJECT

private slots:
    void temporaryFile();
    void linkRule_data();
    void linkRule();
    void everyNameTheFileSystemTakes_data();
    void everyNameTheFileSystemTakes();
};

// The data stay in a temporary file beside the target until the commit; a
// handle closed before it leaves the target as it was and nothing behind.
void TestBaseSave::temporaryFile()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("page.txt");
    writeFile(target, "old", 0640);
    ZtSaveFile file = nullptr;
    QCOMPARE(ZtBase_OpenSaveFile(target.toUtf8().constData(), &file), ZT_RESULT_OK);
    char temp[4096] = "";
    QCOMPARE(ZtBase_GetSaveFileTempPath(file, temp, sizeof temp), ZT_RESULT_OK);
    QCOMPARE(QFileInfo(QString::fromUtf8(temp)).absolutePath(), QFileInfo(target).absolutePath());
    int fd = -1;
    QCOMPARE(ZtBase_GetSaveFileDescriptor(file, &fd), ZT_RESULT_OK);
    QCOMPARE(::write(fd, "new", 3), ssize_t(3));
    QCOMPARE(readAll(target), QByteArray("old"));
    ZtBase_CloseSaveFile(file);
    QCOMPARE(readAll(target), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.txt"});

    file = nullptr;
    QCOMPARE(ZtBase_OpenSaveFile(target.toUtf8().constData(), &file), ZT_RESULT_OK);
    QCOMPARE(ZtBase_GetSaveFileDescriptor(file, &fd), ZT_RESULT_OK);
    QCOMPARE(::write(fd, "new", 3), ssize_t(3));
    QCOMPARE(ZtBase_CommitSaveFile(file), ZT_RESULT_OK);
    QCOMPARE(ZtBase_CommitSaveFile(file), ZT_RESULT_BAD_STATE);
    QCOMPARE(ZtBase_GetSaveFileDescriptor(file, &fd), ZT_RESULT_BAD_STATE);
    ZtBase_CloseSaveFile(file);
    QCOMPARE(readAll(target), QByteArray("new"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.txt"});

    file = reinterpret_cast<ZtSaveFile>(this);
    QCOMPARE(ZtBase_OpenSaveFile(dir.filePath("no/folder.txt").toUtf8().constData(), &file), ZT_RESULT_NOT_FOUND);
    QVERIFY(!file);
    QCOMPARE(ZtBase_OpenSaveFile("", &file), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_OpenSaveFile(target.toUtf8().constData(), nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_CommitSaveFile(nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_CloseSaveFile(nullptr), ZT_RESULT_OK);
}

// A save writes through a link only where the kernel, protecting shared
// folders, would follow it: in a folder that is world-writable and sticky
// (as /tmp) only the saver's own link or the folder owner's. Any other link
// there may have been planted to turn the save onto a file of the saver's:
// the save is refused and that file stays as it was.
void TestBaseSave::linkRule_data()
{
    using namespace sharedlink;
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("folderOwner");
    QTest::addColumn<int>("linkOwner");
    QTest::addColumn<bool>("followed");
    QTest::newRow("own link, own folder") << 0755 << int(Self) << int(Self) << true;
    QTest::newRow("own link, shared sticky folder") << 01777 << int(Other) << int(Self) << true;
    QTest::newRow("planted link, shared sticky folder of a third user")
        << 01777 << int(Third) << int(Other) << false;
    QTest::newRow("planted link, shared sticky folder of the saver") << 01777 << int(Self) << int(Other) << false;
    QTest::newRow("folder owner's link, its shared sticky folder") << 01777 << int(Other) << int(Other) << true;
    QTest::newRow("other's link, shared folder without sticky bit") << 0777 << int(Third) << int(Other) << true;
    QTest::newRow("other's link, sticky folder others cannot write") << 01755 << int(Third) << int(Other) << true;
}

void TestBaseSave::linkRule()
{
    QFETCH(int, folderMode);
    QFETCH(int, folderOwner);
    QFETCH(int, linkOwner);
    QFETCH(bool, followed);
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.conf");
    writeFile(victim, "precious", 0600);
    const QString shared = dir.filePath("shared");
    QString whyNot;
    const QString link = sharedlink::makeLink(shared, mode_t(folderMode), sharedlink::Owner(folderOwner), "page.txt",
                                              victim, sharedlink::Owner(linkOwner), &whyNot);
    if (link.isEmpty())
        QSKIP(qPrintable(whyNot));

    const ZtResult r = save(link, "scanned page");
    QCOMPARE(r, followed ? ZT_RESULT_OK : ZT_RESULT_ACCESS_DENIED);
    QCOMPARE(readAll(victim), followed ? QByteArray("scanned page") : QByteArray("precious"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(victim).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"page.txt"});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"victim.conf"});
}

// Any name the file system takes saves, however long: the temporary name
// beside it stays within the folder's limit, with room left for a writer
// that makes a file of its own named after the temporary one. What a save
// keeps (the mode, the link) holds for long names as for short ones. A name
// past the limit is refused before anything is made.
void TestBaseSave::everyNameTheFileSystemTakes_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("chinese");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<uint>("expected");
    const uint ok = ZT_RESULT_OK;
    QTest::newRow("1 byte") << 1 << 0 << false << ok;
    QTest::newRow("200 bytes") << 200 << 0 << false << ok;
    QTest::newRow("238 bytes: 78 Chinese + .pdf") << 238 << 78 << false << ok;
    QTest::newRow("250 bytes") << 250 << 0 << false << ok;
    QTest::newRow("253 bytes: 83 Chinese + .pdf") << 253 << 83 << false << ok;
    QTest::newRow("255 bytes") << 255 << 0 << false << ok;
    QTest::newRow("255 bytes: 85 Chinese") << 255 << 85 << false << ok;
    QTest::newRow("255 bytes through a short link") << 255 << 40 << true << ok;
    const uint refused = ZT_RESULT_INVALID_ARG;
    QTest::newRow("256 bytes refused") << 256 << 0 << false << refused;
    QTest::newRow("256 bytes refused: 84 Chinese + .pdf") << 256 << 84 << false << refused;
    QTest::newRow("256 bytes refused through a short link") << 256 << 0 << true << refused;
}

void TestBaseSave::everyNameTheFileSystemTakes()
{
    QFETCH(int, bytes);
    QFETCH(int, chinese);
    QFETCH(bool, throughLink);
    QFETCH(uint, expected);
    QTemporaryDir dir;
    const QString name = kvtest::nameOfBytes(bytes, chinese, ".pdf");
    QCOMPARE(name.toUtf8().size(), bytes);
    const QString file = dir.filePath(name);
    QStringList names{name};
    if (expected == ZT_RESULT_OK)
        writeFile(file, "old", 0640);
    QString path = file;
    if (throughLink) {
        path = dir.filePath("page.pdf");
        QVERIFY(QFile::link(name, path));
        names = QStringList{name, "page.pdf"};
    }

    if (expected != ZT_RESULT_OK) {
        QCOMPARE(save(path, "new"), ZtResult(expected));
        names.removeOne(name);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 names);
        return;
    }
    // A temporary file left by a crash reads as the start of the name it was for.
    ZtSaveFile handle = nullptr;
    QCOMPARE(ZtBase_OpenSaveFile(path.toUtf8().constData(), &handle), ZT_RESULT_OK);
    char temp[4096] = "";
    QCOMPARE(ZtBase_GetSaveFileTempPath(handle, temp, sizeof temp), ZT_RESULT_OK);
    ZtBase_CloseSaveFile(handle);
    const QString tempName = QFileInfo(QString::fromUtf8(temp)).fileName();
    QVERIFY2(!tempName.contains(QChar::ReplacementCharacter), temp);
    const QString stem = tempName.left(tempName.size() - int(strlen(".0123456789ab.part")));
    QVERIFY2(stem.size() >= qMin(name.size(), 60) && name.startsWith(stem), temp);

    QCOMPARE(save(path, "new"), ZT_RESULT_OK);
    QCOMPARE(readAll(file), QByteArray("new"));
    QCOMPARE(saveByName(path, "newer"), ZT_RESULT_OK);
    QCOMPARE(readAll(file), QByteArray("newer"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QCOMPARE(QFileInfo(path).isSymLink(), throughLink);
    names.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name),
             names);
}

QTEST_GUILESS_MAIN(TestBaseSave)
#include "tst_base_save.moc"
