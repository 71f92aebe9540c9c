/*
 * Queues named sections in memory and turns them into one byte vector. build() appends contents,
 * names and section headers in file order, noting offsets as it goes, and fills in the ELF header
 * last, when the position of the header table is known. Multi-byte fields go through put(), the
 * one place that deals with byte order. build() also leaves the table's position in
 * m_headerOffset, so sectionHeader() gives useful offsets only afterwards; together with put() it
 * lets a caller overwrite a field of a finished file.
 */
#pragma once

// Builds small 64-bit ELF files of either byte order and any machine, with the
// sections asked for: enough for the section reader, which reads nothing else.
// Layout: ELF header, section contents, section name table, section headers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <string>
#include <vector>

class SyntheticElf
{
public:
    SyntheticElf(bool bigEndian, uint16_t machine) : m_bigEndian(bigEndian), m_machine(machine) {}

    void addSection(const std::string &name, const std::vector<uint8_t> &data,
                    uint32_t type = SHT_PROGBITS)
    {
        m_sections.push_back({name, data, type});
    }

    std::vector<uint8_t> build()
    {
        std::vector<uint8_t> file(sizeof(Elf64_Ehdr));
        // The leading NUL makes name offset 0 the empty name, which is what the zeroed null
        // section refers to.
        std::string names(1, '\0');
        std::vector<uint64_t> offsets;
        for (const Section &section : m_sections) {
            offsets.push_back(file.size());
            file.insert(file.end(), section.data.begin(), section.data.end());
        }
        std::vector<uint32_t> nameOffsets;
        for (const Section &section : m_sections) {
            // Taken before the name is appended, so it points at the name's first character.
            // Sections ".a" and ".bc" get 1 and 4, and ".shstrtab" then starts at 8.
            nameOffsets.push_back(static_cast<uint32_t>(names.size()));
            names += section.name + '\0';
        }
        const auto namesName = static_cast<uint32_t>(names.size());
        names += std::string(".shstrtab") + '\0';
        const uint64_t namesOffset = file.size();
        file.insert(file.end(), names.begin(), names.end());
        // Elf64_Shdr holds 64-bit fields, so the table starts on a multiple of 8: a size of 93 is
        // padded to 96. Section contents are packed without padding.
        while (file.size() % 8)
            file.push_back(0);
        m_headerOffset = file.size();
        // Two more than were added: the null section at index 0 and the name table at the end.
        // Three added sections give 5 headers, with the name table at index 4.
        const auto count = static_cast<uint16_t>(m_sections.size() + 2);
        // Must come before any header is written, since put() does not grow the vector. The zero
        // fill also supplies the whole null section and the fields left unset.
        file.resize(file.size() + count * sizeof(Elf64_Shdr));
        for (std::size_t i = 0; i < m_sections.size(); ++i)
            writeSectionHeader(file, i + 1, nameOffsets[i], m_sections[i].type, offsets[i],
                               m_sections[i].data.size());
        writeSectionHeader(file, count - 1, namesName, SHT_STRTAB, namesOffset, names.size());

        std::memcpy(file.data(), ELFMAG, SELFMAG);
        file[EI_CLASS] = ELFCLASS64;
        file[EI_DATA] = m_bigEndian ? ELFDATA2MSB : ELFDATA2LSB;
        file[EI_VERSION] = EV_CURRENT;
        put(file, offsetof(Elf64_Ehdr, e_type), uint16_t{ET_DYN});
        put(file, offsetof(Elf64_Ehdr, e_machine), m_machine);
        put(file, offsetof(Elf64_Ehdr, e_version), uint32_t{EV_CURRENT});
        put(file, offsetof(Elf64_Ehdr, e_shoff), m_headerOffset);
        put(file, offsetof(Elf64_Ehdr, e_ehsize), uint16_t{sizeof(Elf64_Ehdr)});
        put(file, offsetof(Elf64_Ehdr, e_shentsize), uint16_t{sizeof(Elf64_Shdr)});
        put(file, offsetof(Elf64_Ehdr, e_shnum), count);
        put(file, offsetof(Elf64_Ehdr, e_shstrndx), static_cast<uint16_t>(count - 1));
        return file;
    }

    // The file offset of section header `index` (0 is the null section), after build().
    uint64_t sectionHeader(std::size_t index) const
    {
        return m_headerOffset + index * sizeof(Elf64_Shdr);
    }

    // Stores `value` at `offset` in the file's byte order.
    template <class T> void put(std::vector<uint8_t> &file, uint64_t offset, T value) const
    {
        // The width of T decides how many bytes are written, so callers pass exactly the field's
        // type. For uint16_t 0x1234, big-endian shifts by 8 and then 0, giving 12 34;
        // little-endian gives 34 12.
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const std::size_t shift = (m_bigEndian ? sizeof(T) - 1 - i : i) * 8;
            file[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> shift);
        }
    }

private:
    struct Section
    {
        std::string name;
        std::vector<uint8_t> data;
        uint32_t type;
    };

    void writeSectionHeader(std::vector<uint8_t> &file, std::size_t index, uint32_t name,
                            uint32_t type, uint64_t offset, uint64_t size) const
    {
        const uint64_t at = sectionHeader(index);
        put(file, at + offsetof(Elf64_Shdr, sh_name), name);
        put(file, at + offsetof(Elf64_Shdr, sh_type), type);
        put(file, at + offsetof(Elf64_Shdr, sh_offset), offset);
        put(file, at + offsetof(Elf64_Shdr, sh_size), size);
    }

    bool m_bigEndian;
    uint16_t m_machine;
    std::vector<Section> m_sections;
    uint64_t m_headerOffset = 0;
};
