#pragma once

#include <QtGlobal>

// The ELF note by which each of the program's modules names the build it belongs to (its
// description is the build's identity, ProgramBuild.h). The program reads it from the file
// before it maps the module: a module of another build passes the entry point's types in
// another layout and is never loaded.
namespace ProgramModuleNote {

inline constexpr char name[] = "Corvane CRM";
inline constexpr quint32 type = 1;

} // namespace ProgramModuleNote
