// The scanner settings dialog's schemes: saving a scheme and its tone-curve
// file, and the scheme box (choosing, renaming, deleting).

#include "zt_settingdialog.h"
#include "zt_settingdialog_p.h"

#include "Dialog_Input.h"
#include "ZtPrompt.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>

#include <algorithm>

// ------------------------------------------------ saving schemes

QString zt_settingdialog::gen_gamma_file_path() const
{
    // The folder is the scheme file's folder, cut at its last '/' or else its last '\\':
    // "/a/b/s.cfg" gives "/a/b", and a name with neither separator is used whole. Without a file
    // the program's own path is used.
    QString folder;
    const QString file = config_file ? config_file->get_file() : QString();
    if (!file.isEmpty()) {
        int cut = file.lastIndexOf(QLatin1Char('/'));
        if (cut < 0)
            cut = file.lastIndexOf(QLatin1Char('\\'));
        folder = cut >= 0 ? file.left(cut) : file;
    } else {
        folder = config::self_path();
    }
    const QString stamp = folder + QLatin1Char('/') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));

    // Two curves saved within one second must not share a file: the second
    // would replace the first scheme's curve.
    auto taken = [this](const QString& path) {
        if (QFile::exists(path))
            return true;
        if (!dev_configs)
            return false;
        const std::string p = path.toStdString();
        for (const _opt_scheme& s : dev_configs->schemes) {
            for (const _opt_val& v : s.opts) {
                if (v.extra == p)
                    return true;
            }
        }
        return false;
    };
    // The first free one of stamp.gma, stamp-1.gma, stamp-2.gma and so on, where taken means the
    // file exists or some scheme's option names it as its extra path.
    QString path = stamp + QStringLiteral(".gma");
    for (int k = 1; taken(path); ++k)
        path = stamp + QStringLiteral("-%1.gma").arg(k);
    return path;
}

// Runs at close after OK. It turns changed_opts into a scheme n and compares it with the current
// scheme o. It then keeps the current scheme, clears it, or stores n in the list and makes it
// current; changed_items counts what must be stored.
void zt_settingdialog::save_scheme()
{
    if (!dev_configs)
        return;
    auto& schemes = dev_configs->schemes;

    // 1. The scheme made of the changed values that differ from the defaults.
    _opt_scheme n;
    int strings_in_name = 0;
    for (const _changed_opt& c : changed_opts) {
        const SANE_Option_Descriptor* d = find_option_description(c.opt);
        // Unknown and inactive options, values equal to the driver's default, and values that will
        // not convert are left out of the scheme.
        if (!d || (d->cap & SANE_CAP_INACTIVE) || is_equal_default_value(c, d->type))
            continue;
        _opt_val ov;
        if (!set_opt_value_for_OPTVAL(c.val, d->type, &ov))
            continue;
        ov.name = d->title ? d->title : "";
        ov.extra.clear();
        n.opts.push_back(ov);
        // The name joins the values of the first three string options with " + ": colour mode
        // "Grey" and then paper "A4" give "Grey + A4".
        if (strings_in_name < 3 && d->type == SANE_TYPE_STRING) {
            if (!n.name.empty())
                n.name += " + ";
            n.name += ov.value;
            ++strings_in_name;
        }
    }
    _opt_scheme o;
    // o stays empty when no scheme is current, so step 2 then matches only an empty n.
    if (has_scheme(cur_scheme))
        o = schemes[static_cast<size_t>(cur_scheme) + 1];
    QString curve_path;

    // 2. The current scheme unchanged.
    if (same_options(n.opts, o.opts)) {
        // A count already made by renames or deletes is kept; otherwise only a switch of the
        // current scheme counts.
        if (changed_items == 0)
            changed_items = dev_configs->cur_sel != cur_scheme ? 1 : 0;
        dev_configs->cur_sel = cur_scheme;
        if (has_scheme(cur_scheme)) {
            _opt_scheme& s = schemes[static_cast<size_t>(cur_scheme) + 1];
            const int k = find_opt_setting(tone_curve_option_title, s.opts);
            if (k >= 0) {
                _opt_val& tone = s.opts[static_cast<size_t>(k)];
                // The curve file is rewritten with the block the dialog holds; a tone-curve entry
                // without a file first gets a fresh path, which changes the scheme.
                if (tone.extra.empty()) {
                    ++changed_items;
                    curve_path = gen_gamma_file_path();
                    tone.extra = curve_path.toStdString();
                } else {
                    curve_path = QString::fromStdString(tone.extra);
                }
                config::save_2_file(curve_path, &user_gamma, sizeof user_gamma);
            }
        }
        return;
    }

    // 3. Nothing differs from the defaults: no scheme is current.
    if (n.opts.empty()) {
        if (changed_items == 0)
            changed_items = dev_configs->cur_sel != -1 ? 1 : 0;
        dev_configs->cur_sel = -1;
        return;
    }

    // 4. A name no scheme has yet.
    if (n.name.empty())
        n.name = n.opts[0].name + "(" + n.opts[0].value + ")";
    auto name_taken = [&](const std::string& name) {
        return std::find(schemes.begin(), schemes.end(), name) != schemes.end();
    };
    if (name_taken(n.name)) {
        const std::string base = n.name;
        // A taken name gets -1, -2, ... until no scheme in the list has it: "A4" becomes "A4-1" if
        // that name is free.
        for (int k = 1; name_taken(n.name); ++k)
            n.name = base + "-" + std::to_string(k);
    }

    // 5. Where it goes.
    if (!has_scheme(cur_scheme)) {
        // With no current scheme, n replaces the first scheme it covers, or else goes at the end.
        cur_scheme = find_covered_scheme(n);
    } else {
        const int n_tone = find_opt_setting(tone_curve_option_title, n.opts);
        const int o_tone = find_opt_setting(tone_curve_option_title, o.opts);
        bool overwrite = false;
        // Both schemes have the tone curve, and every other option matches in name and value: n
        // takes the old tone entry, and that entry's file is overwritten without a question.
        if (n_tone >= 0 && o_tone >= 0 && same_options(n.opts, o.opts, tone_curve_option_title)) {
            // Only the tone curve changed: the scheme keeps its file.
            n.opts.erase(n.opts.begin() + n_tone);
            n.opts.push_back(o.opts[static_cast<size_t>(o_tone)]);
            curve_path = QString::fromStdString(o.opts[static_cast<size_t>(o_tone)].extra);
            overwrite = true;
        } else {
            const QString current = QString::fromStdString(o.name);
            const QString text =
                tr("The Settings you just set are in the original configuration \"") + current
                + tr("\" changed on the basis,Please select overwrite this configuration or add a new one?\nYes: cover \"")
                + current + tr("\"\nNo: add new configuration") + QString::fromStdString(n.name);
            // Otherwise the user chooses. No appends: cur_scheme becomes size - 1, so n is
            // inserted at size, and a new curve file is made.
            overwrite = ZtPrompt::question(this, tr("save the configuration"), text,
                                           QMessageBox::Yes | QMessageBox::No)
                        == QMessageBox::Yes;
            if (!overwrite) {
                curve_path.clear();
                cur_scheme = static_cast<int>(schemes.size()) - 1;
            }
        }
        if (overwrite) {
            // Overwriting keeps the old name and slot: the old scheme is erased here, and n goes
            // back into schemes[cur_scheme + 1] in step 7.
            n.name = o.name;
            schemes.erase(schemes.begin() + cur_scheme + 1);
        }
    }

    // 6. The tone curve goes into its file.
    const int tone = find_opt_setting(tone_curve_option_title, n.opts);
    if (tone >= 0) {
        if (curve_path.isEmpty())
            curve_path = gen_gamma_file_path();
        config::save_2_file(curve_path, &user_gamma, sizeof user_gamma);
        n.opts[static_cast<size_t>(tone)].extra = curve_path.toStdString();
    }

    // 7. In its place, current.
    const size_t at = std::min(static_cast<size_t>(cur_scheme + 1), schemes.size());
    schemes.insert(schemes.begin() + static_cast<std::ptrdiff_t>(at), n);
    dev_configs->cur_sel = cur_scheme;
    ++changed_items;
}

// ------------------------------------------------------------ scheme box

QString zt_settingdialog::find_current_scheme_menu(int* index) const
{
    // An empty box gives index -1, and the returned text is then empty.
    const int current = scheme_combo->currentIndex();
    if (index)
        *index = current >= 0 && current < scheme_combo->count() ? current : -1;
    return scheme_combo->currentText();
}

void zt_settingdialog::on_current_scheme_changed()
{
    int index = -1;
    const QString name = find_current_scheme_menu(&index);
    const std::string utf8_name = name.toStdString();
    const bool exists = !name.isEmpty() && dev_configs
                        && std::find(dev_configs->schemes.begin(), dev_configs->schemes.end(), utf8_name)
                               != dev_configs->schemes.end();
    // The buttons are enabled only while the box's text names a scheme in the list.
    for (QPushButton* b : {btn_rename, btn_delete, btn_apply, btn_delete_all})
        b->setEnabled(exists);

    // The item's own scheme; by name only if the item and the list disagree.
    const _opt_scheme* scheme = nullptr;
    // Fallback search by name starts at schemes[1], the first slot the box can show.
    if (exists && has_scheme(index) && dev_configs->schemes[static_cast<size_t>(index) + 1].name == utf8_name) {
        scheme = &dev_configs->schemes[static_cast<size_t>(index) + 1];
    } else if (exists) {
        auto it = std::find(dev_configs->schemes.begin() + 1, dev_configs->schemes.end(), utf8_name);
        if (it != dev_configs->schemes.end())
            scheme = &*it;
    }
    QString html;
    if (scheme) {
        // Names and values come from the scheme file: shown as text.
        for (const _opt_val& ov : scheme->opts) {
            html += tr("<h6><b>") + QString::fromStdString(ov.name).toHtmlEscaped() + tr(":</b></h6>") + tr("<p>    ")
                    + QString::fromStdString(ov.value).toHtmlEscaped() + tr("</p>");
        }
    }
    info_edit->setHtml(html);
}

void zt_settingdialog::slot_pushButton_scheme_management()
{
    QObject* button = sender();
    if (button == btn_rename) {
        rename_scheme();
    } else if (button == btn_apply) {
        // Applying makes the box's scheme current, and it counts as a change even when that scheme
        // already was current.
        cur_scheme = scheme_combo->currentIndex();
        on_select_scheme(cur_scheme, true);
        ++changed_items;
    } else if (button == btn_delete) {
        delete_scheme();
    } else if (button == btn_delete_all) {
        delete_all_schemes();
    }
}

void zt_settingdialog::rename_scheme()
{
    int i = -1;
    const QString name = find_current_scheme_menu(&i);
    if (name.isEmpty() || !has_scheme(i))
        return;
    Dialog_Input input;
    input.init_value(name);
    input.setWindowTitle(tr("configuration scheme name change"));
    // A refused dialog, or an unchanged name below, leaves everything as it was.
    if (ZtPrompt::execDialog(&input) != QDialog::Accepted)
        return;
    const QString new_name = input.get_inputting_value();
    const std::string utf8_name = new_name.toStdString();
    auto& schemes = dev_configs->schemes;
    if (utf8_name == schemes[static_cast<size_t>(i) + 1].name)
        return;

    // Schemes are found by name (Device menu, saving): a name must stay
    // unique, and the built-in scheme's name is not for a user scheme.
    bool taken = utf8_name == default_scheme_name;
    // The test skips only the renamed scheme itself, so the new name is compared with every other
    // scheme, schemes[0] included.
    for (size_t s = 0; s < schemes.size(); ++s)
        taken = taken || (s != static_cast<size_t>(i) + 1 && schemes[s].name == utf8_name);
    if (taken) {
        ZtPrompt::warning(this, tr("configuration scheme name change"),
                          tr("A configuration named \"%1\" already exists; please choose another name.").arg(new_name));
        return;
    }
    {
        // Replacing the item with the box's signals blocked keeps the index and does not trigger
        // on_current_scheme_changed.
        const QSignalBlocker blocker(scheme_combo);
        scheme_combo->removeItem(i);
        scheme_combo->insertItem(i, new_name);
        scheme_combo->setCurrentIndex(i);
    }
    schemes[static_cast<size_t>(i) + 1].name = utf8_name;
    ++changed_items;
}

void zt_settingdialog::delete_tone_curve_files(const _opt_scheme& scheme)
{
    for (const _opt_val& ov : scheme.opts) {
        if (ov.name != tone_curve_option_title || ov.extra.empty())
            continue;
        // Only a real tone-curve file is removed, and only when no other
        // scheme still names it.
        bool shared = false;
        // Schemes are compared by address, so the scheme passed in must still be in the list.
        for (const _opt_scheme& other : dev_configs->schemes) {
            if (&other == &scheme)
                continue;
            for (const _opt_val& v : other.opts)
                shared = shared || (v.name == tone_curve_option_title && v.extra == ov.extra);
        }
        // A file counts as a tone-curve file when load_custom_gamma reads it; the scratch block
        // serves only that test.
        _user_gamma scratch;
        if (!shared && config::load_custom_gamma(ov.extra.c_str(), &scratch))
            QFile::remove(QString::fromStdString(ov.extra));
    }
}

void zt_settingdialog::delete_scheme()
{
    int i = -1;
    const QString name = find_current_scheme_menu(&i);
    // Without a scheme under the box, only the buttons and the information panel are refreshed.
    if (!has_scheme(i)) {
        on_current_scheme_changed();
        return;
    }
    if (name.isEmpty())
        return;
    const QString text =
        tr("Are you sure you want to delete the configuration \"") + name + tr("\" ?");
    if (ZtPrompt::question(this, tr("be sure to delete the configuration"), text, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    auto& schemes = dev_configs->schemes;
    // Curve files go first, while the scheme is still in the list for the shared test.
    delete_tone_curve_files(schemes[static_cast<size_t>(i) + 1]);
    {
        // The item is removed silently; on_current_scheme_changed runs once at the end, after the
        // indexes are corrected.
        const QSignalBlocker blocker(scheme_combo);
        scheme_combo->removeItem(i);
    }
    schemes.erase(schemes.begin() + i + 1);
    // A scheme after the deleted one moves up: the current one stays current.
    if (dev_configs->cur_sel > i)
        --dev_configs->cur_sel;
    // Example: deleting index 1 while cur_scheme is 3 makes it 2; deleting the current scheme
    // itself sends the device back to its defaults.
    if (cur_scheme > i) {
        --cur_scheme;
    } else if (cur_scheme == i) {
        cur_scheme = -1;
        on_select_scheme(-1, true);
    }
    on_current_scheme_changed();
    ++changed_items;
}

void zt_settingdialog::delete_all_schemes()
{
    if (!dev_configs)
        return;
    if (ZtPrompt::question(this, tr("be sure to delete the configuration"),
                           tr("Are you sure you want to delete the configuration?"),
                           QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    auto& schemes = dev_configs->schemes;
    // schemes[0] stays. Popping from the back lets a curve file shared by several schemes survive
    // until the last of them goes.
    while (schemes.size() > 1) {
        delete_tone_curve_files(schemes.back());
        schemes.pop_back();
    }
    {
        const QSignalBlocker blocker(scheme_combo);
        // The box holds only schemes[1] on, so clearing it matches the list; applying no scheme
        // then sets cur_sel to -1 and restores the defaults.
        scheme_combo->clear();
    }
    cur_scheme = -1;
    on_select_scheme(-1, true);
    on_current_scheme_changed();
    ++changed_items;
}
