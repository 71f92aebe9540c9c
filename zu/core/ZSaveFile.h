#pragma once

/// \file
/// A file written to a temporary file beside its target and put in place on
/// commit(), so that the target is never half written; without commit() the
/// temporary file is removed. Owns its descriptor. Thread: use it on the thread that made it;
/// nothing in it is locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZFileDevice.h>

/// Writes to a temporary file beside the target and replaces the target with it
/// on commit(), so that the target is never half written. Without commit() the
/// temporary file is removed. A new file gets the permissions set with
/// setPermissions, else those of the file it replaces, else 0666 less the umask.
class ZU_CORE_EXPORT ZSaveFile : public ZFileDevice
{
public:
    /// A save file for the target `fileName`; nothing is opened yet.
    explicit ZSaveFile(const ZString &fileName) : m_fileName(fileName) {}
    /// Removes the temporary file unless commit() put it in place: the target is
    /// left as it was.
    ~ZSaveFile() override;

    /// Opens a new temporary file beside the target, for writing only (WriteOnly,
    /// optionally Truncate); creates no directory. False, with errorString(),
    /// otherwise.
    bool open(OpenMode mode) override;
    /// Writes the temporary file out to the disk and puts it in place of the target
    /// in one step. False, with errorString(), when anything failed, a write
    /// before included, or cancelWriting() was called: the temporary file is removed
    /// and the target is left as it was.
    bool commit();
    /// Makes the coming commit() fail: for a writer that finds its data bad halfway.
    void cancelWriting();
    /// The permissions that the target gets on commit() (also after open()).
    void setPermissions(Permissions permissions);
    /// The target's path.
    const ZString &fileName() const { return m_fileName; }

private:
    void discardTemporary();
    ZString m_fileName;
    ZString m_temporaryName;
    Permissions m_permissions = 0;
    bool m_permissionsSet = false;
    bool m_writeError = false;

protected:
    /// Writes to the temporary file; a failure is remembered for commit().
    int64_t writeData(const char *data, int64_t size) override;
};
