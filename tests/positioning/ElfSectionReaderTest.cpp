/*
 * Builds small ELF files in memory, stores them in a temporary directory and checks what
 * ZPositionPluginLoader::readMetaDataSection makes of them. A sound file of the class this build
 * loads must yield the exact bytes of its ".zumetadata" section; everything else must yield no
 * value and, where the test looks, a text saying why. That text matters as much as the refusal: a
 * damaged file must be refused for its damage and a sound file of the other class for its class,
 * so the tests tell the two apart by the wording.
 */
#include "SyntheticElf.h"
#include "TempDirectory.h"

#include <zu/positioning/ZPositionPluginLoader.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The zero and the 0xFF near the end make the comparison cover binary data: a reader that treated
// the section as text would stop after ten bytes or fewer.
const std::vector<uint8_t> payload = {'Z', 'U', 'M', 'E', 'T', 'A', 1, 2, 3, 0, 0xFF};

// The order of the addSection calls fixes the section indexes that RejectsEveryInconsistency
// writes to, so a section added before ".zumetadata" would move its damage to the wrong header.
// The sections on either side differ from the payload, so that reading a neighbour is noticed.
SyntheticElf library(const ElfLayout &layout, bool bigEndian, uint16_t machine = EM_AARCH64)
{
    SyntheticElf elf(layout, bigEndian, machine);
    elf.addSection(".text", std::vector<uint8_t>(40, 0x90));
    elf.addSection(".zumetadata", payload);
    elf.addSection(".data", std::vector<uint8_t>(8, 7));
    return elf;
}

std::optional<std::vector<uint8_t>> readSection(const std::vector<uint8_t> &file,
                                                std::string *why = nullptr)
{
    // The result is computed before `dir` is destroyed, so the file's directory is still in scope
    // during the whole read.
    TempDirectory dir;
    const std::string path = dir.write("lib.so", file);
    return ZPositionPluginLoader::readMetaDataSection(ZString::fromUtf8(path), why);
}

// Whether `why` is the refusal of a well-formed file of the other class, which
// the reader gives only once it has found nothing wrong with the file.
bool refusedForItsClass(const std::string &why)
{
    // Matches a fixed part of the loader's message, so rewording that message means changing this
    // text too; otherwise the checks that expect false would pass without testing anything.
    return why.find("ELF file, and this framework loads") != std::string::npos;
}

// Machines of both word sizes, each combined with both byte orders. Pairs that no real system
// uses, such as EM_386 in a big-endian file, are intended: the section must be read without regard
// to the machine field.
const uint16_t machines[] = {EM_X86_64, EM_AARCH64, EM_PPC64, EM_ARM, EM_386};

TEST(ElfSectionReader, ReadsTheSectionInEitherByteOrderForAnyMachine)
{
    for (const bool bigEndian : {false, true}) {
        for (const uint16_t machine : machines) {
            SyntheticElf elf = library(nativeLayout, bigEndian, machine);
            const std::optional<std::vector<uint8_t>> section = readSection(elf.build());
            ASSERT_TRUE(section.has_value()) << bigEndian << " " << machine;
            EXPECT_EQ(*section, payload);
        }
    }
}

// The dynamic linker would refuse such a file, so listing it would offer a
// provider that can never load.
TEST(ElfSectionReader, AWellFormedFileOfTheOtherClassIsRefused)
{
    for (const bool bigEndian : {false, true}) {
        for (const uint16_t machine : machines) {
            SyntheticElf elf = library(otherLayout, bigEndian, machine);
            std::string why;
            EXPECT_FALSE(readSection(elf.build(), &why).has_value()) << bigEndian << " " << machine;
            EXPECT_TRUE(refusedForItsClass(why)) << why;
            EXPECT_NE(why.find(otherLayout.label), std::string::npos) << why;
        }
    }
}

struct Damage
{
    // `what` only labels a failed check. `apply` edits the finished file in place and takes the
    // SyntheticElf for its field offsets and for writing values in the file's own byte order.
    const char *what;
    std::function<void(std::vector<uint8_t> &, const SyntheticElf &)> apply;
};

// Each damage in each class and byte order, including the class that this
// build does not load: its reader must find the damage before the class
// refuses the file, or a flaw in it would go unseen on this build.
TEST(ElfSectionReader, RejectsEveryInconsistency)
{
    // With five sections the valid indexes are 0 to 4, which is why 9 serves below as a name table
    // index out of range.
    const std::size_t metaIndex = 2; // null, .text, .zumetadata, .data, .shstrtab
    const std::size_t namesIndex = 4;
    auto section = [](const SyntheticElf &e, std::size_t index, std::size_t field) {
        return e.sectionHeader(index) + field;
    };
    const std::vector<Damage> damages = {
        {"not ELF", [](auto &f, auto &) { f[1] = 'X'; }},
        {"unknown class", [](auto &f, auto &) { f[EI_CLASS] = ELFCLASSNUM; }},
        {"read as the other class",
         [](auto &f, auto &e) {
             // Only the class byte changes; the headers keep their old layout, so their fields are
             // then read at the wrong offsets.
             f[EI_CLASS] = e.layout().elfClass == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
         }},
        {"unknown byte order", [](auto &f, auto &) { f[EI_DATA] = 3; }},
        {"unknown version", [](auto &f, auto &) { f[EI_VERSION] = EV_CURRENT + 1; }},
        {"no section headers", [](auto &f, auto &e) { e.putWord(f, e.layout().shoff, 0); }},
        {"headers far outside",
         [](auto &f, auto &e) { e.putWord(f, e.layout().shoff, e.farWord()); }},
        {"headers past the end",
         [](auto &f, auto &e) {
             // The first header already ends one byte too far: with 64-byte headers and a file of
             // 1000 bytes the table starts at 937 and that header ends at 1001.
             e.putWord(f, e.layout().shoff, f.size() - e.layout().sectionHeaderSize + 1);
         }},
        {"too many headers",
         [](auto &f, auto &e) { e.put(f, e.layout().shnum, uint16_t{0xFFFF}); }},
        {"odd header size",
         [](auto &f, auto &e) {
             e.put(f, e.layout().shentsize,
                   static_cast<uint16_t>(e.layout().sectionHeaderSize + 8));
         }},
        {"name table index out of range",
         [](auto &f, auto &e) { e.put(f, e.layout().shstrndx, uint16_t{9}); }},
        {"name table not a string table",
         [&](auto &f, auto &e) {
             e.put(f, section(e, namesIndex, e.layout().type), uint32_t{SHT_PROGBITS});
         }},
        {"name table outside",
         [&](auto &f, auto &e) {
             e.putWord(f, section(e, namesIndex, e.layout().size), e.farWord());
         }},
        {"section outside",
         [&](auto &f, auto &e) {
             e.putWord(f, section(e, metaIndex, e.layout().offset), e.farWord());
         }},
        {"section past the end",
         [&](auto &f, auto &e) { e.putWord(f, section(e, metaIndex, e.layout().size), f.size()); }},
        {"section over 64 KiB",
         [&](auto &f, auto &e) { e.putWord(f, section(e, metaIndex, e.layout().size), 65537); }},
        {"section without bytes",
         [&](auto &f, auto &e) {
             // In ELF a SHT_NOBITS section takes no room in the file, so its offset and size
             // describe no bytes that could be read.
             e.put(f, section(e, metaIndex, e.layout().type), uint32_t{SHT_NOBITS});
         }},
        {"section name outside the table",
         [&](auto &f, auto &e) {
             e.put(f, section(e, metaIndex, e.layout().name), uint32_t{0xFFFFFFF0});
         }},
    };
    for (const ElfLayout *layout : {&elf32Layout, &elf64Layout}) {
        for (const bool bigEndian : {false, true}) {
            for (const Damage &damage : damages) {
                // A new file for each damage, so that a refusal can only come from the one change
                // just applied.
                SyntheticElf elf = library(*layout, bigEndian);
                std::vector<uint8_t> file = elf.build();
                damage.apply(file, elf);
                std::string why;
                EXPECT_FALSE(readSection(file, &why).has_value())
                    << layout->label << " " << damage.what;
                EXPECT_FALSE(why.empty()) << layout->label << " " << damage.what;
                EXPECT_FALSE(refusedForItsClass(why)) << layout->label << " " << damage.what;
            }
        }
    }
}

TEST(ElfSectionReader, TwoSectionsOfTheNameAreRejected)
{
    for (const ElfLayout *layout : {&elf32Layout, &elf64Layout}) {
        SyntheticElf elf = library(*layout, true);
        // The second section has the same bytes as the first, so even a harmless-looking duplicate
        // must be refused rather than one of them picked.
        elf.addSection(".zumetadata", payload);
        std::string why;
        EXPECT_FALSE(readSection(elf.build(), &why).has_value());
        EXPECT_NE(why.find("more than one"), std::string::npos) << layout->label << " " << why;
    }
}

TEST(ElfSectionReader, EveryTruncationIsRejected)
{
    TempDirectory dir;
    for (const ElfLayout *layout : {&elf32Layout, &elf64Layout}) {
        SyntheticElf elf = library(*layout, false);
        const std::vector<uint8_t> file = elf.build();
        // Runs from the empty file to the one lacking just its last byte; the full length is left
        // out because a complete file has no damage to find.
        for (std::size_t length = 0; length < file.size(); ++length) {
            const auto end = file.begin() + static_cast<std::ptrdiff_t>(length);
            const std::string path = dir.write("lib.so", std::vector<uint8_t>(file.begin(), end));
            std::string why;
            EXPECT_FALSE(ZPositionPluginLoader::readMetaDataSection(ZString::fromUtf8(path), &why))
                << layout->label << " length " << length;
            EXPECT_FALSE(refusedForItsClass(why)) << layout->label << " length " << length;
        }
    }
}

TEST(ElfSectionReader, MissingFilesAndDirectoriesAreRejected)
{
    TempDirectory dir;
    std::string why;
    EXPECT_FALSE(ZPositionPluginLoader::readMetaDataSection(
        ZString::fromUtf8(dir.path() + "/absent.so"), &why));
    EXPECT_FALSE(why.empty());
    // Linux lets a directory be opened for reading although its contents cannot be read like a
    // file's, so a successful open alone must not count as success.
    EXPECT_FALSE(ZPositionPluginLoader::readMetaDataSection(ZString::fromUtf8(dir.path()), &why));
}

} // namespace
