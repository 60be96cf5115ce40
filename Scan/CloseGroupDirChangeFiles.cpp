/*
 * Walks the output groups in list order, closes the file of those whose consumer is an
 * IncrementalDirChange, and keeps one error for the caller.
 */
#include "Scan/CloseGroupDirChangeFiles.h"

#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Scan/IncrementalDirChange.h"

CZuError CloseGroupDirChangeFiles(std::list<COutputResources>& groups)
{
    CZuError first;
    for (COutputResources& resources : groups)
    {
        std::shared_ptr<IncrementalDirChange> ptrDirChange =
            std::dynamic_pointer_cast<IncrementalDirChange>(resources.m_ptrDirChangeConsumer);
        // The cast gives null both for a group with no consumer and for one with another kind of
        // consumer.
        if (!ptrDirChange)
            continue;
        LOG(1, "Closing DirChange file [%p] of group %d", static_cast<void*>(ptrDirChange.get()), resources.m_nIndex);
        CZuError error = ptrDirChange->CloseFile();
        if (!error.IsError())
            continue;
        LOG(-1, "Failed to close the DirChange file of group %d: %s", resources.m_nIndex, error.AsString().c_str());
        // Later failures are only logged: if groups 2 and 5 fail in that order, the caller gets
        // the error of group 2.
        if (!first.IsError())
            first = error.Push(FXLOC, "Failed to close the DirChange file of group %d", resources.m_nIndex);
    }
    return first;
}
