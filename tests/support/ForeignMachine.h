#pragma once

#include <cstddef>
#include <cstdint>
#include <elf.h>
#include <fstream>
#include <string>

namespace zutest {

// Rewrites the machine field of the 64-bit ELF file at `path` (an Arm file
// becomes an x86-64 one, anything else an Arm one), so that the file's
// metadata still reads as before while the dynamic linker refuses it.
inline bool markForAnotherMachine(const std::string &path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    uint16_t machine = 0;
    file.seekg(offsetof(Elf64_Ehdr, e_machine));
    file.read(reinterpret_cast<char *>(&machine), sizeof machine);
    machine = machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    file.seekp(offsetof(Elf64_Ehdr, e_machine));
    file.write(reinterpret_cast<const char *>(&machine), sizeof machine);
    return static_cast<bool>(file);
}

} // namespace zutest
