/*
 * Lists the offered versions, works out an install plan for each entry up front, and returns the
 * version the user settles on. The constructor fills the list and m_plans in the same order, so
 * one row index selects both. The upgrade button, the install button and a double click all go
 * through choose, which refuses the installed version or a plan that is not Ready.
 */
#include "Dialog_upgrade.h"

#include "ZtPrompt.h"
#include "ui_Dialog_upgrade.h"

#include <QTextDocument>

namespace {

const char kAppName[] = "Scanner";

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

Dialog_upgrade::Dialog_upgrade(ZtVersionClient* dll, ZtVersionInfo* list, unsigned count, const QString& installed,
                               QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_upgrade), m_dll(dll), m_installed(installed)
{
    ui->setupUi(this);
    setWindowTitle(tr("upgrade online"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // A fixed size makes the dialog grow and shrink with the widgets shown and hidden below and in
    // on_pbtn_selectVersion_clicked.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ui->label_detectResult->setTextFormat(Qt::PlainText);
    ui->listWidget->hide();
    ui->pbtn_upgrade->hide();
    ui->pbtn_install->hide();
    ui->pbtn_cancel->hide();
    ui->label->hide();

    const ZtUpdateCheck::Trust trust = ZtUpdateCheck::currentTrust();
    for (unsigned i = 0; list && i < count; ++i) {
        const QString version = text(list[i].version);
        auto* item = new QListWidgetItem(version, ui->listWidget);
        const QString tip = toolTipText(text(list[i].desc), text(list[i].bug));
        // Tool tips take rich text when it looks like it: server texts are
        // turned into rich text that shows them literally.
        if (!tip.isEmpty())
            item->setToolTip(Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
        // plan looks the version up by text, so entries that share a version text all get the plan
        // of the first one.
        m_plans.append(ZtUpdateCheck::plan(list, count, version, trust));
    }
    if (ui->listWidget->count() > 0)
        ui->listWidget->setCurrentRow(0);

    const QString newest = ui->listWidget->count() > 0 ? ui->listWidget->item(0)->text() : QString();
    int32_t result = 0;
    // result stays 0 without a client; 0 and 1 are both reported as nothing newer, and any other
    // value shows the upgrade button.
    if (m_dll)
        m_dll->CompareVersion(installed.toUtf8().constData(), newest.toUtf8().constData(), &result);
    if (result == 0 || result == 1) {
        ui->label_detectResult->setText(tr("The current version is the latest!  The current version number is : ")
                                        + installed);
    } else {
        ui->pbtn_upgrade->show();
        ui->label_detectResult->setText(tr("Discover the new version : ") + newest
                                        + tr(" ,the current version is : ") + installed);
    }
}

Dialog_upgrade::~Dialog_upgrade()
{
    delete ui;
}

QString Dialog_upgrade::toolTipText(const QString& desc, const QString& bug)
{
    if (!desc.isEmpty() && !bug.isEmpty())
        return tr("upgrade contents: \n") + desc + tr("\nbug description: \n") + bug;
    if (!desc.isEmpty())
        return tr("upgrade contents: \n") + desc;
    if (!bug.isEmpty())
        return tr("bug description: \n") + bug;
    return QString();
}

QString Dialog_upgrade::installedVersion(ZtVersionClient* dll)
{
    char buffer[64] = {};
    if (dll)
        dll->GetCurrVersion(kAppName, buffer, sizeof buffer);
    // Forcing a terminator keeps a full buffer readable; with no client the buffer stays zeroed
    // and the version is empty.
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromUtf8(buffer);
}

void Dialog_upgrade::choose(int row)
{
    QListWidgetItem* item = ui->listWidget->item(row);
    // Row -1, when the list has no current item, yields a null item and returns; the size test
    // keeps the row inside m_plans.
    if (!item || row >= m_plans.size())
        return;
    int32_t result = 0;
    if (m_dll)
        m_dll->CompareVersion(m_installed.toUtf8().constData(), item->text().toUtf8().constData(), &result);
    // Here only 0 counts as the installed version; in the constructor 1 also meant nothing to
    // upgrade.
    if (result == 0) {
        ZtPrompt::information(this, tr("tip"), tr("Already in current version"), QMessageBox::Ok);
        return;
    }
    const ZtUpdateCheck::Plan& plan = m_plans.at(row);
    if (plan.verdict != ZtUpdateCheck::Verdict::Ready) {
        // Said before anything is downloaded; the user may pick another version.
        ZtPrompt::warning(this, tr("tip"), ZtUpdateCheck::reason(plan), QMessageBox::Ok);
        return;
    }
    m_versionNum = item->text();
    accept();
}

void Dialog_upgrade::on_pbtn_upgrade_clicked()
{
    // Row 0 is the newest offered version, the one the label names.
    choose(0);
}

void Dialog_upgrade::on_pbtn_selectVersion_clicked()
{
    ui->pbtn_install->setVisible(ui->listWidget->count() > 0);
    ui->pbtn_selectVersion->hide();
    ui->listWidget->show();
    ui->pbtn_cancel->show();
    ui->label->show();
}

void Dialog_upgrade::on_pbtn_install_clicked()
{
    choose(ui->listWidget->currentRow());
}

void Dialog_upgrade::on_pbtn_cancel_clicked()
{
    close();
}

void Dialog_upgrade::on_listWidget_itemDoubleClicked(QListWidgetItem* item)
{
    choose(ui->listWidget->row(item));
}
