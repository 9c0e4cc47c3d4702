#pragma once

#include <QByteArrayView>

#include <functional>

// The ELF headers of one of the program's modules, judged before the file is mapped. dlopen maps
// every loadable segment as the headers describe it, and a page that lies past the end of a cut
// file kills the program with SIGBUS when it is touched; a module of another build passes the
// entry point's types in another layout.
namespace ModuleImage {

enum class Verdict {
    whole,      // a shared object of this machine whose loadable segments lie within the file
    damaged,    // anything else: not ELF, another word size or byte order, cut off, malformed
    otherBuild, // whole, but without the note of this build (ProgramModuleNote.h)
};

// Reads `size` bytes at `offset` of the file into `data`; false when it cannot.
using Read = std::function<bool(quint64 offset, void *data, quint64 size)>;

// The verdict on a file of `fileSize` bytes read through `read`, for the build `build`.
Verdict inspect(quint64 fileSize, const Read &read, QByteArrayView build);

} // namespace ModuleImage
