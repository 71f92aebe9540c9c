#pragma once

/// \file
/// The base of every device that ZDataStream reads and writes: open mode,
/// read, write and an error string. Thread: use it on the thread that made it; nothing in it is
/// locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

#include <cstdint>

/// A sequential byte device: files, save files, in-memory buffers; what
/// ZDataStream reads and writes. Failures are values: -1 or false, with a text in
/// errorString(). Not copyable; use it on the thread that made it.
class ZU_CORE_EXPORT ZIODevice
{
public:
    /// How a device is opened; flags, combined with |.
    enum OpenModeFlag : unsigned
    {
        /// Closed.
        NotOpen = 0x0,
        /// For reading.
        ReadOnly = 0x1,
        /// For writing.
        WriteOnly = 0x2,
        /// For both.
        ReadWrite = ReadOnly | WriteOnly,
        /// Writes go to the end.
        Append = 0x4,
        /// An existing file is emptied.
        Truncate = 0x8,
        /// Accepted and ignored: text is bytes here.
        Text = 0x10,
        /// Accepted and ignored: nothing is buffered here.
        Unbuffered = 0x20,
        /// Fails when the file exists.
        NewOnly = 0x40,
        /// Fails when the file does not exist.
        ExistingOnly = 0x80,
    };
    /// OpenModeFlag values combined.
    using OpenMode = unsigned;

    /// A closed device.
    ZIODevice() = default;
    /// Closes nothing by itself: the subclasses close what they own.
    virtual ~ZIODevice() = default;
    ZIODevice(const ZIODevice &) = delete;
    ZIODevice &operator=(const ZIODevice &) = delete;

    /// Opens the device in `mode`; false, with errorString(), when it cannot.
    virtual bool open(OpenMode mode) = 0;
    /// Closes the device; reads and writes fail afterwards.
    virtual void close() { m_openMode = NotOpen; }
    /// Whether it is open.
    bool isOpen() const { return m_openMode != NotOpen; }
    /// The mode it was opened in; NotOpen when closed.
    OpenMode openMode() const { return m_openMode; }
    /// Whether it is open for reading.
    bool isReadable() const { return (m_openMode & ReadOnly) != 0; }
    /// Whether it is open for writing.
    bool isWritable() const { return (m_openMode & WriteOnly) != 0; }

    /// Reads up to `maxSize` bytes into `data`; returns how many (fewer at the end of
    /// the data, 0 at its end), or -1 on error, also when the device is not open for
    /// reading.
    int64_t read(char *data, int64_t maxSize);
    /// Writes `size` bytes; returns how many were taken, or -1 on error, also when
    /// the device is not open for writing.
    int64_t write(const char *data, int64_t size);

    /// True when a read would give no more data; a device that cannot tell says
    /// false while it is open for reading.
    virtual bool atEnd() const { return !isReadable(); }

    /// What the last failure was, for people; empty when nothing failed.
    const ZString &errorString() const { return m_errorString; }

protected:
    /// The subclass's read, as read() describes it; called only while readable.
    virtual int64_t readData(char *data, int64_t maxSize) = 0;
    /// The subclass's write, as write() describes it; called only while writable.
    virtual int64_t writeData(const char *data, int64_t size) = 0;
    /// Records the mode, for a subclass's open() and close().
    void setOpenMode(OpenMode mode) { m_openMode = mode; }
    /// Records the text of a failure, for a subclass.
    void setErrorString(const ZString &text) { m_errorString = text; }

private:
    OpenMode m_openMode = NotOpen;
    ZString m_errorString;
};
