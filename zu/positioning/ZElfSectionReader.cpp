#include "ZElfSectionReader.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns a file descriptor.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

uint16_t swapBytes(uint16_t v)
{
    return __builtin_bswap16(v);
}
uint32_t swapBytes(uint32_t v)
{
    return __builtin_bswap32(v);
}
uint64_t swapBytes(uint64_t v)
{
    return __builtin_bswap64(v);
}

// An open ELF file of known size and byte order; reads only inside the file.
class ElfFile
{
public:
    ElfFile(int fd, uint64_t size) : m_fd(fd), m_size(size) {}

    uint64_t size() const { return m_size; }
    void setBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }

    template <class T> T host(T value) const
    {
        const bool nativeBig = std::endian::native == std::endian::big;
        return m_bigEndian == nativeBig ? value : swapBytes(value);
    }

    bool contains(uint64_t offset, uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }

    bool readAt(uint64_t offset, void *data, std::size_t length) const
    {
        if (!contains(offset, length))
            return false;
        auto *bytes = static_cast<char *>(data);
        while (length > 0) {
            const ssize_t got = ::pread(m_fd, bytes, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false; // error, or the file shrank under us
            bytes += got;
            length -= static_cast<std::size_t>(got);
            offset += static_cast<uint64_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
    bool m_bigEndian = false;
};

struct Section
{
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

bool fail(std::string *why, const std::string &reason)
{
    if (why)
        *why = reason;
    return false;
}

// The header types of one ELF class. The fields that the reader uses have the
// same names in both; only their widths differ.
template <class Header, class SectionHeader, unsigned char Class> struct ElfLayout
{
    using Ehdr = Header;
    using Shdr = SectionHeader;
    static constexpr unsigned char elfClass = Class;
};
using Elf32Layout = ElfLayout<Elf32_Ehdr, Elf32_Shdr, ELFCLASS32>;
using Elf64Layout = ElfLayout<Elf64_Ehdr, Elf64_Shdr, ELFCLASS64>;

// The class of the libraries that this build can load: 32-bit ELF on an ILP32
// ABI (armhf, i386, x32), 64-bit on an LP64 one.
constexpr unsigned char NativeClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

std::string className(unsigned char elfClass)
{
    return elfClass == ELFCLASS64 ? "64-bit" : "32-bit";
}

template <class Layout>
Section sectionFrom(const ElfFile &file, const typename Layout::Shdr &header)
{
    Section out;
    out.name = file.host(header.sh_name);
    out.type = file.host(header.sh_type);
    out.offset = file.host(header.sh_offset);
    out.size = file.host(header.sh_size);
    out.link = file.host(header.sh_link);
    return out;
}

// The section header table, with extended numbering resolved.
struct SectionTable
{
    std::vector<Section> sections;
    uint64_t namesIndex = 0;
    unsigned char elfClass = ELFCLASSNONE;
};

// The identification bytes, which say the class and byte order of the rest.
bool readIdentification(ElfFile &file, unsigned char *elfClass, std::string *why)
{
    unsigned char ident[EI_NIDENT];
    if (!file.readAt(0, ident, sizeof ident))
        return fail(why, "is too short for an ELF header");
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return fail(why, "is not an ELF file");
    if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64)
        return fail(why, "has an unknown ELF class");
    if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB)
        return fail(why, "has an unknown ELF byte order");
    if (ident[EI_VERSION] != EV_CURRENT)
        return fail(why, "has an unknown ELF version");
    file.setBigEndian(ident[EI_DATA] == ELFDATA2MSB);
    *elfClass = ident[EI_CLASS];
    return true;
}

template <class Layout> bool readSectionTable(ElfFile &file, SectionTable *table, std::string *why)
{
    using Shdr = typename Layout::Shdr;
    typename Layout::Ehdr header;
    if (!file.readAt(0, &header, sizeof header))
        return fail(why, "is too short for an ELF header");
    table->elfClass = Layout::elfClass;

    const uint64_t tableOffset = file.host(header.e_shoff);
    if (tableOffset == 0)
        return fail(why, "has no section headers");
    if (file.host(header.e_shentsize) != sizeof(Shdr))
        return fail(why, "has an unexpected section header size");

    // Counts beyond the 16-bit fields live in the first section header.
    Shdr firstHeader;
    if (!file.readAt(tableOffset, &firstHeader, sizeof firstHeader))
        return fail(why, "has section headers outside the file");
    const Section first = sectionFrom<Layout>(file, firstHeader);
    uint64_t count = file.host(header.e_shnum);
    if (count == 0)
        count = first.size;
    table->namesIndex = file.host(header.e_shstrndx);
    if (table->namesIndex == SHN_XINDEX)
        table->namesIndex = first.link;

    if (count == 0 || count > ZElfSectionReader::MaxSectionCount)
        return fail(why, "has an implausible number of sections");
    if (!file.contains(tableOffset, count * sizeof(Shdr)))
        return fail(why, "has section headers outside the file");
    if (table->namesIndex >= count)
        return fail(why, "has no valid section name table");

    // The whole table in one read: the loader inspects every file in the
    // plug-in path, and one system call per header was most of its cost.
    std::vector<Shdr> headers(static_cast<std::size_t>(count));
    if (!file.readAt(tableOffset, headers.data(), headers.size() * sizeof(Shdr)))
        return fail(why, "has unreadable section headers");
    table->sections.reserve(headers.size());
    for (const Shdr &entry : headers)
        table->sections.push_back(sectionFrom<Layout>(file, entry));
    return true;
}

bool readSectionTable(ElfFile &file, SectionTable *table, std::string *why)
{
    unsigned char elfClass = ELFCLASSNONE;
    if (!readIdentification(file, &elfClass, why))
        return false;
    return elfClass == ELFCLASS64 ? readSectionTable<Elf64Layout>(file, table, why)
                                  : readSectionTable<Elf32Layout>(file, table, why);
}

// The section name table in memory, read at once. A table larger than any
// real one is refused rather than read: a library's names take a few KiB.
constexpr uint64_t MaxNameTableSize = uint64_t{16} << 20;

bool hasName(const std::vector<char> &names, const Section &section, const std::string &wanted)
{
    const std::size_t length = wanted.size() + 1; // with its terminator
    if (section.name >= names.size() || length > names.size() - section.name)
        return false;
    return std::memcmp(names.data() + section.name, wanted.c_str(), length) == 0;
}

} // namespace

namespace {

// The one section called `sectionName` in `table`, with its contents in the
// file and of at most `maxSize` bytes; nullptr (and `why`) otherwise.
const Section *findSection(const ElfFile &file, const SectionTable &table,
                           const std::string &sectionName, std::size_t maxSize, std::string *why)
{
    const Section &names = table.sections[table.namesIndex];
    if (names.type != SHT_STRTAB || !file.contains(names.offset, names.size) ||
        names.size > MaxNameTableSize) {
        fail(why, "has no valid section name table");
        return nullptr;
    }
    std::vector<char> nameText(static_cast<std::size_t>(names.size));
    if (!file.readAt(names.offset, nameText.data(), nameText.size())) {
        fail(why, "has no valid section name table");
        return nullptr;
    }
    const Section *found = nullptr;
    for (const Section &section : table.sections) {
        if (!hasName(nameText, section, sectionName))
            continue;
        if (found) {
            fail(why, "has more than one " + sectionName + " section");
            return nullptr;
        }
        found = &section;
    }
    if (!found) {
        fail(why, "has no " + sectionName + " section");
        return nullptr;
    }
    if (found->type == SHT_NOBITS || found->size == 0) {
        fail(why, "has an empty " + sectionName + " section");
        return nullptr;
    }
    if (found->size > maxSize) {
        fail(why,
             "has a " + sectionName + " section larger than " + std::to_string(maxSize) + " bytes");
        return nullptr;
    }
    return found;
}

} // namespace

std::optional<std::vector<uint8_t>> ZElfSectionReader::readSection(const std::string &path,
                                                                   const std::string &sectionName,
                                                                   std::size_t maxSize,
                                                                   std::string *why)
{
    // Non-blocking, so that a FIFO named like a library cannot stall the search.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
        fail(why, "cannot be opened");
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        fail(why, "is not a regular file");
        return std::nullopt;
    }
    ElfFile file(fd.get(), static_cast<uint64_t>(status.st_size));
    SectionTable table;
    if (!readSectionTable(file, &table, why))
        return std::nullopt;
    const Section *found = findSection(file, table, sectionName, maxSize, why);
    if (!found)
        return std::nullopt;
    if (!file.contains(found->offset, found->size)) {
        fail(why, "has its " + sectionName + " section outside the file");
        return std::nullopt;
    }
    // Checked last, so that a file of the other class is checked as closely
    // as one of ours: the reason names its damage first, and a fuzzer on any
    // build reaches the readers of both classes.
    if (table.elfClass != NativeClass) {
        fail(why, "is a " + className(table.elfClass) + " ELF file, and this framework loads " +
                      className(NativeClass) + " ones");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(found->size));
    if (!file.readAt(found->offset, bytes.data(), bytes.size())) {
        fail(why, "has an unreadable " + sectionName + " section");
        return std::nullopt;
    }
    return bytes;
}
