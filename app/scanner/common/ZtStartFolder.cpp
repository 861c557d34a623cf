/*
 * Chooses where a file chooser opens for a command: the folder saved under that command in the
 * "lastFolder" configuration section while it still exists, else the documents path, else home.
 */
#include "ZtStartFolder.h"

#include "ZtBase.h"
#include "ZtCfgFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString documentsFolder()
{
    char documents[1024] = {0};
    if (ZtBase_GetDocumentsPath(documents, sizeof documents) == ZT_RESULT_OK && documents[0])
        return QString::fromUtf8(documents);
    return QDir::homePath();
}

} // namespace

QString startFolder(const char* command)
{
    const QString remembered = getCfgValue("lastFolder", command, QString());
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return documentsFolder();
}

void rememberFolder(const char* command, const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A chosen file stores its own folder, so the isDir check in startFolder passes.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    saveCfgValue("lastFolder", command, folder);
}
