#pragma once

/// \file
/// A binary reader and writer over a ZIODevice or a byte buffer, big-endian by
/// default, with a status that sticks at the first short or corrupt read. It
/// does not own its device. Thread: use it on the thread that made it; nothing in it is locked.

#include <zu/core/ZDateTime.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZIODevice.h>
#include <zu/core/ZString.h>

#include <cstdint>

/// Binary serialisation on a device, big-endian by default. Reads never trust a
/// length they read: a string longer than MaxStringBytes is corrupt data, and a
/// string is read in pieces, so a short file cannot make a large allocation.
/// The first failure sticks in status(); after it, reads give zero values.
class ZU_CORE_EXPORT ZDataStream
{
public:
    /// What the stream met; the first failure sticks.
    enum Status
    {
        /// Nothing failed.
        Ok,
        /// A read wanted more bytes than were left.
        ReadPastEnd,
        /// A read met data that cannot be what it claims (a string over
        /// MaxStringBytes, a date-time out of range).
        ReadCorruptData,
        /// The device took fewer bytes than written.
        WriteFailed
    };
    /// The order of the bytes of numbers.
    enum ByteOrder
    {
        /// Most significant byte first (the default).
        BigEndian,
        /// Least significant byte first.
        LittleEndian
    };
    /// The longest string a read accepts, in bytes; a longer length is corrupt data.
    static constexpr uint32_t MaxStringBytes = 1u << 20;

    /// A stream on `device`, which must be open and outlive the stream.
    explicit ZDataStream(ZIODevice *device) : m_device(device) {}

    /// The device it reads and writes.
    ZIODevice *device() const { return m_device; }
    /// The first failure since the last resetStatus(); Ok when none.
    Status status() const { return m_status; }
    /// Records a failure (an operator>> of a type of the application's own does);
    /// the first one is kept.
    void setStatus(Status status);
    /// Forgets the failure, for a caller that goes on after handling it.
    void resetStatus() { m_status = Ok; }
    /// The byte order of numbers.
    ByteOrder byteOrder() const { return m_byteOrder; }
    /// Sets the byte order of the reads and writes that follow.
    void setByteOrder(ByteOrder order) { m_byteOrder = order; }
    /// Whether the device has no more data to read.
    bool atEnd();

    ///@{

    /// Writes `v` in the stream's byte order (bool as one byte, double as its IEEE
    /// 754 bits). A failed write sets WriteFailed.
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
    ///@}
    ZDataStream &operator<<(const ZString &v); ///< uint32 byte count, then UTF-8
    /// Writes the instant, its time spec and offset.
    ZDataStream &operator<<(const ZDateTime &v);

    ///@{

    /// Reads `v` in the stream's byte order; after a failure, or at the end of the
    /// data, `v` is zero and status() says why.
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
    ///@}
    /// Reads a string as operator<<(const ZString &) writes it, in pieces: a short
    /// file cannot make a large allocation.
    ZDataStream &operator>>(ZString &v);
    /// Reads a date-time; one out of range or with an unknown time spec reads as
    /// invalid, with ReadCorruptData.
    ZDataStream &operator>>(ZDateTime &v);

    /// Reads up to `size` bytes as they are; returns how many, -1 on error.
    int64_t readRawData(char *data, int64_t size);
    /// Writes `size` bytes as they are; returns how many, -1 on error.
    int64_t writeRawData(const char *data, int64_t size);

private:
    bool readExact(void *data, std::size_t size);
    void writeExact(const void *data, std::size_t size);

    ZIODevice *m_device;
    Status m_status = Ok;
    ByteOrder m_byteOrder = BigEndian;
};
