/*
 * Builds the scan-log dialog's button row in code under the designer's list and keeps the list
 * bounded. One open scan is tracked through m_headerRow, m_headerText and m_receivedCount: a
 * header row starts the count, each received image rewrites the header with the count in
 * parentheses, and an end row restores the header's plain text and appends the total. updateStatus
 * shows the buttons that fit the device state, and closing the window emits stopScan.
 */
#include "dialog_log.h"

#include "ZtCfgFile.h"
#include "ui_dialog_log.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

dialog_log::dialog_log(QWidget* parent) : QDialog(parent), ui(new Ui_dialog_log)
{
    ui->setupUi(this);

    m_btnClear = new QPushButton(tr("clear"), this);
    m_btnClear->setObjectName(QStringLiteral("pbtn_clear"));
    m_cboxAutoScroll = new QCheckBox(tr("auto scroll"), this);
    m_cboxAutoScroll->setObjectName(QStringLiteral("cbox_autoScroll"));
    // Read from the "log" section of the configuration, on by default, and written back by
    // on_cbox_autoScroll_stateChanged.
    m_cboxAutoScroll->setChecked(getCfgValue("log", "autoScroll", true));
    m_btnStop = new QPushButton(tr("cancel scan"), this);
    m_btnStop->setObjectName(QStringLiteral("pbtn_stop"));
    m_btnExport = new QPushButton(tr("export images"), this);
    m_btnExport->setObjectName(QStringLiteral("pbtn_export"));
    m_btnContinue = new QPushButton(tr("continue scan"), this);
    m_btnContinue->setObjectName(QStringLiteral("pbtn_continuScan"));
    m_btnFinish = new QPushButton(tr("finish scan"), this);
    m_btnFinish->setObjectName(QStringLiteral("pbtn_finishScan"));

    // None of the buttons may swallow the Enter key as the dialog's default.
    for (QPushButton* button : {m_btnClear, m_btnStop, m_btnExport, m_btnContinue, m_btnFinish})
        button->setAutoDefault(false);

    auto* row = new QHBoxLayout;
    row->addWidget(m_btnClear);
    row->addWidget(m_cboxAutoScroll);
    row->addStretch();
    row->addWidget(m_btnStop);
    row->addWidget(m_btnExport);
    row->addWidget(m_btnContinue);
    row->addWidget(m_btnFinish);
    ui->verticalLayout->addLayout(row);

    // The handlers are plain private member functions, so these pointer-to-member connections are
    // what attaches them to their controls.
    connect(m_cboxAutoScroll, &QCheckBox::stateChanged, this, &dialog_log::on_cbox_autoScroll_stateChanged);
    connect(m_btnStop, &QPushButton::clicked, this, &dialog_log::on_pbtn_stop_clicked);
    connect(m_btnClear, &QPushButton::clicked, this, &dialog_log::on_pbtn_clear_clicked);
    connect(m_btnExport, &QPushButton::clicked, this, &dialog_log::on_pbtn_export_clicked);
    connect(m_btnContinue, &QPushButton::clicked, this, &dialog_log::on_pbtn_continuScan_cliked);
    connect(m_btnFinish, &QPushButton::clicked, this, &dialog_log::on_pbtn_finishScan_cliked);

    // Until updateStatus is called, only clear, auto scroll and export are shown.
    m_btnStop->hide();
    m_btnContinue->hide();
    m_btnFinish->hide();
}

dialog_log::~dialog_log()
{
    delete ui;
}

void dialog_log::addLog(const QString& text, bool error, int type)
{
    QListWidget* list = ui->listWidget;
    // Once the list holds more than 1000 rows, the oldest 100 go and the header's index moves with
    // them: a header at row 150 becomes row 50, and one among the removed rows becomes -1, so
    // later counts touch no wrong row.
    if (list->count() > kMaxRows) {
        for (int i = 0; i < kTrimRows; ++i)
            delete list->takeItem(0);
        if (m_headerRow >= 0) {
            m_headerRow -= kTrimRows;
            if (m_headerRow < 0)
                m_headerRow = -1;
        }
    }

    const QString rowText = QDateTime::currentDateTime().toString(QStringLiteral("[yy-MM-dd hh:mm:ss]"))
                            + QStringLiteral("  ") + text;
    auto* item = new QListWidgetItem(rowText);
    list->addItem(item);
    const int row = list->count() - 1;

    if (type == RowScanHeader) {
        // The stamped header text is kept so that image_received_from_scanner can rebuild it with
        // the running count each time.
        m_headerText = rowText.toUtf8().toStdString();
        m_headerRow = row;
        m_receivedCount = 0;
    } else if (type == RowScanEnd) {
        // The catalogue's text carries the count as "%u"; it is filled by
        // replacement, never used as a printf format.
        QString summary = tr("(epicycle scanning images %u picture)");
        summary.replace(QStringLiteral("%u"), QString::number(m_receivedCount));
        // Puts the header row back to its text without the "(n)" count, since the total goes on
        // the end row; the bounds check skips a header that was cleared or trimmed away.
        if (m_headerRow >= 0 && m_headerRow < row)
            list->item(m_headerRow)->setText(QString::fromStdString(m_headerText));
        item->setText(rowText + summary);
        // With no header open, later images only raise the count until the next header row.
        m_headerRow = -1;
        m_headerText.clear();
    }

    item->setForeground(error ? Qt::red : Qt::black);
    if (m_cboxAutoScroll->isChecked())
        list->scrollToItem(item);
}

void dialog_log::updateStatus(bool online, bool scanning)
{
    if (!online) {
        m_btnStop->hide();
        m_btnExport->hide();
        m_btnContinue->hide();
        m_btnFinish->hide();
    } else if (scanning) {
        m_btnStop->show();
        m_btnExport->hide();
        m_btnContinue->hide();
        m_btnFinish->hide();
    } else {
        m_btnStop->hide();
        // Export is shown here only when images were received since the last header row or
        // continue scan.
        if (m_receivedCount != 0)
            m_btnExport->show();
        m_btnContinue->show();
        m_btnFinish->show();
    }
}

void dialog_log::image_received_from_scanner()
{
    ++m_receivedCount;
    QListWidget* list = ui->listWidget;
    // Example: the header "[..] Start scan" reads "[..] Start scan(3)" after the third image.
    if (m_headerRow >= 0 && m_headerRow < list->count())
        list->item(m_headerRow)->setText(QString::fromStdString(m_headerText)
                                         + QStringLiteral("(%1)").arg(m_receivedCount));
}

void dialog_log::closeEvent(QCloseEvent* event)
{
    // Escape, through reject, and the finish button both arrive here through close(), so each of
    // them also asks for the scan to stop.
    emit stopScan();
    event->accept();
}

void dialog_log::reject()
{
    close();
}

void dialog_log::on_cbox_autoScroll_stateChanged(int state)
{
    // A partially checked state also counts as on.
    saveCfgValue("log", "autoScroll", state != Qt::Unchecked);
}

void dialog_log::on_pbtn_stop_clicked()
{
    emit stopScan();
}

void dialog_log::on_pbtn_clear_clicked()
{
    ui->listWidget->clear();
    // Only the rows go: the count and header text remain, and later images update no row.
    m_headerRow = -1;
}

void dialog_log::on_pbtn_export_clicked()
{
    emit exportScanned();
}

void dialog_log::on_pbtn_continuScan_cliked()
{
    // The count starts again for the continued pass, so the next updateStatus hides export until
    // an image arrives.
    m_receivedCount = 0;
    emit continueScan();
}

void dialog_log::on_pbtn_finishScan_cliked()
{
    close();
}
