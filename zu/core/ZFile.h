#pragma once

/// \file
/// A file by name, opened for reading or writing. Owns its descriptor, closed
/// by close() or the destructor. Thread: use it on the thread that made it; nothing in it is
/// locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZFileDevice.h>

/// A file by path. Opening never blocks (a FIFO opens without waiting for a
/// writer) and a directory cannot be opened.
class ZU_CORE_EXPORT ZFile : public ZFileDevice
{
public:
    /// The file at `fileName`, not yet opened.
    explicit ZFile(const ZString &fileName) : m_fileName(fileName) {}
    ~ZFile() override = default;

    /// Opens the file. A mode that writes creates the file unless ExistingOnly is
    /// given; NewOnly fails on an existing file. False, with errorString(), when it
    /// cannot be opened.
    bool open(OpenMode mode) override;
    /// The path it was made with.
    const ZString &fileName() const { return m_fileName; }
    /// The file's size in bytes; -1 when it cannot be determined.
    int64_t size() const;
    /// The file's permission bits; 0 when they cannot be read.
    Permissions permissions() const;
    /// Sets the file's permission bits; false when that fails.
    bool setPermissions(Permissions permissions);

    /// Whether something exists at `fileName`.
    static bool exists(const ZString &fileName);
    /// Removes the file; false when it cannot (it does not exist, for one).
    static bool remove(const ZString &fileName);

private:
    ZString m_fileName;
};
