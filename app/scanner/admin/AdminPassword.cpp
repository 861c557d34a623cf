/*
 * Makes, parses and checks administrator password records. makeRecord salts and hashes a password
 * with PBKDF2-HMAC-SHA-256 through derive. matches either rebuilds that hash from a new-form
 * record's own iterations and salt, or unscrambles an old-form record with decodeOldForm; both
 * paths compare with sameBytes. check picks the stored record or, while it is empty, the
 * installation's default.
 */
#include "AdminPassword.h"

#include "ZtOffGuiThread.h"

#include "ZtBase.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>


namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
const int kSaltBytes = 16;
const int kHashBytes = 32;
// Below this a record was not written by us.
const int kMinIterations = 1000;

// Writes kHashBytes of PBKDF2 output into hash; it returns true only when OpenSSL reports success.
bool derive(const QString& password, const QByteArray& salt, int iterations, QByteArray& hash)
{
    const QByteArray bytes = password.toUtf8();
    hash.resize(kHashBytes);
    return PKCS5_PBKDF2_HMAC(bytes.constData(), bytes.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                             salt.size(), iterations, EVP_sha256(), kHashBytes,
                             reinterpret_cast<unsigned char*>(hash.data()))
           == 1;
}

// Equal texts in time that depends on their length only.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// Any text that is not strict Base64 is rejected rather than having its bad characters skipped.
bool decodeBase64(const QString& text, QByteArray& out)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    out = *result;
    return true;
}

} // namespace

QString AdminPassword::makeRecord(const QString& password, int iterations)
{
    // Each record gets a fresh salt, so two records of one password differ. No record is made
    // without random bytes.
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1)
        return QString();
    QByteArray hash;
    if (!derive(password, salt, iterations, hash))
        return QString();
    return QStringLiteral("$%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool AdminPassword::isNewForm(const QString& record)
{
    return record.startsWith(QLatin1Char('$') + kScheme + QLatin1Char('$'));
}

QString AdminPassword::decodeOldForm(const QString& stored)
{
    // The text is read as four equal blocks of q characters, taking character c of each block in
    // turn: "abcdefgh" gives q 2 and the result "acegbdfh". Characters past 4q are never read.
    const int q = stored.size() / 4;
    QString plain;
    plain.reserve(4 * q);
    for (int c = 0; c < q; ++c)
        for (int block = 0; block < 4; ++block)
            plain.append(stored.at(c + block * q));
    plain.remove(QLatin1Char('+'));
    return plain;
}

bool AdminPassword::matches(const QString& record, const QString& typed)
{
    if (record.isEmpty())
        return false;
    if (!isNewForm(record))
        return sameBytes(decodeOldForm(record).toUtf8(), typed.toUtf8());

    // A record starting with "$" splits into an empty part, the scheme, the iterations, the salt
    // and the hash, so it has exactly five parts.
    const QStringList parts = record.split(QLatin1Char('$'));
    if (parts.size() != 5)
        return false;
    bool number = false;
    const int iterations = parts.at(2).toInt(&number);
    QByteArray salt;
    QByteArray stored;
    // The bounds cap a record's cost at four times that of our own records. A stored hash of any
    // length other than 32 bytes never matches.
    if (!number || iterations < kMinIterations || iterations > kMaxIterations || !decodeBase64(parts.at(3), salt)
        || salt.isEmpty() || !decodeBase64(parts.at(4), stored) || stored.size() != kHashBytes)
        return false;
    QByteArray hash;
    return derive(typed, salt, iterations, hash) && sameBytes(hash, stored);
}

bool AdminPassword::checkOffGuiThread(const Check& check, const QString& typed)
{
    if (!check)
        return false;
    bool answer = false;
    ZtOffGuiThread::runBusy([&] { answer = check(typed); });
    return answer;
}

bool AdminPassword::check(const QString& record, const QString& installedDefault, const QString& typed)
{
    if (!record.isEmpty())
        return matches(record, typed);
    if (installedDefault.isEmpty())
        return false;
    // A new-form default is checked like a record; a plain default counts only while it obeys the
    // rules.
    if (isNewForm(installedDefault))
        return matches(installedDefault, typed);
    return obeysRules(installedDefault) && sameBytes(installedDefault.toUtf8(), typed.toUtf8());
}

QString AdminPassword::rulePattern()
{
    return QStringLiteral("[a-zA-Z0-9!@#%^&*()_]+$");
}

bool AdminPassword::obeysRules(const QString& password)
{
    return ruleBreak(password) == RuleBreak::None;
}

AdminPassword::RuleBreak AdminPassword::ruleBreak(const QString& password)
{
    // \A and \z anchor the whole text, so one bad character anywhere fails the check before length
    // is tested.
    static const QRegularExpression allowed(QStringLiteral("\\A[a-zA-Z0-9!@#%^&*()_]*\\z"));
    if (!allowed.match(password).hasMatch())
        return RuleBreak::Character;
    if (password.size() < 8)
        return RuleBreak::TooShort;
    if (password.size() > 20)
        return RuleBreak::TooLong;
    return RuleBreak::None;
}

QString AdminPassword::installSettingsFile()
{
    char file[1024] = {0};
    if (ZtBase_GetInstallIniPath(file, sizeof(file)) != 0)
        return QString();
    return QString::fromUtf8(file);
}

QString AdminPassword::installedDefaultSetting()
{
    const QString file = installSettingsFile();
    if (file.isEmpty())
        return QString();
    char value[512] = {0};
    if (ZtBase_GetProfileString(file.toUtf8().constData(), "admin", "default_password", "", value, sizeof(value)) != 0)
        return QString();
    return QString::fromUtf8(value);
}

QString AdminPassword::installedDefault()
{
    const QString text = installedDefaultSetting();
    // An empty, new-form or rule-obeying setting is returned unchanged; only a plain setting that
    // breaks the rules is dropped, with a warning.
    if (text.isEmpty() || isNewForm(text) || obeysRules(text))
        return text;
    ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING,
                     "the installation's default administrator password breaks the password rules; no default applies");
    return QString();
}
