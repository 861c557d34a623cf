#ifndef MAINTENANCEFOLDER_H
#define MAINTENANCEFOLDER_H

// Cleaning a folder the program writes into (the page cache, the log folder):
// only files the program itself wrote there go, a link is never followed and
// never removed, sub-folders are left alone, and the caller learns exactly
// what went and what stayed.

#include <QString>
#include <QStringList>

#include <functional>

class MaintenanceFolder
{
public:
    // Whether the program names this entry (a file name without folder).
    using Owns = std::function<bool(const QString& name)>;

    struct Result {
        bool refused = false; // the folder was empty, relative or missing: nothing was touched
        QStringList removed;  // absolute paths of the files removed
        QStringList failed;   // absolute paths of the program's files that could not be removed
        int kept = 0;         // entries the program did not write, left in place
    };

    // A folder that may be cleaned: a non-empty absolute path.
    static bool isCleanable(const QString& folder);

    // Removes the regular files directly in `folder` whose names `owns`
    // accepts (hidden ones included). Links, sub-folders and other names stay.
    static Result removeOwnFiles(const QString& folder, const Owns& owns);

    // Replaces the removal of one file (QFile::remove), so that tests can
    // make a removal fail; an empty function restores it.
    using Remover = std::function<bool(const QString& path)>;
    static void setRemover(Remover remover);
};

#endif // MAINTENANCEFOLDER_H
