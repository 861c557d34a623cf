/*
 * Locates, creates, measures and empties the page cache folder, and runs the dialog over it.
 * getCachePath names the folder and makeCacheFolder creates it owner-only. clrCache removes only
 * files whose names pass isCacheFileName, then makes the folder again. walk counts bytes and files
 * for getDirSize, getFileNum and setInformation. on_btn_clr_clicked asks first, then clears,
 * reports and emits clearCache.
 */
#include "Dialog_ClrCache.h"
#include "ui_Dialog_ClrCache.h"

#include "ZtBase.h"
#include "ZtPrompt.h"
#include "ZtUIGlobal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>

Dialog_ClrCache::Dialog_ClrCache(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_ClrCache)
    , m_path(getCachePath())
{
    ui->setupUi(this);
    ui->lineEdit->setText(m_path);
    setInformation(m_path);
}

Dialog_ClrCache::~Dialog_ClrCache()
{
    delete ui;
}

QString Dialog_ClrCache::getCachePath()
{
    char documents[512] = {0};
    char process[512] = {0};
    ZtBase_GetDocumentsPath(documents, sizeof(documents));
    ZtBase_GetProcessName(process, sizeof(process));
    // Without either part the path would name some other folder.
    if (!documents[0] || !process[0])
        return QString();
    return getStdFileName(QString::fromUtf8(documents) + QString::fromUtf8(process) + QStringLiteral("/Cache/"));
}

bool Dialog_ClrCache::makeCacheFolder(const QString& path)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    QString folder = path;
    // Trailing slashes are dropped so QFileInfo names the real parent; a lone "/" is kept. With
    // "/a/b/Cache/" the folder is "/a/b/Cache" and the parent "/a/b".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString parent = QFileInfo(folder).path();
    if (ZtBase_CreateDir(QFile::encodeName(parent).constData()) != ZT_RESULT_OK)
        return false;
    const QByteArray name = QFile::encodeName(folder);
    // A folder that already exists is accepted here; its owner and mode are checked below.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // A folder left from an earlier version may be open to others: only the
    // user's own real folder is tightened, a link is never followed.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    // A folder owned by another user fails with EPERM rather than being changed.
    if (ok && st.st_uid != ::geteuid()) {
        ok = false;
        errno = EPERM;
    }
    // Permission bits other than exactly 0700, whether left on an old folder or narrowed by the
    // umask at mkdir, are set to 0700.
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    // errno is saved because close may overwrite it, and callers read the failure reason from it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool Dialog_ClrCache::makeCachedPagePrivate(const QString& file)
{
    return ::chmod(QFile::encodeName(file).constData(), 0600) == 0;
}

bool Dialog_ClrCache::isCacheFileName(const QString& name)
{
    // For example "0123abcd-0123-4567-89ab-0123456789ab.jpg" matches. Upper-case hex digits, other
    // suffixes and folder parts do not.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.(jpg|bmp)\\z"));
    return pattern.match(name).hasMatch();
}

MaintenanceFolder::Result Dialog_ClrCache::clrCache(const QString& path)
{
    MaintenanceFolder::Result result = MaintenanceFolder::removeOwnFiles(path, &Dialog_ClrCache::isCacheFileName);
    // The folder is remade only where MaintenanceFolder accepts the path for cleaning; the removal
    // result is returned either way.
    if (MaintenanceFolder::isCleanable(path))
        makeCacheFolder(path);
    return result;
}

namespace {

// One walk serves the size and the count.
void walk(const QString& path, qint64& bytes, int& files)
{
    const QDir dir(path);
    // Without QDir::Hidden, hidden entries are skipped, and NoSymLinks keeps links out of both the
    // count and the recursion.
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        bytes += file.size();
        ++files;
    }
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        walk(path + QLatin1Char('/') + sub, bytes, files);
}

} // namespace

qint64 Dialog_ClrCache::getDirSize(const QString& path)
{
    qint64 bytes = 0;
    int files = 0;
    walk(path, bytes, files);
    return bytes;
}

int Dialog_ClrCache::getFileNum(const QString& path)
{
    qint64 bytes = 0;
    int files = 0;
    walk(path, bytes, files);
    return files;
}

QString Dialog_ClrCache::scaledSize(qint64 bytes, QString* unit)
{
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    double x = double(bytes);
    int step = 0;
    // The test is strictly greater, so 1024 bytes show as "1024.00" B while 1025 show as "1.00"
    // KB. step stops at 3, so larger sizes stay in GB.
    while (x > 1024 && step < 3) {
        x /= 1024;
        ++step;
    }
    if (unit)
        *unit = QString::fromLatin1(units[step]);
    return QString::number(x, 'f', 2);
}

QString Dialog_ClrCache::byteCountText(qint64 bytes)
{
    QString digits = QString::number(bytes);
    const int first = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Commas go in from the right, never before the first digit or the sign: "1025" becomes
    // "1,025", while "-125" stays unchanged.
    for (int at = digits.size() - 3; at > first; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return QStringLiteral("(%1 Byte)").arg(digits);
}

void Dialog_ClrCache::setInformation(const QString& path)
{
    qint64 bytes = 0;
    int files = 0;
    // An empty path, meaning the cache folder is unknown, shows zero bytes and zero files.
    if (!path.isEmpty())
        walk(path, bytes, files);
    QString unit;
    ui->lab_size->setText(scaledSize(bytes, &unit));
    ui->lab_unit->setText(unit);
    ui->lab_sizeByB->setText(byteCountText(bytes));
    ui->lab_num->setText(QString::number(files));
}

void Dialog_ClrCache::on_btn_clr_clicked()
{
    // There is nothing to clear when the path is not cleanable or is not an existing folder.
    if (!MaintenanceFolder::isCleanable(m_path) || !QFileInfo(m_path).isDir()) {
        ZtPrompt::information(this, tr("Information"), tr("No cached file is available"), QMessageBox::Ok);
        return;
    }

    if (!ZtPrompt::confirm(this, tr("Question"),
                           tr("Main window contains temporary files, clear cache would remove all of them.\n Continue to "
                              "clear?")))
        return;

    const MaintenanceFolder::Result result = clrCache(m_path);
    // Pages whose files went leave the list even when others stayed.
    if (result.failed.isEmpty() || !result.removed.isEmpty())
        emit clearCache();
    // Success means no removal failed; files the program did not write are reported as kept.
    if (result.failed.isEmpty()) {
        QString text = tr("Cache clear successfully.");
        if (result.kept > 0)
            text += QLatin1Char('\n')
                    + tr("%1 items that the program did not write were left in the cache folder.").arg(result.kept);
        ZtPrompt::information(this, tr("Information"), text, QMessageBox::Ok);
    } else {
        ZtPrompt::warning(this, tr("Warning"),
                          tr("Cache clear failed or incompletely clear.") + QLatin1Char('\n')
                              + tr("%1 cached files removed, %2 could not be removed.")
                                    .arg(result.removed.size())
                                    .arg(result.failed.size()),
                          QMessageBox::Ok);
    }
    // The figures are read again so the dialog shows what remains.
    setInformation(m_path);
}

void Dialog_ClrCache::on_btn_close_clicked()
{
    close();
}
