// Links in shared folders for the save tests: a folder of a given mode and
// owner holding a symbolic link of a given owner. A link or folder of another
// user can only be made by root; otherwise makeLink() says why it cannot, and
// the test skips that case.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace sharedlink {

// Owners of a case: the user running the test, "nobody", and a third user
// (another account that is neither).
enum Owner { Self, Other, Third };

inline uid_t uidOf(Owner owner)
{
    switch (owner) {
    case Other: return 65534;
    case Third: return 65533;
    default: return geteuid();
    }
}

// Makes `folder` (mode `mode`, owned by `folderOwner`) with a link named
// `name` in it to `target`, owned by `linkOwner`. Returns the link's path, or
// "" and the reason in *whyNot.
inline QString makeLink(const QString& folder, mode_t mode, Owner folderOwner, const QString& name,
                        const QString& target, Owner linkOwner, QString* whyNot)
{
    if ((folderOwner != Self || linkOwner != Self) && geteuid() != 0) {
        *whyNot = QStringLiteral("only root can make a link or folder of another user");
        return QString();
    }
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray link = QFile::encodeName(folder + '/' + name);
    if (!QDir().mkpath(folder) || ::symlink(QFile::encodeName(target).constData(), link.constData()) != 0
        || ::lchown(link.constData(), uidOf(linkOwner), gid_t(-1)) != 0
        || ::chown(dir.constData(), uidOf(folderOwner), gid_t(-1)) != 0 || ::chmod(dir.constData(), mode) != 0) {
        *whyNot = QStringLiteral("this system cannot give a file to another user id");
        return QString();
    }
    return folder + '/' + name;
}

} // namespace sharedlink
