// A module for the dynamic loader's audit interface (LD_AUDIT), for the program's own loading
// and every library's alike: the libraries whose file names start with one of the colon-separated
// prefixes in CRM_TEST_HIDDEN_LIBRARIES are found nowhere, as on a system that lacks them; those
// matching CRM_TEST_EMPTY_LIBRARIES are found as this module, which loads but has none of their
// functions. It runs before the process's libraries exist, in a namespace of its own: plain C.
#include <link.h>

#include <cstdlib>
#include <cstring>

namespace {

bool listed(const char *variable, const char *name) {
    const char *list = std::getenv(variable);
    if (!list)
        return false;
    const char *slash = std::strrchr(name, '/');
    const char *file = slash ? slash + 1 : name;
    while (*list) {
        const char *end = std::strchr(list, ':');
        const size_t length = end ? size_t(end - list) : std::strlen(list);
        if (length > 0 && std::strncmp(file, list, length) == 0)
            return true;
        if (!end)
            break;
        list = end + 1;
    }
    return false;
}

} // namespace

extern "C" {

// The interface this module was built for; a loader that lacks it leaves the module out.
unsigned int la_version(unsigned int) {
    return LAV_CURRENT;
}

// Called with the name asked for (LA_SER_ORIG) and then with each place searched. A bare name is
// let through first, so that the loader's failure names it as it would a missing library; a
// path, which is opened without a search, is refused at once.
char *la_objsearch(const char *name, uintptr_t *, unsigned int flag) {
    if (listed("CRM_TEST_HIDDEN_LIBRARIES", name) &&
        (flag != LA_SER_ORIG || std::strchr(name, '/')))
        return nullptr;
    if (listed("CRM_TEST_EMPTY_LIBRARIES", name))
        return std::getenv("LD_AUDIT");
    return const_cast<char *>(name);
}

} // extern "C"
