// The About box's text from the driver's About record, and which of its
// links are followed.
#include "about_info.h"

#include "ZtSane.h"

#include <QtTest>

#include <cstring>
#include <list>
#include <string>

namespace {

// A ScanAboutRecord laid out as the driver does: pointers at fixed offsets,
// texts elsewhere (kept alive by the builder).
class Record
{
public:
    Record(const char* title, const char* version, const char* copyright)
    {
        m_bytes.assign(36, '\0');
        put(0, title);
        put(8, version);
        put(16, copyright);
    }
    // Appends one 24-byte entry after whatever is already laid out, with name, value and link
    // pointers at its offsets 0, 8 and 16; a null argument stores a null pointer. Returns the
    // builder so entries chain, as in r.entry(a, b).entry(c, d).
    Record& entry(const char* name, const char* value, const char* link = nullptr)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + 24, '\0');
        put(at, name);
        put(at + 8, value);
        put(at + 16, link);
        return *this;
    }
    // The end of the list and the extra zero bytes the caller adds.
    std::vector<char> finished(bool terminated = true)
    {
        // Copies the bytes so the builder can go on; the texts they point to still live in
        // m_texts, so the Record must outlive any use of the copy.
        std::vector<char> bytes = m_bytes;
        // With terminated false no zero entry follows the last one, so compose can only stop at
        // the buffer's end, as entriesBounded needs.
        if (terminated)
            bytes.resize(bytes.size() + 24 + 128, '\0');
        return bytes;
    }

private:
    // Copies the text into m_texts and writes the address of that copy, not of the caller's
    // string, into the buffer; a std::list never moves its elements, so earlier addresses stay
    // valid as more texts are added.
    void put(size_t offset, const char* text)
    {
        const char* p = nullptr;
        if (text) {
            m_texts.emplace_back(text);
            p = m_texts.back().c_str();
        }
        std::memcpy(m_bytes.data() + offset, &p, sizeof(p));
    }
    std::vector<char> m_bytes;
    std::list<std::string> m_texts;
};

// Expected tail of the roller-count line when the reset link is offered: eight non-breaking
// spaces, then the link whose target links() checks with is_roller_reset.
const QString kReset = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                                      "<a href=radireror://clear-roller>清除</a>");

} // namespace

class TestAboutInfo : public QObject
{
    Q_OBJECT

private slots:
    void withoutDevice()
    {
        QString title, text;
        about_info::compose({}, true, title, text);
        QCOMPARE(title, QStringLiteral("About "));
        QCOMPARE(text, QStringLiteral("<p>Version: v2.0.9.061</p><p>CopyRight: &#169; </p>"));
    }

    void deviceLines()
    {
        Record r("Kivora KV-S1", "1.2.3", "Kivora");
        r.entry("序列号", "SN01").entry("manual", "open", "https://example.invalid/m");
        QString title, text;
        // Only an entry with a link becomes an anchor, with the link in single quotes and the
        // value as its text; the title starts with lower-case "about" and the model, unlike the
        // "About " of the empty case.
        about_info::compose(r.finished(), false, title, text);
        QCOMPARE(title, QStringLiteral("about Kivora KV-S1"));
        QCOMPARE(text, QStringLiteral("<p>Version: 1.2.3</p><p>CopyRight: &#169; Kivora</p>"
                                      "<p>序列号: SN01</p>"
                                      "<p>manual: <a href='https://example.invalid/m'>open</a></p>"));
        // Once a record is present, the program's own version must not appear.
        QVERIFY(!text.contains("v2.0.9.061"));
    }

    // Driver texts never become markup, and never break out of the link's
    // quotes; placeholders in them are not filled in.
    void driverTextEscaped()
    {
        Record r("<b>T</b>", "1 & 2", "<img src=x>");
        r.entry("<i>n</i>", "%2 \"v\"", "x' onclick='y").entry("plain", "<a href='radireror://clear-roller'>x</a>");
        QString title, text;
        about_info::compose(r.finished(), true, title, text);
        // The title is plain text: shown as it is, never as entities.
        QCOMPARE(title, QStringLiteral("about <b>T</b>"));
        // Ampersands and angle brackets in values become entities.
        QVERIFY(text.contains("<p>Version: 1 &amp; 2</p><p>CopyRight: &#169; &lt;img src=x&gt;</p>"));
        // Single quotes in the link become &#39;, so the href cannot close early; double quotes
        // become &quot; and the %2 stays literal text.
        QVERIFY(text.contains("<p>&lt;i&gt;n&lt;/i&gt;: <a href='x&#39; onclick=&#39;y'>%2 &quot;v&quot;</a></p>"));
        QVERIFY(text.contains("<p>plain: &lt;a href=&#39;radireror://clear-roller&#39;&gt;x&lt;/a&gt;</p>"));
        // Only the one real link survives as markup; the value that looks like a link is escaped.
        QCOMPARE(text.count("<a "), 1);
    }

    // The reset link needs both an administrator and a count that reads as a number above zero;
    // "0" and "n/a" both fail the second condition.
    void rollerLink_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("link");
        QTest::newRow("administrator, positive count") << "12" << true << true;
        QTest::newRow("administrator, zero") << "0" << true << false;
        QTest::newRow("administrator, not a number") << "n/a" << true << false;
        QTest::newRow("user, positive count") << "12" << false << false;
    }

    void rollerLink()
    {
        QFETCH(QString, count);
        QFETCH(bool, admin);
        QFETCH(bool, link);
        const QByteArray value = count.toUtf8();
        Record r("T", "V", "C");
        // A following entry shows that the link, when present, ends right before the roller line's
        // closing tag and that the next line follows unchanged.
        r.entry("roller number", value.constData()).entry("next", "x");
        QString title, text;
        about_info::compose(r.finished(), admin, title, text);
        const QString line = QStringLiteral("<p>roller number: ") + count + (link ? kReset : QString()) + "</p>";
        // QVERIFY2 prints the whole text on failure, so a misplaced link can be seen.
        QVERIFY2(text.contains(line + "<p>next: x</p>"), qPrintable(text));
        QCOMPARE(text.contains("clear-roller"), link);
    }

    // Entries end at the first one without a name, and never past the
    // buffer, even when the driver left no end marker.
    void entriesBounded()
    {
        Record r("T", "V", "C");
        r.entry("one", "1").entry("two", "2");
        std::vector<char> bytes = r.finished(false);
        QString title, text;
        about_info::compose(bytes, false, title, text);
        QVERIFY(text.endsWith("<p>one: 1</p><p>two: 2</p>"));

        bytes.resize(bytes.size() - 1); // the last entry no longer fits
        about_info::compose(bytes, false, title, text);
        QVERIFY(text.endsWith("<p>one: 1</p>"));

        Record cut("T", "V", "C");
        // A null name ends the list even though the next entry has one, so neither hidden value
        // appears.
        cut.entry("one", "1").entry(nullptr, "hidden").entry("after", "hidden");
        about_info::compose(cut.finished(), false, title, text);
        QVERIFY(text.endsWith("<p>one: 1</p>"));
        QVERIFY(!text.contains("hidden"));
    }

    // follow is true for the own scheme and for web pages whatever the case of the scheme; other
    // schemes and a relative link are refused. reset is true only for the exact own-scheme target
    // with no path or query, not when that text sits inside another link.
    void links_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("reset");
        QTest::newRow("reset link") << "radireror://clear-roller" << true << true;
        QTest::newRow("own scheme, other target") << "radireror://other" << true << false;
        QTest::newRow("reset link with a path") << "radireror://clear-roller/x" << true << false;
        QTest::newRow("reset link with a query") << "radireror://clear-roller?all" << true << false;
        QTest::newRow("reset text inside another link") << "radireror://x/y://clear-roller" << true << false;
        QTest::newRow("web page") << "https://example.invalid/a" << true << false;
        QTest::newRow("plain web page") << "HTTP://example.invalid/" << true << false;
        QTest::newRow("web page naming the reset") << "http://example.invalid/radireror://clear-roller" << true
                                                   << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false << false;
        QTest::newRow("script") << "javascript:alert(1)" << false << false;
        QTest::newRow("mail") << "mailto:a@example.invalid" << false << false;
        QTest::newRow("relative") << "clear-roller" << false << false;
    }

    void links()
    {
        QFETCH(QString, url);
        QFETCH(bool, follow);
        QFETCH(bool, reset);
        // Both checks take the parsed QUrl, so the rows test scheme, host, path and query as QUrl
        // splits them.
        QCOMPARE(about_info::may_follow(QUrl(url)), follow);
        QCOMPARE(about_info::is_roller_reset(QUrl(url)), reset);
    }
};

QTEST_GUILESS_MAIN(TestAboutInfo)
#include "tst_about_info.moc"
