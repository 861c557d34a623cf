// Names from outside the program (file and folder names, the driver's
// device title) reach the user as text: a tool tip never renders their
// markup, a window title never shows them as entities.
#include "DialogTestSupport.h"
#include "Dialog_ImageInfo.h"
#include "Dialog_LogManager.h"
#include "ShownText.h"
#include "ZtSane.h"
#include "about_info.h"

#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// Checks that four places show a name from outside the program exactly as given: two rows of the
// image information's file list, the log manager's folder box and the about box's title. Each
// place gets two names, one of unclosed tags and one of an ampersand and quotes, and each row runs
// in a fresh sandbox. The image information is built with the name in one file row, and that row's
// value tip is reduced to the text a user would see. The log manager's folder is placed under
// XDG_STATE_HOME. The about title is composed from a zero-filled driver record holding only a
// title pointer.
enum class Place { ImageInfoFileName, ImageInfoFilePath, LogManagerFolder, AboutTitle };

// The value column's tip of the image information's file row `row`.
QString imageInfoTip(const QString& value, int row)
{
    QStringList values{QStringLiteral("scan.png"), QStringLiteral("/tmp/scan.png")};
    // `row` picks the slot in `values`, 0 for the file name and 1 for the path; the other slot
    // keeps its default.
    values[row] = value;
    Dialog_ImageInfo dlg({QStringLiteral("File name"), QStringLiteral("File path")}, values, {}, {}, nullptr);
    QTreeWidgetItem* file = dlg.findChild<QTreeWidget*>()->topLevelItem(0);
    return kvtest::shownText(file->child(row)->toolTip(1));
}

} // namespace

// Lets `Place` travel through `QTest::addColumn` and `QFETCH`.
Q_DECLARE_METATYPE(Place)

class TestOutsideNames : public QObject
{
    Q_OBJECT

private slots:
    void shownAsText_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("name");
        // The tags are left open, so a tip rendered as markup would drop or restyle them and fail
        // the comparison.
        const QString markup = QStringLiteral("<b>BOLD<font color=red size=7>RED.png");
        const QString ampersand = QStringLiteral("A&B 'q' \"d\"");
        const struct {
            const char* row;
            Place place;
        } places[] = {
            {"image information, file name", Place::ImageInfoFileName},
            {"image information, file path", Place::ImageInfoFilePath},
            {"log manager, folder", Place::LogManagerFolder},
            {"about box, window title", Place::AboutTitle},
        };
        // Two rows for each place, eight rows in all.
        for (const auto& p : places) {
            QTest::addRow("%s, markup", p.row) << p.place << markup;
            QTest::addRow("%s, ampersand and quotes", p.row) << p.place << ampersand;
        }
    }

    void shownAsText()
    {
        QFETCH(Place, place);
        QFETCH(QString, name);
        dtest::Sandbox sandbox;
        QVERIFY(sandbox.isValid());
        switch (place) {
        case Place::ImageInfoFileName:
            QCOMPARE(imageInfoTip(name, 0), name);
            break;
        case Place::ImageInfoFilePath: {
            const QString path = QStringLiteral("/tmp/") + name;
            QCOMPARE(imageInfoTip(path, 1), path);
            break;
        }
        case Place::LogManagerFolder: {
            const QString state = sandbox.home() + QLatin1Char('/') + name;
            // Set before the dialog is built, so the folder it shows starts with the directory
            // whose name carries the markup.
            qputenv("XDG_STATE_HOME", state.toUtf8());
            Dialog_LogManager dlg;
            const QString folder = dlg.findChild<QLineEdit*>(QStringLiteral("lineEdit_directory"))->text();
            QVERIFY2(folder.startsWith(state + QLatin1Char('/')), qPrintable(folder));
            QCOMPARE(kvtest::shownText(dlg.findChild<QLineEdit*>(QStringLiteral("lineEdit_directory"))->toolTip()),
                     folder);
            break;
        }
        case Place::AboutTitle: {
            // The driver's record: pointers at fixed offsets, no entries.
            const QByteArray title = name.toUtf8();
            const char* text = title.constData();
            // The zero fill keeps every other pointer null and the entry list empty.
            std::vector<char> record(sizeof(ScanAboutRecord) + sizeof(ScanAboutEntry) + 128, '\0');
            // Only the pointer is copied, so `title` must outlive `compose`.
            std::memcpy(record.data() + offsetof(ScanAboutRecord, title), &text, sizeof text);
            QString shownTitle, body;
            about_info::compose(record, false, shownTitle, body);
            // A window title is plain text: the user sees exactly this.
            QCOMPARE(shownTitle, QStringLiteral("about ") + name);
            break;
        }
        }
    }
};

QTEST_MAIN(TestOutsideNames)
#include "tst_outside_names.moc"
