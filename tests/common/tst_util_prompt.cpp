// The seam for modal questions, file choosers and dialogs: with an answerer
// installed nothing is shown and the answerer's answer comes back.
#include <QtTest>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "ZtPrompt.h"

// Lets ZtPrompt::Kind be a QTest column type and be read with QFETCH.
Q_DECLARE_METATYPE(ZtPrompt::Kind)

namespace {

// A dialog that stores its text on accept and refuses an empty one, as the
// application's settings dialogs do.
class NameDialog : public QDialog
{
public:
    // The line edit is parented to the dialog, so the dialog owns and deletes it.
    explicit NameDialog(QWidget* parent = nullptr) : QDialog(parent), edit(new QLineEdit(this))
    {
        setWindowTitle("name");
    }
    // Leaving without calling QDialog::accept keeps the dialog's result unchanged and emits no
    // accepted signal; the "accept refused by the dialog" row depends on this.
    void accept() override
    {
        if (edit->text().isEmpty())
            return; // stays open
        stored = edit->text();
        QDialog::accept();
    }
    QLineEdit* edit;
    QString stored;
};

} // namespace

class TestUtilPrompt : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function; the answerers below capture locals by reference, so one left
    // installed would point at destroyed variables in the next test.
    void cleanup() { ZtPrompt::setAnswerer({}); }
    void answererTakesRequests_data();
    void answererTakesRequests();
    void dialogsEndThroughTheirButtons_data();
    void dialogsEndThroughTheirButtons();
    void removingTheAnswerer();
    void confirmIsYesOnlyForYes_data();
    void confirmIsYesOnlyForYes();
    void namesShownAsTheyAre_data();
    void namesShownAsTheyAre();
};

// Each row gives the paths the answerer returns and the expected result: a button name for message
// boxes, or the returned paths, with "|" between several.
void TestUtilPrompt::answererTakesRequests_data()
{
    QTest::addColumn<ZtPrompt::Kind>("kind");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("result");
    QTest::newRow("information") << ZtPrompt::Kind::Information << QStringList() << "Ok";
    QTest::newRow("question") << ZtPrompt::Kind::Question << QStringList() << "Yes";
    QTest::newRow("warning") << ZtPrompt::Kind::Warning << QStringList() << "Cancel";
    QTest::newRow("critical") << ZtPrompt::Kind::Critical << QStringList() << "Ok";
    QTest::newRow("open file") << ZtPrompt::Kind::OpenFile << QStringList{"/a/1.jpg", "/a/2.jpg"} << "/a/1.jpg";
    QTest::newRow("open cancelled") << ZtPrompt::Kind::OpenFile << QStringList() << "";
    QTest::newRow("open files") << ZtPrompt::Kind::OpenFiles << QStringList{"/a/1.jpg", "/a/2.jpg"}
                                << "/a/1.jpg|/a/2.jpg";
    QTest::newRow("save file") << ZtPrompt::Kind::SaveFile << QStringList{"/b/out.pdf"} << "/b/out.pdf";
    QTest::newRow("directory") << ZtPrompt::Kind::Directory << QStringList{"/c/"} << "/c/";
}

void TestUtilPrompt::answererTakesRequests()
{
    QFETCH(ZtPrompt::Kind, kind);
    QFETCH(QStringList, paths);
    QFETCH(QString, result);

    QWidget parent;
    QList<ZtPrompt::Request> seen;
    // Path rows have no entry here, so their answer's button is NoButton; the chooser calls only
    // give back the paths.
    const QMap<QString, QMessageBox::StandardButton> buttons{
        {"Ok", QMessageBox::Ok}, {"Yes", QMessageBox::Yes}, {"Cancel", QMessageBox::Cancel}};
    ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
        seen << r;
        ZtPrompt::Answer a;
        a.button = buttons.value(result, QMessageBox::NoButton);
        a.paths = paths;
        return a;
    });
    QVERIFY(ZtPrompt::hasAnswerer());

    QString got;
    // Maps a returned button back to its name; a button not in the map gives "none", so a wrong
    // button fails the comparison with a readable value.
    const auto buttonName = [&](QMessageBox::StandardButton b) { return buttons.key(b, "none"); };
    switch (kind) {
    case ZtPrompt::Kind::Information: got = buttonName(ZtPrompt::information(&parent, "tip", "text")); break;
    case ZtPrompt::Kind::Question:
        got = buttonName(ZtPrompt::question(&parent, "tip", "text", QMessageBox::Yes | QMessageBox::No,
                                            QMessageBox::No));
        break;
    case ZtPrompt::Kind::Warning:
        got = buttonName(ZtPrompt::warning(&parent, "tip", "text", QMessageBox::Ok | QMessageBox::Cancel));
        break;
    case ZtPrompt::Kind::Critical: got = buttonName(ZtPrompt::critical(&parent, "tip", "text")); break;
    case ZtPrompt::Kind::OpenFile: got = ZtPrompt::getOpenFileName(&parent, "tip", "/start", "Images (*.jpg)"); break;
    case ZtPrompt::Kind::OpenFiles:
        got = ZtPrompt::getOpenFileNames(&parent, "tip", "/start", "Images (*.jpg)").join('|');
        break;
    case ZtPrompt::Kind::SaveFile: got = ZtPrompt::getSaveFileName(&parent, "tip", "/start", "PDF (*.pdf)"); break;
    case ZtPrompt::Kind::Directory: got = ZtPrompt::getExistingDirectory(&parent, "tip", "/start"); break;
    default: QFAIL("no such row"); break;
    }
    QCOMPARE(got, result);
    // Each call must reach the answerer exactly once and hand it the caller's kind, parent and
    // title.
    QCOMPARE(seen.size(), 1);
    const ZtPrompt::Request& r = seen.first();
    QCOMPARE(r.kind, kind);
    QCOMPARE(r.parent, &parent);
    QCOMPARE(r.title, QStringLiteral("tip"));
    if (kind == ZtPrompt::Kind::Question) {
        QCOMPARE(r.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        QCOMPARE(r.defaultButton, QMessageBox::No);
        QCOMPARE(r.text, QStringLiteral("text"));
    }
    // Every Kind from OpenFile to Directory is a chooser and must pass on its start directory;
    // only OpenFile's filter is checked.
    if (kind >= ZtPrompt::Kind::OpenFile && kind <= ZtPrompt::Kind::Directory)
        QCOMPARE(r.directory, QStringLiteral("/start"));
    if (kind == ZtPrompt::Kind::OpenFile)
        QCOMPARE(r.filter, QStringLiteral("Images (*.jpg)"));
}

// Rows give the text the answerer types, the result it answers with, the result execDialog must
// return and what the dialog must have stored; code 5 shows that a custom result passes through as
// is.
void TestUtilPrompt::dialogsEndThroughTheirButtons_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("stored");
    QTest::newRow("accepted") << "scan" << int(QDialog::Accepted) << int(QDialog::Accepted) << "scan";
    QTest::newRow("accept refused by the dialog") << "" << int(QDialog::Accepted) << int(QDialog::Rejected) << "";
    QTest::newRow("rejected") << "scan" << int(QDialog::Rejected) << int(QDialog::Rejected) << "";
    QTest::newRow("custom code") << "scan" << 5 << 5 << "";
}

void TestUtilPrompt::dialogsEndThroughTheirButtons()
{
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(QString, stored);
    // A real dialog, not shown; the spy counts how often it really accepted.
    NameDialog dialog;
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QDialog* seenDialog = nullptr;
    ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
        seenDialog = r.dialog;
        // The answerer fills the dialog's widgets before answering for it.
        static_cast<NameDialog*>(r.dialog)->edit->setText(typed);
        ZtPrompt::Answer a;
        a.dialogResult = answer;
        return a;
    });
    // The dialog ends through its own accept and reject, so the refused row comes back Rejected
    // with nothing stored, accepted fires only for an Accepted result, and the dialog is hidden
    // afterwards.
    QCOMPARE(ZtPrompt::execDialog(&dialog), result);
    QCOMPARE(seenDialog, &dialog);
    QCOMPARE(dialog.stored, stored);
    QCOMPARE(accepted.count(), result == QDialog::Accepted ? 1 : 0);
    QVERIFY(!dialog.isVisible());
}

// An empty function removes the answerer; with none installed and no dialog given, execDialog must
// return Rejected.
void TestUtilPrompt::removingTheAnswerer()
{
    ZtPrompt::setAnswerer([](const ZtPrompt::Request&) { return ZtPrompt::Answer(); });
    QVERIFY(ZtPrompt::hasAnswerer());
    ZtPrompt::setAnswerer({});
    QVERIFY(!ZtPrompt::hasAnswerer());
    QCOMPARE(ZtPrompt::execDialog(nullptr), int(QDialog::Rejected));
}

// The yes/no question: a click on a button wins over the dialog's result, so
// both ways an answerer may answer are read; anything but yes is no.
void TestUtilPrompt::confirmIsYesOnlyForYes_data()
{
    QTest::addColumn<int>("click");  // button to click, NoButton: none
    QTest::addColumn<int>("result"); // the dialog's result otherwise
    QTest::addColumn<bool>("yes");

    // The "click no" row pairs a No click with a Yes result, so it passes only if the click wins
    // over the result.
    QTest::newRow("click yes") << int(QMessageBox::Yes) << int(QDialog::Rejected) << true;
    QTest::newRow("click no") << int(QMessageBox::No) << int(QMessageBox::Yes) << false;
    QTest::newRow("result yes") << int(QMessageBox::NoButton) << int(QMessageBox::Yes) << true;
    QTest::newRow("result no") << int(QMessageBox::NoButton) << int(QMessageBox::No) << false;
    QTest::newRow("closed") << int(QMessageBox::NoButton) << int(QDialog::Rejected) << false;
}

void TestUtilPrompt::confirmIsYesOnlyForYes()
{
    QFETCH(int, click);
    QFETCH(int, result);
    QFETCH(bool, yes);

    QWidget parent;
    QStringList texts;
    // Records the title, the text and the Yes and No captions, and adds a marker if escape is not
    // No, which makes the final comparison fail; a request without a message box returns an empty
    // answer and leaves texts empty.
    ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
        ZtPrompt::Answer a;
        auto* box = qobject_cast<QMessageBox*>(r.dialog);
        if (!box)
            return a;
        texts << r.title << box->text() << box->button(QMessageBox::Yes)->text()
              << box->button(QMessageBox::No)->text();
        if (box->escapeButton() != box->button(QMessageBox::No))
            texts << "escape is not no";
        if (click != QMessageBox::NoButton)
            box->button(QMessageBox::StandardButton(click))->click();
        a.dialogResult = result;
        return a;
    });
    QCOMPARE(ZtPrompt::confirm(&parent, "title", "sure?"), yes);
    // The buttons must read "yes" and "no" in lower case, and the box must have been seen exactly
    // once.
    QCOMPARE(texts, QStringList({"title", "sure?", "yes", "no"}));
}

// A device or file named with markup is shown by its name, never as
// markup: every box of the seam is plain text, except one that asks for
// rich text itself (and escapes what it shows).
void TestUtilPrompt::namesShownAsTheyAre_data()
{
    QTest::addColumn<ZtPrompt::Kind>("kind");
    QTest::newRow("information") << ZtPrompt::Kind::Information;
    QTest::newRow("question") << ZtPrompt::Kind::Question;
    QTest::newRow("warning") << ZtPrompt::Kind::Warning;
    QTest::newRow("critical") << ZtPrompt::Kind::Critical;
}

// The box is first built directly with makeBox, and its format and its internal label are checked:
// the label must show the text unchanged and as plain text.
void TestUtilPrompt::namesShownAsTheyAre()
{
    QFETCH(ZtPrompt::Kind, kind);
    const QString text = QStringLiteral("open scanner <b>KV</b><img src=\"x.png\"> failed");
    const std::unique_ptr<QMessageBox> box = ZtPrompt::makeBox(kind, nullptr, "t", text, QMessageBox::Ok,
                                                               QMessageBox::NoButton);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), text);

    // Boxes built elsewhere and run through the seam.
    QList<Qt::TextFormat> formats;
    // Collects the text format of every message box that reaches the answerer, in call order.
    ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
        if (auto* b = qobject_cast<QMessageBox*>(r.dialog))
            formats << b->textFormat();
        return ZtPrompt::Answer();
    });
    ZtPrompt::confirm(nullptr, "t", text);
    // A box built here keeps Qt's default text format, yet it must arrive at the answerer as plain
    // text, while the box set to rich text must stay rich.
    QMessageBox own(QMessageBox::Information, "t", text);
    ZtPrompt::execDialog(&own);
    QMessageBox rich(QMessageBox::Information, "t", "<a href='x'>link</a>");
    rich.setTextFormat(Qt::RichText);
    ZtPrompt::execDialog(&rich);
    QCOMPARE(formats, (QList<Qt::TextFormat>{Qt::PlainText, Qt::PlainText, Qt::RichText}));
}

QTEST_MAIN(TestUtilPrompt)

#include "tst_util_prompt.moc"
