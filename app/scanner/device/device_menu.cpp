/*
 * Builds the Device menu from the window's configuration list and reports the user's choices.
 * update() is the only place submenus and entries are made. It looks a submenu up by title, then
 * reuses or creates it, and remakes its scheme entries inside one QActionGroup shared by all
 * submenus. m_checkedAction remembers the entry the menu counts as checked; setOptionChecked and
 * on_act_triggered keep it up to date, and it is how a repeated choice is told apart from a new
 * one.
 */
#include "device_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>

namespace {
// Set on each entry by update() and read back by on_act_triggered. It holds the submenu title, so
// the model is known without searching m_menus.
const char kDeviceNameProperty[] = "device_name";
}

device_menu::device_menu(QWidget* parent)
    : QMenu(parent)
{
    init();
}

device_menu::device_menu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
    init();
}

// Submenus, entries and the group are children of the menu.
device_menu::~device_menu() = default;

void device_menu::init()
{
    // No submenu exists yet, so update(nullptr) only adds the disabled "no device" entry. The
    // signal is connected once because the group outlives every rebuild.
    m_actionGroup = new QActionGroup(this);
    update(nullptr);
    connect(m_actionGroup, &QActionGroup::triggered, this, &device_menu::on_act_triggered);
}

void device_menu::update(const std::vector<_dev_configs>* configs)
{
    // std::mutex is not recursive, so code under this lock must use m_menus directly and must not
    // call find_device_menu or find_device_config.
    std::lock_guard<std::mutex> lock(m_mutex);

    if (m_noDeviceAction) {
        removeAction(m_noDeviceAction);
        delete m_noDeviceAction;
        m_noDeviceAction = nullptr;
    }
    // Every known submenu starts disabled and only those named in configs are enabled again, so a
    // model no longer listed keeps its submenu, greyed.
    for (const _pop_menu& record : m_menus)
        record.menu->setEnabled(false);

    if (!configs || configs->empty()) {
        if (m_menus.empty()) {
            m_noDeviceAction = addAction(tr("no device"));
            m_noDeviceAction->setEnabled(false);
        }
        return;
    }

    for (const _dev_configs& cfg : *configs) {
        const QString title = QString::fromStdString(cfg.name);
        _pop_menu record;
        // A name repeated in configs finds the record pushed for its first occurrence, so the
        // later entries replace the earlier ones.
        auto found = std::find_if(m_menus.begin(), m_menus.end(),
                                  [&](const _pop_menu& r) { return r.menu->title() == title; });
        if (found != m_menus.end()) {
            record.menu = found->menu;
            for (QAction* act : found->actions) {
                // Never let a pointer to a dropped entry match a new one.
                if (act == m_checkedAction)
                    m_checkedAction = nullptr;
                record.menu->removeAction(act);
                m_actionGroup->removeAction(act);
                // The entry leaves both the submenu and the exclusive group before it is deleted,
                // and the deletion goes through the event loop rather than happening at once.
                act->deleteLater();
            }
            // The record is pushed again at the end of m_menus, while the QMenu keeps its place in
            // this menu.
            m_menus.erase(found);
        } else {
            record.menu = new QMenu(title, this);
            addMenu(record.menu);
        }
        record.menu->setEnabled(true);
        record.menu->setToolTipsVisible(true);

        for (const _opt_scheme& scheme : cfg.schemes) {
            // Because all submenus share one group, checking an entry of one model unchecks the
            // checked entry of any other.
            QAction* act = m_actionGroup->addAction(QString::fromStdString(scheme.name));
            act->setProperty(kDeviceNameProperty, title);
            act->setCheckable(true);
            act->setChecked(false);
            record.menu->addAction(act);
            record.actions.push_back(act);

            QString tip;
            for (const _opt_val& v : scheme.opts)
                tip += QString::fromStdString(v.name) + QStringLiteral(": ") + QString::fromStdString(v.value)
                       + QLatin1Char('\n');
            // Names and values come from the driver and the scheme file: the
            // tip is always rich text with them escaped, so no markup of
            // theirs is ever rendered.
            act->setToolTip(Qt::convertFromPlainText(scheme.opts.empty() ? tr("default setting") : tip.trimmed()));
        }
        m_menus.push_back(std::move(record));
    }
}

QMenu* device_menu::find_menu_unlocked(const QString& device) const
{
    for (const _pop_menu& record : m_menus) {
        if (record.menu->title() == device)
            return record.menu;
    }
    return nullptr;
}

QAction* device_menu::find_action_unlocked(const QString& device, const QString& scheme) const
{
    for (const _pop_menu& record : m_menus) {
        if (record.menu->title() != device)
            continue;
        for (QAction* act : record.actions) {
            if (act->text() == scheme)
                return act;
        }
        return nullptr;
    }
    return nullptr;
}

QMenu* device_menu::find_device_menu(const QString& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return find_menu_unlocked(device);
}

QAction* device_menu::find_device_config(const QString& device, const QString& scheme)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return find_action_unlocked(device, scheme);
}

void device_menu::connectedDevice(const QString& device)
{
    if (QMenu* menu = find_device_menu(device))
        menu->setEnabled(true);
}

void device_menu::disconnectedDevice(const QString& device)
{
    if (QMenu* menu = find_device_menu(device))
        menu->setEnabled(false);
}

void device_menu::setOptionChecked(const QString& device, const QString& scheme, bool checked)
{
    QAction* act = find_device_config(device, scheme);
    if (!act) {
        // Forgetting m_checkedAction makes the next choice of the entry last counted as checked
        // report checked_now true, as a new choice.
        if (checked)
            m_checkedAction = nullptr;
        return;
    }
    act->setChecked(checked);
    if (checked)
        m_checkedAction = act;
    else if (act == m_checkedAction)
        m_checkedAction = nullptr;
}

void device_menu::get_online_devices(QList<QString>& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const _pop_menu& record : m_menus) {
        if (record.menu->isEnabled())
            out.append(record.menu->title());
    }
}

void device_menu::on_act_triggered(QAction* act)
{
    if (!act)
        return;
    // For example, choosing an entry of model M emits (M, scheme, true), and choosing it again
    // right after emits (M, scheme, false).
    const QString device = act->property(kDeviceNameProperty).toString();
    const QString opt = act->text();
    bool checked_now = true;
    if (act == m_checkedAction) {
        // The exclusive group keeps a chosen checked entry checked; choosing
        // it again means "this one no more".
        act->setChecked(false);
        m_checkedAction = nullptr;
        checked_now = false;
    } else {
        m_checkedAction = act;
    }
    emit scanOptionsChanged(device, opt, checked_now);
}
