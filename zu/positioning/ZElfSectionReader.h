#pragma once

// Reads one named section out of an ELF file, bounded in size and checked
// against the file's real extent. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reads one named section of a 64-bit ELF file (either byte order, any machine)
// straight from the file, without loading it: the plug-in loader inspects
// candidates this way, so a broken or foreign library never runs. Every offset
// and size in the file is checked against the file's size before it is used.
class ZElfSectionReader
{
public:
    static constexpr std::size_t MaxSectionCount = 65535;

    // The section's bytes; nullopt when the file is not a well-formed 64-bit
    // ELF file, has no such section (or more than one), or the section is larger
    // than `maxSize`. The reason goes to `why`.
    static std::optional<std::vector<uint8_t>> readSection(const std::string &path,
                                                           const std::string &sectionName,
                                                           std::size_t maxSize,
                                                           std::string *why = nullptr);
};
