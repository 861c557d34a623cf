/* Preloaded into a child process: the user has no entry in the password
 * database, as on a system whose directory service is unreachable. */
#include <pwd.h>
#include <stddef.h>
#include <sys/types.h>

__attribute__((visibility("default"))) int getpwuid_r(uid_t uid, struct passwd* pwd, char* buf, size_t size, struct passwd** result)
{
    (void)uid;
    (void)pwd;
    (void)buf;
    (void)size;
    *result = NULL;
    return 0;
}

__attribute__((visibility("default"))) struct passwd* getpwuid(uid_t uid)
{
    (void)uid;
    return NULL;
}
