// The scanner-settings command of the main window: the dialog edits the held
// model's configuration, and a saved scheme reaches the scheme store and the
// Device menu, where it is checked.
#include "SettingsTestSupport.h"

#include "MainWindow.h"
#include "config.h"
#include "device_menu.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QLineEdit>

using namespace stest;

class TestSettingsWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sandbox;

    static QString checkedScheme(MainWindow& w, const QString& model)
    {
        QMenu* sub = w.ui->menu_device->find_device_menu(model);
        for (QAction* a : sub ? sub->actions() : QList<QAction*>()) {
            if (a->isChecked())
                return a->text();
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        sandboxHome(m_sandbox, "[device]\nname = Kivora KV-T1 - A\nserial = T1A\n");
        qApp->setQuitOnLastWindowClosed(false);
    }
    void cleanupTestCase() { ZtPrompt::setAnswerer({}); }

    void init()
    {
        // A fresh scheme store for every case.
        static int run = 0;
        const QString dir = m_sandbox.filePath(QStringLiteral("config%1").arg(++run));
        QVERIFY(QDir().mkpath(dir));
        qputenv("XDG_CONFIG_HOME", dir.toUtf8());
    }

    void savedSchemeReachesStoreAndMenu_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("ok saves a new scheme") << true;
        QTest::newRow("cancel changes nothing") << false;
    }

    void savedSchemeReachesStoreAndMenu()
    {
        QFETCH(bool, accept);
        const QString device = "Kivora KV-T1 - A";
        const QString model = QString::fromStdString(config::device_to_config_dev_name(device));

        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(w.m_saneDev.is_online(), 15000);
        SANE_Handle h = w.m_saneDev.handle();
        const int resolution = optionOf(h, "分辨率");
        QVERIFY(resolution > 0);
        const int resolutionBefore = driverWord(h, "分辨率");

        int settingsRuns = 0;
        ZtPrompt::setAnswerer([&](const ZtPrompt::Request& r) {
            ZtPrompt::Answer a;
            a.button = QMessageBox::No;
            if (auto* dlg = qobject_cast<zt_settingdialog*>(r.dialog)) {
                ++settingsRuns;
                userSets(*dlg, resolution, 300);
                button(*dlg, accept ? "btn_ok" : "btn_cancel")->click();
                a.dialogResult = dlg->result();
            } else if (r.dialog) {
                // The name asked for a new scheme.
                if (auto* edit = r.dialog->findChild<QLineEdit*>("lineEdit"))
                    edit->setText("Office");
                a.dialogResult = QDialog::Accepted;
            }
            return a;
        });

        w.ui->act_scannerSettings->trigger();
        ZtPrompt::setAnswerer({});

        QCOMPARE(settingsRuns, 1);
        QVERIFY(!w.m_devConfigs.empty());
        QCOMPARE(QString::fromStdString(w.m_devConfigs.front().name), model);
        QCOMPARE(int(std::count_if(w.m_devConfigs.begin(), w.m_devConfigs.end(),
                                   [&](const _dev_configs& c) { return c.name == model.toStdString(); })),
                 1);

        config store;
        store.load(QString());
        _dev_configs stored;
        store.load_scanner_configs(device, &stored);
        if (accept) {
            QCOMPARE(driverWord(h, "分辨率"), 300);
            QCOMPARE(stored.schemes.size(), size_t(2));
            QCOMPARE(stored.cur_sel, 0);
            const QString saved = QString::fromStdString(stored.schemes[1].name);
            QCOMPARE(checkedScheme(w, model), saved);
        } else {
            QCOMPARE(driverWord(h, "分辨率"), resolutionBefore);
            QCOMPARE(stored.schemes.size(), size_t(1));
        }
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
