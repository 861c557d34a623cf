// Turns the user manual's HTML into the PDF that the application's Help
// command opens. Run by the build: make_manual <manual.html> <manual.pdf>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextStream>

#include <cstdio>

// Converts an HTML file into an A4 portrait PDF with 20 mm margins, titled from the HTML's title.
// It reads the input as UTF-8, lays it out in a QTextDocument with a default font, then prints it.
// It exits with 2 for a wrong argument count, 1 when the input can't be read or no output file
// appears, and 0 otherwise.
int main(int argc, char* argv[])
{
    // Fonts and text layout need a QGuiApplication to exist, even though no window is shown.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: make_manual <manual.html> <manual.pdf>\n");
        return 2;
    }
    QFile input(args[1]);
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_manual: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 11));
    document.setHtml(QString::fromUtf8(input.readAll()));

    QPdfWriter writer(args[2]);
    writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    writer.setCreator(QStringLiteral("KivoraScan"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                     QPageLayout::Millimeter));
    document.print(&writer);
    // QTextDocument::print reports no error, so the output file existing afterwards is the only
    // success check.
    if (!QFile::exists(args[2])) {
        std::fprintf(stderr, "make_manual: %s was not written\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
