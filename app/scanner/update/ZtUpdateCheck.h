#ifndef ZTUPDATECHECK_H
#define ZTUPDATECHECK_H

// The decisions of the update command, free of any window: which entry of the
// offered versions a chosen version text names, whether its package may be
// fetched and installed at all, the file it is kept in, and whether a file on
// disk is that package.
//
// A package is installed with administrator rights, and the version list
// decides which package (its address, MD5, size and version). So an update
// is taken only when the list came from a server reached over https and the
// package's address is https as well (the version library checks the
// certificates and follows no redirection), unless the installation settings
// explicitly allow plain http for updates ([version] allow_http_updates=1),
// as a test or stand-in server setup does.

#include "ZtVersion.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <functional>

class ZtUpdateCheck
{
    Q_DECLARE_TR_FUNCTIONS(ZtUpdateCheck)

public:
    enum class Verdict {
        Ready,              // the package may be fetched and installed
        NoList,             // nothing offered
        NoMatch,            // the version text is not in the list
        BadVersionText,     // the version text cannot name a file in the configuration folder
        NoPackage,          // the entry has no address or no valid MD5 text
        PlainHttpRefused,   // the address is plain http and the installation does not allow it
        UnsupportedAddress, // neither https nor http, or no host
        ListNotAuthenticated, // the list came over plain http and the installation does not allow it
        NotThePackage,      // the file is not the suite's package at the chosen version (see inspect)
    };

    // How far what the version service says may be trusted.
    struct Trust {
        bool listOverHttps = false;    // the server is reached over https
        bool plainHttpAllowed = false; // [version] allow_http_updates=1
    };
    // The installation's: the server address as the version library reads it,
    // and the permission for plain http.
    static Trust currentTrust();

    // What the update of one chosen version works with.
    struct Plan {
        Verdict verdict = Verdict::NoList;
        QString version;  // the chosen version text
        QString url;      // the package's address
        QString md5;      // the announced MD5, lower-case hexadecimal
        QString fileName; // "<version>.<suffix of the address>"
        quint64 size = 0; // the announced size, 0 when the server gave none
        QString problem;  // NotThePackage: what is wrong with the file (plain text)
    };

    // The first entry whose version text equals `version` exactly, checked.
    static Plan plan(const ZtVersionInfo* list, unsigned count, const QString& version, const Trust& trust);

    // Whether a package may come from `url`: Ready, PlainHttpRefused or
    // UnsupportedAddress.
    static Verdict transport(const QString& url, bool plainHttpAllowed);

    // "<version>.<suffix>", the suffix taken from the address's path; empty
    // when the version text cannot name a file inside one folder (empty, "."
    // or "..", holding "/" or a NUL, or a name of 128 bytes or more).
    static QString packageFileName(const QString& version, const QString& url);

    // Whether `text` is an MD5 in hexadecimal (32 digits, either case).
    static bool isMd5Text(const QString& text);
    // Whether two MD5 texts name the same digest; the case of the
    // hexadecimal digits does not matter.
    static bool sameMd5(const QString& a, const QString& b);
    // The MD5 of a file's contents as 32 lower-case digits; empty when the
    // file cannot be read. May run on any thread; `stop`, when given and
    // raised, ends it early with an empty result.
    static QString fileMd5(const QString& path, const std::atomic<bool>* stop = nullptr);

    enum class Check { Verified, Missing, SizeMismatch, Md5Mismatch };
    // Whether the file at `path` is the planned package: not empty, its size
    // (when the server announced one) and its MD5. `md5`, when given, receives the
    // file's MD5.
    static Check verify(const QString& path, const Plan& plan, QString* md5 = nullptr);

    // The installation settings' permission for plain http updates.
    static bool plainHttpAllowed();

    // Whether the package at `path` is what the upgrade runner will install:
    // a Debian package (read with dpkg-deb --field) named as the suite's
    // package, whose version is the chosen one as `sameVersion` compares
    // (the whole Debian version, or its numeric part as the version library
    // reports an installed package). Empty when it is; otherwise what is
    // wrong, as plain text for the user.
    // Runs for up to 15 seconds: call it off the GUI thread.
    static QString inspect(const QString& path, const QString& version,
                           const std::function<bool(const QString&, const QString&)>& sameVersion);
    // The program inspect() runs (default /usr/bin/dpkg-deb); tests put a
    // stand-in there. Set it before any inspect() runs.
    static void setPackageReader(const QString& program);

    // One plain line saying why an exchange with the update server failed
    // (a download, a feedback record), from the version library's result.
    static QString transferFailure(ZtResult result);

    // A sentence for the user saying why the version cannot be installed;
    // empty for Ready. Plain text (the version text comes from the server).
    static QString reason(const Plan& plan);
};

#endif // ZTUPDATECHECK_H
