/*
 * Turns values into bytes on a device and back. The typed operators end in writeExact or
 * readExact, which move a whole value or record a failure in the shared status; once that is no
 * longer Ok, both leave the device untouched until resetStatus. Strings and date-times are
 * composed from the integer operators, so the byte order applies to their fields too. The raw
 * calls pass bytes through without swapping.
 */
#include <zu/core/ZDataStream.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t StringPieceBytes = 4096;
// Read as an empty string. The string writer here never produces this count, because it refuses
// anything longer than MaxStringBytes.
constexpr uint32_t NullStringCount = 0xFFFFFFFFu;
constexpr int32_t MaxOffsetSeconds = 18 * 3600;

// Reversing is its own inverse, so the same function serves writing and reading. On a
// little-endian host 0x0102 lies in memory as 02 01; for BigEndian the bytes are exchanged, and 01
// 02 goes out.
template <class T> T swappedIfNeeded(T value, ZDataStream::ByteOrder order)
{
    const bool bigEndianHost = std::endian::native == std::endian::big;
    if ((order == ZDataStream::BigEndian) == bigEndianHost || sizeof(T) == 1)
        return value;
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
        std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace

void ZDataStream::setStatus(Status status)
{
    // Passing Ok after a failure changes nothing either; only resetStatus clears it.
    if (m_status == Ok)
        m_status = status;
}

bool ZDataStream::atEnd()
{
    return !m_device || m_device->atEnd();
}

// All or nothing: the caller gets either the full size or zeros, never a mix of real and missing
// bytes.
bool ZDataStream::readExact(void *data, std::size_t size)
{
    if (m_status != Ok || !m_device) {
        // An earlier failure stays as it is, so this records something new only when the status is
        // Ok and there is no device.
        setStatus(ReadPastEnd);
        std::memset(data, 0, size);
        return false;
    }
    auto *bytes = static_cast<char *>(data);
    std::size_t got = 0;
    // A device may hand over fewer bytes than asked for, so keep reading until the value is
    // complete or nothing more comes.
    while (got < size) {
        const int64_t n = m_device->read(bytes + got, static_cast<int64_t>(size - got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < size) {
        setStatus(ReadPastEnd);
        std::memset(data, 0, size);
        return false;
    }
    return true;
}

void ZDataStream::writeExact(const void *data, std::size_t size)
{
    if (m_status != Ok)
        return;
    // A short write is not continued: it counts as failed, though part of the value may already be
    // on the device.
    if (!m_device || m_device->write(static_cast<const char *>(data), static_cast<int64_t>(size)) !=
                         static_cast<int64_t>(size))
        setStatus(WriteFailed);
}

// Unlike the typed reads, this leaves the status alone: a short count is the only sign of the end,
// and an error after some bytes returns those bytes' count. -1 means that nothing was read.
int64_t ZDataStream::readRawData(char *data, int64_t size)
{
    if (m_status != Ok || !m_device || size < 0)
        return -1;
    int64_t got = 0;
    while (got < size) {
        const int64_t n = m_device->read(data + got, size - got);
        if (n < 0)
            return got > 0 ? got : -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

int64_t ZDataStream::writeRawData(const char *data, int64_t size)
{
    if (m_status != Ok || !m_device || size < 0)
        return -1;
    const int64_t written = m_device->write(data, size);
    // Here a short or failed write does set the status, so later typed writes are dropped.
    if (written != size)
        setStatus(WriteFailed);
    return written;
}

// Integers: written and read in the stream's byte order.
// NOLINTBEGIN(bugprone-macro-parentheses): T is a type name, which cannot be parenthesised
#define Z_DATASTREAM_INTEGER(T)                                                                    \
    ZDataStream &ZDataStream::operator<<(T v)                                                      \
    {                                                                                              \
        const T wire = swappedIfNeeded(v, m_byteOrder);                                            \
        writeExact(&wire, sizeof wire);                                                            \
        return *this;                                                                              \
    }                                                                                              \
    ZDataStream &ZDataStream::operator>>(T &v)                                                     \
    {                                                                                              \
        T wire = 0;                                                                                \
        readExact(&wire, sizeof wire);                                                             \
        v = swappedIfNeeded(wire, m_byteOrder);                                                    \
        return *this;                                                                              \
    }
// NOLINTEND(bugprone-macro-parentheses)

Z_DATASTREAM_INTEGER(int8_t)
Z_DATASTREAM_INTEGER(uint8_t)
Z_DATASTREAM_INTEGER(int16_t)
Z_DATASTREAM_INTEGER(uint16_t)
Z_DATASTREAM_INTEGER(int32_t)
Z_DATASTREAM_INTEGER(uint32_t)
Z_DATASTREAM_INTEGER(int64_t)
Z_DATASTREAM_INTEGER(uint64_t)

#undef Z_DATASTREAM_INTEGER

ZDataStream &ZDataStream::operator<<(bool v)
{
    return *this << static_cast<uint8_t>(v ? 1 : 0);
}

ZDataStream &ZDataStream::operator>>(bool &v)
{
    uint8_t byte = 0;
    *this >> byte;
    // Only 0 and 1 are ever written, so another byte means that the data is not a bool.
    if (byte > 1) {
        setStatus(ReadCorruptData);
        byte = 0;
    }
    v = byte == 1;
    return *this;
}

ZDataStream &ZDataStream::operator<<(double v)
{
    // The bit pattern travels as an integer, which keeps the value exact and gives it the stream's
    // byte order.
    return *this << std::bit_cast<uint64_t>(v);
}

ZDataStream &ZDataStream::operator>>(double &v)
{
    uint64_t bits = 0;
    *this >> bits;
    v = m_status == Ok ? std::bit_cast<double>(bits) : 0.0;
    return *this;
}

ZDataStream &ZDataStream::operator<<(const ZString &v)
{
    const std::string &bytes = v.toUtf8();
    if (bytes.size() > MaxStringBytes) {
        // A reader would refuse it as corrupt; do not write what cannot be read back.
        setStatus(WriteFailed);
        return *this;
    }
    *this << static_cast<uint32_t>(bytes.size());
    writeExact(bytes.data(), bytes.size());
    return *this;
}

ZDataStream &ZDataStream::operator>>(ZString &v)
{
    // Cleared first, so that each early return below leaves an empty string rather than the
    // caller's old text.
    v = ZString();
    uint32_t count = 0;
    *this >> count;
    if (m_status != Ok || count == 0 || count == NullStringCount)
        return *this;
    if (count > MaxStringBytes) {
        setStatus(ReadCorruptData);
        return *this;
    }
    // Grown piece by piece as bytes really arrive: the count alone allocates nothing.
    std::string bytes;
    char piece[StringPieceBytes];
    while (bytes.size() < count) {
        // A count of 10000 is read as 4096, 4096 and 1808 bytes.
        const std::size_t want = std::min<std::size_t>(StringPieceBytes, count - bytes.size());
        if (!readExact(piece, want))
            return *this;
        bytes.append(piece, want);
    }
    v = ZString::fromUtf8(bytes);
    return *this;
}

// The record takes 14 bytes (1 + 8 + 1 + 4) whether valid or not, so a reader needs no branch to
// stay aligned. The offset is stored only for OffsetFromUTC; a local time carries just its
// instant, and its offset is worked out again in the reader's zone.
ZDataStream &ZDataStream::operator<<(const ZDateTime &v)
{
    const bool valid = v.isValid();
    *this << static_cast<uint8_t>(valid ? 1 : 0);
    *this << (valid ? v.toMSecsSinceEpoch() : int64_t{0});
    *this << static_cast<uint8_t>(valid ? v.timeSpec() : Zu::LocalTime);
    *this << static_cast<int32_t>(valid && v.timeSpec() == Zu::OffsetFromUTC ? v.offsetFromUtc()
                                                                             : 0);
    return *this;
}

ZDataStream &ZDataStream::operator>>(ZDateTime &v)
{
    v = ZDateTime();
    uint8_t valid = 0;
    int64_t msecs = 0;
    uint8_t spec = 0;
    int32_t offset = 0;
    *this >> valid >> msecs >> spec >> offset;
    // One check is enough for the whole chain, since reads after a failure only give zeros.
    if (m_status != Ok)
        return *this;
    // The spec must be checked before it is cast to the enum below. The flag, spec and offset are
    // checked even in an invalid record; the milliseconds matter only when the flag is 1.
    if (valid > 1 || spec > Zu::OffsetFromUTC || offset < -MaxOffsetSeconds ||
        offset > MaxOffsetSeconds ||
        (valid == 1 && (msecs < ZDateTime::MinMSecs || msecs > ZDateTime::MaxMSecs))) {
        setStatus(ReadCorruptData);
        return *this;
    }
    if (valid == 1)
        v = ZDateTime::fromMSecsSinceEpoch(msecs, static_cast<Zu::TimeSpec>(spec), offset);
    return *this;
}
