#pragma once

// A file by name, opened for reading or writing. Owns its descriptor, closed
// by close() or the destructor. Thread: use it on the thread that made it; nothing in it is locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZFileDevice.h>

// A file by path. Opening never blocks (a FIFO opens without waiting for a
// writer) and a directory cannot be opened.
class ZU_CORE_EXPORT ZFile : public ZFileDevice
{
public:
    explicit ZFile(const ZString &fileName) : m_fileName(fileName) {}
    ~ZFile() override = default;

    bool open(OpenMode mode) override;
    const ZString &fileName() const { return m_fileName; }
    int64_t size() const; // -1 when unknown
    Permissions permissions() const;
    bool setPermissions(Permissions permissions);

    static bool exists(const ZString &fileName);
    static bool remove(const ZString &fileName);

private:
    ZString m_fileName;
};
