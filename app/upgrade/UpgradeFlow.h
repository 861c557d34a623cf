// The installation mode of the runner: wait for the application to end,
// install in the window, report, restart the application.
#ifndef UPGRADEFLOW_H
#define UPGRADEFLOW_H

#include <QString>

#include <functional>

#include "UpgradeArgs.h"

class UpgradeFlow
{
public:
    // Shows the outcome to the user; the default is a modal message box
    // ("install failed!" with the one-line reason under it). Tests install
    // their own so that nothing blocks.
    using Reporter = std::function<void(bool success, const QString& reason)>;
    static void setReporter(Reporter reporter);

    // Runs the whole flow for checked arguments (mode Upgrade); the Qt
    // application object must exist. Returns the exit code, always 0.
    static int run(const UpgradeArgs& args);
};

#endif // UPGRADEFLOW_H
