#pragma once

/// \file
/// A device over bytes in memory (ZBuffer). It owns its bytes; use it on the
/// thread that made it.

#include <zu/core/ZExport.h>
#include <zu/core/ZIODevice.h>

#include <string>

/// A device over bytes in memory: for streams that are not files (tests, data
/// made in memory). It owns its bytes.
class ZU_CORE_EXPORT ZBuffer : public ZIODevice
{
public:
    /// An empty buffer, closed.
    ZBuffer() = default;
    /// A buffer holding `data`, closed.
    explicit ZBuffer(std::string data) : m_data(std::move(data)) {}

    /// Opens the buffer at its beginning (at its end with Append); Truncate empties
    /// it first.
    bool open(OpenMode mode) override;
    /// The bytes, as written so far.
    const std::string &data() const { return m_data; }
    /// Whether a read would give no more data.
    bool atEnd() const override { return !isReadable() || m_pos >= m_data.size(); }
    /// Replaces the bytes; reading starts again at the beginning.
    void setData(std::string data)
    {
        // The old position may lie past the new bytes.
        m_data = std::move(data);
        m_pos = 0;
    }

protected:
    /// Reads from the current position.
    int64_t readData(char *data, int64_t maxSize) override;
    /// Writes at the current position.
    int64_t writeData(const char *data, int64_t size) override;

private:
    std::string m_data;
    std::size_t m_pos = 0;
};
