/*
 * Drives one update from the version list to a detached upgrade runner. run() fetches the list and
 * the installed version off the GUI thread, lets the upgrade dialog choose, and has
 * ZtUpdateCheck::plan judge the choice. The list is released when that inner block ends, before
 * anything is downloaded. fetchAndStart reuses a package already on disk when verify accepts it;
 * otherwise it downloads the package and rechecks its size and MD5. It then has inspect compare
 * the Debian package with the chosen version, and only once the window agrees to close does
 * startRunner launch the runner. After every off-thread wait, windowClosed() is checked first, so
 * a closed window ends the command without another prompt.
 */
#include "ZtUpdater.h"

#include "Dialog_updateProgress.h"
#include "Dialog_upgrade.h"
#include "ZtBase.h"
#include "ZtOffGuiThread.h"
#include "ZtPrompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextDocument>

namespace {

// The same name is used to ask for the version list and is passed to the runner as -appName, so
// both refer to one application.
const char kAppName[] = "Scanner";
const char kRunnerName[] = "KvUpgradeApp";
// Paths handed to the base library and the runner stay below this.
constexpr int kMaxPathBytes = 512;

// Gives the version list back whatever way the command ends.
class ListHolder
{
public:
    explicit ListHolder(ZtVersionClient* client) : m_client(client) {}
    // Releases through the client that fetched the list, even when the request failed and list is
    // still null with count zero; with no client nothing is released.
    ~ListHolder()
    {
        if (m_client)
            m_client->ReleaseVersionList(list, count);
    }
    ListHolder(const ListHolder&) = delete;
    ListHolder& operator=(const ListHolder&) = delete;

    // GetVersionList fills these two through their addresses, so the holder gives back exactly
    // what the library handed out.
    ZtVersionInfo* list = nullptr;
    uint32_t count = 0;

private:
    ZtVersionClient* m_client;
};

} // namespace

// The runner folder starts as the running executable's folder; the package folder stays empty,
// which packageFolder() reads as "use the configuration folder".
ZtUpdater::ZtUpdater(ZtVersionClient* client, QWidget* parent, Hooks hooks)
    : m_client(client), m_parent(parent), m_hooks(std::move(hooks)),
      m_runnerFolder(QCoreApplication::applicationDirPath())
{
}

QString ZtUpdater::packageFolder() const
{
    // A folder set with setPackageFolder takes precedence over the configuration path.
    if (!m_packageFolder.isEmpty())
        return m_packageFolder;
    // The zeroed buffer is bounded by kMaxPathBytes, the same limit fetchAndStart puts on the full
    // package path; a failed call or an empty path yields an empty string, and the download is
    // then refused.
    char folder[kMaxPathBytes] = {};
    if (ZtBase_GetConfigPath(folder, sizeof folder) != ZT_RESULT_OK || folder[0] == '\0')
        return QString();
    // The folder is created before returning so the download can write into it; the result of that
    // call is not looked at.
    ZtBase_CreateDir(folder);
    return QString::fromUtf8(folder);
}

QStringList ZtUpdater::runnerArguments(const QString& packagePath, const QString& version, const QString& md5,
                                       qint64 size)
{
    // Each value goes to the runner as one -name=value argument; for example, a checked package of
    // 1048576 bytes gives "-size=1048576".
    return {QStringLiteral("-type=upgrade"),
            QStringLiteral("-appName=") + QLatin1String(kAppName),
            QStringLiteral("-desc=upgrade"),
            QStringLiteral("-pkgpath=") + packagePath,
            QStringLiteral("-md5=") + md5,
            QStringLiteral("-size=") + QString::number(size),
            QStringLiteral("-version=") + version};
}

ZtUpdater::Outcome ZtUpdater::run()
{
    ZtUpdateCheck::Plan plan;
    {
        // Scoping the holder to this block releases the list at the closing brace, after plan()
        // has copied the entry's texts into the Plan's QStrings.
        ListHolder versions(m_client);
        // Starts as a failure, so with no client the request is never made and the command ends in
        // the Unreachable branch below.
        ZtResult listed = ZT_VERSION_FAIL;
        QString installed;
        if (m_client)
            ZtOffGuiThread::runBusy([&] {
                listed = m_client->GetVersionList(kAppName, &versions.list, &versions.count);
                if (listed == ZT_VERSION_OK)
                    installed = Dialog_upgrade::installedVersion(m_client); // asks the package tool
            });
        // Checked before any message, so a window closed during the wait sees nothing more.
        if (windowClosed())
            return Outcome::WindowClosed;
        if (listed == ZT_VERSION_NOT_FOUND) {
            ZtPrompt::information(m_parent, tr("tip"), tr("Other versions not available"), QMessageBox::Ok);
            return Outcome::NoList;
        }
        if (listed == ZT_VERSION_NO_SERVER) {
            ZtPrompt::information(m_parent, tr("tip"),
                                  tr("This installation has no update service set up, so no update can be "
                                     "looked for."),
                                  QMessageBox::Ok);
            return Outcome::NoService;
        }
        // Also catches an OK result that has an empty or null list, which would leave the dialog
        // nothing to offer.
        if (listed != ZT_VERSION_OK || versions.count == 0 || !versions.list) {
            // No connection, a time-out or an error answer: the library has
            // logged the transfer's own error; this says where it came up.
            ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR,
                             "check for updates: no version list from the update service (result %u)",
                             unsigned(listed));
            ZtPrompt::warning(m_parent, tr("tip"),
                              tr("The update service could not be reached, so no update could be looked for. "
                                 "Check the network connection and try again later."),
                              QMessageBox::Ok);
            return Outcome::Unreachable;
        }

        Dialog_upgrade dialog(m_client, versions.list, versions.count, installed, m_parent);
        if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
            return Outcome::Cancelled;
        // The chosen text is matched against the list that is still held, under the installation's
        // current trust settings.
        plan = ZtUpdateCheck::plan(versions.list, versions.count, dialog.getVersionNum(),
                                   ZtUpdateCheck::currentTrust());
    }
    // Any verdict other than Ready is explained with reason(), and nothing is fetched.
    if (plan.verdict != ZtUpdateCheck::Verdict::Ready) {
        ZtPrompt::warning(m_parent, tr("tip"), ZtUpdateCheck::reason(plan), QMessageBox::Ok);
        return Outcome::Refused;
    }
    return fetchAndStart(plan);
}

ZtUpdater::Outcome ZtUpdater::fetchAndStart(const ZtUpdateCheck::Plan& plan)
{
    const QString folder = packageFolder();
    const QString path = QDir(folder).absoluteFilePath(plan.fileName);
    // The whole absolute path must stay below kMaxPathBytes in UTF-8, since it is later handed on;
    // a 512-byte path is already refused.
    if (folder.isEmpty() || path.toUtf8().size() >= kMaxPathBytes) {
        ZtPrompt::critical(m_parent, tr("error"),
                           tr("There is no room for the package of version \"%1\" in the configuration "
                              "folder.")
                               .arg(plan.version),
                           QMessageBox::Ok);
        return Outcome::DownloadFailed;
    }

    QString md5;
    ZtUpdateCheck::Check onDisk = ZtUpdateCheck::Check::Missing;
    // verify hashes the whole file, so it runs off the GUI thread; Verified means a package
    // already lying there is reused, and md5 already holds its digest.
    ZtOffGuiThread::runBusy([&] { onDisk = ZtUpdateCheck::verify(path, plan, &md5); });
    if (windowClosed())
        return Outcome::WindowClosed;
    if (onDisk != ZtUpdateCheck::Check::Verified) {
        // A missing file, or one whose size or MD5 differs, is downloaded again over the same
        // path.
        Dialog_updateProgress download(m_client, plan.url, path, m_parent);
        if (ZtPrompt::execDialog(&download) != QDialog::Accepted)
            return Outcome::DownloadStopped;
        if (!download.downloaded()) {
            // The reason goes on a line of its own under the message.
            ZtPrompt::critical(m_parent, tr("error"),
                               tr("The package of version \"%1\" could not be downloaded.").arg(plan.version)
                                   + QLatin1Char('\n') + ZtUpdateCheck::transferFailure(download.downloadResult()),
                               QMessageBox::Ok);
            return Outcome::DownloadFailed;
        }
        md5 = download.downloadedMd5();
        const quint64 size = quint64(QFileInfo(path).size());
        // A zero-byte file always fails. An announced size of 0 skips only the size compare: a
        // 2000-byte file then goes on to the MD5 check.
        const bool sizeOk = size > 0 && (plan.size == 0 || size == plan.size);
        if (!sizeOk || !ZtUpdateCheck::sameMd5(md5, plan.md5)) {
            // The file is deleted before the message, so it can never reach the runner.
            QFile::remove(path);
            ZtPrompt::critical(m_parent, tr("error"),
                               tr("The downloaded package of version \"%1\" is not the one the update server "
                                  "announced (its size or MD5 checksum differs). It was deleted and nothing "
                                  "was installed.")
                                   .arg(plan.version),
                               QMessageBox::Ok);
            return Outcome::Mismatch;
        }
    }

    // The runner will refuse anything but the suite's package at the chosen
    // version; finding that out here keeps the window, and its pages, open.
    // CompareVersion is a pure function of the library: safe on any thread.
    QString problem;
    // inspect may take up to 15 seconds, so it runs off the GUI thread.
    ZtOffGuiThread::runBusy([&] {
        problem = ZtUpdateCheck::inspect(path, plan.version, [this](const QString& a, const QString& b) {
            // Starting at 1 means that a failed CompareVersion call, or no client at all, never
            // counts as the same version.
            int32_t order = 1;
            return m_client
                   && m_client->CompareVersion(a.toUtf8().constData(), b.toUtf8().constData(), &order) == 0
                   && order == 0;
        });
    });
    if (windowClosed())
        return Outcome::WindowClosed;
    if (!problem.isEmpty()) {
        // A copy of the plan carries the NotThePackage verdict and inspect's text so that reason()
        // can word the message.
        ZtUpdateCheck::Plan refused = plan;
        refused.verdict = ZtUpdateCheck::Verdict::NotThePackage;
        refused.problem = problem;
        QFile::remove(path);
        ZtPrompt::critical(m_parent, tr("error"), ZtUpdateCheck::reason(refused), QMessageBox::Ok);
        return Outcome::NotThePackage;
    }

    // The window is asked only after every check has passed; without a mayClose hook the update
    // goes on.
    if (m_hooks.mayClose && !m_hooks.mayClose())
        return Outcome::StayedOpen;
    // Lower-cased whichever of verify or the download dialog produced the digest.
    return startRunner(path, plan, md5.toLower());
}

ZtUpdater::Outcome ZtUpdater::startRunner(const QString& packagePath, const ZtUpdateCheck::Plan& plan,
                                          const QString& md5)
{
    // The runner is taken by its fixed name from m_runnerFolder, not looked up on the search path.
    const QString program = QDir(m_runnerFolder).absoluteFilePath(QLatin1String(kRunnerName));
    // The size is read again from the file on disk, which has passed every check by now.
    const QStringList arguments = runnerArguments(packagePath, plan.version, md5, QFileInfo(packagePath).size());
    // Detached, so the runner outlives this process; the window is closed only after a successful
    // start, and a failed start leaves it open.
    if (!QProcess::startDetached(program, arguments)) {
        ZtPrompt::critical(m_parent, tr("error"), tr("start failed!"), QMessageBox::Ok);
        return Outcome::StartFailed;
    }
    if (m_hooks.close)
        m_hooks.close();
    return Outcome::Started;
}
