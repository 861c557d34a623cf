#ifndef DIALOG_CLRCACHE_H
#define DIALOG_CLRCACHE_H

#include "MaintenanceFolder.h"

#include <QDialog>

namespace Ui {
class Dialog_ClrCache;
}

// The page cache: the one definition of its folder, and the dialog that shows
// its size and file count and, after a question, removes the cached pages.
// Only the page files the program wrote there are removed (see
// isCacheFileName); whatever else lies in the folder stays and is reported.
class Dialog_ClrCache : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog_ClrCache(QWidget* parent = nullptr);
    ~Dialog_ClrCache() override;

    // The cache folder: documents folder, process name, "/Cache/", normalised,
    // ending in "/". Empty when the documents folder or the process name is
    // unknown. The folder is not created.
    static QString getCachePath();

    // Scanned pages are the user's documents: the cache folder is made (or
    // made again) private to the user, 0700, its parents as the umask says;
    // false when it cannot be. A cached page is made 0600 by
    // makeCachedPagePrivate once written. A failure leaves in errno why.
    static bool makeCacheFolder(const QString& path);
    static bool makeCachedPagePrivate(const QString& file);

    // Whether a file name (without folder) is one the program gives a cached
    // page: a lower-case UUID with the suffix ".jpg" or ".bmp".
    static bool isCacheFileName(const QString& name);

    // Removes the cached pages in `path` and makes sure the folder exists
    // afterwards. Used by the dialog and when the window closes.
    static MaintenanceFolder::Result clrCache(const QString& path);

    // Bytes and number of the files in `path` and its sub-folders at any
    // depth; hidden entries are skipped and links are not followed.
    static qint64 getDirSize(const QString& path);
    static int getFileNum(const QString& path);

    // The size as shown: scaled by 1024 (at most to GB) with two decimals,
    // its unit, and the exact count with a comma before every group of three
    // digits, e.g. "1.00", "KB", "(1,025 Byte)".
    static QString scaledSize(qint64 bytes, QString* unit);
    static QString byteCountText(qint64 bytes);

signals:
    // The cached pages' files went (all of them, or some in a clean that
    // failed part-way): the page list drops the pages whose files are gone.
    void clearCache();

private slots:
    void on_btn_clr_clicked();
    void on_btn_close_clicked();

private:
    void setInformation(const QString& path);

    Ui::Dialog_ClrCache* ui;
    QString m_path;
};

#endif // DIALOG_CLRCACHE_H
