// The framework's plug-in metadata reader: the block parser on raw input, and
// the ELF section reader on a file holding the input (a broken or hostile
// library in a plug-in directory), whose section then goes to the parser.
#include <zu/positioning/ZPositionPluginLoader.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string scratchPath;

void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "metadata reader property broken: %s\n", what);
        std::abort();
    }
}

void checkParsed(const uint8_t *data, size_t size)
{
    std::string why;
    const auto meta = ZPositionPluginLoader::parseMetaData(data, size, &why);
    if (!meta) {
        require(!why.empty(), "a rejected block says why");
        return;
    }
    require(size >= 17, "a block shorter than its header is rejected");
    require(meta->keys.size() <= size, "no more keys than bytes");
}

bool writeScratch(const uint8_t *data, size_t size)
{
    FILE *file = std::fopen(scratchPath.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char pattern[] = "/tmp/zu-fuzz-elf-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        std::abort();
    close(fd);
    scratchPath = pattern;
    std::atexit([] { unlink(scratchPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkParsed(data, size);

    if (!writeScratch(data, size))
        std::abort();
    std::string why;
    const auto section = ZPositionPluginLoader::readMetaDataSection(ZString(scratchPath), &why);
    if (section) {
        require(section->size() <= size, "a section lies within its file");
        checkParsed(section->data(), section->size());
    } else {
        require(!why.empty(), "a rejected file says why");
    }
    return 0;
}
