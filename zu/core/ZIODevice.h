#pragma once

// The base of every device that ZDataStream reads and writes: open mode,
// read, write and an error string. Thread: use it on the thread that made it; nothing in it is
// locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

#include <cstdint>

// A sequential byte device: files, save files, in-memory buffers.
class ZU_CORE_EXPORT ZIODevice
{
public:
    enum OpenModeFlag : unsigned
    {
        NotOpen = 0x0,
        ReadOnly = 0x1,
        WriteOnly = 0x2,
        ReadWrite = ReadOnly | WriteOnly,
        Append = 0x4,
        Truncate = 0x8,
        Text = 0x10,
        Unbuffered = 0x20,
        NewOnly = 0x40,
        ExistingOnly = 0x80,
    };
    using OpenMode = unsigned;

    ZIODevice() = default;
    virtual ~ZIODevice() = default;
    ZIODevice(const ZIODevice &) = delete;
    ZIODevice &operator=(const ZIODevice &) = delete;

    virtual bool open(OpenMode mode) = 0;
    virtual void close() { m_openMode = NotOpen; }
    bool isOpen() const { return m_openMode != NotOpen; }
    OpenMode openMode() const { return m_openMode; }
    bool isReadable() const { return (m_openMode & ReadOnly) != 0; }
    bool isWritable() const { return (m_openMode & WriteOnly) != 0; }

    // -1 on error (also when the device is not open for it); fewer bytes than
    // asked at the end of the data.
    int64_t read(char *data, int64_t maxSize);
    int64_t write(const char *data, int64_t size);

    // True when a read would give no more data (devices that cannot tell say false
    // while open for reading).
    virtual bool atEnd() const { return !isReadable(); }

    const ZString &errorString() const { return m_errorString; }

protected:
    virtual int64_t readData(char *data, int64_t maxSize) = 0;
    virtual int64_t writeData(const char *data, int64_t size) = 0;
    void setOpenMode(OpenMode mode) { m_openMode = mode; }
    void setErrorString(const ZString &text) { m_errorString = text; }

private:
    OpenMode m_openMode = NotOpen;
    ZString m_errorString;
};
