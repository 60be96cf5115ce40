/*
 * Finds the candidate files of a job that the index does not hold in their present state, and
 * writes their paths to the result file. Lookup loads the application's index list into a map,
 * then walks the input paths and compares size and modification time with the map. Files that are
 * new or differ go to the formatter, which has to be opened before the walk and committed after
 * it. The input and the formatter are shared objects given to the constructor.
 */
#include "Platform/Index/CArchiveItemsDiscovery.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/TrueUp/CTrueUpIndexList.h"

// Only stores its arguments; a null input or formatter is not reported until Lookup runs.
CArchiveItemsDiscovery::CArchiveItemsDiscovery(const std::shared_ptr<CClientInputFiles>& ptrInput,
                                               const std::shared_ptr<CClientOutputFormatterUnixFS_BackupOnly>& ptrFormatter,
                                               const std::string& strResultFile, int64_t llJobId,
                                               const std::string& strMangledHost, const std::string& strJobResultsFolder,
                                               int32_t nAppId, int32_t nAppType, QDJobCtrlClient* /*pJobControl*/,
                                               const std::shared_ptr<void>& /*ptrSmartArchivingRules*/,
                                               const CBagPtr& ptrOptions)
    : m_ptrInput(ptrInput),
      m_ptrFormatter(ptrFormatter),
      m_strResultFile(strResultFile),
      m_llJobId(llJobId),
      m_strMangledHost(strMangledHost),
      m_strJobResultsFolder(strJobResultsFolder),
      m_nAppId(nAppId),
      m_nAppType(nAppType),
      m_ptrOptions(ptrOptions)
{
}

CArchiveItemsDiscovery::~CArchiveItemsDiscovery() {}

CZuError CArchiveItemsDiscovery::Lookup()
{
    if (!m_ptrInput || !m_ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The index lookup has no input or no formatter");
    uint32_t uScripted = 0;
    std::string strScripted;
    if (!CJobJournal::RecordCall(m_llJobId, "CArchiveItemsDiscovery::Lookup",
                                 m_strMangledHost + " " + std::to_string(m_nAppId) + " " + std::to_string(m_nAppType) + " " +
                                     std::to_string(m_ptrInput->GetComponents().size()),
                                 &uScripted, &strScripted))
    {
        // The scripted text decides how the number is read: text starting with "errno" makes it an
        // errno value, other text a Win32 code. The text goes through "%s", so percent signs in it
        // are not taken as format directives.
        if (strScripted.compare(0, 5, "errno") == 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, int(uScripted), "%s", strScripted.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, uScripted, "%s", strScripted.c_str());
    }

    // Realmset 2 is used when there is no options bag.
    int64_t llRealmset = 2;
    if (m_ptrOptions)
        m_ptrOptions->TryRead("realmsetId", llRealmset);
    // The cast through uint32_t prevents sign extension: an application id of -1 becomes
    // 4294967295, not a 64-bit value with all bits set.
    const std::string strList = CTrueUpIndexList::FileOf(uint64_t(llRealmset), uint64_t(uint32_t(m_nAppId)));
    std::map<std::string, CTrueUpIndexList::SEntry> held;
    CZuError error = CTrueUpIndexList::Read(strList, [&](const CTrueUpIndexList::SEntry& entry) {
        // Folders are left out because only regular files are compared below. If a path is listed
        // twice, its later entry replaces the earlier one.
        if (!entry.bFolder)
            held[entry.strPath] = entry;
        return CZuError::Success();
    });
    // A missing list is no failure: the map stays empty and each regular file among the candidates
    // is written out. Other read errors stop here, before the result file is opened.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        LOG(0, "The index holds nothing of application %d yet [%s]", m_nAppId, strList.c_str());
    else if (error.IsError())
        return error.Push(FXLOC, "index list %s", strList.c_str());

    error = m_ptrFormatter->Open(m_strResultFile);
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrInput->ForEachPath([&](const CComponentCollectMap&, const std::string& strPath) {
        struct stat status = {};
        // lstat does not follow symbolic links, so a link is skipped even when it points to a
        // regular file. A path that has vanished is skipped too, and the walk goes on.
        if (lstat(strPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return CZuError::Success();
        auto entry = held.find(strPath);
        if (entry != held.end())
        {
            // The time as the index list records it.
            CItem onDisk(CBagPtr(), strPath);
            onDisk.SetStatData(status);
            // Both values have to match for the file to count as indexed. A file of the same size
            // with a newer time is written out, and so is one whose time is older than the list
            // says, since the test is for equality.
            if (entry->second.ullSize == uint64_t(status.st_size) && entry->second.tsLastWrite == onDisk.GetLastWriteTime())
                return CZuError::Success();
        }
        return m_ptrFormatter->Add(strPath);
    });
    if (error.IsError())
        return error.Push(FXLOC);
    // Reached only when the whole walk succeeded; an error from the walk returns without a commit.
    error = m_ptrFormatter->Commit();
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(0, "Index lookup of job %lld: %llu of the candidates are not in the index yet [%s]", (long long)m_llJobId,
        (unsigned long long)m_ptrFormatter->GetCount(), m_strJobResultsFolder.c_str());
    return CZuError::Success();
}
