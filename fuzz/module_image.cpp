// The check of a program module's ELF headers before the module is mapped.
#include "FuzzSupport.h"

#include "platform/ModuleImage.h"

#include <elf.h>
#include <link.h>

#include <cstring>

namespace {

// Runs the module inspector twice per input: on the raw bytes, where only loose facts about the
// verdict can be checked, and on a small ELF image whose exact verdict is known beforehand. Both
// go through judge(), which serves the bytes by offset and always asks for this build string.
const QByteArray build = "1.0.0-0123456789abcdef";

ModuleImage::Verdict judge(const QByteArray &bytes) {
    return ModuleImage::inspect(
        quint64(bytes.size()),
        [&](quint64 offset, void *data, quint64 size) {
            // Subtracting after the offset check avoids a sum that could wrap: in a 100-byte file,
            // offset 90 with size 20 fails because 20 > 10.
            if (offset > quint64(bytes.size()) || size > quint64(bytes.size()) - offset)
                return false;
            std::memcpy(data, bytes.constData() + offset, size);
            return true;
        },
        build);
}

// Copies bytes rather than casting, so `at` needs no alignment; the array must already be large
// enough.
template <typename T>
void put(QByteArray &bytes, qsizetype at, const T &value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A small shared object made from the input's choices: the verdict must follow them.
void checkWellFormed(Fuzz::Input &input) {
    const quint8 shape = input.byte();
    const bool noted = shape & 1;       // carries a note
    const bool ofThisBuild = shape & 2; // the note names this build
    const bool cut = shape & 4;         // the file ends inside a loadable segment
    const bool noteFirst = shape & 8;   // another note before ours
    // Between 64 and 4144 bytes, never zero, so the modulo used for the cut below is defined.
    const quint64 loadSize = 64 + input.byte() * 16;

    QByteArray note;
    if (noteFirst) {
        // The descriptor is 3 bytes long but takes 4, so the next note is found only if padding is
        // counted.
        QByteArray other(sizeof(ElfW(Nhdr)) + 4 + 4, '\0');
        put(other, 0, ElfW(Nhdr){4, 3, 3});
        std::memcpy(other.data() + sizeof(ElfW(Nhdr)), "GNU", 4);
        note += other;
    }
    // The closing NUL is part of the descriptor and counted in its size.
    const QByteArray identity = (ofThisBuild ? build : QByteArray("0.9.0-other")) + '\0';
    QByteArray ours(sizeof(ElfW(Nhdr)), '\0');
    put(ours, 0, ElfW(Nhdr){12, Elf64_Word(identity.size()), 1});
    // The explicit length keeps the name's NUL, giving the 12 bytes the note header declares.
    ours += QByteArray("Corvane CRM\0", 12) + identity;
    // Pads to a multiple of 4: for this build 12 + 12 + 23 = 47 bytes, so one more is added.
    ours += QByteArray((4 - ours.size() % 4) % 4, '\0');
    if (noted)
        note += ours;

    const quint64 segments = 2;
    // With 64-bit headers this is 64 + 2 * 56 = 176.
    const quint64 noteOffset = sizeof(ElfW(Ehdr)) + segments * sizeof(ElfW(Phdr));
    const quint64 loadOffset = noteOffset + quint64(note.size());
    QByteArray file(qsizetype(loadOffset + loadSize), '\0');
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    header.e_ident[EI_DATA] = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_phoff = sizeof(ElfW(Ehdr));
    header.e_phentsize = sizeof(ElfW(Phdr));
    header.e_phnum = segments;
    put(file, 0, header);
    ElfW(Phdr) noteSegment{};
    noteSegment.p_type = PT_NOTE;
    noteSegment.p_offset = noteOffset;
    noteSegment.p_filesz = quint64(note.size());
    noteSegment.p_align = 4;
    put(file, sizeof(ElfW(Ehdr)), noteSegment);
    ElfW(Phdr) load{};
    load.p_type = PT_LOAD;
    load.p_offset = loadOffset;
    load.p_filesz = loadSize;
    put(file, sizeof(ElfW(Ehdr)) + sizeof(ElfW(Phdr)), load);
    std::memcpy(file.data() + noteOffset, note.constData(), size_t(note.size()));
    // Removes at least one byte and at most the whole segment, so the headers and notes stay
    // intact: size 64 and byte 200 remove 1 + 200 % 64 = 9.
    if (cut)
        file.chop(1 + input.byte() % loadSize);

    // A cut outranks a matching note; a missing note counts as another build.
    const ModuleImage::Verdict expected = cut                    ? ModuleImage::Verdict::damaged
                                          : noted && ofThisBuild ? ModuleImage::Verdict::whole
                                                                 : ModuleImage::Verdict::otherBuild;
    FUZZ_CHECK(judge(file) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Any bytes: a verdict, never a read outside the file; only an ELF file can be whole.
    const ModuleImage::Verdict verdict = judge(bytes);
    if (verdict != ModuleImage::Verdict::damaged)
        FUZZ_CHECK(bytes.startsWith(ELFMAG));
    if (verdict == ModuleImage::Verdict::whole)
        FUZZ_CHECK(bytes.contains(build + '\0'));

    Fuzz::Input input(data, size);
    checkWellFormed(input);
    return 0;
}
