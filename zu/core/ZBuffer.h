/*
 * Declares a device whose reads and writes share one string and one position.
 */
#pragma once

#include <zu/core/ZExport.h>
#include <zu/core/ZIODevice.h>

#include <string>

// A device over bytes in memory (tests, fuzzers, in-memory streams).
class ZU_CORE_EXPORT ZBuffer : public ZIODevice
{
public:
    ZBuffer() = default;
    explicit ZBuffer(std::string data) : m_data(std::move(data)) {}

    bool open(OpenMode mode) override;
    const std::string &data() const { return m_data; }
    // A buffer not open for reading counts as at its end, whatever bytes remain.
    bool atEnd() const override { return !isReadable() || m_pos >= m_data.size(); }
    void setData(std::string data)
    {
        // The old position may lie past the new bytes.
        m_data = std::move(data);
        m_pos = 0;
    }

protected:
    int64_t readData(char *data, int64_t maxSize) override;
    int64_t writeData(const char *data, int64_t size) override;

private:
    std::string m_data;
    std::size_t m_pos = 0;
};
