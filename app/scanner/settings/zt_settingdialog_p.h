#ifndef ZT_SETTINGDIALOG_P_H
#define ZT_SETTINGDIALOG_P_H

// What the settings dialog's source files share and nothing else includes:
// property names, the option titles it knows by heart, and small tests on options.

#include "config.h"

#include <QString>

#include <sane/sane.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

inline bool title_is(const SANE_Option_Descriptor* d, const char* title)
{
    return d && d->title && std::strcmp(d->title, title) == 0;
}

inline bool name_is(const SANE_Option_Descriptor* d, const char* name)
{
    return d && d->name && std::strcmp(d->name, name) == 0;
}

inline QString utf8(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

// Whether both lists hold the same options with the same value texts.
// `skip` names an option whose value does not count (it must be in both).
inline bool same_options(const std::vector<_opt_val>& n, const std::vector<_opt_val>& o, const char* skip = nullptr)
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

#endif // ZT_SETTINGDIALOG_P_H
