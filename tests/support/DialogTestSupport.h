#ifndef DIALOGTESTSUPPORT_H
#define DIALOGTESTSUPPORT_H

// Shared fixtures of the dialog tests: a sandboxed home with its own
// config.ini, and a prompt answerer that records every question.

#include "ZtPrompt.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVector>

#include <QtTest>

#include <memory>

namespace dtest {

class Sandbox
{
public:
    Sandbox()
    {
        const QString home = m_dir.path() + "/home";
        QDir().mkpath(home + "/.config");
        QDir().mkpath(home + "/Documents");
        QDir().mkpath(home + "/out");
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
        ZtPrompt::setAnswerer([this](const ZtPrompt::Request& r) {
            requests.append(r);
            ZtPrompt::Answer a;
            a.button = button;
            if (!paths.isEmpty())
                a.paths = paths;
            a.dialogResult = dialogResult;
            if (onDialog && r.dialog)
                onDialog(r.dialog);
            return a;
        });
    }
    ~Sandbox() { ZtPrompt::setAnswerer({}); }

    bool isValid() const { return m_dir.isValid(); }
    QString home() const { return m_dir.path() + "/home"; }
    // An empty folder for written files.
    QString out() const { return home() + "/out"; }
    QString configFile() const
    {
        return home() + "/.config/" + QCoreApplication::applicationName() + "/config.ini";
    }
    // Replaces config.ini by the given text.
    void writeConfig(const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(configFile()).path());
        QFile f(configFile());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }
    void touch(const QString& path) const
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
    }

    // What the prompts asked, and how they are answered.
    QVector<ZtPrompt::Request> requests;
    QMessageBox::StandardButton button = QMessageBox::No;
    QStringList paths;
    int dialogResult = QDialog::Rejected;
    std::function<void(QDialog*)> onDialog;

private:
    QTemporaryDir m_dir;
};

// Picks a file type in an embedded file dialog as the user does: arrow keys
// in its type box activate the neighbouring entry.
inline bool chooseType(QFileDialog* fd, int index)
{
    QComboBox* types = fd->findChild<QComboBox*>("fileTypeCombo");
    if (!types || index < 0 || index >= types->count())
        return false;
    const bool fromAbove = index > 0;
    types->setCurrentIndex(fromAbove ? index - 1 : index + 1);
    QTest::keyClick(types, fromAbove ? Qt::Key_Down : Qt::Key_Up);
    return types->currentIndex() == index;
}

} // namespace dtest

#endif // DIALOGTESTSUPPORT_H
