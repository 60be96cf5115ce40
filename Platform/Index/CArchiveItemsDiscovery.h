#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/Index/CClientInputFiles.h"
#include "Platform/Index/CClientOutputFormatterUnixFS_BackupOnly.h"

class QDJobCtrlClient;

// The backup-only index lookup: which archive candidates of the listed StubCollect files the
// backup index does not hold yet. Those must be backed up before they may be stubbed; Lookup
// writes their source paths to the result file (CClientOutputFormatterUnixFS_BackupOnly).
//
// Stand-in: the backup index is the subclient's index list that "skerro-admin index capture"
// records for the true-up browse (CTrueUpIndexList, <server folder>/index/<realmset>_<app>.lst;
// realmset from the option "realmsetId", 2 when absent; application id as passed). A candidate
// is held when the list has its path with the size and modification time it has on disk now; a
// candidate that no longer exists is not reported; with no list, every existing candidate is.
// Each Lookup is journaled for the job ("CArchiveItemsDiscovery::Lookup <host> <app> <type> <files>");
// the job's script can make it fail with a number and text: a text that starts with "errno"
// gives that errno, any other a Win32 error of the number (50: index in maintenance, 995:
// interrupted).
class CArchiveItemsDiscovery
{
public:
    CArchiveItemsDiscovery(const std::shared_ptr<CClientInputFiles>& ptrInput,
                           const std::shared_ptr<CClientOutputFormatterUnixFS_BackupOnly>& ptrFormatter,
                           const std::string& strResultFile, int64_t llJobId, const std::string& strMangledHost,
                           const std::string& strJobResultsFolder, int32_t nAppId, int32_t nAppType,
                           QDJobCtrlClient* pJobControl, const std::shared_ptr<void>& ptrSmartArchivingRules,
                           const CBagPtr& ptrOptions);
    virtual ~CArchiveItemsDiscovery();

    CZuError Lookup();

private:
    std::shared_ptr<CClientInputFiles> m_ptrInput;
    std::shared_ptr<CClientOutputFormatterUnixFS_BackupOnly> m_ptrFormatter;
    std::string m_strResultFile;
    int64_t m_llJobId;
    std::string m_strMangledHost;
    std::string m_strJobResultsFolder;
    int32_t m_nAppId;
    int32_t m_nAppType;
    CBagPtr m_ptrOptions;
};
