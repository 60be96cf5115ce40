#include "Scan/Dirchange/CPostProcessResultFolderSQLiteDirchange.h"

#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"

CPostProcessResultFolderSQLiteDirchange::CPostProcessResultFolderSQLiteDirchange() {}

CPostProcessResultFolderSQLiteDirchange::~CPostProcessResultFolderSQLiteDirchange() {}

CZuError CPostProcessResultFolderSQLiteDirchange::RunInternal()
{
    CZuError error = CSQLiteDirchangeCtx::GetDirchange(m_ptrStore);
    if (!error.IsError())
        error = CUnixPostProcessResultFolder::RunInternal();
    m_ptrStore.reset();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

bool CPostProcessResultFolderSQLiteDirchange::IsRecordedInThisAttempt(const CItemPtr& ptrItem)
{
    bool bPresent = false;
    if (m_ptrStore->IsFileItemPresentInCurrentDirchange(ptrItem, bPresent).IsError() || !bPresent)
    {
        bPresent = false;
        if (m_ptrStore->IsFolderItemPresentInCurrentDirchange(ptrItem, bPresent).IsError())
            bPresent = false;
    }
    return bPresent;
}
