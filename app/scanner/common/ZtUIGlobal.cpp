#include "ZtUIGlobal.h"

#include "ZtBase.h"

QString getStdFileName(const QString& path)
{
    // Zeroed, so that a call that writes nothing reads back as "".
    char buffer[512] = {};
    const std::string utf8 = getStdString(path);
    ZtBase_StandardiseFileName(utf8.c_str(), buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromUtf8(buffer);
}

std::string getStdString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}
