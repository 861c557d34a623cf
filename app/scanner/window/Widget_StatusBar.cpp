/*
 * Builds the status bar from its designer form, adds a small tool bar with the zoom label between
 * the optional zoom-in and zoom-out actions, and offers setters that format page, image size,
 * mouse position, zoom and device status into their labels. A double click on the device-status
 * label is caught by the event filter the constructor installs and is passed on as
 * statusInfoDblClick.
 */
#include "Widget_StatusBar.h"

#include "ui_Widget_StatusBar.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QToolBar>

Widget_StatusBar::Widget_StatusBar(QAction* zoomIn, QAction* zoomOut, QWidget* parent)
    : QWidget(parent), ui(new Ui_Widget_StatusBar), m_lblZoom(nullptr)
{
    ui->setupUi(this);
    ui->lbl_page->setText(tr("page"));
    ui->lbl_size->setText(tr("size"));
    ui->lbl_mousePos->setText(tr("mousePos"));

    auto* toolBar = new QToolBar(this);
    toolBar->setFixedHeight(20);
    toolBar->setIconSize(QSize(16, 16));
    m_lblZoom = new QLabel(QStringLiteral("0%"), toolBar);
    m_lblZoom->setFixedWidth(40);
    m_lblZoom->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The "0%" given at creation is replaced at once by the translated "zoom" placeholder, which
    // stays until setScale is first called.
    m_lblZoom->setText(tr("zoom"));
    // Either action may be null; the label is then added without that button.
    if (zoomIn)
        toolBar->addAction(zoomIn);
    toolBar->addWidget(m_lblZoom);
    if (zoomOut)
        toolBar->addAction(zoomOut);
    ui->horizontalLayout->addWidget(toolBar, 0, Qt::AlignRight);

    ui->lbl_devSts->installEventFilter(this);
    // A long status (a stopped scan names the file it could not write) is
    // cut at the bar's end rather than widening the main window; the scan
    // log, a double click away, keeps it whole.
    ui->lbl_devSts->setMinimumWidth(1);
}

Widget_StatusBar::~Widget_StatusBar()
{
    delete ui;
}

void Widget_StatusBar::setPageInfo(int count, int index)
{
    // index is zero-based: index 2 of 5 shows "3/5".
    ui->lbl_page->setText(QStringLiteral("%1/%2").arg(index + 1).arg(count));
}

void Widget_StatusBar::setPixelInfo(int width, int height, int bits)
{
    ui->lbl_size->setText(QStringLiteral("%1*%2*%3").arg(width).arg(height).arg(bits));
}

void Widget_StatusBar::setMousePosInfo(int x, int y)
{
    ui->lbl_mousePos->setText(QStringLiteral("X:%1, Y:%2").arg(x).arg(y));
}

void Widget_StatusBar::setScale(double scale)
{
    // The percentage is truncated, not rounded: 1.259 shows "125%".
    m_lblZoom->setText(QStringLiteral("%1%").arg(static_cast<int>(scale * 100.0)));
}

void Widget_StatusBar::setDeviceStatusInfo(const QString& text, bool error)
{
    // A fresh default palette with only WindowText set, so the colour of an earlier error does not
    // linger.
    QPalette palette;
    palette.setColor(QPalette::WindowText, error ? Qt::red : Qt::black);
    ui->lbl_devSts->setPalette(palette);
    ui->lbl_devSts->setText(text);
    m_statusError = error;
}

QString Widget_StatusBar::deviceStatusInfo() const
{
    return ui->lbl_devSts->text();
}

bool Widget_StatusBar::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == ui->lbl_devSts && event->type() == QEvent::MouseButtonDblClick) {
        emit statusInfoDblClick();
        // Returning true consumes the double click; every other event goes on to the label.
        return true;
    }
    return false;
}
