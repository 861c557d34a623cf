#ifndef ADMINPASSWORD_H
#define ADMINPASSWORD_H

// The administrator password as the program stores and checks it.
//
// A stored record has one of three states:
//  - empty: no password was ever changed; the installation's default applies
//    (key "default_password" of section "admin" in the installation settings
//    file, either a record of the new form or, when it obeys the password
//    rules, the password itself);
//  - new form: "$pbkdf2-sha256$<iterations>$<salt>$<hash>", salt and hash in
//    Base64, the hash PBKDF2-HMAC-SHA-256 of the password's UTF-8 bytes; the
//    only form ever written;
//  - old form: any other text, the legacy column scramble of the password,
//    still read (and replaced by the new form at the next sign-in).
// Comparisons run in constant time. Nothing here logs or keeps a password.

#include <QString>

#include <functional>

class AdminPassword
{
public:
    // Decides whether a typed text is the administrator password.
    using Check = std::function<bool(const QString& typed)>;

    // Work factor of the records this program writes; a record read from a
    // file may ask for at most kMaxIterations (a few times as much), so that
    // no file can make a check take much longer than our own records do.
    static const int kIterations = 600000;
    static const int kMaxIterations = 4 * kIterations;

    // Runs `check` on a thread of its own under the busy cursor and returns
    // its answer: a check costs a noticeable fraction of a second, which the
    // window must not freeze for. The window takes input meanwhile: the
    // caller keeps its command disabled and the text checked unchanged.
    // `check` must not touch widgets or anything the GUI thread changes.
    static bool checkOffGuiThread(const Check& check, const QString& typed);

    // A new-form record of `password` with a fresh random salt of 16 bytes;
    // empty only when the system cannot give random bytes.
    static QString makeRecord(const QString& password, int iterations = kIterations);

    static bool isNewForm(const QString& record);
    // A record that should be replaced by the new form: old form.
    static bool isOldForm(const QString& record) { return !record.isEmpty() && !isNewForm(record); }

    // The plain password of an old-form record (characters past the last
    // full group of four are ignored; the filler "+" is dropped).
    static QString decodeOldForm(const QString& stored);

    // Whether `typed` is the password `record` holds (new or old form). An
    // empty record, or a new-form record that cannot be parsed, never matches.
    static bool matches(const QString& record, const QString& typed);

    // The whole check: against `record`, or against `installedDefault` while
    // the record is empty. Exact and case-sensitive.
    static bool check(const QString& record, const QString& installedDefault, const QString& typed);

    // 8 to 20 characters, each a letter, a digit or one of !@#%^&*()_ .
    static bool obeysRules(const QString& password);
    // Which rule a password breaks first (the characters, then the length).
    enum class RuleBreak { None, Character, TooShort, TooLong };
    static RuleBreak ruleBreak(const QString& password);
    // The characters allowed in a password, as a validator pattern.
    static QString rulePattern();

    // The installation's default password setting: a new-form record or a
    // password that obeys the rules; empty when none is set or the setting
    // breaks the rules (then no default applies).
    static QString installedDefault();
    // That setting as it is written, usable or not; empty when none is set.
    static QString installedDefaultSetting();
    // The installation settings file that holds that setting (it need not
    // exist).
    static QString installSettingsFile();
};

#endif // ADMINPASSWORD_H
