#include "zt_settingdialog.h"

#include "CutPaperTool.h"
#include "Dialog_Input.h"
#include "ZtPrompt.h"
#include "zt_optionvalue.h"
#include "zt_sanedriver.h"
#include "setPicClrTool.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char kControlsId[] = "controls_id";
const char kComboValueType[] = "combox_value_type";

// Titles the dialog knows by heart.
const char kTitleResolution[] = "分辨率";
const char kTitlePaper[] = "纸张尺寸";
const char kTitleColourMode[] = "颜色模式";
const char kTitleCustomArea[] = "自定义扫描区域";
// Colour modes whose scans take the grey tone curve.
const char kModeGrey[] = "256级灰度";
const char kModeBw[] = "黑白";
// The resolution the scan-area tool speaks when the device reports none.
const int kDefaultDpi = 200;
// The scan-area corners are set through the custom area, never shown.
const char* const kAreaTitles[] = {"扫描区域左侧（mm）", "扫描区域上侧（mm）", "扫描区域右侧（mm）",
                                   "扫描区域下侧（mm）"};

bool title_is(const SANE_Option_Descriptor* d, const char* title)
{
    return d && d->title && std::strcmp(d->title, title) == 0;
}

bool name_is(const SANE_Option_Descriptor* d, const char* name)
{
    return d && d->name && std::strcmp(d->name, name) == 0;
}

QString utf8(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

// Whether both lists hold the same options with the same value texts.
// `skip` names an option whose value does not count (it must be in both).
bool same_options(const std::vector<_opt_val>& n, const std::vector<_opt_val>& o, const char* skip = nullptr)
{
    if (n.size() != o.size())
        return false;
    for (const _opt_val& ov : o) {
        auto it = std::find(n.begin(), n.end(), ov.name);
        if (it == n.end())
            return false;
        if ((!skip || ov.name != skip) && it->value != ov.value)
            return false;
    }
    return true;
}

} // namespace

zt_settingdialog::zt_settingdialog(void* handle, QWidget* parent, _dev_configs* configs)
    : zt_settingdialog(std::make_unique<zt_sanedriver>(handle), parent, configs)
{
}

zt_settingdialog::zt_settingdialog(std::unique_ptr<zt_sanedriver> drv, QWidget* parent, _dev_configs* configs)
    : QDialog(parent), driver(std::move(drv)), dev_configs(configs), cur_scheme(configs ? configs->cur_sel : -1)
{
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
    std::memset(&user_gamma, 0, sizeof user_gamma);
    for (int i = 0; i < 768; ++i)
        user_gamma.table[i] = static_cast<uint8_t>(i % 256);
}

bool zt_settingdialog::has_scheme(int index) const
{
    return dev_configs && index >= 0 && static_cast<size_t>(index) + 1 < dev_configs->schemes.size();
}

// ---------------------------------------------------------------- building

void zt_settingdialog::initUi()
{
    updateOpt();
    createUI();
    setWindowTitle(dev_configs ? QString::fromStdString(dev_configs->name) : tr("set"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(690, height());
}

void zt_settingdialog::updateOpt()
{
    const bool read_defaults = default_opts.isEmpty();
    opt_table.clear();
    const int n = driver->option_count();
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

    const _opt_scheme* scheme = has_scheme(dev_configs ? dev_configs->cur_sel : -1)
                                    ? &dev_configs->schemes[static_cast<size_t>(dev_configs->cur_sel) + 1]
                                    : nullptr;

    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    bool first_group = true;
    auto close_page = [&]() {
        area->setWidget(content);
        tab_widget->addTab(area, area->windowTitle());
    };

    for (int k = 0; k < opt_table.size(); ++k) {
        const int i = k + 1;
        const SANE_Option_Descriptor* d = opt_table[k].first;
        if (!d)
            continue;
        const QString title = utf8(d->title);
        const QString label = title + QStringLiteral(" : ");
        const QString tip = utf8(d->desc);

        // The value first shown: the current scheme's, else the driver's.
        QVariant value = zt_optionvalue::raw_to_value(d->type, opt_table[k].second);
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
            const bool area = title_is(d, kTitleCustomArea);
            if (area || title_is(d, tone_curve_option_title)) {
                // A row of its own, with the tool's button beside the box.
                auto* row = new QHBoxLayout;
                auto* row_label = new QLabel(label, content);
                auto* tool = new QPushButton(area ? tr("regional crop") : tr("custom tone curve"), content);
                tool->setFixedWidth(120);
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
                slider_pairs.append(qMakePair(slider, spin));
                made << slider << spin;
                field = row;
            } else if (!fixed && d->constraint_type == SANE_CONSTRAINT_NONE) {
                auto* spin = new QSpinBox(content);
                spin->setMinimumWidth(150);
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
                for (SANE_Word w = 1; w <= list[0]; ++w)
                    combo->addItem(QString::number(list[w]));
                combo->setProperty(kComboValueType, 1);
                combo->setCurrentText(QString::number(value.toInt()));
                connect(combo, &QComboBox::currentTextChanged, this,
                        &zt_settingdialog::slot_string_list_comboBoxClicked);
                form->addRow(label, combo);
                made << combo;
                field = combo;
            }
            break;
        }
        case SANE_TYPE_STRING:
            if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
                auto* combo = new QComboBox(content);
                for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
                    combo->addItem(utf8(*s));
                combo->setProperty(kComboValueType, 0);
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
            auto* button = new QPushButton(title, buttons);
            button->setToolTip(tip);
            button->setProperty(kControlsId, i);
            button_row->insertWidget(0, button, 0, Qt::AlignRight);
            connect(button, &QPushButton::clicked, this, &zt_settingdialog::slot_pushButtonClicked);
            break;
        }
        case SANE_TYPE_GROUP:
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
            controls.append(nullptr);
            break;
        default: break;
        }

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
    scheme_combo->setCurrentIndex(current);
    for (QPushButton* b : {btn_rename, btn_delete, btn_apply, btn_delete_all}) {
        b->setEnabled(current >= 0);
        connect(b, &QPushButton::clicked, this, &zt_settingdialog::slot_pushButton_scheme_management);
    }
    connect(scheme_combo, &QComboBox::currentTextChanged, this, &zt_settingdialog::on_current_scheme_changed);
    on_current_scheme_changed();
}

// ------------------------------------------------- values and visibility

void zt_settingdialog::updateUIStatus()
{
    updateOpt();
    for (int i = 1; i <= opt_table.size(); ++i) {
        if (!row_fields.contains(i))
            continue;
        refresh_control_value(i);
        apply_option_state(i, option_state(i));
    }
    update_tool_buttons();
}

zt_settingdialog::opt_state zt_settingdialog::option_state(int opt) const
{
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
    if (QFormLayout* form = row_forms.value(opt)) {
        if (QWidget* label = form->labelForField(field))
            label->setVisible(shown);
    }
    field->setVisible(shown);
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
        const QSignalBlocker blocker(w);
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            box->setChecked(v.toBool());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->setCurrentText(v.toString());
        } else if (auto* slider = qobject_cast<QSlider*>(w)) {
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
    for (QWidget* w : controls) {
        if (w && w->property(kControlsId).toInt() == opt)
            found << w;
    }
    return found;
}

int zt_settingdialog::option_of(const QObject* control) const
{
    const QVariant id = control ? control->property(kControlsId) : QVariant();
    return id.isValid() ? id.toInt() : -1;
}

QWidget* zt_settingdialog::partner_of(QWidget* control) const
{
    for (const auto& pair : slider_pairs) {
        if (pair.first == control)
            return pair.second;
        if (pair.second == control)
            return pair.first;
    }
    return nullptr;
}

// ------------------------------------------------------------- handlers

QVariant zt_settingdialog::set_option(int opt, const QVariant& requested)
{
    const SANE_Option_Descriptor* d = find_option_description(opt);
    if (!d)
        return QVariant();
    zt_optionvalue v(d);
    v.set_value(requested);
    SANE_Int info = 0;
    driver->set_value(opt, v.data(), &info);
    if (opt <= opt_table.size())
        opt_table[opt - 1].second = v.raw();

    // One way back for what the driver says: a reload refreshes every
    // control, an adjusted value snaps this option's controls to it.
    if (info & SANE_INFO_RELOAD_OPTIONS)
        updateUIStatus();
    else if ((info & SANE_INFO_INEXACT) || v.differs_from_request())
        refresh_control_value(opt);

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
    update_tool_buttons();
}

void zt_settingdialog::slot_sliderClicked(int value)
{
    auto* slider = qobject_cast<QSlider*>(sender());
    QWidget* partner = partner_of(slider);
    if (!partner)
        return;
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
        static_cast<QSlider*>(slider)->setValue(qRound(value / dspin->singleStep()));
    }
    set_option(option_of(dspin), value);
}

void zt_settingdialog::slot_string_list_comboBoxClicked()
{
    auto* combo = qobject_cast<QComboBox*>(sender());
    if (!combo)
        return;
    const int opt = option_of(combo);
    const QString text = combo->currentText();
    if (opt == dpi_opt) {
        dpi = zt_optionvalue::leading_int(text.toUtf8().toStdString());
        qDebug("dpi=%d", dpi);
    } else if (opt == paper_opt) {
        paper_size = text;
        qDebug("paperSize=%s", text.toUtf8().constData());
    } else if (opt == colour_mode_opt) {
        colour_mode = text;
        qDebug("colorMode=%s", text.toUtf8().constData());
    }
    set_option(opt, text);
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
    if (opt < 1)
        return;
    SANE_Int info = 0;
    driver->set_value(opt, nullptr, &info);
    if (info & SANE_INFO_RELOAD_OPTIONS)
        updateUIStatus();
}

// ------------------------------------------------- scan area, tone curve

bool zt_settingdialog::has_area_options() const
{
    return tlx_opt > 0 && tly_opt > 0 && brx_opt > 0 && bry_opt > 0;
}

void zt_settingdialog::update_tool_buttons()
{
    auto checked = [this](int opt) {
        auto* box = opt > 0 ? qobject_cast<QCheckBox*>(find_control(opt).value(0)) : nullptr;
        return box && box->isChecked();
    };
    // Without its four corner options a device has no area to draw.
    if (btn_regional_crop)
        btn_regional_crop->setEnabled(checked(area_opt) && has_area_options());
    if (btn_tone_curve)
        btn_tone_curve->setEnabled(checked(tone_opt));
}

void zt_settingdialog::slot_cutButtonClicked()
{
    if (!has_area_options())
        return;
    // The tool speaks scan pixels; any resolution carries millimetres there
    // and back, and 0 would divide by 0.
    const int res = dpi > 0 ? dpi : kDefaultDpi;
    const double k = cutDialog::kMmToInch;
    const double left = int(tlx_mm * k * res);
    const double top = int(tly_mm * k * res);
    const double right = int(brx_mm * k * res);
    const double bottom = int(res * bry_mm * k);
    QRectF rect(left, top, right - left, bottom - top);

    CutPaperTool tool(this);
    tool.setPaperType(res, paper_size, 300);
    tool.setCutRect(rect);
    if (ZtPrompt::execDialog(&tool) != QDialog::Accepted)
        return;
    const QRectF r = tool.getCutRectPixel();
    // An area off the paper, inverted or empty never reaches the driver.
    const bool sound = std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
                       && std::isfinite(r.height()) && r.x() >= 0 && r.y() >= 0 && r.width() > 0 && r.height() > 0;
    if (!sound)
        return;
    const double ppm = res * k;
    tlx_mm = r.x() / ppm;
    tly_mm = r.y() / ppm;
    brx_mm = (r.x() + r.width()) / ppm;
    bry_mm = (r.y() + r.height()) / ppm;
    for (const auto& corner : {qMakePair(tlx_opt, tlx_mm), qMakePair(tly_opt, tly_mm), qMakePair(brx_opt, brx_mm),
                               qMakePair(bry_opt, bry_mm)}) {
        SANE_Word word = static_cast<SANE_Word>(corner.second * 65536);
        SANE_Int info = 0;
        driver->set_value(corner.first, &word, &info);
    }
    record_changed_option(tlx_opt, tlx_mm);
    record_changed_option(brx_opt, brx_mm);
    record_changed_option(tly_opt, tly_mm);
    record_changed_option(bry_opt, bry_mm);
}

void zt_settingdialog::slot_gammaButtonClicked()
{
    const bool grey = colour_mode == QString::fromUtf8(kModeGrey) || colour_mode == QString::fromUtf8(kModeBw);
    auto stored = [this](int k) {
        QList<QPoint> points;
        const int n = std::min<int>(user_gamma.pt_count[k], 4);
        for (int p = 0; p < n; ++p)
            points << QPoint(user_gamma.keypoint[k][p].x, user_gamma.keypoint[k][p].y);
        return points;
    };
    auto keep = [](_user_gamma& g, int k, const QList<QPoint>& points) {
        const int n = std::min(points.size(), 4);
        g.pt_count[k] = static_cast<uint8_t>(n);
        for (int p = 0; p < n; ++p) {
            g.keypoint[k][p].x = static_cast<uint8_t>(points[p].x() & 0xFF);
            g.keypoint[k][p].y = static_cast<uint8_t>(points[p].y() & 0xFF);
        }
    };

    setPicClrTool tool(this);
    if (grey) {
        QList<QPoint> points = stored(0);
        if (!points.isEmpty())
            tool.setGrayKeyTable(points);
        tool.setColorMode(1);
    } else {
        QVector<QList<QPoint>> lists;
        for (int k = 0; k < 4; ++k)
            lists << stored(k);
        if (std::none_of(lists.cbegin(), lists.cend(), [](const QList<QPoint>& l) { return l.isEmpty(); }))
            tool.setRGBKeyTable(lists);
        tool.setColorMode(0);
    }
    if (ZtPrompt::execDialog(&tool) != QDialog::Accepted)
        return;

    _user_gamma g;
    std::memset(&g, 0, sizeof g);
    if (grey) {
        keep(g, 0, tool.getGrayKeyTable());
        tool.getGrayTable(g.table, 256);
    } else {
        const QVector<QList<QPoint>> lists = tool.getRGBKeyTable();
        for (int k = 0; k < 4 && k < lists.size(); ++k)
            keep(g, k, lists[k]);
        unsigned char t[768];
        if (!tool.getRGBTable(t, sizeof t))
            return;
        for (int i = 0; i < 256; ++i) {
            g.table[i] = t[3 * i + 2];
            g.table[256 + i] = t[3 * i + 1];
            g.table[512 + i] = t[3 * i];
        }
    }
    user_gamma = g;
    driver->set_custom_gamma(&user_gamma);
}

void zt_settingdialog::slot_buttonOkClicked()
{
    ok_clicked = true;
    close();
}

void zt_settingdialog::slot_buttonCancelClicked()
{
    close();
}

void zt_settingdialog::closeEvent(QCloseEvent* event)
{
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

// ------------------------------------------------ lists and schemes

void zt_settingdialog::record_changed_option(int opt, const QVariant& val)
{
    for (_changed_opt& c : changed_opts) {
        if (c.opt == opt) {
            c.val = val;
            return;
        }
    }
    changed_opts.append({opt, val});
}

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
    const SANE_Status restored = driver->restore_defaults();
    if (!scheme)
        return restored;
    const int n = driver->option_count();
    for (int i = 1; i < n; ++i) {
        const SANE_Option_Descriptor* d = driver->descriptor(i);
        if (!d || d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP)
            continue;
        const int k = find_opt_setting(d->title, scheme->opts);
        if (k < 0)
            continue;
        const SANE_Status status = apply_setting(d, i, &scheme->opts[static_cast<size_t>(k)]);
        if (status != SANE_STATUS_GOOD) {
            driver->restore_defaults();
            return status;
        }
    }
    return SANE_STATUS_GOOD;
}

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
        if (zt_optionvalue::equal(d->type, c.val, initial->val))
            continue;
        zt_optionvalue v(d);
        v.set_value(initial->val);
        SANE_Int info = 0;
        driver->set_value(c.opt, v.data(), &info);
    }
}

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

QString zt_settingdialog::gen_gamma_file_path() const
{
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
    QString path = stamp + QStringLiteral(".gma");
    for (int k = 1; taken(path); ++k)
        path = stamp + QStringLiteral("-%1.gma").arg(k);
    return path;
}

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
        if (!d || (d->cap & SANE_CAP_INACTIVE) || is_equal_default_value(c, d->type))
            continue;
        _opt_val ov;
        if (!set_opt_value_for_OPTVAL(c.val, d->type, &ov))
            continue;
        ov.name = d->title ? d->title : "";
        ov.extra.clear();
        n.opts.push_back(ov);
        if (strings_in_name < 3 && d->type == SANE_TYPE_STRING) {
            if (!n.name.empty())
                n.name += " + ";
            n.name += ov.value;
            ++strings_in_name;
        }
    }
    _opt_scheme o;
    if (has_scheme(cur_scheme))
        o = schemes[static_cast<size_t>(cur_scheme) + 1];
    QString curve_path;

    // 2. The current scheme unchanged.
    if (same_options(n.opts, o.opts)) {
        if (changed_items == 0)
            changed_items = dev_configs->cur_sel != cur_scheme ? 1 : 0;
        dev_configs->cur_sel = cur_scheme;
        if (has_scheme(cur_scheme)) {
            _opt_scheme& s = schemes[static_cast<size_t>(cur_scheme) + 1];
            const int k = find_opt_setting(tone_curve_option_title, s.opts);
            if (k >= 0) {
                _opt_val& tone = s.opts[static_cast<size_t>(k)];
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
        for (int k = 1; name_taken(n.name); ++k)
            n.name = base + "-" + std::to_string(k);
    }

    // 5. Where it goes.
    if (!has_scheme(cur_scheme)) {
        cur_scheme = find_covered_scheme(n);
    } else {
        const int n_tone = find_opt_setting(tone_curve_option_title, n.opts);
        const int o_tone = find_opt_setting(tone_curve_option_title, o.opts);
        bool overwrite = false;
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
            overwrite = ZtPrompt::question(this, tr("save the configuration"), text,
                                           QMessageBox::Yes | QMessageBox::No)
                        == QMessageBox::Yes;
            if (!overwrite) {
                curve_path.clear();
                cur_scheme = static_cast<int>(schemes.size()) - 1;
            }
        }
        if (overwrite) {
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
    for (QPushButton* b : {btn_rename, btn_delete, btn_apply, btn_delete_all})
        b->setEnabled(exists);

    // The item's own scheme; by name only if the item and the list disagree.
    const _opt_scheme* scheme = nullptr;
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
    for (size_t s = 0; s < schemes.size(); ++s)
        taken = taken || (s != static_cast<size_t>(i) + 1 && schemes[s].name == utf8_name);
    if (taken) {
        ZtPrompt::warning(this, tr("configuration scheme name change"),
                          tr("A configuration named \"%1\" already exists; please choose another name.").arg(new_name));
        return;
    }
    {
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
        for (const _opt_scheme& other : dev_configs->schemes) {
            if (&other == &scheme)
                continue;
            for (const _opt_val& v : other.opts)
                shared = shared || (v.name == tone_curve_option_title && v.extra == ov.extra);
        }
        _user_gamma scratch;
        if (!shared && config::load_custom_gamma(ov.extra.c_str(), &scratch))
            QFile::remove(QString::fromStdString(ov.extra));
    }
}

void zt_settingdialog::delete_scheme()
{
    int i = -1;
    const QString name = find_current_scheme_menu(&i);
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
    delete_tone_curve_files(schemes[static_cast<size_t>(i) + 1]);
    {
        const QSignalBlocker blocker(scheme_combo);
        scheme_combo->removeItem(i);
    }
    schemes.erase(schemes.begin() + i + 1);
    // A scheme after the deleted one moves up: the current one stays current.
    if (dev_configs->cur_sel > i)
        --dev_configs->cur_sel;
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
    while (schemes.size() > 1) {
        delete_tone_curve_files(schemes.back());
        schemes.pop_back();
    }
    {
        const QSignalBlocker blocker(scheme_combo);
        scheme_combo->clear();
    }
    cur_scheme = -1;
    on_select_scheme(-1, true);
    on_current_scheme_changed();
    ++changed_items;
}
