// KvUpgradeApp: records installs and uninstalls with the version service, and
// installs a downloaded update after the scanning application has ended.
#include <QApplication>

#include "KvCleanSignals.h"
#include "UpgradeArgs.h"
#include "UpgradeFlow.h"
#include "ZtVersion.h"

namespace {

void sendRecord(UpgradeArgs::Mode mode, const UpgradeArgs& args)
{
    ZtVersionMgr mgr = nullptr;
    if (ZtVersion_CreateMgr(&mgr) != ZT_VERSION_OK || !mgr)
        return;
    // Nobody is told about a record that failed.
    if (mode == UpgradeArgs::Mode::PostInstallInfo)
        ZtVersion_PostInstallInfo(mgr, args.appName.c_str(), args.desc.c_str());
    else
        ZtVersion_PostUninstallInfo(mgr, args.appName.c_str(), args.desc.c_str());
    ZtVersion_DestroyMgr(mgr);
}

} // namespace

int main(int argc, char* argv[])
{
    // The runner checks the package and starts the privilege agent as child
    // processes, whose exit status it must read: whatever signals its caller
    // ignored or blocked are its own no longer.
    kvinstall::ResetInheritedSignals();
    const UpgradeArgs args = UpgradeArgs::parse(argc, argv);
    const UpgradeArgs::Mode mode = args.mode();
    switch (mode) {
    case UpgradeArgs::Mode::PostInstallInfo:
    case UpgradeArgs::Mode::PostUninstallInfo:
        sendRecord(mode, args);
        return 0;
    case UpgradeArgs::Mode::Upgrade: {
        Q_INIT_RESOURCE(Upgrade);
        Q_INIT_RESOURCE(Upgrade_translations);
        QApplication app(argc, argv);
        return UpgradeFlow::run(args);
    }
    case UpgradeArgs::Mode::None:
        break;
    }
    return 0;
}
