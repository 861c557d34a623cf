// Value constraining and option dependencies of the virtual scanner.
#include "KvSaneOptions.h"

#include <QtTest>

#include <cstring>

using namespace kvsane;

// Each slot tests through the kvsane functions: the free constrain_value on a single descriptor,
// and OptionSet for whole-set behaviour, where each test builds a fresh set so rows don't affect
// one another.
class TestKvSaneOptions : public QObject {
    Q_OBJECT
private slots:
    void constrainWord_data();
    void constrainWord();
    void constrainString_data();
    void constrainString();
    void setFlags_data();
    void setFlags();
    void setRefusals();
    void defaultsAndRestore();
};

static const SANE_Range kRange = {-100, 100, 5};
static const SANE_Range kRangeNoStep = {10, 20, 0};
// The first element is the entry count, as in SANE word lists, so the selectable values are only
// 100, 200, 300 and 600, and 4 itself is not a choice.
static const SANE_Word kList[] = {4, 100, 200, 300, 600};
static const SANE_String_Const kStrings[] = {"Colour", "Grey", nullptr};

// Builds a one-word descriptor whose constraint pointer matches the requested constraint type;
// with no constraint the union stays zeroed.
static SANE_Option_Descriptor wordDesc(SANE_Value_Type type, SANE_Constraint_Type ct) {
    SANE_Option_Descriptor d{};
    d.type = type;
    d.size = sizeof(SANE_Word);
    d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    d.constraint_type = ct;
    if (ct == SANE_CONSTRAINT_RANGE) d.constraint.range = &kRange;
    if (ct == SANE_CONSTRAINT_WORD_LIST) d.constraint.word_list = kList;
    return d;
}

void TestKvSaneOptions::constrainWord_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("constraint");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<bool>("inexact");
    QTest::addColumn<int>("status");
    // Types and constraints go through int columns and are cast back in constrainWord, and status
    // 0 is SANE_STATUS_GOOD.
    const int R = SANE_CONSTRAINT_RANGE, L = SANE_CONSTRAINT_WORD_LIST, N = SANE_CONSTRAINT_NONE;
    QTest::newRow("range inside on step") << int(SANE_TYPE_INT) << R << 15 << 15 << false << 0;
    QTest::newRow("range below") << int(SANE_TYPE_INT) << R << -150 << -100 << true << 0;
    QTest::newRow("range above") << int(SANE_TYPE_INT) << R << 101 << 100 << true << 0;
    // Steps count from the minimum: 7 is 107 above -100, which is 21.4 steps; that rounds to 21,
    // giving -100 + 105 = 5.
    QTest::newRow("range rounds to step") << int(SANE_TYPE_INT) << R << 7 << 5 << true << 0;
    // 8 is 108 above the minimum, 21.6 steps, rounding to 22 and giving 10.
    QTest::newRow("range rounds half up") << int(SANE_TYPE_INT) << R << 8 << 10 << true << 0;
    QTest::newRow("list exact") << int(SANE_TYPE_INT) << L << 300 << 300 << false << 0;
    // 260 is 40 from 300 and 60 from 200, so the nearer entry wins.
    QTest::newRow("list nearest") << int(SANE_TYPE_INT) << L << 260 << 300 << true << 0;
    // 1 maps to 100, not to the count 4, which shows the count is skipped when searching.
    QTest::newRow("list below all") << int(SANE_TYPE_INT) << L << 1 << 100 << true << 0;
    QTest::newRow("list above all") << int(SANE_TYPE_INT) << L << 5000 << 600 << true << 0;
    // Fixed values are clamped by the same raw word comparison as integers.
    QTest::newRow("fixed range below") << int(SANE_TYPE_FIXED) << R << -200 << -100 << true << 0;
    QTest::newRow("unconstrained kept") << int(SANE_TYPE_INT) << N << 12345 << 12345 << false << 0;
    QTest::newRow("bool true") << int(SANE_TYPE_BOOL) << N << 1 << 1 << false << 0;
    // A refused value is left in place and raises no inexact flag.
    QTest::newRow("bool out of domain") << int(SANE_TYPE_BOOL) << N << 2 << 2 << false << int(SANE_STATUS_INVAL);
}

void TestKvSaneOptions::constrainWord() {
    QFETCH(int, type);
    QFETCH(int, constraint);
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(bool, inexact);
    QFETCH(int, status);
    SANE_Option_Descriptor d = wordDesc(SANE_Value_Type(type), SANE_Constraint_Type(constraint));
    SANE_Word w = in;
    SANE_Int info = 0;
    // The status is checked first; the word and flags are then checked even on failure.
    QCOMPARE(int(constrain_value(d, &w, &info)), status);
    QCOMPARE(int(w), out);
    QCOMPARE(bool(info & SANE_INFO_INEXACT), inexact);
}

void TestKvSaneOptions::constrainString_data() {
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<bool>("inexact");
    QTest::addColumn<int>("status");
    QTest::newRow("list exact") << true << QByteArray("Grey") << QByteArray("Grey") << false << 0;
    // The match ignores case, and the input is rewritten to the listed spelling, which counts as
    // inexact.
    QTest::newRow("list other case") << true << QByteArray("grey") << QByteArray("Grey") << true << 0;
    QTest::newRow("list unknown") << true << QByteArray("Sepia") << QByteArray("Sepia") << false
                                  << int(SANE_STATUS_INVAL);
    QTest::newRow("free fits") << false << QByteArray("abc") << QByteArray("abc") << false << 0;
    // With a size of 8, free text keeps at most 7 bytes plus the terminator.
    QTest::newRow("free cut to size-1") << false << QByteArray("abcdefghij") << QByteArray("abcdefg") << true << 0;
    // Eight bytes: "ab" and two three-byte characters; the second one cannot
    // fit in seven bytes and goes whole.
    QTest::newRow("free cut at a character") << false << QByteArray("ab\xe4\xb8\xad\xe6\x96\x87")
                                             << QByteArray("ab\xe4\xb8\xad") << true << 0;
}

void TestKvSaneOptions::constrainString() {
    QFETCH(bool, listed);
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QFETCH(bool, inexact);
    QFETCH(int, status);
    SANE_Option_Descriptor d{};
    d.type = SANE_TYPE_STRING;
    d.size = 8;
    d.constraint_type = listed ? SANE_CONSTRAINT_STRING_LIST : SANE_CONSTRAINT_NONE;
    if (listed) d.constraint.string_list = kStrings;
    QByteArray buf = in;
    // The zero padding guarantees a terminator after the input and room for any rewritten value,
    // so reading the result as a C string stays within the buffer.
    buf.append(QByteArray(32, '\0'));
    SANE_Int info = 0;
    QCOMPARE(int(constrain_value(d, buf.data(), &info)), status);
    QCOMPARE(QByteArray(buf.constData()), out);
    QCOMPARE(bool(info & SANE_INFO_INEXACT), inexact);
}

// Linear search by title; returns -1 when no descriptor has that title.
static int indexOfTitle(const OptionSet& s, const char* title) {
    for (int i = 0; i < s.count(); ++i)
        if (std::strcmp(s.descriptor(i)->title, title) == 0) return i;
    return -1;
}

// Which options switch others and what a set answers.
void TestKvSaneOptions::setFlags_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("text");  // for string options
    QTest::addColumn<int>("word");         // for the others
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("switched");  // an option whose activity changes, or empty
    // The expected flags are combinations of these three bits, and 0 means set reported nothing to
    // reload.
    const int P = SANE_INFO_RELOAD_PARAMS, O = SANE_INFO_RELOAD_OPTIONS, I = SANE_INFO_INEXACT;
    QTest::newRow("mode to black and white") << "颜色模式" << QByteArray("黑白") << 0 << (O | P) << "黑白阈值";
    QTest::newRow("mode to grey") << "颜色模式" << QByteArray("256级灰度") << 0 << P << "";
    QTest::newRow("unchanged mode") << "颜色模式" << QByteArray("24位彩色") << 0 << 0 << "";
    QTest::newRow("custom area on") << "自定义扫描区域" << QByteArray() << 1 << (O | P) << "扫描区域左侧（mm）";
    QTest::newRow("resolution snapped") << "分辨率" << QByteArray() << 250 << (I | P) << "";
    // A fresh set is used per row, so 210 snapping to the value already held gives inexact without
    // a parameter reload, unlike 250 above.
    QTest::newRow("unchanged after snapping") << "分辨率" << QByteArray() << 210 << I << "";
    QTest::newRow("paper moves the area") << "纸张尺寸" << QByteArray("A5") << 0 << (O | P) << "";
    QTest::newRow("unconstrained clamped") << "等待纸张超时（秒）" << QByteArray() << 400 << I << "";
    QTest::newRow("plain value") << "亮度" << QByteArray() << 40 << 0 << "";
    QTest::newRow("restore button") << "恢复默认设置" << QByteArray() << 0 << (O | P) << "";
}

void TestKvSaneOptions::setFlags() {
    QFETCH(QString, title);
    QFETCH(QByteArray, text);
    QFETCH(int, word);
    QFETCH(int, flags);
    QFETCH(QString, switched);
    OptionSet set;
    int opt = indexOfTitle(set, title.toUtf8().constData());
    // Index 0 is excluded along with the -1 not-found result, so a title must name a real option.
    QVERIFY(opt > 0);
    int other = switched.isEmpty() ? -1 : indexOfTitle(set, switched.toUtf8().constData());
    // The activity of the dependent option is recorded before the set so the check afterwards can
    // require that it flipped.
    bool wasActive = other > 0 && set.active(other);
    const SANE_Option_Descriptor* d = set.descriptor(opt);
    // With every bit set, -1 cannot equal any expected flag combination, so set must overwrite
    // info for a row to pass.
    SANE_Int info = -1;
    SANE_Status st;
    if (d->type == SANE_TYPE_STRING) {
        QByteArray buf = text;
        // Padding by the option's size keeps the buffer at least as large as the descriptor
        // declares.
        buf.append(QByteArray(d->size, '\0'));
        st = set.set(opt, buf.data(), &info);
    } else if (d->type == SANE_TYPE_BUTTON) {
        // Buttons carry no value, so a null pointer is passed.
        st = set.set(opt, nullptr, &info);
    } else {
        SANE_Word w = word;
        st = set.set(opt, &w, &info);
    }
    QCOMPARE(int(st), int(SANE_STATUS_GOOD));
    QCOMPARE(int(info), flags);
    // Only rows naming a switched option check activity, and the check passes in either direction
    // as long as it changed.
    if (other > 0) QCOMPARE(set.active(other), !wasActive);
}

void TestKvSaneOptions::setRefusals() {
    OptionSet set;
    SANE_Int info = 0;
    SANE_Word w = 100;
    // Inactive until black and white is chosen.
    QCOMPARE(int(set.set(OPT_THRESHOLD, &w, &info)), int(SANE_STATUS_INVAL));
    // The count is read-only, groups hold no value, and a value is needed.
    QCOMPARE(int(set.set(OPT_NUM_OPTS, &w, &info)), int(SANE_STATUS_INVAL));
    // OPT_COUNT is refused here as well, and OPT_MODE is refused below.
    QCOMPARE(int(set.set(OPT_GROUP_BASIC, &w, &info)), int(SANE_STATUS_INVAL));
    QCOMPARE(int(set.set(OPT_BRIGHTNESS, nullptr, &info)), int(SANE_STATUS_INVAL));
    QCOMPARE(int(set.set(OPT_COUNT, &w, &info)), int(SANE_STATUS_INVAL));
    char bad[16] = "Sepia";
    // A refused list string must leave the stored mode at its colour default.
    QCOMPARE(int(set.set(OPT_MODE, bad, &info)), int(SANE_STATUS_INVAL));
    QCOMPARE(set.text(OPT_MODE), std::string(kModeColour));
}

void TestKvSaneOptions::defaultsAndRestore() {
    OptionSet set;
    SANE_Word on = 1;
    char bw[32] = "黑白";
    SANE_Int info = 0;
    // Both settings activate dependent options, which restoreDefaults must deactivate again.
    QCOMPARE(int(set.set(OPT_CUSTOM_AREA, &on, &info)), 0);
    QCOMPARE(int(set.set(OPT_MODE, bw, &info)), 0);
    QVERIFY(set.active(OPT_TL_X) && set.active(OPT_THRESHOLD));
    set.restoreDefaults();
    QVERIFY(!set.active(OPT_TL_X) && !set.active(OPT_THRESHOLD));
    QCOMPARE(set.word(OPT_CUSTOM_AREA), SANE_Word(0));
    QCOMPARE(set.text(OPT_MODE), std::string(kModeColour));
    // Every settable value equals its default, and the default is readable.
    for (int i = 1; i < set.count(); ++i) {
        const SANE_Option_Descriptor* d = set.descriptor(i);
        // Groups and buttons have no default to read, so getDefault must refuse them.
        if (d->type == SANE_TYPE_GROUP || d->type == SANE_TYPE_BUTTON) {
            SANE_Word dummy = 0;
            QCOMPARE(int(set.getDefault(i, &dummy)), int(SANE_STATUS_INVAL));
            continue;
        }
        // Both buffers are oversized and filled with the same byte; only the first size bytes are
        // compared, so anything written beyond the value does not cause a mismatch.
        QByteArray a(2 * d->size + 4, '\x7f'), b(2 * d->size + 4, '\x7f');
        QCOMPARE(int(set.get(i, a.data())), 0);
        QCOMPARE(int(set.getDefault(i, b.data())), 0);
        QCOMPARE(a.left(d->size), b.left(d->size));
    }
}

QTEST_GUILESS_MAIN(TestKvSaneOptions)
#include "tst_kvsane_options.moc"
