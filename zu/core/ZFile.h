#pragma once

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
