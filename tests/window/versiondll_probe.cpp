// Binds the version library as the application does (beside its own
// executable) and says whether it found one: 0 bound, 1 not bound.
#include "VersionDll.h"

int main()
{
    VersionDll dll;
    return dll.IsValid() ? 0 : 1;
}
