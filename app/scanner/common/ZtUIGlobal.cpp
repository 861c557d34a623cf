#include "ZtUIGlobal.h"

#include "ZtBase.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <vector>

QString getStdFileName(const QString& path)
{
    // No fixed limit: the normal form is at most the current folder, the
    // path and two separators long; the buffer grows if the library says so.
    const std::string utf8 = getStdString(path);
    std::vector<char> buffer(utf8.size() + 4096 + 2, '\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ZtResult r = ZtBase_StandardiseFileName(utf8.c_str(), buffer.data(), uint32_t(buffer.size()));
        if (r == ZT_RESULT_OK)
            return QString::fromUtf8(buffer.data());
        if (r != ZT_RESULT_BUFFER_TOO_SMALL || buffer.size() > (1u << 24))
            break;
        buffer.assign(buffer.size() * 2, '\0');
    }
    return QString();
}

std::string getStdString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// ------------------------------------------------------------ causes

namespace {

// Texts of causes: the system's and the library's own English words, which
// the catalogue gives in the user's language. The program starts with any
// locale (none set, C.UTF-8), so the system's texts are never its user's
// words by themselves. A new code is one more row.
const char kCauseContext[] = "failureCause";

// The system errors a user meets when a page is read or written.
const ZtCodeText kSystemErrors[] = {
    {ENOSPC, QT_TRANSLATE_NOOP("failureCause", "No space left on device")},
    {EDQUOT, QT_TRANSLATE_NOOP("failureCause", "Disk quota exceeded")},
    {EACCES, QT_TRANSLATE_NOOP("failureCause", "Permission denied")},
    {EPERM, QT_TRANSLATE_NOOP("failureCause", "Operation not permitted")},
    {EROFS, QT_TRANSLATE_NOOP("failureCause", "Read-only file system")},
    {ENOENT, QT_TRANSLATE_NOOP("failureCause", "No such file or directory")},
    {EISDIR, QT_TRANSLATE_NOOP("failureCause", "Is a directory")},
    {ENOTDIR, QT_TRANSLATE_NOOP("failureCause", "Not a directory")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("failureCause", "File name too long")},
    {EEXIST, QT_TRANSLATE_NOOP("failureCause", "File exists")},
    {EMFILE, QT_TRANSLATE_NOOP("failureCause", "Too many open files")},
    {ENFILE, QT_TRANSLATE_NOOP("failureCause", "Too many open files in system")},
    {EIO, QT_TRANSLATE_NOOP("failureCause", "Input/output error")},
    {ENOMEM, QT_TRANSLATE_NOOP("failureCause", "Cannot allocate memory")},
    {EFBIG, QT_TRANSLATE_NOOP("failureCause", "File too large")},
    {ELOOP, QT_TRANSLATE_NOOP("failureCause", "Too many levels of symbolic links")},
    {EBUSY, QT_TRANSLATE_NOOP("failureCause", "Device or resource busy")},
    {ENOTEMPTY, QT_TRANSLATE_NOOP("failureCause", "Directory not empty")},
    {ETXTBSY, QT_TRANSLATE_NOOP("failureCause", "Text file busy")},
    {ESTALE, QT_TRANSLATE_NOOP("failureCause", "Stale file handle")},
    {EINVAL, QT_TRANSLATE_NOOP("failureCause", "Invalid argument")},
};

// Every result of the outside libraries (ZtBase.h), as ZtBase_GetResultText
// names it.
const ZtCodeText kResults[] = {
    {ZT_RESULT_OK, QT_TRANSLATE_NOOP("failureCause", "ok")},
    {ZT_RESULT_FAIL, QT_TRANSLATE_NOOP("failureCause", "failure")},
    {ZT_RESULT_NO_MEMORY, QT_TRANSLATE_NOOP("failureCause", "out of memory")},
    {ZT_RESULT_INVALID_ARG, QT_TRANSLATE_NOOP("failureCause", "invalid argument")},
    {ZT_RESULT_NOT_FOUND, QT_TRANSLATE_NOOP("failureCause", "not found")},
    {ZT_RESULT_BUFFER_TOO_SMALL, QT_TRANSLATE_NOOP("failureCause", "buffer too small")},
    {ZT_RESULT_IO, QT_TRANSLATE_NOOP("failureCause", "input/output error")},
    {ZT_RESULT_UNSUPPORTED, QT_TRANSLATE_NOOP("failureCause", "not supported")},
    {ZT_RESULT_BAD_STATE, QT_TRANSLATE_NOOP("failureCause", "not allowed now")},
    {ZT_RESULT_TOO_LARGE, QT_TRANSLATE_NOOP("failureCause", "image too large")},
    {ZT_RESULT_CORRUPT, QT_TRANSLATE_NOOP("failureCause", "corrupt data")},
    {ZT_RESULT_TIMEOUT, QT_TRANSLATE_NOOP("failureCause", "timed out")},
    {ZT_RESULT_CANCELLED, QT_TRANSLATE_NOOP("failureCause", "cancelled")},
    {ZT_RESULT_ACCESS_DENIED, QT_TRANSLATE_NOOP("failureCause", "access denied")},
};

// Whether `error` says more than `result`: the result of a failing system
// call on a file, with the errno it left.
bool systemCause(ZtResult result, int error)
{
    const bool fileSystem = result == ZT_RESULT_IO || result == ZT_RESULT_NOT_FOUND
                            || result == ZT_RESULT_ACCESS_DENIED
                            || (result == ZT_RESULT_INVALID_ARG && error == ENAMETOOLONG);
    return fileSystem && error != 0;
}

} // namespace

QString systemErrorText(int error)
{
    if (const char* text = textOfCode(kSystemErrors, error))
        return QCoreApplication::translate(kCauseContext, text);
    return QCoreApplication::translate("failureCause", "system error %1").arg(error);
}

QString resultText(ZtResult result)
{
    if (const char* text = textOfCode(kResults, result))
        return QCoreApplication::translate(kCauseContext, text);
    return QCoreApplication::translate("failureCause", "unknown error (result %1)").arg(result);
}

QString failureCause(ZtResult result, int error)
{
    return systemCause(result, error) ? systemErrorText(error) : resultText(result);
}

std::string failureCauseForLog(ZtResult result, int error)
{
    std::string text;
    if (systemCause(result, error)) {
        text = std::strerror(error);
        text += " (errno " + std::to_string(error) + ", result " + std::to_string(result) + ")";
    } else {
        text = ZtBase_GetResultText(result);
        text += " (result " + std::to_string(result) + ")";
    }
    return text;
}
