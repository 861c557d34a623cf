#ifndef SETTINGSTESTSUPPORT_H
#define SETTINGSTESTSUPPORT_H

// Fixtures of the settings-dialog tests: a sandboxed home, the virtual
// scanner opened the way the application opens it, a driver layer that
// counts the sets it passes on, a driver of a written option table, and
// helpers that find and work the generated controls by option title.

#include "DriverOptions.h"
#include "ZtPrompt.h"
#include "ZtSane.h"
#include "zt_sanedriver.h"
#include "zt_settingdialog.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace stest {

// Points HOME and the XDG folders into `dir` and names the scanner script.
inline void sandboxHome(const QTemporaryDir& dir, const QByteArray& script)
{
    const QString home = dir.path() + "/home";
    QDir().mkpath(home + "/.config");
    QDir().mkpath(home + "/.local/state");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    const QString scriptPath = dir.path() + "/scanner.script";
    QFile f(scriptPath);
    if (f.open(QIODevice::WriteOnly))
        f.write(script);
    qputenv("KVSANE_SCRIPT", scriptPath.toUtf8());
}

// The virtual scanner, started and its devices opened as the application
// does: init with a callback, wait for the arrivals, open by name.
class VirtualScanner
{
public:
    bool start(int devices)
    {
        SANE_Int version = 0;
        if (sane_kvsane_init_ex(&version, &VirtualScanner::callback, this) != SANE_STATUS_GOOD)
            return false;
        return arrived.tryAcquire(devices, 30000);
    }
    SANE_Handle open(const char* name)
    {
        SANE_Handle h = nullptr;
        return sane_kvsane_open(name, &h) == SANE_STATUS_GOOD ? h : nullptr;
    }
    static void stop() { sane_kvsane_exit(); }

private:
    static int callback(SANE_Handle, int event, void*, unsigned int*, void* param)
    {
        if (event == SCAN_EVENT_DEVICE_ARRIVED)
            static_cast<VirtualScanner*>(param)->arrived.release();
        return 0;
    }
    QSemaphore arrived;
};

// The real driver layer that also notes every set it passes on.
class CountingDriver : public zt_sanedriver
{
public:
    struct Set {
        int opt;
        QByteArray value; // the word's 4 bytes or the text; empty for a button
    };
    CountingDriver(void* handle, std::vector<Set>* log) : zt_sanedriver(handle), log_(log) {}
    SANE_Status set_value(int opt, void* value, SANE_Int* info) override
    {
        const SANE_Option_Descriptor* d = descriptor(opt);
        Set s{opt, QByteArray()};
        if (value && d)
            s.value = d->type == SANE_TYPE_STRING ? QByteArray(static_cast<const char*>(value))
                                                  : QByteArray(static_cast<const char*>(value), 4);
        log_->push_back(s);
        return zt_sanedriver::set_value(opt, value, info);
    }

private:
    std::vector<Set>* log_;
};

// A driver of a written option table. Each row is one option; values are
// held per option; `on_set` may change what a set does.
class TableDriver : public zt_sanedriver
{
public:
    struct Row {
        SANE_Option_Descriptor desc;
        SANE_Word word;
        std::string text;
    };
    std::vector<Row> rows; // rows[0] is option 0 (the count)
    std::vector<int> sets; // option of every set
    // (option, value buffer, info) -> status; runs instead of the plain store.
    std::function<SANE_Status(int, void*, SANE_Int*)> on_set;

    TableDriver() { add("", "", SANE_TYPE_INT, 0, SANE_CONSTRAINT_NONE); }

    int add(const char* name, const char* title, SANE_Value_Type type, SANE_Word word,
            SANE_Constraint_Type ctype = SANE_CONSTRAINT_NONE, const void* constraint = nullptr, SANE_Int size = 4,
            SANE_Int cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT)
    {
        Row r{};
        r.desc.name = name;
        r.desc.title = title;
        r.desc.desc = title;
        r.desc.type = type;
        r.desc.size = size;
        r.desc.cap = cap;
        r.desc.constraint_type = ctype;
        r.desc.constraint.range = static_cast<const SANE_Range*>(constraint);
        r.word = word;
        rows.push_back(r);
        return int(rows.size()) - 1;
    }

    int option_count() override { return int(rows.size()); }
    const SANE_Option_Descriptor* descriptor(int opt) override
    {
        return opt >= 0 && opt < int(rows.size()) ? &rows[size_t(opt)].desc : nullptr;
    }
    SANE_Status get_value(int opt, void* value) override
    {
        if (opt == 0) {
            SANE_Word n = SANE_Word(rows.size());
            std::memcpy(value, &n, 4);
            return SANE_STATUS_GOOD;
        }
        const Row& r = rows[size_t(opt)];
        if (r.desc.type == SANE_TYPE_STRING)
            std::strcpy(static_cast<char*>(value), r.text.c_str());
        else
            std::memcpy(value, &r.word, 4);
        return SANE_STATUS_GOOD;
    }
    SANE_Status set_value(int opt, void* value, SANE_Int* info) override
    {
        sets.push_back(opt);
        if (info)
            *info = 0;
        if (on_set)
            return on_set(opt, value, info);
        store(opt, value);
        return SANE_STATUS_GOOD;
    }
    void store(int opt, const void* value)
    {
        Row& r = rows[size_t(opt)];
        if (!value)
            return;
        if (r.desc.type == SANE_TYPE_STRING)
            r.text = static_cast<const char*>(value);
        else
            std::memcpy(&r.word, value, 4);
    }
    SANE_Status get_default(int, void*) override { return SANE_STATUS_UNSUPPORTED; }
    SANE_Status restore_defaults() override { return SANE_STATUS_GOOD; }
};

// The option index of a title on the virtual scanner, or -1.
inline int optionOf(SANE_Handle h, const char* title)
{
    return kvtest::driverOption(h, title);
}

inline SANE_Word driverWord(SANE_Handle h, const char* title)
{
    SANE_Word w = 0;
    SANE_Int info = 0;
    sane_kvsane_control_option(h, optionOf(h, title), SANE_ACTION_GET_VALUE, &w, &info);
    return w;
}

inline QString driverText(SANE_Handle h, const char* title)
{
    char buf[1024] = {0};
    SANE_Int info = 0;
    sane_kvsane_control_option(h, optionOf(h, title), SANE_ACTION_GET_VALUE, buf, &info);
    return QString::fromUtf8(buf);
}

inline void restoreDefaults(SANE_Handle h)
{
    sane_kvsane_io_control(h, SCAN_IO_RESTORE_DEFAULTS, nullptr, nullptr);
}

template <class W>
W* controlOf(const zt_settingdialog& dlg, int opt)
{
    for (QWidget* w : dlg.find_control(opt)) {
        if (auto* c = qobject_cast<W*>(w))
            return c;
    }
    return nullptr;
}

// Works the control of an option as a user would leave it: a list entry
// chosen, a number typed into the spin box, a box ticked, a text typed.
inline void userSets(zt_settingdialog& dlg, int opt, const QVariant& value)
{
    if (auto* combo = controlOf<QComboBox>(dlg, opt))
        combo->setCurrentText(value.toString());
    else if (auto* dspin = controlOf<QDoubleSpinBox>(dlg, opt))
        dspin->setValue(value.toDouble());
    else if (auto* spin = controlOf<QSpinBox>(dlg, opt))
        spin->setValue(value.toInt());
    else if (auto* box = controlOf<QCheckBox>(dlg, opt))
        box->setChecked(value.toBool());
    else if (auto* edit = controlOf<QLineEdit>(dlg, opt))
        edit->setText(value.toString());
}

// What an option's control shows, as text.
inline QString shown(const zt_settingdialog& dlg, int opt)
{
    if (auto* combo = controlOf<QComboBox>(dlg, opt))
        return combo->currentText();
    if (auto* dspin = controlOf<QDoubleSpinBox>(dlg, opt))
        return QString::number(dspin->value(), 'f', 2);
    if (auto* spin = controlOf<QSpinBox>(dlg, opt))
        return QString::number(spin->value());
    if (auto* box = controlOf<QCheckBox>(dlg, opt))
        return box->isChecked() ? "true" : "false";
    if (auto* edit = controlOf<QLineEdit>(dlg, opt))
        return edit->text();
    return QString();
}

inline QPushButton* button(const zt_settingdialog& dlg, const char* name)
{
    return dlg.findChild<QPushButton*>(name);
}

// Answers every prompt with `answer` and notes what was asked.
struct PromptLog {
    QList<ZtPrompt::Request> requests;
    void answerWith(QMessageBox::StandardButton answer, std::function<int(QDialog*)> dialog = {})
    {
        ZtPrompt::setAnswerer([this, answer, dialog](const ZtPrompt::Request& r) {
            requests << r;
            ZtPrompt::Answer a;
            a.button = answer;
            a.dialogResult = dialog && r.dialog ? dialog(r.dialog) : QDialog::Rejected;
            return a;
        });
    }
};

inline _opt_val optVal(const std::string& name, const std::string& value, const std::string& extra = {})
{
    return _opt_val{name, std::string(), value, extra};
}

} // namespace stest

#endif // SETTINGSTESTSUPPORT_H
