#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A directory of its own for one test, removed with everything in it.
class TempDirectory
{
public:
    TempDirectory()
    {
        char pattern[] = "/tmp/zu-positioning-test-XXXXXX";
        if (const char *made = mkdtemp(pattern))
            m_path = made;
    }
    ~TempDirectory()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempDirectory(const TempDirectory &) = delete;
    TempDirectory &operator=(const TempDirectory &) = delete;

    const std::string &path() const { return m_path; }

    // Writes `bytes` to `name` below the directory, making directories on the way.
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        const std::filesystem::path file = std::filesystem::path(m_path) / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::string m_path;
};
