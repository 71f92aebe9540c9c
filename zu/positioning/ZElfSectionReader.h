#pragma once

// Reads one named section out of an ELF file, bounded in size and checked
// against the file's real extent. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reads one named section of an ELF file (32-bit or 64-bit, either byte order,
// any machine) straight from the file, without loading it: the plug-in loader
// inspects candidates this way, so a broken or foreign library never runs.
// Every offset and size in the file is checked against the file's size before
// it is used. A file of the other class than this build's is read through and
// then refused, as the dynamic linker would refuse it; one of another machine
// is left for the dynamic linker to refuse, so that it is listed as such.
class ZElfSectionReader
{
public:
    static constexpr std::size_t MaxSectionCount = 65535;

    // The section's bytes; nullopt when the file is not a well-formed ELF file
    // of this build's class (32-bit or 64-bit), has no such section (or more
    // than one), or the section is larger than `maxSize`. The reason goes to
    // `why`.
    static std::optional<std::vector<uint8_t>> readSection(const std::string &path,
                                                           const std::string &sectionName,
                                                           std::size_t maxSize,
                                                           std::string *why = nullptr);
};
