// The scanner settings dialog's control handlers: what the user did with a
// control goes to the driver; OK, Cancel, closing and keys.

#include "zt_settingdialog.h"
#include "zt_settingdialog_p.h"

#include "zt_optionvalue.h"
#include "zt_sanedriver.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

// ------------------------------------------------------------- handlers

QVariant zt_settingdialog::set_option(int opt, const QVariant& requested)
{
    // An option with no descriptor returns an invalid QVariant without reaching the driver.
    const SANE_Option_Descriptor* d = find_option_description(opt);
    if (!d)
        return QVariant();
    zt_optionvalue v(d);
    v.set_value(requested);
    SANE_Int info = 0;
    driver->set_value(opt, v.data(), &info);
    // opt_table keeps option 1 at index 0; the raw value must be stored before
    // follow_known_options, which reads the tools' copies from this table.
    if (opt <= opt_table.size())
        opt_table[opt - 1].second = v.raw();
    follow_known_options();

    // One way back for what the driver says: a reload refreshes every
    // control, an adjusted value snaps this option's controls to it.
    if (info & SANE_INFO_RELOAD_OPTIONS)
        updateUIStatus();
    else if ((info & SANE_INFO_INEXACT) || v.differs_from_request())
        refresh_control_value(opt);

    // What is recorded and returned is the value the driver left, not the value requested.
    const QVariant kept = v.kept_value();
    record_changed_option(opt, kept);
    return kept;
}

void zt_settingdialog::slot_checkedClicked()
{
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box)
        return;
    set_option(option_of(box), box->isChecked() ? 1 : 0);
    // The tool buttons follow their check boxes, so they are updated after the driver has the
    // value.
    update_tool_buttons();
}

void zt_settingdialog::slot_sliderClicked(int value)
{
    auto* slider = qobject_cast<QSlider*>(sender());
    QWidget* partner = partner_of(slider);
    if (!partner)
        return;
    // The blocker stops the partner's valueChanged from sending the option a second time. A double
    // option's slider counts steps: with a step of 0.5, position 7 is 3.5.
    const QSignalBlocker blocker(partner);
    if (auto* dspin = qobject_cast<QDoubleSpinBox*>(partner)) {
        const double d = value * dspin->singleStep();
        if (d != dspin->value())
            dspin->setValue(d);
        set_option(option_of(slider), d);
    } else if (auto* spin = qobject_cast<QSpinBox*>(partner)) {
        spin->setValue(value);
        set_option(option_of(slider), value);
    }
}

void zt_settingdialog::slot_spinBoxClicked(int value)
{
    auto* spin = qobject_cast<QSpinBox*>(sender());
    if (!spin)
        return;
    if (QWidget* slider = partner_of(spin)) {
        // The slider moves silently; the option is sent once, from here.
        const QSignalBlocker blocker(slider);
        static_cast<QSlider*>(slider)->setValue(value);
    }
    set_option(option_of(spin), value);
}

void zt_settingdialog::slot_doubleSpinboxClicked(double value)
{
    auto* dspin = qobject_cast<QDoubleSpinBox*>(sender());
    if (!dspin)
        return;
    if (QWidget* slider = partner_of(dspin)) {
        const QSignalBlocker blocker(slider);
        // Back to steps: 3.5 with a step of 0.5 puts the slider at 7, and qRound absorbs rounding
        // error in the division.
        static_cast<QSlider*>(slider)->setValue(qRound(value / dspin->singleStep()));
    }
    set_option(option_of(dspin), value);
}

void zt_settingdialog::slot_string_list_comboBoxClicked()
{
    auto* combo = qobject_cast<QComboBox*>(sender());
    if (!combo)
        return;
    // Storing the value refreshes the copies of the well-known options.
    set_option(option_of(combo), combo->currentText());
}

void zt_settingdialog::slot_lineEditInput()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    set_option(option_of(edit), edit->text());
}

void zt_settingdialog::slot_pushButtonClicked()
{
    const int opt = option_of(sender());
    // An option number below 1 means the sender is not an option control.
    if (opt < 1)
        return;
    SANE_Int info = 0;
    // A button option takes no value; nothing is recorded for it, and only a reload refreshes the
    // controls.
    driver->set_value(opt, nullptr, &info);
    if (info & SANE_INFO_RELOAD_OPTIONS)
        updateUIStatus();
}

void zt_settingdialog::slot_buttonOkClicked()
{
    // OK only marks the choice; closeEvent does the saving, so closing by the title bar acts as
    // Cancel.
    ok_clicked = true;
    close();
}

void zt_settingdialog::slot_buttonCancelClicked()
{
    close();
}

void zt_settingdialog::closeEvent(QCloseEvent* event)
{
    // closed makes saving or cancelling happen once, even if a close event arrives again.
    if (!closed) {
        closed = true;
        if (ok_clicked)
            save_scheme();
        else
            cancel_setting();
    }
    QDialog::closeEvent(event);
    event->accept();
}

void zt_settingdialog::keyPressEvent(QKeyEvent* event)
{
    // The dialog ends through OK, Cancel or the title bar only.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
