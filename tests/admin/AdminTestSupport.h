#ifndef ADMINTESTSUPPORT_H
#define ADMINTESTSUPPORT_H

// Fixtures of the administrator tests: the installation settings file, the
// legacy password form as the old writer made it, and files made on the spot.

#include "ZtPrompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace atest {

// The installation settings file the program reads, pointed into the sandbox.
inline void writeInstallIni(const QString& path, const QByteArray& text)
{
    qputenv("KIVORA_INSTALL_INI", path.toUtf8());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

// The old writer: pad with 1 to 4 "+" to the next multiple of four above the
// length, then four blocks, block k holding the characters whose position
// leaves the remainder k when divided by four.
inline QString oldForm(const QString& password)
{
    QString padded = password;
    do
        padded.append(QLatin1Char('+'));
    while (padded.size() % 4 != 0);
    QString stored;
    for (int k = 0; k < 4; ++k)
        for (int i = k; i < padded.size(); i += 4)
            stored.append(padded.at(i));
    return stored;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers every prompt and keeps what was asked, as "title|text" for
// messages (a message box's own text included) and choosers, and the class
// name for other dialogs. Installed for its lifetime.
class Recorder
{
public:
    Recorder()
    {
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            if (auto* box = qobject_cast<QMessageBox*>(r.dialog))
                asked << r.title + "|" + box->text();
            else if (r.dialog)
                asked << QString::fromLatin1(r.dialog->metaObject()->className());
            else
                asked << r.title + "|" + r.text;
            kinds << r.kind;
            ZtPrompt::Answer a;
            a.button = button;
            a.paths = paths;
            a.dialogResult = qobject_cast<QMessageBox*>(r.dialog) ? int(button) : dialogResult;
            if (drive && r.dialog)
                drive(r.dialog, a);
            return a;
        });
    }
    ~Recorder() { ZtPrompt::setAnswerer({}); }

    QStringList asked;
    QList<ZtPrompt::Kind> kinds;
    QMessageBox::StandardButton button = QMessageBox::No;
    QStringList paths;
    int dialogResult = QDialog::Rejected;
    // Works a dialog (fills it, clicks in it) and may change the answer.
    std::function<void(QDialog*, ZtPrompt::Answer&)> drive;
};

} // namespace atest

#endif // ADMINTESTSUPPORT_H
