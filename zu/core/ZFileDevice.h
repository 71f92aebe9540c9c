#pragma once

// The descriptor-backed base of ZFile and ZSaveFile: reads, writes and the
// open mode. Owns its descriptor. Thread: use it on the thread that made it; nothing in it is
// locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZIODevice.h>

// A device on a file descriptor; the common part of ZFile and ZSaveFile.
class ZU_CORE_EXPORT ZFileDevice : public ZIODevice
{
public:
    enum Permission : unsigned
    {
        ReadOwner = 0x4000,
        WriteOwner = 0x2000,
        ExeOwner = 0x1000,
        ReadUser = 0x0400,
        WriteUser = 0x0200,
        ExeUser = 0x0100,
        ReadGroup = 0x0040,
        WriteGroup = 0x0020,
        ExeGroup = 0x0010,
        ReadOther = 0x0004,
        WriteOther = 0x0002,
        ExeOther = 0x0001,
    };
    using Permissions = unsigned;

    ~ZFileDevice() override;
    void close() override;
    int handle() const { return m_fd; }
    bool atEnd() const override;

    // POSIX mode bits from Permissions (owner bits; User is the same person here).
    static unsigned toMode(Permissions permissions);
    static Permissions fromMode(unsigned mode);

protected:
    int64_t readData(char *data, int64_t maxSize) override;
    int64_t writeData(const char *data, int64_t size) override;
    void setHandle(int fd) { m_fd = fd; }

private:
    int m_fd = -1;
};
