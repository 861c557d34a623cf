#include "ZtUIGlobal.h"

#include "ZtBase.h"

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

QString failureCause(ZtResult result, int error)
{
    const bool fileSystem = result == ZT_RESULT_IO || result == ZT_RESULT_NOT_FOUND
                            || result == ZT_RESULT_ACCESS_DENIED
                            || (result == ZT_RESULT_INVALID_ARG && error == ENAMETOOLONG);
    if (fileSystem && error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return QString::fromUtf8(ZtBase_GetResultText(result));
}
