// Compiled into each of the program's modules (crm_program_module() in CrmTargets.cmake): the
// note that names the build the module belongs to, read by the program before it maps the file.
#include "platform/ProgramModuleNote.h"
#include "platform/ProgramBuild.h"

#include <array>
#include <cstddef>

namespace {

// An ELF note's name and description are each padded to 4 bytes.
template <std::size_t size>
constexpr std::array<char, (size + 3) / 4 * 4> padded(const char (&text)[size]) {
    std::array<char, (size + 3) / 4 * 4> result{};
    for (std::size_t i = 0; i < size; ++i)
        result[i] = text[i];
    return result;
}

struct Note {
    quint32 nameSize = sizeof(ProgramModuleNote::name);
    quint32 descriptionSize = sizeof(programBuild);
    quint32 type = ProgramModuleNote::type;
    std::array<char, (sizeof(ProgramModuleNote::name) + 3) / 4 * 4> name =
        padded(ProgramModuleNote::name);
    std::array<char, (sizeof(programBuild) + 3) / 4 * 4> build = padded(programBuild);
};

// A section named .note.* is a note to the linker, which puts it into a PT_NOTE segment.
[[gnu::used, gnu::section(".note.corvane-crm.build"), gnu::aligned(4)]] constexpr Note note;

} // namespace
