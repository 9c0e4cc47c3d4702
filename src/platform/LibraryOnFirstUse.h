#pragma once

// A system library opened at the first call of one of its functions instead of at the program's
// start. The package depends on it, so a library or function that cannot be found ends the
// program with the loader's message: without it the program could not have started at all.
namespace LibraryOnFirstUse {

// The function `name` of the library `soname` (opened once, kept open).
void *symbol(const char *soname, const char *name);

} // namespace LibraryOnFirstUse
