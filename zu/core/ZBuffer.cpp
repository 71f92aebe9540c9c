/*
 * Reads and writes one string through a single position that both share, so a write also moves
 * where the next read starts.
 */
#include <zu/core/ZBuffer.h>

#include <algorithm>
#include <cstring>

bool ZBuffer::open(OpenMode mode)
{
    if (isOpen()) {
        setErrorString("buffer already open");
        return false;
    }
    // Append or Truncate alone implies writing, so neither fails the check below.
    if (mode & (Append | Truncate))
        mode |= WriteOnly;
    if (!(mode & ReadWrite)) {
        setErrorString("no open mode");
        return false;
    }
    if (mode & Truncate)
        m_data.clear();
    m_pos = (mode & Append) ? m_data.size() : 0;
    setOpenMode(mode);
    return true;
}

int64_t ZBuffer::readData(char *data, int64_t maxSize)
{
    if (m_pos >= m_data.size())
        return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(maxSize), m_data.size() - m_pos);
    std::memcpy(data, m_data.data() + m_pos, count);
    m_pos += count;
    return static_cast<int64_t>(count);
}

int64_t ZBuffer::writeData(const char *data, int64_t size)
{
    const auto count = static_cast<std::size_t>(size);
    if (openMode() & Append)
        m_pos = m_data.size();
    // Bytes at the position are overwritten and only the excess grows the string: with 5 bytes
    // held and position 3, writing 4 gives 7.
    if (m_pos + count > m_data.size())
        m_data.resize(m_pos + count);
    std::memcpy(m_data.data() + m_pos, data, count);
    m_pos += count;
    return size;
}
