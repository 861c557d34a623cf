// MD5, dynamic loading and the crash hook of the base library.
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ZtBase.h"

#ifndef FIXTURE_MODULE
#error "FIXTURE_MODULE names the small library the test loads"
#endif

namespace {

// Formats a 16-byte digest as 32 lowercase hex characters, the same form as the expected strings
// in md5Vectors_data and as QCryptographicHash::toHex, so the two can be compared directly.
QString hex(const ZtByte digest[16])
{
    return QByteArray(reinterpret_cast<const char*>(digest), 16).toHex();
}

// ---- crashing child: the test runs itself again with --crash <kind> <report>

const char* g_reportNameFile = nullptr;

// Crash function registered in the child process. The first argument is ignored, and the second is
// the parameter given at registration, here the path of the file that receives the report's name.
// It takes a temporary name ending in dmp, writes the crash report there and records that name.
// Any failure returns silently, and the parent then fails on the missing name file.
void onCrash(ZtPointer, ZtPointer param)
{
    // What the application does: a temporary name, a crash file, its path kept.
    char path[256] = {};
    // crashHook expects this name to lie inside the tmp folder it put in TMPDIR for the child and
    // to end in ".dmp".
    if (ZtBase_GetTmpFileName("dmp", path, sizeof path) != ZT_RESULT_OK)
        return;
    if (ZtBase_MakeCrashFile(path) != ZT_RESULT_OK)
        return;
    // The file holds only the report path, with no newline, because crashHook reads it whole and
    // checks it with startsWith and endsWith.
    int fd = open(static_cast<const char*>(param), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ssize_t n = write(fd, path, strlen(path));
        (void)n;
        close(fd);
    }
}

// Each call keeps a volatile 1 KiB block on the stack and reads it after the recursive call
// returns, so the frames stay live. Depth only grows, so the stack runs out, and the "stack
// overflow" row expects SIGSEGV.
int recurse(int depth)
{
    volatile char block[1024];
    block[0] = char(depth);
    if (depth < 0) // never: keeps the compiler from seeing an endless call
        return 0;
    return recurse(depth + 1) + block[0];
}

// Runs when main sees --crash, before any QCoreApplication exists. It registers onCrash and then
// raises the fault named by kind. An unknown kind returns 0, so the child exits normally and the
// parent's CrashExit check fails.
int crashChild(const char* kind, const char* reportNameFile)
{
    g_reportNameFile = reportNameFile;
    // The same path string is handed to onCrash as its parameter. The const_cast only matches the
    // register call's non-const pointer type, and onCrash reads the string back as const char*.
    ZtBase_RegisterCrashFunc(onCrash, const_cast<char*>(reportNameFile));
    if (!strcmp(kind, "segv")) {
        // Writing through address 0x10 faults, and the "bad pointer" row expects the report to
        // give this address zero-padded to 16 hex digits.
        volatile uintptr_t address = 0x10;
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (!strcmp(kind, "abort")) {
        // abort raises SIGABRT, and the "abort" row expects a fault address of all zeros in the
        // report.
        abort();
    } else if (!strcmp(kind, "overflow")) {
        // The "stack overflow" row leaves its address empty, so no fault address is checked for
        // this kind.
        return recurse(0);
    }
    return 0;
}

} // namespace

class TestBaseMisc : public QObject
{
    Q_OBJECT

private slots:
    void md5Vectors_data();
    void md5Vectors();
    void md5Pieces();
    void fileMd5();
    void loadLibrary();
    void crashHook_data();
    void crashHook();
    void crashFileOutsideACrash();
};

// Each row pairs an input with its expected MD5 in lowercase hex. The inputs run from empty
// through 80 bytes ("digits" is 10 bytes repeated 8 times) to one million bytes, which spans many
// 64-byte blocks.
void TestBaseMisc::md5Vectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("message digest") << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << "c3fcd3d76192e4007dfb496cca67e13b";
    QTest::newRow("alphanumeric")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        << "d174ab98d277d9f5a5611c2c9f419d9f";
    QTest::newRow("digits") << QByteArray("1234567890").repeated(8) << "57edf4a22be3c955ac49da2e2107b67a";
    QTest::newRow("million a") << QByteArray(1000000, 'a') << "7707d6ae4e027c70eea2a935c2296f21";
}

void TestBaseMisc::md5Vectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, digest);
    ZtByte out[16] = {};
    QCOMPARE(ZtBase_MakeMd5(input.constData(), uint64_t(input.size()), out), ZT_RESULT_OK);
    QCOMPARE(hex(out), digest);
}

// For example, 55 bytes plus the 0x80 byte and the 8-byte length fill exactly one 64-byte block,
// while 56 bytes need a second block. 119 and 120 bytes sit on the same edge one block later.
void TestBaseMisc::md5Pieces()
{
    // Lengths around the 56- and 64-byte padding edges, checked against Qt.
    for (int len : {55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
        QByteArray data(len, '\0');
        for (int i = 0; i < len; ++i)
            data[i] = char(i * 7 + 3);
        ZtByte out[16] = {};
        QCOMPARE(ZtBase_MakeMd5(data.constData(), uint64_t(len), out), ZT_RESULT_OK);
        QCOMPARE(hex(out), QString(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
    }
    ZtByte out[16];
    // A null pointer with length 0 counts as empty input, while null with length 1 is refused with
    // ZT_RESULT_INVALID_ARG.
    QCOMPARE(ZtBase_MakeMd5(nullptr, 0, out), ZT_RESULT_OK);
    QCOMPARE(ZtBase_MakeMd5(nullptr, 1, out), ZT_RESULT_INVALID_ARG);
}

void TestBaseMisc::fileMd5()
{
    QTemporaryDir dir;
    // Larger than one read, so it is hashed in pieces.
    QByteArray data;
    // The pattern repeats every 251 bytes, which is not a multiple of 64, so the piece boundaries
    // fall at varying offsets within it.
    for (int i = 0; i < 200000; ++i)
        data.append(char(i % 251));
    QFile f(dir.filePath("data.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    ZtByte out[16] = {};
    QCOMPARE(ZtBase_MakeFileMd5(QFile::encodeName(f.fileName()).constData(), out), ZT_RESULT_OK);
    QCOMPARE(hex(out), QString(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
    // A path that does not exist gives ZT_RESULT_NOT_FOUND.
    QCOMPARE(ZtBase_MakeFileMd5(QFile::encodeName(dir.filePath("none")).constData(), out), ZT_RESULT_NOT_FOUND);
}

// Loads the library named by FIXTURE_MODULE, looks up a symbol and calls it, then maps the
// function's address back to the file it was loaded from.
void TestBaseMisc::loadLibrary()
{
    ZtDll dll = nullptr;
    QCOMPARE(ZtBase_CreateDll(FIXTURE_MODULE, &dll), ZT_RESULT_OK);
    QVERIFY(dll != nullptr);
    ZtPointer fn = nullptr;
    QCOMPARE(ZtBase_GetDllProcAddress(dll, "kv_fixture_answer", &fn), ZT_RESULT_OK);
    QVERIFY(fn != nullptr);
    // The symbol is called as int(void), and the test expects it to return 42.
    QCOMPARE(reinterpret_cast<int (*)()>(fn)(), 42);
    char name[1024] = {};
    QCOMPARE(ZtBase_GetModuleName(fn, name, sizeof name), ZT_RESULT_OK);
    // Both sides pass through canonicalFilePath, so a relative FIXTURE_MODULE or a symbolic link
    // still matches the name the library reports.
    QCOMPARE(QFileInfo(QString::fromUtf8(name)).canonicalFilePath(), QFileInfo(FIXTURE_MODULE).canonicalFilePath());

    // The out pointer is seeded with a non-null value, so the check below shows that a failed
    // lookup writes nullptr.
    ZtPointer missing = reinterpret_cast<ZtPointer>(this);
    QCOMPARE(ZtBase_GetDllProcAddress(dll, "kv_fixture_absent", &missing), ZT_RESULT_NOT_FOUND);
    QVERIFY(missing == nullptr);
    QCOMPARE(ZtBase_DestroyDll(dll), ZT_RESULT_OK);
    // Destroying a null handle is accepted.
    QCOMPARE(ZtBase_DestroyDll(nullptr), ZT_RESULT_OK);

    QTemporaryDir dir;
    QFile notLib(dir.filePath("libfake.so"));
    QVERIFY(notLib.open(QIODevice::WriteOnly));
    notLib.write("not a library");
    notLib.close();
    // A missing file gives NOT_FOUND, a file that is not a library gives FAIL, and an empty path
    // gives INVALID_ARG. Each failure must also clear the out handle, which is seeded with this.
    const struct {
        QByteArray path;
        ZtResult result;
    } bad[] = {{QFile::encodeName(dir.filePath("libnone.so")), ZT_RESULT_NOT_FOUND},
               {QFile::encodeName(notLib.fileName()), ZT_RESULT_FAIL},
               {QByteArray(""), ZT_RESULT_INVALID_ARG}};
    for (const auto& b : bad) {
        ZtDll none = reinterpret_cast<ZtDll>(this);
        QCOMPARE(ZtBase_CreateDll(b.path.constData(), &none), b.result);
        QVERIFY(none == nullptr);
    }
}

void TestBaseMisc::crashHook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("signal");
    // Holds the fault address expected in the report, or an empty string when no address is
    // checked.
    QTest::addColumn<QString>("address");
    QTest::newRow("bad pointer") << "segv" << int(SIGSEGV) << "0x0000000000000010";
    QTest::newRow("abort") << "abort" << int(SIGABRT) << "0x0000000000000000";
    QTest::newRow("stack overflow") << "overflow" << int(SIGSEGV) << "";
}

// Runs this same binary again as a child with --crash, TMPDIR pointed at a fresh tmp folder, and a
// path for the report-name file. It then reads the report that the hook wrote and checks its
// fields.
void TestBaseMisc::crashHook()
{
    QFETCH(QString, kind);
    QFETCH(int, signal);
    QFETCH(QString, address);
    QTemporaryDir dir;
    // The report is expected inside this folder, so the folder must exist before the child starts.
    QDir().mkpath(dir.filePath("tmp"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", dir.filePath("tmp"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--crash", kind, dir.filePath("report-name")});
    QVERIFY(child.waitForFinished(60000));
    // The signal took its default course after the hook ran.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QFile nameFile(dir.filePath("report-name"));
    QVERIFY2(nameFile.open(QIODevice::ReadOnly), "the crash function did not run");
    const QString report = QString::fromUtf8(nameFile.readAll());
    QVERIFY(report.startsWith(dir.filePath("tmp") + "/"));
    QVERIFY(report.endsWith(".dmp"));
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The signal number is followed by a space and an opening parenthesis.
    QVERIFY2(text.contains(QString("signal: %1 (").arg(signal)), qPrintable(text));
    if (!address.isEmpty())
        QVERIFY2(text.contains("address: " + address), qPrintable(text));
    QVERIFY(text.contains("program: " + QCoreApplication::applicationName()));
    QVERIFY(text.contains("build: zurEdIdez "));
    // An index above 0 means header fields come before the backtrace section. More than three
    // newlines after it mean frame lines were written.
    const int trace = text.indexOf("backtrace:\n");
    QVERIFY(trace > 0);
    QVERIFY2(text.mid(trace).count('\n') > 3, qPrintable(text)); // frames were written
    QVERIFY(text.endsWith("end\n"));
}

// A report made without a signal shows signal 0 with "(none)", has a backtrace section, and is not
// readable by others. A missing folder gives ZT_RESULT_IO, a null path gives INVALID_ARG, and
// registering a null function is accepted.
void TestBaseMisc::crashFileOutsideACrash()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("now.dmp"));
    QCOMPARE(ZtBase_MakeCrashFile(path.constData()), ZT_RESULT_OK);
    QFile f(dir.filePath("now.dmp"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("signal: 0 (none)"));
    QVERIFY(text.contains("backtrace:\n"));
    QCOMPARE(int(f.permissions() & QFileDevice::ReadOther), 0);
    QCOMPARE(ZtBase_MakeCrashFile(QFile::encodeName(dir.filePath("no/such/folder.dmp")).constData()), ZT_RESULT_IO);
    QCOMPARE(ZtBase_MakeCrashFile(nullptr), ZT_RESULT_INVALID_ARG);
    QCOMPARE(ZtBase_RegisterCrashFunc(nullptr, nullptr), ZT_RESULT_OK);
}

int main(int argc, char** argv)
{
    // Only the exact form "--crash kind path" turns the binary into the crashing child, which
    // never starts QTest. Any other arguments run the test slots.
    if (argc == 4 && !strcmp(argv[1], "--crash"))
        return crashChild(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestBaseMisc test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_base_misc.moc"
