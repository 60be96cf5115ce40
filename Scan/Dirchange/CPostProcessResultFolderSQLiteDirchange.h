#pragma once
#include "Scan/Dirchange/CSQLiteDirchange.h"
#include "Scan/Unix/CUnixPostProcessResultFolder.h"

// The result-folder step of the job with the SQLite change store: the Unix step, asking the
// current change store (a file row, else a folder row) whether this job scanned each folder.
// The store comparison hands its new items on in the deleted-items collect file, so that file
// takes the lines when it is the only collect file left (an incremental whose only changes the
// comparison found). No store: the context's error (774).
class CPostProcessResultFolderSQLiteDirchange : public CUnixPostProcessResultFolder
{
public:
    CPostProcessResultFolderSQLiteDirchange();
    ~CPostProcessResultFolderSQLiteDirchange() override;

    CZuError RunInternal() override;

protected:
    bool IsRecordedInThisAttempt(const CItemPtr& ptrItem) override;
    bool TakesDeletedItemsGroup() const override { return true; }

private:
    CSQLiteDirchangePtr m_ptrStore;
};
