#pragma once

// A binary reader and writer over a ZIODevice or a byte buffer, big-endian by
// default, with a status that sticks at the first short or corrupt read. It
// does not own its device. Thread: use it on the thread that made it; nothing in it is locked.

#include <zu/core/ZDateTime.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZIODevice.h>
#include <zu/core/ZString.h>

#include <cstdint>

// Binary serialisation on a device, big-endian by default. Reads never trust a
// length they read: a string longer than MaxStringBytes is corrupt data, and a
// string is read in pieces, so a short file cannot make a large allocation.
// The first failure sticks in status(); after it, reads give zero values.
class ZU_CORE_EXPORT ZDataStream
{
public:
    enum Status
    {
        Ok,
        ReadPastEnd,
        ReadCorruptData,
        WriteFailed
    };
    enum ByteOrder
    {
        BigEndian,
        LittleEndian
    };
    static constexpr uint32_t MaxStringBytes = 1u << 20;

    explicit ZDataStream(ZIODevice *device) : m_device(device) {}

    ZIODevice *device() const { return m_device; }
    Status status() const { return m_status; }
    void setStatus(Status status); // keeps the first failure
    void resetStatus() { m_status = Ok; }
    ByteOrder byteOrder() const { return m_byteOrder; }
    void setByteOrder(ByteOrder order) { m_byteOrder = order; }
    bool atEnd();

    ZDataStream &operator<<(int8_t v);
    ZDataStream &operator<<(uint8_t v);
    ZDataStream &operator<<(int16_t v);
    ZDataStream &operator<<(uint16_t v);
    ZDataStream &operator<<(int32_t v);
    ZDataStream &operator<<(uint32_t v);
    ZDataStream &operator<<(int64_t v);
    ZDataStream &operator<<(uint64_t v);
    ZDataStream &operator<<(bool v);
    ZDataStream &operator<<(double v);
    ZDataStream &operator<<(const ZString &v); // uint32 byte count, then UTF-8
    ZDataStream &operator<<(const ZDateTime &v);

    ZDataStream &operator>>(int8_t &v);
    ZDataStream &operator>>(uint8_t &v);
    ZDataStream &operator>>(int16_t &v);
    ZDataStream &operator>>(uint16_t &v);
    ZDataStream &operator>>(int32_t &v);
    ZDataStream &operator>>(uint32_t &v);
    ZDataStream &operator>>(int64_t &v);
    ZDataStream &operator>>(uint64_t &v);
    ZDataStream &operator>>(bool &v);
    ZDataStream &operator>>(double &v);
    ZDataStream &operator>>(ZString &v);
    ZDataStream &operator>>(ZDateTime &v); // out-of-range or bad spec: invalid, ReadCorruptData

    int64_t readRawData(char *data, int64_t size);
    int64_t writeRawData(const char *data, int64_t size);

private:
    bool readExact(void *data, std::size_t size);
    void writeExact(const void *data, std::size_t size);

    ZIODevice *m_device;
    Status m_status = Ok;
    ByteOrder m_byteOrder = BigEndian;
};
