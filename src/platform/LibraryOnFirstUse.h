#pragma once

// A system library opened at the first call of one of its functions instead of at the program's
// start. The package depends on the library's package, but nothing checks that at the start any
// more, and an installation can lack the library or carry one without a function the program
// calls: then the action that needs it fails with an InstallationError naming the library and
// its package, and the program goes on.
class LibraryOnFirstUse {
public:
    struct Library {
        const char *soname;      // "libpulse.so.0"
        const char *package;     // the Debian package that holds it
        const char *unavailable; // what does not work without it, a Russian clause
    };

    // Opens `library` (one already open is only found again, and stays open for good).
    // InstallationError when it cannot be opened.
    explicit LibraryOnFirstUse(const Library &library);

    // The library's function `name`; InstallationError when the library has none.
    template <typename Function>
    Function function(const char *name) const {
        return reinterpret_cast<Function>(address(name));
    }

    // Tests: the library `soname` is opened from `file` instead. Call before its first use.
    static void replaceForTesting(const char *soname, const char *file);

private:
    void *address(const char *name) const;

    const Library &m_library;
    void *m_handle = nullptr;
};

// Defines `const Functions &accessor()`: the functions of `list` (an X-macro, F(name) for each)
// of `library`, all looked up together at the first call. A failure is thrown to that call, and
// the next call tries again. Every function at once: a library whose functions are called from
// its own callbacks, where nothing may be thrown, must fail before those run.
#define CRM_LIBRARY_FUNCTIONS(accessor, list, library)                                             \
    struct Functions {                                                                             \
        list(CRM_LIBRARY_FUNCTION_MEMBER)                                                          \
    };                                                                                             \
    const Functions &accessor() {                                                                  \
        static const Functions functions = [] {                                                    \
            const LibraryOnFirstUse opened(library);                                               \
            return Functions{list(CRM_LIBRARY_FUNCTION_LOOKUP)};                                   \
        }();                                                                                       \
        return functions;                                                                          \
    }
#define CRM_LIBRARY_FUNCTION_MEMBER(name) decltype(&::name) name;
#define CRM_LIBRARY_FUNCTION_LOOKUP(name) opened.function<decltype(&::name)>(#name),
