#pragma once

// Builds small ELF files of either class and byte order and any machine, with
// the sections asked for: enough for the section reader, which reads nothing
// else. Layout: ELF header, section contents, section name table, section
// headers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <string>
#include <vector>

// Where the fields that the reader reads lie in one class of ELF file, and how
// wide its offsets and sizes are.
struct ElfLayout
{
    const char *label;
    unsigned char elfClass;
    std::size_t wordSize;
    std::size_t headerSize, sectionHeaderSize;
    std::size_t shoff, shentsize, shnum, shstrndx; // ELF header fields
    std::size_t name, type, offset, size, link;    // section header fields
};

template <class Ehdr, class Shdr>
constexpr ElfLayout layoutOf(const char *label, unsigned char elfClass)
{
    return {label,
            elfClass,
            sizeof(Shdr::sh_offset),
            sizeof(Ehdr),
            sizeof(Shdr),
            offsetof(Ehdr, e_shoff),
            offsetof(Ehdr, e_shentsize),
            offsetof(Ehdr, e_shnum),
            offsetof(Ehdr, e_shstrndx),
            offsetof(Shdr, sh_name),
            offsetof(Shdr, sh_type),
            offsetof(Shdr, sh_offset),
            offsetof(Shdr, sh_size),
            offsetof(Shdr, sh_link)};
}

inline constexpr ElfLayout elf32Layout = layoutOf<Elf32_Ehdr, Elf32_Shdr>("32-bit", ELFCLASS32);
inline constexpr ElfLayout elf64Layout = layoutOf<Elf64_Ehdr, Elf64_Shdr>("64-bit", ELFCLASS64);
// The class of the libraries that the running build loads.
inline constexpr const ElfLayout &nativeLayout = sizeof(void *) == 8 ? elf64Layout : elf32Layout;
inline constexpr const ElfLayout &otherLayout = sizeof(void *) == 8 ? elf32Layout : elf64Layout;

class SyntheticElf
{
public:
    SyntheticElf(const ElfLayout &layout, bool bigEndian, uint16_t machine)
        : m_layout(layout), m_bigEndian(bigEndian), m_machine(machine)
    {}

    const ElfLayout &layout() const { return m_layout; }

    void addSection(const std::string &name, const std::vector<uint8_t> &data,
                    uint32_t type = SHT_PROGBITS)
    {
        m_sections.push_back({name, data, type});
    }

    std::vector<uint8_t> build()
    {
        std::vector<uint8_t> file(m_layout.headerSize);
        std::string names(1, '\0');
        std::vector<uint64_t> offsets;
        for (const Section &section : m_sections) {
            offsets.push_back(file.size());
            file.insert(file.end(), section.data.begin(), section.data.end());
        }
        std::vector<uint32_t> nameOffsets;
        for (const Section &section : m_sections) {
            nameOffsets.push_back(static_cast<uint32_t>(names.size()));
            names += section.name + '\0';
        }
        const auto namesName = static_cast<uint32_t>(names.size());
        names += std::string(".shstrtab") + '\0';
        const uint64_t namesOffset = file.size();
        file.insert(file.end(), names.begin(), names.end());
        while (file.size() % m_layout.wordSize)
            file.push_back(0);
        m_headerOffset = file.size();
        const auto count = static_cast<uint16_t>(m_sections.size() + 2);
        file.resize(file.size() + count * m_layout.sectionHeaderSize);
        for (std::size_t i = 0; i < m_sections.size(); ++i)
            writeSectionHeader(file, i + 1, nameOffsets[i], m_sections[i].type, offsets[i],
                               m_sections[i].data.size());
        writeSectionHeader(file, count - 1, namesName, SHT_STRTAB, namesOffset, names.size());

        std::memcpy(file.data(), ELFMAG, SELFMAG);
        file[EI_CLASS] = m_layout.elfClass;
        file[EI_DATA] = m_bigEndian ? ELFDATA2MSB : ELFDATA2LSB;
        file[EI_VERSION] = EV_CURRENT;
        // Type, machine and version lie at the same places in both classes.
        put(file, offsetof(Elf64_Ehdr, e_type), uint16_t{ET_DYN});
        put(file, offsetof(Elf64_Ehdr, e_machine), m_machine);
        put(file, offsetof(Elf64_Ehdr, e_version), uint32_t{EV_CURRENT});
        putWord(file, m_layout.shoff, m_headerOffset);
        put(file, m_layout.shentsize, static_cast<uint16_t>(m_layout.sectionHeaderSize));
        put(file, m_layout.shnum, count);
        put(file, m_layout.shstrndx, static_cast<uint16_t>(count - 1));
        return file;
    }

    // The file offset of section header `index` (0 is the null section), after build().
    uint64_t sectionHeader(std::size_t index) const
    {
        return m_headerOffset + index * m_layout.sectionHeaderSize;
    }

    // Stores `value` at `offset` in the file's byte order.
    template <class T> void put(std::vector<uint8_t> &file, uint64_t offset, T value) const
    {
        putBytes(file, offset, static_cast<uint64_t>(value), sizeof(T));
    }

    // Stores an offset or a size, as wide as the class has them.
    void putWord(std::vector<uint8_t> &file, uint64_t offset, uint64_t value) const
    {
        putBytes(file, offset, value, m_layout.wordSize);
    }

    // The largest offset or size that the class can say, less 15: past the end
    // of any file, and near enough to the top that adding a size overflows.
    uint64_t farWord() const
    {
        return (m_layout.wordSize == 8 ? ~uint64_t{0} : uint64_t{0xFFFFFFFFu}) - 15;
    }

private:
    struct Section
    {
        std::string name;
        std::vector<uint8_t> data;
        uint32_t type;
    };

    void putBytes(std::vector<uint8_t> &file, uint64_t offset, uint64_t value,
                  std::size_t width) const
    {
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t shift = (m_bigEndian ? width - 1 - i : i) * 8;
            file[offset + i] = static_cast<uint8_t>(value >> shift);
        }
    }

    void writeSectionHeader(std::vector<uint8_t> &file, std::size_t index, uint32_t name,
                            uint32_t type, uint64_t offset, uint64_t size) const
    {
        const uint64_t at = sectionHeader(index);
        put(file, at + m_layout.name, name);
        put(file, at + m_layout.type, type);
        putWord(file, at + m_layout.offset, offset);
        putWord(file, at + m_layout.size, size);
    }

    const ElfLayout &m_layout;
    bool m_bigEndian;
    uint16_t m_machine;
    std::vector<Section> m_sections;
    uint64_t m_headerOffset = 0;
};
