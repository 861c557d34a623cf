/*
 * Exercises qn::json through its public calls: slash-separated paths for reading, creating and
 * removing members; replacing and appending while sibling order is kept; numbers read as int,
 * double or text; typed reads that fail on a type mismatch; child iteration; copies handed out by
 * pointer; and calls that must fail without changing the document. Each slot builds its own
 * documents, so no state crosses between cases. Every text comparison goes through str, so the
 * expected strings carry no whitespace.
 */
#include "qn_json.h"

#include <QtTest>

#include <memory>
#include <string>
#include <vector>

class JsonTest : public QObject
{
    Q_OBJECT

private slots:
    void pathRules_data();
    void pathRules();
    void creatingPathsBuildNestedMembers();
    void removeAndReplaceKeepSiblingOrder();
    void appendsAfterEveryKindOfChange();
    void numbersKeepBothViews();
    void valueAsText_data();
    void valueAsText();
    void typedReadsLeaveOutputOnMismatch();
    void iteration();
    void copiesAreIndependent();
    void failuresChangeNothing();
};

// Compact form with formatting turned off, as the expected strings show, so comparisons never
// depend on indentation or spacing.
static std::string str(const qn::json& j)
{
    return j.to_string(false);
}

void JsonTest::pathRules_data()
{
    // found means a read of the path succeeds on the document below. namesSomething means the path
    // has at least one non-empty segment, so set_value can create it.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("namesSomething");
    QTest::newRow("plain") << "a/b" << true << true;
    QTest::newRow("leading slash") << "/a/b" << true << true;
    QTest::newRow("doubled slash") << "a//b" << true << true;
    QTest::newRow("trailing slash") << "a/b/" << true << true;
    // Empty segments from leading, doubled and trailing slashes are skipped, so this still names
    // a, then b.
    QTest::newRow("all at once") << "//a///b//" << true << true;
    QTest::newRow("case matters") << "a/B" << false << true;
    // Reading c under the number b fails. Writing still succeeds, because set_value turns b into
    // an object that can hold c.
    QTest::newRow("one level too deep") << "a/b/c" << false << true;
    // Neither row has a non-empty segment, so both the read and the write are refused.
    QTest::newRow("empty path") << "" << false << false;
    QTest::newRow("only slashes") << "///" << false << false;
}

void JsonTest::pathRules()
{
    QFETCH(QString, path);
    QFETCH(bool, found);
    QFETCH(bool, namesSomething);
    // The object under a holds b twice. The expected 7 shows that lookup stops at the first match.
    qn::json doc("{\"a\":{\"b\":7,\"b\":8},\"x\":1}");
    // Starting at -1 lets a failed read be shown to leave the output untouched.
    int v = -1;
    const QByteArray p = path.toUtf8();
    QCOMPARE(doc.get_value(p.constData(), v), found);
    // The first of two equal names counts.
    QCOMPARE(v, found ? 7 : -1);
    // Snapshot taken so that a refused set_value can be shown to leave the serialised text
    // unchanged.
    const std::string before = str(doc);
    QCOMPARE(doc.set_value(p.constData(), 9), namesSomething);
    if (namesSomething) {
        // Even with the duplicate b, the value written is the one read back, so the write and the
        // read reach the same member.
        QVERIFY(doc.get_value(p.constData(), v));
        QCOMPARE(v, 9);
    } else {
        QCOMPARE(str(doc), before);
    }

    int none = -1;
    // A null path names nothing: the read fails and the output keeps -1.
    QVERIFY(!doc.get_value(nullptr, none));
    QCOMPARE(none, -1);
}

void JsonTest::creatingPathsBuildNestedMembers()
{
    // A default-constructed document is empty. The first path write creates the object root and
    // each missing object on the way.
    qn::json doc;
    QVERIFY(doc.set_value("a/b", 1));
    QCOMPARE(str(doc), std::string("{\"a\":{\"b\":1}}"));
    // Slashes are trimmed on creation too: "/a/c/" adds c beside b instead of adding extra levels.
    QVERIFY(doc.set_value("/a/c/", std::string("x")));
    QVERIFY(doc.set_value("d", true));
    QCOMPARE(str(doc), std::string("{\"a\":{\"b\":1,\"c\":\"x\"},\"d\":true}"));
    // A value on the way becomes an object so the new member is really stored.
    QVERIFY(doc.set_value("d/e", 2));
    QCOMPARE(str(doc), std::string("{\"a\":{\"b\":1,\"c\":\"x\"},\"d\":{\"e\":2}}"));
    // Overwriting an object drops its children.
    QVERIFY(doc.set_value("a", "flat"));
    QCOMPARE(str(doc), std::string("{\"a\":\"flat\",\"d\":{\"e\":2}}"));
}

void JsonTest::removeAndReplaceKeepSiblingOrder()
{
    qn::json doc("{\"a\":1,\"b\":2,\"c\":3}");
    // The first remove succeeds. The second finds no b and returns false.
    QVERIFY(doc.remove("b"));
    QCOMPARE(str(doc), std::string("{\"a\":1,\"c\":3}"));
    QVERIFY(!doc.remove("b"));

    qn::json other("{\"n\":[1,2]}");
    // Replacing c keeps its place, and the new b goes to the end, giving {"a":1,"c":9,"b":5}.
    QVERIFY(doc.set_value("c", 9));
    QVERIFY(doc.set_value("b", 5));
    QCOMPARE(str(doc), std::string("{\"a\":1,\"c\":9,\"b\":5}"));
    // Passing a document pointer moves its content in: other is left empty, and c takes the array
    // object in c's old position.
    QVERIFY(doc.set_value("c", &other));
    QVERIFY(other.empty());
    QCOMPARE(str(doc), std::string("{\"a\":1,\"c\":{\"n\":[1,2]},\"b\":5}"));
}

// Every change goes through links a later append relies on (the first
// element knows the last one); an append after each kind of change must land
// at the end and lose nothing.
void JsonTest::appendsAfterEveryKindOfChange()
{
    qn::json doc;
    // create_empty(true) gives an array root, and a null path to set_value then means append.
    QVERIFY(doc.create_empty(true));
    QVERIFY(doc.set_value(nullptr, 1));
    QVERIFY(doc.set_value(nullptr, 2.5));
    QVERIFY(doc.set_value(nullptr, "s"));
    qn::json obj;
    QVERIFY(obj.set_value("k", false));
    QVERIFY(doc.set_value(nullptr, &obj));
    QVERIFY(doc.set_value(nullptr, std::string("t")));
    QCOMPARE(str(doc), std::string("[1,2.5,\"s\",{\"k\":false},\"t\"]"));

    // Parsed arrays take appends too.
    qn::json parsed("[0]");
    QVERIFY(parsed.is_array());
    QVERIFY(parsed.set_value(nullptr, 1));
    QVERIFY(parsed.set_value(nullptr, 2));
    QCOMPARE(str(parsed), std::string("[0,1,2]"));

    // A creating path on an array document adds a named element; replacing
    // and removing it, then appending, must keep every element.
    qn::json mixed;
    QVERIFY(mixed.create_empty(true));
    // On an array root, a named path adds an element whose name does not appear in the compact
    // text. [[3],2,4] shows that replacing n kept the first slot.
    QVERIFY(mixed.set_value("n", 1));
    QVERIFY(mixed.set_value(nullptr, 2));
    qn::json r0("[3]");
    QVERIFY(mixed.set_value("n", &r0));
    QVERIFY(mixed.set_value(nullptr, 4));
    QCOMPARE(str(mixed), std::string("[[3],2,4]"));
    QVERIFY(mixed.remove("n"));
    // Trace: removing n leaves [2,4], then 5 is appended, named m holds 6 at the end, and 7
    // follows, giving [2,4,5,6,7].
    QVERIFY(mixed.set_value(nullptr, 5));
    QVERIFY(mixed.set_value("m", 6));
    QVERIFY(mixed.set_value(nullptr, 7));
    QCOMPARE(str(mixed), std::string("[2,4,5,6,7]"));

    // Members: replace the first and the last, remove the last, create new
    // ones; each later creation must come last and keep everything.
    qn::json members;
    // Trace: a=1 and b=2; a becomes [1]; c=3 is added, then becomes [2]; d is added and removed; e
    // is added; a is removed; f is added. That leaves b, c, e, f in that order.
    QVERIFY(members.set_value("a", 1));
    QVERIFY(members.set_value("b", 2));
    qn::json r1("[1]"), r2("[2]");
    QVERIFY(members.set_value("a", &r1));
    QVERIFY(members.set_value("c", 3));
    QVERIFY(members.set_value("c", &r2));
    QVERIFY(members.set_value("d", 4));
    QVERIFY(members.remove("d"));
    QVERIFY(members.set_value("e", 5));
    QVERIFY(members.remove("a"));
    QVERIFY(members.set_value("f", 6));
    QCOMPARE(str(members), std::string("{\"b\":2,\"c\":[2],\"e\":5,\"f\":6}"));

    // An array built from moved documents, then reused as a member, then
    // copied out and appended to.
    qn::json list;
    list.create_empty(true);
    for (int i = 0; i < 3; ++i) {
        qn::json item;
        item.set_value("i", i);
        // Each item's content is moved into list before item goes out of scope at the end of the
        // loop body.
        list.set_value(nullptr, &item);
    }
    QVERIFY(members.set_value("list", &list));
    qn::json* copy = nullptr;
    // Reading into a json pointer hands out a new document that the caller owns. The unique_ptr
    // frees it at the end of the slot.
    QVERIFY(members.get_value("list", copy));
    std::unique_ptr<qn::json> hold(copy);
    // Appending to the copy checks that the array built from moved documents still appends at its
    // end.
    QVERIFY(copy->set_value(nullptr, 3));
    QCOMPARE(str(*copy), std::string("[{\"i\":0},{\"i\":1},{\"i\":2},3]"));
}

void JsonTest::numbersKeepBothViews()
{
    qn::json doc;
    // A number keeps both views. 2.5 reads as int 2, truncated, and as double 2.5.
    QVERIFY(doc.set_value("x", 2.5));
    int i = 0;
    double d = 0;
    QVERIFY(doc.get_value("x", i));
    QVERIFY(doc.get_value("x", d));
    QCOMPARE(i, 2);
    QCOMPARE(d, 2.5);
    QVERIFY(doc.set_value("y", -7));
    QVERIFY(doc.get_value("y", d));
    QCOMPARE(d, -7.0);
    // 1e12 is beyond int range, so the int read gives INT_MAX and does not wrap.
    QVERIFY(doc.set_value("big", 1e12));
    QVERIFY(doc.get_value("big", i));
    QCOMPARE(i, INT_MAX);
}

void JsonTest::valueAsText_data()
{
    QTest::addColumn<QString>("json");
    // intForm picks integer text over six-decimal fixed text for numbers. For true, false and null
    // the rows use either value with the same result.
    QTest::addColumn<bool>("intForm");
    QTest::addColumn<QString>("text");
    QTest::newRow("int form") << "{\"v\":3}" << true << "3";
    QTest::newRow("float form has six decimals") << "{\"v\":3}" << false << "3.000000";
    QTest::newRow("negative fraction") << "{\"v\":-1.5}" << false << "-1.500000";
    // Large numbers are written out in fixed notation, never with an exponent.
    QTest::newRow("large number written out") << "{\"v\":1e20}" << false << "100000000000000000000.000000";
    QTest::newRow("true") << "{\"v\":true}" << false << "true";
    QTest::newRow("false") << "{\"v\":false}" << true << "false";
    QTest::newRow("null") << "{\"v\":null}" << false << "null";
    // A string value comes back unquoted with its escapes resolved: the source a\"b gives a"b.
    QTest::newRow("string is its own text") << "{\"v\":\"a\\\"b\"}" << false << "a\"b";
    // Objects and arrays come back as compact JSON, whatever spacing the input had.
    QTest::newRow("object is compact json") << "{\"v\": { \"a\" : [ 1, 2 ] } }" << false << "{\"a\":[1,2]}";
}

void JsonTest::valueAsText()
{
    QFETCH(QString, json);
    QFETCH(bool, intForm);
    QFETCH(QString, text);
    const QByteArray utf8 = json.toUtf8();
    qn::json doc(utf8.constData());
    // Sentinel text lets the failed lookup below be shown to keep the previous result.
    std::string out = "unchanged";
    QVERIFY(doc.get_value_as_string("v", out, intForm));
    QCOMPARE(QString::fromStdString(out), text);
    QVERIFY(!doc.get_value_as_string("w", out, intForm));
    QCOMPARE(QString::fromStdString(out), text);
}

void JsonTest::typedReadsLeaveOutputOnMismatch()
{
    qn::json doc("{\"n\":1,\"s\":\"x\",\"b\":true,\"a\":[1,\"two\",{\"k\":null}]}");
    bool b = false;
    int i = 42;
    double d = 4.5;
    std::string s = "keep";
    // Each read with the wrong type, or of a missing name, returns false. The checks after it
    // confirm every output kept its starting value.
    QVERIFY(!doc.get_value("s", b));
    QVERIFY(!doc.get_value("s", i));
    QVERIFY(!doc.get_value("b", d));
    QVERIFY(!doc.get_value("n", s));
    QVERIFY(!doc.get_value("missing", s));
    QCOMPARE(b, false);
    QCOMPARE(i, 42);
    QCOMPARE(d, 4.5);
    QCOMPARE(s, std::string("keep"));
    QVERIFY(doc.get_value("b", b));
    QVERIFY(b);

    std::vector<std::string> items{"old"};
    // get_as_array empties the vector first, so "old" is gone. Numbers come out in integer form,
    // strings raw, and objects as JSON text that parses back.
    QVERIFY(doc.get_as_array("a", items));
    QCOMPARE(items.size(), size_t(3));
    QCOMPARE(items[0], std::string("1"));
    QCOMPARE(items[1], std::string("two"));
    qn::json third(items[2].c_str());
    QVERIFY(third.is_object()); // formatted JSON text of the object
    items.assign(1, "old");
    // Even when the name is not an array, the vector is emptied before the call reports failure.
    QVERIFY(!doc.get_as_array("n", items));
    QVERIFY(items.empty());
}

void JsonTest::iteration()
{
    // first_child and next_child walk the members in document order with a cursor kept inside doc.
    // Numbers come out in six-decimal form, so 2 gives "2.000000".
    qn::json doc("{\"n\":2,\"s\":\"text\",\"o\":{\"x\":[]}}");
    std::string text, name;
    QVERIFY(doc.first_child(text, &name));
    QCOMPARE(name, std::string("n"));
    QCOMPARE(text, std::string("2.000000"));
    QVERIFY(doc.next_child(text, &name));
    QCOMPARE(name, std::string("s"));
    QCOMPARE(text, std::string("text"));
    QVERIFY(doc.next_child(text, &name));
    QCOMPARE(name, std::string("o"));
    QCOMPARE(text, std::string("{\"x\":[]}"));
    // Past the last child, the call returns false and clears text. It keeps returning false on
    // later calls.
    QVERIFY(!doc.next_child(text, &name));
    QVERIFY(text.empty());
    QVERIFY(!doc.next_child(text, &name));

    // Array elements have no names: the name is left alone.
    qn::json arr("[5]");
    name = "before";
    QVERIFY(arr.first_child(text, &name));
    QCOMPARE(name, std::string("before"));
    qn::json empty;
    // An empty document has no first child, and a null name pointer is accepted.
    QVERIFY(!empty.first_child(text, nullptr));
}

void JsonTest::copiesAreIndependent()
{
    qn::json doc("{\"m\":{\"a\":1}}");
    qn::json* copy = nullptr;
    // The member is copied out, so the changes made through copy below leave doc as it was.
    QVERIFY(doc.get_value("m", copy));
    std::unique_ptr<qn::json> hold(copy);
    QVERIFY(copy->set_value("a", 2));
    QCOMPARE(str(doc), std::string("{\"m\":{\"a\":1}}"));
    QCOMPARE(str(*copy), std::string("{\"a\":2}"));

    // A sentinel pointer value, never dereferenced: a failed lookup must not write to the output
    // pointer.
    qn::json* untouched = reinterpret_cast<qn::json*>(0x1);
    QVERIFY(!doc.get_value("nothing", untouched));
    QCOMPARE(untouched, reinterpret_cast<qn::json*>(0x1));
}

void JsonTest::failuresChangeNothing()
{
    qn::json doc("{\"a\":1}");
    // A failed parse drops the old content: the document is empty afterwards and serialises to an
    // empty string.
    QVERIFY(!doc.attach_text("{not json"));
    QVERIFY(doc.empty());
    QCOMPARE(str(doc), std::string());

    // Leading blanks are skipped and text after the first value is ignored.
    QVERIFY(doc.attach_text("  {\"a\":1} trailing"));
    QCOMPARE(str(doc), std::string("{\"a\":1}"));

    // Each call is refused: an append to an object root, an empty path, a path of only slashes, an
    // empty source document, and the document itself as source. The text afterwards is unchanged.
    QVERIFY(!doc.set_value(nullptr, 1)); // append to an object document
    QVERIFY(!doc.set_value("", 1));
    QVERIFY(!doc.set_value("/", "x"));
    qn::json emptyOther;
    QVERIFY(!doc.set_value("b", &emptyOther));
    QVERIFY(!doc.set_value("b", &doc));
    QVERIFY(!doc.remove(""));
    QCOMPARE(str(doc), std::string("{\"a\":1}"));

    qn::json none;
    // An empty document refuses remove, a null attach and an append, because it has no array root.
    QVERIFY(!none.remove("a"));
    QVERIFY(!none.attach_cjson(nullptr));
    QVERIFY(!none.set_value(nullptr, 1));

}

// Runs the slots without constructing any application object.
QTEST_APPLESS_MAIN(JsonTest)
#include "tst_qn_json.moc"
