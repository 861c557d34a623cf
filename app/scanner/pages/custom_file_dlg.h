#ifndef CUSTOM_FILE_DLG_H
#define CUSTOM_FILE_DLG_H

// Support for a dialog that embeds a non-native QFileDialog as a child widget
// and puts a file-name field of its own in place of the file dialog's, so that
// it decides which extension the file dialog sees. T is the owning dialog; it
// creates the controls, overrides the two handlers and connects them. The
// pointers point into the owner's widget tree and are freed by Qt's parent
// ownership, not here.

#include "ZtBase.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QObject>
#include <QPushButton>

#include <string>

template <typename T>
class custom_file_dlg
{
public:
    // One control to look for: kind 1 push button, 2 line edit, 3 list view;
    // text the control must show (UTF-8; empty matches any control of the
    // kind); found stays null until a match.
    struct _find_ctrl {
        int kind = 0;
        std::string text;
        QObject* found = nullptr;
    };

    // Depth-first search of obj and its descendants; true when found.
    static bool find_ctrls(QObject* obj, _find_ctrl* ctrl)
    {
        if (!obj || !ctrl)
            return false;
        switch (ctrl->kind) {
        case 1:
            if (QPushButton* button = qobject_cast<QPushButton*>(obj)) {
                if (textMatches(ctrl->text, button->text())) {
                    ctrl->found = obj;
                    return true;
                }
            } else if (QButtonGroup* group = qobject_cast<QButtonGroup*>(obj)) {
                const QList<QAbstractButton*> buttons = group->buttons();
                ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "file dialog: button group with %d buttons", int(buttons.size()));
                for (QAbstractButton* b : buttons) {
                    QPushButton* button = qobject_cast<QPushButton*>(b);
                    if (button && textMatches(ctrl->text, button->text())) {
                        ctrl->found = button;
                        return true;
                    }
                }
            }
            break;
        case 2:
            if (QLineEdit* edit = qobject_cast<QLineEdit*>(obj)) {
                if (textMatches(ctrl->text, edit->text())) {
                    ctrl->found = obj;
                    return true;
                }
            }
            break;
        case 3:
            if (qobject_cast<QListView*>(obj) && ctrl->text.empty()) {
                ctrl->found = obj;
                return true;
            }
            break;
        default:
            break;
        }
        // Not a match: note the list views passed on the way.
        if (qobject_cast<QListWidget*>(obj))
            ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "file dialog: list widget");
        else if (qobject_cast<QListView*>(obj))
            ZtBase_WriteInfo(ZT_LOG_LEVEL_DEBUG, "file dialog: list view %s", obj->objectName().toUtf8().constData());
        for (QObject* child : obj->children())
            if (find_ctrls(child, ctrl))
                return true;
        return false;
    }

protected:
    custom_file_dlg() = default;
    ~custom_file_dlg() = default;

    virtual void on_file_dialog_textChanged(const QString& path) = 0;
    virtual void on_file_dialog_returnPressed() = 0;

    QLineEdit* m_dlgNameEdit = nullptr;  // the file dialog's own name field
    QLineEdit* m_nameEdit = nullptr;     // the owner's name field shown instead
    QPushButton* m_saveButton = nullptr; // the file dialog's save button
    QFileDialog* m_fileDialog = nullptr; // the embedded file dialog
    QListView* m_listView = nullptr;     // the first list view inside it

private:
    static bool textMatches(const std::string& wanted, const QString& text)
    {
        if (wanted.empty())
            return true;
        const QByteArray utf8 = text.toUtf8();
        return wanted == std::string(utf8.constData(), size_t(utf8.size()));
    }
};

#endif // CUSTOM_FILE_DLG_H
