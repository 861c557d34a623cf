// The scanner settings dialog: construction, the controls generated from the
// driver's option table, and their values, visibility and state.

#include "zt_settingdialog.h"
#include "zt_settingdialog_p.h"

#include "zt_optionvalue.h"
#include "zt_sanedriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

// Wraps the raw handle in an owned zt_sanedriver. The other constructor accepts any driver, so a
// test driver goes through the same setup.
zt_settingdialog::zt_settingdialog(void* handle, QWidget* parent, _dev_configs* configs)
    : zt_settingdialog(std::make_unique<zt_sanedriver>(handle), parent, configs)
{
}

zt_settingdialog::zt_settingdialog(std::unique_ptr<zt_sanedriver> drv, QWidget* parent, _dev_configs* configs)
    : QDialog(parent), driver(std::move(drv)), dev_configs(configs), cur_scheme(configs ? configs->cur_sel : -1)
{
    // The tone curve is reset to config's default first. initUi then reads the driver's options
    // and builds every page, and only after that does on_select_scheme run with cur_scheme, which
    // is -1 without configs.
    reset_gamma();
    initUi();
    on_select_scheme(cur_scheme, false);
}

zt_settingdialog::~zt_settingdialog() = default;

void zt_settingdialog::set_config_file(config* c)
{
    config_file = c;
}

int zt_settingdialog::get_changed_items() const
{
    return changed_items;
}

void zt_settingdialog::set_tone_curve(const _user_gamma& block)
{
    user_gamma = block;
}

void zt_settingdialog::reset_gamma()
{
    user_gamma = config::reset_tone_curve();
}

// schemes[0] is not offered as a scheme: index s of the combo and of cur_sel maps to schemes[s +
// 1]. Example: with three entries in schemes, indexes 0 and 1 are schemes and 2 is not.
bool zt_settingdialog::has_scheme(int index) const
{
    return dev_configs && index >= 0 && static_cast<size_t>(index) + 1 < dev_configs->schemes.size();
}

// ---------------------------------------------------------------- building

void zt_settingdialog::initUi()
{
    // createUI reads opt_table, so the table must be filled first.
    updateOpt();
    createUI();
    setWindowTitle(dev_configs ? QString::fromStdString(dev_configs->name) : tr("set"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Only the width is set to 690; the height stays what the layout gave.
    resize(690, height());
}

void zt_settingdialog::updateOpt()
{
    // Defaults are read only while default_opts is empty, which is on the first call; later
    // rereads from updateUIStatus keep them.
    const bool read_defaults = default_opts.isEmpty();
    opt_table.clear();
    const int n = driver->option_count();
    // Option 0 is the count, so the loop starts at 1 and opt_table[k] holds option k + 1. Every
    // option gets an entry, with int 0 for a missing descriptor or a type without a value, so
    // positions stay aligned with option numbers.
    for (int i = 1; i < n; ++i) {
        const SANE_Option_Descriptor* d = driver->descriptor(i);
        if (!d) {
            opt_table.append(qMakePair(d, QVariant(0)));
            continue;
        }
        if (!zt_optionvalue::holds_value(d)) {
            opt_table.append(qMakePair(d, QVariant(0)));
            continue;
        }
        zt_optionvalue v(d);
        driver->get_value(i, v.data());
        opt_table.append(qMakePair(d, v.raw()));
        // A pending change to this option is refreshed to the value the driver now reports.
        for (_changed_opt& c : changed_opts) {
            if (c.opt == i)
                c.val = v.value();
        }
        if (read_defaults) {
            // A refused request leaves the current value as the default.
            driver->get_default(i, v.data());
            default_opts.append({i, v.value()});
        }
    }
}

void zt_settingdialog::createUI()
{
    // Layout: a row holding the scheme box and the option tabs, then a bottom row of buttons into
    // which driver buttons are inserted later.
    auto* outer = new QVBoxLayout(this);
    auto* upper = new QHBoxLayout;
    outer->addLayout(upper);

    auto* scheme_box = new QGroupBox(tr("configuration scheme management"), this);
    scheme_box->setFixedSize(195, 500);
    auto* scheme_layout = new QVBoxLayout(scheme_box);
    create_scheme_management_ui(scheme_layout);
    upper->addWidget(scheme_box);

    auto* right = new QVBoxLayout;
    tab_widget = new QTabWidget(this);
    tab_widget->setObjectName(QStringLiteral("tab_options"));
    right->addWidget(tab_widget);
    upper->addLayout(right);

    auto* buttons = new QWidget(this);
    button_row = new QHBoxLayout(buttons);
    button_row->addStretch();
    auto* ok = new QPushButton(tr("ok"), buttons);
    ok->setObjectName(QStringLiteral("btn_ok"));
    auto* cancel = new QPushButton(tr("cancel"), buttons);
    cancel->setObjectName(QStringLiteral("btn_cancel"));
    button_row->addWidget(ok);
    button_row->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, &zt_settingdialog::slot_buttonOkClicked);
    connect(cancel, &QPushButton::clicked, this, &zt_settingdialog::slot_buttonCancelClicked);
    outer->addWidget(buttons);

    // The current scheme, whose saved values go into the controls as they are made and into
    // initial_opts; null when there is none.
    const _opt_scheme* scheme = has_scheme(dev_configs ? dev_configs->cur_sel : -1)
                                    ? &dev_configs->schemes[static_cast<size_t>(dev_configs->cur_sel) + 1]
                                    : nullptr;

    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    bool first_group = true;
    // The lambda captures area and content by reference, so each call adds the page being built at
    // that moment, titled by its scroll area's window title.
    auto close_page = [&]() {
        area->setWidget(content);
        tab_widget->addTab(area, area->windowTitle());
    };

    // k indexes opt_table; i is the option number stored on every control.
    for (int k = 0; k < opt_table.size(); ++k) {
        const int i = k + 1;
        const SANE_Option_Descriptor* d = opt_table[k].first;
        if (!d)
            continue;
        const QString title = utf8(d->title);
        const QString label = title + QStringLiteral(" : ");
        // The driver's description: shown as text, whatever it holds.
        const QString desc = utf8(d->desc);
        const QString tip = desc.isEmpty() ? QString() : Qt::convertFromPlainText(desc);

        // The value first shown: the current scheme's, else the driver's.
        QVariant value = zt_optionvalue::raw_to_value(d->type, opt_table[k].second);
        // A saved entry is matched by the option's title. A saved value replaces the driver's only
        // for types that hold a value.
        const int saved = scheme && d->title ? find_opt_setting(d->title, scheme->opts) : -1;
        if (saved >= 0 && zt_optionvalue::holds_value(d))
            value = zt_optionvalue::saved_to_value(d->type, scheme->opts[static_cast<size_t>(saved)].value);

        QList<QWidget*> made;
        QWidget* field = nullptr;
        switch (d->type) {
        case SANE_TYPE_BOOL: {
            auto* box = new QCheckBox(content);
            box->setChecked(value.toBool());
            connect(box, &QCheckBox::stateChanged, this, &zt_settingdialog::slot_checkedClicked);
            // Within this case, area is a bool that shadows the page's scroll area; it is true for
            // the custom area option's row.
            const bool area = title_is(d, kTitleCustomArea);
            if (area || title_is(d, tone_curve_option_title)) {
                // A row of its own, with the tool's button beside the box.
                auto* row = new QHBoxLayout;
                auto* row_label = new QLabel(label, content);
                auto* tool = new QPushButton(area ? tr("regional crop") : tr("custom tone curve"), content);
                tool->setFixedWidth(120);
                // The tool button is usable only while its check box is ticked.
                tool->setEnabled(value.toBool());
                row->addWidget(row_label);
                row->addWidget(box);
                row->addWidget(tool);
                row->addStretch();
                form->addRow(row);
                if (area) {
                    area_label = row_label;
                    area_opt = i;
                    btn_regional_crop = tool;
                    tool->setObjectName(QStringLiteral("btn_regional_crop"));
                    connect(tool, &QPushButton::clicked, this, &zt_settingdialog::slot_cutButtonClicked);
                } else {
                    tone_opt = i;
                    btn_tone_curve = tool;
                    tool->setObjectName(QStringLiteral("btn_tone_curve"));
                    connect(tool, &QPushButton::clicked, this, &zt_settingdialog::slot_gammaButtonClicked);
                }
            } else {
                form->addRow(label, box);
            }
            made << box;
            field = box;
            break;
        }
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED: {
            const bool fixed = d->type == SANE_TYPE_FIXED;
            if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
                const SANE_Range& r = *d->constraint.range;
                auto* row = new QWidget(content);
                row->setMinimumWidth(200);
                auto* row_layout = new QHBoxLayout(row);
                row_layout->setContentsMargins(0, 0, 0, 0);
                auto* slider = new QSlider(Qt::Horizontal, row);
                slider->setMinimumWidth(120);
                QAbstractSpinBox* spin = nullptr;
                if (fixed) {
                    // Fixed values appear in hundredths on the slider. Example: a range of 0 to
                    // 6553600 (0.0 to 100.0) gives slider steps 0 to 10000 and a spin box from
                    // 0.00 to 100.00, and 12.34 sets the slider to 1234.
                    slider->setRange(int(r.min / 65536.0 * 100), int(r.max / 65536.0 * 100));
                    auto* dspin = new QDoubleSpinBox(row);
                    dspin->setMinimumWidth(150);
                    dspin->setDecimals(2);
                    dspin->setSingleStep(0.01);
                    dspin->setRange(r.min / 65536.0, r.max / 65536.0);
                    slider->setValue(qRound(value.toDouble() * 100));
                    dspin->setValue(value.toDouble());
                    connect(dspin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                            &zt_settingdialog::slot_doubleSpinboxClicked);
                    spin = dspin;
                } else {
                    slider->setRange(r.min, r.max);
                    auto* ispin = new QSpinBox(row);
                    ispin->setMinimumWidth(150);
                    ispin->setRange(r.min, r.max);
                    ispin->setSingleStep(1);
                    slider->setValue(value.toInt());
                    ispin->setValue(value.toInt());
                    connect(ispin, QOverload<int>::of(&QSpinBox::valueChanged), this,
                            &zt_settingdialog::slot_spinBoxClicked);
                    spin = ispin;
                }
                connect(slider, &QSlider::valueChanged, this, &zt_settingdialog::slot_sliderClicked);
                row_layout->addWidget(slider);
                row_layout->addWidget(spin);
                row_layout->addStretch();
                form->addRow(label, row);
                // slider_pairs lets partner_of find the other half when either widget changes.
                slider_pairs.append(qMakePair(slider, spin));
                made << slider << spin;
                field = row;
            } else if (!fixed && d->constraint_type == SANE_CONSTRAINT_NONE) {
                auto* spin = new QSpinBox(content);
                spin->setMinimumWidth(150);
                // With no constraint, an int gets a fixed range of 1 to 500. QSpinBox clamps a
                // current value outside that range, so 0 would be shown as 1.
                spin->setRange(1, 500);
                spin->setValue(value.toInt());
                connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
                        &zt_settingdialog::slot_spinBoxClicked);
                form->addRow(label, spin);
                made << spin;
                field = spin;
            } else if (!fixed && d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
                auto* combo = new QComboBox(content);
                const SANE_Word* list = d->constraint.word_list;
                // word_list[0] is the number of words that follow, so the list {3, 100, 200, 300}
                // gives three items.
                for (SANE_Word w = 1; w <= list[0]; ++w)
                    combo->addItem(QString::number(list[w]));
                // kComboValueType marks the items as numbers (1) rather than texts (0) for the
                // shared combo slot.
                combo->setProperty(kComboValueType, 1);
                combo->setCurrentText(QString::number(value.toInt()));
                connect(combo, &QComboBox::currentTextChanged, this,
                        &zt_settingdialog::slot_string_list_comboBoxClicked);
                form->addRow(label, combo);
                made << combo;
                field = combo;
            }
            // A fixed option without a range, or an int with another constraint, gets no control
            // and therefore no row.
            break;
        }
        case SANE_TYPE_STRING:
            if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
                auto* combo = new QComboBox(content);
                for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
                    combo->addItem(utf8(*s));
                combo->setProperty(kComboValueType, 0);
                // setCurrentText leaves the selection as it is when the value is not among the
                // items.
                combo->setCurrentText(value.toString());
                connect(combo, &QComboBox::currentTextChanged, this,
                        &zt_settingdialog::slot_string_list_comboBoxClicked);
                form->addRow(label, combo);
                made << combo;
                field = combo;
            } else if (d->constraint_type == SANE_CONSTRAINT_NONE) {
                auto* edit = new QLineEdit(value.toString(), content);
                connect(edit, &QLineEdit::textChanged, this, &zt_settingdialog::slot_lineEditInput);
                form->addRow(label, edit);
                made << edit;
                field = edit;
            }
            break;
        case SANE_TYPE_BUTTON: {
            // Driver buttons go to the bottom row, each inserted at position 0, so a later button
            // lands to the left of an earlier one. They are not added to controls, so no value or
            // state is ever applied to them.
            auto* button = new QPushButton(title, buttons);
            button->setToolTip(tip);
            button->setProperty(kControlsId, i);
            button_row->insertWidget(0, button, 0, Qt::AlignRight);
            connect(button, &QPushButton::clicked, this, &zt_settingdialog::slot_pushButtonClicked);
            break;
        }
        case SANE_TYPE_GROUP:
            // Options before the first group share the first page, which takes that group's title.
            // Each later group closes the current page and starts a new one.
            if (first_group) {
                area->setWindowTitle(title);
            } else {
                close_page();
                area = new QScrollArea;
                area->setWidgetResizable(true);
                area->setWindowTitle(title);
                content = new QWidget;
                form = new QFormLayout(content);
            }
            first_group = false;
            // A null placeholder in controls, which find_control skips.
            controls.append(nullptr);
            break;
        default: break;
        }

        // Only options that got a control are recorded. Each of their widgets carries the option
        // number under kControlsId, row_fields and row_forms keep the row for showing and hiding,
        // and initial_opts keeps the value first shown.
        if (!made.isEmpty()) {
            for (QWidget* w : made) {
                w->setToolTip(tip);
                w->setProperty(kControlsId, i);
                controls.append(w);
            }
            row_fields.insert(i, field);
            row_forms.insert(i, form);
            initial_opts.append({i, value});
            opt_descs.append(qMakePair(i, d));
        }

        // Copies of the well-known options.
        if (title_is(d, kTitleResolution)) {
            dpi_opt = i;
            dpi = opt_table[k].second.toInt();
        } else if (title_is(d, kTitlePaper)) {
            paper_opt = i;
            paper_size = opt_table[k].second.toString();
        } else if (name_is(d, "tl-x")) {
            tlx_opt = i;
            // The corner words are fixed-point: 13762560 gives 210.0.
            tlx_mm = opt_table[k].second.toInt() / 65536.0;
        } else if (name_is(d, "tl-y")) {
            tly_opt = i;
            tly_mm = opt_table[k].second.toInt() / 65536.0;
        } else if (name_is(d, "br-x")) {
            brx_opt = i;
            brx_mm = opt_table[k].second.toInt() / 65536.0;
        } else if (name_is(d, "br-y")) {
            bry_opt = i;
            bry_mm = opt_table[k].second.toInt() / 65536.0;
        } else if (title_is(d, kTitleColourMode)) {
            colour_mode_opt = i;
            colour_mode = opt_table[k].second.toString();
        }
    }

    // updateUIStatus rereads every value from the driver and refreshes each row's control and
    // state before the last page is added. Its updateOpt keeps default_opts from the first read.
    updateUIStatus();
    close_page();
}

void zt_settingdialog::create_scheme_management_ui(QVBoxLayout* box)
{
    box->addSpacing(30);
    auto* label = new QLabel(tr("existing configuration scheme"));
    label->setFixedWidth(180);
    box->addWidget(label);

    scheme_combo = new QComboBox;
    scheme_combo->setObjectName(QStringLiteral("scheme_combo"));
    scheme_combo->setFixedWidth(180);
    if (dev_configs) {
        // Item j of the combo is schemes[j + 1].
        for (size_t s = 1; s < dev_configs->schemes.size(); ++s)
            scheme_combo->addItem(QString::fromStdString(dev_configs->schemes[s].name));
    }
    box->addWidget(scheme_combo);

    auto* row = new QHBoxLayout;
    row->setSizeConstraint(QLayout::SetFixedSize);
    btn_rename = new QPushButton(tr("change name"));
    btn_delete = new QPushButton(tr("delete"));
    btn_apply = new QPushButton(tr("apply"));
    btn_rename->setObjectName(QStringLiteral("btn_rename"));
    btn_delete->setObjectName(QStringLiteral("btn_delete"));
    btn_apply->setObjectName(QStringLiteral("btn_apply"));
    for (QPushButton* b : {btn_rename, btn_delete, btn_apply}) {
        b->setFixedWidth(60);
        row->addWidget(b);
    }
    box->addLayout(row);
    box->addSpacing(10);
    btn_delete_all = new QPushButton(tr("delete all configurations"));
    btn_delete_all->setObjectName(QStringLiteral("btn_delete_all"));
    btn_delete_all->setFixedWidth(180);
    box->addWidget(btn_delete_all);
    box->addStretch();
    box->addWidget(new QLabel(tr("confgiuration information:")));
    info_edit = new QTextEdit;
    info_edit->setObjectName(QStringLiteral("info_edit"));
    info_edit->setReadOnly(true);
    info_edit->setFixedSize(180, 200);
    box->addWidget(info_edit);

    const int current = dev_configs && has_scheme(dev_configs->cur_sel) ? dev_configs->cur_sel : -1;
    // Index -1 leaves the combo with no selection, and every scheme button is then disabled.
    scheme_combo->setCurrentIndex(current);
    for (QPushButton* b : {btn_rename, btn_delete, btn_apply, btn_delete_all}) {
        b->setEnabled(current >= 0);
        connect(b, &QPushButton::clicked, this, &zt_settingdialog::slot_pushButton_scheme_management);
    }
    connect(scheme_combo, &QComboBox::currentTextChanged, this, &zt_settingdialog::on_current_scheme_changed);
    // The connection is made after setCurrentIndex, so the slot is called once here for the
    // initial selection.
    on_current_scheme_changed();
}

// ------------------------------------------------- values and visibility

void zt_settingdialog::follow_known_options()
{
    // Gives an invalid QVariant for an option number outside the table or with no descriptor, so
    // the copy for an option that was not found keeps its value.
    auto raw = [this](int opt) {
        return opt >= 1 && opt <= opt_table.size() && opt_table[opt - 1].first ? opt_table[opt - 1].second
                                                                                : QVariant();
    };
    if (const QVariant v = raw(dpi_opt); v.isValid())
        dpi = v.type() == QVariant::String ? zt_optionvalue::leading_int(v.toString().toStdString()) : v.toInt();
    if (const QVariant v = raw(paper_opt); v.isValid())
        paper_size = v.toString();
    if (const QVariant v = raw(colour_mode_opt); v.isValid())
        colour_mode = v.toString();
    const QPair<int, double*> corners[] = {{tlx_opt, &tlx_mm}, {tly_opt, &tly_mm}, {brx_opt, &brx_mm},
                                           {bry_opt, &bry_mm}};
    for (const auto& corner : corners) {
        if (const QVariant v = raw(corner.first); v.isValid())
            *corner.second = v.toInt() / 65536.0;
    }
}

void zt_settingdialog::updateUIStatus()
{
    // Order matters: values are reread from the driver first, then the known copies are updated,
    // then each control.
    updateOpt();
    follow_known_options();
    for (int i = 1; i <= opt_table.size(); ++i) {
        // Options without a control, such as buttons and groups, are skipped.
        if (!row_fields.contains(i))
            continue;
        refresh_control_value(i);
        apply_option_state(i, option_state(i));
    }
    update_tool_buttons();
}

zt_settingdialog::opt_state zt_settingdialog::option_state(int opt) const
{
    // Checked in order: no descriptor, a crop-area title or SANE_CAP_INACTIVE hides the row. An
    // option the user cannot set (no SANE_CAP_SOFT_SELECT) is shown but disabled.
    const SANE_Option_Descriptor* d = opt >= 1 && opt <= opt_table.size() ? opt_table[opt - 1].first : nullptr;
    if (!d)
        return opt_state::hidden;
    for (const char* t : kAreaTitles) {
        if (title_is(d, t))
            return opt_state::hidden;
    }
    if (d->cap & SANE_CAP_INACTIVE)
        return opt_state::hidden;
    if (!(d->cap & SANE_CAP_SOFT_SELECT))
        return opt_state::disabled;
    return opt_state::active;
}

void zt_settingdialog::apply_option_state(int opt, opt_state state)
{
    QWidget* field = row_fields.value(opt);
    if (!field)
        return;
    const bool shown = state != opt_state::hidden;
    // The label is found through the form row. The custom area row was added as a whole layout, so
    // its label and button are handled by name below.
    if (QFormLayout* form = row_forms.value(opt)) {
        if (QWidget* label = form->labelForField(field))
            label->setVisible(shown);
    }
    field->setVisible(shown);
    // Disabled and hidden options both get disabled widgets; only visibility tells them apart.
    for (QWidget* w : find_control(opt))
        w->setEnabled(state == opt_state::active);
    if (opt == area_opt) {
        if (area_label)
            area_label->setVisible(shown);
        if (btn_regional_crop)
            btn_regional_crop->setVisible(shown);
    }
}

bool zt_settingdialog::is_option_shown(int opt) const
{
    QWidget* field = row_fields.value(opt);
    // isHidden reflects an explicit hide, so this answers correctly even while the dialog itself
    // is not shown.
    return field && !field->isHidden();
}

QStringList zt_settingdialog::page_titles() const
{
    QStringList titles;
    for (int t = 0; tab_widget && t < tab_widget->count(); ++t)
        titles << tab_widget->tabText(t);
    return titles;
}

void zt_settingdialog::refresh_control_value(int opt)
{
    if (opt < 1 || opt > opt_table.size() || !opt_table[opt - 1].first)
        return;
    const QVariant v = zt_optionvalue::raw_to_value(opt_table[opt - 1].first->type, opt_table[opt - 1].second);
    for (QWidget* w : find_control(opt)) {
        // Signals are blocked so that showing a value does not run the change slots.
        const QSignalBlocker blocker(w);
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            box->setChecked(v.toBool());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->setCurrentText(v.toString());
        } else if (auto* slider = qobject_cast<QSlider*>(w)) {
            // A slider paired with a QDoubleSpinBox works in hundredths, as set up in createUI.
            const bool fixed = qobject_cast<QDoubleSpinBox*>(partner_of(slider)) != nullptr;
            slider->setValue(fixed ? qRound(v.toDouble() * 100) : v.toInt());
        } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(w)) {
            dspin->setValue(v.toDouble());
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            spin->setValue(v.toInt());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->text() != v.toString())
                edit->setText(v.toString());
        }
    }
}

QList<QWidget*> zt_settingdialog::find_control(int opt) const
{
    QList<QWidget*> found;
    // A linear scan over every control; the null placeholders from groups are skipped.
    for (QWidget* w : controls) {
        if (w && w->property(kControlsId).toInt() == opt)
            found << w;
    }
    return found;
}

int zt_settingdialog::option_of(const QObject* control) const
{
    const QVariant id = control ? control->property(kControlsId) : QVariant();
    // Gives -1 for a null control or one without an option number.
    return id.isValid() ? id.toInt() : -1;
}

QWidget* zt_settingdialog::partner_of(QWidget* control) const
{
    // Looks both ways: a slider gives its spin box, and a spin box gives its slider. A widget in
    // no pair gives null.
    for (const auto& pair : slider_pairs) {
        if (pair.first == control)
            return pair.second;
        if (pair.second == control)
            return pair.first;
    }
    return nullptr;
}
