#include "ZtDesktop.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace {

ZtDesktop::Opener& opener()
{
    static ZtDesktop::Opener instance;
    return instance;
}

} // namespace

void ZtDesktop::setOpener(Opener opener)
{
    ::opener() = std::move(opener);
}

bool ZtDesktop::openUrl(const QUrl& url)
{
    if (::opener())
        return ::opener()(url);
    return QDesktopServices::openUrl(url);
}

bool ZtDesktop::openLocalFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    return true;
}
