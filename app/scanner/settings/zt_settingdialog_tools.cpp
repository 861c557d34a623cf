// The scanner settings dialog's tool buttons: the scan-area tool and the
// tone-curve editor.

#include "zt_settingdialog.h"
#include "zt_settingdialog_p.h"

#include "CutPaperTool.h"
#include "ZtPrompt.h"
#include "zt_sanedriver.h"
#include "setPicClrTool.h"

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstring>

// ------------------------------------------------- scan area, tone curve

bool zt_settingdialog::has_area_options() const
{
    // An option number above 0 counts as present, and the area exists only when all four corner
    // options do.
    return tlx_opt > 0 && tly_opt > 0 && brx_opt > 0 && bry_opt > 0;
}

void zt_settingdialog::update_tool_buttons()
{
    // True only when the option has a control whose first widget is a checked QCheckBox; an option
    // of 0 or below, or a control of another kind, reads as unchecked.
    auto checked = [this](int opt) {
        auto* box = opt > 0 ? qobject_cast<QCheckBox*>(find_control(opt).value(0)) : nullptr;
        return box && box->isChecked();
    };
    // Without its four corner options a device has no area to draw.
    if (btn_regional_crop)
        btn_regional_crop->setEnabled(checked(area_opt) && has_area_options());
    // The tone-curve button depends on its own check box alone.
    if (btn_tone_curve)
        btn_tone_curve->setEnabled(checked(tone_opt));
}

void zt_settingdialog::slot_cutButtonClicked()
{
    // Without the four corners there is nothing to show or write back, so the tool never opens.
    if (!has_area_options())
        return;
    // The tool speaks scan pixels; any resolution carries millimetres there
    // and back, and 0 would divide by 0.
    const int res = dpi > 0 ? dpi : kDefaultDpi;
    // Each corner goes from millimetres to pixels as int(mm * k * res), truncated toward zero; the
    // way back divides by the same res * k, so a round trip loses at most the truncated fraction
    // of a pixel.
    const double k = cutDialog::kMmToInch;
    const double left = int(tlx_mm * k * res);
    const double top = int(tly_mm * k * res);
    const double right = int(brx_mm * k * res);
    const double bottom = int(res * bry_mm * k);
    // Width and height are the far corner minus the near one.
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
    // Pixels per millimetre: dividing by it undoes the conversion above, and the far corners are
    // the origin plus the size.
    const double ppm = res * k;
    tlx_mm = r.x() / ppm;
    tly_mm = r.y() / ppm;
    brx_mm = (r.x() + r.width()) / ppm;
    bry_mm = (r.y() + r.height()) / ppm;
    // Each pair is a corner's option number and its new millimetres; options count from 1 while
    // the table counts from 0, so option n is entry n - 1, and a number outside the table updates
    // only the driver.
    for (const auto& corner : {qMakePair(tlx_opt, tlx_mm), qMakePair(tly_opt, tly_mm), qMakePair(brx_opt, brx_mm),
                               qMakePair(bry_opt, bry_mm)}) {
        // SANE fixed-point words carry 16 fractional bits, so the millimetres are multiplied by
        // 65536 and truncated; 12.5 mm becomes 819200.
        SANE_Word word = static_cast<SANE_Word>(corner.second * 65536);
        SANE_Int info = 0;
        driver->set_value(corner.first, &word, &info);
        // The table holds what the option now is, so a later refresh of the
        // copies keeps this area.
        if (corner.first >= 1 && corner.first <= opt_table.size())
            opt_table[corner.first - 1].second = word;
    }
    // The changes are recorded only after the driver holds all four corners.
    record_changed_option(tlx_opt, tlx_mm);
    record_changed_option(brx_opt, brx_mm);
    record_changed_option(tly_opt, tly_mm);
    record_changed_option(bry_opt, bry_mm);
}

void zt_settingdialog::slot_gammaButtonClicked()
{
    // Grey and black-and-white both edit a single curve, while every other mode edits four lists.
    const bool grey = colour_mode == QString::fromUtf8(kModeGrey) || colour_mode == QString::fromUtf8(kModeBw);
    auto stored = [this](int k) { return config::tone_curve_points(user_gamma, k); };
    auto keep = [](_user_gamma& g, int k, const QList<QPoint>& points) {
        // At most four points per curve are kept, and each coordinate keeps only its low byte, so
        // 300 becomes 44.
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
        // Stored lists are handed to the tool only when all four hold points; one empty list means
        // none are handed over.
        if (std::none_of(lists.cbegin(), lists.cend(), [](const QList<QPoint>& l) { return l.isEmpty(); }))
            tool.setRGBKeyTable(lists);
        tool.setColorMode(0);
    }
    if (ZtPrompt::execDialog(&tool) != QDialog::Accepted)
        return;

    _user_gamma g;
    // Zeroed first so counts, points and table entries the tool does not fill stay 0.
    std::memset(&g, 0, sizeof g);
    if (grey) {
        keep(g, 0, tool.getGrayKeyTable());
        tool.getGrayTable(g.table, 256);
    } else {
        const QVector<QList<QPoint>> lists = tool.getRGBKeyTable();
        for (int k = 0; k < 4 && k < lists.size(); ++k)
            keep(g, k, lists[k]);
        unsigned char t[768];
        // If the tool cannot fill the table, the method returns before user_gamma or the driver
        // changes.
        if (!tool.getRGBTable(t, sizeof t))
            return;
        // t holds three bytes per entry, and each triple is spread over three 256-entry blocks in
        // reverse order: entry 1 puts t[5] at table[1], t[4] at table[257] and t[3] at table[513].
        for (int i = 0; i < 256; ++i) {
            g.table[i] = t[3 * i + 2];
            g.table[256 + i] = t[3 * i + 1];
            g.table[512 + i] = t[3 * i];
        }
    }
    // The member is replaced only once the new curve is complete, and the driver is handed the
    // member rather than the local.
    user_gamma = g;
    driver->set_custom_gamma(&user_gamma);
}
