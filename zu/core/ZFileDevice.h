#pragma once

/// \file
/// The descriptor-backed base of ZFile and ZSaveFile: reads, writes and the
/// open mode. Owns its descriptor. Thread: use it on the thread that made it; nothing in it is
/// locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZIODevice.h>

/// A device on a file descriptor; the common part of ZFile and ZSaveFile.
class ZU_CORE_EXPORT ZFileDevice : public ZIODevice
{
public:
    /// A file's permission bits, combined with |.
    enum Permission : unsigned
    {
        /// The owner may read.
        ReadOwner = 0x4000,
        /// The owner may write.
        WriteOwner = 0x2000,
        /// The owner may execute.
        ExeOwner = 0x1000,
        /// The user may read (the owner, on this system).
        ReadUser = 0x0400,
        /// The user may write (the owner, on this system).
        WriteUser = 0x0200,
        /// The user may execute (the owner, on this system).
        ExeUser = 0x0100,
        /// The group may read.
        ReadGroup = 0x0040,
        /// The group may write.
        WriteGroup = 0x0020,
        /// The group may execute.
        ExeGroup = 0x0010,
        /// Others may read.
        ReadOther = 0x0004,
        /// Others may write.
        WriteOther = 0x0002,
        /// Others may execute.
        ExeOther = 0x0001,
    };
    /// Permission values combined.
    using Permissions = unsigned;

    /// Closes the descriptor.
    ~ZFileDevice() override;
    /// Closes the descriptor.
    void close() override;
    /// The file descriptor; -1 when closed. The device keeps owning it.
    int handle() const { return m_fd; }
    /// Whether a read would give no more data.
    bool atEnd() const override;

    /// POSIX mode bits from Permissions (the owner's bits; User is the same person
    /// here).
    static unsigned toMode(Permissions permissions);
    /// Permissions from POSIX mode bits (the owner's bits given as both Owner and
    /// User).
    static Permissions fromMode(unsigned mode);

protected:
    /// Reads from the descriptor.
    int64_t readData(char *data, int64_t maxSize) override;
    /// Writes all of `data` to the descriptor; what was written before a failure
    /// is counted, -1 when nothing was.
    int64_t writeData(const char *data, int64_t size) override;
    /// Takes `fd` as the device's descriptor, for a subclass's open().
    void setHandle(int fd) { m_fd = fd; }

private:
    int m_fd = -1;
};
