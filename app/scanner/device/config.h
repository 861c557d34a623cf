#ifndef CONFIG_H
#define CONFIG_H

// Device configurations and the scheme store.
//
// A scheme is a named set of scanner option values saved for one scanner
// model; a device configuration (_dev_configs) is the list of schemes of one
// model with the one in use. `config` keeps them in two files of the
// configuration folder:
//  - "scanner.conf", a Qt INI settings file (UTF-8) whose key
//    [scanner] schemes names the scheme file;
//  - the scheme file (default "scanner.schm"): one line of Base64 (standard
//    alphabet, "=" padding) of one compact JSON document:
//      {"<config name>":[{"cur_sel":n},
//                        {"scheme":"<name>","opts":[{"name":..,"extra":..,"value":..},..]},..],..}
//    with members in the order they were last saved. A configuration name
//    holding "/" is stored as nested objects.
// It also reads and writes the 808-byte custom tone-curve files.
//
// Only the GUI thread uses these classes.

#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QSettings;
namespace qn {
class json;
}

// Name of the built-in default scheme, element 0 of every configuration.
inline constexpr char default_scheme_name[] = "默认设置";
// The driver's title of the custom tone-curve switch; its `extra` holds the
// path of the tone-curve file.
inline constexpr char tone_curve_option_title[] = "启用色调曲线";

// One saved option value of a scheme.
struct _opt_val
{
    std::string name;  // option title as the driver shows it; the matching key
    std::string type;  // "bool", "int", "float" or "string"; not stored, empty after loading
    std::string value; // "true"/"false", "%d", "%f" (C locale, see config::number_to_value) or the text
    std::string extra; // tone-curve file path for the tone-curve switch, else empty
};

// A named scheme.
struct _opt_scheme
{
    std::string name;
    std::vector<_opt_val> opts;
};

// The configuration of one scanner model.
struct _dev_configs
{
    std::string name;     // configuration name (config::device_to_config_dev_name)
    int32_t cur_sel = -1; // current scheme is schemes[cur_sel + 1]; -1 (or a missing one) = default
    std::vector<_opt_scheme> schemes{_opt_scheme{default_scheme_name, {}}};
};

// Equalities for std::find: by name, byte for byte.
bool operator==(const _opt_val& v, const std::string& name);
bool operator==(const _opt_val& v, const char* name);
bool operator==(const _opt_scheme& s, const std::string& name);
bool operator==(const _dev_configs& c, const std::string& name);

// A custom tone curve, exactly as stored in a tone-curve file and as sent to
// the driver.
struct _gamma_point
{
    uint8_t x;
    uint8_t y;
};

struct _user_gamma
{
    uint32_t reserved;            // 0
    uint8_t pt_count[4];          // key points of the grey/master, red, green, blue curves; each <= 4
    _gamma_point keypoint[4][4];  // four points per curve
    uint8_t table[768];           // grey in the first 256 bytes, colour as three 256-byte planes
};
static_assert(sizeof(_user_gamma) == 808, "a tone-curve block is 808 bytes");

class config
{
public:
    config();
    ~config();

    config(const config&) = delete;
    config& operator=(const config&) = delete;

    // Opens the settings file `name` ("scanner.conf" when empty; relative
    // names are in the configuration folder) and reloads the schemes.
    // Always 0.
    int load(const QString& name);

    // Path of the settings file as opened; empty before load().
    QString get_file() const;

    // Value of group/key in the settings file as text; `def` before load()
    // or when absent.
    QString get_val(const QString& group, const QString& key, const QString& def) const;

    // Path of the scheme file: [scanner] schemes, relative to the settings
    // file's folder; when missing, the configuration folder + "scanner.schm",
    // which is then written under that key.
    QString get_scanner_config_file();

    // Rebuilds the document from the scheme file. A file that holds
    // something but does not decode to a scheme document (trailing data
    // after one included, or a file past the size cap) is remembered, so
    // that the next save moves it aside instead of overwriting it.
    void reload_schemes();

    // Stores one configuration as the document's last member and rewrites
    // the whole scheme file atomically. 0 on success, else an errno value
    // (the file on disk is then the old one); ENAMETOOLONG for a
    // configuration name of so many "/"-separated parts that the document
    // would nest deeper than the loader reads back.
    int save_scanner_configs(const _dev_configs* cfg);

    // Sets out->name to the configuration name of `deviceName`, out->cur_sel
    // to the stored one (-1 when none) and appends the stored schemes.
    void load_scanner_configs(const QString& deviceName, _dev_configs* out) const;

    // Appends one configuration per stored model.
    void load_all_scanner_configs(std::vector<_dev_configs>& out);

    // The application's folder.
    static QString self_path();
    // The whole file as bytes, cut at its first NUL; empty when unreadable,
    // not a regular file (a FIFO or device is never waited on) or larger
    // than maxSize bytes.
    static std::string read_mini_file(const QString& path, uint64_t maxSize = 1u << 20);
    // Writes the bytes as the whole file, atomically. 0, or an errno value;
    // EPERM when something other than a regular file (a device node, a
    // FIFO) is there, which is left as it is.
    static int save_2_file(const QString& path, const void* data, unsigned long size);

    // The configuration name of a device: its UTF-8 name cut before the
    // first " - " (all units of one model share it).
    static std::string device_to_config_dev_name(const QString& deviceName);
    // Index of the configuration of `deviceName` (matched by configuration
    // name), or -1.
    static int find_config(const QString& deviceName, const std::vector<_dev_configs>& configs);
    // Whether `deviceName` is a unit of the model named `configName` (for
    // mapping a Device menu title back to a held device).
    static bool device_matches_config(const QString& deviceName, const QString& configName);

    static void to_lower(std::string& text);
    // Whether the path ends in an image/document suffix the program opens.
    static bool is_accessible_file(const std::string& path);

    // Tone-curve files are ".gma" files directly in the configuration
    // folder: a scheme file names them, and must not decide which other
    // file is read, overwritten or removed. A path elsewhere is ignored
    // (and logged) by the three functions below.
    static QString tone_curve_folder();
    static bool is_tone_curve_path(const std::string& path);

    // Whether a list can be a curve's key points as the curve editor keeps
    // one: 2 to 4 points within 0..255, the left end point first, the right
    // end point second, every other point strictly between them in x, no
    // two points at one x. The middle points may stand in either order.
    static bool is_key_point_list(const QList<QPoint>& points);
    // The key points of list k (0..3) of a block: as many as it counts, at
    // most the four it holds.
    static QList<QPoint> tone_curve_points(const _user_gamma& block, int k);
    // The block a tone curve starts from: no key points, three identity
    // planes.
    static _user_gamma reset_tone_curve();
    // Whether a block is one the program itself can have made: no key
    // points and the reset block's table, a grey curve (list 0 only) or a
    // colour curve (all four lists), each list counting at most four points
    // and passing is_key_point_list. Entries past a list's count are not
    // judged, nor the reserved word and key points of a block without key
    // points, nor the table of a block with key points.
    static bool is_tone_curve(const _user_gamma& block);
    // Reads an 808-byte tone-curve file into *out; the record is unchanged
    // on failure (a path outside the folder, missing file, other size, a
    // block that is_tone_curve refuses).
    static bool load_custom_gamma(const char* path, _user_gamma* out);
    // What a tone-curve file gave: a curve, nothing (a path outside the
    // folder, a missing, special or unreadable file), or no curve (a file
    // that was read but is not 808 bytes or holds a block is_tone_curve
    // refuses).
    enum class curve_file { usable, unreadable, no_curve };
    // load_custom_gamma, telling why a file was not used.
    static curve_file read_custom_gamma(const char* path, _user_gamma* out);
    // Writes the block as the whole file, atomically: 0, else an errno
    // value (EPERM for a path outside the folder), logged.
    static int save_custom_gamma(const std::string& path, const _user_gamma& block);
    // Removes a tone-curve file: only one inside the folder that reads as a
    // tone curve. True when it went.
    static bool remove_custom_gamma(const std::string& path);

    // Scheme value texts of fixed-point options, always in the C locale
    // whatever the process's numeric locale: "%f" form when writing; when
    // reading, a leading number as strtod would (0 when none), also taking
    // a "," decimal separator that an older file written under such a
    // locale may hold.
    static std::string number_to_value(double value);
    static double value_to_number(const std::string& text);

private:
    static QString config_folder();
    int keep_damaged_aside(const QString& path);

    std::unique_ptr<QSettings> settings_;
    QString conf_path_;
    std::unique_ptr<qn::json> schemes_;
    QString damaged_file_; // scheme file that held no readable document
};

#endif
