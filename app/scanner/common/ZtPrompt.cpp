/*
 * Routes every modal question either to a process-wide answerer or to the real Qt box, chooser or
 * dialog, checking for an answerer anew at each call. Message boxes are built by makeBox and
 * widened by fitTitle before they run. askBox and askChooser pack the call into a Request for the
 * answerer. execDialog makes an AutoText box plain, then either runs the dialog or ends it through
 * accept(), reject() or done() with the answerer's result. confirm and the cancellable question
 * both run through execDialog.
 */
#include "ZtPrompt.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QSpacerItem>
#include <QVariant>

#include <memory>

namespace {

// A function-local static, made on first use, so setAnswerer and every ask share one instance; it
// stays empty until a non-empty function is installed.
ZtPrompt::Answerer& answerer()
{
    static ZtPrompt::Answerer instance;
    return instance;
}

// Fills only the fields every kind shares; buttons, directory, filter and dialog stay at their
// defaults for the caller to set.
ZtPrompt::Request request(ZtPrompt::Kind kind, QWidget* parent, const QString& title, const QString& text)
{
    ZtPrompt::Request r;
    r.kind = kind;
    r.parent = parent;
    r.title = title;
    r.text = text;
    return r;
}

QMessageBox::StandardButton askBox(ZtPrompt::Kind kind, QWidget* parent, const QString& title, const QString& text,
                                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    if (answerer()) {
        ZtPrompt::Request r = request(kind, parent, title, text);
        r.buttons = buttons;
        r.defaultButton = defaultButton;
        // The answerer's button is returned as it stands, NoButton if it set none.
        return answerer()(r).button;
    }
    // As QMessageBox's own static functions do, with room for the title.
    std::unique_ptr<QMessageBox> box = ZtPrompt::makeBox(kind, parent, title, text, buttons, defaultButton);
    ZtPrompt::fitTitle(box.get());
    // A result of -1 is answered as Cancel; otherwise the answer is the standard button that was
    // clicked.
    if (box->exec() == -1)
        return QMessageBox::Cancel;
    return box->standardButton(box->clickedButton());
}

// Reached only once the caller has found an answerer; the caption serves as both title and text.
QStringList askChooser(ZtPrompt::Kind kind, QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter)
{
    ZtPrompt::Request r = request(kind, parent, caption, caption);
    r.directory = dir;
    r.filter = filter;
    return answerer()(r).paths;
}

// Escape and closing reject the box, whichever button Qt would have taken
// for Escape.
class CancellableBox : public QMessageBox
{
public:
    // A question icon and a fixed size, as confirm's box has.
    CancellableBox(const QString& title, const QString& text, QMessageBox::StandardButtons buttons, QWidget* parent)
        : QMessageBox(QMessageBox::Question, title, text, buttons, parent,
                      Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Rejecting here ends the box with no button clicked, instead of QMessageBox taking a
        // button for Escape.
        if (event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        // QDialog's own: rejects, and clicks no button.
        QDialog::closeEvent(event);
    }
};

} // namespace

std::unique_ptr<QMessageBox> ZtPrompt::makeCancellableQuestion(QWidget* parent, const QString& title,
                                                               const QString& text,
                                                               QMessageBox::StandardButtons buttons)
{
    // Handed back as a plain QMessageBox; its text format is AutoText unless the caller sets one,
    // so execDialog makes it plain.
    return std::make_unique<CancellableBox>(title, text, buttons, parent);
}

std::unique_ptr<QMessageBox> ZtPrompt::makeBox(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    // Kinds without an icon of their own (the chooser and Dialog kinds) fall to Information.
    const QMessageBox::Icon icon = kind == Kind::Question  ? QMessageBox::Question
                                   : kind == Kind::Warning  ? QMessageBox::Warning
                                   : kind == Kind::Critical ? QMessageBox::Critical
                                                            : QMessageBox::Information;
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    // Texts carry device, scheme and file names: shown as they are, never
    // read as markup.
    box->setTextFormat(Qt::PlainText);
    // NoButton leaves the choice of default to QMessageBox.
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    return box;
}

void ZtPrompt::setAnswerer(Answerer answerer)
{
    ::answerer() = std::move(answerer);
}

bool ZtPrompt::hasAnswerer()
{
    return bool(answerer());
}

QMessageBox::StandardButton ZtPrompt::information(QWidget* parent, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return askBox(Kind::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ZtPrompt::question(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    return askBox(Kind::Question, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ZtPrompt::warning(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return askBox(Kind::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ZtPrompt::critical(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    return askBox(Kind::Critical, parent, title, text, buttons, defaultButton);
}

QString ZtPrompt::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (!answerer())
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    // value(0) gives an empty string when the answerer gave no paths, which reads as cancelled.
    return askChooser(Kind::OpenFile, parent, caption, dir, filter).value(0);
}

QStringList ZtPrompt::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter)
{
    if (!answerer())
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
    return askChooser(Kind::OpenFiles, parent, caption, dir, filter);
}

QString ZtPrompt::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (!answerer())
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    return askChooser(Kind::SaveFile, parent, caption, dir, filter).value(0);
}

QString ZtPrompt::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (!answerer())
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    // A folder request carries no filter.
    return askChooser(Kind::Directory, parent, caption, dir, QString()).value(0);
}

int ZtPrompt::execDialog(QDialog* dialog)
{
    // A null dialog is rejected without asking the answerer.
    if (!dialog)
        return QDialog::Rejected;
    // A box that did not choose rich text on purpose shows its text as it is.
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        if (box->textFormat() == Qt::AutoText)
            box->setTextFormat(Qt::PlainText);
    }
    if (!answerer()) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            fitTitle(box);
        return dialog->exec();
    }
    Request r = request(Kind::Dialog, dialog->parentWidget(), dialog->windowTitle(), QString());
    r.dialog = dialog;
    const int wanted = answerer()(r).dialogResult;
    // End the dialog as the user's button would: through accept() or
    // reject(), so that a dialog's own handling of them (storing its values,
    // refusing a bad input) runs as it does in the real loop.
    dialog->setResult(QDialog::Rejected);
    if (wanted == QDialog::Accepted)
        dialog->accept();
    else if (wanted == QDialog::Rejected)
        dialog->reject();
    else
        dialog->done(wanted);
    return dialog->result();
}

void ZtPrompt::fitTitle(QMessageBox* box)
{
    auto* grid = box ? qobject_cast<QGridLayout*>(box->layout()) : nullptr;
    // The property stamp makes a second call do nothing; a box whose layout is not a grid is left
    // as it is.
    if (!grid || box->property("kvTitleFitted").toBool())
        return;
    box->setProperty("kvTitleFitted", true);
    // A window manager puts an icon and its buttons beside the title and
    // draws it in a bolder face: a box no wider than a short text would
    // show the title as "...".
    QFont font = box->font();
    font.setBold(true);
    // The bold title's advance plus a quarter, plus room for the icon and buttons: a title 200
    // pixels wide gives 200*5/4+180 = 430. The spacer gets a new bottom row across all columns,
    // with no height, so the box cannot be narrower than that.
    const int width = QFontMetrics(font).horizontalAdvance(box->windowTitle()) * 5 / 4 + 180;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

bool ZtPrompt::confirm(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Lowercase labels through the translator, in place of the standard Yes and No.
    box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("ZtPrompt", "yes"));
    box.button(QMessageBox::No)->setText(QCoreApplication::translate("ZtPrompt", "no"));
    // Escape clicks No, so a real run that is escaped answers false.
    box.setEscapeButton(QMessageBox::No);
    const int answer = execDialog(&box);
    // A clicked button, by the user or by an answerer that clicked one, decides. Otherwise the
    // result is compared with Yes: an answerer giving QMessageBox::Yes goes through done(Yes), the
    // result reads Yes, and confirm returns true.
    return box.clickedButton() ? box.clickedButton() == box.button(QMessageBox::Yes) : answer == QMessageBox::Yes;
}
