#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"

class CAtomicFileWriter;

// Writes the index lookup's result file: one source path per line, as it is, ending in a line
// feed. The file is written under a temporary name and takes its place only when complete
// (Commit), so a reader never sees half a result and an earlier file is replaced whole. A path
// that holds a line feed cannot be one line: it is left out (logged).
class CClientOutputFormatterUnixFS_BackupOnly
{
public:
    CClientOutputFormatterUnixFS_BackupOnly();
    virtual ~CClientOutputFormatterUnixFS_BackupOnly();

    CZuError Open(const std::string& strPath);
    CZuError Add(const std::string& strSourcePath);
    CZuError Commit();
    uint64_t GetCount() const { return m_ullCount; }

private:
    std::unique_ptr<CAtomicFileWriter> m_ptrWriter;
    uint64_t m_ullCount = 0;
};
