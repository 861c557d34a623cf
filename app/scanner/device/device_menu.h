#ifndef DEVICE_MENU_H
#define DEVICE_MENU_H

// The Device menu: one submenu per scanner model the window knows, titled
// with its configuration name, holding one checkable entry per scheme (the
// built-in default first). All entries of all submenus are in one exclusive
// group, so at most one scheme of the whole menu is checked. Choosing an
// entry emits scanOptionsChanged(model, scheme, checked_now): checked_now is
// false when the user chose the entry that was already checked (the window
// then offers to close the device), true otherwise.
//
// Submenus are addressed by configuration name (config::device_to_config_dev_name),
// not by the full device name. GUI thread only.

#include "config.h"

#include <QList>
#include <QMenu>
#include <QString>

#include <mutex>
#include <vector>

class QAction;
class QActionGroup;

class device_menu : public QMenu
{
    Q_OBJECT

public:
    explicit device_menu(QWidget* parent = nullptr);
    device_menu(const QString& title, QWidget* parent = nullptr);
    ~device_menu() override;

    // Rebuilds the submenus of the given configurations (enabled, entries
    // remade, none checked) and disables every other submenu. Null or empty:
    // only disables, and shows the disabled "no device" entry when there is
    // no submenu at all. Submenus are never removed and keep their place.
    void update(const std::vector<_dev_configs>* configs);

    // Enable / disable the submenu titled `device`; no such submenu, no effect.
    void connectedDevice(const QString& device);
    void disconnectedDevice(const QString& device);

    // Checks (unchecking the previous one) or unchecks the entry `scheme` of
    // the submenu `device`. When there is no such entry and `checked` is set,
    // the menu stops counting any entry as checked.
    void setOptionChecked(const QString& device, const QString& scheme, bool checked);

    QMenu* find_device_menu(const QString& device);
    QAction* find_device_config(const QString& device, const QString& scheme);
    // Appends the titles of all enabled submenus, in menu order.
    void get_online_devices(QList<QString>& out);

signals:
    void scanOptionsChanged(const QString& device, const QString& opt, bool checked_now);

public slots:
    void on_act_triggered(QAction* act);

private:
    struct _pop_menu
    {
        QMenu* menu = nullptr;
        std::vector<QAction*> actions;
    };

    void init();
    QMenu* find_menu_unlocked(const QString& device) const;
    QAction* find_action_unlocked(const QString& device, const QString& scheme) const;

    std::vector<_pop_menu> m_menus;
    QAction* m_checkedAction = nullptr;
    QAction* m_noDeviceAction = nullptr;
    QActionGroup* m_actionGroup = nullptr;
    std::mutex m_mutex;
};

#endif
