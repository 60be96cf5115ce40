#pragma once
#include "Scan/Dirchange/CSQLiteDirchange.h"
#include "Scan/Unix/CUnixPostProcessResultFolder.h"

// The result-folder step of the job with the SQLite change store: the Unix step, asking the
// current change store (a file row, else a folder row) whether this job scanned each folder.
// No store: the context's error (774).
class CPostProcessResultFolderSQLiteDirchange : public CUnixPostProcessResultFolder
{
public:
    CPostProcessResultFolderSQLiteDirchange();
    ~CPostProcessResultFolderSQLiteDirchange() override;

    CZuError RunInternal() override;

protected:
    bool IsRecordedInThisAttempt(const CItemPtr& ptrItem) override;

private:
    CSQLiteDirchangePtr m_ptrStore;
};
