#ifndef ZT_SETTINGDIALOG_H
#define ZT_SETTINGDIALOG_H

// The scanner settings dialog. It builds one control per option that the
// open scanner reports, in tabs by the driver's groups, sends every change to
// the driver at once, and keeps the named schemes of the device
// configuration it is given: a box on the left renames, applies and deletes
// them, and OK turns the changes into a scheme (Cancel sets the changed
// options back). The caller reads get_changed_items() afterwards: when it is
// not 0 the configuration's schemes or current scheme changed and must be
// stored.
//
// Only zt_sanedriver talks to the driver; controls report what the user did
// and get the driver's values back with their signals blocked.

#include "config.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <sane/sane.h>

#include <memory>
#include <string>
#include <vector>

class QAbstractSpinBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QTabWidget;
class QTextEdit;
class QVBoxLayout;
class zt_sanedriver;

class zt_settingdialog : public QDialog
{
    Q_OBJECT

public:
    // `handle` is the open device's SANE handle; `configs` the device
    // configuration to edit in place (not owned; may be null).
    zt_settingdialog(void* handle, QWidget* parent, _dev_configs* configs);
    // The same over a driver layer of the caller's (owned by the dialog).
    zt_settingdialog(std::unique_ptr<zt_sanedriver> driver, QWidget* parent, _dev_configs* configs);
    ~zt_settingdialog() override;

    // The scheme store, used for the folder of tone-curve files. Call
    // before exec().
    void set_config_file(config* c);
    // Changes made to the configuration's schemes or current scheme.
    int get_changed_items() const;

    // One option value of the three lists below.
    struct _changed_opt
    {
        int opt;
        QVariant val;
    };

    // The driver's defaults, the values the controls had when the dialog
    // opened, and the scheme being edited.
    const QList<_changed_opt>& defaults() const { return default_opts; }
    const QList<_changed_opt>& initials() const { return initial_opts; }
    const QList<_changed_opt>& changes() const { return changed_opts; }
    // The dialog's current scheme (schemes[n + 1]; -1 none).
    int current_scheme() const { return cur_scheme; }
    // The custom tone-curve block that OK stores with a tone-curve scheme:
    // reset to three identity curves, loaded from the current scheme's
    // tone-curve file, or replaced by the tone-curve editor's result.
    const _user_gamma& tone_curve() const { return user_gamma; }
    void set_tone_curve(const _user_gamma& block);

    // The controls of an option (a slider before its spin box).
    QList<QWidget*> find_control(int opt) const;
    // Whether an option's row is shown.
    bool is_option_shown(int opt) const;
    // The tab page titles, in order.
    QStringList page_titles() const;

    // Scheme values and their text forms.
    bool is_equal_default_value(const _changed_opt& c, int type) const;
    static bool set_opt_value_for_OPTVAL(QVariant val, int type, _opt_val* out);
    static int find_opt_setting(const char* title, const std::vector<_opt_val>& opts);
    static bool is_covered(std::vector<_opt_val>& a, std::vector<_opt_val>& b);
    // Path for a new tone-curve file: <folder>/YYYYMMDDhhmmss.gma, with
    // "-1", "-2", ... before ".gma" when that file exists or a scheme of
    // the configuration names it.
    QString gen_gamma_file_path() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void slot_checkedClicked();
    void slot_sliderClicked(int value);
    void slot_spinBoxClicked(int value);
    void slot_doubleSpinboxClicked(double value);
    void slot_string_list_comboBoxClicked();
    void slot_pushButtonClicked();
    // The scan-area and tone-curve tools beside their check boxes.
    void slot_cutButtonClicked();
    void slot_gammaButtonClicked();
    void slot_lineEditInput();
    void slot_buttonOkClicked();
    void slot_buttonCancelClicked();
    void slot_pushButton_scheme_management();
    void on_current_scheme_changed();

private:
    // What an option's capabilities make of its row.
    enum class opt_state { hidden, disabled, active };

    void init();
    void initUi();
    void updateOpt();
    void createUI();
    void create_scheme_management_ui(QVBoxLayout* box);
    void updateUIStatus();
    // The copies the two tools start from (resolution, paper, colour mode,
    // area corners) read again from the option table: after every refresh
    // of the controls, whatever refreshed them (a scheme applied, the
    // defaults restored, a reload, a value the driver adjusted).
    void follow_known_options();
    void refresh_control_value(int opt);
    opt_state option_state(int opt) const;
    void apply_option_state(int opt, opt_state state);

    // Sends a value (dialog form, or typed text) to the driver, follows up
    // the driver's answer and records what the option then holds.
    QVariant set_option(int opt, const QVariant& value);

    void record_changed_option(int opt, const QVariant& val);
    QVariant find_default_value(int opt) const;
    const SANE_Option_Descriptor* find_option_description(int opt) const;
    const SANE_Option_Descriptor* find_option_description(const std::string& title, int* opt) const;
    SANE_Status apply_setting(const SANE_Option_Descriptor* d, int opt, _opt_val* v);
    SANE_Status apply_settings(_opt_scheme* scheme);
    void on_select_scheme(int index, bool apply);
    void cancel_setting();
    void save_scheme();
    int find_covered_scheme(_opt_scheme& n);
    QString find_current_scheme_menu(int* index) const;
    void rename_scheme();
    void delete_scheme();
    void delete_all_schemes();
    void delete_tone_curve_files(const _opt_scheme& scheme);
    void reset_gamma();
    // Whether the four scan-area corner options exist.
    bool has_area_options() const;
    // Each tool button is enabled while its option is on.
    void update_tool_buttons();
    bool has_scheme(int index) const;
    int option_of(const QObject* control) const;
    QWidget* partner_of(QWidget* control) const;

    std::unique_ptr<zt_sanedriver> driver;
    _dev_configs* dev_configs;
    int cur_scheme;
    QList<_changed_opt> default_opts;
    QList<_changed_opt> initial_opts;
    QList<_changed_opt> changed_opts;
    int changed_items = 0;
    bool ok_clicked = false;
    bool closed = false;
    config* config_file = nullptr;

    QVector<QPair<const SANE_Option_Descriptor*, QVariant>> opt_table;
    QList<QWidget*> controls;
    QList<QPair<int, const SANE_Option_Descriptor*>> opt_descs;
    QList<QPair<QSlider*, QAbstractSpinBox*>> slider_pairs;
    QHash<int, QWidget*> row_fields; // option -> the widget that is its row's field
    QHash<int, QFormLayout*> row_forms; // option -> the form of its page

    int dpi_opt = -1;
    int dpi = 200;
    int paper_opt = -1;
    QString paper_size;
    int colour_mode_opt = -1;
    QString colour_mode;
    int area_opt = -1;
    int tone_opt = -1;
    int tlx_opt = -1, tly_opt = -1, brx_opt = -1, bry_opt = -1;
    double tlx_mm = 0.0, tly_mm = 0.0, brx_mm = 210.0, bry_mm = 297.0;
    _user_gamma user_gamma;

    QTabWidget* tab_widget = nullptr;
    QHBoxLayout* button_row = nullptr;
    QLabel* area_label = nullptr;
    QPushButton* btn_regional_crop = nullptr;
    QPushButton* btn_tone_curve = nullptr;
    QComboBox* scheme_combo = nullptr;
    QPushButton* btn_rename = nullptr;
    QPushButton* btn_apply = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_delete_all = nullptr;
    QTextEdit* info_edit = nullptr;
};

#endif // ZT_SETTINGDIALOG_H
