/*
 * Tests qn::base64 through Qt Test data-driven slots: each *_data slot fills a table of rows, and
 * the matching slot fetches one row at a time, builds a fresh qn::base64, and checks encoding,
 * decoding, line layout, tolerant input handling and the rules for installing custom alphabets.
 * Only the public encode, decode, set_base64_table, padding_char and table members are exercised,
 * so these rows pin down the observable contract.
 */
#include "qn_base64.h"

#include <QByteArray>
#include <QtTest>

#include <string>

// Each test builds its own qn::base64, so no alphabet installed by one row carries over into
// another.
class Base64Test : public QObject
{
    Q_OBJECT

private slots:
    void rfc4648_data();
    void rfc4648();
    void allByteValuesRoundTrip();
    void lineBreaks_data();
    void lineBreaks();
    void tolerantDecode_data();
    void tolerantDecode();
    void tables_data();
    void tables();
    void refusedTableKeepsInstalled();
};

// Adapts a std::string to encode's pointer-and-length form, passing the line length and padding
// flag straight through.
static std::string enc(const qn::base64& b, const std::string& data, unsigned int line, bool pad)
{
    return b.encode(data.data(), data.size(), line, pad);
}

void Base64Test::rfc4648_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("padded");
    QTest::addColumn<QByteArray>("unpadded");
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << QByteArray("");
    QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==") << QByteArray("Zg");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=") << QByteArray("Zm8");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v") << QByteArray("Zm9v");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==") << QByteArray("Zm9vYg");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=") << QByteArray("Zm9vYmE");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy") << QByteArray("Zm9vYmFy");
}

void Base64Test::rfc4648()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, padded);
    QFETCH(QByteArray, unpadded);
    qn::base64 b;
    const std::string in(plain.constData(), plain.size());
    // Each row is checked both ways: padded and unpadded output, and decoding must accept either
    // form, so "Zg" and "Zg==" both give "f".
    QCOMPARE(QByteArray::fromStdString(enc(b, in, qn::base64::no_line_breaks, true)), padded);
    QCOMPARE(QByteArray::fromStdString(enc(b, in, qn::base64::no_line_breaks, false)), unpadded);
    QCOMPARE(QByteArray::fromStdString(b.decode(padded.constData(), padded.size())), plain);
    QCOMPARE(QByteArray::fromStdString(b.decode(unpadded.constData(), unpadded.size())), plain);
}

void Base64Test::allByteValuesRoundTrip()
{
    QByteArray bytes;
    // 769 bytes of i*7 mod 256; since 7 is odd, each run of 256 covers every byte value, and the
    // one extra byte forces a final "==" group. The text is also compared with Qt's own toBase64
    // output.
    for (int i = 0; i < 256 * 3 + 1; ++i)
        bytes.append(static_cast<char>(i * 7 % 256));
    qn::base64 b;
    const std::string text = b.encode(bytes.constData(), bytes.size(), qn::base64::no_line_breaks, true);
    QCOMPARE(QByteArray::fromStdString(text), bytes.toBase64());
    const std::string back = b.decode(text.data(), text.size());
    QCOMPARE(QByteArray(back.data(), int(back.size())), bytes);
}

void Base64Test::lineBreaks_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<uint>("lineLength");
    QTest::addColumn<QByteArray>("expected"); // '#' stands for a data character

    QTest::newRow("57 bytes at 76: one full line and a break")
        << 57 << 76u << QByteArray(76, '#') + "\r\n";
    // The line length is rounded down to a multiple of 4, so 10 gives 8: 12 bytes make 16
    // characters, split into two lines of 8, each followed by CR LF.
    QTest::newRow("12 bytes at 10: lines of 8")
        << 12 << 10u << QByteArray(8, '#') + "\r\n" + QByteArray(8, '#') + "\r\n";
    // 3 rounds down to 0, which means no breaks at all.
    QTest::newRow("length below 4: no breaks") << 12 << 3u << QByteArray(16, '#');
    QTest::newRow("all bits set: no breaks") << 60 << 0xFFFFFFFFu << QByteArray(80, '#');
    // 7 bytes make 12 characters. The first 8 fill a line and get CR LF; the last group "xx=="
    // ends the text with no trailing break, unlike the full final lines in the rows above.
    QTest::newRow("rest after last break is not tested")
        << 7 << 8u << QByteArray(8, '#') + "\r\n" + "##==";
}

void Base64Test::lineBreaks()
{
    QFETCH(int, bytes);
    QFETCH(uint, lineLength);
    QFETCH(QByteArray, expected);
    const std::string data(static_cast<size_t>(bytes), 'x');
    qn::base64 b;
    const std::string text = b.encode(data.data(), data.size(), lineLength, true);
    // Mask the data characters so only the layout is compared.
    QByteArray layout = QByteArray::fromStdString(text);
    // '=' is kept unmasked so the padding position is checked along with the breaks.
    for (char& c : layout) {
        if (c != '\r' && c != '\n' && c != '=')
            c = '#';
    }
    QCOMPARE(layout, expected);
    QCOMPARE(b.decode(text.data(), text.size()), data);
}

void Base64Test::tolerantDecode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF between groups") << QByteArray("Zm9v\r\nYmFy") << QByteArray("foobar");
    QTest::newRow("bare LF and CR") << QByteArray("Zm\n9v\rYmFy\n") << QByteArray("foobar");
    QTest::newRow("text after padding ignored") << QByteArray("Zg==Zm9v") << QByteArray("f");
    // '/' is 63, so a lone final character yields one byte of six set bits and two zero bits,
    // 0xfc.
    QTest::newRow("single leftover char: six bits then two zeros") << QByteArray("Zm9v/") << QByteArray("foo\xfc");
    // With '*' read as 0 and the values Z=25, 9=61, v=47: 25<<2 gives 100 ('d'), (61>>2) gives
    // 0x0f, and (61&3)<<6 | 47 gives 0x6f.
    QTest::newRow("character outside the table counts as 0") << QByteArray("Z*9v") << QByteArray("d\x0f\x6f", 3);
    QTest::newRow("byte above 127 counts as 0") << QByteArray("Z\xe9" "9v") << QByteArray("d\x0f\x6f", 3);
    QTest::newRow("only padding gives nothing") << QByteArray("====") << QByteArray();
    QTest::newRow("NUL bytes decoded") << QByteArray("AAAA") << QByteArray(3, '\0');
}

void Base64Test::tolerantDecode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    qn::base64 b;
    const std::string out = b.decode(text.constData(), text.size());
    QCOMPARE(QByteArray(out.data(), int(out.size())), bytes);
}

void Base64Test::tables_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<char>("padding");

    const QByteArray std64 = qn::base64_default_table;
    QByteArray withEq = std64;
    withEq[62] = '=';
    QByteArray withEqBang = withEq;
    withEqBang[63] = '!';
    QByteArray withAll = withEqBang;
    // With '=', '!' and '"' all used by the table, the padding character moves on to '#'.
    withAll[0] = '"'; // '"' (34) taken too: next free from 34 up is '#'
    QByteArray urlSafe = std64;
    urlSafe[62] = '-';
    urlSafe[63] = '_';
    QByteArray repeated = std64;
    repeated[10] = 'A';

    // When the table already holds '=', the padding takes the lowest character from '!' upward
    // that is not in the table. A table with a repeated character, or fewer than 64 characters, is
    // refused.
    QTest::newRow("default") << std64 << true << '=';
    QTest::newRow("url-safe") << urlSafe << true << '=';
    QTest::newRow("table holds '='") << withEq << true << '!';
    QTest::newRow("table holds '=' and '!'") << withEqBang << true << '"';
    QTest::newRow("'=', '!' and '\"'") << withAll << true << '#';
    QTest::newRow("repeated character refused") << repeated << false << '=';
    QTest::newRow("too short: default kept") << std64.left(63) << false << '=';
}

void Base64Test::tables()
{
    QFETCH(QByteArray, table);
    QFETCH(bool, accepted);
    QFETCH(char, padding);
    qn::base64 b;
    QCOMPARE(b.set_base64_table(table.constData()), accepted);
    QCOMPARE(b.padding_char(), padding);
    // A refused table leaves the default alphabet in place.
    const QByteArray installed = accepted ? table : QByteArray(qn::base64_default_table);
    QCOMPARE(QByteArray(b.table()), installed);

    // The installed table codes and decodes consistently.
    const std::string data = "\xfb\xff\xfe" "ab";
    const std::string text = b.encode(data.data(), data.size(), qn::base64::no_line_breaks, true);
    // Five bytes leave a two-byte tail, so the text ends in exactly one padding character.
    QCOMPARE(text.back(), padding);
    QCOMPARE(b.decode(text.data(), text.size()), data);
    QCOMPARE(text[0], installed[62]); // 0xfb >> 2 = 62
}

void Base64Test::refusedTableKeepsInstalled()
{
    QByteArray url = qn::base64_default_table;
    url[62] = '-';
    url[63] = '_';
    qn::base64 b;
    QVERIFY(b.set_base64_table(url.constData()));
    QByteArray repeated = url;
    repeated[1] = 'A';
    // A refused table must not disturb the previously installed url-safe one.
    QVERIFY(!b.set_base64_table(repeated.constData()));
    QCOMPARE(QByteArray(b.table()), url);
    // Null goes back to the default alphabet.
    QVERIFY(b.set_base64_table(nullptr));
    QCOMPARE(QByteArray(b.table()), QByteArray(qn::base64_default_table));
    QCOMPARE(b.padding_char(), '=');
}

// No QApplication is created, since the tests need no event loop.
QTEST_APPLESS_MAIN(Base64Test)
#include "tst_qn_base64.moc"
