// The SnapDiff engine stand-in, built as "libQdWEXSnapDiffScanEngine.so" and loaded by name by
// SnapDiff catalogs. The array's list of changed files is computed here by comparing the previous
// snapshot's folder with the current one (CFilerFixture names both): a file or folder that is new
// or differs in kind, size or modification time is a changed item; a file missing
// from the current snapshot is a deleted file, a folder missing from it a deleted folder
// (reported once, without what lay below it). The items pass through a CSnapDiffConsumer above
// the volume's ordinary consumer chain. Every call the job makes is journaled for the process's
// job as "SnapDiff::<call>". The library works through the symbols of the program that loads it.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <boost/any.hpp>
#include <string>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Filer/CFilerFixture.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiffCallback.h"
#include "Scan/SnapDiff/CSnapDiffConsumer.h"
#include "Scan/SnapDiff/CSnapDiffItem.h"
#include "Scan/SnapDiff/CSnapDiffItemInterface.h"
#include "Scan/SnapDiff/CSnapDiffScanEngineManager.h"

namespace
{
// The snapshots here are copies, whose inodes and change times are their own: an entry is the
// same when its kind, size and modification time are.
bool SameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The names in a folder, without "." and "..". An unreadable folder is an errno error.
CZuError ListFolder(const std::string& strFolder, std::vector<std::string>& names)
{
    names.clear();
    DIR* pDir = ::opendir(strFolder.c_str());
    if (!pDir)
    {
        const int err = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot read snapshot folder [%s]", strFolder.c_str());
    }
    while (struct dirent* pEntry = ::readdir(pDir))
    {
        const std::string name = pEntry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(pDir);
    return CZuError::Success();
}

class CTreeDiffSnapDiffEngine : public CSnapDiffScanEngineManager
{
public:
    std::string getDescription() const override { return "CTreeDiffSnapDiffEngine"; }

    CZuError SetScannerConfigurationBag(const CBagPtr& ptrBag) override
    {
        CZuError error = CScanEngine::SetScannerConfigurationBag(ptrBag);
        if (error.IsError())
            return error;
        m_mapMetadata.clear();
        boost::any value;
        if (ptrBag && !ptrBag->ReadAny(SXScannerConfigurationBagId::idSnapDiffScanMetadata, value).IsError())
            if (const SnapDiffMetadataMap* pMap = boost::any_cast<SnapDiffMetadataMap>(&value))
                m_mapMetadata = *pMap;
        return CZuError::Success();
    }

    CZuError ValidateSnapDiffSnapInfo(bool& bSupported, bool& bSnapshotsPresent, uint64_t& ullEngineId) override
    {
        CZuError error = Journal("ValidateSnapDiffSnapInfo", std::to_string(ullEngineId));
        if (error.IsError())
            return error;
        CFilerFixture filer;
        if ((error = CFilerFixture::Load(filer)).IsError())
            return error.Push(FXLOC);
        if (uint32_t number = filer.FailureOf("ValidateSnapDiffSnapInfo"))
            return FXErrorUtil::ErrorWin32(FXLOC, number, "The storage array cannot tell about its snapshots");
        bSupported = filer.bSnapDiffSupported && (ullEngineId == 3 || ullEngineId == 39);
        // Present: every snapshot named by the job's records has its folder.
        bSnapshotsPresent = true;
        SnapDiffMetadataMap metadata;
        ReadMetadata(metadata);
        for (const auto& entry : metadata)
        {
            const sNasFsBkpPathInfo& info = entry.second;
            const CFilerFixture::SFileSystem* pFileSystem = filer.FileSystemNamed(info.m_sArrayName, info.m_sFileSystem);
            for (const std::string* pSnapshot : {&info.m_sSnapshot, &info.m_sPrevSnap})
            {
                if (pSnapshot->empty())
                    continue;
                std::string strFolder;
                if (!pFileSystem || CFilerFixture::SnapshotFolder(*pFileSystem, *pSnapshot, strFolder).IsError() ||
                    !FXPath::DoesPathExist(strFolder))
                    bSnapshotsPresent = false;
            }
        }
        return CZuError::Success();
    }

    CZuError GetSecondarySnapInfo(SnapDiffMetadataMap& mapMetadata, NetAppSecondarySnapInfo&, int64_t llJobId) override
    {
        return Journal("GetSecondarySnapInfo", std::to_string(mapMetadata.size()) + " " + std::to_string(llJobId));
    }

    // The SnapDiff work units: those named by the SnapDiff volume unique id of their paths'
    // records (the ordinary units of paths without a full record are the walker's).
    bool CanProcessWorkUnit(const CWorkUnitPtr& ptrUnit) const override
    {
        if (ptrUnit->GetScanPaths().empty())
            return false;
        for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
        {
            const sNasFsBkpPathInfo* pInfo = ptrPath ? RecordOf(ptrPath->GetSourceScanPath()) : nullptr;
            if (!pInfo || pInfo->m_sPrevSnap.empty())
                return false;
            const std::string strId =
                pInfo->m_sArrayName + "-" + pInfo->m_sFileSystem + "-" + pInfo->m_sSnapshot + "-" + pInfo->m_sPrevIncrSnap;
            if (strcasecmp(strId.c_str(), ptrUnit->GetLocalVolumeUniqueId().c_str()) != 0)
                return false;
        }
        return true;
    }

    CZuError ProcessWorkUnit(const CWorkUnitPtr& ptrUnit) override
    {
        CScanJobSnapCatalogSnapDiffCallback* pCallback = dynamic_cast<CScanJobSnapCatalogSnapDiffCallback*>(m_ptrCallback.get());
        if (!pCallback)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "The SnapDiff engine runs only for SnapDiff catalogs");
        const std::string& strVolume = ptrUnit->GetSourceVolumeName();
        bool bUseParent = false;
        CZuError error = pCallback->DetermineSnapDiffVolume(strVolume, true, bUseParent);
        if (error.IsError())
            return error.Push(FXLOC);
        std::shared_ptr<COutputHandler> ptrHandler;
        if ((error = pCallback->GetParentOutputHandler(strVolume, ptrHandler)).IsError())
            return error.Push(FXLOC);
        std::shared_ptr<CConsumerOutputHandler> ptrConsumerHandler = std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrHandler);
        if (!ptrConsumerHandler || !ptrConsumerHandler->GetItemConsumer())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "No consumer chain for volume [%s]", strVolume.c_str());
        CItemConsumerPtr ptrHead = ptrConsumerHandler->GetItemConsumer();
        if (!bUseParent)
            ptrHead = std::make_shared<CSnapDiffConsumer>(ptrHead, 0);
        CFilerFixture filer;
        if ((error = CFilerFixture::Load(filer)).IsError())
            return error.Push(FXLOC);
        for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
        {
            const sNasFsBkpPathInfo* pInfo = RecordOf(ptrPath->GetSourceScanPath());
            const CFilerFixture::SFileSystem* pFileSystem =
                pInfo ? filer.FileSystemNamed(pInfo->m_sArrayName, pInfo->m_sFileSystem) : nullptr;
            if (!pFileSystem)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "The storage array knows no file system of [%s]",
                                               ptrPath->GetSourceScanPath().c_str());
            std::string strPrevious;
            if ((error = CFilerFixture::SnapshotFolder(*pFileSystem, pInfo->m_sPrevSnap, strPrevious)).IsError())
                return error.Push(FXLOC);
            const std::string& strLocal = ptrPath->GetLocalScanPath();
            const std::string strBelow =
                strLocal.size() > pInfo->m_sMountPath.size() ? strLocal.substr(pInfo->m_sMountPath.size()) : std::string();
            if ((error = Compare(ptrUnit, ptrHead, strPrevious + strBelow, strLocal, ptrPath->GetSourceScanPath())).IsError())
                return error.Push(FXLOC);
        }
        return CZuError::Success();
    }

private:
    void ReadMetadata(SnapDiffMetadataMap& metadata) const
    {
        metadata = m_mapMetadata;
        // Before the scan the job's options hold the records.
        const CScanJobSnapCatalogSnapDiffCallback* pCallback =
            dynamic_cast<const CScanJobSnapCatalogSnapDiffCallback*>(m_ptrCallback.get());
        if (metadata.empty() && pCallback && !pCallback->ReadSnapDiffMetadata(metadata))
            metadata.clear();
    }

    const sNasFsBkpPathInfo* RecordOf(const std::string& strSource) const
    {
        auto found = m_mapMetadata.find(strSource);
        return found == m_mapMetadata.end() ? nullptr : &found->second;
    }

    // Reports what changed from the previous folder to the current one, folder by folder.
    CZuError Compare(const CWorkUnitPtr& ptrUnit, const CItemConsumerPtr& ptrHead, const std::string& strPrevious,
                     const std::string& strCurrent, const std::string& strSource)
    {
        std::vector<std::string> current;
        CZuError error = ListFolder(strCurrent, current);
        if (error.IsError())
            return error.Push(FXLOC);
        for (const std::string& name : current)
        {
            struct stat now;
            const std::string strPath = strCurrent + "/" + name;
            if (::lstat(strPath.c_str(), &now) != 0)
            {
                const int err = errno;
                return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot read [%s]", strPath.c_str());
            }
            struct stat before;
            const bool bExisted = ::lstat((strPrevious + "/" + name).c_str(), &before) == 0;
            if (!bExisted || !SameEntry(before, now))
                if ((error = Report(ptrUnit, ptrHead, strPath, strSource + "/" + name, now, CSnapDiffItemInterface::kChanged)).IsError())
                    return error.Push(FXLOC);
            if (S_ISDIR(now.st_mode))
                if ((error = Compare(ptrUnit, ptrHead, strPrevious + "/" + name, strPath, strSource + "/" + name)).IsError())
                    return error;
        }
        std::vector<std::string> previous;
        if (ListFolder(strPrevious, previous).IsError())
            return CZuError::Success();  // a new folder: everything in it was reported as changed
        for (const std::string& name : previous)
        {
            struct stat now;
            if (::lstat((strCurrent + "/" + name).c_str(), &now) == 0)
                continue;
            struct stat before;
            if (::lstat((strPrevious + "/" + name).c_str(), &before) != 0)
                continue;
            const int32_t nType = S_ISDIR(before.st_mode) ? CSnapDiffItemInterface::kDeletedFolder : CSnapDiffItemInterface::kDeletedFile;
            if ((error = Report(ptrUnit, ptrHead, strCurrent + "/" + name, strSource + "/" + name, before, nType)).IsError())
                return error.Push(FXLOC);
        }
        return CZuError::Success();
    }

    CZuError Report(const CWorkUnitPtr& ptrUnit, const CItemConsumerPtr& ptrHead, const std::string& strLocal,
                    const std::string& strSource, const struct stat& status, int32_t nType)
    {
        std::shared_ptr<CSnapDiffItem> ptrItem = std::make_shared<CSnapDiffItem>(ptrUnit->GetBag(), strLocal, strSource, status);
        ptrItem->AddInterface(CSnapDiffItemInterface::kInterfaceId, new CSnapDiffItemInterface(nType));
        ++ptrUnit->GetStatistics().items;
        CZuError error = ptrHead->Process(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC, "SnapDiff item [%s]", strSource.c_str());
        return CZuError::Success();
    }

    // Journals a call; the job's script makes it fail with its number and text.
    static CZuError Journal(const char* call, const std::string& fields)
    {
        return CJobJournal::RecordCurrentJobCall(std::string("SnapDiff::") + call, fields);
    }

    SnapDiffMetadataMap m_mapMetadata;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) CScanEngine* GetSnapDiffScanEngine()
{
    return new (std::nothrow) CTreeDiffSnapDiffEngine();
}
