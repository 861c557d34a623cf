#ifndef ZTPROMPT_H
#define ZTPROMPT_H

// The one seam through which the application asks the user anything modal:
// message boxes, file and folder choosers and modal dialogs. In the program
// every call shows the real thing; a test installs an answerer that records
// what would have been shown and gives the answer, so no test ever blocks.

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ZtPrompt
{
public:
    enum class Kind { Information, Question, Warning, Critical, OpenFile, OpenFiles, SaveFile, Directory, Dialog };

    // What the application asked, as a test sees it.
    struct Request {
        Kind kind;
        QWidget* parent = nullptr;
        QString title;                 // window title
        QString text;                  // message text, or the chooser's caption
        QString directory;             // chooser's start folder or file
        QString filter;                // chooser's name filter
        QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QDialog* dialog = nullptr;     // Kind::Dialog: the dialog to be run
    };

    // The answer: `button` for message boxes, `paths` for choosers (empty =
    // cancelled), `dialogResult` for dialogs (QDialog::Accepted/Rejected). An
    // answerer may change a dialog's widgets before answering for it.
    struct Answer {
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QStringList paths;
        int dialogResult = QDialog::Rejected;
    };

    using Answerer = std::function<Answer(const Request&)>;

    // Installs an answerer (an empty function restores the real boxes).
    static void setAnswerer(Answerer answerer);
    static bool hasAnswerer();

    static QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // The box information() to critical() show: its text is plain text,
    // whatever it holds. Every QMessageBox run through execDialog without a
    // text format of its own is made plain as well.
    static std::unique_ptr<QMessageBox> makeBox(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton);

    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                                   const QString& filter = QString());
    static QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir = QString(),
                                        const QString& filter = QString());
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                                   const QString& filter = QString());
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir = QString());

    // Runs a modal dialog (dialog->exec()) or lets the answerer decide.
    static int execDialog(QDialog* dialog);

    // The application's own yes/no question: a fixed-size box whose buttons
    // read "yes" and "no" and where Escape means no. True for yes. Goes
    // through execDialog, so an answerer may click a button or give
    // QMessageBox::Yes/No as the dialog's result.
    static bool confirm(QWidget* parent, const QString& title, const QString& text);

    // A question where Escape and the window's close button answer none of
    // its buttons: the box ends rejected with no button clicked
    // (clickedButton() null), so the command that asked is cancelled. For
    // questions whose every button acts, one of them at the cost of work
    // (the drop of an edit) that Escape must never stand for. Run it through
    // execDialog.
    static std::unique_ptr<QMessageBox> makeCancellableQuestion(QWidget* parent, const QString& title,
                                                                const QString& text,
                                                                QMessageBox::StandardButtons buttons);

    // Widens a message box so that a window manager's title bar shows its
    // whole title; every box shown through this seam gets it (execDialog
    // applies it to a QMessageBox). A second call does nothing.
    static void fitTitle(QMessageBox* box);
};

#endif // ZTPROMPT_H
