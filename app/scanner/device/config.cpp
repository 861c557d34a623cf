#include "config.h"

#include "ZtBase.h"
#include "qn_base64.h"
#include "qn_json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <unistd.h>

bool operator==(const _opt_val& v, const std::string& name)
{
    return v.name == name;
}

bool operator==(const _opt_val& v, const char* name)
{
    return name && v.name == std::string(name);
}

bool operator==(const _opt_scheme& s, const std::string& name)
{
    return s.name == name;
}

bool operator==(const _dev_configs& c, const std::string& name)
{
    return c.name == name;
}

namespace {

constexpr char kSchemeFileName[] = "scanner.schm";
constexpr char kSettingsFileName[] = "scanner.conf";
constexpr char kSchemesKey[] = "scanner/schemes";
constexpr long kToneCurveSize = static_cast<long>(sizeof(_user_gamma));
// Caps on what is read: a settings file of a few kilobytes, a scheme file of
// some thousand schemes. A larger file is not one of ours.
constexpr uint64_t kMaxSettingsFile = 1u << 20;
constexpr uint64_t kMaxSchemeFile = 32u << 20;
// The deepest document the JSON reader reads back (cJSON's nesting limit).
constexpr int kJsonNestingLimit = 1000;

// Reads a whole regular file of at most `cap` bytes; false for a missing,
// special (FIFO, device: never opened to wait on) or larger file.
// `too_large`, when given, tells the last from the others.
bool read_regular_file(const QString& path, uint64_t cap, QByteArray* out, bool* too_large = nullptr)
{
    out->clear();
    if (too_large)
        *too_large = false;
    int fd = -1;
    uint64_t size = 0;
    const QByteArray name = QFile::encodeName(path);
    const ZtResult opened = ZtBase_OpenRegularFile(name.constData(), cap, &fd, &size);
    if (too_large)
        *too_large = opened == ZT_RESULT_TOO_LARGE;
    if (opened != ZT_RESULT_OK)
        return false;
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The size it has, and a byte more: a file that grew past the cap
    // meanwhile is refused too.
    *out = f.read(static_cast<qint64>(size) + 1);
    while (static_cast<uint64_t>(out->size()) <= cap && !f.atEnd()) {
        const QByteArray more = f.read(64 * 1024);
        if (more.isEmpty())
            break;
        out->append(more);
    }
    if (static_cast<uint64_t>(out->size()) > cap) {
        out->clear();
        if (too_large)
            *too_large = true;
        return false;
    }
    return true;
}

// Whether something other than a regular file (a device node, a FIFO, a
// folder) sits at `path`: such a thing is never read nor replaced.
bool is_special(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

bool has_values(const _opt_scheme& s)
{
    return !s.opts.empty();
}

// The stored cur_sel counts only the schemes that are written (those with
// values), so that after loading it names the same scheme as in memory.
int stored_cur_sel(const _dev_configs& cfg)
{
    if (cfg.cur_sel < 0)
        return -1;
    const size_t current = static_cast<size_t>(cfg.cur_sel) + 1;
    if (current >= cfg.schemes.size() || !has_values(cfg.schemes[current]))
        return -1;
    return static_cast<int>(std::count_if(cfg.schemes.begin(), cfg.schemes.begin() + current, has_values));
}

} // namespace

config::config() = default;

// Destroying the settings object flushes its pending changes to the file.
config::~config() = default;

QString config::config_folder()
{
    char buf[512] = {0};
    if (ZtBase_GetConfigPath(buf, sizeof buf - 1) != ZT_RESULT_OK)
        buf[0] = '\0';
    return QString::fromUtf8(buf);
}

int config::load(const QString& name)
{
    settings_.reset();
    const QString file = name.isEmpty() ? QString::fromLatin1(kSettingsFileName) : name;
    conf_path_ = file.startsWith(QLatin1Char('/')) ? file : config_folder() + file;
    // QSettings would block on a FIFO and replace a device node when it
    // writes; a settings file past its cap is not read whole either.
    const QFileInfo info(conf_path_);
    if (is_special(conf_path_) || static_cast<uint64_t>(info.size()) > kMaxSettingsFile) {
        ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING, "settings file %s is not a readable regular file: not used",
                         QFile::encodeName(conf_path_).constData());
    } else {
        settings_ = std::make_unique<QSettings>(conf_path_, QSettings::IniFormat);
        settings_->setIniCodec("UTF-8");
    }
    reload_schemes();
    return 0;
}

QString config::get_file() const
{
    return conf_path_;
}

QString config::get_val(const QString& group, const QString& key, const QString& def) const
{
    if (!settings_)
        return def;
    const QVariant v = settings_->value(group + QLatin1Char('/') + key);
    if (!v.isValid())
        return def;
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(v.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return QString::number(static_cast<double>(v.toFloat()), 'f', 6);
    default:
        return v.toString();
    }
}

QString config::get_scanner_config_file()
{
    QString file = get_val(QStringLiteral("scanner"), QStringLiteral("schemes"), QString());
    if (file.isEmpty()) {
        file = config_folder() + QLatin1String(kSchemeFileName);
        if (settings_)
            settings_->setValue(QLatin1String(kSchemesKey), file);
    }
    if (!file.startsWith(QLatin1Char('/'))) {
        const int slash = conf_path_.lastIndexOf(QLatin1Char('/'));
        file.prepend(slash >= 0 ? conf_path_.left(slash + 1) : QString());
    }
    return file;
}

void config::reload_schemes()
{
    schemes_.reset();
    damaged_file_.clear();

    const QString file = get_scanner_config_file();
    const std::string text = read_mini_file(file, kMaxSchemeFile);
    if (!text.empty()) {
        const std::string decoded = qn::base64().decode(text.data(), text.size());
        auto doc = std::make_unique<qn::json>();
        // A document followed by more than white space is damaged as well:
        // the next save would silently drop what follows.
        if (doc->attach_whole(decoded) && doc->is_object()) {
            schemes_ = std::move(doc);
            return;
        }
    }
    QFileInfo info(file);
    if (info.isFile() && info.size() > 0)
        damaged_file_ = file;
}

int config::keep_damaged_aside(const QString& path)
{
    if (!QFileInfo::exists(path))
        return 0;
    for (int n = 1; n < 1000; ++n) {
        const QString aside = path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        if (QFileInfo::exists(aside))
            continue;
        if (QFile::rename(path, aside))
            return 0;
        return EIO;
    }
    return EEXIST;
}

int config::save_scanner_configs(const _dev_configs* cfg)
{
    if (!cfg)
        return EINVAL;
    if (!schemes_) {
        schemes_ = std::make_unique<qn::json>();
        schemes_->create_empty(false);
    }
    const char* key = cfg->name.c_str();
    // A name of many "/"-separated parts nests that deep: a document deeper
    // than the reader takes back would lose every model's schemes at the
    // next load, so such a configuration is not stored.
    int parts = 0;
    for (size_t i = 0; i < cfg->name.size(); ++i)
        parts += cfg->name[i] != '/' && (i == 0 || cfg->name[i - 1] == '/');
    // Root, the name's objects (the last one is the member's array), a
    // scheme, its options array and an option.
    if (1 + parts + 3 > kJsonNestingLimit) {
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "schemes of a device name of %d parts are not stored", parts);
        return ENAMETOOLONG;
    }
    schemes_->remove(key);

    qn::json member;
    member.create_empty(true);
    {
        qn::json head;
        head.set_value("cur_sel", stored_cur_sel(*cfg));
        member.set_value(nullptr, &head);
    }
    for (size_t i = 0; i < cfg->schemes.size(); ++i) {
        const _opt_scheme& scheme = cfg->schemes[i];
        if (!has_values(scheme))
            continue;
        qn::json opts;
        opts.create_empty(true);
        for (const _opt_val& v : scheme.opts) {
            qn::json item;
            item.set_value("name", v.name);
            item.set_value("extra", v.extra);
            item.set_value("value", v.value);
            opts.set_value(nullptr, &item);
        }
        // Values and tone-curve paths are the user's: the log holds them only
        // when debugging is asked for.
        ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "scheme %d: %s", static_cast<int>(i + 1), opts.to_string(false).c_str());
        qn::json entry;
        entry.set_value("scheme", scheme.name);
        entry.set_value("opts", &opts);
        member.set_value(nullptr, &entry);
    }
    // An empty configuration name names no member: the document is written
    // unchanged.
    schemes_->set_value(key, &member);

    const std::string text = schemes_->to_string(false);
    const std::string encoded = qn::base64().encode(text.data(), text.size(), qn::base64::no_line_breaks, true);
    const QString file = get_scanner_config_file();
    if (!damaged_file_.isEmpty()) {
        if (damaged_file_ == file) {
            if (const int err = keep_damaged_aside(file))
                return err;
        }
        damaged_file_.clear();
    }
    return save_2_file(file, encoded.data(), encoded.size());
}

void config::load_scanner_configs(const QString& deviceName, _dev_configs* out) const
{
    if (!out)
        return;
    out->name = device_to_config_dev_name(deviceName);
    out->cur_sel = -1;
    if (!schemes_)
        return;

    qn::json* copy = nullptr;
    if (!schemes_->get_value(out->name.c_str(), copy) || !copy)
        return;
    std::unique_ptr<qn::json> member(copy);

    std::string text;
    if (!member->first_child(text))
        return;
    {
        qn::json head;
        int sel = -1;
        if (head.attach_text(text.c_str()) && head.get_value("cur_sel", sel))
            out->cur_sel = sel;
    }
    while (member->next_child(text)) {
        qn::json element;
        if (text.empty() || !element.attach_text(text.c_str()))
            continue;
        _opt_scheme scheme;
        element.get_value("scheme", scheme.name);
        qn::json* opts_copy = nullptr;
        if (!element.get_value("opts", opts_copy) || !opts_copy)
            continue;
        std::unique_ptr<qn::json> opts(opts_copy);
        std::string item_text;
        for (bool more = opts->first_child(item_text); more; more = opts->next_child(item_text)) {
            qn::json item;
            if (item_text.empty() || !item.attach_text(item_text.c_str()))
                continue;
            _opt_val v;
            if (!item.get_value("name", v.name) || !item.get_value("value", v.value))
                continue;
            item.get_value("extra", v.extra);
            scheme.opts.push_back(std::move(v));
        }
        if (has_values(scheme))
            out->schemes.push_back(std::move(scheme));
    }
}

void config::load_all_scanner_configs(std::vector<_dev_configs>& out)
{
    if (!schemes_)
        return;
    std::vector<std::string> names;
    std::string text, name;
    for (bool more = schemes_->first_child(text, &name); more; more = schemes_->next_child(text, &name)) {
        if (!name.empty())
            names.push_back(name);
        name.clear();
    }
    for (const std::string& n : names) {
        _dev_configs cfg;
        load_scanner_configs(QString::fromStdString(n), &cfg);
        out.push_back(std::move(cfg));
    }
}

QString config::self_path()
{
    return QCoreApplication::applicationDirPath();
}

std::string config::read_mini_file(const QString& path, uint64_t maxSize)
{
    QByteArray bytes;
    if (!read_regular_file(path, maxSize, &bytes))
        return std::string();
    const int nul = bytes.indexOf('\0');
    return nul >= 0 ? std::string(bytes.constData(), static_cast<size_t>(nul))
                    : std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

int config::save_2_file(const QString& path, const void* data, unsigned long size)
{
    if (!data && size)
        return EINVAL;
    // A device node or FIFO under the name is left alone, not replaced by a
    // regular file.
    if (is_special(path))
        return EPERM;
    // Written beside the target and renamed over it: a crash or a full disk
    // leaves the old file or the new one.
    QSaveFile f(path);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly)) {
        const int err = errno;
        return err ? err : EIO;
    }
    if (size && f.write(static_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        const int err = errno;
        f.cancelWriting();
        return err ? err : EIO;
    }
    errno = 0;
    if (!f.commit()) {
        const int err = errno;
        return err ? err : EIO;
    }
    return 0;
}

std::string config::device_to_config_dev_name(const QString& deviceName)
{
    const QByteArray utf8 = deviceName.toUtf8();
    std::string name(utf8.constData(), static_cast<size_t>(utf8.size()));
    const size_t cut = name.find(" - ");
    if (cut != std::string::npos)
        name.resize(cut);
    return name;
}

int config::find_config(const QString& deviceName, const std::vector<_dev_configs>& configs)
{
    const auto it = std::find(configs.begin(), configs.end(), device_to_config_dev_name(deviceName));
    return it == configs.end() ? -1 : static_cast<int>(it - configs.begin());
}

bool config::device_matches_config(const QString& deviceName, const QString& configName)
{
    const QByteArray utf8 = configName.toUtf8();
    return device_to_config_dev_name(deviceName) == std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

void config::to_lower(std::string& text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

bool config::is_accessible_file(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string suffix = path.substr(dot + 1);
    to_lower(suffix);
    static const char* const kSuffixes[] = {"png", "jpg", "jpeg", "bmp", "tif", "pdf"};
    return std::any_of(std::begin(kSuffixes), std::end(kSuffixes), [&](const char* s) { return suffix == s; });
}

QString config::tone_curve_folder()
{
    return config_folder();
}

bool config::is_tone_curve_path(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    const QString folder = tone_curve_folder();
    bool inside = false;
    if (!folder.isEmpty() && QDir::isAbsolutePath(file) && file.endsWith(QLatin1String(".gma"))) {
        const QFileInfo info(QDir::cleanPath(file));
        const QString parent = info.absolutePath();
        const QString own = QDir::cleanPath(folder);
        // The folder may be reached through a link: compare where both lead.
        inside = !info.fileName().startsWith(QLatin1Char('.'))
                 && (parent == own
                     || (!QFileInfo(parent).canonicalFilePath().isEmpty()
                         && QFileInfo(parent).canonicalFilePath() == QFileInfo(own).canonicalFilePath()));
    }
    if (!inside && !path.empty())
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "a tone-curve path outside the configuration folder is ignored");
    return inside;
}

int config::save_custom_gamma(const std::string& path, const _user_gamma& block)
{
    if (!is_tone_curve_path(path))
        return EPERM;
    const int error = save_2_file(QString::fromStdString(path), &block, sizeof block);
    if (error != 0)
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "tone-curve file not written: %s", std::strerror(error));
    return error;
}

bool config::remove_custom_gamma(const std::string& path)
{
    _user_gamma scratch;
    return load_custom_gamma(path.c_str(), &scratch) && QFile::remove(QString::fromStdString(path));
}

bool config::load_custom_gamma(const char* path, _user_gamma* out)
{
    return read_custom_gamma(path, out) == curve_file::usable;
}

config::curve_file config::read_custom_gamma(const char* path, _user_gamma* out)
{
    if (!path || !out || !is_tone_curve_path(path))
        return curve_file::unreadable;
    QByteArray bytes;
    bool too_large = false;
    if (!read_regular_file(QFile::decodeName(path), kToneCurveSize, &bytes, &too_large))
        return too_large && ::access(path, R_OK) == 0 ? curve_file::no_curve : curve_file::unreadable;
    if (bytes.size() != kToneCurveSize)
        return curve_file::no_curve;
    _user_gamma block;
    std::memcpy(&block, bytes.constData(), sizeof block);
    // A curve the editor could not have drawn (all zero bytes, stray data)
    // would scan every page through a table nobody chose.
    if (!is_tone_curve(block))
        return curve_file::no_curve;
    std::memcpy(out, &block, sizeof block);
    return curve_file::usable;
}

bool config::is_key_point_list(const QList<QPoint>& points)
{
    if (points.size() < 2 || points.size() > 4)
        return false;
    for (int i = 0; i < points.size(); ++i) {
        const QPoint& p = points[i];
        if (p.x() < 0 || p.x() > 255 || p.y() < 0 || p.y() > 255)
            return false;
        for (int j = 0; j < i; ++j) {
            if (points[j].x() == p.x())
                return false;
        }
    }
    // Two equal x make the curve's system singular; a middle point outside
    // the end points breaks every mouse rule.
    if (points[0].x() >= points[1].x())
        return false;
    for (int i = 2; i < points.size(); ++i) {
        if (points[i].x() <= points[0].x() || points[i].x() >= points[1].x())
            return false;
    }
    return true;
}

QList<QPoint> config::tone_curve_points(const _user_gamma& block, int k)
{
    QList<QPoint> points;
    const int n = std::min<int>(block.pt_count[k], 4);
    for (int p = 0; p < n; ++p)
        points << QPoint(block.keypoint[k][p].x, block.keypoint[k][p].y);
    return points;
}

_user_gamma config::reset_tone_curve()
{
    _user_gamma block;
    std::memset(&block, 0, sizeof block);
    for (int i = 0; i < 768; ++i)
        block.table[i] = static_cast<uint8_t>(i % 256);
    return block;
}

bool config::is_tone_curve(const _user_gamma& block)
{
    auto sound_list = [&block](int k) {
        return block.pt_count[k] <= 4 && is_key_point_list(tone_curve_points(block, k));
    };
    const uint8_t* counts = block.pt_count;
    if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0 && counts[3] == 0) {
        // The reset block: a scheme whose switch was turned on and whose
        // curve was never drawn keeps it.
        const _user_gamma reset = reset_tone_curve();
        return std::memcmp(block.table, reset.table, sizeof block.table) == 0;
    }
    if (!sound_list(0))
        return false;
    if (counts[1] == 0 && counts[2] == 0 && counts[3] == 0)
        return true; // grey
    return sound_list(1) && sound_list(2) && sound_list(3);
}

std::string config::number_to_value(double value)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.setf(std::ios::fixed, std::ios::floatfield);
    s.precision(6);
    s << value;
    return s.str();
}

double config::value_to_number(const std::string& text)
{
    size_t begin = 0;
    while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    std::string number = text.substr(begin);
    if (!number.empty() && number[0] == '+')
        number.erase(0, 1);
    // An older file written under a locale with a decimal comma.
    const size_t comma = number.find(',');
    if (comma != std::string::npos && number.find('.') == std::string::npos)
        number[comma] = '.';
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return 0;
    return result.ec == std::errc() ? value : 0;
}
