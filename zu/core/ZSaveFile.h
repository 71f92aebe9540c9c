#pragma once

// A file written to a temporary file beside its target and put in place on
// commit(), so that the target is never half written; without commit() the
// temporary file is removed. Owns its descriptor. Thread: use it on the thread that made it;
// nothing in it is locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZFileDevice.h>

// Writes to a temporary file beside the target and replaces the target with it
// on commit(), so that the target is never half written. Without commit() the
// temporary file is removed. A new file gets the permissions set with
// setPermissions, else those of the file it replaces, else 0666 less the umask.
class ZU_CORE_EXPORT ZSaveFile : public ZFileDevice
{
public:
    explicit ZSaveFile(const ZString &fileName) : m_fileName(fileName) {}
    ~ZSaveFile() override;

    bool open(OpenMode mode) override; // write-only modes only; creates no directory
    bool commit();
    void cancelWriting();
    void setPermissions(Permissions permissions);
    const ZString &fileName() const { return m_fileName; }

private:
    void discardTemporary();
    ZString m_fileName;
    ZString m_temporaryName;
    Permissions m_permissions = 0;
    bool m_permissionsSet = false;
    bool m_writeError = false;

protected:
    int64_t writeData(const char *data, int64_t size) override;
};
