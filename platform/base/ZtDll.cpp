// Dynamic loading of shared libraries.
#include "ZtBaseInternal.h"

#include <dlfcn.h>
#include <sys/stat.h>

// Wraps the handle dlopen gives; ZtBase_DestroyDll closes the handle and deletes the wrapper.
struct ZtDllObj {
    void* handle;
};

extern "C" {

ZTBASE_API ZtResult ZtBase_CreateDll(const char* path, ZtDll* dll)
{
    ZT_GUARD_BEGIN
    if (!dll)
        return ZT_RESULT_INVALID_ARG;
    *dll = nullptr;
    if (!path || !path[0])
        return ZT_RESULT_INVALID_ARG;
    struct stat st;
    // Checks the path first so that a file that is absent reports NOT_FOUND, while one that exists
    // but will not load reports FAIL.
    if (stat(path, &st) != 0)
        return ZT_RESULT_NOT_FOUND;
    // RTLD_NOW resolves every symbol at load, so missing dependencies fail here rather than at a
    // later call; RTLD_LOCAL keeps the library's symbols out of later lookups.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        ZtBase_WriteInfo(ZT_LOG_LEVEL_ERROR, "cannot load %s: %s", path, err ? err : "unknown");
        return ZT_RESULT_FAIL;
    }
    *dll = new ZtDllObj{handle};
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_GetDllProcAddress(ZtDll dll, const char* name, ZtPointer* func)
{
    ZT_GUARD_BEGIN
    if (!func)
        return ZT_RESULT_INVALID_ARG;
    *func = nullptr;
    if (!dll || !name)
        return ZT_RESULT_INVALID_ARG;
    // Clears any earlier loader error before the lookup.
    dlerror();
    void* sym = dlsym(dll->handle, name);
    // A symbol whose value is null is reported as NOT_FOUND as well.
    if (!sym)
        return ZT_RESULT_NOT_FOUND;
    *func = sym;
    return ZT_RESULT_OK;
    ZT_GUARD_END
}

ZTBASE_API ZtResult ZtBase_DestroyDll(ZtDll dll)
{
    // A null handle counts as already destroyed.
    if (!dll)
        return ZT_RESULT_OK;
    dlclose(dll->handle);
    delete dll;
    return ZT_RESULT_OK;
}

} // extern "C"
