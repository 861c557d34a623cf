// Drives the scanner driver library through its entry points, the way the
// application does: init_ex with a callback, devices announced on the
// driver's thread, options, device requests, scans delivering pages.
#include "ZtBase.h"
#include "ZtSane.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>

namespace {

// One event as the callback saw it, copied before the callback returned.
struct Event {
    // Event code as passed to the callback; Recorder::of and count filter on it.
    int code = 0;
    // Thread that made the call; tests compare it with the test's own thread to prove delivery on
    // the driver's thread.
    Qt::HANDLE thread = nullptr;
    // Handle the driver passed along: null for a device nobody has open, otherwise the handle
    // returned by sane_kvsane_open.
    SANE_Handle device = nullptr;
    // The value behind the callback's len pointer, or 0 when that pointer is null. For text events
    // it is the text's size with its terminator; for the finished event it carries the final
    // status.
    unsigned len = 0;
    QByteArray text;       // device name (4, 5) or message (7, 8, 11)
    // Stays -1 unless an arrival or removal record was read; the tests expect 1 for a device that
    // can be opened and 0 for one that cannot.
    int opened = -1;       // event 4
    QByteArray rawRecord;  // the record's bytes as delivered
    // First 24 bytes of an image record, copied whole into the SANE parameters struct.
    SANE_Parameters params{};
    // Page status byte of an image record. The low four bits hold the page's status, and bit 0x10
    // marks a back side.
    int status = -1;
    // Pixel bytes copied out of the driver's buffer, bytes_per_line times lines long, so they stay
    // valid after the callback returns.
    QByteArray pixels;
};

// Collects every callback into a list behind a mutex. The driver thread appends to it while the
// test thread reads copies of it.
class Recorder {
public:
    // Callback handed to init_ex, with the Recorder as its last argument. It decodes the data by
    // fixed offsets, copies everything it needs, and only then takes the lock, so the lock is held
    // just for the append. It always returns 0.
    static int callback(SANE_Handle device, int event, void* data, unsigned* len, void* param) {
        // param is the pointer given to init_ex: &m_rec in this test.
        auto* self = static_cast<Recorder*>(param);
        Event e;
        e.code = event;
        e.thread = QThread::currentThreadId();
        e.device = device;
        // The len pointer may be null, so the recorded length falls back to 0.
        e.len = len ? *len : 0;
        switch (event) {
        case SCAN_EVENT_DEVICE_ARRIVED:
        case SCAN_EVENT_DEVICE_REMOVED: {
            // Read by offsets, as the application does.
            e.rawRecord = QByteArray(static_cast<const char*>(data), 36);
            // The record holds a pointer to the name at offset 0, so the 8 pointer bytes are
            // copied out and then followed.
            const char* name = nullptr;
            std::memcpy(&name, e.rawRecord.constData(), 8);
            e.text = QByteArray(name);
            // The opened flag is a 4-byte int at offset 32, just inside the 36-byte record.
            std::memcpy(&e.opened, e.rawRecord.constData() + 32, 4);
            break;
        }
        // An image record is 44 bytes: parameters at 0 to 23, the status byte at 24, the pixel
        // pointer at 36.
        case SCAN_EVENT_IMAGE: {
            const char* rec = static_cast<const char*>(data);
            e.rawRecord = QByteArray(rec, 44);
            std::memcpy(&e.params, rec, 24);
            // Cast through unsigned char so a status byte above 127 does not turn into a negative
            // int.
            e.status = static_cast<unsigned char>(rec[24]);
            const unsigned char* pixels = nullptr;
            std::memcpy(&pixels, rec + 36, 8);
            // For example, grey at 100 dpi on A4 gives 826 bytes per line times 1169 lines, about
            // 966 KB per page copied here.
            e.pixels = QByteArray(reinterpret_cast<const char*>(pixels), e.params.bytes_per_line * e.params.lines);
            break;
        }
        case SCAN_EVENT_ERROR:
        case SCAN_EVENT_WORKING:
        case SCAN_EVENT_FINISHED:
            // These events carry a NUL-terminated message, copied up to its terminator.
            e.text = QByteArray(static_cast<const char*>(data));
            break;
        // Other events keep only their code, thread, device and length.
        default:
            break;
        }
        // The lock is taken only after decoding, so the driver thread never waits on test code
        // that is reading the list.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back(e);
        return 0;
    }

    // Returns a copy taken under the lock, so callers can iterate it while the driver keeps
    // appending.
    QVector<Event> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    // Copy of the events with the given code, in arrival order.
    QVector<Event> of(int code) {
        std::lock_guard<std::mutex> lock(mutex);
        QVector<Event> r;
        for (const Event& e : events)
            if (e.code == code) r.push_back(e);
        return r;
    }
    // Builds a filtered copy just to count it. Tests poll this inside QTRY and wait loops.
    int count(int code) { return of(code).size(); }
    // Tests call this before a start so that counts and first() or last() cover only that scan.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }

    std::mutex mutex;
    QVector<Event> events;
};

// Timeout in milliseconds for every wait on the driver thread: arrivals, removals and finished
// events.
const int kWait = 20000;

}  // namespace

class TestKvSaneClient : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before and cleanup after each test function and each data row, so every
    // test gets a fresh temporary folder and its own driver start.
    void init();
    void cleanup();

    void arrivalRecord();
    void openAndClose();
    void optionTable_data();
    void optionTable();
    void inexactAndReload_data();
    void inexactAndReload();
    void restoreAndDefaults();
    void sizeQueries();
    void scanPages_data();
    void scanPages();
    void scanAreaAndDuplex();
    void cancelStillFinishes();
    void singleSheet();
    void pageStatuses();
    void sleepingDevice();
    void refusedStartAndOptions();
    void emptyFeeder();
    void removalAndReturn();
    void unplugDuringScan();
    void nullAndClosedHandles();
    void logsAndRoller();
    void logsPrivateNeverThroughLinks();
    void driverLogFifoNotWaitedFor();
    void toneCurve();
    void sheetsFromImageFiles();

private:
    // Starts the driver with the script text (empty: no script at all).
    void startDriver(const QByteArray& script);
    // Waits for the first arrival and opens that device by its announced name. Returns null on
    // timeout or on a failed open.
    SANE_Handle openFirst();
    // Finds an option's number by its exact title, scanning from 1 up to the count held in option
    // 0. Returns -1 if the count cannot be read or no title matches.
    int optionByTitle(SANE_Handle h, const char* title);
    void setString(SANE_Handle h, const char* title, const char* value);
    void setWord(SANE_Handle h, const char* title, SANE_Word value);
    // Runs the two-step size query for an io_control code and returns the filled buffer. When
    // given, second receives the status of the second call.
    QByteArray sizedQuery(SANE_Handle h, int code, SANE_Status* second = nullptr);
    // Polls until at least n finished events are recorded since the last clear, or kWait runs out.
    bool waitFinished(int n = 1);

    // Owned here: created in init and deleted in cleanup, after the driver has exited.
    QTemporaryDir* m_dir = nullptr;
    // Shared with the driver thread through the callback's param, so it must outlive every driver
    // start in a test.
    Recorder m_rec;
    // True between a successful init_ex and exit, so cleanup calls exit only on a running driver.
    bool m_running = false;
};

void TestKvSaneClient::init() {
    // Every path the driver uses below is taken from the environment set next. This keeps the
    // driver's files inside this folder, which is removed in cleanup.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    const QByteArray root = m_dir->path().toUtf8();
    qputenv("HOME", root + "/home");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    // Cleared so a script left by an earlier test cannot reach a test that starts without one.
    qunsetenv("KVSANE_SCRIPT");
    m_rec.clear();
}

void TestKvSaneClient::cleanup() {
    // Only exit a driver this test started and has not already shut down itself.
    if (m_running) sane_kvsane_exit();
    m_running = false;
    delete m_dir;
    m_dir = nullptr;
}

void TestKvSaneClient::startDriver(const QByteArray& script) {
    // An empty script writes no file, so KVSANE_SCRIPT stays unset as init left it.
    if (!script.isEmpty()) {
        QString path = m_dir->filePath("scanner.script");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script);
        f.close();
        qputenv("KVSANE_SCRIPT", path.toUtf8());
    }
    SANE_Int version = 0;
    // A failed QCOMPARE returns from this helper before m_running is set, so cleanup will not call
    // exit.
    QCOMPARE(int(sane_kvsane_init_ex(&version, &Recorder::callback, &m_rec)), int(SANE_STATUS_GOOD));
    m_running = true;
    QVERIFY(version != 0);
}

SANE_Handle TestKvSaneClient::openFirst() {
    // QTRY_VERIFY returns from the enclosing function on failure, which does not compile in a
    // function returning a handle. The lambda returns void instead, and the failure still marks
    // the test.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_DEVICE_ARRIVED) > 0, kWait); }();
    const QVector<Event> arrived = m_rec.of(SCAN_EVENT_DEVICE_ARRIVED);
    // Reached after a timed-out wait, because the lambda's return does not leave openFirst.
    if (arrived.isEmpty()) return nullptr;
    SANE_Handle h = nullptr;
    if (sane_kvsane_open(arrived.first().text.constData(), &h) != SANE_STATUS_GOOD) return nullptr;
    return h;
}

int TestKvSaneClient::optionByTitle(SANE_Handle h, const char* title) {
    SANE_Word count = 0;
    // Option 0 holds the option count as a word; the count includes option 0 itself, hence the
    // loop from 1.
    if (sane_kvsane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_kvsane_get_option_descriptor(h, i);
        // A null descriptor or a null title is skipped instead of being compared.
        if (d && d->title && std::strcmp(d->title, title) == 0) return i;
    }
    return -1;
}

void TestKvSaneClient::setString(SANE_Handle h, const char* title, const char* value) {
    int opt = optionByTitle(h, title);
    // The title goes into the failure message, so a missing option is named in the log.
    QVERIFY2(opt > 0, title);
    const SANE_Option_Descriptor* d = sane_kvsane_get_option_descriptor(h, opt);
    QByteArray buf(value);
    // Padding of size plus 4 zero bytes gives the driver room to read a full value and write back
    // a corrected one longer than the input.
    buf.append(QByteArray(d->size + 4, '\0'));
    QCOMPARE(int(sane_kvsane_control_option(h, opt, SANE_ACTION_SET_VALUE, buf.data(), nullptr)), 0);
}

void TestKvSaneClient::setWord(SANE_Handle h, const char* title, SANE_Word value) {
    int opt = optionByTitle(h, title);
    QVERIFY2(opt > 0, title);
    // value is passed by address, so the driver may rewrite it; this helper ignores the corrected
    // value and the info flags.
    QCOMPARE(int(sane_kvsane_control_option(h, opt, SANE_ACTION_SET_VALUE, &value, nullptr)), 0);
}

// The size-query protocol: ask with no buffer, then with one of the size.
QByteArray TestKvSaneClient::sizedQuery(SANE_Handle h, int code, SANE_Status* second) {
    unsigned len = 0;
    // With no buffer the driver is expected to answer SANE_STATUS_NO_MEM and store the needed size
    // in len.
    SANE_Status st = sane_kvsane_io_control(h, code, nullptr, &len);
    // Any other first answer, or a size of 0, yields an empty array, which reads as an empty
    // string in the callers.
    if (st != SANE_STATUS_NO_MEM || len == 0) return QByteArray();
    // 128 bytes beyond the announced size, all zero, so text read past a short answer still ends
    // in a terminator.
    QByteArray buf(int(len) + 128, '\0');
    SANE_Status st2 = sane_kvsane_io_control(h, code, buf.data(), &len);
    if (second) *second = st2;
    return buf;
}

bool TestKvSaneClient::waitFinished(int n) {
    // QDeadlineTimer takes milliseconds, so kWait gives 20 seconds.
    QDeadlineTimer deadline(kWait);
    while (m_rec.count(SCAN_EVENT_FINISHED) < n && !deadline.hasExpired()) QTest::qWait(10);
    return m_rec.count(SCAN_EVENT_FINISHED) >= n;
}

// -------------------------------------------------------------------------

void TestKvSaneClient::arrivalRecord() {
    // With KVSANE_SCRIPT unset, one device is announced without any script.
    startDriver(QByteArray());  // no script: the built-in scanner arrives by itself
    QTRY_COMPARE_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_DEVICE_ARRIVED), 1, kWait);
    const Event e = m_rec.of(SCAN_EVENT_DEVICE_ARRIVED).first();
    QVERIFY(!e.text.isEmpty());
    QCOMPARE(e.opened, 1);
    // The length passed with an arrival is the record's size, and that size is fixed at 36 bytes,
    // matching the offsets the callback reads.
    QCOMPARE(e.len, unsigned(sizeof(ScanDeviceRecord)));
    QCOMPARE(int(sizeof(ScanDeviceRecord)), 36);
    // Arrivals come on the driver's own thread, not on the caller of init_ex.
    QVERIFY(e.thread != QThread::currentThreadId());
    QCOMPARE(e.device, SANE_Handle(nullptr));  // nobody holds it yet

    const SANE_Device** list = nullptr;
    QCOMPARE(int(sane_kvsane_get_devices(&list, SANE_FALSE)), 0);
    // Exactly one device, with the list ending in a null entry.
    QVERIFY(list && list[0] && !list[1]);
    QCOMPARE(QByteArray(list[0]->name), e.text);
    // A second init without exit is refused.
    QCOMPARE(int(sane_kvsane_init_ex(nullptr, &Recorder::callback, &m_rec)), int(SANE_STATUS_DEVICE_BUSY));
}

void TestKvSaneClient::openAndClose() {
    // Two scripted devices. The second is announced with opened 0 and refuses open.
    startDriver("[device]\nname = Alpha\narrive = 0\n"
                "[device]\nname = Locked Unit\narrive = 0\nopenable = no\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_DEVICE_ARRIVED), 2, kWait);
    QVector<Event> arrived = m_rec.of(SCAN_EVENT_DEVICE_ARRIVED);
    QCOMPARE(arrived[0].text, QByteArray("Alpha"));
    QCOMPARE(arrived[0].opened, 1);
    QCOMPARE(arrived[1].opened, 0);

    SANE_Handle h = nullptr, h2 = nullptr;
    QCOMPARE(int(sane_kvsane_open("Alpha", &h)), 0);
    QVERIFY(h);
    // A device that is already open refuses a second open and leaves the out handle null.
    QCOMPARE(int(sane_kvsane_open("Alpha", &h2)), int(SANE_STATUS_DEVICE_BUSY));
    QVERIFY(!h2);
    QVERIFY(sane_kvsane_open("Locked Unit", &h2) != SANE_STATUS_GOOD);
    QVERIFY(sane_kvsane_open("Nobody", &h2) != SANE_STATUS_GOOD);
    QVERIFY(!h2);
    sane_kvsane_close(h);
    SANE_Word count = 0;
    // After close the old handle is refused even for reading the option count.
    QVERIFY(sane_kvsane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD);
    QCOMPARE(int(sane_kvsane_open("Alpha", &h2)), 0);
    QVERIFY(h2 != h);  // a closed handle never comes back
    sane_kvsane_close(h2);
}

void TestKvSaneClient::optionTable_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("constraint");
    QTest::addColumn<QString>("name");
    // Each row names an option title, its expected SANE type and constraint, and, for the four
    // area edges only, its SANE name.
    QTest::newRow("resolution") << "分辨率" << int(SANE_TYPE_INT) << int(SANE_CONSTRAINT_WORD_LIST) << "";
    QTest::newRow("paper") << "纸张尺寸" << int(SANE_TYPE_STRING) << int(SANE_CONSTRAINT_STRING_LIST) << "";
    QTest::newRow("colour mode") << "颜色模式" << int(SANE_TYPE_STRING) << int(SANE_CONSTRAINT_STRING_LIST) << "";
    QTest::newRow("custom area") << "自定义扫描区域" << int(SANE_TYPE_BOOL) << int(SANE_CONSTRAINT_NONE) << "";
    QTest::newRow("tone curve") << "启用色调曲线" << int(SANE_TYPE_BOOL) << int(SANE_CONSTRAINT_NONE) << "";
    QTest::newRow("left") << "扫描区域左侧（mm）" << int(SANE_TYPE_FIXED) << int(SANE_CONSTRAINT_RANGE) << "tl-x";
    QTest::newRow("top") << "扫描区域上侧（mm）" << int(SANE_TYPE_FIXED) << int(SANE_CONSTRAINT_RANGE) << "tl-y";
    QTest::newRow("right") << "扫描区域右侧（mm）" << int(SANE_TYPE_FIXED) << int(SANE_CONSTRAINT_RANGE) << "br-x";
    QTest::newRow("bottom") << "扫描区域下侧（mm）" << int(SANE_TYPE_FIXED) << int(SANE_CONSTRAINT_RANGE) << "br-y";
    QTest::newRow("integer range") << "亮度" << int(SANE_TYPE_INT) << int(SANE_CONSTRAINT_RANGE) << "";
    QTest::newRow("fixed range") << "伽玛" << int(SANE_TYPE_FIXED) << int(SANE_CONSTRAINT_RANGE) << "";
    QTest::newRow("free string") << "印字内容" << int(SANE_TYPE_STRING) << int(SANE_CONSTRAINT_NONE) << "";
    QTest::newRow("free integer") << "等待纸张超时（秒）" << int(SANE_TYPE_INT) << int(SANE_CONSTRAINT_NONE) << "";
    QTest::newRow("button") << "恢复默认设置" << int(SANE_TYPE_BUTTON) << int(SANE_CONSTRAINT_NONE) << "";
    QTest::newRow("first group") << "基本设置" << int(SANE_TYPE_GROUP) << int(SANE_CONSTRAINT_NONE) << "";
}

// Checks one option's descriptor against its data row. It also checks table-wide rules: more than
// 20 options, null descriptors out of range, and a group as option 1.
void TestKvSaneClient::optionTable() {
    QFETCH(QString, title);
    QFETCH(int, type);
    QFETCH(int, constraint);
    QFETCH(QString, name);
    startDriver("[device]\nname = Alpha\narrive = 0\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    SANE_Word count = 0;
    QCOMPARE(int(sane_kvsane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr)), 0);
    QVERIFY(count > 20);
    // Valid numbers run from 0 to count minus 1, so count itself and -1 have no descriptor.
    QVERIFY(!sane_kvsane_get_option_descriptor(h, count));
    QVERIFY(!sane_kvsane_get_option_descriptor(h, -1));
    // Option 1 is a group, so the first tab has a title.
    QCOMPARE(int(sane_kvsane_get_option_descriptor(h, 1)->type), int(SANE_TYPE_GROUP));

    int opt = optionByTitle(h, title.toUtf8().constData());
    QVERIFY2(opt > 0, qPrintable(title));
    const SANE_Option_Descriptor* d = sane_kvsane_get_option_descriptor(h, opt);
    QCOMPARE(int(d->type), type);
    QCOMPARE(int(d->constraint_type), constraint);
    if (!name.isEmpty()) QCOMPARE(QString::fromUtf8(d->name), name);
    if (type == SANE_TYPE_STRING && constraint == SANE_CONSTRAINT_STRING_LIST) {
        // The current value is one of the list and fits the size.
        QByteArray buf(2 * d->size + 4, '\0');
        QCOMPARE(int(sane_kvsane_control_option(h, opt, SANE_ACTION_GET_VALUE, buf.data(), nullptr)), 0);
        bool listed = false;
        // Each list entry is padded with zeros to the buffer's length. A match therefore needs the
        // exact string and zeros in every byte after it.
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) listed |= (buf == QByteArray(*s).leftJustified(buf.size(), '\0'));
        QVERIFY(listed);
        // strlen below size leaves room for the terminator within the declared size.
        QVERIFY(int(std::strlen(buf.constData())) < d->size);
    }
    if (type == SANE_TYPE_FIXED && name == "br-x") {
        // The area starts as the A4 paper and stays hidden until switched on.
        SANE_Word w = 0;
        QCOMPARE(int(sane_kvsane_control_option(h, opt, SANE_ACTION_GET_VALUE, &w, nullptr)), 0);
        // 210 mm is the A4 width, the default right edge.
        QCOMPARE(w, SANE_Word(SANE_FIX(210.0)));
        QVERIFY(d->cap & SANE_CAP_INACTIVE);
    }
    sane_kvsane_close(h);
}

void TestKvSaneClient::inexactAndReload_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("word");
    QTest::addColumn<QByteArray>("backText");
    QTest::addColumn<int>("backWord");
    QTest::addColumn<int>("info");
    const int I = SANE_INFO_INEXACT, O = SANE_INFO_RELOAD_OPTIONS, P = SANE_INFO_RELOAD_PARAMS;
    // 250 dpi is not in the word list, so the nearest entry, 240, is stored; a new resolution also
    // changes the parameters.
    QTest::newRow("resolution to the nearest") << "分辨率" << QByteArray() << 250 << QByteArray() << 240 << (I | P);
    // 150 lies above the range and is clamped to 100.
    QTest::newRow("brightness clamped") << "亮度" << QByteArray() << 150 << QByteArray() << 100 << I;
    // 12 is moved onto the range's step, giving 10.
    QTest::newRow("contrast to its step") << "对比度" << QByteArray() << 12 << QByteArray() << 10 << I;
    // The free integer still has a ceiling: 400 is clamped to 300.
    QTest::newRow("free integer clamped") << "等待纸张超时（秒）" << QByteArray() << 400 << QByteArray() << 300 << I;
    // Lowercase text matches a list entry and is rewritten in the list's spelling. A new paper
    // size also reloads options and parameters.
    QTest::newRow("list text in other case") << "纸张尺寸" << QByteArray("letter") << 0 << QByteArray("Letter") << 0
                                             << (I | O | P);
    // 100 characters are cut to 63, presumably leaving the terminator inside a 64-byte size.
    QTest::newRow("long text cut") << "印字内容" << QByteArray(100, 'x') << 0 << QByteArray(63, 'x') << 0 << I;
    // The exact list text needs no rewrite, but the mode switch reloads options, because the
    // threshold option becomes active below.
    QTest::newRow("mode switches threshold") << "颜色模式" << QByteArray("黑白") << 0 << QByteArray("黑白") << 0
                                             << (O | P);
    // Setting the current value again reports no flags at all.
    QTest::newRow("unchanged value") << "颜色模式" << QByteArray("24位彩色") << 0 << QByteArray("24位彩色") << 0
                                     << 0;
}

// Sets one option and checks the value written back into the caller's buffer, the value read back
// afterwards, and the info flags.
void TestKvSaneClient::inexactAndReload() {
    QFETCH(QString, title);
    QFETCH(QByteArray, text);
    QFETCH(int, word);
    QFETCH(QByteArray, backText);
    QFETCH(int, backWord);
    QFETCH(int, info);
    startDriver("[device]\nname = Alpha\narrive = 0\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    int opt = optionByTitle(h, title.toUtf8().constData());
    QVERIFY(opt > 0);
    const SANE_Option_Descriptor* d = sane_kvsane_get_option_descriptor(h, opt);
    SANE_Int got = -1;
    if (d->type == SANE_TYPE_STRING) {
        // As the application applies a scheme: a buffer larger than the text.
        QByteArray buf = text;
        // The buffer is at least four times the declared size plus 4 bytes. For a text longer than
        // that, it is the text plus 4 zero bytes, so the driver always has a terminator to find.
        buf.append(QByteArray(qMax(4 * d->size, text.size()) + 4 - text.size(), '\0'));
        QCOMPARE(int(sane_kvsane_control_option(h, opt, SANE_ACTION_SET_VALUE, buf.data(), &got)), 0);
        // The driver writes the stored value back into the caller's buffer, as SANE allows on
        // inexact sets.
        QCOMPARE(QByteArray(buf.constData()), backText);
        QByteArray read(2 * d->size + 4, '\0');
        QCOMPARE(int(sane_kvsane_control_option(h, opt, SANE_ACTION_GET_VALUE, read.data(), nullptr)), 0);
        QCOMPARE(QByteArray(read.constData()), backText);
    } else {
        SANE_Word w = word;
        // For word options the corrected value also comes back through w.
        QCOMPARE(int(sane_kvsane_control_option(h, opt, SANE_ACTION_SET_VALUE, &w, &got)), 0);
        QCOMPARE(int(w), backWord);
        SANE_Word read = 0;
        QCOMPARE(int(sane_kvsane_control_option(h, opt, SANE_ACTION_GET_VALUE, &read, nullptr)), 0);
        QCOMPARE(int(read), backWord);
    }
    QCOMPARE(int(got), info);
    // Only the row that switches to black and white checks the threshold option.
    if (title == "颜色模式" && text == "黑白") {
        int thr = optionByTitle(h, "黑白阈值");
        QVERIFY(!(sane_kvsane_get_option_descriptor(h, thr)->cap & SANE_CAP_INACTIVE));
    }
    sane_kvsane_close(h);
}

void TestKvSaneClient::restoreAndDefaults() {
    startDriver("[device]\nname = Alpha\narrive = 0\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    // Non-default values are set first, so the default queries below cannot pass just by reading
    // current values.
    setWord(h, "分辨率", 600);
    setString(h, "颜色模式", "黑白");
    setWord(h, "自定义扫描区域", 1);
    setWord(h, "扫描区域右侧（mm）", SANE_FIX(100.5));

    // Defaults by option number, whatever the current values.
    int res = optionByTitle(h, "分辨率"), mode = optionByTitle(h, "颜色模式"), br = optionByTitle(h, "扫描区域右侧（mm）");
    SANE_Word w = 0;
    // SCAN_IO_GET_DEFAULT_VALUE takes the option number through len instead of a length.
    unsigned len = unsigned(res);
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_GET_DEFAULT_VALUE, &w, &len)), 0);
    QCOMPARE(int(w), 200);
    len = unsigned(br);
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_GET_DEFAULT_VALUE, &w, &len)), 0);
    QCOMPARE(w, SANE_Word(SANE_FIX(210.0)));
    const SANE_Option_Descriptor* md = sane_kvsane_get_option_descriptor(h, mode);
    QByteArray buf(2 * md->size + 4, '\0');
    len = unsigned(mode);
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_GET_DEFAULT_VALUE, buf.data(), &len)), 0);
    QCOMPARE(QByteArray(buf.constData()), QByteArray("24位彩色"));
    // An option number far past the table is refused.
    len = 9999;
    QVERIFY(sane_kvsane_io_control(h, SCAN_IO_GET_DEFAULT_VALUE, &w, &len) != SANE_STATUS_GOOD);

    // Restoring takes no buffer and no length.
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_RESTORE_DEFAULTS, nullptr, nullptr)), 0);
    QCOMPARE(int(sane_kvsane_control_option(h, res, SANE_ACTION_GET_VALUE, &w, nullptr)), 0);
    QCOMPARE(int(w), 200);
    QCOMPARE(int(sane_kvsane_control_option(h, mode, SANE_ACTION_GET_VALUE, buf.data(), nullptr)), 0);
    QCOMPARE(QByteArray(buf.constData()), QByteArray("24位彩色"));
    // Restoring also switches the custom area off, which leaves its edges inactive again.
    QVERIFY(sane_kvsane_get_option_descriptor(h, br)->cap & SANE_CAP_INACTIVE);
    // Likewise the threshold goes inactive again with the default colour mode.
    QVERIFY(sane_kvsane_get_option_descriptor(h, optionByTitle(h, "黑白阈值"))->cap & SANE_CAP_INACTIVE);
    sane_kvsane_close(h);
}

void TestKvSaneClient::sizeQueries() {
    // Serial, firmware and roller count are set by the script, so the queries below know their
    // answers.
    startDriver("[device]\nname = Alpha\narrive = 0\nserial = SN-4711\nfirmware = 2.3.4\nroller = 1234\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    QCOMPARE(QByteArray(sizedQuery(h, SCAN_IO_GET_SERIAL).constData()), QByteArray("SN-4711"));
    QCOMPARE(QByteArray(sizedQuery(h, SCAN_IO_GET_FIRMWARE).constData()), QByteArray("2.3.4"));

    // A buffer one byte short is answered with the size again.
    unsigned len = 0;
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_GET_SERIAL, nullptr, &len)), int(SANE_STATUS_NO_MEM));
    // SN-4711 is 7 characters plus a terminator, giving 8.
    QCOMPARE(len, 8u);
    QByteArray small(7, '\0');
    len = 7;
    // A 7-byte buffer is still short, so the call refuses again and restates 8 rather than filling
    // part of it.
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_GET_SERIAL, small.data(), &len)), int(SANE_STATUS_NO_MEM));
    QCOMPARE(len, 8u);

    SANE_Status second = SANE_STATUS_INVAL;
    // The about block is a record of pointers followed by 24-byte entries, each with a name, a
    // value and a link pointer.
    QByteArray about = sizedQuery(h, SCAN_IO_GET_ABOUT, &second);
    QCOMPARE(int(second), 0);
    // Reads an 8-byte pointer stored at a byte offset in the about buffer.
    auto ptrAt = [&](int offset) {
        const char* p = nullptr;
        std::memcpy(&p, about.constData() + offset, 8);
        return p;
    };
    // The pointer at offset 8 is the firmware text; the ones at 0 and 16 only have to be present.
    QCOMPARE(QByteArray(ptrAt(8)), QByteArray("2.3.4"));
    QVERIFY(ptrAt(0) && std::strlen(ptrAt(0)) > 0);
    QVERIFY(ptrAt(16));
    QMap<QByteArray, QByteArray> entries;
    QMap<QByteArray, QByteArray> links;
    // Entries start at offset 36, 24 bytes apart, and the list ends at the first null name
    // pointer.
    for (int off = 36; ptrAt(off); off += 24) {
        entries[ptrAt(off)] = ptrAt(off + 8);
        if (ptrAt(off + 16)) links[ptrAt(off)] = ptrAt(off + 16);
        // Every text lies inside the caller's buffer.
        for (int k = 0; k < 3; ++k)
            if (ptrAt(off + 8 * k)) QVERIFY(ptrAt(off + 8 * k) >= about.constData() && ptrAt(off + 8 * k) < about.constData() + about.size());
    }
    QCOMPARE(entries.value(SCAN_ABOUT_ROLLER_NAME), QByteArray("1234"));
    QCOMPARE(entries.value("序列号"), QByteArray("SN-4711"));
    // At least one entry carries a link, and the first in key order is a file URL.
    QVERIFY(!links.isEmpty());
    QVERIFY(links.first().startsWith("file://"));
    sane_kvsane_close(h);
}

void TestKvSaneClient::scanPages_data() {
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("depth");
    // Bits per pixel: 24 for colour, 8 for grey, 1 for black and white. Used as (width * bits + 7)
    // / 8 for the line length.
    QTest::addColumn<int>("bytesPerPixelTimes8");
    QTest::newRow("colour 100 dpi") << QByteArray("24位彩色") << 100 << int(SANE_FRAME_RGB) << 8 << 24;
    QTest::newRow("grey 150 dpi") << QByteArray("256级灰度") << 150 << int(SANE_FRAME_GRAY) << 8 << 8;
    // At 200 dpi the width is 1653 pixels, which leaves 5 pixels in the last byte and exercises
    // the padding check.
    QTest::newRow("black and white 200 dpi") << QByteArray("黑白") << 200 << int(SANE_FRAME_GRAY) << 1 << 1;
}

// Three sheets of A4, rendered at the options' resolution and mode, arrive
// one by one on the driver's thread, then the finished event.
void TestKvSaneClient::scanPages() {
    QFETCH(QByteArray, mode);
    QFETCH(int, dpi);
    QFETCH(int, format);
    QFETCH(int, depth);
    QFETCH(int, bytesPerPixelTimes8);
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 3\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    // Mode is set before resolution, and the expected parameters are read after both, so they
    // describe this exact setup.
    setString(h, "颜色模式", mode.constData());
    setWord(h, "分辨率", dpi);
    SANE_Parameters expected{};
    QCOMPARE(int(sane_kvsane_get_parameters(h, &expected)), 0);
    m_rec.clear();
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    // The recorder was cleared before start, so this waits for this scan's own finished event.
    QVERIFY(waitFinished());

    const QVector<Event> events = m_rec.all();
    QCOMPARE(events.first().code, int(SCAN_EVENT_WORKING));
    // Text events pass their size including the terminator, hence the plus 1.
    QCOMPARE(events.first().len, unsigned(events.first().text.size() + 1));  // text events: their size
    QCOMPARE(events.last().code, int(SCAN_EVENT_FINISHED));
    // A finished event's len is the final status; 0 means SANE_STATUS_GOOD.
    QCOMPARE(events.last().len, 0u);
    const QVector<Event> pages = m_rec.of(SCAN_EVENT_IMAGE);
    QCOMPARE(pages.size(), 3);
    // A4 at dpi, truncated. At 100 dpi this is 210 * 100 / 25.4 = 826.77, giving 826, and 297 *
    // 100 / 25.4 = 1169.29, giving 1169.
    const int width = int(210 * dpi / 25.4), height = int(297 * dpi / 25.4);
    const Qt::HANDLE driverThread = events.first().thread;
    QVERIFY(driverThread != QThread::currentThreadId());
    for (const Event& p : pages) {
        // Every page comes on the same thread as the first event of the scan.
        QCOMPARE(p.thread, driverThread);
        QCOMPARE(p.device, h);
        QCOMPARE(p.status & 0x0F, 0);
        QCOMPARE(p.params.format, SANE_Frame(format));
        QCOMPARE(p.params.depth, depth);
        QCOMPARE(p.params.pixels_per_line, width);
        QCOMPARE(p.params.lines, height);
        // For example, colour at 100 dpi gives (826 * 24 + 7) / 8 = 2478, and black and white at
        // 200 dpi gives (1653 + 7) / 8 = 207.
        QCOMPARE(p.params.bytes_per_line, (width * bytesPerPixelTimes8 + 7) / 8);
        QCOMPARE(p.params.bytes_per_line, expected.bytes_per_line);
        QCOMPARE(p.params.lines, expected.lines);
    }
    // Pages of one scan must not be identical copies.
    QVERIFY(pages[0].pixels != pages[1].pixels);  // page numbers differ

    // The rule is 100 mm long: find the longest run of black in any row.
    const Event& p = pages[0];
    // Tells whether pixel (x, y) of the first page is black. 1-bit rows store pixels from the high
    // bit down, with a cleared bit meaning black; colour needs all three bytes at 0; grey needs
    // its byte at 0.
    auto black = [&](int x, int y) {
        const uchar* row = reinterpret_cast<const uchar*>(p.pixels.constData()) + y * p.params.bytes_per_line;
        if (depth == 1) return (row[x >> 3] & (0x80 >> (x & 7))) == 0;  // a set bit is white
        if (format == SANE_FRAME_RGB) return row[3 * x] == 0 && row[3 * x + 1] == 0 && row[3 * x + 2] == 0;
        return row[x] == 0;
    };
    // longestEnd is one past the last pixel of the longest run, so longestEnd minus longest is
    // where the run starts.
    int longest = 0, longestEnd = 0;
    for (int y = 0; y < height; ++y) {
        int run = 0;
        for (int x = 0; x < width; ++x) {
            run = black(x, y) ? run + 1 : 0;
            // The strict comparison keeps the first run of the greatest length.
            if (run > longest) {
                longest = run;
                longestEnd = x + 1;
            }
        }
    }
    // At 200 dpi, 100 mm is 787.4 pixels, and the longest run may differ by up to 2.
    QVERIFY2(qAbs(longest - 100.0 * dpi / 25.4) <= 2.0, qPrintable(QString::number(longest)));
    // The rule starts 15 mm from the left edge, about 59 pixels at 100 dpi and 118 at 200 dpi.
    QVERIFY(qAbs(longestEnd - longest - 15.0 * dpi / 25.4) <= 2.0);  // 15 mm from the left edge
    // White paper: the first row is white, and so are the padding bits of a 1-bit row.
    for (int x = 0; x < width; x += 7) QVERIFY(!black(x, 0));
    if (depth == 1 && width % 8) {
        const uchar last = uchar(p.pixels.at(p.params.bytes_per_line - 1));
        // The padding bits are the low ones. At width 1653, 1653 % 8 = 5, so 0xFF >> 5 = 0x07
        // covers the three bits after the last pixel, and they must be set as white.
        const uchar padding = uchar(0xFF >> (width % 8));
        QCOMPARE(uchar(last & padding), padding);
    }
    sane_kvsane_close(h);
}

void TestKvSaneClient::scanAreaAndDuplex() {
    // Two sheets are scanned in duplex with a custom area switched on.
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 2\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    setString(h, "扫描页面", "双面");
    setWord(h, "自定义扫描区域", 1);
    setWord(h, "扫描区域左侧（mm）", SANE_FIX(10.0));
    setWord(h, "扫描区域上侧（mm）", SANE_FIX(20.0));
    setWord(h, "扫描区域右侧（mm）", SANE_FIX(60.8));
    // The area spans 10 to 60.8 mm across and 20 to 121.6 mm down.
    setWord(h, "扫描区域下侧（mm）", SANE_FIX(121.6));
    m_rec.clear();
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QVERIFY(waitFinished());
    const QVector<Event> pages = m_rec.of(SCAN_EVENT_IMAGE);
    QCOMPARE(pages.size(), 4);  // two sheets, two sides each
    for (int i = 0; i < pages.size(); ++i) {
        // 60.8 - 10 = 50.8 mm, which is 2 inches, giving exactly 200 pixels at 100 dpi; 121.6 - 20
        // = 101.6 mm gives 400.
        QCOMPARE(pages[i].params.pixels_per_line, 200);  // 50.8 mm at 100 dpi
        QCOMPARE(pages[i].params.lines, 400);            // 101.6 mm
        // Pages come front then back for each sheet, so the odd indexes carry bit 0x10.
        QCOMPARE(bool(pages[i].status & 0x10), i % 2 == 1);  // back sides marked in the high bits
        QCOMPARE(pages[i].status & 0x0F, 0);
    }
    // A turned-round area is refused.
    setWord(h, "扫描区域右侧（mm）", SANE_FIX(5.0));
    // The refused start comes as the start's return value, before any scan begins.
    QCOMPARE(int(sane_kvsane_start(h)), int(SANE_STATUS_INVAL));
    sane_kvsane_close(h);
}

void TestKvSaneClient::cancelStillFinishes() {
    // Two sheets a second: the scan is still feeding when it is cancelled.
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 30\nppm = 120\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    m_rec.clear();
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_IMAGE) >= 1, kWait);
    // Busy while scanning.
    QCOMPARE(int(sane_kvsane_start(h)), int(SANE_STATUS_DEVICE_BUSY));
    SANE_Word dpi = 200;
    QCOMPARE(int(sane_kvsane_control_option(h, optionByTitle(h, "分辨率"), SANE_ACTION_SET_VALUE, &dpi, nullptr)),
             int(SANE_STATUS_DEVICE_BUSY));
    sane_kvsane_cancel(h);
    QVERIFY(waitFinished());
    QCOMPARE(m_rec.all().last().code, int(SCAN_EVENT_FINISHED));
    // A cancelled scan still sends its finished event, with SANE_STATUS_CANCELLED as its length.
    QCOMPARE(m_rec.all().last().len, unsigned(SANE_STATUS_CANCELLED));
    QVERIFY(m_rec.count(SCAN_EVENT_IMAGE) < 30);

    // Closing during a scan ends it with its finished event before close
    // returns, also while the feeder waits for the next sheet (one a minute).
    sane_kvsane_exit();
    m_rec.clear();
    // At one sheet a minute, the driver is still waiting for the next sheet when close is called.
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 30\nppm = 1\n");
    h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    m_rec.clear();
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_IMAGE) >= 1, kWait);
    sane_kvsane_close(h);
    // Checked at once, with no wait: close must have waited for the scan's finished event before
    // it returned.
    QCOMPARE(m_rec.count(SCAN_EVENT_FINISHED), 1);
}

void TestKvSaneClient::singleSheet() {
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 5\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    m_rec.clear();
    // SCAN_IO_START_SINGLE feeds one sheet from a feeder of five and then finishes with status 0.
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_START_SINGLE, nullptr, nullptr)), 0);
    QVERIFY(waitFinished());
    QCOMPARE(m_rec.count(SCAN_EVENT_IMAGE), 1);
    QCOMPARE(m_rec.all().last().len, 0u);
    // Duplex: one sheet, both sides.
    setString(h, "扫描页面", "双面");
    m_rec.clear();
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_START_SINGLE, nullptr, nullptr)), 0);
    QVERIFY(waitFinished());
    // In duplex mode one sheet yields a front and a back page.
    QCOMPARE(m_rec.count(SCAN_EVENT_IMAGE), 2);
    sane_kvsane_close(h);
}

void TestKvSaneClient::pageStatuses() {
    // The sheet-status entries give sheets 2, 3 and 4 the page statuses 2, 5 and 3.
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 5\nsheet-status = 2:2, 3:5, 4:3\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    m_rec.clear();
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QVERIFY(waitFinished());
    QVector<int> statuses;
    // Only the low four bits are the page status; the back-side bit is masked off.
    for (const Event& e : m_rec.of(SCAN_EVENT_IMAGE)) statuses << (e.status & 0x0F);
    // The jam on sheet 4 stops the feeder: sheet 5 never comes.
    QCOMPARE(statuses, (QVector<int>{0, 2, 5, 3}));
    // The stopping sheet also sends one error event, and the scan finishes with
    // SANE_STATUS_JAMMED.
    QCOMPARE(m_rec.count(SCAN_EVENT_ERROR), 1);
    QCOMPARE(m_rec.all().last().len, unsigned(SANE_STATUS_JAMMED));

    // Without double-feed detection the double feed passes as a normal page.
    setWord(h, "双张检测", 0);
    m_rec.clear();
    // A one-sheet scan runs first, then a full scan; only the full scan's pages are checked.
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_START_SINGLE, nullptr, nullptr)), 0);
    QVERIFY(waitFinished());
    m_rec.clear();
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QVERIFY(waitFinished());
    // The second page of that scan must report status 0 with double-feed detection off.
    QCOMPARE(m_rec.of(SCAN_EVENT_IMAGE).at(1).status & 0x0F, 0);
    sane_kvsane_close(h);
}

void TestKvSaneClient::sleepingDevice() {
    startDriver("[device]\nname = Nap\narrive = 0\nasleep = yes\nfeeder = 1\n"
                "[device]\nname = Deep\narrive = 0\nasleep = yes\nwake-ms = 600000\n"
                "[device]\nname = Dozy\narrive = 0\nsleep-after-ms = 0\nfeeder = 1\n");
    // Both sleeping devices and Dozy, which starts awake, are announced.
    QTRY_COMPARE_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_DEVICE_ARRIVED), 3, kWait);
    SANE_Handle nap = nullptr, deep = nullptr;
    QCOMPARE(int(sane_kvsane_open("Nap", &nap)), 0);
    QCOMPARE(int(sane_kvsane_open("Deep", &deep)), 0);
    setWord(nap, "分辨率", 100);
    // The first start on a sleeping device returns SCAN_STATUS_SLEEPING. This is not a standard
    // SANE status, yet err_desc still gives text for it.
    QCOMPARE(int(sane_kvsane_start(nap)), SCAN_STATUS_SLEEPING);
    QVERIFY(QByteArray(sane_kvsane_err_desc(SANE_Status(SCAN_STATUS_SLEEPING))).size() > 0);
    QCOMPARE(m_rec.count(SCAN_EVENT_FINISHED), 0);  // a refused start sends no events
    // The refused start woke the device, so the next start succeeds.
    QCOMPARE(int(sane_kvsane_start(nap)), 0);       // awake now
    QVERIFY(waitFinished());
    QCOMPARE(m_rec.count(SCAN_EVENT_IMAGE), 1);
    // A device that needs long to wake keeps answering that it sleeps.
    QCOMPARE(int(sane_kvsane_start(deep)), SCAN_STATUS_SLEEPING);
    // With a wake time of ten minutes, repeated starts keep returning SCAN_STATUS_SLEEPING.
    QCOMPARE(int(sane_kvsane_start(deep)), SCAN_STATUS_SLEEPING);
    sane_kvsane_close(deep);
    // One that falls asleep whenever it is idle needs waking before every scan.
    SANE_Handle dozy = nullptr;
    QCOMPARE(int(sane_kvsane_open("Dozy", &dozy)), 0);
    setWord(dozy, "分辨率", 100);
    m_rec.clear();
    // Dozy starts awake, but with sleep-after-ms at 0 it is already asleep at the first start, and
    // again right after its scan finishes.
    QCOMPARE(int(sane_kvsane_start(dozy)), SCAN_STATUS_SLEEPING);
    QCOMPARE(int(sane_kvsane_start(dozy)), 0);
    QVERIFY(waitFinished());
    QCOMPARE(int(sane_kvsane_start(dozy)), SCAN_STATUS_SLEEPING);
    sane_kvsane_close(dozy);
    sane_kvsane_close(nap);
}

void TestKvSaneClient::refusedStartAndOptions() {
    // The script refuses the first start, refuses sets on the resolution and brightness options,
    // and gives two io_control codes fixed statuses.
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 1\nrefuse-start = 8\nrefuse-start-count = 1\n"
                "refuse-option = 分辨率, brightness\nio-status = 0x0C0DE115:9, 0x0C0DE12F:1\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    SANE_Word w = 300;
    int res = optionByTitle(h, "分辨率");
    // The refused set returns SANE_STATUS_INVAL and leaves the option's value unchanged.
    QCOMPARE(int(sane_kvsane_control_option(h, res, SANE_ACTION_SET_VALUE, &w, nullptr)), int(SANE_STATUS_INVAL));
    w = 10;
    QCOMPARE(int(sane_kvsane_control_option(h, optionByTitle(h, "亮度"), SANE_ACTION_SET_VALUE, &w, nullptr)),
             int(SANE_STATUS_INVAL));
    QCOMPARE(int(sane_kvsane_control_option(h, res, SANE_ACTION_GET_VALUE, &w, nullptr)), 0);
    // The resolution still holds its default of 200 after the refused set.
    QCOMPARE(int(w), 200);

    // The scripted refuse-start value comes back from start as SANE_STATUS_COVER_OPEN.
    QCOMPARE(int(sane_kvsane_start(h)), int(SANE_STATUS_COVER_OPEN));
    QCOMPARE(QString::fromUtf8(sane_kvsane_err_desc(SANE_STATUS_COVER_OPEN)).isEmpty(), false);
    // With this script, clearing the roller count fails with an I/O error and the log-path query
    // answers unsupported.
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_CLEAR_ROLLER_COUNT, nullptr, nullptr)), int(SANE_STATUS_IO_ERROR));
    char path[SCAN_LOG_PATH_SIZE] = {0};
    unsigned kind = 0;
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_GET_LOG_PATH, path, &kind)), int(SANE_STATUS_UNSUPPORTED));
    m_rec.clear();
    // refuse-start-count = 1 limits the refusal to one start.
    QCOMPARE(int(sane_kvsane_start(h)), 0);  // only the first start was refused
    QVERIFY(waitFinished());
    sane_kvsane_close(h);
}

void TestKvSaneClient::emptyFeeder() {
    // The feeder holds two sheets for the first scan, none for the second.
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 2, 0\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QVERIFY(waitFinished());
    QCOMPARE(m_rec.count(SCAN_EVENT_IMAGE), 2);
    // An empty feeder refuses both kinds of start with SANE_STATUS_NO_DOCS and sends no scan.
    QCOMPARE(int(sane_kvsane_start(h)), int(SANE_STATUS_NO_DOCS));
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_START_SINGLE, nullptr, nullptr)), int(SANE_STATUS_NO_DOCS));
    sane_kvsane_close(h);
}

void TestKvSaneClient::removalAndReturn() {
    // Both devices arrive, leave and arrive again as scripted. Flaky's second arrival is announced
    // as not opened.
    startDriver("[device]\nname = Alpha\narrive = 0, 1500\nleave = 700\nfeeder = 1\n"
                "[device]\nname = Flaky\narrive = 0, 1500\nleave = 700\narrive-opened = 1, 0\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_DEVICE_ARRIVED), 2, kWait);
    SANE_Handle h = nullptr, flaky = nullptr;
    QCOMPARE(int(sane_kvsane_open("Alpha", &h)), 0);
    QCOMPARE(int(sane_kvsane_open("Flaky", &flaky)), 0);
    setWord(h, "分辨率", 100);
    // Both devices are open when they leave, so removals are announced for open handles.
    QTRY_COMPARE_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_DEVICE_REMOVED), 2, kWait);
    // Unplugged: the handle stays and keeps its options, but cannot scan.
    QCOMPARE(m_rec.of(SCAN_EVENT_DEVICE_REMOVED).first().text, QByteArray("Alpha"));
    // A start on the handle of a removed device fails with SANE_STATUS_IO_ERROR.
    QCOMPARE(int(sane_kvsane_start(h)), int(SANE_STATUS_IO_ERROR));
    SANE_Word w = 0;
    QCOMPARE(int(sane_kvsane_control_option(h, optionByTitle(h, "分辨率"), SANE_ACTION_GET_VALUE, &w, nullptr)), 0);
    QCOMPARE(int(w), 100);
    const SANE_Device** list = nullptr;
    QCOMPARE(int(sane_kvsane_get_devices(&list, SANE_FALSE)), 0);
    // While away, the device is also missing from get_devices.
    QVERIFY(!list[0]);

    // Four arrivals: two at start and two returns.
    QTRY_COMPARE_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_DEVICE_ARRIVED), 4, kWait);
    QVector<int> order;
    QVector<Event> alpha;
    for (const Event& e : m_rec.all()) {
        // Only Alpha's events are kept, to check the order of arrival, removal and return for that
        // one device.
        if (e.text != "Alpha") continue;
        order << e.code;
        alpha << e;
    }
    QCOMPARE(order, (QVector<int>{SCAN_EVENT_DEVICE_ARRIVED, SCAN_EVENT_DEVICE_REMOVED, SCAN_EVENT_DEVICE_ARRIVED}));
    QCOMPARE(alpha.last().opened, 1);
    // The return is announced with the handle still open on it, not with null.
    QCOMPARE(alpha.last().device, h);  // announced with the handle that holds it
    // A scripted device comes back announced as not opened.
    QCOMPARE(m_rec.of(SCAN_EVENT_DEVICE_ARRIVED).last().text, QByteArray("Flaky"));
    QCOMPARE(m_rec.of(SCAN_EVENT_DEVICE_ARRIVED).last().opened, 0);
    sane_kvsane_close(flaky);
    m_rec.clear();
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QVERIFY(waitFinished());
    QCOMPARE(m_rec.count(SCAN_EVENT_IMAGE), 1);
    // The option set before the removal still applies after the return: 100 dpi gives 826 pixels
    // across A4.
    QCOMPARE(m_rec.of(SCAN_EVENT_IMAGE).first().params.pixels_per_line, int(210 * 100 / 25.4));
    sane_kvsane_close(h);
}

void TestKvSaneClient::unplugDuringScan() {
    // At 600 sheets a minute with a feeder that cannot run out, the scan is still running when the
    // device leaves.
    startDriver("[device]\nname = Alpha\narrive = 0\nleave = 3000\nfeeder = 100000\nppm = 600\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_rec.count(SCAN_EVENT_DEVICE_REMOVED), 1, kWait);
    // The scan ends by itself, with an error and a non-zero final status.
    QVERIFY(waitFinished());
    // The scan ends on its own with SANE_STATUS_IO_ERROR as its final status, after exactly one
    // error event.
    QCOMPARE(m_rec.all().last().len, unsigned(SANE_STATUS_IO_ERROR));
    QCOMPARE(m_rec.count(SCAN_EVENT_ERROR), 1);
    sane_kvsane_close(h);
}

void TestKvSaneClient::nullAndClosedHandles() {
    startDriver("[device]\nname = Alpha\narrive = 0\n");
    SANE_Handle closed = openFirst();
    QVERIFY(closed);
    sane_kvsane_close(closed);
    // Every io_control code, each to be refused on each of three handles.
    const int codes[] = {SCAN_IO_START_SINGLE,      SCAN_IO_GET_ABOUT,          SCAN_IO_RESTORE_DEFAULTS,
                         SCAN_IO_GET_DEFAULT_VALUE, SCAN_IO_CLEAR_ROLLER_COUNT, SCAN_IO_GET_SERIAL,
                         SCAN_IO_GET_FIRMWARE,      SCAN_IO_SET_CUSTOM_GAMMA,   SCAN_IO_GET_LOG_PATH};
    QByteArray buf(1024, '\0');
    // Three handles: null, a closed one, and the address of an unrelated local object that the
    // driver never handed out.
    for (SANE_Handle h : {SANE_Handle(nullptr), closed, SANE_Handle(&buf)}) {
        for (int code : codes) {
            unsigned len = 0;
            QVERIFY2(sane_kvsane_io_control(h, code, buf.data(), &len) != SANE_STATUS_GOOD,
                     qPrintable(QString::number(code, 16)));
            // Each code is also tried with null buffer and length pointers.
            QVERIFY(sane_kvsane_io_control(h, code, nullptr, nullptr) != SANE_STATUS_GOOD);
        }
        SANE_Word w = 0;
        SANE_Parameters p;
        QVERIFY(sane_kvsane_control_option(h, 0, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD);
        QVERIFY(!sane_kvsane_get_option_descriptor(h, 0));
        QVERIFY(sane_kvsane_start(h) != SANE_STATUS_GOOD);
        QVERIFY(sane_kvsane_get_parameters(h, &p) != SANE_STATUS_GOOD);
        // Cancel and close return nothing, so these lines only check that the calls come back
        // without a callback or a crash.
        sane_kvsane_cancel(h);  // nothing to cancel, nothing happens
        sane_kvsane_close(h);
    }
    // After exit every call answers with an error, and nothing calls back.
    sane_kvsane_exit();
    // Cleared so cleanup does not call exit a second time.
    m_running = false;
    SANE_Handle h = nullptr;
    QVERIFY(sane_kvsane_open("Alpha", &h) != SANE_STATUS_GOOD);
    QVERIFY(!h);
    const SANE_Device** list = nullptr;
    // After exit the device list is refused as well.
    QVERIFY(sane_kvsane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD);
}

// The driver's and the device's logs are the user's own (0600), and a link
// planted in a log's place is never written through.
void TestKvSaneClient::logsPrivateNeverThroughLinks() {
    char folder[4096] = {0};
    // Returns the log folder the driver writes to, under the XDG state home set in init.
    QCOMPARE(int(ZtBase_GetLogFilePath(folder, sizeof folder)), 0);
    const QString victim = m_dir->filePath("victim.txt");
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString driverLog = QString::fromUtf8(folder) + "/kvsane_driver.log";
    // A symbolic link named like the driver's log points at a file that must keep its content.
    QVERIFY(QFile::link(victim, driverLog));
    // With umask 022 a plain create would give 0644, so the 0600 seen below must be set by the
    // driver itself.
    const mode_t oldMask = ::umask(022);
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 1\nserial = S1\n");
    SANE_Handle h = openFirst();
    ::umask(oldMask);
    QVERIFY(h);
    char buf[SCAN_LOG_PATH_SIZE] = {0};
    unsigned kind = 0;
    // Kind 0 is the device log; its path comes back in buf.
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_GET_LOG_PATH, buf, &kind)), 0);
    struct stat st;
    // lstat looks at the path itself, so a link in that place would show its own mode, not its
    // target's.
    QVERIFY(::lstat(buf, &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    sane_kvsane_close(h);
    QFile f(victim);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep"));
    // The planted link is still a link, so the driver neither wrote through it nor replaced it.
    QVERIFY(QFileInfo(driverLog).isSymLink());
}

// A FIFO in the driver log's place is refused at once: the driver starts
// without waiting for a reader and writes nothing into it. A start that did
// wait is let go by opening the FIFO, so the test fails instead of hanging.
void TestKvSaneClient::driverLogFifoNotWaitedFor() {
    char folder[4096] = {0};
    QCOMPARE(int(ZtBase_GetLogFilePath(folder, sizeof folder)), 0);
    // The folder is created first so mkfifo can make the FIFO under the driver log's name.
    QVERIFY(QDir().mkpath(QString::fromUtf8(folder)));
    const QByteArray fifo = QByteArray(folder) + "/kvsane_driver.log";
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    SANE_Int version = 0;
    // init_ex runs on a separate thread, so a start that blocks on opening the FIFO cannot hang
    // the test thread.
    auto start = std::async(std::launch::async,
                            [&] { return sane_kvsane_init_ex(&version, &Recorder::callback, &m_rec); });
    const bool prompt = start.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    int readEnd = -1;
    if (!prompt)
        readEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    const SANE_Status status = start.get();
    m_running = status == SANE_STATUS_GOOD;
    if (readEnd >= 0) {
        // exit runs while the read end is still open, because its last log line is written into
        // the FIFO.
        sane_kvsane_exit(); // its last line goes into the FIFO too
        m_running = false;
        ::close(readEnd);
    }
    // The assertions come only after the driver has been released and shut down, so a failure
    // leaves nothing blocked behind it.
    QVERIFY2(prompt, "the driver's start waited for a reader of its log");
    QCOMPARE(int(status), int(SANE_STATUS_GOOD));
    struct stat st;
    QCOMPARE(::lstat(fifo.constData(), &st), 0);
    // The driver left the FIFO in place and did not replace it with a regular file.
    QVERIFY(S_ISFIFO(st.st_mode));
}

void TestKvSaneClient::logsAndRoller() {
    // A serial containing "/../" is given to check that it does not carry path parts into the log
    // file names.
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 3\nroller = 10\nserial = A/../B\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QVERIFY(waitFinished());

    QString paths[2];
    // Kinds 0 and 1 name two different log files; kind 2 is refused further down.
    for (unsigned kind : {0u, 1u}) {
        char buf[SCAN_LOG_PATH_SIZE];
        std::memset(buf, 0, sizeof buf);
        unsigned len = kind;
        QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_GET_LOG_PATH, buf, &len)), 0);
        paths[kind] = QString::fromUtf8(buf);
        // In the log folder of the state home, and present on disk.
        QVERIFY2(paths[kind].startsWith(m_dir->path() + "/state/"), qPrintable(paths[kind]));
        QVERIFY(QFileInfo(paths[kind]).isFile());
        QVERIFY(!QFileInfo(paths[kind]).fileName().contains(".."));
    }
    QVERIFY(paths[0] != paths[1]);
    QFile devLog(paths[0]);
    QVERIFY(devLog.open(QIODevice::ReadOnly));
    // The device log, kind 0, records the scan's page count.
    QVERIFY(devLog.readAll().contains("scan finished after 3 page(s)"));
    char buf[SCAN_LOG_PATH_SIZE] = {0};
    unsigned badKind = 2;
    QVERIFY(sane_kvsane_io_control(h, SCAN_IO_GET_LOG_PATH, buf, &badKind) != SANE_STATUS_GOOD);

    // Looks up the roller entry in the about block by walking the 24-byte entries from offset 36.
    // It returns an empty array if the list ends without that entry.
    auto roller = [&]() {
        QByteArray about = sizedQuery(h, SCAN_IO_GET_ABOUT);
        for (int off = 36;; off += 24) {
            const char* name = nullptr;
            const char* value = nullptr;
            std::memcpy(&name, about.constData() + off, 8);
            if (!name) return QByteArray();
            std::memcpy(&value, about.constData() + off + 8, 8);
            if (QByteArray(name) == SCAN_ABOUT_ROLLER_NAME) return QByteArray(value);
        }
    };
    // The count started at 10 from the script, and three fed sheets make 13.
    QCOMPARE(roller(), QByteArray("13"));  // three sheets fed
    unsigned zero = 0;
    // A length of 0 is accepted when clearing the roller count.
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_CLEAR_ROLLER_COUNT, nullptr, &zero)), 0);
    QCOMPARE(roller(), QByteArray("0"));
    sane_kvsane_close(h);
}

void TestKvSaneClient::toneCurve() {
    startDriver("[device]\nname = Alpha\narrive = 0\nfeeder = 1\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    setString(h, "颜色模式", "256级灰度");
    // The struct's size must equal SCAN_USER_GAMMA_SIZE, or the length checks of
    // SCAN_IO_SET_CUSTOM_GAMMA would disagree with it.
    ScanUserGamma block{};
    QCOMPARE(int(sizeof block), SCAN_USER_GAMMA_SIZE);
    block.pt_count[0] = 2;
    block.keypoint[0][0] = 0;
    block.keypoint[0][1] = 255;
    block.keypoint[0][2] = 255;
    block.keypoint[0][3] = 0;
    // The grey table maps each value i to 255 - i, so white 255 becomes 0.
    for (int i = 0; i < 256; ++i) block.table[i] = uchar(255 - i);  // grey curve: negative
    unsigned len = 0;  // the main window sends 0, the settings dialog 808
    // The curve is sent first and switched on afterwards; the next scan uses it.
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_SET_CUSTOM_GAMMA, &block, &len)), 0);
    setWord(h, "启用色调曲线", 1);
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QVERIFY(waitFinished());
    const Event page = m_rec.of(SCAN_EVENT_IMAGE).first();
    // The first byte of a grey page on white paper reads 0 once the table has inverted it.
    QCOMPARE(uchar(page.pixels.at(0)), uchar(0));  // white paper turned black

    ScanUserGamma bad = block;
    // A point count of 5 in the second channel is refused with SANE_STATUS_INVAL, even with the
    // full length.
    bad.pt_count[1] = 5;
    len = SCAN_USER_GAMMA_SIZE;
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_SET_CUSTOM_GAMMA, &bad, &len)), int(SANE_STATUS_INVAL));
    // A length that is neither 0 nor the block size is refused.
    len = 100;
    QCOMPARE(int(sane_kvsane_io_control(h, SCAN_IO_SET_CUSTOM_GAMMA, &block, &len)), int(SANE_STATUS_INVAL));
    sane_kvsane_close(h);
}

void TestKvSaneClient::sheetsFromImageFiles() {
    // Two image sheets at 100 dpi; scanned at 100 dpi in their own size they
    // come back pixel for pixel.
    QImage a(120, 80, QImage::Format_RGB888), b(90, 60, QImage::Format_RGB888);
    a.fill(QColor(200, 30, 40));
    b.fill(QColor(10, 220, 30));
    a.setPixelColor(5, 7, QColor(1, 2, 3));
    for (QImage* img : {&a, &b}) {
        // 3937 dots per meter is 100 dpi, since one meter is 39.37 inches.
        img->setDotsPerMeterX(3937);
        img->setDotsPerMeterY(3937);
    }
    const QString pa = m_dir->filePath("a.png"), pb = m_dir->filePath("b.png");
    QVERIFY(a.save(pa) && b.save(pb));
    // One path relative to the script's folder, one absolute.
    startDriver("[device]\nname = Alpha\narrive = 0\nsheet-files = a.png, " + pb.toUtf8() + "\n");
    SANE_Handle h = openFirst();
    QVERIFY(h);
    setWord(h, "分辨率", 100);
    // This paper size makes each page take its sheet file's own size instead of A4.
    setString(h, "纸张尺寸", "匹配原始尺寸");
    m_rec.clear();
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QVERIFY(waitFinished());
    QCOMPARE(m_rec.all().last().len, 0u);
    const QVector<Event> pages = m_rec.of(SCAN_EVENT_IMAGE);
    QCOMPARE(pages.size(), 2);  // one sheet per file
    const QImage* src[] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(pages[i].params.pixels_per_line, src[i]->width());
        QCOMPARE(pages[i].params.lines, src[i]->height());
        // The pixels are wrapped in a QImage at the page's line length, so the comparison also
        // catches a wrong row stride.
        QImage got(reinterpret_cast<const uchar*>(pages[i].pixels.constData()), pages[i].params.pixels_per_line,
                   pages[i].params.lines, pages[i].params.bytes_per_line, QImage::Format_RGB888);
        // The page must match its file pixel for pixel, including the single odd pixel at (5, 7)
        // in the first image.
        QCOMPARE(got, src[i]->convertToFormat(QImage::Format_RGB888));
    }
    sane_kvsane_close(h);

    // A sheet file that cannot be read ends the scan with an error.
    sane_kvsane_exit();
    m_rec.clear();
    startDriver("[device]\nname = Alpha\narrive = 0\nsheet-files = missing.png\n");
    h = openFirst();
    QVERIFY(h);
    // The start itself succeeds; the unreadable file shows up only during the scan.
    QCOMPARE(int(sane_kvsane_start(h)), 0);
    QVERIFY(waitFinished());
    QCOMPARE(m_rec.count(SCAN_EVENT_IMAGE), 0);
    QCOMPARE(m_rec.count(SCAN_EVENT_ERROR), 1);
    // No page is sent, one error event is, and the scan finishes with SANE_STATUS_IO_ERROR.
    QCOMPARE(m_rec.all().last().len, unsigned(SANE_STATUS_IO_ERROR));
    sane_kvsane_close(h);
}

// Runs the tests on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestKvSaneClient)
#include "tst_kvsane_client.moc"
