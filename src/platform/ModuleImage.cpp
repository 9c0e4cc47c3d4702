/*
 * Judges a module file by its ELF headers and notes, reading it through the caller's callback
 * without loading it. inspect checks the file header, reads the program headers and requires each
 * load and note segment to lie within the file. Note segments are then searched for the build's
 * identity. A file that fails a check or has nothing to load is damaged; one that passes but lacks
 * the note is otherBuild.
 */
#include "ModuleImage.h"

#include "ProgramModuleNote.h"

#include <QByteArray>
#include <QtEndian>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <vector>

namespace ModuleImage {

namespace {

// Far more than any module has; bounds what a malformed header makes the program read.
constexpr quint64 maximumSegments = 256;
constexpr quint64 maximumNotes = 64 * 1024;

constexpr unsigned char nativeClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char nativeData = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;

// Whether `size` bytes at `offset` lie within a file of `fileSize` bytes.
bool within(quint64 offset, quint64 size, quint64 fileSize) {
    // Written without offset + size, which could wrap: offset 8 with size 2^64 - 4 would add up to
    // 4 and seem to fit.
    return offset <= fileSize && size <= fileSize - offset;
}

// Rounds up to a multiple of alignment: with 4, a size of 5 becomes 8 and 8 stays 8. The sizes in
// a note header have 32 bits, so the sum cannot overflow here.
quint64 padded(quint64 size, quint64 alignment) {
    return (size + alignment - 1) / alignment * alignment;
}

// Whether the notes of one segment hold the note of `build`.
bool holdsBuild(const QByteArray &notes, quint64 alignment, QByteArrayView build) {
    const QByteArrayView name(ProgramModuleNote::name, sizeof(ProgramModuleNote::name));
    quint64 position = 0;
    // position never passes the end, since each advance was checked first, so the subtraction
    // cannot wrap.
    while (sizeof(ElfW(Nhdr)) <= quint64(notes.size()) - position) {
        ElfW(Nhdr) header;
        // Copied instead of cast, because a note's place in the byte array need not suit the
        // header's alignment.
        std::memcpy(&header, notes.constData() + position, sizeof header);
        position += sizeof header;
        const quint64 nameSpace = padded(header.n_namesz, alignment);
        const quint64 descriptionSpace = padded(header.n_descsz, alignment);
        if (!within(position, nameSpace, notes.size()) ||
            !within(position + nameSpace, descriptionSpace, notes.size()))
            return false;
        const QByteArrayView noteName(notes.constData() + position, header.n_namesz);
        const QByteArrayView description(notes.constData() + position + nameSpace, header.n_descsz);
        // The build's identity with its terminating zero, as the module's note holds it.
        if (header.n_type == ProgramModuleNote::type && noteName == name &&
            description.size() == build.size() + 1 && description.startsWith(build) &&
            description.back() == '\0')
            return true;
        position += nameSpace + descriptionSpace;
    }
    return false;
}

} // namespace

Verdict inspect(quint64 fileSize, const Read &read, QByteArrayView build) {
    ElfW(Ehdr) header;
    if (fileSize < sizeof header || !read(0, &header, sizeof header))
        return Verdict::damaged;
    // The entry size must match exactly, because the program headers are read straight into an
    // array of that struct.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != nativeClass || header.e_ident[EI_DATA] != nativeData ||
        header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN ||
        header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
        header.e_phnum > maximumSegments ||
        !within(header.e_phoff, quint64(header.e_phnum) * sizeof(ElfW(Phdr)), fileSize))
        return Verdict::damaged;

    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!read(header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr))))
        return Verdict::damaged;
    bool loads = false;
    bool ofThisBuild = false;
    for (const ElfW(Phdr) & segment : segments) {
        if (segment.p_type != PT_LOAD && segment.p_type != PT_NOTE)
            continue;
        // Finds a file cut short: its headers may be intact while a segment's bytes would end past
        // the file.
        if (!within(segment.p_offset, segment.p_filesz, fileSize))
            return Verdict::damaged;
        if (segment.p_type == PT_LOAD) {
            loads = true;
        } else if (!ofThisBuild && segment.p_filesz <= maximumNotes) {
            // The size is bounded by now, so a malformed header cannot cause a huge allocation. A
            // larger note segment is passed over, not counted as damage.
            QByteArray notes(qsizetype(segment.p_filesz), Qt::Uninitialized);
            if (!read(segment.p_offset, notes.data(), segment.p_filesz))
                return Verdict::damaged;
            // Notes are padded to 4 bytes, or to 8 in a segment aligned so.
            ofThisBuild = holdsBuild(notes, segment.p_align == 8 ? 8 : 4, build);
        }
    }
    if (!loads)
        return Verdict::damaged;
    // Reached only after all segments were checked, so a segment past the end gives damaged even
    // when the build's note was found.
    return ofThisBuild ? Verdict::whole : Verdict::otherBuild;
}

} // namespace ModuleImage
