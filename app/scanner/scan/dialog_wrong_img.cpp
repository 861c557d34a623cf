#include "dialog_wrong_img.h"

#include "ZtImgView.h"
#include "ZtUIGlobal.h"
#include "ui_dialog_wrong_img.h"

#include <QCloseEvent>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <string>

dialog_wrong_img::dialog_wrong_img(QWidget* parent, QString imageFile, int index, int status)
    : QDialog(parent), m_imageFile(std::move(imageFile)), m_index(index), m_status(status),
      ui(new Ui_Dialog_wrong_img)
{
    ui->setupUi(this);
    setWindowTitle(titleFor(status));

    m_view = new ZtImgView(this);
    m_view->setGeometry(0, 0, 300, 200);
    m_view->setFixedSize(300, 200);

    m_pageLoader.load(getStdString(m_imageFile), 0, [this](ZtImgView::Prepared page) {
        if (page.isValid())
            m_view->takePrepared(std::move(page));
    });
}

dialog_wrong_img::~dialog_wrong_img()
{
    m_pageLoader.stop();
    delete ui;
}

QString dialog_wrong_img::titleFor(int status)
{
    switch (status) {
    case 2:
        return QString::fromUtf8("双张图片，请确认是否要保留");
    case 3:
        return QString::fromUtf8("卡纸图片，请确认是否要保留");
    default:
        return QString::fromUtf8("异常（%1）图片，请确认是否要保留").arg(status);
    }
}

QPoint dialog_wrong_img::cascadePosition(QPoint base, const QList<QPoint>& taken, QSize size, QRect area)
{
    const QPoint step(32, 32);
    // A window manager reports a dialog by its frame, a little off from
    // where it was placed: a place is taken when a dialog stands less than
    // a step from it.
    auto takenNear = [&](QPoint place) {
        return std::any_of(taken.cbegin(), taken.cend(), [&](QPoint p) {
            return qAbs(p.x() - place.x()) < step.x() && qAbs(p.y() - place.y()) < step.y();
        });
    };
    QPoint place = base;
    // At most one step per place taken finds a free one.
    for (int i = 0; i <= taken.size() && takenNear(place); ++i) {
        place += step;
        if (area.isValid() && !area.contains(QRect(place, size))) {
            place.setX(qMax(area.left(), qMin(place.x(), area.right() + 1 - size.width())));
            place.setY(qMax(area.top(), qMin(place.y(), area.bottom() + 1 - size.height())));
        }
    }
    return place;
}

void dialog_wrong_img::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_placed || !parentWidget())
        return;
    // Placed once, when first shown (before the window is mapped, so a
    // window manager takes the place as the program's): Qt has centred it
    // on the window, where the dialogs of earlier abnormal pages of this
    // scan may already stand. Each of them counts where it was placed and
    // where it is now (the user may have moved it).
    QList<QPoint> taken;
    const auto others = parentWidget()->findChildren<dialog_wrong_img*>(QString(), Qt::FindDirectChildrenOnly);
    for (const dialog_wrong_img* other : others) {
        if (other == this || !other->isVisible())
            continue;
        taken << other->pos();
        if (other->m_placed)
            taken << other->m_placedAt;
    }
    const QRect area = screen() ? screen()->availableGeometry() : QRect();
    m_placedAt = cascadePosition(pos(), taken, size(), area);
    m_placed = true;
    move(m_placedAt);
}

void dialog_wrong_img::closeEvent(QCloseEvent* event)
{
    event->accept();
    // OK and Cancel hide the dialog (accept/reject) and then close it; the
    // decision is sent once, however the dialog is closed.
    if (m_decided)
        return;
    m_decided = true;
    emit handle_wrong_img(this, m_save);
}

void dialog_wrong_img::reject()
{
    QDialog::reject();
    if (!m_decided) {
        m_save = false;
        close();
    }
}

void dialog_wrong_img::on_buttonBox_accepted()
{
    m_save = true;
    close();
}

void dialog_wrong_img::on_buttonBox_rejected()
{
    m_save = false;
    close();
}
