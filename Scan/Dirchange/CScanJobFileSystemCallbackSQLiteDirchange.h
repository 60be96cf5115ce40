#pragma once
#include <memory>
#include <string>

#include "Scan/Dirchange/CPostProcessSQLiteDirChange.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

// Callback of the file-system job with the SQLite change store: the Unix callback, with the
// change store in place of the flat dir-change image. Every output group writes its dir change
// into a buffer of the store; the work-file names come from CFileNameFactorySQLiteDirchange; the
// dir-change post-processing compares the stores (CPostProcessSQLiteDirChange) and the result
// folder writes the Unix step's lines (CPostProcessResultFolderSQLiteDirchange): the collect
// lines are the flat road's for the same tree. An ad-hoc job keeps the plain Unix callback's
// behaviour: it never touches a store.
class CScanJobFileSystemCallbackSQLiteDirchange : public CUnixScanJobCallback
{
public:
    CScanJobFileSystemCallbackSQLiteDirchange();
    ~CScanJobFileSystemCallbackSQLiteDirchange() override;

    std::string AsString() const override;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel,
                                                         const std::string& strResultsPath) override;
    std::shared_ptr<IPostProcessDirChange> GetPostProcessDirChangeInterface() override;
    std::shared_ptr<IPostProcessResultFolder> GetPostProcessResultFolderInterface() override;
    // Writes every buffer's items into the store (between scan passes).
    CZuError FlushBuffer() override;
    // The Unix totals, with the new items the comparison listed in the deleted-items file counted
    // as items to back up (with their bytes), not as deleted items.
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override;

protected:
    // The new items the store comparison listed in the deleted-items collect file.
    int64_t NewItemsInTheDeletedItemsGroup() const override;
    // A new buffer of the change store; empty (the group is then not built) when there is none.
    std::shared_ptr<CItemConsumer> CreateDirChangeConsumer(int32_t nIndex, bool bIncrImageMode,
                                                           bool bSecondVersion) override;

private:
    // The dir-change post-processing step handed out last.
    std::shared_ptr<CPostProcessSQLiteDirChange> m_ptrDirChangeStep;
};
