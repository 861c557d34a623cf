#ifndef DIALOG_LOG_H
#define DIALOG_LOG_H

#include <QDialog>

#include <string>

class QCheckBox;
class QPushButton;
class Ui_dialog_log;

// The scan-log window: time-stamped device and scan messages, the running
// page count on the line that opened the scan, and the buttons that cancel,
// continue or finish a scan and export its pages.
class dialog_log : public QDialog
{
    Q_OBJECT
public:
    // Row types of addLog.
    enum { RowPlain = 0, RowScanHeader = 1, RowScanEnd = 2 };
    // The list is trimmed by kTrimRows rows once it holds more than kMaxRows.
    static constexpr int kMaxRows = 1000;
    static constexpr int kTrimRows = 100;

    explicit dialog_log(QWidget* parent);
    ~dialog_log() override;

    void addLog(const QString& text, bool error, int type);
    void updateStatus(bool online, bool scanning);
    void image_received_from_scanner();

signals:
    void stopScan();
    void continueScan();
    void exportScanned();

public slots:
    // Escape closes the window like its close button, stop request included.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Button handlers, connected to their controls by the constructor.
    void on_cbox_autoScroll_stateChanged(int state);
    void on_pbtn_stop_clicked();
    void on_pbtn_clear_clicked();
    void on_pbtn_export_clicked();
    void on_pbtn_continuScan_cliked();
    void on_pbtn_finishScan_cliked();

    int m_headerRow = -1;
    int m_receivedCount = 0;
    std::string m_headerText;
    Ui_dialog_log* ui;
    QPushButton* m_btnStop;
    QCheckBox* m_cboxAutoScroll;
    QPushButton* m_btnClear;
    QPushButton* m_btnExport;
    QPushButton* m_btnContinue;
    QPushButton* m_btnFinish;
};

#endif // DIALOG_LOG_H
