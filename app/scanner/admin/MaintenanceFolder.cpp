/*
 * Removes from one folder the regular files an Owns predicate accepts, counting what stays and
 * listing what went or failed. The removal step comes from one shared function that setRemover
 * swaps.
 */
#include "MaintenanceFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

MaintenanceFolder::Remover& remover()
{
    static MaintenanceFolder::Remover instance;
    return instance;
}

} // namespace

void MaintenanceFolder::setRemover(Remover remover_)
{
    remover() = std::move(remover_);
}

bool MaintenanceFolder::isCleanable(const QString& folder)
{
    return !folder.isEmpty() && QDir::isAbsolutePath(folder);
}

MaintenanceFolder::Result MaintenanceFolder::removeOwnFiles(const QString& folder, const Owns& owns)
{
    Result result;
    // A relative path would resolve against the current directory. Such a path, like a missing
    // folder, is refused before anything is read.
    if (!isCleanable(folder) || !QFileInfo(folder).isDir()) {
        result.refused = true;
        return result;
    }
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // isFile() follows links: a link is checked first and always stays.
        const bool ours = !entry.isSymLink() && entry.isFile() && owns && owns(entry.fileName());
        if (!ours) {
            ++result.kept;
            continue;
        }
        const QString path = entry.absoluteFilePath();
        // An installed remover replaces QFile::remove for each file, and its answer decides
        // whether the file is listed as removed or failed.
        if (remover() ? remover()(path) : QFile::remove(path))
            result.removed.append(path);
        else
            result.failed.append(path);
    }
    return result;
}
