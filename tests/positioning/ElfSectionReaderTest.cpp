/*
 * Tests readMetaDataSection() on synthetic 64-bit ELF files. library() builds a good image with
 * the payload in .zumetadata, and the tests write it to a temporary directory whole, damaged, with
 * the section doubled or cut short. They expect either the exact payload or no result, in most
 * tests with a reason. The damages patch single fields in place, so the section indices they use
 * must agree with the order in which library() adds the sections.
 */
#include "SyntheticElf.h"
#include "TempDirectory.h"

#include <zu/positioning/ZPositionPluginLoader.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The 0 and 0xFF at the end show that the section is read as bytes and not as text that stops at a
// zero.
const std::vector<uint8_t> payload = {'Z', 'U', 'M', 'E', 'T', 'A', 1, 2, 3, 0, 0xFF};

SyntheticElf library(bool bigEndian, uint16_t machine = EM_AARCH64)
{
    SyntheticElf elf(bigEndian, machine);
    // The sections on both sides are filled with other bytes, so a wrong offset or size would show
    // when the result is compared with the payload.
    elf.addSection(".text", std::vector<uint8_t>(40, 0x90));
    elf.addSection(".zumetadata", payload);
    elf.addSection(".data", std::vector<uint8_t>(8, 7));
    return elf;
}

std::optional<std::vector<uint8_t>> readSection(const std::vector<uint8_t> &file,
                                                std::string *why = nullptr)
{
    TempDirectory dir;
    const std::string path = dir.write("lib.so", file);
    return ZPositionPluginLoader::readMetaDataSection(ZString::fromUtf8(path), why);
}

TEST(ElfSectionReader, ReadsTheSectionInEitherByteOrderForAnyMachine)
{
    // The machine need not be the one the test runs on, because the file is read as data and not
    // loaded as a library.
    for (const bool bigEndian : {false, true}) {
        for (const uint16_t machine :
             {uint16_t{EM_X86_64}, uint16_t{EM_AARCH64}, uint16_t{EM_PPC64}}) {
            SyntheticElf elf = library(bigEndian, machine);
            const std::optional<std::vector<uint8_t>> section = readSection(elf.build());
            ASSERT_TRUE(section.has_value()) << bigEndian << " " << machine;
            EXPECT_EQ(*section, payload);
        }
    }
}

// One way to spoil a good file. The builder is passed along because it knows where the section
// headers lie and writes the fields.
struct Damage
{
    const char *what;
    std::function<void(std::vector<uint8_t> &, const SyntheticElf &)> apply;
};

TEST(ElfSectionReader, RejectsEveryInconsistency)
{
    const std::size_t metaIndex = 2; // null, .text, .zumetadata, .data, .shstrtab
    const std::size_t namesIndex = 4;
    // The ELF header starts at byte 0 of the file, so a field's offset in the struct is its place
    // in the file.
    auto header = [](std::size_t field) { return field; };
    auto section = [](const SyntheticElf &elf, std::size_t index, std::size_t field) {
        return elf.sectionHeader(index) + field;
    };
    const std::vector<Damage> damages = {
        {"not ELF", [](auto &f, auto &) { f[1] = 'X'; }},
        {"32-bit", [](auto &f, auto &) { f[EI_CLASS] = ELFCLASS32; }},
        {"unknown byte order", [](auto &f, auto &) { f[EI_DATA] = 3; }},
        {"no section headers",
         [&](auto &f, auto &e) { e.put(f, header(offsetof(Elf64_Ehdr, e_shoff)), uint64_t{0}); }},
        {"headers far outside",
         [&](auto &f, auto &e) {
             // This is 2^64 - 16. Adding the five headers of 64 bytes wraps round to 320 - 16 =
             // 304, so a check that simply compares offset plus size with the file's length would
             // be fooled.
             e.put(f, header(offsetof(Elf64_Ehdr, e_shoff)), uint64_t{0xFFFFFFFFFFFFFFF0u});
         }},
        {"too many headers",
         [&](auto &f, auto &e) {
             e.put(f, header(offsetof(Elf64_Ehdr, e_shnum)), uint16_t{0xFFFF});
         }},
        {"odd header size",
         [&](auto &f, auto &e) {
             // An Elf64_Shdr takes 64 bytes; 40 is the size of its 32-bit counterpart.
             e.put(f, header(offsetof(Elf64_Ehdr, e_shentsize)), uint16_t{40});
         }},
        {"name table index out of range",
         [&](auto &f, auto &e) {
             // The file has five sections, with the indices 0 to 4.
             e.put(f, header(offsetof(Elf64_Ehdr, e_shstrndx)), uint16_t{9});
         }},
        {"name table not a string table",
         [&](auto &f, auto &e) {
             e.put(f, section(e, namesIndex, offsetof(Elf64_Shdr, sh_type)),
                   uint32_t{SHT_PROGBITS});
         }},
        {"name table outside",
         [&](auto &f, auto &e) {
             e.put(f, section(e, namesIndex, offsetof(Elf64_Shdr, sh_size)), uint64_t{1} << 40);
         }},
        {"section outside",
         [&](auto &f, auto &e) {
             e.put(f, section(e, metaIndex, offsetof(Elf64_Shdr, sh_offset)), uint64_t{1} << 62);
         }},
        {"section past the end",
         [&](auto &f, auto &e) {
             // The size alone would still fit the file, but the section begins after the ELF
             // header, so its end lies outside.
             e.put(f, section(e, metaIndex, offsetof(Elf64_Shdr, sh_size)),
                   static_cast<uint64_t>(f.size()));
         }},
        {"section over 64 KiB",
         [&](auto &f, auto &e) {
             // One byte more than 64 * 1024 = 65536.
             e.put(f, section(e, metaIndex, offsetof(Elf64_Shdr, sh_size)), uint64_t{65537});
         }},
        {"section without bytes",
         [&](auto &f, auto &e) {
             // SHT_NOBITS marks a section that takes no space in the file, so there is nothing to
             // read at its offset.
             e.put(f, section(e, metaIndex, offsetof(Elf64_Shdr, sh_type)), uint32_t{SHT_NOBITS});
         }},
        {"section name outside the table",
         [&](auto &f, auto &e) {
             e.put(f, section(e, metaIndex, offsetof(Elf64_Shdr, sh_name)), uint32_t{0xFFFFFFF0});
         }},
    };
    for (const bool bigEndian : {false, true}) {
        for (const Damage &damage : damages) {
            // The file is built anew for each damage, so that the damages do not add up and each
            // has to be found by itself.
            SyntheticElf elf = library(bigEndian);
            std::vector<uint8_t> file = elf.build();
            damage.apply(file, elf);
            std::string why;
            EXPECT_FALSE(readSection(file, &why).has_value()) << damage.what;
            EXPECT_FALSE(why.empty()) << damage.what;
        }
    }
}

TEST(ElfSectionReader, TwoSectionsOfTheNameAreRejected)
{
    SyntheticElf elf = library(true);
    // Both sections hold the same bytes, so it is the second name that causes the refusal and not
    // a difference in content.
    elf.addSection(".zumetadata", payload);
    std::string why;
    EXPECT_FALSE(readSection(elf.build(), &why).has_value());
    EXPECT_NE(why.find("more than one"), std::string::npos) << why;
}

TEST(ElfSectionReader, EveryTruncationIsRejected)
{
    SyntheticElf elf = library(false);
    const std::vector<uint8_t> file = elf.build();
    TempDirectory dir;
    // Runs from the empty file to the one that lacks just its last byte; the whole file is left
    // out, as it is valid.
    for (std::size_t length = 0; length < file.size(); ++length) {
        const auto end = file.begin() + static_cast<std::ptrdiff_t>(length);
        const std::string path = dir.write("lib.so", std::vector<uint8_t>(file.begin(), end));
        EXPECT_FALSE(ZPositionPluginLoader::readMetaDataSection(ZString::fromUtf8(path)))
            << "length " << length;
    }
}

TEST(ElfSectionReader, MissingFilesAndDirectoriesAreRejected)
{
    TempDirectory dir;
    std::string why;
    EXPECT_FALSE(ZPositionPluginLoader::readMetaDataSection(
        ZString::fromUtf8(dir.path() + "/absent.so"), &why));
    EXPECT_FALSE(why.empty());
    // A directory exists, unlike the path above, but has no content that could be read as a file.
    EXPECT_FALSE(ZPositionPluginLoader::readMetaDataSection(ZString::fromUtf8(dir.path()), &why));
}

} // namespace
