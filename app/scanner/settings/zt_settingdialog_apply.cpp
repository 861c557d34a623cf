// The scanner settings dialog's change tracking: changed options, applying a
// scheme's values to the driver, cancelling, and finding a scheme's match.

#include "zt_settingdialog.h"
#include "zt_settingdialog_p.h"

#include "zt_optionvalue.h"
#include "zt_sanedriver.h"

#include <algorithm>

// ------------------------------------------------ changes and applying

void zt_settingdialog::record_changed_option(int opt, const QVariant& val)
{
    // Keeps at most one entry per option: a repeated option has its value replaced where it
    // stands, so the order of first changes is kept, and save_scheme builds a scheme's name in
    // that order.
    for (_changed_opt& c : changed_opts) {
        if (c.opt == opt) {
            c.val = val;
            return;
        }
    }
    changed_opts.append({opt, val});
}

// An option missing from default_opts yields an invalid QVariant; is_equal_default_value then
// answers false, so such an option counts as differing from its default.
QVariant zt_settingdialog::find_default_value(int opt) const
{
    for (const _changed_opt& c : default_opts) {
        if (c.opt == opt)
            return c.val;
    }
    return QVariant();
}

bool zt_settingdialog::is_equal_default_value(const _changed_opt& c, int type) const
{
    const QVariant def = find_default_value(c.opt);
    if (!def.isValid())
        return false;
    return zt_optionvalue::equal(static_cast<SANE_Value_Type>(type), c.val, def);
}

bool zt_settingdialog::set_opt_value_for_OPTVAL(QVariant val, int type, _opt_val* out)
{
    return zt_optionvalue::value_to_saved(static_cast<SANE_Value_Type>(type), val, out);
}

// Schemes store options by title, not by SANE name; the first entry whose name equals the title
// wins, and a null title or no match gives -1.
int zt_settingdialog::find_opt_setting(const char* title, const std::vector<_opt_val>& opts)
{
    if (!title)
        return -1;
    for (size_t k = 0; k < opts.size(); ++k) {
        if (opts[k].name == title)
            return static_cast<int>(k);
    }
    return -1;
}

const SANE_Option_Descriptor* zt_settingdialog::find_option_description(int opt) const
{
    for (const auto& entry : opt_descs) {
        if (entry.first == opt)
            return entry.second;
    }
    return nullptr;
}

const SANE_Option_Descriptor* zt_settingdialog::find_option_description(const std::string& title, int* opt) const
{
    for (const auto& entry : opt_descs) {
        if (entry.second->title && title == entry.second->title) {
            if (opt)
                *opt = entry.first;
            return entry.second;
        }
    }
    return nullptr;
}

// Options that hold no value, and a null saved value, report success without a call to the driver.
// When the driver flags the value as inexact, the saved text in *v is rewritten, so the scheme
// given to apply_settings changes in place.
SANE_Status zt_settingdialog::apply_setting(const SANE_Option_Descriptor* d, int opt, _opt_val* v)
{
    if (!zt_optionvalue::holds_value(d) || !v)
        return SANE_STATUS_GOOD;
    zt_optionvalue value(d);
    value.set_value(zt_optionvalue::saved_to_value(d->type, v->value));
    SANE_Int info = 0;
    const SANE_Status status = driver->set_value(opt, value.data(), &info);
    if (info & SANE_INFO_INEXACT) {
        // The scheme keeps what the device took.
        _opt_val taken;
        zt_optionvalue::value_to_saved(d->type, value.value(), &taken);
        v->value = taken.value;
    }
    return status;
}

SANE_Status zt_settingdialog::apply_settings(_opt_scheme* scheme)
{
    // Defaults come first, so every option the scheme does not name ends at its default; with a
    // null scheme that is all, and the status of that restore is returned.
    const SANE_Status restored = driver->restore_defaults();
    if (!scheme)
        return restored;
    const int n = driver->option_count();
    // Option 0 is skipped, as SANE keeps the option count there; buttons and group headers carry
    // no value to set.
    for (int i = 1; i < n; ++i) {
        const SANE_Option_Descriptor* d = driver->descriptor(i);
        if (!d || d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP)
            continue;
        const int k = find_opt_setting(d->title, scheme->opts);
        if (k < 0)
            continue;
        const SANE_Status status = apply_setting(d, i, &scheme->opts[static_cast<size_t>(k)]);
        // The first failure puts the device back to its defaults and stops, so no half-applied
        // scheme stays on the device; saved values already rewritten for inexact options stay
        // rewritten.
        if (status != SANE_STATUS_GOOD) {
            driver->restore_defaults();
            return status;
        }
    }
    return SANE_STATUS_GOOD;
}

// index is the scheme box's index, so the scheme is schemes[index + 1]. Without apply, only
// changed_opts and the tone-curve block are filled from the scheme; with apply, cur_sel is set,
// the driver gets the values and the controls are refreshed.
void zt_settingdialog::on_select_scheme(int index, bool apply)
{
    reset_gamma();
    changed_opts.clear();
    if (!has_scheme(index)) {
        if (apply) {
            if (dev_configs)
                dev_configs->cur_sel = -1;
            apply_settings(nullptr);
            updateUIStatus();
        }
        return;
    }
    _opt_scheme& scheme = dev_configs->schemes[static_cast<size_t>(index) + 1];
    for (const _opt_val& ov : scheme.opts) {
        int opt = -1;
        const SANE_Option_Descriptor* d = find_option_description(ov.name, &opt);
        if (!zt_optionvalue::holds_value(d))
            continue;
        const QVariant val = zt_optionvalue::saved_to_value(d->type, ov.value);
        record_changed_option(opt, val);
        if (title_is(d, tone_curve_option_title) && val.toBool()) {
            // A missing or damaged file leaves the reset block.
            config::load_custom_gamma(ov.extra.c_str(), &user_gamma);
        }
    }
    if (apply) {
        dev_configs->cur_sel = index;
        apply_settings(&scheme);
        updateUIStatus();
    }
}

void zt_settingdialog::cancel_setting()
{
    for (const _changed_opt& c : changed_opts) {
        const SANE_Option_Descriptor* d = find_option_description(c.opt);
        if (!d)
            continue;
        auto initial = std::find_if(initial_opts.cbegin(), initial_opts.cend(),
                                    [&](const _changed_opt& i) { return i.opt == c.opt; });
        if (initial == initial_opts.cend())
            continue;
        // Options already back at their opening value are not sent again; the driver's status and
        // info are not looked at here.
        if (zt_optionvalue::equal(d->type, c.val, initial->val))
            continue;
        zt_optionvalue v(d);
        v.set_value(initial->val);
        SANE_Int info = 0;
        driver->set_value(c.opt, v.data(), &info);
    }
}

// Only names count and values are ignored: a is covered when each of its option names is among
// b's. Example: a = {paper}, b = {paper, resolution} is covered; the reverse fails at the size
// test.
bool zt_settingdialog::is_covered(std::vector<_opt_val>& a, std::vector<_opt_val>& b)
{
    if (a.size() > b.size())
        return false;
    for (const _opt_val& v : a) {
        if (std::find(b.begin(), b.end(), v.name) == b.end())
            return false;
    }
    return true;
}

// Removes the first scheme from schemes[1] on whose names all appear in n and returns its box
// index, where save_scheme inserts n. With no match it returns size - 1, whose slot is the end.
// Example: with three schemes and a match at schemes[2], that scheme is erased, 1 is returned, and
// n goes in at schemes[2].
int zt_settingdialog::find_covered_scheme(_opt_scheme& n)
{
    auto& schemes = dev_configs->schemes;
    for (size_t i = 1; i < schemes.size(); ++i) {
        if (is_covered(schemes[i].opts, n.opts)) {
            schemes.erase(schemes.begin() + static_cast<std::ptrdiff_t>(i));
            return static_cast<int>(i) - 1;
        }
    }
    return static_cast<int>(schemes.size()) - 1;
}
