#include "LibraryOnFirstUse.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace LibraryOnFirstUse {

void *symbol(const char *soname, const char *name) {
    // Opening a library already open only finds it again.
    void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    void *function = library ? dlsym(library, name) : nullptr;
    if (!function) {
        std::fprintf(stderr, "corvane-crm: %s\n", dlerror());
        std::abort();
    }
    return function;
}

} // namespace LibraryOnFirstUse
